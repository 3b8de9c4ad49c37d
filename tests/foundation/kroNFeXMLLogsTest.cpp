// Lookups in the request logs: how a log argument is resolved, and the keys,
// notes and protocols found in send logs and answers.
#include <gtest/gtest.h>

#include <string>

#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeXMLLogs.h"
#include "kroTestSupport.h"

namespace kro {
namespace {

using test::MessageOf;

std::string Fixture(const std::string& rel) { return ReadFileBytes(test::SharedFile("fixtures/" + rel)); }

// Cuts from the first "<NFe" to the end of the first "</NFe>", whose length is the 6 added.
// Neither search is checked, so the fixture must contain a note. The match is case-sensitive, so
// an <nfeProc> wrapper is skipped.
std::string NFe(const std::string& rel) {
  std::string s = Fixture(rel);
  std::size_t i = s.find("<NFe"), f = s.find("</NFe>");
  return s.substr(i, f + 6 - i);
}

// The bare keys of the three notes, in the order Lote() joins them; the test of ListaChavesLogEnv
// relies on that order.
const char* const k1 = "26180875335849000115550010000016871192213331";
const char* const k2 = "41170706117473000150550010000463202612756525";
const char* const k3 = "35170358716523000119550010000000301000000300";

std::string Lote() {
  return "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><idLote>7</idLote>"
         "<indSinc>0</indSinc>" +
         NFe("nfe/26180875335849000115550010000016871192213331-nfe.xml") +
         NFe("nfe/41170706117473000150550010000463202612756525-nfe.xml") + NFe("answers/2017signed.xml") +
         "</enviNFe>";
}

class XMLLogsTest : public test::TempDirTest {};

TEST_F(XMLLogsTest, LoadLogTakesAPathAFileOfTheLogFolderOrTheText) {
  const std::string log = Dir() + "Log/";
  ForceDirectories(log);
  // The file starts with a byte order mark, so each load expecting "<a/>" also shows that the mark
  // is removed.
  WriteFileBytes(log + "a-env-lot.xml", "\xEF\xBB\xBF<a/>");

  EXPECT_EQ(TkroNFeXMLLogs::LoadLog(log + "a-env-lot.xml", ""), "<a/>");
  EXPECT_EQ(TkroNFeXMLLogs::LoadLog("a-env-lot.xml", log), "<a/>");
  // Only the file name counts: the folder of the log argument is not followed.
  EXPECT_EQ(TkroNFeXMLLogs::LoadLog("outra/pasta/a-env-lot.xml", log), "<a/>");
  // Relative log folders are taken from the host folder.
  EXPECT_EQ(TkroNFeXMLLogs::LoadLog("a-env-lot.xml", "Log"), "<a/>");
  // A bare name with no file behind it is taken as the log text itself and comes back unchanged.
  // Only the arguments below, which carry a folder, raise the not-found exception.
  EXPECT_EQ(TkroNFeXMLLogs::LoadLog("b-env-lot.xml", log), "b-env-lot.xml");
  EXPECT_EQ(TkroNFeXMLLogs::LoadLog("\xEF\xBB\xBF<b/>", log), "<b/>");
  for (const std::string& p : {log + "b-env-lot.xml", std::string("C:\\Log\\b-env-lot.xml")})
    EXPECT_EQ(MessageOf<EkroNFeLogNotFoundException>([&] { TkroNFeXMLLogs::LoadLog(p, log); }),
              "Arquivo de Log " + p + " não existe.");
}

TEST_F(XMLLogsTest, SignedNoteOfTheSendLogByTheIdOfItsInfNFe) {
  const std::string lote = Lote();
  for (const char* k : {k1, k2, k3}) {
    std::string nota = TkroNFeXMLLogs::AchaNFeAssinadaLogEnvio(k, lote, "");
    // The note must declare its own namespace once it is out of the batch, otherwise the Id reader
    // on the next line would return an empty string.
    EXPECT_EQ(nota.rfind("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">", 0), 0u) << k;
    EXPECT_EQ(TkroNFeXmlUtils::getIDNotaXPath(nota, false), k);
    EXPECT_EQ(nota.substr(nota.size() - 6), "</NFe>");
  }
  // Part of a key, or a key with another prefix, is no Id.
  EXPECT_EQ(TkroNFeXMLLogs::AchaNFeAssinadaLogEnvio(std::string(k1).substr(0, 40), lote, ""), "");
  // An empty or short key passes the digits-only check and simply matches no note.
  EXPECT_EQ(TkroNFeXMLLogs::AchaNFeAssinadaLogEnvio("", lote, ""), "");
  EXPECT_EQ(TkroNFeXMLLogs::AchaNFeAssinadaLogEnvio("0000", lote, ""), "");

  // The Id in the log does read "NFe" plus these digits, yet the prefixed form is refused: the
  // caller must pass digits only.
  EXPECT_EQ(MessageOf<Exception>(
                [&] { TkroNFeXMLLogs::AchaNFeAssinadaLogEnvio(std::string("NFe") + k1, lote, ""); }),
            "A Chave deve ser composta apenas por Números");
  EXPECT_EQ(MessageOf<EkroNFeCheckParams>([&] { TkroNFeXMLLogs::AchaNFeAssinadaLogEnvio(k1, "", ""); }),
            "Arquivo de Log Vazio");
  // The root element is never closed, so this log is rejected as invalid although it is not empty.
  EXPECT_EQ(
      MessageOf<EkroNFeCheckParams>([&] { TkroNFeXMLLogs::AchaNFeAssinadaLogEnvio(k1, "<enviNFe>", ""); }),
      "Arquivo Log não contém Chave de NFe ou é inválido.");
}

TEST_F(XMLLogsTest, ProtocolsAndKeysOfTheAnswers) {
  const std::string rec = Fixture("answers/2017reconsrec.xml");
  std::string prot = TkroNFeXMLLogs::AchaInfProtLogConsRec(k3, rec, "");
  EXPECT_EQ(prot.rfind("<infProt", 0), 0u);
  EXPECT_EQ(GetValueTag("nProt", prot), "135170001136476");
  // A well-formed key that the answer does not hold gives an empty string; only a key with letters
  // raises.
  EXPECT_EQ(TkroNFeXMLLogs::AchaInfProtLogConsRec(k1, rec, ""), "");
  EXPECT_EQ(MessageOf<EkroChaveNFeException>(
                [&] { TkroNFeXMLLogs::AchaInfProtLogConsRec(std::string("NFe") + k3, rec, ""); }),
            "A Chave deve ser composta apenas por Números");

  // A key query's protocol is taken only for its own key: another note's
  // protocol, or a rejection whose text names the key, is no answer.
  const std::string sinc = Fixture("answers/retEnviNFe.xml");
  const std::string chaveSinc = "43211105730928000145650010000002401717268120";
  EXPECT_EQ(GetValueTag("chNFe", TkroNFeXMLLogs::AchaInfProtLogConsNF(chaveSinc, sinc, "")), chaveSinc);
  EXPECT_EQ(TkroNFeXMLLogs::AchaInfProtLogConsNF(k1, sinc, ""), "");
  // The first protocol belongs to chaveSinc, has cStat 539 and names k3 only in its xMotivo; the
  // second is k3's own, with cStat 100. A plain text search for k3 would stop at the first and
  // return 539, so the match has to be made on chNFe.
  const std::string mencao =
      "<retConsReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><protNFe><infProt>"
      "<chNFe>" +
      chaveSinc +
      "</chNFe><cStat>539</cStat><xMotivo>Duplicidade com "
      "diferença na chave " +
      k3 + "</xMotivo></infProt></protNFe><protNFe><infProt><chNFe>" + k3 +
      "</chNFe><cStat>100</cStat></infProt></protNFe></retConsReciNFe>";
  // Both lookups share one signature, so the same trap is run through each by pointer.
  for (auto acha : {&TkroNFeXMLLogs::AchaInfProtLogConsNF, &TkroNFeXMLLogs::AchaInfProtLogConsRec})
    EXPECT_EQ(GetValueTag("cStat", acha(k3, mencao, "")), "100");
  EXPECT_EQ(TkroNFeXMLLogs::AchaInfProtLogConsNF(k1, "<retConsSitNFe/>", ""), "");
  EXPECT_EQ(MessageOf<Exception>([&] { TkroNFeXMLLogs::AchaInfProtLogConsNF("N", sinc, ""); }),
            "A Chave deve ser composta apenas por Números");

  TStringList chaves;
  // Both calls fill the same list, which must end up holding k3 exactly once: the second call may
  // neither clear the list nor repeat the key.
  TkroNFeXMLLogs::ListaChavesLogRecibo(rec, 100, &chaves, "");
  TkroNFeXMLLogs::ListaChavesLogRecibo(rec, 150, &chaves, "");
  // Text() ends every line with CR LF, the last one included.
  EXPECT_EQ(chaves.Text(), std::string(k3) + "\r\n");
  EXPECT_EQ(MessageOf<EkroNFeCheckParams>([&] { TkroNFeXMLLogs::ListaChavesLogRecibo(rec, 0, &chaves, ""); }),
            "O cStat deve ser informado.");
  // The cStat is valid here, so it is the null list that gets refused.
  EXPECT_EQ(
      MessageOf<EkroNFeCheckParams>([&] { TkroNFeXMLLogs::ListaChavesLogRecibo(rec, 100, nullptr, ""); }),
      "Lista não foi instanciada.");

  TStringList env;
  TkroNFeXMLLogs::ListaChavesLogEnv(Lote(), &env, "");
  // The keys come without the "NFe" prefix and in the order of the notes in the batch.
  EXPECT_EQ(env.Text(), std::string(k1) + "\r\n" + k2 + "\r\n" + k3 + "\r\n");
  EXPECT_EQ(MessageOf<EkroNFeCheckParams>([&] { TkroNFeXMLLogs::ListaChavesLogEnv(Lote(), nullptr, ""); }),
            "Lista não foi instanciada.");
}

}  // namespace
}  // namespace kro
