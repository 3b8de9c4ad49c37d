// PostSOAP and UpdateResource against the loopback HTTPS peer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "kroVexaXTestSupport.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {
namespace {

using test::TPeer;
using test::TPeerRecord;
using test::TTestPki;

const char* kAction = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4/nfeStatusServicoNF";
const char* kNamespace = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4";

class HttpTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::create_directories(Dir() + "log");
    std::filesystem::create_directories(Dir() + "serve");
  }

  std::unique_ptr<TPeer> Peer(const std::string& aServer = "server",
                              const std::string& aClientCert = "required") {
    const auto& pki = TTestPki::Get();
    return std::make_unique<TPeer>(
        "https_peer.py",
        std::vector<std::string>{"--cert", pki.File(aServer + ".pem"), "--key", pki.File(aServer + ".key"),
                                 "--client-ca", pki.File("ca.pem"), "--client-cert", aClientCert, "--log-dir",
                                 Dir() + "log", "--serve-dir", Dir() + "serve"});
  }

  static std::string Url(const TPeer& aPeer, const std::string& aPath) {
    return "https://127.0.0.1:" + IntToStr(aPeer.Port()) + aPath;
  }

  // Trusts the test CA and presents the client certificate.
  static std::unique_ptr<IkroVexaX> Vexa(bool aClientCertificate = true) {
    auto vexa = CreateVexaX();
    auto& http = vexa->HttpSettings();
    http.SetCABundle(TTestPki::Get().File("ca.pem"));
    if (aClientCertificate) {
      http.SetCertificateType(TCertificadoKind::ckFile);
      http.SetCertificatePath(TTestPki::Get().File("client.p12"));
      http.SetCertificatePassword(TTestPki::kPassword);
    }
    return vexa;
  }

  static std::string PostFailure(IkroVexaX& aVexa, const std::string& aUrl) {
    try {
      aVexa.PostSOAP(aUrl, "<x/>", kAction);
    } catch (const EkroVexaException& e) {
      return e.Message();
    }
    return {};
  }

  std::string Log(const std::string& aName) const { return Dir() + "log/" + aName; }
};

