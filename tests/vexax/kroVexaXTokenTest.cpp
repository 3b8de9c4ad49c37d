// Certificates on a PKCS#11 token: a SoftHSM token made in a temporary folder.
#include <gtest/gtest.h>

#include <libp11.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "kroVexaXTestSupport.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {
namespace {

using test::Quote;
using test::RunCommand;
using test::TTestPki;

// Runs the signer and the HTTPS client with a key held on a SoftHSM token. The suite setup builds
// a private token store in a temporary folder, imports two keys, and adds their certificates
// through StoreCertificate. The tests then get instances from Vexa, read errors through Failure
// and check signatures through VerifySignature. FDir ties these together: it locates the store
// and, when empty, tells SetUp to skip because the module is not installed.
const char* kModule = "/usr/lib/softhsm/libsofthsm2.so";

// Two tokens: "kroNFe" holds the client key and certificate, "kroNFe2" the
// second one (used only where a PIN must fail, so that no earlier login of this
// process hides a wrong PIN).
class TokenTest : public ::testing::Test {
 protected:
  // Runs once before the tests. Returning early leaves FDir empty, which SetUp and
  // TearDownTestSuite both take as the sign that nothing was built.
  static void SetUpTestSuite() {
    if (!FileExists(kModule)) return;
    // The process id keeps test processes that run at the same time out of each other's token
    // store.
    FDir = (std::filesystem::temp_directory_path() / ("kro-softhsm-" + IntToStr(::getpid()))).string() + "/";
    std::filesystem::create_directories(FDir + "tokens");
    // The configuration must exist and SOFTHSM2_CONF must be set before the first softhsm2-util
    // call or module load. The commands inherit the variable, and the module loaded into this
    // process reads it too, so both see the same tokens.
    WriteFileBytes(FDir + "softhsm2.conf", "directories.tokendir = " + FDir +
                                               "tokens\nobjectstore.backend = file\nlog.level = ERROR\n");
    ::setenv("SOFTHSM2_CONF", (FDir + "softhsm2.conf").c_str(), 1);
    const auto& pki = TTestPki::Get();
    // softhsm2-util imports keys in PKCS#8 form. The client's key already exists that way in the
    // test PKI, while the second one is converted here.
    Sh("openssl pkcs8 -topk8 -nocrypt -in " + Quote(pki.File("second.pem")) + " -out " +
       Quote(FDir + "second.pk8"));
    Sh("softhsm2-util --init-token --free --label kroNFe --pin 1234 --so-pin 5678");
    Sh("softhsm2-util --init-token --free --label kroNFe2 --pin 4321 --so-pin 5678");
    Sh("softhsm2-util --import " + Quote(pki.File("client.pk8")) +
       " --token kroNFe --label empresa --id 01 --pin 1234");
    Sh("softhsm2-util --import " + Quote(FDir + "second.pk8") +
       " --token kroNFe2 --label segunda --id 02 --pin 4321");
    // The ids 0x01 and 0x02 repeat the --id values of the key imports above. A certificate and its
    // private key on a token are matched by this id, so the two must stay in step.
    StoreCertificate("kroNFe", "1234", pki.File("client.pem"), 0x01);
    StoreCertificate("kroNFe2", "4321", pki.File("second.pem"), 0x02);
  }
  static void TearDownTestSuite() {
    if (!FDir.empty()) std::filesystem::remove_all(FDir);
  }
  void SetUp() override {
    if (FDir.empty()) GTEST_SKIP() << "SoftHSM is not installed";
  }

  // ASSERT_EQ returns from Sh alone: a failed command is reported, but the setup goes on with the
  // next one.
  static void Sh(const std::string& cmd) {
    auto r = RunCommand(cmd);
    ASSERT_EQ(r.Exit, 0) << cmd << "\n" << r.Output;
  }

