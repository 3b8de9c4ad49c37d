// Fuzzing of the answer handling of every operation: the real strategy and
// component read mutated answers (seeded by the public sample answers) and
// must fail with an exception or succeed, never crash, and write no file
// outside their folders. KRO_FUZZ_ITERATIONS runs it longer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "kroNFeEnvioTest.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Answers every post with the text it is given.
class FuzzVexa : public FakeVexaX {
 public:
  explicit FuzzVexa(const std::string& aAnswer) : answer(aAnswer) {}
  std::string PostSOAP(const std::string&, const std::string&, const std::string&) override {
    ++posts;
    return answer;
  }
  const std::string& answer;
  int posts = 0;
};

std::string Envelope(const std::string& aBody) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><nfeResultMsg "
         "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeAutorizacao4\">" +
         aBody + "</nfeResultMsg></soap:Body></soap:Envelope>";
}

std::vector<std::string> Sementes() {
  std::vector<std::string> sementes;
  for (const auto& e : fs::directory_iterator(SharedFile("fixtures/answers"))) {
    std::string texto = ReadFileBytes(e.path().string());
    if (texto.starts_with("\xEF\xBB\xBF")) texto.erase(0, 3);
    if (texto.starts_with("<?xml"))
      if (std::size_t fim = texto.find("?>"); fim != std::string::npos) texto.erase(0, fim + 2);
    sementes.push_back(Envelope(texto));
  }
  // The answers the component builds files from, for the notes it sent.
  const std::string protocolos = Protocolo(Chave(0), "100") + Protocolo(Chave(1), "302");
  sementes.push_back(Envelope("<retConsReciNFe xmlns=\"" + kNS + "\" versao=\"4.00\"><tpAmb>2</tpAmb><nRec>" +
                              kRecibo + "</nRec><cStat>104</cStat><xMotivo>Lote processado</xMotivo>" +
                              protocolos + "</retConsReciNFe>"));
  sementes.push_back(Envelope("<retEnviNFe xmlns=\"" + kNS +
                              "\" versao=\"4.00\"><tpAmb>2</tpAmb><cStat>104</cStat>" +
                              Protocolo(Chave(0), "100") + "</retEnviNFe>"));
  sementes.push_back(Envelope("<retConsSitNFe xmlns=\"" + kNS +
                              "\" versao=\"4.00\"><tpAmb>2</tpAmb><cStat>100</cStat>" +
                              Protocolo(Chave(0), "100") + "</retConsSitNFe>"));
  return sementes;
}

// Pieces an attacker or a broken server puts into an answer.
const char* const kPecas[] = {"<!DOCTYPE x [<!ENTITY e \"eeeeeeeeee\">]>",
                              "&e;",
                              "<!--",
                              "-->",
                              "<![CDATA[",
                              "]]>",
                              "<cStat>100</cStat>",
                              "<chNFe>../../../escape</chNFe>",
                              "<chNFe></chNFe>",
                              "<infProt>",
                              "</infProt>",
                              "xmlns:a=\"urn:a\" ",
                              "<a:x xmlns:a=\"urn:b\"/>",
                              "&#0;",
                              "&amp;",
                              "\xC3\x28",
                              "\r\n",
                              "<",
                              ">",
                              "\"",
                              "<protNFe versao=\"4.00\">",
                              "</retConsReciNFe>",
                              "<nRec>351000012345678</nRec>"};

std::string Mutar(const std::string& aTexto, std::mt19937& aSorte) {
  std::string t = aTexto;
  auto ate = [&](std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(aSorte);
  };
  for (std::size_t vezes = 1 + ate(4); vezes > 0; --vezes) {
    std::size_t p = ate(t.size() + 1);
    switch (ate(6)) {
      case 0:  // a byte changed
        if (!t.empty()) t[ate(t.size())] = static_cast<char>(ate(256));
        break;
      case 1:  // a piece inserted
        t.insert(p, kPecas[ate(std::size(kPecas))]);
        break;
      case 2:  // a stretch removed
        t.erase(p, ate(64));
        break;
      case 3:  // a stretch repeated
        t.insert(p, t.substr(p, ate(256)));
        break;
      case 4:  // cut short
        t.resize(p);
        break;
      default:  // a reference repeated many times
        t.insert(p, std::string(ate(2000), 'x') + std::string(3 * ate(500), '&'));
        break;
    }
  }
  return t;
}

