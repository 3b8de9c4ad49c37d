// Refresh of the servers files from their remote copies.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "kroNFeFakes.h"

namespace kro {
namespace {

namespace fs = std::filesystem;

// The scheme before the host keeps the two markers apart: "portal.exemplo/WebServices.aspx" alone
// also occurs inside the hom marker.
const char* kMarcadorProd = "endereco=https://portal.exemplo/WebServices.aspx";
const char* kMarcadorHom = "endereco=https://hom.portal.exemplo/WebServices.aspx";

// Runs UpdateIniServidores against a fixed clock and a services object whose download hook writes
// the file itself. Old files hold velho=1 and downloaded ones novo=1, so the content tells which
// copy survived. A test dates its files with Write, sets downloadFailure or the marker flags to
// spoil a download, then looks at files, backups and telemetry.
class ServidoresTest : public test::NFeTest {
 protected:
  void SetUp() override {
    NFeTest::SetUp();
    agora = TDateTime::Encode(2024, 5, 10, 12, 0, 0, 0, std::chrono::minutes(-180));
    SetClock([this] { return agora; });
    prod = Dir() + "nfeServidoresProd.ini";
    hom = Dir() + "nfeServidoresHom.ini";
    nfe = std::make_unique<TkroNFe>();
    nfe->SetDiretorioLog("Log");
    nfe->SetArquivoServidoresProd("nfeServidoresProd.ini");
    nfe->SetArquivoServidoresHom("nfeServidoresHom.ini");
    nfe->SetServidoresRemotos({"https://download.exemplo/ini-servidores/nfe/nfeServidoresProd.zip",
                               "https://download.exemplo/ini-servidores/nfe/nfeServidoresHom.zip",
                               kMarcadorProd, kMarcadorHom});
    // The services object has to exist before the hook below is set on it.
    nfe->GetVexa();
    // What the download brings: new files holding their markers, unless a test says otherwise.
    vexa->onUpdateResource = [this](const std::string& url, const std::string& file) {
      // Thrown before anything is written, so a failed download brings no file at all.
      if (!downloadFailure.empty()) throw EkroVexaException(downloadFailure);
      bool isProd = url.find("Prod") != std::string::npos;
      WriteFileBytes(file, std::string("[SP]\r\nnovo=1\r\n") + (isProd ? (prodMarker ? kMarcadorProd : "")
                                                                       : (homMarker ? kMarcadorHom : "")));
    };
  }
  // The component goes first, while what the base fixture set up is still there.
  void TearDown() override {
    nfe.reset();
    NFeTest::TearDown();
  }
  // The date is set after the content, because writing would stamp the file with the real time. A
  // negative age gives a future date: -5 means 17:00 against the clock's 12:00.
  void Write(const std::string& file, int hoursOld) {
    WriteFileBytes(file, "[SP]\r\nvelho=1\r\n");
    fs::last_write_time(file, std::chrono::file_clock::from_sys(agora.Utc() - std::chrono::hours(hoursOld)));
  }
  // Cut to milliseconds so that finer digits of the file system cannot spoil the comparison with
  // agora.
  TDateTime::TimePoint Stamp(const std::string& file) {
    return std::chrono::floor<std::chrono::milliseconds>(
        std::chrono::file_clock::to_sys(fs::last_write_time(file)));
  }
  bool Backups() {
    return FileExists(Dir() + "bkp_nfeServidoresProd.ini") || FileExists(Dir() + "bkp_nfeServidoresHom.ini");
  }

