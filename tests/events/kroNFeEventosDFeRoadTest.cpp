// Distribution against the loopback authority: a note, its summary and the
// events about it, queried by NSU and by key and unpacked into the folders,
// each file valid against its schema.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "authority/kroAuthorityPeer.h"
#include "events/kroNFeEventos.h"
#include "foundation/kroNFeUtils.h"
#include "nfe/kroNFeFakes.h"
#include "nfe/kroNFeRoadSupport.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {
namespace {

namespace fs = std::filesystem;
using test::authority::kNoteKey;

// Runs distribution queries, event sending and unpacking end to end against a peer started for
// each test. SetUp authorizes one note there, and the tests then send events that change what the
// next query brings. Answers travel as strings: a query returns one, TratarXMLRetornoDFe turns it
// into files, and the schema check reads those files back. The logged requests under Dir() serve
// as proof of what was sent, or that nothing was.
const std::string kEmitente = "75335849000115";      // the fixture note's issuer
const std::string kDestinatario = "37148260000119";  // and its recipient

class DFeRoadTest : public test::NFeTest {
 protected:
  // The factories are put back from saved after the base SetUp, so what that step left in them
  // does not reach the component. The peer has to run before the component is built on it and
  // before the note is authorized.
  void SetUp() override {
    NFeTest::SetUp();
    NFeFactories() = saved;
    peer.Start();
    test::MontarEsquemas(Dir(), "vm60", {"PL_009_V4"});
    nfe = test::NFeContraAutoridade(peer, Dir(), TVersaoManual::vm60);
    nfe->SetDiretorioXmlDestinatario(Dir() + "Dest/");
    nfe->SetDiretorioDownloads(Dir() + "Downloads/");
    const std::string r = test::AutorizarNotaDoPeer(peer);
    // A fatal failure in SetUp keeps the test body from running; without the note the queries
    // would fail for a misleading reason.
    ASSERT_NE(r.find("<cStat>100</cStat>"), std::string::npos) << r;
  }
  void TearDown() override {
    nfe.reset();
    peer.Stop();
    NFeTest::TearDown();
  }

  std::string Conferir(const std::string& aArquivo, const std::string& aXsd) {
    return test::ConferirEsquema(aArquivo, aXsd);
  }
  // Every file under aPasta with its time of writing.
  std::map<std::string, fs::file_time_type> Arquivos(const std::string& aPasta) {
    std::map<std::string, fs::file_time_type> r;
    // A missing folder gives an empty map, where the iterator would throw.
    if (!fs::exists(aPasta)) return r;
    for (const auto& e : fs::recursive_directory_iterator(aPasta))
      if (e.is_regular_file()) r[fs::relative(e.path(), aPasta).string()] = e.last_write_time();
    return r;
  }
  // Starting at NSU 0 each time makes a repeated query begin again, so what it brings depends on
  // the events sent in between.
  std::string Desde0(const std::string& aParte) {
    return nfe->ConsultarDistribuicaoDFe("26", aParte, "0", TNSUKind::nkUltimo);
  }