// The component of the send tests on the real strategy, posting to FuzzVexa.
class RespostasFuzzTest : public EnvioTest {
 protected:
  void SetUp() override {
    EnvioTest::SetUp();
    NFeFactories().NFeIntf = nullptr;
    NFeFactories().Vexa = [this] {
      auto v = std::make_unique<FuzzVexa>(resposta);
      vexa = v.get();
      return v;
    };
    std::string servidores = "[SP]\n";
    for (const TNFeServico& s : ServicosDaEstrategia(TNFeIntfKind::NFe60))
      servidores += std::string(s.Chave) + "=https://127.0.0.1:1/ws\n";
    CriarComponente(servidores);
  }

  std::string resposta;
  FuzzVexa* vexa = nullptr;
};

TEST_F(RespostasFuzzTest, MutatedAnswersOfEveryOperationFailCleanly) {
  const std::vector<std::string> sementes = Sementes();
  const char* pedidas = std::getenv("KRO_FUZZ_ITERATIONS");
  const int rodadas = pedidas ? std::atoi(pedidas) : 100;
  const std::string lote = NotaAssinada(Chave(0)) + NotaAssinada(Chave(1));
  // A batch sent with a good answer leaves the logs and index files the
  // receipt and key queries build their files from.
  resposta = Envelope("<retEnviNFe xmlns=\"" + kNS + "\"><cStat>103</cStat><infRec><nRec>" + kRecibo +
                      "</nRec></infRec></retEnviNFe>");
  nfe->EnviarNF("1", lote, false);
  const std::string destino = nfe->DiretorioXmlDestinatario();
  std::vector<std::pair<std::string, std::string>> indices;
  for (const std::string& nome : {kRecibo, Chave(0), Chave(1)})
    indices.emplace_back(destino + nome, ReadFileBytes(destino + nome));

  const std::vector<std::pair<const char*, std::function<void()>>> operacoes = {
      {"StatusDoServico", [&] { nfe->StatusDoServico(); }},
      {"ConsultarNF", [&] { nfe->ConsultarNF(Chave(0)); }},
      {"ConsultarRecibo", [&] { nfe->ConsultarRecibo(kRecibo); }},
      {"EnviarNF", [&] { nfe->EnviarNF("1", lote, false); }},
      {"EnviarNFSincrono", [&] { nfe->EnviarNFSincrono("1", NotaAssinada(Chave(0)), false); }},
      {"ConsultarCadastro", [&] { nfe->ConsultarCadastro("12345678000195", "CNPJ", "SP"); }},
  };
  std::mt19937 sorte(20240115);
  int aceitas = 0;
  for (int i = 0; i < rodadas; ++i) {
    resposta = Mutar(sementes[static_cast<std::size_t>(i) % sementes.size()], sorte);
    for (const auto& [nome, operacao] : operacoes) {
      for (const auto& [arquivo, texto] : indices) WriteFileBytes(arquivo, texto);
      try {
        operacao();
        ++aceitas;
      } catch (const std::exception&) {
        // Refusing an answer is a clean outcome.
      } catch (...) {
        ADD_FAILURE() << nome << " raised what is no exception: " << resposta.substr(0, 300);
      }
    }
  }
  EXPECT_GT(vexa->posts, rodadas);  // the answers did reach the handling
  EXPECT_GT(aceitas, 0);
  // Recipient files only in the recipient folder, named by a key.
  for (const auto& e : fs::recursive_directory_iterator(Dir())) {
    const std::string nome = e.path().filename().string();
    if (!nome.ends_with("-nfe.xml") && !nome.ends_with("-den.xml")) continue;
    EXPECT_EQ(e.path().parent_path().string() + "/", destino) << e.path();
    EXPECT_EQ(nome.size(), 52u) << nome;
    EXPECT_TRUE(IsDigits(nome.substr(0, nome.size() - 8))) << nome;
  }
  EXPECT_FALSE(fs::exists(fs::path(Dir()).parent_path() / "escape-nfe.xml"));
}

}  // namespace
}  // namespace kro
