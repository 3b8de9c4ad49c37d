"""Writes the DANFE report models of Templates/vm50a/Danfe and Templates/vm60/Danfe: retrato.rtm and
paisagem.rtm share one layout, laid out here once; RetratoCanc.rtm is the document of a
cancellation event, printed from its own dataset.

    gera_modelos_danfe.py [--check]

--check    compare with the files in the repository instead of writing them;
           exit status 1 when one differs.
"""
import argparse
import os
import sys
from xml.sax.saxutils import escape, quoteattr

def f(v):
    s = ('%.2f' % v).rstrip('0').rstrip('.')
    return s if s else '0'

# A cell that holds a number or a key shows all of it: one line that shrinks
# to its frame, down to these sizes (points), and the report stops rather than
# cut it.
NUM = ' shrink="true" min-size="4"'
NUM_ITEM = ' shrink="true" min-size="2.5"'

class M:
    def __init__(s, sx, ox=0): s.sx = sx; s.ox = ox; s.out = []
    def X(s, v): return f(v * s.sx)
    def P(s, v): return f(s.ox + v * s.sx)
    def box(s, x, y, w, h, cap, val='', font='val', align='left', extra=''):
        s.out.append('    <box x="%s" y="%s" w="%s" h="%s" caption=%s caption-font="cap" font="%s" align="%s"%s>%s</box>' % (
            s.P(x), f(y), s.X(w), f(h), quoteattr(cap), font, align, extra, escape(val)))
    def text(s, x, y, w, h, val, font='val', align='left', extra=''):
        s.out.append('    <text x="%s" y="%s" w="%s" h="%s" font="%s" align="%s"%s>%s</text>' % (
            s.P(x), f(y), s.X(w), f(h), font, align, extra, escape(val)))
    def raw(s, t): s.out.append(t)

def cabecalho(m, y0):
    # Issuer, DANFE box, bar code and key: on every page.
    m.box(0, y0, 80, 32, '', '')
    m.raw('    <image x="%s" y="%s" w="%s" h="20" src="{logo}"/>' % (m.P(1), f(y0 + 6), m.X(20)))
    # Room for a name of 60 letters on three lines.
    m.text(22, y0 + 1, 57, 12, '{EmitNome}', 'emit', 'center', ' valign="middle"')
    m.text(22, y0 + 14, 57, 17, '{EmitLogradouro}, {EmitNumero} {EmitComplemento}\n{EmitBairro} - {EmitCep:cep}\n{EmitMun} - {EmitUF}\nFone: {EmitFone}', 'small', 'center')
    m.box(80, y0, 30, 32, '', '')
    m.text(80, y0 + 1, 30, 5, 'DANFE', 'title', 'center')
    m.text(81, y0 + 6, 28, 6, 'DOCUMENTO AUXILIAR DA NOTA FISCAL ELETRÔNICA', 'small', 'center')
    m.text(81, y0 + 13, 22, 6, '0 - ENTRADA\n1 - SAÍDA', 'small')
    m.box(103, y0 + 13.5, 5, 5, '', '{nTpNF}', 'val', 'center', ' valign="middle"')
    m.text(80, y0 + 20, 30, 4, 'Nº {nNF}', 'valb', 'center')
    m.text(80, y0 + 24, 30, 4, 'SÉRIE {Serie}', 'valb', 'center')
    m.text(80, y0 + 28, 30, 4, 'FOLHA {page}/{pages}', 'valb', 'center')
    m.box(110, y0, 90, 12, '', '')
    m.raw('    <barcode x="%s" y="%s" w="%s" h="10">{CodBarra}</barcode>' % (m.P(113), f(y0 + 1), m.X(84)))
    m.box(110, y0 + 12, 90, 7, 'CHAVE DE ACESSO', '{CodBarra:key}', 'chave', 'center', NUM)
    m.box(110, y0 + 19, 90, 13, '', '', extra='')
    m.text(111, y0 + 21, 88, 10, 'Consulta de autenticidade no portal nacional da NF-e www.nfe.fazenda.gov.br/portal ou no site da Sefaz Autorizadora', 'val', 'center', ' when="!CodBarraDadosNFe"')
    m.raw('    <barcode x="%s" y="%s" w="%s" h="8" when="CodBarraDadosNFe">{CodBarraDadosNFe}</barcode>' % (m.P(116), f(y0 + 19.5), m.X(78)))
    m.text(111, y0 + 28, 88, 4, 'DADOS DA NF-e {CodBarraDadosNFe:key}', 'small', 'center', ' when="CodBarraDadosNFe"' + NUM)
    y = y0 + 32
    m.box(0, y, 110, 7, 'NATUREZA DA OPERAÇÃO', '{NatOper}')
    m.box(110, y, 90, 7, 'PROTOCOLO DE AUTORIZAÇÃO DE USO', '{nProt}{nProtEpec} {dhRecbto:datetime}', 'val', 'center', NUM)
    return y + 7

