/*
 * Checks the catalogue of XML and SOAP templates, from which a text is chosen by layout version,
 * UF and name and then filled by Format in the order of its placeholders. The first tests fix the
 * number and kind of placeholders and the rules for choosing a text. The later ones fill the
 * templates as the callers do and compare the result with the WSDL namespaces and XSD schemas,
 * using libxml2 so that the verdict does not come from the library itself. Changing the order or
 * number of placeholders in a template means changing every caller that fills it.
 */
#include "foundation/kroNFeTemplates.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "kroTestSupport.h"
#include "kroXmlTestSupport.h"
#include "platform/vcl/kroVclFormat.h"

namespace kro {
namespace {

using V = TVersaoManual;

// Shortens the lookup for the many calls below. An unknown name leaves it as an
// EkroTemplateNotFoundException.
std::string T(V v, const std::string& uf, const std::string& name) {
  return TkroNFeTemplates::LoadTemplate(v, uf, name);
}

// The placeholders of a template, in order ('s' or 'd').
std::string Placeholders(const std::string& t) {
  std::string r;
  // Written as i + 1 < size so that an empty text does not wrap around and a '%' at the very end
  // is never read past. The inner ++i steps over the letter just taken. For "<a>%s</a><b>%d</b>"
  // the result is "sd".
  for (std::size_t i = 0; i + 1 < t.size(); ++i)
    if (t[i] == '%') r += t[++i];
  return r;
}

// ---- libxml2 helpers, independent of the library under test ---------------

using test::DocPtr;
using test::SchemaErrors;

// The XML of the first node the query selects (prefix n: the NF-e namespace).
std::string NodeXml(const std::string& file, const char* xpath) {
  std::string bytes = ReadFileBytes(test::SharedFile(file));
  DocPtr doc = test::ParseXml(bytes);
  // Gives an empty text for a file that does not parse, and below for a query that finds nothing.
  // Callers assert on that before filling a template with it.
  if (!doc) return {};
  // The context refers to the document. It is declared after doc and therefore freed before it.
  std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(xmlXPathNewContext(doc.get()),
                                                                       xmlXPathFreeContext);
  // In XPath 1.0 a name without prefix matches only elements in no namespace, so "//NFe" would
  // find nothing in these files and the queries have to say n:NFe.
  xmlXPathRegisterNs(ctx.get(), BAD_CAST "n", BAD_CAST "http://www.portalfiscal.inf.br/nfe");
  std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> r(
      xmlXPathEvalExpression(BAD_CAST xpath, ctx.get()), xmlXPathFreeObject);
  if (!r || !r->nodesetval || r->nodesetval->nodeNr == 0) return {};
  std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buf(xmlBufferCreate(), xmlBufferFree);
  // Level 0 and format 0 add no indentation, so the element keeps its own whitespace. Only
  // namespace declarations made on the node itself are written; one inherited from a parent is
  // left out, and the template around it has to supply it.
  xmlNodeDump(buf.get(), doc.get(), r->nodesetval->nodeTab[0], 0, 0);
  // The text is copied into the returned string before the buffer is freed.
  return reinterpret_cast<const char*>(xmlBufferContent(buf.get()));
}

// ---- the catalogue ---------------------------------------------------------

TEST(TemplateCatalogueTest, EveryNameWithItsPlaceholders) {
  // Each string lists the conversions in order. "ssdds" stands for two texts, two numbers and a
  // text, and callers must pass their arguments in that order and with those types.
  struct Case {
    const char* name;
    const char* vm50a;  // placeholders of the layout 3.10 text
    const char* vm60;   // of the layout 4.00 text
  } cases[] = {
      {"pedido_status.xml", "ss", "ss"},
      {"pedido_consultanf.xml", "ss", "ss"},
      {"pedido_consultarecibo.xml", "ss", "ss"},
      {"pedido_consultacadastro.xml", "ss", "ss"},
      {"pedido_enviarnota.xml", "sss", "sss"},
      {"pedido_inutilizarnf.xml", "s", "s"},
      {"infinut_inutilizarnf.xml", "ssssssssss", "ssssssssss"},
      {"consulta_distribuicaodfe.xml", "ssss", "ssss"},
      {"consulta_nfdestinadas.xml", "ssdds", "ssdds"},
      {"evento_downloadnfe.xml", "sss", "sss"},
      {"cabec_consultacadastro.xml", "", ""},
      {"cabec_consultanf.xml", "", ""},
      {"cabec_enviarnota.xml", "", ""},
      {"pedido_status.soap", "ss", "s"},
      {"pedido_consultanf.soap", "ss", "s"},
      {"pedido_consultarecibo.soap", "ss", "s"},
      {"pedido_enviarnfe.soap", "ss", "s"},
      {"pedido_enviarnfezip.soap", "ss", "s"},
      {"pedido_inutilizarnf.soap", "ss", "s"},
      {"pedido_consultacadastro.soap", "ss", "s"},
      {"envio.soap", "ss", "s"},
      {"consulta_dest.soap", "ss", "s"},
      {"evento_downloadnfe.soap", "ss", "s"},
      {"consulta_dfe.soap", "s", "s"},
      {"enviocce.xml", "ss", "ss"},
      {"envioepec.xml", "ss", "ss"},
      {"envio_manifestacaodestinatario.xml", "ss", "ss"},
      {"evento_envio.xml", "ss", "ss"},
      {"evento_enviocancelar.xml", "ss", "ss"},
      {"eventocce.xml", "ssssssss", "ssssssss"},
      {"evento_cancelar.xml", "ssssssssss", "ssssssssss"},
      {"evento_pedidoprorrogacao.xml", "ssssssssss", "ssssssssss"},
      {"evento_cancelarpedidoprorrogacao.xml", "ssssssssss", "ssssssssss"},
      {"evento_manifestacaodestinatariocnpj.xml", "ssssssssss", "ssssssssss"},
      {"evento_manifestacaodestinatariocpf.xml", "ssssssssss", "ssssssssss"},
      {"evento_epec.xml", "sssssssssssssss", "sssssssssssssss"},
      {"assinar_nota.xml", "ss", "ss"},
      {"assinar_inutilizacao.xml", "ss", "ss"},
      {"assinarevento.xml", "ss", "ss"},
      {"signature_info.xml", "s", "s"},
      {"envioxml_dest.xml", "ss", "ss"},
      {"cancxml_dest.xml", "ss", "ss"},
      {"inutxml_dest.xml", "ss", "ss"},
      {"eventoxml_dest.xml", "ss", "ss"},
      {"manxmlevento_dest.xml", "ss", "ss"},
      {"resposta_eventodownloadnfe.xml", "ss", "ss"},
  };
  for (const auto& c : cases) {
    // Every name is looked up in both layouts. Most SOAP envelopes take two values in 3.10 but
    // only one, the body, in 4.00.
    for (auto [v, expected] : {std::pair{V::vm50a, c.vm50a}, std::pair{V::vm60, c.vm60}}) {
      std::string t = T(v, "SP", c.name);
      EXPECT_EQ(Placeholders(t), expected) << c.name;
      // Templates are single lines, so no line break from a template can end up inside a signed or
      // transmitted document.
      EXPECT_EQ(t.find('\n'), std::string::npos) << c.name;
      // filled with empty texts and zeros, every template but the bare "%s" is XML
      if (std::string(expected) == "s") continue;
      TVarRecs args;
      // The argument kind must follow the placeholder, a number for 'd' and a text for 's'.
      // "ssdds" gives two empty texts, two zeros and an empty text.
      for (char k : Placeholders(t)) args.push_back(k == 'd' ? TVarRec(0) : TVarRec(""));
      EXPECT_TRUE(test::ParseXml(Format(t, args))) << c.name << ": " << t;
    }
  }
}

TEST(TemplateCatalogueTest, NamesAndUFs) {
  // In layout 4.00 this one service has a general text, a second one shared by a list of UFs, and
  // a third for MG alone.
  const std::string B = C_PedidoConsultaCadastroSoap_vm60_1, U = C_PedidoConsultaCadastroSoap_vm60_2;
  // names ignore letter case, UFs do not
  std::string m = T(V::vm60, "MG", "PEDIDO_CONSULTACADASTRO.SOAP");
  // The MG text already has its state code 31 written in, so the body is the only value left to
  // fill. The upper-case name shows that letter case in names does not matter.
  EXPECT_EQ(Placeholders(m), "s");
  EXPECT_NE(m.find("<cUF>31</cUF><versaoDados>2.00</versaoDados>"), std::string::npos);
  EXPECT_NE(m.find("/wsdl/CadConsultaCadastro2\""), std::string::npos);
  // Lower-case "mg" is not recognised as MG and falls back to the general text, as do an empty UF
  // and RJ, which has no text of its own. Callers must pass the UF in capitals.
  EXPECT_EQ(T(V::vm60, "mg", "pedido_consultacadastro.soap"), B);
  EXPECT_EQ(T(V::vm60, "", "pedido_consultacadastro.soap"), B);
  EXPECT_EQ(T(V::vm60, "RJ", "pedido_consultacadastro.soap"), B);
  for (const char* uf : {"AC", "BA", "CE", "MS", "PB", "PE", "PR", "RN", "RS", "SC", "SP"})
    EXPECT_EQ(T(V::vm60, uf, "pedido_consultacadastro.soap"), U) << uf;
  // The same rule for a listed UF: "SP" gets the shared text, "sp" the general one, and nothing is
  // raised to point out the difference.
  EXPECT_EQ(T(V::vm60, "sp", "pedido_consultacadastro.soap"), B);
  // layout 3.10 has one text for every UF
  EXPECT_EQ(T(V::vm50a, "MG", "pedido_consultacadastro.soap"),
            T(V::vm50a, "RJ", "pedido_consultacadastro.soap"));
  // Here the state code is a placeholder, so one text can serve MG and RJ alike and the caller
  // supplies the code.
  EXPECT_NE(T(V::vm50a, "MG", "pedido_consultacadastro.soap").find("<cUF>%s</cUF>"), std::string::npos);

  // the national environment keeps the layout 3.10 envelopes of the destined-notes services
  for (const char* name : {"consulta_dest.soap", "evento_downloadnfe.soap"}) {
    // For AN a request for 4.00 returns the 3.10 text, so the caller has to fill two placeholders,
    // not one.
    EXPECT_EQ(T(V::vm60, "AN", name), T(V::vm50a, "AN", name)) << name;
    // With "an" in lower case the special rule does not apply, and the 4.00 envelope with its
    // single placeholder comes back.
    EXPECT_EQ(Placeholders(T(V::vm60, "an", name)), "s") << name;
  }
  EXPECT_EQ(T(V::vm50a, "AN", "pedido_enviarnota.xml"),
            "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"3.10\"><idLote>%s</idLote>"
            "<indSinc>0</indSinc>%s%s</enviNFe>");
  // Being AN changes only the services with a rule of their own; the note batch is the same as for
  // a state.
  EXPECT_EQ(T(V::vm60, "AN", "pedido_enviarnota.xml"), T(V::vm60, "SP", "pedido_enviarnota.xml"));

  // the five batch names share the event batch
  for (const char* name : {"enviocce.xml", "envioepec.xml", "envio_manifestacaodestinatario.xml",
                           "evento_envio.xml", "evento_enviocancelar.xml", "envioCCe.xml"})
    EXPECT_EQ(T(V::vm60, "SP", name), C_EnvEvento) << name;
  // This is the single event, one letter sequence away from the batch name envioCCe.xml above. Its
  // event type is fixed in the text, so callers do not pass it.
  EXPECT_NE(T(V::vm60, "SP", "eventoCCe.xml").find("<tpEvento>110110</tpEvento>"), std::string::npos);
  // The two recipient templates differ in the element around the document number. The caller picks
  // the template by kind of document and passes bare digits.
  EXPECT_NE(T(V::vm60, "SP", "evento_manifestacaodestinatariocpf.xml").find("<CPF>%s</CPF>"),
            std::string::npos);
  EXPECT_NE(T(V::vm60, "SP", "evento_manifestacaodestinatariocnpj.xml").find("<CNPJ>%s</CNPJ>"),
            std::string::npos);
}

TEST(TemplateCatalogueTest, VersionsAndIssuerSlot) {
  // Only vm50a selects layout 3.10. Older versions in the enumeration are not mapped to older
  // layouts but get the 4.00 texts.
  EXPECT_NE(T(V::vm50a, "SP", "pedido_status.xml").find("versao=\"3.10\""), std::string::npos);
  // every version but vm50a gets the layout 4.00 texts
  for (V v : {V::vm202a, V::vm30, V::vm40, V::vm50, V::vm60})
    EXPECT_NE(T(v, "SP", "pedido_status.xml").find("versao=\"4.00\""), std::string::npos);
  // Layout 3.10 wraps the number in a CNPJ element itself, so callers pass digits. In 4.00 the
  // slot is bare and they must pass the whole element, which lets a CPF issuer use the same
  // template. Mixing the two up gives a doubled or a missing element.
  EXPECT_NE(T(V::vm50a, "SP", "evento_cancelar.xml").find("<tpAmb>%s</tpAmb><CNPJ>%s</CNPJ><chNFe>"),
            std::string::npos);
  EXPECT_NE(T(V::vm60, "SP", "evento_cancelar.xml").find("<tpAmb>%s</tpAmb>%s<chNFe>"), std::string::npos);

  // the download request of layout 3.10: environment, service, the CNPJ element, the keys
  std::string d =
      Format(T(V::vm50a, "SP", "evento_downloadnfe.xml"),
             {"2", "99999999000191", "<chNFe>35220499999999000191550010000076381418267635</chNFe>"});
  // Shows a complete fill: "2" goes into tpAmb, the digits into CNPJ, and the last argument is
  // inserted as ready XML, not escaped as text.
  EXPECT_EQ(d,
            "<downloadNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><tpAmb>2</tpAmb>"
            "<xServ>DOWNLOAD NFE</xServ><CNPJ>99999999000191</CNPJ>"
            "<chNFe>35220499999999000191550010000076381418267635</chNFe></downloadNFe>");
}

class TemplateNotFoundTest : public test::TempDirTest {};

TEST_F(TemplateNotFoundTest, UnknownNameRaises) {
  // The name must match in full. A missing extension, an empty name and a trailing space all fail,
  // as nothing is trimmed or completed.
  for (const char* name : {"inexistente.xml", "", "pedido_status", "pedido_status.xml "}) {
    try {
      T(V::vm60, "SP", name);
      ADD_FAILURE() << "nothing raised for " << name;
    } catch (const EkroTemplateNotFoundException& e) {
      // The message ends with the name exactly as it was passed, including the trailing space, so
      // a log shows what was really asked for.
      EXPECT_EQ(e.Message(), std::string("Arquivo de template não encontrado: ") + name);
    }
  }
}

// ---- the SOAP envelopes address the published services ---------------------

std::string TargetNamespace(const std::string& wsdl) {
  std::string text = ReadFileBytes(test::SharedFile("wsdl/" + wsdl));
  std::smatch m;
  std::regex re("targetNamespace=\"([^\"]+)\"");
  // Takes the first targetNamespace in the file. An absent attribute gives an empty text, which
  // then fails the comparison with the envelope's namespace.
  return std::regex_search(text, m, re) ? m[1].str() : std::string();
}

TEST(TemplateSoapTest, Layout400EnvelopesUseTheServiceNamespaces) {
  struct Case {
    const char* name;
    // The UF matters for the lookup: the distribution service is asked for as AN, the others as
    // SP.
    const char* uf;
    const char* wsdl;
  } cases[] = {
      {"pedido_status.soap", "SP", "nfestatusservico4.wsdl"},
      {"pedido_consultanf.soap", "SP", "nfeconsulta4.wsdl"},
      {"pedido_consultarecibo.soap", "SP", "nferetautorizacao4.wsdl"},
      {"pedido_enviarnfe.soap", "SP", "nfeautorizacao4.wsdl"},
      {"pedido_enviarnfezip.soap", "SP", "nfeautorizacao4.wsdl"},
      {"pedido_inutilizarnf.soap", "SP", "nfeinutilizacao4.wsdl"},
      {"envio.soap", "SP", "recepcaoevento4.wsdl"},
      {"consulta_dfe.soap", "AN", "nfedistribuicaodfe.wsdl"},
  };
  for (const auto& c : cases) {
    // A single empty element stands in for the request. It keeps the envelope well formed, so the
    // parse below tests the envelope and not the body.
    std::string env = Format(T(V::vm60, c.uf, c.name), {"<x/>"});
    DocPtr doc = test::ParseXml(env);
    ASSERT_TRUE(doc) << c.name;
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    // This is the SOAP 1.2 envelope namespace; SOAP 1.1 uses a different one.
    EXPECT_STREQ(reinterpret_cast<const char*>(root->ns->href), "http://www.w3.org/2003/05/soap-envelope");
    // Body, then its first element
    xmlNodePtr body = xmlLastElementChild(root);
    ASSERT_TRUE(body && body->ns) << c.name;
    EXPECT_STREQ(reinterpret_cast<const char*>(body->name), "Body");
    xmlNodePtr op = xmlFirstElementChild(body);
    ASSERT_TRUE(op && op->ns) << c.name;
    // The first element inside Body has to live in the namespace the service declares, because
    // that is how the request is matched to the operation. A wrong digit in the service name would
    // show up here.
    EXPECT_EQ(reinterpret_cast<const char*>(op->ns->href), TargetNamespace(c.wsdl)) << c.name;
  }
}

// ---- filled requests against the official schemas --------------------------

const std::string kChave = "35220499999999000191550010000076381418267635";
const std::string kCNPJ = "99999999000191";
// Carries an explicit offset from UTC, as the date and time fields of the schemas require.
const std::string kDh = "2022-04-05T10:20:19-03:00";

// Mirrors the choice made by LoadTemplate: vm50a uses the 3.10 schema folder and every other
// version the 4.00 one.
std::string Pkg(V v) { return v == V::vm50a ? "PL_008i2/" : "PL_009_V4/"; }

// A signature block as the signer fills it in: the reference, empty values.
std::string Assinatura(V v, const std::string& id) {
  // The reference is "#" followed by the Id of the signed element. Each caller passes the same id
  // it wrote into that element, as a signature must point at it.
  return Format(T(v, "SP", "signature_info.xml"), {"#" + id});
}

// Supplies the issuer in the form the slot expects: bare digits where the 3.10 template has its
// own CNPJ element, and a complete element for 4.00.
std::string Documento(V v, const std::string& doc) { return v == V::vm50a ? doc : GetTagCnpjCpf(true, doc); }

// An event as the signer leaves it, inside its batch.
std::string LoteEvento(V v, const std::string& infEvento, const std::string& id) {
  // Two fills, from the inside out: infEvento and its signature make one event, and that event
  // goes into a batch numbered 1. The reference passed to Assinatura has to be the Id inside
  // infEvento.
  std::string evento = Format(T(v, "SP", "assinarevento.xml"), {infEvento, Assinatura(v, id)});
  return Format(T(v, "SP", "evento_envio.xml"), {"1", evento});
}

// detEvento on its own, for the schemas of one event kind.
std::string DetEvento(const std::string& xml) {
  // Both tags must be present, since the positions are used unchecked.
  std::size_t a = xml.find("<detEvento"), b = xml.find("</detEvento>");
  // The 12 is the length of "</detEvento>", which keeps the closing tag in the cut.
  std::string det = xml.substr(a, b + 12 - a);
  // Drops the 10 characters of "<detEvento" and writes them again with the namespace. Cut out of
  // its event the element has lost the inherited declaration, and the schema would not recognise
  // it. Attributes such as the version survive in the rest.
  return "<detEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\"" + det.substr(10);
}

class TemplateSchemaTest : public ::testing::TestWithParam<V> {};

TEST_P(TemplateSchemaTest, RequestBodies) {
  const V v = GetParam();
  const std::string p = Pkg(v);
  const std::string ver = v == V::vm50a ? "3.10" : "4.00";
  // Pairs a schema with a filled request. The schema name follows the layout where the service has
  // one version per layout, while the registry, distribution, destined-notes and download requests
  // have versions of their own.
  struct Case {
    std::string schema;
    std::string xml;
  } cases[] = {
      {p + "consStatServ_v" + ver + ".xsd", Format(T(v, "SP", "pedido_status.xml"), {"2", "35"})},
      {p + "consSitNFe_v" + ver + ".xsd", Format(T(v, "SP", "pedido_consultanf.xml"), {"2", kChave})},
      {p + "consReciNFe_v" + ver + ".xsd",
       Format(T(v, "SP", "pedido_consultarecibo.xml"), {"2", "351000000012345"})},
      {p + "consCad_v2.00.xsd",
       Format(T(v, "SP", "pedido_consultacadastro.xml"), {"SP", "<CNPJ>" + kCNPJ + "</CNPJ>"})},
      {p + "consCad_v2.00.xsd",
       Format(T(v, "SP", "pedido_consultacadastro.xml"), {"MG", "<IE>0623079040081</IE>"})},
      {p + "distDFeInt_v1.01.xsd", Format(T(v, "SP", "consulta_distribuicaodfe.xml"),
                                          {"2", "35", "<CNPJ>" + kCNPJ + "</CNPJ>",
                                           "<distNSU><ultNSU>000000000000000</ultNSU></distNSU>"})},
      {p + "distDFeInt_v1.01.xsd",
       Format(T(v, "SP", "consulta_distribuicaodfe.xml"),
              {"1", "35", "<CPF>12345678909</CPF>", "<consChNFe><chNFe>" + kChave + "</chNFe></consChNFe>"})},
      {"PL_009_V4/consNFeDest_v1.01.xsd",
       Format(T(v, "SP", "consulta_nfdestinadas.xml"), {"2", Documento(v, kCNPJ), 0, 0, "0"})},
      {"PL_009_V4/downloadNFe_v1.00.xsd",
       Format(T(v, "SP", "evento_downloadnfe.xml"),
              {"2", Documento(v, kCNPJ), "<chNFe>" + kChave + "</chNFe>"})},
  };
  // SchemaErrors gives an empty text for a valid document. The filled XML is printed on failure,
  // since several cases share a schema and the message alone would not tell which one broke.
  for (const auto& c : cases) EXPECT_EQ(SchemaErrors(c.schema, c.xml), "") << c.xml;
}

TEST_P(TemplateSchemaTest, BatchOfSignedNotes) {
  const V v = GetParam();
  // A signed note is taken from an existing document, because the batch schema checks the whole
  // note and a made-up stub would not pass.
  const std::string nfe =
      v == V::vm50a ? NodeXml("fixtures/answers/2017signed.xml", "/n:NFe")
                    : NodeXml("fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml", "//n:NFe");
  // A missing or unreadable fixture gives an empty text. Stopping here reports that cause, where
  // the schema check would only complain about a batch without notes.
  ASSERT_FALSE(nfe.empty());
  std::string lote = Format(T(v, "SP", "pedido_enviarnota.xml"), {"1", nfe, ""});
  EXPECT_EQ(SchemaErrors(Pkg(v) + (v == V::vm50a ? "enviNFe_v3.10.xsd" : "enviNFe_v4.00.xsd"), lote), "");
  // Repeated for AN, which has its own 3.10 text. Both must satisfy the same schema.
  std::string an = Format(T(v, "AN", "pedido_enviarnota.xml"), {"1", nfe, ""});
  EXPECT_EQ(SchemaErrors(Pkg(v) + (v == V::vm50a ? "enviNFe_v3.10.xsd" : "enviNFe_v4.00.xsd"), an), "");
}

TEST_P(TemplateSchemaTest, Voiding) {
  const V v = GetParam();
  // The Id repeats the fields below in fixed widths: 35, 22, the CNPJ, 55, series 001, first
  // number 000000101 and last number 000000110. Changing one of the values there means changing it
  // here too.
  const std::string id = "ID3522" + kCNPJ + "55001000000101000000110";
  // Ten values for ten placeholders. Series and numbers go in without leading zeros, unlike in the
  // Id.
  std::string inf = Format(T(v, "SP", "infinut_inutilizarnf.xml"),
                           {id, "2", "35", "22", Documento(v, kCNPJ), "55", "1", "101", "110",
                            "Falha no sistema que pulou a numeracao"});
  std::string inut = Format(T(v, "SP", "assinar_inutilizacao.xml"), {inf, Assinatura(v, id)});
  EXPECT_EQ(SchemaErrors(Pkg(v) + (v == V::vm50a ? "inutNFe_v3.10.xsd" : "inutNFe_v4.00.xsd"), inut), "");
  // the signed request passes through its body template unchanged
  EXPECT_EQ(Format(T(v, "SP", "pedido_inutilizarnf.xml"), {inut}), inut);

  const std::string ver = v == V::vm50a ? "3.10" : "4.00";
  // Plays the authority's answer. It declares no namespace of its own, so it is valid only if the
  // element that wraps it in the stored file supplies one.
  std::string ret =
      "<retInutNFe versao=\"" + ver +
      "\"><infInut><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_008i2</verAplic><cStat>102</cStat><xMotivo>"
      "Inutilizacao de numero homologado</xMotivo><cUF>35</cUF><ano>22</ano><CNPJ>" +
      kCNPJ + "</CNPJ><mod>55</mod><serie>1</serie><nNFIni>101</nNFIni><nNFFin>110</nNFFin><dhRecbto>" + kDh +
      "</dhRecbto><nProt>135220000012345</nProt></infInut></retInutNFe>";
  // The stored file joins request and answer in that order, and the schema rejects them the other
  // way round.
  std::string proc = Format(T(v, "SP", "inutxml_dest.xml"), {inut, ret});
  EXPECT_EQ(SchemaErrors(Pkg(v) + (v == V::vm50a ? "procInutNFe_v3.10.xsd" : "procInutNFe_v4.00.xsd"), proc), "");
}

TEST_P(TemplateSchemaTest, Events) {
  const V v = GetParam();
  // Events are checked against one schema folder for both layouts; only the issuer slot in the
  // templates differs between them.
  const std::string E = "PL_009_V4/";
  // Builds "ID", the six-digit event type, the 44-digit key and the sequence number in two digits,
  // 54 characters in all. The fixed "01" goes with the sequence number "1" passed to each event
  // below.
  auto id = [](const std::string& tipo) { return "ID" + tipo + kChave + "01"; };

  // Eight values, since the event type is fixed in the template. The issuer is passed as a whole
  // element in both layouts, so Documento is not used here.
  std::string cce =
      Format(T(v, "SP", "eventocce.xml"), {id("110110"), "35", "2", "<CNPJ>" + kCNPJ + "</CNPJ>", kChave, kDh,
                                           "1", "Correcao do endereco do destinatario"});
  EXPECT_EQ(SchemaErrors(E + "envCCe_v1.00.xsd", LoteEvento(v, cce, id("110110"))), "");

  // Here the issuer does depend on the layout, hence Documento. The type 110111 is passed twice,
  // inside the Id and as a field, and both have to agree.
  std::string canc = Format(T(v, "SP", "evento_cancelar.xml"),
                            {id("110111"), "35", "2", Documento(v, kCNPJ), kChave, kDh, "110111", "1",
                             "135220000012345", "Cancelamento por erro de digitacao"});
  EXPECT_EQ(SchemaErrors(E + "envEventoCancNFe_v1.00.xsd", LoteEvento(v, canc, id("110111"))), "");

  // the recipient's answer without justification: the caller drops xJust
  for (const char* name :
       {"evento_manifestacaodestinatariocnpj.xml", "evento_manifestacaodestinatariocpf.xml"}) {
    // Bare digits in either layout, because these two templates bring their own CPF or CNPJ
    // element.
    const std::string doc = std::string(name).find("cpf") != std::string::npos ? "12345678909" : kCNPJ;
    // Removes the element together with its placeholder, which leaves nine to fill. Passing an
    // empty justification instead would leave an empty xJust in the event.
    std::string semJust = StringReplace(T(v, "SP", name), "<xJust>%s</xJust>", "");
    std::string conf = Format(
        semJust, {id("210200"), "91", "2", doc, kChave, kDh, "210200", "1", "Confirmacao da Operacao"});
    EXPECT_EQ(SchemaErrors(E + "envConfRecebto_v1.00.xsd", LoteEvento(v, conf, id("210200"))), "") << name;
    // The full template takes ten values, the last one being the justification that goes with
    // event 210240.
    std::string nao =
        Format(T(v, "SP", name), {id("210240"), "91", "2", doc, kChave, kDh, "210240", "1",
                                  "Operacao nao Realizada", "Mercadoria devolvida ao emitente"});
    EXPECT_EQ(SchemaErrors(E + "envConfRecebto_v1.00.xsd", LoteEvento(v, nao, id("210240"))), "") << name;
  }

  std::string ped =
      Format(T(v, "SP", "evento_pedidoprorrogacao.xml"),
             {id("111500"), "35", "2", Documento(v, kCNPJ), kChave, kDh, "111500", "1", "135220000012345",
              "<itemPedido numItem=\"1\"><qtdeItem>10.0000</qtdeItem></itemPedido>"
              "<itemPedido numItem=\"3\"><qtdeItem>2.5000</qtdeItem></itemPedido>"});
  EXPECT_EQ(SchemaErrors(E + "envEvento_v1.00.xsd", LoteEvento(v, ped, id("111500"))), "");
  // The details are checked a second time on their own, against the schema written for event
  // 111500, which knows the itemPedido list.
  EXPECT_EQ(SchemaErrors(E + "e111500_v1.00.xsd", DetEvento(ped)), "");

  // The ninth value is the Id of the extension request being cancelled, so it is built with type
  // 111500 while the event itself has 111502.
  std::string cped = Format(T(v, "SP", "evento_cancelarpedidoprorrogacao.xml"),
                            {id("111502"), "35", "2", Documento(v, kCNPJ), kChave, kDh, "111502", "1",
                             id("111500"), "135220000012345"});
  EXPECT_EQ(SchemaErrors(E + "envEvento_v1.00.xsd", LoteEvento(v, cped, id("111502"))), "");
  EXPECT_EQ(SchemaErrors(E + "envCancelPProrrogNFe_v1.0.xsd", DetEvento(cped)), "");

  // EPEC: the signer takes infEvento out of the event and wraps it again
  std::string epec =
      Format(T(v, "SP", "evento_epec.xml"),
             {id("110140"), "2", "<CNPJ>" + kCNPJ + "</CNPJ>", kChave, kDh, "35", kDh, "1", "123456789012",
              "RJ", "<CNPJ>11222333000181</CNPJ>", "<IE>12345678</IE>", "100.00", "18.00", "0.00"});
  // The template yields a complete event, and LoteEvento adds the event element again. Only
  // infEvento is cut out, closing tag included (12 characters), or one event would be nested in
  // another.
  std::size_t a = epec.find("<infEvento"), b = epec.find("</infEvento>");
  ASSERT_NE(b, std::string::npos);
  EXPECT_EQ(SchemaErrors(E + "envEPEC_v1.00.xsd", LoteEvento(v, epec.substr(a, b + 12 - a), id("110140"))), "");
}

TEST_P(TemplateSchemaTest, DistributionFiles) {
  const V v = GetParam();
  const std::string proc = v == V::vm50a
                               ? "fixtures/answers/2017protocoled.xml"
                               : "fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml";
  const std::string nfe = NodeXml(proc, "//n:NFe");
  // Both the inner infProt and the whole protNFe are taken, because the two file templates below
  // expect different pieces.
  const std::string infProt = NodeXml(proc, "//n:protNFe/n:infProt");
  const std::string protNFe = NodeXml(proc, "//n:protNFe");
  // protNFe needs no check of its own: if its child infProt was found, the parent exists.
  ASSERT_FALSE(nfe.empty() || infProt.empty());
  const std::string xsd = Pkg(v) + (v == V::vm50a ? "procNFe_v3.10.xsd" : "procNFe_v4.00.xsd");
  // This template wraps the protocol itself and takes only infProt. The next one takes the
  // finished protNFe element. Both must give a valid file for the same note.
  EXPECT_EQ(SchemaErrors(xsd, Format(T(v, "SP", "envioxml_dest.xml"), {nfe, infProt})), "");
  EXPECT_EQ(SchemaErrors(xsd, Format(T(v, "SP", "resposta_eventodownloadnfe.xml"), {nfe, protNFe})), "");

  // One stored event serves both layouts, just as the event schema does.
  const std::string ev =
      "fixtures/events/110110-53181011028793000173550010000066701204276800-1-procEventoNfe.xml";
  const std::string evento = NodeXml(ev, "//n:evento"), retEvento = NodeXml(ev, "//n:retEvento");
  ASSERT_FALSE(evento.empty() || retEvento.empty());
  // The two names are used for different kinds of event but must produce the same kind of file,
  // with the event first and its answer second.
  for (const char* name : {"eventoxml_dest.xml", "manxmlevento_dest.xml"})
    EXPECT_EQ(SchemaErrors("PL_009_V4/procEventoNFe_v1.00.xsd", Format(T(v, "SP", name), {evento, retEvento})),
              "")
        << name;
}

// Runs every schema test once for each layout. The names returned here appear in the test report
// in place of an index.
INSTANTIATE_TEST_SUITE_P(Layouts, TemplateSchemaTest, ::testing::Values(V::vm50a, V::vm60),
                         [](const auto& info) { return info.param == V::vm50a ? "vm50a" : "vm60"; });

}  // namespace
}  // namespace kro