  test::authority::AuthorityPeer peer;
  std::unique_ptr<TkroNFe> nfe;
};

TEST_F(DFeRoadTest, NoteSummaryAndEventsLandInTheirFoldersAndReplayingChangesNothing) {
  // The recipient has not manifested: it gets the summary only.
  const std::string resumo = Desde0(kDestinatario);
  EXPECT_EQ(GetValueTag("cStat", resumo), "138") << resumo << peer.Stderr();
  nfe->TratarXMLRetornoDFe(resumo, "");
  const std::string dfe = Dir() + "Dest/DFe/";
  EXPECT_EQ(Conferir(dfe + "Resumo/" + kNoteKey + ".xml", "resNFe_v1.01.xsd"), "");

  // The recipient acknowledges the note; the issuer writes a letter.
  nfe->SetCNPJ(kDestinatario);
  // The component acts for whichever CNPJ is set, hence the switch to the recipient for this event
  // and to the issuer for the letter.
  nfe->EnviarManifestacaoDestinatario(1, kNoteKey, kDestinatario, "", "", 1, "", "35");
  nfe->SetCNPJ(kEmitente);
  nfe->EnviarCCe(kNoteKey, "Corrige o endereco de entrega do pedido", "", "26", "1", 1, "");

  // The issuer: its note, the summary of the recipient's event, its letter.
  const std::string resposta = Desde0(kEmitente);
  nfe->TratarXMLRetornoDFe(resposta, "");
  EXPECT_EQ(Conferir(dfe + kNoteKey + "-nfe.xml", "procNFe_v4.00.xsd"), "");
  EXPECT_EQ(Conferir(dfe + kNoteKey + "-co-mde.xml", "resEvento_v1.01.xsd"), "");
  EXPECT_EQ(Conferir(dfe + kNoteKey + "-cce.xml", "procEventoNFe_v1.00.xsd"), "");
  const auto antes = Arquivos(dfe);
  // The summary filed from the recipient's answer, plus the note, the event summary and the
  // letter.
  EXPECT_EQ(antes.size(), 4u);
  // The maps hold times of writing, so even a rewrite with the same bytes would show.
  nfe->TratarXMLRetornoDFe(resposta, "");
  nfe->TratarXMLRetornoDFe(resumo, "");
  EXPECT_EQ(Arquivos(dfe), antes);

  // The request the component sent is what the service takes.
  TStringList logs;
  PercorrerArquivos(Dir() + "Log/", "*-env-dfe.xml", false, logs);
  ASSERT_GT(logs.Count(), 0);
  EXPECT_EQ(Conferir(logs[logs.Count() - 1], "distDFeInt_v1.01.xsd"), "");
}

TEST_F(DFeRoadTest, AQueryByKeyFilesTheNoteOnlyWhenTheAnswerHoldsIt) {
  const std::string downloads = Dir() + "Downloads/";
  std::string resposta = nfe->ConsultarDistribuicaoDFeChave("26", kDestinatario, kNoteKey);
  EXPECT_EQ(GetValueTag("cStat", resposta), "138") << resposta;
  EXPECT_FALSE(FileExists(downloads + kNoteKey + "-nfe.xml"));
  EXPECT_EQ(Conferir(downloads + "Resumo/" + kNoteKey + ".xml", "resNFe_v1.01.xsd"), "");

  nfe->SetCNPJ(kDestinatario);
  nfe->EnviarManifestacaoDestinatario(1, kNoteKey, kDestinatario, "", "", 1, "", "35");
  // No call to TratarXMLRetornoDFe follows: the query by key files its own answer, under the
  // downloads folder.
  nfe->ConsultarDistribuicaoDFeChave("26", kDestinatario, kNoteKey);
  EXPECT_EQ(Conferir(downloads + kNoteKey + "-nfe.xml", "procNFe_v4.00.xsd"), "");
}

TEST_F(DFeRoadTest, ArgumentsAreCheckedBeforeAnyRequest) {
  struct Caso {
    const char* uf;
    const char* cnpj;
    const char* nsu;
    const char* chave;
    const char* mensagem;
  };
  // One digit short of 44. It is a named string because the rows keep bare c_str() pointers, which
  // must stay valid while the table is used.
  const std::string chave43(43, '1');
  // Each row spoils one argument. The NSU ending in "a" has 15 characters, so it passes the length
  // check and fails on its letter; 37148260000118 is the recipient's number with its last digit
  // changed, so just the check digits fail.
  const Caso casos[] = {
      {"3", kDestinatario.c_str(), "0", "", "Código da UF deve ter dois digitos."},
      {"3a", kDestinatario.c_str(), "0", "", "Código da UF deve conter somente números."},
      {"26", kDestinatario.c_str(), "12345678901234", "", "NSU deve conter 15 dígitos."},
      {"26", kDestinatario.c_str(), "12345678901234a", "", "NSU deve conter somente números."},
      {"26", "123", "0", "", "Para CNPJ utilize 14 dígitos, para CPF utilize 11 dígitos."},
      {"26", "11144477736", "0", "", "CPF é inválido."},
      {"26", "37148260000118", "0", "", "CNPJ é inválido."},
      {"26", kDestinatario.c_str(), "0", chave43.c_str(), "Chave da consulta precisa ter 44 digitos"},
      {"26", kDestinatario.c_str(), "0", "../../../../../../../../../tmp/x/2618087533584900011555001000",
       "Chave da consulta precisa ter 44 digitos"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.mensagem);
    const std::string msg = test::MessageOf<EkroNFeEventosException>([&] {
      // A row with a key goes to the query by key, and its NSU is not used.
      if (*c.chave)
        nfe->ConsultarDistribuicaoDFeChave(c.uf, c.cnpj, c.chave);
      else
        nfe->ConsultarDistribuicaoDFe(c.uf, c.cnpj, c.nsu, TNSUKind::nkEspecifico);
    });
    EXPECT_EQ(msg, c.mensagem);
  }
  TStringList logs;
  PercorrerArquivos(Dir() + "Log/", "*-env-dfe.xml", false, logs);
  EXPECT_EQ(logs.Count(), 0);
}

}  // namespace
}  // namespace kro
