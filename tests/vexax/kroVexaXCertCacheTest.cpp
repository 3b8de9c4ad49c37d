// The certificate kept between calls: reused while nothing that found it
// changed, looked up again as soon as the settings or the files behind them do.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "kroVexaXTestSupport.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {
namespace {

using test::TTestPki;

const char* kXml = "<a><infNFe Id=\"NFe1\"><x>1</x></infNFe></a>";

class CertCacheTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    FFile = Dir() + "emitente.p12";
    CopyFile(TTestPki::Get().File("client.p12"), FFile, false);
    FSecond = Dir() + "segunda.p12";
    auto r =
        test::RunCommand("openssl pkcs12 -export -in " + test::Quote(TTestPki::Get().File("second.pem")) +
                         " -out " + test::Quote(FSecond) + " -passout pass:" + TTestPki::kPassword);
    ASSERT_EQ(r.Exit, 0) << r.Output;
  }
  void TearDown() override {
    SetClock(nullptr);
    TempDirTest::TearDown();
  }

  static std::unique_ptr<IkroVexaX> Vexa(TCertificadoKind aKind, const std::string& aName,
                                         const std::string& aPath, const std::string& aStore = {}) {
    auto vexa = CreateVexaX();
    ISignerSettings& s = vexa->SignerSettings();
    s.SetCertificateType(aKind);
    s.SetCertificateName(aName);
    s.SetCertificatePath(aPath);
    s.SetCertificatePassword(TTestPki::kPassword);
    if (!aStore.empty()) s.SetUserStoreFolder(aStore);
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

  // Rewrites aTarget in place with the bytes of aSource and puts its old
  // modification time back, as a copy that keeps times would.
  static void OverwriteKeepingTime(const std::string& aSource, const std::string& aTarget) {
    auto time = std::filesystem::last_write_time(aTarget);
    WriteFileBytes(aTarget, ReadFileBytes(aSource));
    std::filesystem::last_write_time(aTarget, time);
  }

  std::string FFile, FSecond;
};

TEST_F(CertCacheTest, ChangesToTheFileOrItsSettingsReachTheNextCall) {
  const std::string first = Vexa(TCertificadoKind::ckFile, "", FFile)->SignXmlById(kXml, "NFe1");
  const std::string second = Vexa(TCertificadoKind::ckFile, "", FSecond)->SignXmlById(kXml, "NFe1");
  ASSERT_NE(first, second);

  auto vexa = Vexa(TCertificadoKind::ckFile, "", FFile);
  ISignerSettings& s = vexa->SignerSettings();
  ASSERT_EQ(Failure(*vexa), "");
  EXPECT_EQ(vexa->SignXmlById(kXml, "NFe1"), first);

  OverwriteKeepingTime(FSecond, FFile);
  EXPECT_EQ(Failure(*vexa), "");
  EXPECT_EQ(vexa->SignXmlById(kXml, "NFe1"), second);

  // A new file under the old name.
  std::filesystem::rename(FFile, FFile + ".old");
  CopyFile(TTestPki::Get().File("client.p12"), FFile, false);
  EXPECT_EQ(vexa->SignXmlById(kXml, "NFe1"), first);

  std::filesystem::remove(FFile);
  EXPECT_NE(Failure(*vexa).find("Arquivo do certificado não encontrado"), std::string::npos);
  EXPECT_THROW(vexa->SignXmlById(kXml, "NFe1"), EkroVexaException);
  CopyFile(TTestPki::Get().File("client.p12"), FFile, false);
  EXPECT_EQ(vexa->SignXmlById(kXml, "NFe1"), first);

  s.SetCertificatePath("");
  EXPECT_NE(Failure(*vexa).find("não informado"), std::string::npos);
  EXPECT_THROW(vexa->SignXmlById(kXml, "NFe1"), EkroVexaException);
  s.SetCertificatePath(FSecond);
  EXPECT_EQ(vexa->SignXmlById(kXml, "NFe1"), second);

  s.SetCertificatePassword("Errada#771");
  std::string failure = Failure(*vexa);
  EXPECT_NE(failure.find("Senha do certificado inválida"), std::string::npos) << failure;
  EXPECT_EQ(failure.find("Errada#771"), std::string::npos) << failure;
  EXPECT_THROW(vexa->SignXmlById(kXml, "NFe1"), EkroVexaException);
  s.SetCertificatePassword(TTestPki::kPassword);
  EXPECT_EQ(vexa->SignXmlById(kXml, "NFe1"), second);

  // Another kind with the same path and name.
  s.SetCertificateType(TCertificadoKind::ckMemory);
  s.SetUserStoreFolder(Dir() + "vazio/");
  EXPECT_NE(Failure(*vexa).find("não informado"), std::string::npos);
}

TEST_F(CertCacheTest, StoreEntriesReplacedInPlaceOrAddedAreSeen) {
  const std::string store = Dir() + "store/";
  std::filesystem::create_directories(store);
  CopyFile(TTestPki::Get().File("client.p12"), store + "empresa.pfx", false);
  auto vexa = Vexa(TCertificadoKind::ckMemory, TTestPki::kClientCN, "", store);
  ASSERT_EQ(Failure(*vexa), "");

  OverwriteKeepingTime(FSecond, store + "empresa.pfx");
  EXPECT_NE(Failure(*vexa).find("Certificado não encontrado"), std::string::npos);
  vexa->SignerSettings().SetCertificateName(TTestPki::kSecondCN);
  EXPECT_EQ(Failure(*vexa), "");

  vexa->SignerSettings().SetCertificateName(TTestPki::kClientCN);
  EXPECT_NE(Failure(*vexa), "");
  CopyFile(TTestPki::Get().File("client.p12"), store + "outra.p12", false);
  EXPECT_EQ(Failure(*vexa), "");

  // Another folder is another source.
  vexa->SignerSettings().SetUserStoreFolder(Dir() + "vazio/");
  EXPECT_NE(Failure(*vexa).find("Certificado não encontrado"), std::string::npos);
}

TEST_F(CertCacheTest, TheKeptCertificateIsCheckedAgainstTheClockEveryTime) {
  auto vexa = Vexa(TCertificadoKind::ckFile, "", FFile);
  ASSERT_EQ(Failure(*vexa), "");
  vexa->SignXmlById(kXml, "NFe1");
  TDateTime until = vexa->CertificateExpiration();
  SetClock([until] { return until.AddSeconds(1); });
  EXPECT_NE(Failure(*vexa).find("está vencido desde"), std::string::npos) << Failure(*vexa);
  SetClock(nullptr);
  EXPECT_EQ(Failure(*vexa), "");
}

TEST_F(CertCacheTest, InstancesOnDifferentThreadsSignAtTheSameTime) {
  const std::string expected = Vexa(TCertificadoKind::ckFile, "", FFile)->SignXmlById(kXml, "NFe1");
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&, t] {
      auto vexa = Vexa(TCertificadoKind::ckFile, "", FFile);
      for (int i = 0; i < 5; ++i) {
        vexa->CheckCertificate();
        results[t] = vexa->SignXmlById(kXml, "NFe1");
        if (results[t] != expected) return;
      }
    });
  for (auto& th : threads) th.join();
  for (const auto& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
}  // namespace kro