COLS = [  # caption, field, width, align; the rates as wide as their widest value
    ('CÓDIGO PRODUTO', '{ItemCodigo}', 14, 'left'),
    ('DESCRIÇÃO DO PRODUTO / SERVIÇO', '{ItemDescricao}', 49, 'left'),
    ('NCM/SH', '{ItemNCM}', 11, 'center'),
    ('O/CST', '{ItemORIG}{ItemCST}', 7, 'center'),
    ('CFOP', '{ItemCFOP}', 7, 'center'),
    ('UN', '{ItemUnidade}', 7, 'center'),
    ('QUANT.', '{ItemQuantidade}', 14, 'right'),
    ('VALOR UNIT.', '{ItemVUnit}', 16, 'right'),
    ('VALOR TOTAL', '{ItemVTotal}', 16, 'right'),
    ('B.CÁLC. ICMS', '{ItemBCalcIcms}', 15, 'right'),
    ('VALOR ICMS', '{ItemVIcms}', 13, 'right'),
    ('VALOR IPI', '{ItemVIPI}', 13, 'right'),
    ('ALÍQ. ICMS', '{ItemAliqIcms}', 9, 'right'),
    ('ALÍQ. IPI', '{ItemAliqIPI}', 9, 'right'),
]
ROW_H = 3.2
TITLE_H = 3
STUB = '{EmitNome} - EMISSÃO: {DtEmissao}  VALOR TOTAL: R$ {ValorTotNota}  DESTINATÁRIO: {DestNome}'
HEAD_H = 6

# Under the description, as the form shows them: the item's notes, then one
# line for each batch, vehicle, medicine and import declaration of the item.
DETALHES = [
    (None, '', '{ItemObs}'),
    ('DadosLotesMedicamento', 'nLote', 'LOTE: {nLote}  QTD: {qLote}  FAB: {dFab}  VAL: {dVal}  PMC: R$ {vPMC}'),
    ('DadosLotesRastreabilidade', 'nLote', 'RASTRO: LOTE {nLote}  QTD: {qLote}  FAB: {dFab}  VAL: {dVal}  AGREG.: {cAgreg}'),
    (None, 'ItemCProdANVISA', 'ANVISA: {ItemCProdANVISA}  PMC: R$ {ItemVPMC}  {ItemXMotivoIsencao}'),
    ('DadosVeiculosNovos', 'chassi', 'VEÍCULO: CHASSI {chassi}  COR {cCor} {xCor}  POT. {pot}  CIL. {cilin}  MOTOR {nMotor}  '
     'ANO {anoFab}/{anoMod}  RENAVAM {RENAVAM}  COMB. {tpComb}  SÉRIE {nSerie}  TIPO {tpVeic}  ESPÉCIE {espVeic}  '
     'COND. {condVeic}  MOD. {cMod}  PESO L/B {pesoL}/{pesoB}  CMT {CMT}  DIST. {dist}  VIN {VIN}  PINT. {tpPint}  OP. {tpOp}'),
    ('DadosDeclaracoesImportacao', 'nDI', 'DI: {nDI} DE {dDI}  DESEMB.: {xLocDesemb}/{UFDesemb} EM {dDesemb}  VIA {tpViaTransp}  '
     'AFRMM R$ {vAFRMM}  INTERM. {tpIntermedio} {CNPJ} {UFTerceiro}  EXPORT. {cExportador}  '
     'ADIÇÃO {nAdicao}/{nSeqAdic}  FABR. {cFabricante}  DESC. R$ {vDescDI}  DRAWBACK {nDraw}'),
]

