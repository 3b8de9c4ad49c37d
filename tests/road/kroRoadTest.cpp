// The main road end to end: the example host's sale entered into the
// datasets, written, signed, sent to the loopback authority and its receipt
// queried, with the recipient's file checked by xmllint and xmlsec1; and
// several roads at once, one instance per thread.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "authority/kroAuthorityPeer.h"
#include "datasets/kroNFeDataSets.h"
#include "examples/kroNFeEmissorVenda.h"
#include "foundation/kroNFeConsts.h"
#include "kroTestSupport.h"
#include "nfe/kroNFe.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {
namespace {

using test::authority::AuthorityPeer;
namespace fs = std::filesystem;

const std::string kCNPJ = "58716523000119";  // the peer's client certificate
const std::string kSenha = "senha123";

std::string Sh(const std::string& aCommand, int* aExit = nullptr) {
  std::string out;
  FILE* p = popen((aCommand + " 2>&1").c_str(), "r");
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int rc = pclose(p);
  if (aExit) *aExit = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string Dicionario() { return test::SourceDir() + "Templates/vm60/Conversor/NFeDataSets.xml"; }

exemplo::TVenda Venda(int aNumero) {
  exemplo::TVenda v;
  v.CNPJEmitente = kCNPJ;
  v.Numero = std::to_string(aNumero);
  v.Emissao = Now().AtOffset(std::chrono::minutes(-180));
  return v;
}

// The infNFe of the sale, as the example writes it.
std::string Escrever(const exemplo::TVenda& v) {
  TkroNFeDataSets ds;
  ds.SetXMLDicionario(Dicionario());
  exemplo::PreencherVenda(ds, v);
  ds.Salvar();
  EXPECT_EQ(ds.LoteNFe().Count(), 1);
  return ds.LoteNFe()[0];
}

std::string Chave(const std::string& aInfNFe) {
  size_t at = aInfNFe.find("Id=\"NFe");
  return at == std::string::npos ? "" : aInfNFe.substr(at + 7, 44);
}

class RoadTest : public test::TempDirTest {
 protected:
  static void SetUpTestSuite() {
    peer_ = new AuthorityPeer;
    try {
      peer_->Start();
      test::authority::Run("openssl pkcs12 -export -in " + peer_->Dir() + "client.pem -inkey " +
                               peer_->Dir() + "client.key -out " + peer_->Dir() +
                               "client.p12 -passout pass:" + kSenha,
                           peer_->Dir() + "openssl.log");
    } catch (const std::exception& e) {
      startError_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    peer_->Stop();
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_TRUE(startError_.empty()) << startError_;
    peer_->Control(R"({"reset": true})");
    // The schema folder of the component: the shipped Mapping.txt beside the
    // official package, as the launcher makes it.
    ForceDirectories(Dir() + "Esquemas/vm60/");
    for (const auto& e : fs::directory_iterator(test::SharedFile("schemas/PL_009_V4")))
      fs::create_symlink(e.path(), Dir() + "Esquemas/vm60/" + e.path().filename().string());
    fs::copy_file(test::SourceDir() + "Templates/Schemas/vm60/Mapping.txt",
                  Dir() + "Esquemas/vm60/Mapping.txt");
    fs::copy_file(peer_->Dir() + "servers.ini", Dir() + "servidores.ini");
  }

  // The component as the example configures it from properties, working in aPasta.
  void Configurar(TkroNFe& nfe, const std::string& aPasta) {
    ForceDirectories(aPasta + "Temp/");
    nfe.SetVersaoManual(TVersaoManual::vm60);
    nfe.SetUF("SP");
    nfe.SetAmbiente(TAmbienteKind::akHomologacao);
    nfe.SetCNPJ(kCNPJ);
    nfe.SetTipoCertificado(TCertificadoKind::ckFile);
    nfe.SetCaminhoCertificado(peer_->Dir() + "client.p12");
    nfe.SetSenhaCertificado(kSenha);
    nfe.SetDiagnosticMode(false);
    nfe.SetTimeOut(20000);
    nfe.SetArquivoServidoresHom(Dir() + "servidores.ini");
    nfe.SetArquivoServidoresProd(Dir() + "servidores.ini");
    nfe.SetAtualizarArquivoServidores(false);
    nfe.SetDiretorioTemplates(test::SourceDir() + "Templates");
    nfe.SetDiretorioEsquemas(Dir() + "Esquemas");
    nfe.SetValidarEsquemaAntesEnvio(true);
    nfe.SetDiretorioLog(aPasta + "Log/");
    nfe.SetDiretorioLogErro(aPasta + "LogErro/");
    nfe.SetDiretorioXmlDestinatario(aPasta + "XmlDestinatario/");
    nfe.SetDiretorioTemporario(aPasta + "Temp/");
    nfe.GetVexa()->HttpSettings().SetCABundle(peer_->Ca());
  }

  static std::string Texto(const std::string& aXml, const std::string& aXPath) {
    std::string v;
    CreateVexaUtils()->XPathSelectSingleNode(aXml, aXPath, v, "", true);
    return v;
  }

  struct TEmissao {
    std::string chave, cStat, nProt, arquivo;
  };

  // The whole road of one sale: Salvar, AssinarNota, EnviarNF and
  // ConsultarRecibo (or EnviarNFSincrono).
  TEmissao Emitir(const std::string& aPasta, int aNumero, bool aSincrono) {
    TkroNFe nfe;
    Configurar(nfe, aPasta);
    TEmissao r;
    nfe.OnXmlDestinatario = [&](const std::string& aArquivo) { r.arquivo = aArquivo; };
    TkroNFeDataSets ds;
    ds.SetXMLDicionario(nfe.DiretorioTemplates() + "Conversor/NFeDataSets.xml");
    exemplo::PreencherVenda(ds, Venda(aNumero));
    ds.Salvar();
    r.chave = Chave(ds.LoteNFe()[0]);
    std::string assinada = nfe.AssinarNota(ds.LoteNFe().Text());
    std::string resposta;
    if (aSincrono) {
      resposta = nfe.EnviarNFSincrono(std::to_string(aNumero), assinada, false);
    } else {
      std::string recibo =
          Texto(nfe.EnviarNF(std::to_string(aNumero), assinada, false), "//*[local-name()='nRec']");
      EXPECT_EQ(recibo.size(), 15u);
      resposta = nfe.ConsultarRecibo(recibo);
    }
    const std::string prot = "//*[local-name()='infProt']/*[local-name()='";
    r.cStat = Texto(resposta, prot + "cStat']");
    r.nProt = Texto(resposta, prot + "nProt']");
    return r;
  }

  // Schema of the distribution file and its signature, by the outside tools.
  void ConferirArquivo(const std::string& aArquivo) {
    int rc = 0;
    std::string out = Sh("xmllint --noout --schema " +
                             test::SharedFile("schemas/PL_009_V4/procNFe_v4.00.xsd") + " " + aArquivo,
                         &rc);
    EXPECT_EQ(rc, 0) << out;
    out = Sh("xmlsec1 --verify --trusted-pem " + peer_->Ca() + " --id-attr:Id infNFe " + aArquivo, &rc);
    EXPECT_EQ(rc, 0) << out;
  }

  // The key in groups of four on page 1, and the key read back from its bar code.
  void ConferirDanfe(const std::string& aPdf, const std::string& aChave) {
    ASSERT_TRUE(FileExists(aPdf)) << aPdf;
    std::string grupos;
    for (std::size_t i = 0; i < aChave.size(); i += 4) grupos += (i ? " " : "") + aChave.substr(i, 4);
    EXPECT_NE(Sh("pdftotext -layout -f 1 -l 1 " + aPdf + " -").find(grupos), std::string::npos);
    Sh("pdftoppm -r 300 -png -singlefile -f 1 -l 1 " + aPdf + " " + aPdf + "-p1");
    EXPECT_NE(Sh("zbarimg -q --raw " + aPdf + "-p1.png").find(aChave), std::string::npos) << aPdf;
  }

  static AuthorityPeer* peer_;
  static std::string startError_;
};

AuthorityPeer* RoadTest::peer_ = nullptr;
std::string RoadTest::startError_;

TEST_F(RoadTest, TheExampleSaleIsAuthorisedAndItsRecipientFileValidatesAndVerifies) {
  for (bool sincrono : {false, true}) {
    SCOPED_TRACE(sincrono ? "EnviarNFSincrono" : "EnviarNF + ConsultarRecibo");
    TEmissao r = Emitir(Dir() + (sincrono ? "sinc/" : "lote/"), sincrono ? 42 : 41, sincrono);
    EXPECT_EQ(r.cStat, "100");
    EXPECT_EQ(r.nProt.size(), 15u);
    ASSERT_EQ(r.arquivo, Dir() + (sincrono ? "sinc/" : "lote/") + "XmlDestinatario/" + r.chave + "-nfe.xml");
    ASSERT_TRUE(FileExists(r.arquivo));
    ConferirArquivo(r.arquivo);
    // The authority's protocol is the one in the file, for this very note.
    std::string proc = ReadFileBytes(r.arquivo);
    EXPECT_EQ(Texto(proc, "//*[local-name()='protNFe']//*[local-name()='nProt']"), r.nProt);
    EXPECT_EQ(Texto(proc, "//*[local-name()='protNFe']//*[local-name()='chNFe']"), r.chave);
    // Totals are the sums of the items: 10 x 29.90 + 5 x 119.90 + 8 x 24.50.
    EXPECT_EQ(Texto(proc, "//*[local-name()='ICMSTot']/*[local-name()='vNF']"), "1094.50");
    EXPECT_EQ(Texto(proc, "//*[local-name()='ICMSTot']/*[local-name()='vICMS']"), "131.34");
  }
}

// The program itself, as the launcher runs it.
TEST_F(RoadTest, TheExampleProgramPrintsTheKeyTheProtocolAndTheFile) {
  const std::string programa = std::string(KRO_BUILD_DIR) + "/examples/kroNFeEmissor";
  if (!FileExists(programa)) GTEST_SKIP() << "example host not built";
  WriteFileBytes(Dir() + "senha.txt", kSenha + "\n");
  const std::string base = programa + " --cnpj " + kCNPJ + " --certificado " + peer_->Dir() +
                           "client.p12 --senha-arquivo " + Dir() + "senha.txt --ca " + peer_->Ca() +
                           " --templates " + test::SourceDir() + "Templates --esquemas " + Dir() +
                           "Esquemas --pasta " + Dir() + "run --numero 77";
  int rc = 0;
  std::string out = Sh(base + " --servidores " + Dir() + "servidores.ini", &rc);
  ASSERT_EQ(rc, 0) << out;
  const std::string rotulo = "Chave de acesso: ";
  size_t at = out.find(rotulo);
  std::string chave =
      at == std::string::npos ? "" : out.substr(at + rotulo.size(), out.find('\n', at) - at - rotulo.size());
  ASSERT_EQ(chave.size(), 44u) << out;
  EXPECT_EQ(chave.substr(22, 3) + chave.substr(25, 9), "001000000077");
  EXPECT_NE(out.find("Protocolo: 135"), std::string::npos) << out;
  const std::string arquivo = Dir() + "run/XmlDestinatario/" + chave + "-nfe.xml";
  EXPECT_NE(out.find("Arquivo do destinatário: " + arquivo), std::string::npos) << out;
  ConferirArquivo(arquivo);
  // The road ends with the DANFE of the authorised note, beside its file.
  const std::string danfe = Dir() + "run/XmlDestinatario/" + chave + "-nfe.pdf";
  EXPECT_NE(out.find("DANFE: " + danfe), std::string::npos) << out;
  ConferirDanfe(danfe, chave);

  // The same note again is refused by the authority: no protocol, no file, a failure.
  out = Sh(base + " --servidores " + Dir() + "servidores.ini --sync", &rc);
  EXPECT_EQ(rc, 1) << out;
  EXPECT_EQ(out.find("Protocolo:"), std::string::npos) << out;

  // An authority nobody answers for: the library's failure, and a failed exit.
  std::string ini = ReadFileBytes(Dir() + "servidores.ini");
  std::string porta = peer_->Base().substr(peer_->Base().rfind(':') + 1);
  WriteFileBytes(Dir() + "longe.ini", StringReplace(ini, "127.0.0.1:" + porta, "127.0.0.1:1"));
  out = Sh(base + " --numero 78 --servidores " + Dir() + "longe.ini", &rc);
  EXPECT_EQ(rc, 2) << out;
  EXPECT_NE(out.find("EkroNFeException: "), std::string::npos) << out;
}

// The same program configured by an nfeConfig.ini; the command line still
// has the last word on the UF.
TEST_F(RoadTest, TheExampleProgramReadsItsConfigurationFile) {
  const std::string programa = std::string(KRO_BUILD_DIR) + "/examples/kroNFeEmissor";
  if (!FileExists(programa)) GTEST_SKIP() << "example host not built";
  const std::string pasta = Dir() + "cfg/";
  WriteFileBytes(Dir() + "nfeConfig.ini",
                 "[NFE]\nVersaoManual=6.0\nUF=SP\nAmbiente=2\nCNPJ=" + kCNPJ +
                     "\nTipoCertificado=FILE\nCaminhoCertificado=" + peer_->Dir() +
                     "client.p12\nSenhaCertificado=" + kSenha + "\nArquivoServidoresHom=" + Dir() +
                     "servidores.ini\nAtualizarArquivoServidores=0\nDiretorioTemplates=" + test::SourceDir() +
                     "Templates\nDiretorioEsquemas=" + Dir() +
                     "Esquemas\nValidarEsquema=1\nDiretorioLog=" + pasta + "Log/\nDiretorioLogErro=" + pasta +
                     "LogErro/\nDiretorioXmlDestinatario=" + pasta + "XmlDestinatario/\nTimeOut=20000\n");
  int rc = 0;
  std::string out = Sh(
      programa + " --config " + Dir() + "nfeConfig.ini --ca " + peer_->Ca() + " --uf MG --numero 91 --sync",
      &rc);
  ASSERT_EQ(rc, 0) << out;
  const std::string rotulo = "Arquivo do destinatário: ";
  size_t at = out.find(rotulo);
  ASSERT_NE(at, std::string::npos) << out;
  std::string arquivo = out.substr(at + rotulo.size(), out.find('\n', at) - at - rotulo.size());
  EXPECT_EQ(ExtractFilePath(arquivo), pasta + "XmlDestinatario/");
  EXPECT_EQ(arquivo.substr(pasta.size() + 16, 2), "31") << arquivo;  // the key of a note of MG
  ConferirArquivo(arquivo);
}

// Fill, write, sign and validate on several threads at once, one instance
// of each component per thread; every result must be what one thread alone
// produces for the same sale.
TEST_F(RoadTest, LocalRoadsRunAtOnceOnThreads) {
  constexpr int kThreads = 4, kNotas = 3;
  std::vector<exemplo::TVenda> vendas;
  for (int i = 0; i < kThreads * kNotas; ++i) vendas.push_back(Venda(1000 + i));
  std::vector<std::string> esperado;
  for (const auto& v : vendas) esperado.push_back(Escrever(v));

  std::vector<std::string> escrita(vendas.size()), assinada(vendas.size()), falhas(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> prontos{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        TkroNFe nfe;
        Configurar(nfe, Dir() + "t" + std::to_string(t) + "/");
        IkroVexaUtils& utils = *nfe.GetVexaUtils();
        // Start together, so that the roads overlap.
        ++prontos;
        while (prontos < kThreads) std::this_thread::yield();
        for (int n = 0; n < kNotas; ++n) {
          const size_t i = static_cast<size_t>(t * kNotas + n);
          TkroNFeDataSets ds;
          ds.SetXMLDicionario(Dicionario());
          exemplo::PreencherVenda(ds, vendas[i]);
          ds.Salvar();
          escrita[i] = ds.LoteNFe()[0];
          assinada[i] = nfe.AssinarNota(ds.LoteNFe().Text());
          if (!utils.ValidateSchema(assinada[i], NFeNamespace,
                                    test::SharedFile("schemas/PL_009_V4/nfe_v4.00.xsd")))
            falhas[t] += utils.ValidatorErrors() + "\n";
        }
      } catch (const std::exception& e) {
        falhas[t] += e.what();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(falhas[t], "") << "thread " << t;

  std::set<std::string> chaves;
  for (size_t i = 0; i < vendas.size(); ++i) {
    EXPECT_EQ(escrita[i], esperado[i]) << i;
    chaves.insert(Chave(escrita[i]));
    WriteFileBytes(Dir() + "nota.xml", assinada[i]);
    int rc = 0;
    std::string out = Sh(
        "xmlsec1 --verify --trusted-pem " + peer_->Ca() + " --id-attr:Id infNFe " + Dir() + "nota.xml", &rc);
    EXPECT_EQ(rc, 0) << i << ": " << out;
  }
  EXPECT_EQ(chaves.size(), vendas.size());
}

// Whole roads at once, each thread with its own component and folders.
TEST_F(RoadTest, WholeRoadsRunAtOnceAgainstThePeer) {
  constexpr int kThreads = 4;
  std::vector<TEmissao> r(kThreads);
  std::vector<std::string> falhas(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      try {
        r[t] = Emitir(Dir() + "t" + std::to_string(t) + "/", 2000 + t, t % 2 == 1);
      } catch (const std::exception& e) {
        falhas[t] = e.what();
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(falhas[t], "");
    EXPECT_EQ(r[t].cStat, "100");
    EXPECT_EQ(r[t].arquivo, Dir() + "t" + std::to_string(t) + "/XmlDestinatario/" + r[t].chave + "-nfe.xml");
    ConferirArquivo(r[t].arquivo);
  }
}

}  // namespace
}  // namespace kro
