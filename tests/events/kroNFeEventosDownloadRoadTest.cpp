// The destined-NF-e query and the note download against the loopback
// authority: the note lands in DiretorioDownloads, valid against its schema,
// in both forms the service sends.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "authority/kroAuthorityPeer.h"
#include "events/kroNFeEventos.h"
#include "events/kroNFeEventosUtils.h"
#include "foundation/kroNFeUtils.h"
#include "nfe/kroNFeFakes.h"
#include "nfe/kroNFeRoadSupport.h"

namespace kro {
namespace {

namespace fs = std::filesystem;
using test::authority::kNoteKey;

// Drives the destined-note query and the note download against a peer that already holds one
// authorized note. NFeComEventos opens the inner events object, since the component's own methods
// of the same names just raise an error, as the last test shows. A test sets the CNPJ on the
// component, calls through Eventos(), and then checks the answer, the files in the downloads
// folder and the logged requests. The argument tests use the same log to show that a refused call
// sent nothing.
const std::string kDestinatario = "37148260000119";  // the fixture note's recipient

// The events component with the configuration the doors copy into it.
class NFeComEventos : public TkroNFe {
 public:
  // The tests call this anew for each operation instead of keeping the pointer, so that a CNPJ set
  // just before is in effect.
  TkroNFeEventos* Eventos() { return AtualizaDadosNFeEventos(); }
};

class DownloadRoadTest : public test::NFeTest {
 protected:
  void SetUp() override {
    NFeTest::SetUp();
    NFeFactories() = saved;
    peer.Start();
    test::MontarEsquemas(Dir(), "vm60", {"PL_009_V4"});
    nfe = test::NFeContraAutoridade<NFeComEventos>(peer, Dir(), TVersaoManual::vm60);
    nfe->SetDiretorioDownloads(Dir() + "Downloads/");
    // The note is addressed to this CNPJ, which is what entitles the component to list and
    // download it.
    nfe->SetCNPJ(kDestinatario);
    const std::string r = test::AutorizarNotaDoPeer(peer);
    ASSERT_NE(r.find("<cStat>100</cStat>"), std::string::npos) << r;
  }
  void TearDown() override {
    // The component goes before the peer it talks to, and the base cleans up last.
    nfe.reset();
    peer.Stop();
    NFeTest::TearDown();
  }

  std::string Conferir(const std::string& aArquivo, const std::string& aXsd) {
    return test::ConferirEsquema(aArquivo, aXsd);
  }
  // Throws if the folder is missing, so it is called only after a download should have created it.
  std::vector<std::string> Arquivos(const std::string& aPasta) {
    std::vector<std::string> r;
    for (const auto& e : fs::recursive_directory_iterator(aPasta))
      if (e.is_regular_file()) r.push_back(fs::relative(e.path(), aPasta).string());
    return r;
  }

