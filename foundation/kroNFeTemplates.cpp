// The catalogue of built-in templates: one row per file name with its layout
// 3.10 text, its layout 4.00 text and the UFs whose authority wants another
// layout 4.00 text.
#include "foundation/kroNFeTemplates.h"

#include <map>
#include <utility>

#include "foundation/kroNFeConsts.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeVersoes.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// Produces the XML texts, with open placeholders, from which requests, signatures and stored files
// are made. The catalogue is built on the first lookup and then shared unchanged; a row keeps a
// function that composes its text for a given layout and, for a few names, ready texts that
// replace it for certain UFs. LoadTemplate picks the row by lower-cased name, then the layout,
// then the UF, while Carregar decides between this catalogue and a file on disk. The placeholders
// are positional, so their number and order in a text form a contract with the code that fills it.
const std::string N = NFeNamespace;
const std::string ENV = "http://www.w3.org/2003/05/soap-envelope";
const std::string XSI = "http://www.w3.org/2001/XMLSchema-instance";
const std::string XSD = "http://www.w3.org/2001/XMLSchema";
const std::string DSIG = "http://www.w3.org/2000/09/xmldsig#";
const std::string C14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
// decl and DECL differ only in the letter case of the encoding name. XML parsers read both alike,
// so the choice between them shows only where output is compared byte by byte.
const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
const std::string DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Namespace of a web service: W("NFeAutorizacao4") is N followed by /wsdl/NFeAutorizacao4. The
// service name is case-sensitive, as namespaces are compared character by character.
std::string W(const std::string& x) { return N + "/wsdl/" + x; }

// The parts of the two layouts that differ.
struct Layout {
  // Does double duty: it is written into versao attributes, and the envelope rows compare it with
  // "3.10" to choose their form. A new layout value would therefore take the 4.00 branch.
  std::string V;          // versao of the requests
  // Layout 3.10 supplies the CNPJ tags, so the caller passes the bare number; layout 4.00 leaves a
  // naked slot, so the argument has to bring its own element. Either way it is one placeholder.
  std::string documento;  // issuer-document slot
};
const Layout k310{"3.10", "<CNPJ>%s</CNPJ>"};
const Layout k400{"4.00", "%s"};

// Returns only the opening tag. The caller must close the envelope with the same prefix, since p
// is the one bound here to the SOAP namespace.
std::string EnvelopeAberto(const std::string& p) {
  return "<" + p + ":Envelope xmlns:xsi=\"" + XSI + "\" xmlns:xsd=\"" + XSD + "\" xmlns:" + p + "=\"" + ENV +
         "\">";
}

// Layout 3.10 envelope: header with cUF and versaoDados, then the request.
std::string FormH(const std::string& x, const std::string& d, const std::string& p = "soap12",
                  const std::string& corpo = "nfeDadosMsg") {
  // Leaves two placeholders, cUF first and the request second. The versaoDados value d is fixed by
  // the row, because it follows the version of the service's message and not always the layout.
  return decl + EnvelopeAberto(p) + "<" + p + ":Header><nfeCabecMsg xmlns=\"" + W(x) +
         "\"><cUF>%s</cUF><versaoDados>" + d + "</versaoDados></nfeCabecMsg></" + p + ":Header><" + p +
         ":Body><" + corpo + " xmlns=\"" + W(x) + "\">%s</" + corpo + "></" + p + ":Body></" + p +
         ":Envelope>";
}

// Layout 4.00 envelope: the request alone.
std::string FormP(const std::string& p, const std::string& x) {
  // Leaves a single placeholder, so code that fills an envelope passes one argument here and two
  // for FormH. The prefix p is bound to the service namespace and has to qualify nfeDadosMsg, and
  // there is no XML declaration.
  return "<soap:Envelope xmlns:soap=\"" + ENV + "\" xmlns:" + p + "=\"" + W(x) +
         "\"><soap:Header/><soap:Body><" + p + ":nfeDadosMsg>%s</" + p +
         ":nfeDadosMsg></soap:Body></soap:Envelope>";
}