def local(m, ds, titulo, deitado):
    c = lambda campo: '{%s.%s}' % (ds, campo)
    m.text(0, 0, 200, 3, titulo, 'capb')
    if deitado:
        # One line: the landscape page has little height to spare.
        x = 0
        for cap, valor, w, extra in [('NOME / RAZÃO SOCIAL', c('xNome'), 40, ''),
                                     ('CNPJ / CPF', '{%s.CnpjCpf:doc}' % ds, 22, NUM),
                                     ('INSCRIÇÃO ESTADUAL', c('IE'), 18, NUM),
                                     ('ENDEREÇO', '%s, %s %s' % (c('xLgr'), c('nro'), c('xCpl')), 45, ''),
                                     ('BAIRRO / DISTRITO', c('xBairro'), 22, ''),
                                     ('CEP', '{%s.CEP:cep}' % ds, 12, NUM),
                                     ('MUNICÍPIO', c('xMun'), 20, ''),
                                     ('UF', c('UF'), 6, ''),
                                     ('FONE / FAX', c('fone'), 15, NUM)]:
            m.box(x, 3, w, 7, cap, valor, 'val', 'left', extra)
            x += w
        return 10
    m.box(0, 3, 95, 7, 'NOME / RAZÃO SOCIAL', c('xNome'))
    m.box(95, 3, 40, 7, 'CNPJ / CPF', '{%s.CnpjCpf:doc}' % ds, 'val', 'left', NUM)
    m.box(135, 3, 35, 7, 'INSCRIÇÃO ESTADUAL', c('IE'), 'val', 'left', NUM)
    m.box(170, 3, 30, 7, 'FONE / FAX', c('fone'), 'val', 'left', NUM)
    m.box(0, 10, 95, 7, 'ENDEREÇO', '%s, %s %s' % (c('xLgr'), c('nro'), c('xCpl')))
    m.box(95, 10, 45, 7, 'BAIRRO / DISTRITO', c('xBairro'))
    m.box(140, 10, 20, 7, 'CEP', '{%s.CEP:cep}' % ds, 'val', 'left', NUM)
    m.box(160, 10, 30, 7, 'MUNICÍPIO', c('xMun'))
    m.box(190, 10, 10, 7, 'UF', c('UF'), 'val', 'center')
    return 17

