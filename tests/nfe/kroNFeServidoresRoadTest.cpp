// Refresh of the servers files through the real services object from the
// loopback HTTPS peer.
#include <gtest/gtest.h>

#include <filesystem>

#include "kroNFeFakes.h"
#include "platform/vcl/kroVclIniFiles.h"
#include "vexax/kroVexaXTestSupport.h"

namespace kro {
namespace {

// Downloads zipped servers files over HTTPS from a local peer and checks what UpdateIniServidores
// leaves on disk. Each test first puts zips into the folder the peer serves and aged ini files
// beside it, then gives the component the addresses and the line expected in each file. The two
// tests part at trust: one sets the CA bundle of the test PKI and sees both files replaced, the
// other leaves it out and sees both kept.
class ServidoresRoadTest : public test::NFeTest {
 protected:
  void SetUp() override {
    NFeTest::SetUp();
    // Set after the base SetUp so that this factory is the one in force, giving the component a
    // real transport for the loopback connection.
    NFeFactories().Vexa = [] { return CreateVexaX(); };
    std::filesystem::create_directories(Dir() + "serve");
    std::filesystem::create_directories(Dir() + "peer");
    const auto& pki = test::TTestPki::Get();
    peer = std::make_unique<test::TPeer>(
        "https_peer.py",
        std::vector<std::string>{"--cert", pki.File("server.pem"), "--key", pki.File("server.key"),
                                 "--client-cert", "none", "--log-dir", Dir() + "peer", "--serve-dir",
                                 Dir() + "serve", "--lifetime", "120"});
  }
  void TearDown() override {
    // The peer serves and logs under Dir(), so it is stopped before the base class tears down.
    peer.reset();
    NFeTest::TearDown();
  }
  // Packs aContent under the name aMember, which need not match the scratch file it is read from.
  // The ASSERT ends just this helper on failure; the calling test carries on.
  void MakeZip(const std::string& aZip, const std::string& aMember, const std::string& aContent) {
    WriteFileBytes(Dir() + "member", aContent);
    WriteFileBytes(Dir() + "mkzip.py",
                   "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                   "z.write(sys.argv[2],sys.argv[3])\nz.close()\n");
    auto r = test::RunCommand("/usr/bin/python3 " + test::Quote(Dir() + "mkzip.py") + " " +
                              test::Quote(Dir() + "serve/" + aZip) + " " + test::Quote(Dir() + "member") +
                              " " + test::Quote(aMember));
    ASSERT_EQ(r.Exit, 0) << r.Output;
  }
  std::string Url(const std::string& aName) {
    return "https://127.0.0.1:" + std::to_string(peer->Port()) + "/files/" + aName;
  }
  // The date is set after the write, since writing would make the file new again. The velho=1
  // entry marks old content, so a test can tell a kept file from a replaced one.
  void Old(const std::string& aFile) {
    WriteFileBytes(aFile, "[SP]\r\nvelho=1\r\n");
    std::filesystem::last_write_time(aFile,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(10));
  }
  std::unique_ptr<test::TPeer> peer;
};

TEST_F(ServidoresRoadTest, BothFilesComeFromTheirZips) {
  const std::string prodIni =
      "[SP]\r\nNfeStatusServico4=https://nfe.exemplo/ws\r\n"
      "endereco=https://www.nfe.exemplo/portal/WebServices.aspx\r\n";
  const std::string homIni =
      "[SP]\r\nNfeStatusServico4=https://homologacao.exemplo/ws\r\n"
      "endereco=https://hom.nfe.exemplo/portal/WebServices.aspx\r\n";
  MakeZip("nfeServidoresProd.zip", "nfeServidoresProd.ini", prodIni);
  MakeZip("nfeServidoresHom.zip", "nfeServidoresHom.ini", homIni);
  Old(Dir() + "nfeServidoresProd.ini");
  Old(Dir() + "nfeServidoresHom.ini");
  TkroNFe nfe;
  nfe.SetArquivoServidoresProd("nfeServidoresProd.ini");
  nfe.SetArquivoServidoresHom("nfeServidoresHom.ini");
  // The order is production address, homologation address, then the line expected in each. The
  // last one differs in case from the homologation file, which must be accepted all the same.
  nfe.SetServidoresRemotos({Url("nfeServidoresProd.zip"), Url("nfeServidoresHom.zip"),
                            "endereco=https://www.nfe.exemplo/portal/WebServices.aspx",
                            "ENDERECO=https://HOM.nfe.exemplo/portal/WebServices.aspx"});
  // Without this bundle the peer's certificate has no trusted issuer and the download fails, as
  // the next test shows.
  nfe.GetVexa()->HttpSettings().SetCABundle(test::TTestPki::Get().File("ca.pem"));
  nfe.UpdateIniServidores();
  EXPECT_EQ(ReadFileBytes(Dir() + "nfeServidoresProd.ini"), prodIni);
  EXPECT_EQ(ReadFileBytes(Dir() + "nfeServidoresHom.ini"), homIni);
  // Loads the servers file into ServersIni. The test sets no environment, and the homologation
  // address is the one expected.
  nfe.UpdateNFeData();
  EXPECT_EQ(nfe.NFeData().ServersIni->ReadString("SP", "NfeStatusServico4", ""),
            "https://homologacao.exemplo/ws");
}

TEST_F(ServidoresRoadTest, AnUntrustedPeerChangesNothing) {
  // The content holds the expected endereco=x line, so the certificate is what stands in the way
  // of the update.
  MakeZip("nfeServidoresProd.zip", "nfeServidoresProd.ini", "[SP]\r\nendereco=x\r\n");
  MakeZip("nfeServidoresHom.zip", "nfeServidoresHom.ini", "[SP]\r\nendereco=x\r\n");
  Old(Dir() + "nfeServidoresProd.ini");
  Old(Dir() + "nfeServidoresHom.ini");
  TkroNFe nfe;
  nfe.SetIgnoreInvalidCertificates(true);  // never applies to downloads
  nfe.SetArquivoServidoresProd("nfeServidoresProd.ini");
  nfe.SetArquivoServidoresHom("nfeServidoresHom.ini");
  nfe.SetServidoresRemotos(
      {Url("nfeServidoresProd.zip"), Url("nfeServidoresHom.zip"), "endereco=x", "endereco=x"});
  // A failed download does not reach the caller as an exception; the component goes on with the
  // files it has.
  EXPECT_NO_THROW(nfe.UpdateIniServidores());
  EXPECT_EQ(ReadFileBytes(Dir() + "nfeServidoresProd.ini"), "[SP]\r\nvelho=1\r\n");
  EXPECT_EQ(ReadFileBytes(Dir() + "nfeServidoresHom.ini"), "[SP]\r\nvelho=1\r\n");
  // No backup appears either, so a failed download must stop before the step that sets the old
  // file aside.
  EXPECT_FALSE(FileExists(Dir() + "bkp_nfeServidoresProd.ini"));
}

}  // namespace
}  // namespace kro