// The envelopes of the destined-notes services, with or without header.
std::string EnvelopeDest(const std::string& x, const std::string& d, bool comCabecalho) {
  // With the header the text has two placeholders, cUF and request; without it the header element
  // stays but is empty, and only the request is left to fill.
  std::string cabecalho = comCabecalho ? "<soap:Header><nfeCabecMsg xmlns=\"" + W(x) +
                                             "\"><cUF>%s</cUF><versaoDados>" + d +
                                             "</versaoDados></nfeCabecMsg></soap:Header>"
                                       : "<soap:Header></soap:Header>";
  return decl + "<soap:Envelope xmlns:soap=\"" + ENV + "\">" + cabecalho +
         "<soap:Body><nfeDadosMsg xmlns=\"" + W(x) + "\">%s</nfeDadosMsg></soap:Body></soap:Envelope>";
}

// Start of an event: Id, cOrgao, tpAmb, the author's document, key, date-time.
std::string InicioEvento(const std::string& documento) {
  // Leaves infEvento open for the caller to close. With a one-placeholder documento, as all rows
  // here pass, this start takes six arguments.
  return "<infEvento Id=\"%s\"><cOrgao>%s</cOrgao><tpAmb>%s</tpAmb>" + documento +
         "<chNFe>%s</chNFe><dhEvento>%s</dhEvento>";
}

// Adds tpEvento and nSeqEvento as arguments seven and eight; the placeholders inside detalhe come
// after them. It closes the infEvento that InicioEvento opened.
std::string EventoComTipo(const std::string& documento, const std::string& detalhe) {
  return InicioEvento(documento) +
         "<tpEvento>%s</tpEvento><nSeqEvento>%s</nSeqEvento><verEvento>1.00</verEvento><detEvento "
         "versao=\"1.00\">" +
         detalhe + "</detEvento></infEvento>";
}

// This wording is placed inside a template that is later run through Format, so it must stay free
// of percent signs and of characters that XML would need escaped.
const char* const kCondUsoCCe =
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro de "
    "1970 "
    "e pode ser utilizada para regularizacao de erro ocorrido na emissao de documento fiscal, desde que o "
    "erro nao "
    "esteja relacionado com: I - as variaveis que determinam o valor do imposto tais como: base de calculo, "
    "aliquota, diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a correcao de dados "
    "cadastrais que implique mudanca do remetente ou do destinatario; III - a data de emissao ou de saida.";

// One template: its text for a layout, and the layout 4.00 texts of some UFs.
struct TTemplate {
  // A plain function pointer, so the lambdas of the catalogue cannot capture anything; they work
  // from the namespace-level constants and the Layout they are given.
  std::string (*texto)(const Layout&);
  // Finished texts, consulted in order and only for layout 4.00. The first list that contains the
  // UF wins.
  std::vector<std::pair<std::vector<std::string>, std::string>> porUF;
};

