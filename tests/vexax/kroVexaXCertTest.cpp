// Certificate lookup and checks: files, store folders, dates, the host's
// chance to rename the certificate.
#include <gtest/gtest.h>

#include <filesystem>

#include "kroVexaXTestSupport.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {
namespace {

using test::TTestPki;

class CertTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    FStore = Dir() + "store/";
    std::filesystem::create_directories(FStore);
    CopyFile(TTestPki::Get().File("client.p12"), FStore + "empresa.pfx", false);
    CopyFile(TTestPki::Get().File("second.pem"), FStore + "segunda.pem", false);
    CopyFile(TTestPki::Get().File("ca.pem"), FStore + "ca.crt", false);  // a certificate without key
  }
  void TearDown() override {
    SetClock(nullptr);
    TempDirTest::TearDown();
  }

  std::unique_ptr<IkroVexaX> Vexa(TCertificadoKind aKind, const std::string& aName = {},
                                  const std::string& aPath = {}, const std::string& aPassword = {}) {
    auto vexa = CreateVexaX();
    for (ICertificateSettings* s : {static_cast<ICertificateSettings*>(&vexa->SignerSettings()),
                                    static_cast<ICertificateSettings*>(&vexa->HttpSettings())}) {
      s->SetCertificateType(aKind);
      s->SetCertificateName(aName);
      s->SetCertificatePath(aPath);
      s->SetCertificatePassword(aPassword);
      s->SetUserStoreFolder(FStore);
      s->SetSystemStoreFolder(FStore);
    }
    return vexa;
  }

  static std::string Failure(IkroVexaX& aVexa) {
    try {
      aVexa.CheckCertificate();
    } catch (const EkroVexaException& e) {
      return e.Message();
    }
    return {};
  }

  std::string FStore;
};