def modelo(nome, orient, largura):
    deitado = orient == 'landscape'
    # Landscape: the receipt stub stands at the left, the rest beside it.
    ox = 20 if deitado else 0
    sx = (largura - ox) / 200.0
    m = M(sx, ox)
    m.raw('<?xml version="1.0" encoding="UTF-8"?>')
    m.raw('<!-- DANFE of the taxpayer manual, %s. Item rows are %s mm high under a %s mm head. -->' % (orient, f(ROW_H), f(HEAD_H)))
    m.raw('<report xmlns="urn:kronfe:report:1" version="1" name="%s" master="Dados">' % nome)
    m.raw('  <page size="A4" orientation="%s" margin-left="5" margin-top="5" margin-right="5" margin-bottom="5"/>' % orient)
    for fid, size, bold in [('cap', 4.5, False), ('capb', 5.5, True), ('small', 5.5, False), ('val', 7, False),
                            ('valb', 7.5, True), ('chave', 6.8, True), ('item', 6, False), ('obs', 5, False), ('emit', 9, True), ('title', 13, True),
                            ('stamp', 60, True), ('mark', 24, True)]:
        m.raw('  <font id="%s" family="DejaVu Sans" size="%s"%s/>' % (fid, f(size), ' bold="true"' if bold else ''))
    # First page: receipt stub, full header, recipient, invoices, taxes, transport.
    m.raw('  <pageHeader pages="first" height="@HA@">')
    if deitado:
        y = cabecalho(m, 0)
    else:
        # The stub wraps, so that a long name is never cut.
        m.box(0, 0, 160, 10, 'RECEBEMOS OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NOTA FISCAL ELETRÔNICA INDICADA AO LADO', STUB, 'small', 'left', ' valign="top" wrap="true"')
        m.box(0, 10, 40, 8, 'DATA DE RECEBIMENTO', '')
        m.box(40, 10, 120, 8, 'IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR', '')
        m.box(160, 0, 40, 18, '', '')
        m.text(160, 2, 40, 5, 'NF-e', 'valb', 'center')
        m.text(160, 7, 40, 4, 'Nº {nNF}', 'valb', 'center')
        m.text(160, 12, 40, 4, 'SÉRIE {Serie}', 'valb', 'center')
        m.raw('    <line x1="0" y1="19.5" x2="%s" y2="19.5" width="0.2" dash="1"/>' % m.X(200))
        y = cabecalho(m, 21)
    m.box(0, y, 67, 7, 'INSCRIÇÃO ESTADUAL', '{EmitIE}')
    m.box(67, y, 67, 7, 'INSC. ESTADUAL DO SUBST. TRIBUT.', '{EmitIEST}')
    m.box(134, y, 66, 7, 'CNPJ / CPF', '{EmitCNPJ:doc}')
    y += 7
    m.text(0, y, 200, 3, 'DESTINATÁRIO / REMETENTE', 'capb'); y += 3
    m.box(0, y, 120, 7, 'NOME / RAZÃO SOCIAL', '{DestNome}')
    m.box(120, y, 50, 7, 'CNPJ / CPF', '{DestCNPJ:doc}')
    m.box(170, y, 30, 7, 'DATA DA EMISSÃO', '{DtEmissao}', 'val', 'center'); y += 7
    m.box(0, y, 95, 7, 'ENDEREÇO', '{DestEnd} {DestComplemento}')
    m.box(95, y, 45, 7, 'BAIRRO / DISTRITO', '{DestBairro}')
    m.box(140, y, 30, 7, 'CEP', '{DestCep:cep}')
    m.box(170, y, 30, 7, 'DATA DA SAÍDA/ENTRADA', '{DtSaida}', 'val', 'center'); y += 7
    m.box(0, y, 75, 7, 'MUNICÍPIO', '{DestMun}')
    m.box(75, y, 10, 7, 'UF', '{DestUF}', 'val', 'center')
    m.box(85, y, 35, 7, 'FONE / FAX', '{DestFoneFax}')
    m.box(120, y, 50, 7, 'INSCRIÇÃO ESTADUAL', '{DestIE}')
    m.box(170, y, 30, 7, 'HORA DA SAÍDA/ENTRADA', '{hSaida}', 'val', 'center'); y += 7
    ha = y
    m.raw('@STUB@')
    m.raw('  </pageHeader>')
    # The pickup and delivery places, each only when the note has it and the
    # host asked for them.
    for ds, titulo in [('DadosLocalRetirada', 'INFORMAÇÕES DO LOCAL DE RETIRADA'),
                       ('DadosLocalEntrega', 'INFORMAÇÕES DO LOCAL DE ENTREGA')]:
        m.raw('  <pageHeader pages="first" height="@LOCAL@" when="%s.xLgr&amp;Dados.imprimirLocalRetiradaEntrega">' % ds)
        altura = local(m, ds, titulo, deitado)
        m.raw('  </pageHeader>')
    m.raw('  <pageHeader pages="first" height="@H1@">')
    y = 0
    m.text(0, y, 200, 3, 'FATURA / DUPLICATAS', 'capb'); y += 3
    m.box(0, y, 200, 10, '', '')
    m.raw('    <repeat x="%s" y="%s" w="%s" h="10" dataset="DadosCobranca" cell-w="%s" cell-h="3.3">' % (m.P(0), f(y), m.X(200), m.X(40)))
    m.raw('      <text x="1" y="0.3" w="%s" h="3" font="small"%s>{NumDuplicata}  {DtVencimento}  R$ {ValorDuplicata}</text>' % (m.X(39), NUM))
    m.raw('    </repeat>')
    y += 10
    m.text(0, y, 200, 3, 'CÁLCULO DO IMPOSTO', 'capb'); y += 3
    linha1 = [('BASE DE CÁLC. DO ICMS', 'BaseCalcIcms'), ('VALOR DO ICMS', 'ValorIcms'), ('BASE DE CÁLC. ICMS S.T.', 'BaseCalcIcmsSubs'),
              ('VALOR DO ICMS SUBST.', 'ValorIcmsSubs'), ('V. IMP. IMPORTAÇÃO', 'ValorII'), ('V. ICMS UF REMET.', 'vICMSUFRemet'),
              ('V. FCP UF DEST.', 'vFCPUFDest'), ('V. TOTAL PRODUTOS', 'ValorTotProd')]
    linha2 = [('VALOR DO FRETE', 'ValorFrete'), ('VALOR DO SEGURO', 'ValorSeguro'), ('DESCONTO', 'Desconto'),
              ('OUTRAS DESPESAS', 'OutrasDesp'), ('VALOR TOTAL IPI', 'ValorIPI'), ('V. ICMS UF DEST.', 'vICMSUFDest'),
              ('V. TOT. TRIB.', 'ValorTotTrib'), ('V. TOTAL DA NOTA', 'ValorTotNota')]
    for linha in (linha1, linha2):
        for i, (cap, campo) in enumerate(linha):
            m.box(25 * i, y, 25, 7, cap, '{%s}' % campo, 'valb' if campo == 'ValorTotNota' else 'val', 'right', NUM)
        y += 7
    m.text(0, y, 200, 3, 'TRANSPORTADOR / VOLUMES TRANSPORTADOS', 'capb'); y += 3
    m.box(0, y, 70, 7, 'NOME / RAZÃO SOCIAL', '{TraNome}')
    m.box(70, y, 30, 7, 'FRETE POR CONTA', '{TraDescMod}')
    m.box(100, y, 20, 7, 'CÓDIGO ANTT', '{VeiCodigoANTT}')
    m.box(120, y, 20, 7, 'PLACA DO VEÍCULO', '{VeiPlaca}')
    m.box(140, y, 10, 7, 'UF', '{VeiUF}', 'val', 'center')
    m.box(150, y, 50, 7, 'CNPJ / CPF', '{TraCNPJ:doc}'); y += 7
    m.box(0, y, 90, 7, 'ENDEREÇO', '{TraEnd}')
    m.box(90, y, 50, 7, 'MUNICÍPIO', '{TraMun}')
    m.box(140, y, 10, 7, 'UF', '{TraUF}', 'val', 'center')
    m.box(150, y, 50, 7, 'INSCRIÇÃO ESTADUAL', '{TraIE}'); y += 7
    for i, (cap, campo, w) in enumerate([('QUANTIDADE', 'VolQuantidade', 25), ('ESPÉCIE', 'VolEspecie', 35), ('MARCA', 'VolMarca', 35),
                                        ('NUMERAÇÃO', 'VolNumeracao', 35), ('PESO BRUTO', 'VolPesoBruto', 35), ('PESO LÍQUIDO', 'VolPesoLiquido', 35)]):
        x = sum(c[2] for c in [(0, 0, 25), (0, 0, 35), (0, 0, 35), (0, 0, 35), (0, 0, 35)][:i])
        m.box(x, y, w, 7, cap, '{%s}' % campo, 'val', 'right' if 'Peso' in campo else 'left', NUM if campo in ('VolQuantidade', 'VolPesoBruto', 'VolPesoLiquido') else '')
    y += 8
    h1 = y
    stub = M(sx, ox)
    if deitado:
        # The stub along the left edge of the first bands, read from the bottom up.
        m, resto, h1 = stub, m, ha + h1
        m.raw('    <box x="0" y="0" w="18" h="%s" border="0.2"/>' % f(h1 - 4))
        m.raw('    <line x1="19" y1="0" x2="19" y2="%s" width="0.2" dash="1"/>' % f(h1 - 4))
        cy = (h1 - 4) / 2
        for cx, th, texto, fonte in [(4.5, 8, 'RECEBEMOS OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NF-e INDICADA: ' + STUB, 'small'),
                                     (10.5, 3, 'DATA DE RECEBIMENTO / IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR', 'cap'),
                                     (15.5, 4, 'NF-e Nº {nNF}  SÉRIE {Serie}', 'valb')]:
            L = h1 - 6
            m.raw('    <text x="%s" y="%s" w="%s" h="%s" font="%s" align="center" valign="middle" rotate="90">%s</text>' % (
                f(cx - L / 2), f(cy - th / 2), f(L), f(th), fonte, escape(texto)))
        m, h1 = resto, h1 - ha
    m.raw('  </pageHeader>')
    # Later pages: the same issuer block, so that each carries the key, its bar
    # code and its sheet number.
    m.raw('  <pageHeader pages="others" height="@H2@">')
    y = cabecalho(m, 0)
    h2 = y + 1
    m.raw('  </pageHeader>')
    m.raw('  <body>')
    m.raw('    <detail dataset="DadosItens">')
    # The heading comes with the column heads: a page that only continues the
    # additional data shows neither.
    m.raw('      <head height="%s">' % f(TITLE_H + HEAD_H))
    m.raw('        <text x="%s" y="0" w="%s" h="%s" font="capb" align="left">DADOS DOS PRODUTOS / SERVIÇOS</text>' % (m.P(0), m.X(200), f(TITLE_H)))
    x = 0
    for cap, campo, w, al in COLS:
        m.raw('        <box x="%s" y="%s" w="%s" h="%s" caption="" font="cap" align="center" valign="middle" wrap="true">%s</box>' % (m.P(x), f(TITLE_H), m.X(w), f(HEAD_H), escape(cap)))
        x += w
    m.raw('      </head>')
    m.raw('      <row height="%s">' % f(ROW_H))
    x = 0
    for cap, campo, w, al in COLS:
        if campo == '{ItemDescricao}':
            m.raw('        <stack x="%s" y="0.4" w="%s" h="%s">' % (m.P(x + 0.5), m.X(w - 1), f(ROW_H - 0.4)))
            m.raw('          <text font="item">%s</text>' % campo)
            for ds, cond, texto in DETALHES:
                attrs = (' each="%s"' % ds if ds else '') + (' when="%s"' % cond if cond else '')
                m.raw('          <text font="obs"%s>%s</text>' % (attrs, escape(texto)))
            m.raw('        </stack>')
        else:
            extra = ' grow="true"' if campo == '{ItemCodigo}' else NUM_ITEM
            m.raw('        <text x="%s" y="0.4" w="%s" h="%s" font="item" align="%s"%s>%s</text>' % (m.P(x + 0.5), m.X(w - 1), f(ROW_H - 0.4), al, extra, campo))
        m.raw('        <line x1="%s" y1="0" x2="%s" y2="%s" width="0.1"/>' % (m.P(x), m.P(x), f(ROW_H)))
        x += w
    m.raw('        <line x1="%s" y1="0" x2="%s" y2="%s" width="0.1"/>' % (m.P(200), m.P(200), f(ROW_H)))
    m.raw('        <line x1="%s" y1="%s" x2="%s" y2="%s" width="0.1"/>' % (m.P(0), f(ROW_H), m.P(200), f(ROW_H)))
    m.raw('      </row>')
    m.raw('    </detail>')
    m.raw('    <flow>')
    m.raw('      <head height="4"><text x="%s" y="0.5" w="%s" h="3.5" font="capb">DADOS ADICIONAIS (CONTINUAÇÃO)</text></head>' % (m.P(0), m.X(200)))
    m.raw('      <text x="%s" w="%s" font="small">{ContinuaObsContribuinte}</text>' % (m.P(0), m.X(200)))
    m.raw('    </flow>')
    m.raw('  </body>')
    obs_h = 20 if deitado else 30
    m.raw('  <pageFooter pages="first" height="%s">' % f(13 + obs_h))
    m.text(0, 0, 200, 3, 'CÁLCULO DO ISSQN', 'capb')
    m.box(0, 3, 50, 7, 'INSCRIÇÃO MUNICIPAL', '{EmitIM}')
    m.box(50, 3, 50, 7, 'VALOR TOTAL DOS SERVIÇOS', '{ValorTotServ}', 'val', 'right', NUM)
    m.box(100, 3, 50, 7, 'BASE DE CÁLCULO DO ISSQN', '{BaseCalcISSQN}', 'val', 'right', NUM)
    m.box(150, 3, 50, 7, 'VALOR DO ISSQN', '{ValorTotISSQN}', 'val', 'right', NUM)
    m.text(0, 10, 200, 3, 'DADOS ADICIONAIS', 'capb')
    m.box(0, 13, 130, obs_h, 'INFORMAÇÕES COMPLEMENTARES', '', 'small')
    m.text(1, 15.5, 128, obs_h - 3, '{ObsContribuinte}', 'small')
    m.box(130, 13, 70, obs_h, 'RESERVADO AO FISCO', '')
    m.raw('  </pageFooter>')
    m.raw('  <pageFooter pages="all" height="4">')
    m.text(0, 0.5, 100, 3.5, '{ConfigTextoRodapeEsq}', 'small')
    m.text(100, 0.5, 100, 3.5, '{ConfigTextoRodapeDir}', 'small', 'right')
    m.raw('  </pageFooter>')
    # Stamps, from the page's edge.
    W = 210 if orient == 'portrait' else 297
    H = 297 if orient == 'portrait' else 210
    def selo(texto, cond, font='stamp', cor='#FF000060', y=None, h=60):
        y = (H - h) / 2 if y is None else y
        m.raw('  <overlay pages="all"%s>' % (' when="%s"' % cond if cond else ''))
        m.raw('    <text x="0" y="%s" w="%s" h="%s" font="%s" align="center" valign="middle" rotate="%s" color="%s">%s</text>' % (
            f(y), f(W), f(h), font, '30' if font == 'stamp' else '0', cor, escape(texto)))
        m.raw('  </overlay>')
    selo('{TarjaCancelada}', 'TarjaCancelada')
    selo('{TarjaDenegada}', 'TarjaDenegada', 'mark', '#FF000070', None, 40)
    selo('{FraseHomologacao}', 'FraseHomologacao', 'mark', '#80808090', H * 0.3, 20)
    selo('{FraseContingencia}', 'FraseContingencia', 'val', '#000000FF', H - 12, 6)
    m.raw('</report>')
    texto = '\n'.join(m.out) + '\n'
    texto = texto.replace('@STUB@\n', ''.join(l + '\n' for l in stub.out))
    return texto.replace('@LOCAL@', f(altura)).replace('@HA@', f(ha)).replace('@H1@', f(h1)).replace('@H2@', f(h2))

