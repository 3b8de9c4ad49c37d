// Distribution files of cancellations (procCancNFe, procEventoNFe 110111)
// and manifestations (procEventoNFe 2102x0).
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <map>
#include <memory>
#include <string>

#include "foundation/kroNFeException.h"
#include "foundation/kroNFeTemplates.h"
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeXMLLogs.h"
#include "kroTestSupport.h"
#include "kroXmlTestSupport.h"

namespace kro {
namespace {

using test::MessageOf;

// Returns the bytes as stored, since signed content must not be changed on the way.
std::string Fixture(const std::string& rel) { return ReadFileBytes(test::SharedFile("fixtures/" + rel)); }

using test::DocPtr;
using test::SchemaErrors;

// Returns the first stretch from inicio to fim, both included. The end is looked for from the
// start mark onwards, so an earlier closing tag is passed over. inicio must be present: otherwise
// substr throws.
std::string Entre(const std::string& s, const std::string& inicio, const std::string& fim) {
  std::size_t a = s.find(inicio), b = s.find(fim, a);
  return s.substr(a, b + fim.size() - a);
}

// Replaces the content of the first element of that name, which must have no attributes. The 2 in
// the offset stands for the angle brackets: for cStat the content begins 7 characters after the
// tag does.
std::string SetTag(std::string s, const std::string& tag, const std::string& value) {
  std::size_t a = s.find("<" + tag + ">") + tag.size() + 2, b = s.find("</" + tag + ">");
  return s.replace(a, b - a, value);
}

// Sends the text through a TStringList, which writes the line ends anew. The tests look for a
// carriage return in the results, so the inputs should bring some.
std::string ComCrLf(const std::string& s) {
  TStringList l;
  l.SetText(s);
  return l.Text();
}

// The signed evento of a request fixture.
std::string Evento(const char* fixture) { return Entre(Fixture(fixture), "<evento ", "</evento>"); }

// The answer of the event service: the batch status first (128), then the
// event's own, from the retEvento of the cancelled-note fixture.
std::string RetEnvEvento(const std::string& chave, const std::string& tpEvento, const std::string& cStat) {
  // The tags are set while the text is still the bare retEvento. SetTag changes the first match,
  // so once the batch is wrapped around it, the status 128 would be the one replaced.
  std::string ret = Entre(Fixture("events/cancelada_55_new.xml"), "<retEvento", "</retEvento>");
  ret = SetTag(SetTag(SetTag(ret, "chNFe", chave), "tpEvento", tpEvento), "cStat", cStat);
  return ComCrLf(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<retEnvEvento "
      "xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
      "versao=\"1.00\"><idLote>123</idLote><tpAmb>1</tpAmb><verAplic>SP_EVENTOS_PL_100</verAplic>"
      "<cOrgao>35</cOrgao><cStat>128</cStat><xMotivo>Lote de Evento Processado</xMotivo>\n" +
      ret + "\n</retEnvEvento>");
}

const char* const kCancela = "answers/exemplo_xml_sefazCancela.xml";
const char* const kManifesta = "answers/exemplo_xml_request_sefazManifesta.xml";
// These two keys have to be the ones inside the request fixtures above, because the builders
// compare the key of the request with that of the answer.
const char* const kChaveCanc = "35150300822602000124550010009923461099234656";
const char* const kChaveMan = "35240305730928000145650010000001421071400478";

// The request and the answer of the old cancellation service.
std::string CancNFe(const std::string& chave) {
  // The Id is "ID" and the key, without kind or sequence, unlike the Id of an event. The request
  // carries no signature, so the results made from it are compared as text and not against a
  // schema.
  return ComCrLf(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cancNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
      "versao=\"2.00\"><infCanc Id=\"ID" +
      chave + "\"><tpAmb>2</tpAmb><xServ>CANCELAR</xServ><chNFe>" + chave +
      "</chNFe><nProt>135100000000001</nProt><xJust>Erro de digitacao do pedido</xJust></infCanc></cancNFe>");
}

// The key and the status can be chosen so that one helper serves both accepted answers (101, 151)
// and a refused one (102).
std::string RetCancNFe(const std::string& chave, const std::string& cStat) {
  return ComCrLf(
      "<?xml version=\"1.0\"?>\n<retCancNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"2.00\">"
      "<infCanc><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_006</verAplic><cStat>" +
      cStat + "</cStat><xMotivo>Cancelamento de NF-e homologado</xMotivo><cUF>35</cUF><chNFe>" + chave +
      "</chNFe><dhRecbto>2010-05-03T10:00:00</dhRecbto><nProt>135100000000002</nProt></infCanc></"
      "retCancNFe>");
}

class CancelamentoTest : public test::TempDirTest {};

TEST_F(CancelamentoTest, CancellationEventJoinsTheEventoAndItsRetEvento) {
  // Kind, key and sequence make 6 + 44 + 2 = 52 digits. The builder must accept them with and
  // without the leading ID.
  const std::string id = std::string("110111") + kChaveCanc + "01";
  for (const std::string& idNFe : {id, "ID" + id}) {
    TkroNFeEventoXmlCancelamentoDestinatario b;
    b.SetLogPedCanc(ComCrLf(Evento(kCancela)));
    b.SetLogRetCanc(RetEnvEvento(kChaveCanc, "110111", "135"));
    b.SetTemplate(TkroNFeTemplates::LoadTemplate(TVersaoManual::vm60, "SP", "eventoxml_dest.xml"));
    b.SetIdNFe(idNFe);
    std::string xml = b.GerarXmlCancelamentoDestinatario();
    SCOPED_TRACE(idNFe);
    EXPECT_EQ(xml.find('\r'), std::string::npos);
    // The search starts at 1 to pass over the declaration of the file itself. A second one,
    // brought in with a log, would make the result ill-formed.
    EXPECT_EQ(xml.find("<?xml", 1), std::string::npos);
    // Only the event's own retEvento belongs in the file, so the batch element around it has to be
    // gone.
    EXPECT_EQ(xml.find("<retEnvEvento"), std::string::npos);
    EXPECT_EQ(SchemaErrors("PL_009_V4/procEventoCancNFe_v1.00.xsd", xml), "");
  }

  // The batch status 128 is not the event's.
  TkroNFeEventoXmlCancelamentoDestinatario b;
  // 155 is found although 128 comes earlier in the text. With the batch status alone the result is
  // empty, so a processed batch is never taken for a registered event.
  EXPECT_EQ(b.GetStatus(RetEnvEvento(kChaveCanc, "110111", "155")), "155");
  EXPECT_EQ(b.GetStatus("<retEnvEvento><cStat>128</cStat></retEnvEvento>"), "");
}

TEST_F(CancelamentoTest, CancellationEventRefusals) {
  const std::string id = std::string("110111") + kChaveCanc + "01";
  // A well-formed key of another note: the answer built with it fails only the comparison with the
  // request.
  const std::string outra = "35210258716523000119550000000573661346317847";
  struct Caso {
    std::string idNFe, chaveRet, cStat, mensagem;
  };
  const std::string naoConfere = "ID informado não confere com a chave do log de pedido de cancelamento.";
  // The Id has to match as a whole: the bare key, though contained in it, is refused, and so is an
  // empty Id. A prefix other than ID is caught earlier as not being a number.
  for (const Caso& c : {
           Caso{id, kChaveCanc, "573", "Não se trata de cancelamento de NF-e homologado."},
           // the key is compared before the status
           Caso{id, outra, "573",
                "A chave do log de pedido de cancelamento não confere com a chave do log de retorno de "
                "cancelamento."},
           Caso{kChaveCanc, kChaveCanc, "135", naoConfere},  // a part of the Id
           Caso{"", kChaveCanc, "135", naoConfere},
           Caso{"NFe" + id, kChaveCanc, "135", "A Chave deve ser composta apenas por Números"},
       }) {
    SCOPED_TRACE(c.idNFe + " " + c.cStat);
    TkroNFeEventoXmlCancelamentoDestinatario b;
    b.SetLogPedCanc(Evento(kCancela));
    b.SetLogRetCanc(RetEnvEvento(c.chaveRet, "110111", c.cStat));
    // The shortest template with a place for the request and one for the answer. These cases are
    // refused, so nothing filled in is ever looked at.
    b.SetTemplate("%s%s");
    b.SetIdNFe(c.idNFe);
    EXPECT_EQ(MessageOf<EkroNFeNotaCanceladaDestinatario>([&] { b.GerarXmlCancelamentoDestinatario(); }),
              c.mensagem);
  }

  TkroNFeEventoXmlCancelamentoDestinatario b;
  // The setter itself checks the kind of log, so a manifestation is turned away before anything is
  // generated.
  EXPECT_EQ(MessageOf<EkroNFeNotaCanceladaDestinatario>([&] { b.SetLogPedCanc(Evento(kManifesta)); }),
            "O conteúdo do Log de pedido de Cancelamento é inválido.");
  EXPECT_EQ(MessageOf<EkroNFeNotaCanceladaDestinatario>([&] { b.SetLogRetCanc("<retEnvEvento/>"); }),
            "O conteúdo do Log de Retorno de Cancelamento é inválido.");
  // After the refused logs the same object takes valid ones. Everything but the template is set,
  // which leaves the missing template as the only reason to refuse.
  b.SetLogPedCanc(Evento(kCancela));
  b.SetLogRetCanc(RetEnvEvento(kChaveCanc, "110111", "135"));
  b.SetIdNFe(id);
  EXPECT_EQ(MessageOf<EkroNFeNotaCanceladaDestinatario>([&] { b.GerarXmlCancelamentoDestinatario(); }),
            "O arquivo de template não foi configurado.");
}

TEST_F(CancelamentoTest, ManifestationOfTheRecipient) {
  const std::string id = std::string("ID210210") + kChaveMan + "01";
  // A manifestation counts as registered with 135 and also with 136, the status for an event not
  // linked to its note.
  for (const char* cStat : {"135", "136"}) {
    TkroNFeEventoXmlManifestacaoDestinatario b;
    // Set before the request log, because that setter checks the log against the kind. The object
    // further down has 210200 and refuses this same log.
    b.SetTipoEvento("210210");
    b.SetLogPedMan(ComCrLf(Evento(kManifesta)));
    b.SetLogRetMan(RetEnvEvento(kChaveMan, "210210", cStat));
    b.SetTemplate(TkroNFeTemplates::LoadTemplate(TVersaoManual::vm60, "SP", "manxmlevento_dest.xml"));
    b.SetIdNFe(id);
    std::string xml = b.GerarXmlManifestacaoDestinatario();
    EXPECT_EQ(xml.find('\r'), std::string::npos) << cStat;
    EXPECT_EQ(SchemaErrors("PL_009_V4/procConfRecebtoNFe_v1.00.xsd", xml), "") << cStat;
  }

  TkroNFeEventoXmlManifestacaoDestinatario b;
  b.SetTipoEvento("210200");
  EXPECT_EQ(MessageOf<EkroNFeEnviarManifestacaoDestinatario>([&] { b.SetLogPedMan(Evento(kManifesta)); }),
            "O conteúdo do Log de pedido de Manifestação é inválido.");
  EXPECT_EQ(MessageOf<EkroNFeEnviarManifestacaoDestinatario>([&] { b.SetLogRetMan("<retEnvEvento/>"); }),
            "O conteúdo do Log de Retorno de Manifestação é inválido.");
  // Changing the kind is enough for the same object to accept the log it has just refused.
  b.SetTipoEvento("210210");
  b.SetLogPedMan(Evento(kManifesta));
  // 101 is an accepted status for the old cancellation service but not for a manifestation.
  b.SetLogRetMan(RetEnvEvento(kChaveMan, "210210", "101"));
  b.SetTemplate("%s%s");
  b.SetIdNFe(id);
  EXPECT_EQ(MessageOf<EkroNFeEnviarManifestacaoDestinatario>([&] { b.GerarXmlManifestacaoDestinatario(); }),
            "Não se trata de um manifesto de destinatário.");
  // The status is still the refused 101, yet the message is about the Id, so the Id is compared
  // first.
  b.SetIdNFe(kChaveMan);
  EXPECT_EQ(MessageOf<EkroNFeEnviarManifestacaoDestinatario>([&] { b.GerarXmlManifestacaoDestinatario(); }),
            "ID informado não confere com a chave do log de pedido de cancelamento.");
}

TEST_F(CancelamentoTest, OldServiceCancellation) {
  const std::string chave = "35100512345678000195550010000000011000000019";
  TkroNFeXmlCancelamentoDestinatario b;
  b.SetLogPedCanc(CancNFe(chave));
  b.SetLogRetCanc(RetCancNFe(chave, "101"));
  b.SetTemplate(TkroNFeTemplates::LoadTemplate(TVersaoManual::vm50a, "SP", "cancxml_dest.xml"));
  // The old service identifies the request by the bare 44-digit key, which the event builder
  // refuses.
  b.SetIdNFe(chave);
  std::string xml = b.GerarXmlCancelamentoDestinatario();
  EXPECT_EQ(xml.find('\r'), std::string::npos);
  EXPECT_EQ(xml.find("<?xml", 1), std::string::npos);
  EXPECT_NE(xml.find("<procCancNFe"), std::string::npos);
  // Request and answer must touch: the XML declaration and line breaks of the answer are taken out
  // when the two are joined.
  EXPECT_NE(xml.find("</cancNFe><retCancNFe"), std::string::npos) << xml;

  // Replaces the answer of the object already used, which shows that the status is read again at
  // each generation.
  b.SetLogRetCanc(RetCancNFe(chave, "102"));
  EXPECT_EQ(MessageOf<EkroNFeNotaCanceladaDestinatario>([&] { b.GerarXmlCancelamentoDestinatario(); }),
            "Não se trata de cancelamento de NF-e homologado.");
  EXPECT_EQ(MessageOf<EkroNFeNotaCanceladaDestinatario>([&] { b.SetLogPedCanc("<evento/>"); }),
            "O conteúdo do Log de pedido de Cancelamento é inválido.");
  EXPECT_EQ(MessageOf<EkroNFeNotaCanceladaDestinatario>([&] { b.SetLogRetCanc("<retEvento/>"); }),
            "O conteúdo do Log de Retorno de Cancelamento é inválido.");
}

TEST_F(CancelamentoTest, UnitFunctionPicksTheFormAndSavesTheFile) {
  const std::string log = Dir() + "Log/";
  ForceDirectories(log);
  // The request of the event service, from a file of the log folder.
  WriteFileBytes(log + "1-ped-can.xml", ComCrLf(Fixture(kCancela)));
  // The folder "nova" does not exist yet, so saving has to create it.
  const std::string saida = Dir() + "nova/" + kChaveCanc + "-caneve.xml";
  // The request is given as a file path and the answer as text: both forms are accepted. As the
  // request has an evento element, the event form of the file is chosen.
  std::string xml = GerarXMLCancelamentoDestinatario(kChaveCanc, log + "1-ped-can.xml",
                                                     RetEnvEvento(kChaveCanc, "110111", "135"), log, "", "SP",
                                                     "", saida, TVersaoManual::vm60);
  EXPECT_EQ(SchemaErrors("PL_009_V4/procEventoCancNFe_v1.00.xsd", xml), "");
  // The returned text and the saved bytes must be the same, as callers may use either.
  EXPECT_EQ(ReadFileBytes(saida), xml);

  // Without an evento element: procCancNFe, with the template file of an
  // older manual.
  const std::string chave = "35100512345678000195550010000000011000000019";
  ForceDirectories(Dir() + "Templates/SP");
  // The manual's own template is put in a folder named after the UF, under the template folder
  // that the call passes.
  WriteFileBytes(Dir() + "Templates/SP/cancxml_dest.xml", "<procCancNFe versao=\"2.00\">%s%s</procCancNFe>");
  xml = GerarXMLCancelamentoDestinatario(chave, CancNFe(chave), RetCancNFe(chave, "151"), log, "Templates/",
                                         "SP", "", "", TVersaoManual::vm40);
  // rfind with position 0 tests whether the text begins this way, which shows that the file on
  // disk was used as the template.
  EXPECT_EQ(xml.rfind("<procCancNFe versao=\"2.00\"><cancNFe", 0), 0u) << xml;

  // No folder was made for RJ. The call fails and does not fall back on the template of SP, and
  // the message gives the full path although the folder was passed as a relative one.
  EXPECT_EQ(MessageOf<EkroTemplateNotFoundException>([&] {
              GerarXMLCancelamentoDestinatario(chave, CancNFe(chave), RetCancNFe(chave, "151"), log,
                                               "Templates/", "RJ", "", "", TVersaoManual::vm40);
            }),
            "Arquivo de template não encontrado: " + Dir() + "Templates/RJ/cancxml_dest.xml");
  EXPECT_EQ(MessageOf<EkroNFeNotaCanceladaDestinatario>([&] {
              GerarXMLCancelamentoDestinatario(chave, CancNFe(chave), "", log, "", "SP", "", "",
                                               TVersaoManual::vm60);
            }),
            "O log de pedido de cancelamento não pode ser vazio.");
  // An element left open is not well-formed, and that is refused before its kind is looked at.
  EXPECT_EQ(MessageOf<EkroNFeNotaCanceladaDestinatario>([&] {
              GerarXMLCancelamentoDestinatario(chave, "<cancNFe>", RetCancNFe(chave, "151"), log, "", "SP",
                                               "", "", TVersaoManual::vm60);
            }),
            "O log de pedido de cancelamento deve ser um Xml válido.");
}

}  // namespace
}  // namespace kro