TEST_F(HttpTest, PostsSoap12WithTheClientCertificateAndReturnsTheWholeEnvelope) {
  auto peer = Peer();
  const std::string envelope =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/"
      "soap-envelope\"><soap12:Body><nfeDadosMsg xmlns=\"" +
      std::string(kNamespace) +
      "\"><consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
      "<cUF>35</cUF><xServ>STATUS</xServ><obs>ação</obs></consStatServ></nfeDadosMsg></soap12:Body></"
      "soap12:Envelope>";
  auto vexa = Vexa();
  vexa->HttpSettings().SetSecuredConnection(true);
  std::string answer = vexa->PostSOAP(Url(*peer, "/ws/NFeStatusServico4.asmx"), envelope, kAction);
  EXPECT_TRUE(answer.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope")) << answer;
  EXPECT_NE(answer.find("<xMotivo>Serviço em Operação</xMotivo>"), std::string::npos);

  ASSERT_TRUE(test::WaitForFile(Log("request-1.meta")));
  TPeerRecord request(Log("request-1.meta"));
  EXPECT_EQ(request.Get("method"), "POST");
  EXPECT_EQ(request.Get("path"), "/ws/NFeStatusServico4.asmx");
  EXPECT_EQ(request.Get("client_cn"), TTestPki::kClientCN);
  EXPECT_EQ(ReadFileBytes(Log("request-1.body")), envelope);
  auto headers = request.All("header");
  EXPECT_NE(
      std::find(headers.begin(), headers.end(),
                "Content-Type: application/soap+xml; charset=utf-8; action=\"" + std::string(kAction) + "\""),
      headers.end());
  EXPECT_NE(std::find(headers.begin(), headers.end(), "Content-Length: " + IntToStr(envelope.size())),
            headers.end());
}

TEST_F(HttpTest, TheServerRefusesAClientWithoutCertificate) {
  auto peer = Peer();
  auto vexa = Vexa(false);
  std::string url = Url(*peer, "/ws/x");
  std::string failure = PostFailure(*vexa, url);
  EXPECT_NE(failure.find("Falha na comunicação com " + url), std::string::npos) << failure;
  EXPECT_FALSE(FileExists(Log("request-1.meta")));
}

TEST_F(HttpTest, AnUntrustedServerIsRefusedUnlessInvalidCertificatesAreIgnored) {
  auto peer = Peer("other-server");
  auto vexa = Vexa();
  std::string failure = PostFailure(*vexa, Url(*peer, "/ws/x"));
  EXPECT_NE(failure.find("Falha na comunicação"), std::string::npos) << failure;
  EXPECT_NE(failure.find("certificate"), std::string::npos) << failure;
  EXPECT_FALSE(FileExists(Log("request-1.meta")));

  vexa->HttpSettings().SetIgnoreInvalidCertificates(true);
  EXPECT_EQ(PostFailure(*vexa, Url(*peer, "/ws/x")), "");

  // Without the test CA in the bundle even the usual server is a stranger.
  auto trusted = Peer();
  auto noBundle = Vexa();
  noBundle->HttpSettings().SetCABundle("");
  EXPECT_NE(PostFailure(*noBundle, Url(*trusted, "/ws/x")).find("certificate"), std::string::npos);
}

TEST_F(HttpTest, FailuresNameTheirCause) {
  auto peer = Peer();
  struct Case {
    std::string path;
    std::vector<std::string> expected;
  } cases[] = {
      {"/error500", {"Erro HTTP 500 recebido de ", "/error500", "Erro interno do servidor de teste"}},
      {"/fault",
       {"SOAP Fault recebido de ", "(HTTP 500)", "soap:Receiver: Servidor indisponível para teste"}},
      {"/fault11", {"SOAP Fault", "soap:Client: Requisicao rejeitada"}},
  };
  auto vexa = Vexa();
  for (const auto& c : cases) {
    std::string failure = PostFailure(*vexa, Url(*peer, c.path));
    for (const auto& e : c.expected)
      EXPECT_NE(failure.find(e), std::string::npos) << c.path << ": " << failure;
    EXPECT_NE(failure.find("https://127.0.0.1:" + IntToStr(peer->Port())), std::string::npos) << failure;
  }

  vexa->HttpSettings().SetTimeout(300);
  auto start = std::chrono::steady_clock::now();
  std::string failure = PostFailure(*vexa, Url(*peer, "/sleep/3000/ws"));
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_NE(failure.find("Tempo limite de 300 ms esgotado na comunicação com https://127.0.0.1"),
            std::string::npos)
      << failure;
  EXPECT_LT(elapsed, std::chrono::milliseconds(2500));

  EXPECT_NE(PostFailure(*vexa, "http://127.0.0.1:" + IntToStr(peer->Port()) + "/ws")
                .find("Somente endereços HTTPS"),
            std::string::npos);
}

// Answers a man in the middle could send: the fault reader expands no
// entity, and what reaches a message is bounded.
TEST_F(HttpTest, HostileFaultsAndOversizedAnswersStayBounded) {
  auto peer = Peer();
  std::string refs;
  for (int i = 0; i < 20000; ++i) refs += "&e;";
  WriteFileBytes(Dir() + "serve/entidades.xml",
                 "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"" + std::string(1000, 'A') +
                     "\">]><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                     "<soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason>"
                     "<soap:Text xml:lang=\"pt\">inicio" +
                     refs + "fim</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>");
  std::string longo = std::string(100000, 'B');
  WriteFileBytes(
      Dir() + "serve/longo.xml",
      "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault>"
      "<soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason><soap:Text>" +
          longo + "</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>");
  WriteFileBytes(Dir() + "serve/enorme.xml", std::string(17u << 20, ' '));
  auto vexa = Vexa();
  std::string entidades = PostFailure(*vexa, Url(*peer, "/answer/500/entidades.xml"));
  EXPECT_NE(entidades.find("soap:Receiver: iniciofim"), std::string::npos) << entidades.substr(0, 300);
  EXPECT_LT(entidades.size(), 3000u);
  std::string cortado = PostFailure(*vexa, Url(*peer, "/answer/500/longo.xml"));
  EXPECT_LT(cortado.size(), 3000u);
  EXPECT_NE(cortado.find("BBB [...]"), std::string::npos);
  EXPECT_NE(PostFailure(*vexa, Url(*peer, "/answer/200/enorme.xml")).find("passa do limite"),
            std::string::npos);
}

TEST_F(HttpTest, GoesThroughTheProxyWithItsCredentials) {
  auto peer = Peer();
  TPeer proxy("connect_proxy.py",
              {"--log-dir", Dir() + "log", "--user", "proxyuser", "--password", "proxy-senha"});
  auto vexa = Vexa();
  vexa->HttpSettings().SetProxy("127.0.0.1:" + IntToStr(proxy.Port()));
  vexa->HttpSettings().SetProxyUser("proxyuser");
  vexa->HttpSettings().SetProxyPassword("proxy-senha");
  EXPECT_EQ(PostFailure(*vexa, Url(*peer, "/ws")), "");
  EXPECT_EQ(TPeerRecord(Log("request-1.meta")).Get("client_cn"), TTestPki::kClientCN)
      << "mutual TLS through the tunnel";

  vexa->HttpSettings().SetProxyPassword("outra-senha");
  std::string failure = PostFailure(*vexa, Url(*peer, "/ws"));
  EXPECT_NE(failure.find("Falha na comunicação"), std::string::npos) << failure;
  EXPECT_EQ(failure.find("senha"), std::string::npos) << failure;
  EXPECT_EQ(ReadFileBytes(Log("proxy.log")),
            "CONNECT 127.0.0.1:" + IntToStr(peer->Port()) + " user=proxyuser ok\n" +
                "CONNECT 127.0.0.1:" + IntToStr(peer->Port()) + " user=proxyuser refused\n");
}

TEST_F(HttpTest, ProxyCredentialsStayOutOfMessages) {
  auto vexa = Vexa();
  vexa->HttpSettings().SetProxy("127.0.0.1:9");
  vexa->HttpSettings().SetProxyUser("proxyuser");
  vexa->HttpSettings().SetProxyPassword("proxy-segredo");
  vexa->HttpSettings().SetTimeout(2000);
  std::string failure = PostFailure(*vexa, "https://usuario:url-segredo@127.0.0.1:9/ws");
  EXPECT_NE(failure.find("Falha na comunicação com https://127.0.0.1:9/ws"), std::string::npos) << failure;
  EXPECT_EQ(failure.find("segredo"), std::string::npos) << failure;
}

class ResourceTest : public HttpTest {
 protected:
  void MakeZip(const std::string& aZip, const std::vector<std::pair<std::string, std::string>>& aMembers) {
    std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n";
    for (size_t i = 0; i < aMembers.size(); ++i) {
      WriteFileBytes(Dir() + "member" + IntToStr(i), aMembers[i].second);
      script += "z.write(" + test::Quote(Dir() + "member" + IntToStr(i)) + "," +
                test::Quote(aMembers[i].first) + ")\n";
    }
    script += "z.close()\n";
    WriteFileBytes(Dir() + "mkzip.py", script);
    auto r = test::RunCommand("/usr/bin/python3 " + test::Quote(Dir() + "mkzip.py") + " " +
                              test::Quote(Dir() + "serve/" + aZip));
    ASSERT_EQ(r.Exit, 0) << r.Output;
  }

  std::string Target() const { return Dir() + "servers/nfeServidoresHom.ini"; }

  std::string Failure(IkroVexaX& aVexa, const std::string& aUrl) {
    try {
      aVexa.UpdateResource(aUrl, Target());
    } catch (const EkroVexaException& e) {
      return e.Message();
    }
    return {};
  }
};

TEST_F(ResourceTest, TheIniMemberReplacesTheFileAtomically) {
  const std::string ini =
      "[SP]\r\nNfeStatusServico4=https://homologacao.exemplo/ws\r\nendereco=WebServices.aspx\r\n";
  MakeZip("nfeServidoresHom.zip", {{"leiame.ini", "outro"}, {"nfe/nfeServidoresHom.ini", ini}});
  std::filesystem::create_directories(Dir() + "servers");
  WriteFileBytes(Target(), "[SP]\r\nvelho=1\r\n");
  ::chmod(Target().c_str(), 0640);

  auto peer = Peer("server", "optional");
  auto vexa = Vexa(false);
  vexa->UpdateResource(Url(*peer, "/files/nfeServidoresHom.zip"), StringReplace(Target(), "/", "\\"));
  EXPECT_EQ(ReadFileBytes(Target()), ini);
  struct stat st {};
  ::stat(Target().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(Dir() + "servers")) files += e.is_regular_file();
  EXPECT_EQ(files, 1u) << "no temporary file is left";
  TPeerRecord request(Log("request-1.meta"));
  EXPECT_EQ(request.Get("method"), "GET");

  // A missing target is created; a single INI of another name is taken.
  std::filesystem::remove(Target());
  MakeZip("unico.zip", {{"servidores.ini", ini}});
  vexa->UpdateResource(Url(*peer, "/files/unico.zip"), Target());
  EXPECT_EQ(ReadFileBytes(Target()), ini);
}

TEST_F(ResourceTest, AFailedRefreshLeavesTheFileAsItWas) {
  MakeZip("semini.zip", {{"leiame.txt", "nada"}});
  MakeZip("duasini.zip", {{"a.ini", "a"}, {"b.ini", "b"}});
  MakeZip("vazio.zip", {{"nfeServidoresHom.ini", ""}});
  WriteFileBytes(Dir() + "serve/naozip.zip", "isto não é zip");
  std::filesystem::create_directories(Dir() + "servers");
  const std::string old = "[SP]\r\nvelho=1\r\n";
  WriteFileBytes(Target(), old);

  auto peer = Peer("server", "optional");
  auto other = Peer("other-server", "optional");
  auto vexa = Vexa(false);
  // Verification holds for downloads whatever the SOAP setting says.
  vexa->HttpSettings().SetIgnoreInvalidCertificates(true);
  struct Case {
    std::string url, expected;
  } cases[] = {
      {Url(*peer, "/files/naoexiste.zip"), "Erro HTTP 404"},
      {Url(*peer, "/files/semini.zip"), "não contém o arquivo INI nfeServidoresHom.ini"},
      {Url(*peer, "/files/duasini.zip"), "não contém o arquivo INI"},
      {Url(*peer, "/files/vazio.zip"), "está vazio"},
      {Url(*peer, "/files/naozip.zip"), "não é um arquivo zip válido"},
      {Url(*other, "/files/semini.zip"), "certificate"},
      {"http://127.0.0.1:" + IntToStr(peer->Port()) + "/files/semini.zip", "Somente endereços HTTPS"},
  };
  for (const auto& c : cases) {
    std::string failure = Failure(*vexa, c.url);
    EXPECT_NE(failure.find(c.expected), std::string::npos) << c.url << ": " << failure;
    EXPECT_EQ(ReadFileBytes(Target()), old);
  }
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(Dir() + "servers")) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace kro