// The local static is initialised once, on the first call, even when several threads arrive
// together. The reference stays valid afterwards and the map is const, so lookups need no lock.
const std::map<std::string, TTemplate>& Catalogo() {
  static const std::map<std::string, TTemplate> catalogo = [] {
    std::map<std::string, TTemplate> c;
    auto add = [&c](const char* nome, std::string (*texto)(const Layout&)) {
      // Assigning the whole row means a repeated name replaces the earlier one and empties its UF
      // list. Names must be in lower case, because LoadTemplate lower-cases what it searches for.
      c[nome] = TTemplate{texto, {}};
    };

    // ---- request bodies
    add("pedido_status.xml", [](const Layout& l) {
      return "<consStatServ xmlns=\"" + N + "\" versao=\"" + l.V +
             "\"><tpAmb>%s</tpAmb><cUF>%s</cUF><xServ>STATUS</xServ></consStatServ>";
    });
    add("pedido_consultanf.xml", [](const Layout& l) {
      return "<consSitNFe xmlns=\"" + N + "\" versao=\"" + l.V +
             "\"><tpAmb>%s</tpAmb><xServ>CONSULTAR</xServ><chNFe>%s</chNFe></consSitNFe>";
    });
    add("pedido_consultarecibo.xml", [](const Layout& l) {
      return "<consReciNFe xmlns=\"" + N + "\" versao=\"" + l.V +
             "\"><tpAmb>%s</tpAmb><nRec>%s</nRec></consReciNFe>";
    });
    // The message version is 2.00 in both layouts. The second placeholder stands directly inside
    // infCons, so its argument must carry its own tags.
    add("pedido_consultacadastro.xml", [](const Layout&) {
      return "<ConsCad xmlns=\"" + N +
             "\" versao=\"2.00\"><infCons><xServ>CONS-CAD</xServ><UF>%s</UF>%s</infCons></ConsCad>";
    });
    // Every authority, the national one included, takes indSinc: its schema requires it.
    add("pedido_enviarnota.xml", [](const Layout& l) {
      return "<enviNFe xmlns=\"" + N + "\" versao=\"" + l.V +
             "\"><idLote>%s</idLote><indSinc>0</indSinc>%s%s</enviNFe>";
    });
    // Adds no markup: the argument becomes the whole request. The explicit std::string is needed
    // because a lambda returning const char* would not convert to the pointer type of texto.
    add("pedido_inutilizarnf.xml", [](const Layout&) { return std::string("%s"); });
    // Takes ten arguments, the issuer document being the fifth. infInut has no namespace of its
    // own here; it comes from the inutNFe element of assinar_inutilizacao.xml.
    add("infinut_inutilizarnf.xml", [](const Layout& l) {
      return "<infInut Id=\"%s\"><tpAmb>%s</tpAmb><xServ>INUTILIZAR</xServ><cUF>%s</cUF><ano>%s</ano>" +
             l.documento +
             "<mod>%s</mod><serie>%s</serie><nNFIni>%s</nNFIni><nNFFin>%s</nNFFin><xJust>%s</xJust></"
             "infInut>";
    });
    add("consulta_distribuicaodfe.xml", [](const Layout&) {
      return "<distDFeInt xmlns=\"" + N +
             "\" versao=\"1.01\"><tpAmb>%s</tpAmb><cUFAutor>%s</cUFAutor>%s%s</distDFeInt>";
    });
    // indNFe and indEmi are the only %d placeholders in this catalogue, so these two arguments
    // must be integers while the rest are text.
    add("consulta_nfdestinadas.xml", [](const Layout& l) {
      return "<consNFeDest xmlns=\"" + N +
             "\" versao=\"1.01\"><tpAmb>%s</tpAmb><xServ>CONSULTAR NFE DEST</xServ>" + l.documento +
             "<indNFe>%d</indNFe><indEmi>%d</indEmi><ultNSU>%s</ultNSU></consNFeDest>";
    });
    add("evento_downloadnfe.xml", [](const Layout& l) {
      return "<downloadNFe xmlns=\"" + N + "\" versao=\"1.00\"><tpAmb>%s</tpAmb><xServ>DOWNLOAD NFE</xServ>" +
             l.documento + "%s</downloadNFe>";
    });
    // Has no placeholders: the layout version is written both as attribute and as versaoDados, and
    // the text is complete as returned.
    add("cabec_consultacadastro.xml", [](const Layout& l) {
      return DECL + "<cabecMsg xmlns=\"" + N + "\" versao=\"" + l.V + "\"><versaoDados>" + l.V +
             "</versaoDados></cabecMsg>";
    });
    // Copies the finished row, so it must come after the add above. Reading a name not yet in the
    // map would insert a row with a null texto.
    c["cabec_consultanf.xml"] = c["cabec_consultacadastro.xml"];
    add("cabec_enviarnota.xml", [](const Layout& l) {
      return "<cabecMsg xmlns=\"" + N + "\" versao=\"" + l.V + "\"><versaoDados>" + l.V +
             "</versaoDados></cabecMsg>";
    });

    // ---- SOAP envelopes
    add("pedido_status.soap", [](const Layout& l) {
      // The prefix differs from the soap12 of the other rows, which is harmless to XML because
      // EnvelopeAberto declares whatever prefix it is given.
      return l.V == "3.10" ? FormH("NfeStatusServico2", "3.10", "SOAP-ENV")
                           : FormP("nfes", "NFeStatusServico4");
    });
    add("pedido_consultanf.soap", [](const Layout& l) {
      return l.V == "3.10" ? FormH("NfeConsulta2", "3.10") : FormP("nfec", "NFeConsultaProtocolo4");
    });
    add("pedido_consultarecibo.soap", [](const Layout& l) {
      return l.V == "3.10" ? FormH("NfeRetAutorizacao", "3.10") : FormP("nfer", "NFeRetAutorizacao4");
    });
    add("pedido_enviarnfe.soap", [](const Layout& l) {
      return l.V == "3.10" ? FormH("NfeAutorizacao", "3.10") : FormP("nfe", "NFeAutorizacao4");
    });
    add("pedido_enviarnfezip.soap", [](const Layout& l) {
      if (l.V == "3.10") return FormH("NfeAutorizacao", "3.10", "soap12", "nfeDadosMsgZip");
      // Written out here because FormP always names the body element nfeDadosMsg, while this
      // request travels in nfeDadosMsgZip.
      return DECL + EnvelopeAberto("soap12") + "<soap12:Body><nfeDadosMsgZip xmlns=\"" +
             W("NFeAutorizacao4") + "\">%s</nfeDadosMsgZip></soap12:Body></soap12:Envelope>";
    });
    add("pedido_inutilizarnf.soap", [](const Layout& l) {
      return l.V == "3.10" ? FormH("NfeInutilizacao2", "3.10") : FormP("nfe", "NFeInutilizacao4");
    });
    add("pedido_consultacadastro.soap", [](const Layout& l) {
      return l.V == "3.10" ? FormH("CadConsultaCadastro2", "2.00")
                           : std::string(C_PedidoConsultaCadastroSoap_vm60_1);
    });
    add("envio.soap", [](const Layout& l) {
      // The header version 1.00 agrees with the versao of the event batch in C_EnvEvento, not with
      // the layout.
      return l.V == "3.10" ? FormH("RecepcaoEvento", "1.00") : FormP("nfer", "NFeRecepcaoEvento4");
    });
    add("consulta_dest.soap",
        [](const Layout& l) { return EnvelopeDest("NfeConsultaDest", "1.01", l.V == "3.10"); });
    add("evento_downloadnfe.soap",
        [](const Layout& l) { return EnvelopeDest("NfeDownloadNF", "1.00", l.V == "3.10"); });
    // Identical in both layouts and without a header, so even layout 3.10 fills just one
    // placeholder here, unlike its other envelopes.
    add("consulta_dfe.soap", [](const Layout&) {
      return decl + EnvelopeAberto("soap12") + "<soap12:Body><nfeDistDFeInteresse xmlns=\"" +
             W("NFeDistribuicaoDFe") +
             "\"><nfeDadosMsg>%s</nfeDadosMsg></nfeDistDFeInteresse></soap12:Body></soap12:Envelope>";
    });

    // ---- events
    for (const char* nome : {"enviocce.xml", "envioepec.xml", "envio_manifestacaodestinatario.xml",
                             "evento_envio.xml", "evento_enviocancelar.xml"})
      add(nome, [](const Layout&) { return std::string(C_EnvEvento); });
    // The document slot is bare in both layouts, so the caller brings the CNPJ or CPF element even
    // for 3.10. The event type is fixed, which leaves eight arguments.
    add("eventocce.xml", [](const Layout&) {
      return InicioEvento("%s") +
             "<tpEvento>110110</tpEvento><nSeqEvento>%s</nSeqEvento><verEvento>1.00</verEvento><detEvento "
             "versao=\"1.00\"><descEvento>Carta de Correcao</descEvento><xCorrecao>%s</xCorrecao><xCondUso>" +
             kCondUsoCCe + "</xCondUso></detEvento></infEvento>";
    });
    // Ten arguments in all: six from InicioEvento, then tpEvento and nSeqEvento, then nProt and
    // xJust.
    add("evento_cancelar.xml", [](const Layout& l) {
      return EventoComTipo(l.documento,
                           "<descEvento>Cancelamento</descEvento><nProt>%s</nProt><xJust>%s</xJust>");
    });
    add("evento_pedidoprorrogacao.xml", [](const Layout& l) {
      return EventoComTipo(l.documento, "<descEvento>Pedido de Prorrogacao</descEvento><nProt>%s</nProt>%s");
    });
    add("evento_cancelarpedidoprorrogacao.xml", [](const Layout& l) {
      return EventoComTipo(
          l.documento,
          "<descEvento>Cancelamento de Pedido de Prorrogacao</descEvento><idPedidoCancelado>%s"
          "</idPedidoCancelado><nProt>%s</nProt>");
    });
    // The caller picks this row or the CPF one by name and passes a bare number, whatever the
    // layout. tpEvento and descEvento are both arguments and have to describe the same event.
    add("evento_manifestacaodestinatariocnpj.xml", [](const Layout&) {
      return EventoComTipo("<CNPJ>%s</CNPJ>", "<descEvento>%s</descEvento><xJust>%s</xJust>");
    });
    add("evento_manifestacaodestinatariocpf.xml", [](const Layout&) {
      return EventoComTipo("<CPF>%s</CPF>", "<descEvento>%s</descEvento><xJust>%s</xJust>");
    });
    // Already contains the evento element and an empty Signature, so putting it through
    // assinarevento.xml would nest one evento in another. It takes fifteen arguments; cOrgao,
    // tpEvento and nSeqEvento are constants.
    add("evento_epec.xml", [](const Layout&) {
      return "<evento versao=\"1.00\" xmlns=\"" + N +
             "\"><infEvento "
             "Id=\"%s\"><cOrgao>91</cOrgao><tpAmb>%s</tpAmb>%s<chNFe>%s</chNFe><dhEvento>%s</dhEvento>"
             "<tpEvento>110140</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento "
             "versao=\"1.00\"><descEvento>EPEC</descEvento><cOrgaoAutor>%s</cOrgaoAutor><tpAutor>1</tpAutor>"
             "<verAplic>1</verAplic><dhEmi>%s</dhEmi><tpNF>%s</tpNF><IE>%s</IE><dest><UF>%s</UF>%s%s<vNF>%s</"
             "vNF>"
             "<vICMS>%s</vICMS><vST>%s</vST></dest></detEvento></infEvento><Signature/></evento>";
    });

    // ---- signing wrappers: the element to sign, then the signature
    add("assinar_nota.xml", [](const Layout&) { return "<NFe xmlns=\"" + N + "\">%s%s</NFe>"; });
    add("assinar_inutilizacao.xml",
        [](const Layout& l) { return "<inutNFe xmlns=\"" + N + "\" versao=\"" + l.V + "\">%s%s</inutNFe>"; });
    add("assinarevento.xml",
        [](const Layout&) { return "<evento xmlns=\"" + N + "\" versao=\"1.00\">%s%s</evento>"; });
    // The sole placeholder is the reference URI, so the argument must include the leading # before
    // the Id. Digest, signature value and certificate are left empty for the signing step. The
    // order of the transforms matters: the signature is removed first, then the rest is
    // canonicalized.
    add("signature_info.xml", [](const Layout&) {
      return "<Signature xmlns=\"" + DSIG + "\"><SignedInfo><CanonicalizationMethod Algorithm=\"" + C14N +
             "\"/><SignatureMethod Algorithm=\"" + DSIG + "rsa-sha1\"/><Reference URI=\"%s\"><Transforms>" +
             "<Transform Algorithm=\"" + DSIG + "enveloped-signature\"/><Transform Algorithm=\"" + C14N +
             "\"/></Transforms><DigestMethod Algorithm=\"" + DSIG +
             "sha1\"/><DigestValue></DigestValue></Reference></SignedInfo><SignatureValue/"
             "><KeyInfo><X509Data>"
             "<X509Certificate></X509Certificate></X509Data></KeyInfo></Signature>";
    });

    // ---- distribution and answer files
    add("envioxml_dest.xml", [](const Layout& l) {
      return DECL + "<nfeProc versao=\"" + l.V + "\" xmlns=\"" + N + "\">%s<protNFe xmlns=\"" + N +
             "\" versao=\"" + l.V + "\">%s</protNFe></nfeProc>";
    });
    add("cancxml_dest.xml", [](const Layout& l) {
      return decl + "<procCancNFe xmlns=\"" + N + "\" versao=\"" + l.V + "\">%s%s</procCancNFe>";
    });
    add("inutxml_dest.xml", [](const Layout& l) {
      return DECL + "<ProcInutNFe xmlns=\"" + N + "\" versao=\"" + l.V + "\">%s%s</ProcInutNFe>";
    });
    add("eventoxml_dest.xml", [](const Layout&) {
      return decl + "<procEventoNFe xmlns=\"" + N + "\" versao=\"1.00\">%s%s</procEventoNFe>";
    });
    // The event-file schema knows only versao 1.00, whatever the layout.
    add("manxmlevento_dest.xml", [](const Layout&) {
      return decl + "<procEventoNFe xmlns=\"" + N + "\" versao=\"1.00\">%s%s</procEventoNFe>";
    });
    add("resposta_eventodownloadnfe.xml", [](const Layout& l) {
      return DECL + "<nfeProc versao=\"" + l.V + "\" xmlns=\"" + N + "\">%s%s</nfeProc>";
    });

    // ---- what some authorities want in layout 4.00
    c["pedido_consultacadastro.soap"].porUF = {
        {{"MG"},
         [] {
           // FormH leaves two placeholders; writing 31 into cUF removes the first, so this text
           // takes the request alone, like the other layout 4.00 texts of this name.
           std::string m = FormH("CadConsultaCadastro2", "2.00");
           return StringReplace(m, "<cUF>%s</cUF>", "<cUF>31</cUF>", TReplaceFlag::None);
         }()},
        {{"AC", "BA", "CE", "MS", "PB", "PE", "PR", "RN", "RS", "SC", "SP"},
         C_PedidoConsultaCadastroSoap_vm60_2},
    };
    // The header makes this a two-placeholder text, so for AN the caller passes cUF and request
    // even in layout 4.00. It has to follow the add of the same name, which would clear the list.
    c["consulta_dest.soap"].porUF = {{{"AN"}, EnvelopeDest("NfeConsultaDest", "1.01", true)}};
    c["evento_downloadnfe.soap"].porUF = {{{"AN"}, EnvelopeDest("NfeDownloadNF", "1.00", true)}};
    return c;
  }();
  return catalogo;
}

}  // namespace

