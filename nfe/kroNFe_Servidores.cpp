// The servers files: opening the one of the current environment and
// refreshing both from their remote copies.
#include <chrono>
#include <filesystem>

#include "foundation/kroNFeUtils.h"
#include "nfe/kroNFe.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vcl/kroVclIniFiles.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {

namespace {

namespace fs = std::filesystem;

// A missing file, or one whose date can't be read, counts as dated 1 January 2000, so the age test
// in UpdateIniServidores sees it as long expired and goes on to refresh.
TDateTime DataDoArquivo(const std::string& aPath) {
  std::error_code ec;
  if (FileExists(aPath)) {
    auto stamp = fs::last_write_time(NativePath(aPath), ec);
    if (!ec) {
      auto utc = std::chrono::floor<std::chrono::milliseconds>(std::chrono::file_clock::to_sys(stamp));
      return TDateTime(utc, std::chrono::minutes(0));
    }
  }
  return TDateTime::Encode(2000, 1, 1);
}

void RedatarArquivo(const std::string& aPath, const TDateTime& aData) {
  // This overload of last_write_time throws on failure. During a refresh that sends control to the
  // rollback of both files.
  fs::last_write_time(NativePath(aPath), std::chrono::file_clock::from_sys(aData.Utc()));
}

// Whole hours, cut rather than rounded, with the sign dropped: 3 h 59 min gives 3 and still passes
// a "< 4" test, while a file dated five hours in the future gives 5 and counts as old.
long long HorasEntre(const TDateTime& a, const TDateTime& b) {
  auto horas = std::chrono::duration_cast<std::chrono::hours>(a.Utc() - b.Utc()).count();
  return horas < 0 ? -horas : horas;
}

std::string ArquivoBackup(const std::string& aPath) {
  return ExtractFilePath(aPath) + "bkp_" + ExtractFileName(aPath);
}

// Aborts a refresh whose download did not bring a servers file.
struct TAtualizacaoRecusada {};

}  // namespace

void TkroCustomNFe::LoadServers() {
  std::string arquivo =
      FAmbiente == TAmbienteKind::akProducao ? ArquivoServidoresProd() : ArquivoServidoresHom();
  std::string pasta = ExtractFilePath(arquivo);
  // A bare file name is looked for in GetActualDir() and a relative folder is expanded, so the
  // comparison with the open file's name below uses a full path.
  pasta = pasta.empty() ? GetActualDir() : IncludeTrailingPathDelimiter(ExpandPath(pasta));
  std::string path = pasta + ExtractFileName(arquivo);
  if (!FileExists(path))
    throw EkroFileNotFoundException("O arquivo de servidores informado não existe: %s", {path},
                                    DiretorioLogErro());
  // The open TIniFile is kept while the path stays the same; a change of environment or of file
  // name replaces it.
  if (!FServersIni || FServersIni->FileName() != path) {
    TIniFile* antigo = FServersIni.get();
    FServersIni = std::make_unique<TIniFile>(path);
    // The snapshot must never keep the object just freed.
    if (fNFeData->ServersIni == antigo) fNFeData->ServersIni = FServersIni.get();
  }
}

TIniFile* TkroCustomNFe::GetServersIni() {
  LoadServers();
  return FServersIni.get();
}

// Refreshes the two servers files as a pair: age test, backups, download, check, new dates, or a
// rollback of both. Exceptions end here as telemetry, so a failed refresh doesn't stop the
// operation that asked for it.
void TkroNFe::UpdateIniServidores() {
  if (!AtualizarArquivoServidores()) return;
  SendTelemetryPing("UpdateIniServidores");
  TkroPastaLogErro pastaLogErro(DiretorioLogErro());
  try {
    TDateTime agora = Now();
    std::string prod = ArquivoServidoresProd(), hom = ArquivoServidoresHom();
    const TDateTime dataProd = DataDoArquivo(prod), dataHom = DataDoArquivo(hom);
    // One old file is enough to refresh both: ages of 1 and 6 hours go on, 1 and 3 return here.
    if (HorasEntre(agora, dataProd) < 4 && HorasEntre(agora, dataHom) < 4) return;
    const TkroServidoresRemotos& remotos = ServidoresRemotos();
    if (remotos.LocalProducao.empty() || remotos.LocalHomologacao.empty() ||
        remotos.MarcadorProducao.empty() || remotos.MarcadorHomologacao.empty())
      return;
    const std::string bkpProd = ArquivoBackup(prod), bkpHom = ArquivoBackup(hom);
    // Declared outside the inner try, so the backups are deleted only after the catch block has
    // used them, and on success too. It holds references, which is why both names must be declared
    // before it.
    struct TApagaBackups {
      const std::string &a, &b;
      ~TApagaBackups() {
        if (FileExists(a)) DeleteFile(a);
        if (FileExists(b)) DeleteFile(b);
      }
    } apaga{bkpProd, bkpHom};
    // Noted before the download, since afterwards a file created by it can't be told from one that
    // was already there.
    const bool haviaProd = FileExists(prod), haviaHom = FileExists(hom);
    CopyFile(prod, bkpProd, true);
    CopyFile(hom, bkpHom, true);
    try {
      IkroVexaX* vexa = GetVexa();
      vexa->UpdateResource(remotos.LocalProducao, prod);
      vexa->UpdateResource(remotos.LocalHomologacao, hom);
      IkroVexaUtils* utils = GetVexaUtils();
      // Both texts must carry their marker before either file gets a new date, so one bad download
      // rejects the pair.
      if (!ContainsText(utils->LoadFromFile(prod), remotos.MarcadorProducao)) throw TAtualizacaoRecusada{};
      if (!ContainsText(utils->LoadFromFile(hom), remotos.MarcadorHomologacao)) throw TAtualizacaoRecusada{};
      // The new date is what makes calls in the next four hours return early.
      RedatarArquivo(prod, agora);
      RedatarArquivo(hom, agora);
    } catch (...) {
      // Both files go back to what they were; their dates stay old, so the
      // next operation tries again.
      // A file that was not there before does not stay behind.
      auto restaura = [](const std::string& arquivo, const std::string& backup, bool havia,
                         const TDateTime& data) {
        if (FileExists(backup)) {
          // The old date goes back only with the old content; a fresh date would hold off the next
          // attempt for four hours.
          if (CopyFile(backup, arquivo, false)) RedatarArquivo(arquivo, data);
        } else if (!havia && FileExists(arquivo)) {
          DeleteFile(arquivo);
        }
      };
      restaura(prod, bkpProd, haviaProd, dataProd);
      restaura(hom, bkpHom, haviaHom, dataHom);
    }
  } catch (const std::exception& e) {
    SendTelemetryException("UpdateIniServidores", ClassNameOf(e), e.what());
  } catch (...) {
    SendTelemetryException("UpdateIniServidores", "Exception", "");
  }
}

}  // namespace kro