  // softhsm2-util imports keys only; the certificate goes in through libp11.
  static void StoreCertificate(const std::string& aToken, const std::string& aPin, const std::string& aPem,
                               unsigned char aId) {
    PKCS11_CTX* ctx = PKCS11_CTX_new();
    ASSERT_EQ(PKCS11_CTX_load(ctx, kModule), 0);
    PKCS11_SLOT* slots = nullptr;
    unsigned count = 0;
    ASSERT_EQ(PKCS11_enumerate_slots(ctx, &slots, &count), 0);
    bool stored = false;
    for (unsigned i = 0; i < count; ++i) {
      // Slots without a token have no label to compare, so they are passed over first.
      if (!slots[i].token || aToken != slots[i].token->label) continue;
      // The 1 asks for a read-write session, which storing an object needs. The 0 in the login
      // below selects the user and not the security officer, so aPin is the user PIN.
      ASSERT_EQ(PKCS11_open_session(&slots[i], 1), 0);
      ASSERT_EQ(PKCS11_login(&slots[i], 0, aPin.c_str()), 0);
      FILE* f = std::fopen(aPem.c_str(), "r");
      X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
      std::fclose(f);
      std::string label = "cert";
      stored = PKCS11_store_certificate(slots[i].token, cert, label.data(), &aId, 1, nullptr) == 0;
      X509_free(cert);
    }
    // The slots are released before the module is unloaded and the context freed. The result is
    // asserted after that, so a certificate that could not be stored does not keep the module
    // loaded.
    PKCS11_release_all_slots(ctx, slots, count);
    PKCS11_CTX_unload(ctx);
    PKCS11_CTX_free(ctx);
    ASSERT_TRUE(stored) << aToken;
  }

  static std::unique_ptr<IkroVexaX> Vexa(const std::string& aName, const std::string& aPin) {
    auto vexa = CreateVexaX();
    // Signing and HTTPS hold separate certificate settings, so both get the same token data. The
    // casts give the list one element type, as the two settings objects have different ones.
    for (ICertificateSettings* s : {static_cast<ICertificateSettings*>(&vexa->SignerSettings()),
                                    static_cast<ICertificateSettings*>(&vexa->HttpSettings())}) {
      s->SetCertificateType(TCertificadoKind::ckSmartCard);
      s->SetCertificateName(aName);
      s->SetPincode(aPin);
      s->SetPkcs11Module(kModule);
    }
    vexa->HttpSettings().SetCABundle(TTestPki::Get().File("ca.pem"));
    return vexa;
  }

  // An empty result means that the certificate check passed; the tests compare against "" for
  // success.
  static std::string Failure(IkroVexaX& aVexa) {
    try {
      aVexa.CheckCertificate();
    } catch (const EkroVexaException& e) {
      return e.Message();
    }
    return {};
  }

  static int VerifySignature(const std::string& aXml) {
    WriteFileBytes(FDir + "signed.xml", aXml);
    return RunCommand("xmlsec1 --verify --trusted-pem " + Quote(TTestPki::Get().File("ca.pem")) +
                      " --id-attr:Id infNFe " + Quote(FDir + "signed.xml"))
        .Exit;
  }