std::string TkroNFeTemplates::LoadTemplate(TVersaoManual aVersaoManual, const std::string& aUF,
                                           const std::string& aNomeTemplate) {
  const auto& catalogo = Catalogo();
  auto it = catalogo.find(LowerCase(aNomeTemplate));
  // An empty template would go out as an empty request: refuse the name.
  if (it == catalogo.end())
    throw EkroTemplateNotFoundException("Arquivo de template não encontrado: %s", {aNomeTemplate}, "");
  const TTemplate& t = it->second;
  // Must precede the UF search, since the lists hold layout 4.00 texts: otherwise SP in layout
  // 3.10 would receive the 4.00 register envelope.
  if (std::string_view(InfoVersaoManual(aVersaoManual).VersaoLayout) == "3.10") return t.texto(k310);
  // For pedido_consultacadastro.soap, SP is found in the second list and gets
  // C_PedidoConsultaCadastroSoap_vm60_2; RJ is in neither and falls through to the common text.
  for (const auto& [ufs, texto] : t.porUF)
    for (const auto& uf : ufs)
      if (uf == aUF) return texto;
  return t.texto(k400);
}

std::string TkroNFeTemplates::ArquivoTemplate(TVersaoManual aVersaoManual, const std::string& aPastaUF,
                                              const std::string& aNome, IkroVexaUtils& aUtils) {
  // The empty result means that there is no file to read, not that one is missing. Otherwise aNome
  // is appended with its letter case unchanged, unlike the catalogue lookup.
  if (InfoVersaoManual(aVersaoManual).TemplatesEmbutidos) return {};
  return IncludeTrailingPathDelimiter(NativePath(aUtils.ExpandPath(aPastaUF))) + aNome;
}

std::string TkroNFeTemplates::Carregar(TVersaoManual aVersaoManual, const std::string& aUF,
                                       const std::string& aPastaUF, const std::string& aNome,
                                       IkroVexaUtils& aUtils, const std::string& aDiretorioLogErro) {
  // Tests the same flag as ArquivoTemplate, so the empty path never reaches FileExists. A name
  // unknown to the catalogue raises the exception with an empty log folder; aDiretorioLogErro
  // serves only the file branch.
  if (InfoVersaoManual(aVersaoManual).TemplatesEmbutidos) return LoadTemplate(aVersaoManual, aUF, aNome);
  const std::string arquivo = ArquivoTemplate(aVersaoManual, aPastaUF, aNome, aUtils);
  if (!FileExists(arquivo))
    throw EkroTemplateNotFoundException("Arquivo de template não encontrado: %s", {arquivo},
                                        aDiretorioLogErro);
  // The file's text is returned as read, with no choice by layout or UF: the folder given in
  // aPastaUF has already made that choice.
  return aUtils.LoadFromFile(arquivo);
}

}  // namespace kro