  TDateTime agora;
  std::string prod, hom, downloadFailure;
  bool prodMarker = true, homMarker = true;
  std::unique_ptr<TkroNFe> nfe;
};

TEST_F(ServidoresTest, FreshFilesAreLeftAlone) {
  Write(prod, 3);
  Write(hom, 3);
  nfe->UpdateIniServidores();
  EXPECT_TRUE(vexa->downloads.empty());
  EXPECT_FALSE(Backups());
  // The call is reported even when it finds nothing to download.
  EXPECT_EQ(telemetria.events, std::vector<std::string>{"UpdateIniServidores"});
}

// At two hours prod would be left alone by itself; hom at five hours pulls it along, so the pair
// is renewed together.
TEST_F(ServidoresTest, OneOldFileRefreshesBoth) {
  Write(prod, 2);
  Write(hom, 5);
  nfe->UpdateIniServidores();
  EXPECT_EQ(vexa->downloads,
            (std::vector<std::string>{"https://download.exemplo/ini-servidores/nfe/nfeServidoresProd.zip",
                                      "https://download.exemplo/ini-servidores/nfe/nfeServidoresHom.zip"}));
  EXPECT_NE(ReadFileBytes(prod).find("novo=1"), std::string::npos);
  EXPECT_NE(ReadFileBytes(hom).find("novo=1"), std::string::npos);
  // The hook writes at the real time, so equality with agora shows that the component dates the
  // files by its own clock.
  EXPECT_EQ(Stamp(prod), agora.Utc());
  EXPECT_EQ(Stamp(hom), agora.Utc());
  EXPECT_FALSE(Backups());
}

TEST_F(ServidoresTest, AFileDatedInTheFutureAlsoRefreshes) {
  Write(prod, -5);
  Write(hom, 1);
  nfe->UpdateIniServidores();
  EXPECT_EQ(vexa->downloads.size(), 2u);
}

TEST_F(ServidoresTest, AMissingFileCountsAsOldAndIsMade) {
  Write(hom, 1);
  nfe->UpdateIniServidores();
  EXPECT_EQ(vexa->downloads.size(), 2u);
  EXPECT_TRUE(FileExists(prod));
  EXPECT_FALSE(Backups());
}

TEST_F(ServidoresTest, ADownloadWithoutItsMarkerPutsBothFilesBack) {
  Write(prod, 5);
  Write(hom, 5);
  // Only the hom download is bad, yet prod, whose download was good, must return to its old
  // content too.
  homMarker = false;
  EXPECT_NO_THROW(nfe->UpdateIniServidores());
  EXPECT_EQ(ReadFileBytes(prod), "[SP]\r\nvelho=1\r\n");
  EXPECT_EQ(ReadFileBytes(hom), "[SP]\r\nvelho=1\r\n");
  EXPECT_FALSE(Backups());
  // The dates stay old, so the next operation tries again.
  EXPECT_LT(Stamp(prod), agora.Utc() - std::chrono::hours(4));
  nfe->UpdateIniServidores();
  // Two downloads for each of the two calls.
  EXPECT_EQ(vexa->downloads.size(), 4u);
  EXPECT_EQ(telemetria.events, (std::vector<std::string>{"UpdateIniServidores", "UpdateIniServidores"}));
}

// With no earlier prod there is nothing to put back, so the rejected download must be deleted. The
// second half makes the download itself throw.
TEST_F(ServidoresTest, AFailedDownloadLeavesNoNewFileBehind) {
  Write(hom, 5);
  prodMarker = false;
  nfe->UpdateIniServidores();
  EXPECT_FALSE(FileExists(prod));
  EXPECT_EQ(ReadFileBytes(hom), "[SP]\r\nvelho=1\r\n");
  downloadFailure = "sem rede";
  Write(prod, 5);
  EXPECT_NO_THROW(nfe->UpdateIniServidores());
  EXPECT_EQ(ReadFileBytes(prod), "[SP]\r\nvelho=1\r\n");
  EXPECT_FALSE(Backups());
}

// The missing prod would count as old, so only the switch or the empty locations can explain the
// absence of downloads.
TEST_F(ServidoresTest, SwitchedOffOrWithoutLocationsNothingIsDownloaded) {
  nfe->SetAtualizarArquivoServidores(false);
  nfe->UpdateIniServidores();
  EXPECT_TRUE(vexa->downloads.empty());
  EXPECT_TRUE(telemetria.events.empty());
  EXPECT_FALSE(FileExists(prod));
  nfe->SetAtualizarArquivoServidores(true);
  nfe->SetServidoresRemotos({});
  nfe->UpdateIniServidores();
  EXPECT_TRUE(vexa->downloads.empty());
  EXPECT_FALSE(FileExists(prod));
}

TEST_F(ServidoresTest, OnlyHttpsLocations) {
  EXPECT_THROW(nfe->SetServidoresRemotos({"http://download.exemplo/p.zip", "", "", ""}), EkroCheckParams);
  // The refused call leaves the locations from SetUp in force.
  EXPECT_EQ(nfe->ServidoresRemotos().LocalProducao,
            "https://download.exemplo/ini-servidores/nfe/nfeServidoresProd.zip");
}

TEST_F(ServidoresTest, AServicesObjectThatCannotBeMadeChangesNothing) {
  TkroNFe other;
  other.SetDiretorioLog("Log");
  // Set before the first use of other, so its own attempt to make a services object fails; the
  // exception must stay inside the update.
  other.Factories().Vexa = []() -> std::unique_ptr<IkroVexaX> { throw EkroVexaException("sem servidor"); };
  other.SetServidoresRemotos(nfe->ServidoresRemotos());
  other.SetArquivoServidoresProd("nfeServidoresProd.ini");
  other.SetArquivoServidoresHom("nfeServidoresHom.ini");
  Write(prod, 5);
  Write(hom, 5);
  telemetria.events.clear();
  EXPECT_NO_THROW(other.UpdateIniServidores());
  EXPECT_EQ(ReadFileBytes(prod), "[SP]\r\nvelho=1\r\n");
  EXPECT_FALSE(Backups());
}

}  // namespace
}  // namespace kro