TEST_F(CertTest, CheckAcceptsUsableCertificatesAndNamesTheCauseOtherwise) {
  const std::string p12 = TTestPki::Get().File("client.p12");
  const std::string cn = TTestPki::kClientCN;
  struct Case {
    const char* what;
    TCertificadoKind kind;
    std::string name, path, password, expected;  // expected empty: accepted
  } cases[] = {
      {"file", TCertificadoKind::ckFile, "", p12, TTestPki::kPassword, ""},
      {"file with Windows separators", TCertificadoKind::ckFile, "", StringReplace(p12, "/", "\\"),
       "senha123", ""},
      {"file in legacy encryption", TCertificadoKind::ckFile, "", TTestPki::Get().File("legacy.p12"),
       "senha123", ""},
      {"wrong password", TCertificadoKind::ckFile, "", p12, "errada", "Senha do certificado inválida"},
      {"missing file", TCertificadoKind::ckFile, "", Dir() + "nada.pfx", "x",
       "Arquivo do certificado não encontrado"},
      {"no path", TCertificadoKind::ckFile, "", "", "x", "CertificatePath"},
      {"not a PKCS#12", TCertificadoKind::ckFile, "", TTestPki::Get().File("ca.pem"), "x",
       "não é um certificado"},
      {"no private key", TCertificadoKind::ckFile, "", TTestPki::Get().File("nokey.p12"), "senha123",
       "não possui chave privada"},
      {"store by CN", TCertificadoKind::ckMemory, cn, "", "senha123", ""},
      {"store by CN in other case, with a line break", TCertificadoKind::ckMemory,
       "empresa teste ltda:12345678000195\r\n", "", "senha123", ""},
      {"store by the first line of a list", TCertificadoKind::ckMemory, "\r\n" + cn + "\r\nOUTRO NOME\r\n",
       "", "senha123", ""},
      {"store by subject line", TCertificadoKind::ckMemory, "CN=" + cn + ", OU=Teste, O=ICP-Brasil, C=BR", "",
       "senha123", ""},
      {"store by OpenSSL subject", TCertificadoKind::ckLocalMachine, "/C=BR/O=ICP-Brasil/OU=Teste/CN=" + cn,
       "", "senha123", ""},
      {"PEM entry with its key", TCertificadoKind::ckLocalMachine, TTestPki::kSecondCN, "", "", ""},
      {"store entry without key", TCertificadoKind::ckMemory, "ca kroNFe", "", "",
       "não possui chave privada"},
      {"unknown subject", TCertificadoKind::ckMemory, "FULANO DE TAL:00000000000000", "", "senha123",
       "Certificado não encontrado: FULANO DE TAL:00000000000000"},
      {"store PKCS#12 with another password", TCertificadoKind::ckMemory, cn, "", "outra",
       "não puderam ser abertos com a senha informada"},
      {"no name", TCertificadoKind::ckMemory, "", "", "senha123", "CertificateName"},
      {"directory service", TCertificadoKind::ckActiveDiretory, cn, "", "",
       "ckActiveDiretory não são suportados"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto vexa = Vexa(c.kind, c.name, c.path, c.password);
    std::string failure = Failure(*vexa);
    if (c.expected.empty()) {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_NE(failure.find(c.expected), std::string::npos) << failure;
    }
    if (c.password.size() > 3) {
      EXPECT_EQ(failure.find(c.password), std::string::npos) << "password in message";
    }
  }
}

TEST_F(CertTest, ValidityDatesComeFromTheCertificateAndNowFromTheLibraryClock) {
  auto vexa = Vexa(TCertificadoKind::ckFile, "", TTestPki::Get().File("client.p12"), TTestPki::kPassword);
  TDateTime from = vexa->CertificateValidFrom();
  TDateTime until = vexa->CertificateExpiration();
  auto days = std::chrono::duration_cast<std::chrono::hours>(until.Utc() - from.Utc()).count() / 24;
  EXPECT_EQ(days, 3650);  // as the test PKI issues them
  // Same instant as openssl prints it.
  auto r = test::RunCommand("openssl x509 -noout -enddate -dateopt iso_8601 -in " +
                            test::Quote(TTestPki::Get().File("client.pem")));
  EXPECT_NE(r.Output.find(FormatDateTime("yyyy-mm-dd hh:nn:ss", until.AtOffset(std::chrono::minutes(0)))),
            std::string::npos)
      << r.Output;

  SetClock([until] { return until.AddSeconds(1); });
  EXPECT_NE(Failure(*vexa).find("está vencido desde"), std::string::npos) << Failure(*vexa);
  SetClock([from] { return from.AddSeconds(-1); });
  EXPECT_NE(Failure(*vexa).find("ainda não é válido"), std::string::npos) << Failure(*vexa);
  SetClock([from] { return from; });
  EXPECT_EQ(Failure(*vexa), "");
  SetClock([until] { return until; });
  EXPECT_EQ(Failure(*vexa), "");
}

TEST_F(CertTest, OnCheckCertificateMayReplaceTheName) {
  auto vexa = Vexa(TCertificadoKind::ckMemory, "NOME CONFIGURADO", "", TTestPki::kPassword);
  std::vector<std::string> seen;
  vexa->OnCheckCertificate = [&](std::string& name) {
    seen.push_back(name);
    name = TTestPki::kClientCN;
  };
  EXPECT_EQ(Failure(*vexa), "");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0], "NOME CONFIGURADO");
  EXPECT_EQ(vexa->SignerSettings().CertificateName(), "NOME CONFIGURADO");  // the setting stays
}