  static inline std::string FDir;
};

TEST_F(TokenTest, SignsWithTheKeyThatStaysOnTheToken) {
  auto vexa = Vexa(TTestPki::kClientCN, "1234");
  EXPECT_EQ(Failure(*vexa), "");
  auto names = vexa->ListCertificates();
  // The list is sorted because the test does not depend on the order of the tokens. Both
  // certificates are expected although the PIN given belongs to kroNFe alone.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{TTestPki::kClientCN, TTestPki::kSecondCN}));
  EXPECT_GT(vexa->CertificateExpiration(), vexa->CertificateValidFrom());

  const std::string note = test::UnsignedNFe("26180875335849000115550010000016871192213331-nfe.xml");
  const std::string id = "NFe26180875335849000115550010000016871192213331";
  std::string signed_ = vexa->SignXmlById(note, id);
  EXPECT_EQ(VerifySignature(signed_), 0);
  std::string tampered = StringReplace(signed_, "<nNF>1687</nNF>", "<nNF>1688</nNF>");
  // If the fixture's number were not 1687, the replacement would change nothing and the next check
  // would run on the untouched note.
  ASSERT_NE(tampered, signed_);
  EXPECT_NE(VerifySignature(tampered), 0);

  // The token's signature is the same as the one made from the key file.
  auto file = CreateVexaX();
  file->SignerSettings().SetCertificateType(TCertificadoKind::ckFile);
  file->SignerSettings().SetCertificatePath(TTestPki::Get().File("client.p12"));
  file->SignerSettings().SetCertificatePassword(TTestPki::kPassword);
  // RSA PKCS#1 v1.5 has no random part, so the same key over the same note must give the same
  // bytes wherever the key is kept.
  EXPECT_EQ(file->SignXmlById(note, id), signed_);

  std::vector<std::thread> threads;
  std::vector<int> same(3, 0);
  for (size_t t = 0; t < same.size(); ++t)
    threads.emplace_back([&, t] {
      // Each thread makes its own instance but uses the same token in the same process, so logins
      // and signatures overlap. Three threads sign five times each.
      auto own = Vexa(TTestPki::kClientCN, "1234");
      for (int i = 0; i < 5; ++i) same[t] += own->SignXmlById(note, id) == signed_;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(same, (std::vector<int>{5, 5, 5}));
}

TEST_F(TokenTest, TheTokenKeyAuthenticatesTheClient) {
  std::filesystem::create_directories(FDir + "log");
  const auto& pki = TTestPki::Get();
  test::TPeer peer("https_peer.py", {"--cert", pki.File("server.pem"), "--key", pki.File("server.key"),
                                     "--client-ca", pki.File("ca.pem"), "--log-dir", FDir + "log"});
  auto vexa = Vexa(TTestPki::kClientCN, "1234");
  std::string answer = vexa->PostSOAP("https://127.0.0.1:" + IntToStr(peer.Port()) + "/ws", "<x/>", "urn:a");
  EXPECT_NE(answer.find("retConsStatServ"), std::string::npos);
  // The answer can arrive before the peer has finished its record, so the file is awaited before
  // it is read. The client_cn in it shows which certificate the peer was given.
  ASSERT_TRUE(test::WaitForFile(FDir + "log/request-1.meta"));
  EXPECT_EQ(test::TPeerRecord(FDir + "log/request-1.meta").Get("client_cn"), TTestPki::kClientCN);
}

TEST_F(TokenTest, FailuresNameTheCauseAndNeverThePin) {
  struct Case {
    std::string name, pin, module, expected;
  } cases[] = {
      {TTestPki::kSecondCN, "", kModule, "PIN do token não informado"},
      {TTestPki::kSecondCN, "9999", kModule, "PIN do token inválido"},
      {"NINGUEM:00000000000000", "4321", kModule, "Certificado não encontrado no token: NINGUEM"},
      {TTestPki::kSecondCN, "4321", "/nada/libpkcs11.so",
       "Módulo PKCS#11 não encontrado: /nada/libpkcs11.so"},
      {"", "4321", kModule, "CertificateName"},
  };
  for (const auto& c : cases) {
    auto vexa = Vexa(c.name, c.pin);
    // Replaces the module for signing only; the HTTPS settings keep kModule.
    vexa->SignerSettings().SetPkcs11Module(c.module);
    std::string failure = Failure(*vexa);
    EXPECT_NE(failure.find(c.expected), std::string::npos) << failure;
    // An empty PIN is skipped because searching for an empty string succeeds at position 0 and
    // would look like a leak.
    if (!c.pin.empty()) {
      EXPECT_EQ(failure.find(c.pin), std::string::npos) << failure;
    }
  }
  // The correct PIN comes after the failing cases on purpose of order: a login holds for the whole
  // process, so an earlier success would hide the wrong PIN. It also shows that the failed attempt
  // did not lock the token.
  EXPECT_EQ(Failure(*Vexa(TTestPki::kSecondCN, "4321")), "");
  EXPECT_THROW(Vexa(TTestPki::kSecondCN, "4321")->RemoveCertificate(TTestPki::kSecondCN), EkroVexaException);
}

}  // namespace
}  // namespace kro