def modelo_cancelamento():
    # One page per event: the fields of the cancellation dataset "Dados", each
    # in its own box, the note's key also as its bar code.
    m = M(1.0)
    m.raw('<?xml version="1.0" encoding="UTF-8"?>')
    m.raw('<!-- Document of a cancellation event of an NF-e: the event, its answer and the justification. -->')
    m.raw('<report xmlns="urn:kronfe:report:1" version="1" name="RetratoCanc" master="Dados">')
    m.raw('  <page size="A4" orientation="portrait" margin-left="5" margin-top="5" margin-right="5" margin-bottom="5"/>')
    for fid, size, bold in [('cap', 5, False), ('small', 6, False), ('val', 8, False), ('chave', 9, True),
                            ('title', 13, True)]:
        m.raw('  <font id="%s" family="DejaVu Sans" size="%s"%s/>' % (fid, f(size), ' bold="true"' if bold else ''))
    m.raw('  <pageHeader pages="all" height="24">')
    m.box(0, 0, 200, 22, '', '')
    m.raw('    <image x="1" y="1" w="28" h="20" src="{logo}"/>')
    m.text(30, 3, 140, 7, 'CANCELAMENTO DE NF-e', 'title', 'center')
    m.text(30, 11, 140, 4, 'Documento auxiliar do evento de cancelamento da Nota Fiscal Eletrônica', 'small', 'center')
    m.text(30, 16, 140, 4, 'FOLHA {page}/{pages}', 'small', 'center')
    m.raw('  </pageHeader>')
    m.raw('  <body>')
    m.raw('    <band height="128">')
    y = 0
    m.box(0, y, 200, 20, 'CHAVE DE ACESSO DA NF-e', '{ChaveNFe:key}', 'chave', 'center', NUM)
    m.raw('    <barcode x="40" y="%s" w="120" h="9">{ChaveNFe}</barcode>' % f(y + 3))
    y += 20
    linhas = [
        [('CNPJ / CPF DO EMITENTE', '{CNPJ:doc}', 60), ('ÓRGÃO', '{CodOrgao}', 25),
         ('TIPO DO EVENTO', '{TipoEvento} - CANCELAMENTO', 65), ('SEQUÊNCIA DO EVENTO', '{NumSeqEvento}', 50)],
        [('PROTOCOLO DE AUTORIZAÇÃO DA NF-e', '{NumProtAutorizacaoNFe}', 100),
         ('PROTOCOLO DO CANCELAMENTO', '{NumProtCancelamento}', 100)],
        [('DATA E HORA DO PEDIDO', '{DataHoraPedido:datetime}', 100),
         ('DATA E HORA DO REGISTRO', '{DataHoraRegistro:datetime}', 100)],
        [('IDENTIFICAÇÃO DO EVENTO', '{ChaveCancelamento}', 200)],
        [('SITUAÇÃO DO EVENTO', '{Motivo}', 200)],
    ]
    for linha in linhas:
        x = 0
        for cap, campo, w in linha:
            # Numbers and codes show whole; the texts are the authority's, short.
            m.box(x, y, w, 9, cap, campo, 'val', 'left', '' if 'Motivo' in campo else NUM)
            x += w
        y += 9
    # xJust holds up to 255 characters: four lines of this box at most.
    m.box(0, y, 200, 25, 'JUSTIFICATIVA', '')
    m.text(1.5, y + 3.5, 197, 20, '{Justificativa}', 'val')
    y += 25
    # Only an answered event is registered.
    m.text(0, y + 2, 200, 12, 'O cancelamento foi registrado pela Secretaria da Fazenda: a NF-e acima não tem validade fiscal e não '
           'acoberta o trânsito de mercadorias. Confira em www.nfe.fazenda.gov.br/portal ou no site da Sefaz Autorizadora.',
           'small', 'center', ' when="NumProtCancelamento"')
    m.raw('    </band>')
    m.raw('  </body>')
    m.raw('</report>')
    return '\n'.join(m.out) + '\n'

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    raiz = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    differ = False
    # One layout serves layouts 3.10 and 4.00: a field a version lacks prints empty.
    for versao, (nome, orient, largura, cancelado) in [(v, m) for v in ("vm50a", "vm60") for m in
                                                     [("retrato", "portrait", 200, False),
                                                      ("paisagem", "landscape", 287, False),
                                                      ("RetratoCanc", "portrait", 200, True)]]:
        texto = modelo_cancelamento() if cancelado else modelo(nome, orient, largura)
        pasta = os.path.join(raiz, versao, "Danfe")
        os.makedirs(pasta, exist_ok=True)
        caminho = os.path.join(pasta, nome + ".rtm")
        if args.check:
            with open(caminho, encoding="utf-8") as f:
                if f.read() != texto:
                    print("differs: " + caminho)
                    differ = True
        else:
            with open(caminho, "w", encoding="utf-8") as f:
                f.write(texto)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