  test::authority::AuthorityPeer peer;
  std::unique_ptr<NFeComEventos> nfe;
};

TEST_F(DownloadRoadTest, ADownloadWritesTheNoteInEitherFormAndSkipsKeysNotFound) {
  // The note's key with its last digit changed: 9 becomes 8, any other digit becomes 9. It keeps
  // 44 characters and passes the component's checks, yet can never equal the real key.
  const std::string outra = std::string(kNoteKey).substr(0, 43) + (kNoteKey[43] == '9' ? "8" : "9");
  for (const char* forma : {"proc", "zip"}) {
    SCOPED_TRACE(forma);
    peer.Control(std::string("{\"download_form\": \"") + forma + "\"}");
    // Removing the folder keeps the second round from passing on the file of the first, and shows
    // that the download creates the folder itself.
    fs::remove_all(Dir() + "Downloads/");
    std::vector<std::string> anunciados;
    nfe->OnDownloadNFe = [&](const std::string& f) { anunciados.push_back(f); };
    // The key the service does not know comes first: the note after it
    // must not take anything from it.
    const std::string resposta = nfe->Eventos()->DownloadNFe(outra + ", " + kNoteKey);
    // The answer as a whole reports 139 although one of the two keys was not found; that failure
    // sits in the key's own node.
    EXPECT_EQ(GetValueTag("cStat", resposta), "139") << resposta << peer.Stderr();
    const std::string arquivo = Dir() + "Downloads/" + kNoteKey + "-NFe.xml";
    EXPECT_EQ(Conferir(arquivo, "procNFe_v4.00.xsd"), "");
    // The callback gets the full path, once, and is not called for the key that was not found.
    EXPECT_EQ(anunciados, std::vector<std::string>{arquivo});
    EXPECT_EQ(Arquivos(Dir() + "Downloads/"), std::vector<std::string>{kNoteKey + std::string("-NFe.xml")});
  }
  TStringList logs;
  PercorrerArquivos(Dir() + "Log/", "*-down-env.xml", false, logs);
  ASSERT_GT(logs.Count(), 0);
  EXPECT_EQ(Conferir(logs[logs.Count() - 1], "downloadNFe_v1.00.xsd"), "");
}

TEST_F(DownloadRoadTest, TheDestinedQueryListsTheRecipientsNotesOnce) {
  const std::string resposta = nfe->Eventos()->ConsultarNFeDestinadas(0, 0, "");
  EXPECT_EQ(GetValueTag("cStat", resposta), "138") << resposta << peer.Stderr();
  EXPECT_NE(resposta.find(kNoteKey), std::string::npos);
  const std::string ultimo = GetValueTag("ultNSU", resposta);
  // Passing on the ultNSU of the first answer continues after the note already listed, so nothing
  // is left and the status turns from 138 to 137.
  EXPECT_EQ(GetValueTag("cStat", nfe->Eventos()->ConsultarNFeDestinadas(0, 0, ultimo)), "137");
  TStringList logs;
  PercorrerArquivos(Dir() + "Log/", "*-cons-env.xml", false, logs);
  ASSERT_GT(logs.Count(), 0);
  EXPECT_EQ(Conferir(logs[logs.Count() - 1], "consNFeDest_v1.01.xsd"), "");
}

// Manual 5.0a maps these commands too: its requests pass its own validation
// and the authority's.
TEST_F(DownloadRoadTest, ManualFiveAQueriesDownloadsAndAsksForExtensions) {
  test::MontarEsquemas(Dir(), "vm50a", {"PL_008i2", "PL_009_V4"});
  // A second component beside the fixture's, on the same peer but with its own downloads folder,
  // so the file checked below can come only from this one.
  auto v50a = test::NFeContraAutoridade<NFeComEventos>(peer, Dir(), TVersaoManual::vm50a);
  v50a->SetDiretorioDownloads(Dir() + "Downloads50a/");
  v50a->SetCNPJ(kDestinatario);
  EXPECT_EQ(GetValueTag("cStat", v50a->Eventos()->ConsultarNFeDestinadas(0, 0, "")), "138") << peer.Stderr();
  EXPECT_EQ(GetValueTag("cStat", v50a->Eventos()->DownloadNFe(kNoteKey)), "139") << peer.Stderr();
  EXPECT_TRUE(FileExists(Dir() + "Downloads50a/" + kNoteKey + "-NFe.xml"));
  v50a->SetCNPJ("58716523000119");
  // Items are added to the component beforehand, as the request below takes none as an argument.
  v50a->AdicionarItens("1", "1.0000");
  const std::string pedido = v50a->EnviarPedidoProrrogacao("1", kNoteKey, "135180000000001", "", "35",
                                                           TTipoPedidoProrrogacao::tEPP1, 1, "");
  // Fatal, because the next check reads element 0.
  ASSERT_EQ(RetEventosDaResposta(pedido).size(), 1u) << pedido << peer.Stderr();
  EXPECT_EQ(IdentidadeEvento(RetEventosDaResposta(pedido)[0]).cStat, "135") << pedido;
  const std::string cancelamento = v50a->CancelarPedidoProrrogacao(
      "2", kNoteKey, "135180000000001", "", TTipoCancelamentoPedidoProrrogacao::tECPP1, 1, "");
  ASSERT_EQ(RetEventosDaResposta(cancelamento).size(), 1u) << cancelamento << peer.Stderr();
  EXPECT_EQ(IdentidadeEvento(RetEventosDaResposta(cancelamento)[0]).cStat, "135") << cancelamento;
}

TEST_F(DownloadRoadTest, ArgumentsAreCheckedBeforeAnyRequest) {
  std::string onze;
  // Eleven copies of one sound key, so the count is the sole fault; repeated keys count towards
  // the limit of 10.
  for (int i = 0; i < 11; ++i) onze += std::string(i ? "," : "") + kNoteKey;
  struct Caso {
    std::string cnpj, chaves, mensagem;
  };
  // The path row is 13 times "../" plus "tmp/x", 39 + 5 = 44 characters, so it passes the length
  // check and is stopped by the digits check. The two CPF rows differ in the last digit:
  // 11144477736 fails its check digits, while 11144477735 is valid and is refused for being a CPF.
  const Caso casos[] = {
      {kDestinatario, " ", "Nenhuma Chave de NF-e foi informada."},
      {kDestinatario, onze, "São permitidas no máximo 10 notas por solicitação de download."},
      {kDestinatario, "123", "A Chave \"123\" é inválida. Deve conter exatamente 44 dígitos"},
      {kDestinatario, "../../../../../../../../../../../../../tmp/x",
       "A Chave \"../../../../../../../../../../../../../tmp/x\" é inválida. Deve conter apenas números"},
      {"37148260000118", kNoteKey, "CNPJ é inválido."},
      {"11144477736", kNoteKey, "CPF é inválido."},
      {"11144477735", kNoteKey, "CPF não é aceito: o serviço aceita somente CNPJ."},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.mensagem);
    nfe->SetCNPJ(c.cnpj);
    EXPECT_EQ(test::MessageOf<EkroException>([&] { nfe->Eventos()->DownloadNFe(c.chaves); }), c.mensagem);
  }
  nfe->SetCNPJ(kDestinatario);
  // Each row spoils one argument; the last NSU has 16 digits, one more than allowed.
  for (auto [nfeInd, emi, nsu, mensagem] :
       {std::tuple{3, 0, "", "Indicador de NF-e (indNFe) da Consulta é inválido."},
        std::tuple{0, -1, "", "Indicador do Emissor (indEmi) da NF-e é inválido."},
        std::tuple{0, 0, "12a", "Último NSU (ultNSU) deve conter apenas números."},
        std::tuple{0, 0, "1234567890123456", "Último NSU (ultNSU) deve conter apenas no máximo 15 dígitos."}}) {
    SCOPED_TRACE(mensagem);
    EXPECT_EQ(test::MessageOf<EkroException>([&] { nfe->Eventos()->ConsultarNFeDestinadas(nfeInd, emi, nsu); }),
              mensagem);
  }
  TStringList logs;
  // This mask covers both request logs seen in the other tests, "-down-env.xml" and
  // "-cons-env.xml".
  PercorrerArquivos(Dir() + "Log/", "*-env.xml", false, logs);
  EXPECT_EQ(logs.Count(), 0);
}

TEST_F(DownloadRoadTest, TheComponentsOldDoorsOnlyRefuse) {
  EXPECT_EQ(test::MessageOf<EkroNFeDeprecatedException>([&] { nfe->ConsultarNFeDestinadas(0, 0, ""); }),
            "O método ConsultarNFeDestinadas está obsoleto. Utilize: ConsultarDistribuicaoDFe");
  EXPECT_EQ(test::MessageOf<EkroNFeDeprecatedException>([&] { nfe->DownloadNFe(kNoteKey, "91"); }),
            "O método DownloadNFe está obsoleto. Utilize: ConsultarDistribuicaoDFeChave");
  // The peer does hold this note, so a call that went through could have written the file.
  EXPECT_FALSE(fs::exists(Dir() + "Downloads/" + kNoteKey + "-NFe.xml"));
}

}  // namespace
}  // namespace kro
