// Notes entered through TkroNFeDataSets for the document tests: a base note
// that each case changes, and validation of the written infNFe against the
// official schema (wrapped in an NFe element with a dummy signature).
#pragma once

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "datasets/kroNFeDataSets.h"
#include "foundation/kroNFeUtils.h"
#include "kroTestSupport.h"
#include "kroXmlTestSupport.h"

namespace kro::test {

using TValores = std::vector<std::pair<std::string, std::string>>;

// Layout 2.00: the packages pl_006e to pl_006v of manuals vm40 and vm50.
inline bool Layout200(TVersaoEsquema v) {
  return v >= TVersaoEsquema::pl_006e && v < TVersaoEsquema::pl_008a;
}

inline std::string DicionarioDe(TVersaoEsquema v) {
  if (Layout200(v))
    return SourceDir() + (v < TVersaoEsquema::pl_006m ? "Templates/vm40/Conversor/NFeDataSets.xml"
                                                      : "Templates/vm50/Conversor/NFeDataSets.xml");
  return SourceDir() + (v == TVersaoEsquema::pl_009 ? "Templates/vm60/Conversor/NFeDataSets.xml"
                                                    : "Templates/vm50a/Conversor/NFeDataSets.xml");
}

// The official package that a layout's XML is checked against.
inline std::string EsquemaDe(TVersaoEsquema v) {
  if (Layout200(v)) return SharedFile("schemas/PL_006u/nfe_v2.00.xsd");
  if (v == TVersaoEsquema::pl_009) return SharedFile("schemas/PL_009_V4/nfe_v4.00.xsd");
  if (v < TVersaoEsquema::pl_008g) return SharedFile("schemas/PL_008f/nfe_v3.10.xsd");
  return SharedFile("schemas/PL_008i2/nfe_v3.10.xsd");
}

inline bool Layout400(TVersaoEsquema v) { return v == TVersaoEsquema::pl_009; }

inline void Preencher(TkroNFeDataSets& ds, const TValores& valores) {
  for (const auto& [nome, valor] : valores) ds.Campo(nome)->SetAsString(valor);
}

// The values with the changes: a name already there takes the new value,
// another is added at the end.
inline TValores Sobre(TValores base, const TValores& mudancas) {
  for (const auto& [nome, valor] : mudancas) {
    auto it = std::find_if(base.begin(), base.end(), [&](const auto& p) { return p.first == nome; });
    if (it != base.end())
      it->second = valor;
    else
      base.emplace_back(nome, valor);
  }
  return base;
}

// Writes a field of a saved note without posting its group, so that any
// value reaches what reads the note next.
inline void Editar(TkroNFeDataSets& ds, const std::string& campo, const std::string& valor) {
  TXmlFieldNFe* f = ds.ActiveDSVersao().Campo(campo);
  if (f->DataSet()->State() == TDataSetState::dsBrowse) f->DataSet()->Edit();
  f->SetAsString(valor);
}

// The note's header, parties, totals, transport and payment.
inline TValores NotaBase(TVersaoEsquema v) {
  TValores n = {
      {"versao_A02", Layout400(v)   ? "4.00"
                     : Layout200(v) ? "2.00"
                                    : "3.10"},
      {"cUF_B02", "35"},
      {"cNF_B03", "123"},
      {"natOp_B04", "VENDA DE MERCADORIA"},
      {"mod_B06", "55"},
      {"serie_B07", "1"},
      {"nNF_B08", "1234"},
      Layout200(v) ? std::pair<std::string, std::string>{"dEmi_B09", "2026-12-27"}
                   : std::pair<std::string, std::string>{"dhEmi_B09", "2026-12-27T10:00:00-03:00"},
      {"tpNF_B11", "1"},
      {"idDest_B11a", "1"},
      {"cMunFG_B12", "3550308"},
      {"tpImp_B21", "1"},
      {"tpEmis_B22", "1"},
      {"tpAmb_B24", "2"},
      {"finNFe_B25", "1"},
      {"indFinal_B25a", "0"},
      {"indPres_B25b", "1"},
      {"procEmi_B26", "0"},
      {"verProc_B27", "kro 1.0"},
      {"CNPJ_C02", "11222333000181"},
      {"xNome_C03", "EMITENTE DE TESTE LTDA"},
      {"xLgr_C06", "RUA DAS FLORES"},
      {"nro_C07", "100"},
      {"xBairro_C09", "CENTRO"},
      {"cMun_C10", "3550308"},
      {"xMun_C11", "SAO PAULO"},
      {"UF_C12", "SP"},
      {"CEP_C13", "01001000"},
      {"cPais_C14", "1058"},
      {"xPais_C15", "BRASIL"},
      {"IE_C17", "111222333444"},
      {"CRT_C21", "3"},
      {"CNPJ_E02", "99888777000166"},
      {"xNome_E04", "DESTINATARIO DE TESTE"},
      {"xLgr_E06", "AVENIDA BRASIL"},
      {"nro_E07", "200"},
      {"xBairro_E09", "JARDIM"},
      {"cMun_E10", "3304557"},
      {"xMun_E11", "RIO DE JANEIRO"},
      {"UF_E12", "RJ"},
      {"indIEDest_E16a", "9"},
      {"vBC_W03", "10.00"},
      {"vICMS_W04", "1.80"},
      {"vICMSDeson_W04a", "0.00"},
      {"vBCST_W05", "0.00"},
      {"vST_W06", "0.00"},
      {"vProd_W07", "10.00"},
      {"vFrete_W08", "0.00"},
      {"vSeg_W09", "0.00"},
      {"vDesc_W10", "0.00"},
      {"vII_W11", "0.00"},
      {"vIPI_W12", "0.00"},
      {"vPIS_W13", "0.17"},
      {"vCOFINS_W14", "0.76"},
      {"vOutro_W15", "0.00"},
      {"vNF_W16", "10.00"},
      {"modFrete_X02", "9"},
  };
  if (Layout200(v)) {
    // No destination, consumer or presence indicators and no relieved ICMS
    // yet; the recipient's IE is required.
    const std::set<std::string> novos = {"idDest_B11a", "indFinal_B25a", "indPres_B25b", "indIEDest_E16a",
                                         "vICMSDeson_W04a"};
    std::erase_if(n, [&](const auto& p) { return novos.count(p.first) > 0; });
    n.insert(n.end(), {{"indPag_B05", "0"}, {"IE_E17", "ISENTO"}});
  } else if (Layout400(v)) {
    n.insert(n.end(), {{"vFCP_W04h", "0.00"},
                       {"vFCPST_W06a", "0.00"},
                       {"vFCPSTRet_W06b", "0.00"},
                       {"vIPIDevol_W12a", "0.00"},
                       {"tPag_YA02", "01"},
                       {"vPag_YA03", "10.00"}});
  } else {
    n.push_back({"indPag_B05", "0"});
  }
  return n;
}

// One product with ICMS 00, PIS and COFINS 01.
inline TValores ItemBase(TVersaoEsquema v, int nItem = 1) {
  TValores i = {
      {"nItem_H02", std::to_string(nItem)},
      {"cProd_I02", "P" + std::to_string(nItem)},
      {"cEAN_I03", Layout400(v) ? "SEM GTIN" : ""},
      {"xProd_I04", "PRODUTO DE TESTE"},
      {"NCM_I05", "61091000"},
      {"CFOP_I08", "5102"},
      {"uCom_I09", "UN"},
      {"qCom_I10", "1.0000"},
      {"vUnCom_I10a", "10.00"},
      {"vProd_I11", "10.00"},
      {"cEANTrib_I12", Layout400(v) ? "SEM GTIN" : ""},
      {"uTrib_I13", "UN"},
      {"qTrib_I14", "1.0000"},
      {"vUnTrib_I14a", "10.00"},
      {"indTot_I17b", "1"},
      {"orig_N11", "0"},
      {"CST_N12", "00"},
      {"modBC_N13", "3"},
      {"vBC_N15", "10.00"},
      {"pICMS_N16", "18.00"},
      {"vICMS_N17", "1.80"},
      {"CST_Q06", "01"},
      {"vBC_Q07", "10.00"},
      {"pPIS_Q08", "1.65"},
      {"vPIS_Q09", "0.17"},
      {"CST_S06", "01"},
      {"vBC_S07", "10.00"},
      {"pCOFINS_S08", "7.60"},
      {"vCOFINS_S11", "0.76"},
  };
  std::erase_if(i, [](const auto& p) { return p.second.empty(); });
  return i;
}

// A filled note, a hook that changes it before it is saved, its XML.
struct TNota {
  TVersaoEsquema versao = TVersaoEsquema::pl_009;
  TValores nota;
  std::vector<TValores> itens;
  // Runs after the note's and items' values are set, before Salvar; the
  // last item is still pending.
  std::function<void(TkroNFeDataSets&)> extra;
};

inline TNota NotaPadrao(TVersaoEsquema v) { return TNota{v, NotaBase(v), {ItemBase(v)}, nullptr}; }

inline void Digitar(TkroNFeDataSets& ds, const TNota& n) {
  ds.Incluir();
  Preencher(ds, n.nota);
  for (std::size_t i = 0; i < n.itens.size(); ++i) {
    ds.IncluirItem();
    Preencher(ds, n.itens[i]);
  }
  if (n.extra) n.extra(ds);
}

inline std::string Escrever(const TNota& n) {
  TkroNFeDataSets ds;
  ds.SetVersaoEsquema(n.versao);
  ds.SetXMLDicionario(DicionarioDe(n.versao));
  Digitar(ds, n);
  ds.Salvar();
  return ds.LoteNFe()[0];
}

// The infNFe text as the schema's root requires: inside an NFe element, with
// a structurally complete signature of placeholder values referring to aId.
inline std::string Envelope(const std::string& infNFe, const std::string& aId) {
  return "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + infNFe +
         "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
         "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
         "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
         "<Reference URI=\"#" +
         aId +
         "\"><Transforms>"
         "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
         "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
         "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
         "<DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</DigestValue></Reference></SignedInfo>"
         "<SignatureValue>AAAA</SignatureValue><KeyInfo><X509Data><X509Certificate>AAAA</X509Certificate>"
         "</X509Data></KeyInfo></Signature></NFe>";
}

// Validates an XML text with libxml2 against the schema file; the schema's
// messages ("line: message"), empty when valid.
inline std::string ValidarContraEsquema(const std::string& xml, const std::string& aEsquema) {
  return SchemaErrors(aEsquema, xml);
}

// Validates the infNFe text of a layout against its official package; the
// schema's messages, empty when valid.
inline std::string ValidarNFe(const std::string& infNFe, TVersaoEsquema v) {
  return ValidarContraEsquema(Envelope(infNFe, "NFe" + ObterNotaID(infNFe)), EsquemaDe(v));
}

}  // namespace kro::test