TEST_F(CertTest, StoreListsAndRemovesEntries) {
  auto vexa = Vexa(TCertificadoKind::ckMemory, TTestPki::kClientCN, "", TTestPki::kPassword);
  auto names = vexa->ListCertificates();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{TTestPki::kClientCN, TTestPki::kSecondCN, "ca kroNFe"}));

  ASSERT_EQ(Failure(*vexa), "");
  EXPECT_TRUE(vexa->RemoveCertificate(TTestPki::kClientCN));
  EXPECT_FALSE(FileExists(FStore + "empresa.pfx"));
  EXPECT_TRUE(FileExists(FStore + "segunda.pem"));
  EXPECT_FALSE(vexa->RemoveCertificate(TTestPki::kClientCN));
  // The certificate used before is gone for the next operation too.
  EXPECT_NE(Failure(*vexa).find("Certificado não encontrado"), std::string::npos);
  EXPECT_THROW(vexa->SignXmlById("<a><infNFe Id=\"N\"/></a>", "N"), EkroVexaException);

  // A certificate file is never installed: nothing to remove, and the file stays.
  auto file =
      Vexa(TCertificadoKind::ckFile, TTestPki::kClientCN, TTestPki::Get().File("client.p12"), "senha123");
  EXPECT_EQ(file->ListCertificates(), std::vector<std::string>{TTestPki::kClientCN});
  EXPECT_FALSE(file->RemoveCertificate(TTestPki::kClientCN));
  EXPECT_TRUE(FileExists(TTestPki::Get().File("client.p12")));
}

TEST_F(CertTest, SettingsChangesReachTheNextSignature) {
  auto vexa = Vexa(TCertificadoKind::ckFile, "", TTestPki::Get().File("client.p12"), TTestPki::kPassword);
  const std::string xml = "<a><infNFe Id=\"NFe1\"/></a>";
  std::string first = vexa->SignXmlById(xml, "NFe1");
  vexa->SignerSettings().SetCertificatePassword("errada");
  EXPECT_THROW(vexa->SignXmlById(xml, "NFe1"), EkroVexaException);
  vexa->SignerSettings().SetCertificateType(TCertificadoKind::ckMemory);
  vexa->SignerSettings().SetCertificateName(TTestPki::kSecondCN);
  std::string second = vexa->SignXmlById(xml, "NFe1");
  EXPECT_NE(first, second);
  EXPECT_NE(second.find("<X509Certificate>"), std::string::npos);
}

TEST_F(CertTest, DefaultStoreFoldersAndModule) {
  auto vexa = CreateVexaX();
  const auto& s = vexa->HttpSettings();
  EXPECT_EQ(s.SystemStoreFolder(), "/etc/kroNFe/certs");
  EXPECT_EQ(s.Pkcs11Module(), "/usr/lib/softhsm/libsofthsm2.so");
  EXPECT_TRUE(s.UserStoreFolder().ends_with("kroNFe/certs"));
  EXPECT_EQ(s.CertificateType(), TCertificadoKind::ckMemory);
  EXPECT_EQ(vexa->SignerSettings().AllowedTransformations(), 3);
  EXPECT_EQ(vexa->PrintSettings().Copies(), 1);
  EXPECT_EQ(vexa->PrintSettings().ReportDuplex(), 0);
}

TEST(VexaXMembers, ConfigureAndReportVerbs) {
  auto vexa = CreateVexaX();
  vexa->Configure("HttpLibs", "wininet,sbb");
  EXPECT_EQ(vexa->HttpLibs(), "wininet,sbb");
  EXPECT_THROW(vexa->Configure("Outra", "x"), EkroVexaException);
  vexa->SetDiagnosticMode(false);
  EXPECT_FALSE(vexa->DiagnosticMode());
  // Without a model every verb raises; preview needs the host's viewer first;
  // editing is refused whatever the model.
  struct {
    void (IkroVexaX::*Verb)();
    const char* Message;
  } verbs[] = {{&IkroVexaX::PrintReport, "Modelo de relatório não informado"},
               {&IkroVexaX::PreviewReport, "nenhum visualizador registrado"},
               {&IkroVexaX::EditReport, "Edição de modelos de relatório não disponível"},
               {&IkroVexaX::ExportReport, "Modelo de relatório não informado"}};
  for (const auto& v : verbs) {
    try {
      ((*vexa).*v.Verb)();
      ADD_FAILURE() << "report verb did not raise";
    } catch (const EkroVexaException& e) {
      EXPECT_NE(e.Message().find(v.Message), std::string::npos) << e.Message();
    }
  }
}

}  // namespace
}  // namespace kro
