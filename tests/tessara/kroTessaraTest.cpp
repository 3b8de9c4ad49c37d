// The safekeeping-service binding against a server object of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "src/ocx/TLB/kroTessara_TLB.h"

namespace kro {
namespace {

// Keeps what it is given; fails every call while `falha` is set.
class ServidorTeste : public IkroTessaraX {
 public:
  // Points at the fixture's list, so entries outlive the server that wrote them and one list can
  // serve several servers.
  std::vector<std::string>* chamadas;
  // Returned by each method after it has done its work, so a failing setter still logs and stores.
  // The value it starts with has to count as success, since the first calls in the tests must not
  // raise.
  TTessaraStatus falha;
  std::string token, login, senha, servidor;

  explicit ServidorTeste(std::vector<std::string>* aChamadas) : chamadas(aChamadas) {}
  TTessaraStatus Get_Token(std::string& v) override { return Ler(v, token); }
  TTessaraStatus Set_Token(const std::string& v) override { return Gravar("Token", token, v); }
  TTessaraStatus Get_Login(std::string& v) override { return Ler(v, login); }
  TTessaraStatus Set_Login(const std::string& v) override { return Gravar("Login", login, v); }
  TTessaraStatus Get_Senha(std::string& v) override { return Ler(v, senha); }
  TTessaraStatus Set_Senha(const std::string& v) override { return Gravar("Senha", senha, v); }
  TTessaraStatus Get_Servidor(std::string& v) override { return Ler(v, servidor); }
  TTessaraStatus Set_Servidor(const std::string& v) override { return Gravar("Servidor", servidor, v); }
  TTessaraStatus Set_Hooked(const std::string& v) override {
    chamadas->push_back("Hooked=" + v);
    return falha;
  }
  // The answer is filled in even when `falha` is set, so only the status tells the wrapper that
  // the call failed.
  TTessaraStatus EnviarXml(const std::string& aXml, std::string& aResposta) override {
    chamadas->push_back("EnviarXml=" + aXml);
    aResposta = "recebido " + aXml;
    return falha;
  }

 private:
  // Reads leave no entry in `chamadas`; that is why the Login() check does not show up in the
  // expected list.
  TTessaraStatus Ler(std::string& aDestino, const std::string& aValor) {
    aDestino = aValor;
    return falha;
  }
  TTessaraStatus Gravar(const char* aNome, std::string& aCampo, const std::string& aValor) {
    chamadas->push_back(std::string(aNome) + "=" + aValor);
    aCampo = aValor;
    return falha;
  }
};

class TessaraTest : public ::testing::Test {
 protected:
  // Provider and library path are set outside any wrapper and would carry over into the next test.
  // The provider of the first test also captures a local by reference, which is gone by now.
  void TearDown() override {
    RegistrarProvedorTessara({});
    SetBibliotecaTessara("");
  }
  std::vector<std::string> chamadas;
};

TEST_F(TessaraTest, CallsReachTheRegisteredServerAndItsFailuresAreRaised) {
  // A borrowed pointer to the server the wrapper owns; usable only while `t` keeps that server.
  ServidorTeste* ultimo = nullptr;
  RegistrarProvedorTessara([&] {
    auto s = std::make_unique<ServidorTeste>(&chamadas);
    ultimo = s.get();
    return s;
  });
  TkroTessaraX t;
  t.SetServidor("https://guarda.example/api");
  t.SetLogin("usuario");
  t.SetSenha("segredo");
  t.Set_Hooked("TkroComponente");
  EXPECT_EQ(t.EnviarXml("/tmp/nota-nfe.xml"), "recebido /tmp/nota-nfe.xml");
  EXPECT_EQ(t.Login(), "usuario");
  EXPECT_EQ(chamadas,
            (std::vector<std::string>{"Servidor=https://guarda.example/api", "Login=usuario", "Senha=segredo",
                                      "Hooked=TkroComponente", "EnviarXml=/tmp/nota-nfe.xml"}));

  // Changes the server already connected, so the next call must reach this same object.
  ultimo->falha = {7, "Token expirado"};
  try {
    t.EnviarXml("/tmp/outra.xml");
    ADD_FAILURE() << "nothing raised";
  } catch (const EkroTessaraXException& e) {
    EXPECT_STREQ(e.what(), "Token expirado");
  }
  // An error code without a text must raise too: the code decides, not the message.
  ultimo->falha = {9, ""};
  EXPECT_THROW(t.Token(), EkroTessaraXException);
}

TEST_F(TessaraTest, WithoutAServerConnectingRaises) {
  TkroTessaraX t;
  EXPECT_THROW(t.EnviarXml("x"), EkroTessaraXException);
  // A provider that is registered but yields no server counts as a failure to connect.
  RegistrarProvedorTessara([] { return std::unique_ptr<IkroTessaraX>(); });
  EXPECT_THROW(t.Connect(), EkroTessaraXException);
  RegistrarProvedorTessara({});
  SetBibliotecaTessara("/nao/existe/libservidor.so");
  EXPECT_THROW(t.Connect(), EkroTessaraXException);
  // A server the host hands over directly needs no provider.
  t.ConnectTo(std::make_unique<ServidorTeste>(&chamadas));
  EXPECT_EQ(t.EnviarXml("y"), "recebido y");
  t.Disconnect();
  // The server handed over is gone after Disconnect, and neither provider nor library can supply
  // another.
  EXPECT_THROW(t.EnviarXml("z"), EkroTessaraXException);
}

TEST_F(TessaraTest, TheFactoryMakesAndFreesOneWrapperAtATime) {
  DestroyTessaraX(nullptr);
  std::vector<std::thread> threads;
  std::atomic<int> feitos{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 200; ++j) {
        TkroTessaraX* t = CreateTessaraX();
        // A failed ASSERT leaves only this thread's lambda; the count then stays below 8 * 200 =
        // 1600 and the last check fails as well.
        ASSERT_NE(t, nullptr);
        DestroyTessaraX(t);
        ++feitos;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(feitos, 1600);
}

}  // namespace
}  // namespace kro
