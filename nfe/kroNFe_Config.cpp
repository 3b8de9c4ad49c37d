// The configuration file "nfeConfig.ini": file name rules, and one table of
// keys (the component's section, MAIL and DANFE) that loading and saving both
// walk.
#include "foundation/kroConfigChaves_Internal.h"
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeUtils_Enums.h"
#include "nfe/kroNFe.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclIniFiles.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {

namespace {

// The helpers of the table of keys.
using namespace internal;

// An older file may name the store only by Repositorio.
std::string TipoDoRepositorio(const std::string& aRepositorio) {
  // The comparison ignores case and stops at the first kind that matches, so the order of this
  // list matters if two kinds share a store name.
  for (TCertificadoKind k :
       {TCertificadoKind::ckMemory, TCertificadoKind::ckLocalMachine, TCertificadoKind::ckFile,
        TCertificadoKind::ckActiveDiretory, TCertificadoKind::ckSmartCard})
    if (SameText(aRepositorio, internal::Repositorio(k))) return TipoCertificadoToString(k);
  // No match gives an empty string, which then serves as the default of TipoCertificado in
  // ChavesConfig.
  return "";
}

}  // namespace

// Resolves what the host passed into a full file name. The order of the tests is the rule: no
// name, an existing file, an existing folder, a bare file name, then a new file in an existing
// folder. Anything else raises.
std::string TkroCustomNFe::GetINIFilePath(const std::string& aPath) {
  const std::string nome = RetornaNomeArquivoConfig();
  const std::string host = GetActualDir();
  if (aPath.empty()) return host + nome;
  std::string path = NativePath(aPath);
  std::string expandido = ExpandPath(path);
  // An existing file is returned in its expanded form; the later tests work on the path as given.
  if (FileExists(expandido)) return expandido;
  // A folder stands for the default file name inside it.
  if (DirectoryExists(path)) return IncludeTrailingPathDelimiter(path) + nome;
  std::string pasta = ExtractFilePath(path);
  std::string arquivo = ExtractFileName(path);
  // A bare name that was not found above is placed beside the host program: "loja2.ini" becomes
  // the host folder plus "loja2.ini".
  if (pasta.empty()) return host + arquivo;
  // The file need not exist here, because SaveConfig uses this path to create one; LoadConfig
  // makes its own existence test. A path ending in a separator has no file name and falls through
  // to the exception.
  if (!arquivo.empty() && DirectoryExists(pasta)) return path;
  // Another folder's file, or the host's, would be another company's settings.
  throw EkroConfigINIException("A pasta do arquivo de configuração %s não existe", {path},
                               DiretorioLogErro());
}

// FConfigINI is the object in use and FConfigINIOwned its owner, if the component has one. They
// differ while a caller's object is borrowed, so code that replaces the owner has to update the
// raw pointer too. The default file is opened at the first request, when no other is in use.
TCustomIniFile* TkroCustomNFe::GetConfigINI() {
  if (!FConfigINI) {
    FConfigINIOwned = std::make_unique<TIniFile>(GetINIFilePath(""));
    FConfigINI = FConfigINIOwned.get();
  }
  return FConfigINI;
}

TCustomIniFile& TkroCustomNFe::Ini() { return *GetConfigINI(); }

void TkroCustomNFe::LoadConfig(const std::string& aConfigFile) {
  std::string path = GetINIFilePath(aConfigFile);
  // Tested before FileExists so that a folder gets its own message instead of "not found".
  // GetINIFilePath may return one, for example when the host folder holds a folder with the name
  // asked for.
  if (DirectoryExists(path)) throw EkroConfigINIException(internal::NaoEArquivo(path), DiretorioLogErro());
  if (!FileExists(path))
    throw EkroConfigINIException("Arquivo %s não foi encontrado", {path}, DiretorioLogErro());
  // A failed load leaves the component on the file it had.
  std::unique_ptr<TCustomIniFile> anterior = std::move(FConfigINIOwned);
  // The raw pointer is saved apart from the owner, since it may be null when nothing has been
  // opened yet.
  TCustomIniFile* atual = FConfigINI;
  FConfigINIOwned = std::make_unique<TIniFile>(path);
  FConfigINI = FConfigINIOwned.get();
  try {
    CarregarConfiguracoes();
  } catch (...) {
    // Moving the old owner back destroys the object of the failed file; the raw pointer is then
    // set back to the value it had before.
    FConfigINIOwned = std::move(anterior);
    FConfigINI = atual;
    Configuracao().CargaFalhou(path);
    throw;
  }
}

// Builds the key table object on first use. Its callbacks capture this, so the component must stay
// at the same address and outlive it.
internal::TConfigChaves& TkroCustomNFe::Configuracao() {
  if (!FConfiguracao)
    FConfiguracao = std::make_unique<internal::TConfigChaves>(
        [this](std::vector<TChaveConfig>& aChaves) { ChavesConfig(aChaves); },
        [this] { return GetVexaUtils(); });
  return *FConfiguracao;
}

// Common body of loading from and saving to an object the caller owns. aSave picks the direction;
// aName appears in the messages and telemetry. The object is borrowed for the length of the call,
// and ownership stays with the caller.
void TkroCustomNFe::CarregarDeIni(TCustomIniFile* aIniContent, const char* aName, bool aSave) {
  if (!aIniContent) {
    std::string msg = std::string("O parâmetro não pode ser nil para realizar o ") + aName;
    SendTelemetryException(aName, "EkroConfigINIException", msg);
    throw EkroConfigINIException(msg, "");
  }
  // The component's own object: use it in place; replacing it would free
  // what the caller is handing in.
  if (aIniContent == FConfigINIOwned.get()) {
    FConfigINI = aIniContent;
    aSave ? SalvarConfiguracoes() : CarregarConfiguracoes();
    return;
  }
  // The raw pointer is cleared before the owner frees its object, so it is not left pointing at
  // freed memory. From the next assignment until restore runs, the component uses an object it
  // does not own.
  FConfigINI = nullptr;
  FConfigINIOwned.reset();
  FConfigINI = aIniContent;
  // Lets go of the caller's object, which may be freed as soon as the call returns. An empty
  // in-memory object takes its place, so GetConfigINI finds something in use and does not open the
  // default file; a later SaveConfig with an empty name goes to that memory object.
  auto restore = [this] {
    FConfigINIOwned = std::make_unique<TMemIniFile>();
    FConfigINI = FConfigINIOwned.get();
  };
  try {
    aSave ? SalvarConfiguracoes() : CarregarConfiguracoes();
  } catch (...) {
    // A failed save does not reach CargaFalhou, since it concerns values that were to be read.
    if (!aSave) Configuracao().CargaFalhou(aIniContent->FileName());
    // Needed on this path as well: without it the component would keep a pointer to the caller's
    // object after the exception.
    restore();
    throw;
  }
  restore();
}

void TkroCustomNFe::LoadConfig(TCustomIniFile* aIniContent) {
  CarregarDeIni(aIniContent, "LoadConfig", false);
}

// With a name, the component moves to that file and stays on it, so later saves without a name go
// there too. With an empty name it saves to whatever object is in use.
void TkroCustomNFe::SaveConfig(const std::string& aConfigFile) {
  if (!aConfigFile.empty()) {
    // Resolved before the current object is dropped, so a path that is refused leaves the
    // component on the file it had.
    std::string path = GetINIFilePath(aConfigFile);
    FConfigINI = nullptr;
    FConfigINIOwned = std::make_unique<TIniFile>(path);
    FConfigINI = FConfigINIOwned.get();
  }
  SalvarConfiguracoes();
}

void TkroCustomNFe::SaveConfig(TCustomIniFile* aIniContent) {
  CarregarDeIni(aIniContent, "SaveConfig", true);
}

void TkroNFe::LoadConfig(const std::string& aConfigFile) {
  TkroPastaLogErro pastaLogErro(DiretorioLogErro());
  try {
    // Must come before the load: ChavesConfig copies the section name into each row of the
    // component's section, and an empty one would look for the keys under no name.
    if (SectionINI().empty()) SetSectionINI("NFE");
    TkroCustomNFe::LoadConfig(aConfigFile);
    // After loading, so that the loaded switches apply.
    SendTelemetryPing("LoadConfig");
  } catch (const std::exception& e) {
    SendTelemetryException("LoadConfig", ClassNameOf(e), e.what());
    throw;
  }
}

void TkroNFe::LoadConfig(TCustomIniFile* aIniContent) {
  TkroPastaLogErro pastaLogErro(DiretorioLogErro());
  try {
    if (SectionINI().empty()) SetSectionINI("NFE");
    TkroCustomNFe::LoadConfig(aIniContent);
    // Sent after the load for the same reason as in the file version.
    SendTelemetryPing("LoadConfigContent");
  } catch (const std::exception& e) {
    SendTelemetryException("LoadConfigContent", ClassNameOf(e), e.what());
    throw;
  }
}

void TkroNFe::SaveConfig(const std::string& aConfigFile) {
  ExecutarPadraoC("SaveConfig", [&] {
    // The same default as in loading, so a component that was never loaded writes to the section a
    // later load will read.
    if (SectionINI().empty()) SetSectionINI("NFE");
    TkroCustomNFe::SaveConfig(aConfigFile);
  });
}

void TkroNFe::SaveConfig(TCustomIniFile* aIniContent) {
  ExecutarPadraoC("SaveConfigContent", [&] {
    if (SectionINI().empty()) SetSectionINI("NFE");
    TkroCustomNFe::SaveConfig(aIniContent);
  });
}

// Fills the table that loading and saving share: each row ties a section and key to a way of
// reading and writing one setting. A new setting is added here once and serves both directions.
// The rows hold this and the raw pointers d and m, so the two settings objects must not be
// replaced while the table is in use.
void TkroCustomNFe::ChavesConfig(std::vector<TChaveConfig>& aChaves) {
  // Copied, so the rows keep the section name that was current when they were made.
  const std::string s = FSectionINI;
  TDanfeSettings* d = FDanfeSettings.get();
  TkroEmailSettings* m = GetEmailSettings();
  using D = TDanfeSettings;
  using M = TkroEmailSettings;
  // Shorthand for a text row in the component's section. It captures by reference, so it must not
  // be kept beyond this method.
  auto texto = [&](auto&&... aArgs) { return internal::Texto(s, std::forward<decltype(aArgs)>(aArgs)...); };
  TChaveConfig caminho = Campo(s, "CaminhoCertificado", FCaminhoCertificado, "");
  TChaveConfig senhaCertificado = Segredo(s, "SenhaCertificado", FSenhaCertificado);
  // A certificate file the host cleared must not come back on the next load.
  caminho.Remover = senhaCertificado.Remover = [this] { return FCaminhoCertificado.empty(); };
  // Made as a local variable so that its flag can be cleared before the row is copied into the
  // list below; changing it after the insert would not reach the table.
  TChaveConfig cancelamento = Prop("DANFE", "ModeloRetratoCancelamento", d, &D::ModeloRetratoCancelamento,
                                   &D::SetModeloRetratoCancelamento, std::nullopt);
  cancelamento.Gravada = false;

  // The last argument of most rows is the value for a key the file lacks; nullopt means no fixed
  // default. DiretorioTemporario and TipoCertificado get theirs from the loop further down.
  // ChaveRepositorio and the TipoCertificado row both work on FTipoCertificado, so the certificate
  // kind is described by two keys.
  aChaves.insert(
      aChaves.end(),
      {
          texto(
              "DiretorioLogErro", [this] { return DiretorioLogErro(); },
              [this](const std::string& v) { SetDiretorioLogErro(v); }, "\\LogErro"),
          internal::ChaveRepositorio(s, FTipoCertificado),
          Campo(s, "IgnoreInvalidCertificates", FIgnoreInvalidCertificates, false),
          Campo(s, "CNPJ", FCNPJ, ""),
          Campo(s, "ArquivoServidoresHom", FArquivoServidoresHom, "nfeServidoresHom.ini"),
          Campo(s, "ArquivoServidoresProd", FArquivoServidoresProd, "nfeServidoresProd.ini"),
          Linha<int>(
              s, "Ambiente", [this] { return static_cast<int>(FAmbiente) + 1; },
              [this](const int& v) {
                // The file counts from 1 and the enum from 0: 1 is stored as ordinal 0 and 2 as
                // ordinal 1, and the getter adds the 1 back. Values such as 0 or 3 raise before
                // FAmbiente changes, so the cast below cannot produce a kind outside the two. The
                // default is 2, homologation.
                if (v != 1 && v != 2)
                  throw EkroNFeConfigException(
                      "Ambiente informado: %d não é suportado. Utilize: 1 (Produção) ou 2 (Homologação)", {v},
                      DiretorioLogErro());
                FAmbiente = static_cast<TAmbienteKind>(v - 1);
              },
              2),
          Campo(s, "DiretorioLog", FDiretorioLog, "\\Log"),
          Campo(s, "ValidarEsquema", FValidarEsquemaAntesEnvio, false),
          texto(
              "DiretorioTemplates", [this] { return FDiretorioTemplates; },
              [this](const std::string& v) { SetDiretorioTemplates(v); }, "\\Templates"),
          Campo(s, "DiretorioEsquemas", FDiretorioEsquemas, "\\Esquemas"),
          texto(
              "NomeCertificado",
              [this] {
                // The text of a string list ends its line with CRLF, which would break the key's
                // single line in the file. "Loja\r\n" is saved as "Loja"; a name without a line
                // break is left as it is.
                std::string nome = FNomeCertificado->Text();
                if (std::size_t p = nome.find("\r\n"); p != std::string::npos) nome.erase(p, 2);
                return nome;
              },
              [this](const std::string& v) { FNomeCertificado->SetText(v); }, ""),
          Segredo(s, "PinCode", FPincode),
          texto(
              "DiretorioTemporario", [this] { return DiretorioTemporario(); },
              [this](const std::string& v) { SetDiretorioTemporario(v); }, std::nullopt),
          texto(
              "ModoOperacao", [this] { return ModoOperacaoToString(FModoOperacao); },
              [this](const std::string& v) { FModoOperacao = StrToModoOperacao(UpperCase(v)); }, "Normal"),
          Campo(s, "SalvarLogsEmDisco", FSalvarLogsEmDisco, true),
          texto(
              "TipoCertificado", [this] { return TipoCertificadoToString(FTipoCertificado); },
              [this](const std::string& v) { FTipoCertificado = StrToTipoCertificado(v); }, std::nullopt),
          caminho,
          senhaCertificado,
          Campo(s, "ConexaoSegura", FConexaoSegura, true),
          Campo(s, "Proxy", FProxy, ""),
          Segredo(s, "Senha", FSenha),
          Campo(s, "Usuario", FUsuario, ""),
          Inteiro(Campo(s, "TimeOut", FTimeout, 0), 0),
          Campo(s, "CaracteresRemoverAcentos", FCaracteresRemoverAcentos, internal::kAcentos),
          texto(
              "VersaoManual", [this] { return VersaoManualToStr(fVersaoManual); },
              [this](const std::string& v) { SetVersaoManual(StrToVersaoManual(v)); }, std::nullopt),
          texto(
              "UF", [this] { return FUF; }, [this](const std::string& v) { SetUF(v); }, "SP"),
          Campo(s, "AnexarDanfePDF", fAnexarDanfe, true),
          Campo(s, "AtualizarArquivoServidores", FAtualizarArquivoServidores, true),
          Campo(s, "IdCSRT", FIdCSRT, ""),
          Segredo(s, "CSRT", FCSRT),
          Campo(s, "HttpLibs", FHttpLibs, ""),

          Prop("DANFE", "LogotipoEmitente", d, &D::LogotipoEmitente, &D::SetLogotipoEmitente, ""),
          Prop("DANFE", "FraseContingencia", d, &D::FraseContingencia, &D::SetFraseContingencia,
               std::nullopt),
          Prop("DANFE", "FraseHomologacao", d, &D::FraseHomologacao, &D::SetFraseHomologacao, std::nullopt),
          Prop("DANFE", "ModeloRetrato", d, &D::ModeloRetrato, &D::SetModeloRetrato, std::nullopt),
          Prop("DANFE", "ModeloPaisagem", d, &D::ModeloPaisagem, &D::SetModeloPaisagem, std::nullopt),
          Prop("DANFE", "ModeloDanfeSimplificado", d, &D::ModeloDanfeSimplificado,
               &D::SetModeloDanfeSimplificado, std::nullopt),
          Prop("DANFE", "LineDelimiter", d, &D::LineDelimiter, &D::SetLineDelimiter, std::nullopt),
          Prop("DANFE", "QtdeCopias", d, &D::QtdeCopias, &D::SetQtdeCopias, 1),
          Prop("DANFE", "InfCplMaxCol", d, &D::InfCplMaxCol, &D::SetInfCplMaxCol, 68),
          Prop("DANFE", "InfCplMaxRow", d, &D::InfCplMaxRow, &D::SetInfCplMaxRow, 7),
          Prop("DANFE", "InfCplQuebrarLinhaAut", d, &D::InfCplQuebrarLinhaAut, &D::SetInfCplQuebrarLinhaAut,
               false),
          Prop("DANFE", "ImprimirVolume", d, &D::ImprimirVolume, &D::SetImprimirVolume, false),
          Prop("DANFE", "ImprimirDuplicata", d, &D::ImprimirDuplicata, &D::SetImprimirDuplicata, true),
          Prop("DANFE", "MensagemPartilhaAutomatica", d, &D::MensagemPartilhaAutomatica,
               &D::SetMensagemPartilhaAutomatica, true),
          Prop("DANFE", "MensagemFCP", d, &D::MensagemFCP, &D::SetMensagemFCP, false),
          Prop("DANFE", "ImprimirUnidadeTributada", d, &D::ImprimirUnidadeTributada,
               &D::SetImprimirUnidadeTributada, false),
          Campo("DANFE", "DanfeSimplificado", FDanfeSimplificado, false),
          Prop("DANFE", "ModeloRTMCCe", d, &D::ModeloRTMCCe, &D::SetModeloRTMCCe, std::nullopt),
          Prop("DANFE", "ImprimirObsCont", d, &D::ImprimirObsCont, &D::SetImprimirObsCont, true),
          cancelamento,
          Linha<std::string>(
              "DANFE", "ImprimirFrenteVerso",
              [d] { return ImprimirFrenteVersoToStr(d->ImprimirFrenteVerso()); },
              [d](const std::string& v) { d->SetImprimirFrenteVerso(StrToImprimirFrenteVerso(v)); },
              "Desabilitado"),
          Prop("DANFE", "ImprimirLocalRetiradaEntrega", d, &D::ImprimirLocalRetiradaEntrega,
               &D::SetImprimirLocalRetiradaEntrega, false),

          Prop("MAIL", "Servidor", m, &M::ServidorSmtp, &M::SetServidorSmtp, ""),
          Prop("MAIL", "EmailRemetente", m, &M::EmailRemetente, &M::SetEmailRemetente, ""),
          Prop("MAIL", "Assunto", m, &M::Assunto, &M::SetAssunto, ""),
          Prop("MAIL", "Mensagem", m, &M::Mensagem, &M::SetMensagem, ""),
          Prop("MAIL", "Usuario", m, &M::Usuario, &M::SetUsuario, ""),
          Segredo(Prop("MAIL", "Senha", m, &M::Senha, &M::SetSenha, "")),
          Inteiro(Prop("MAIL", "TimeOut", m, &M::TimeOut, &M::SetTimeOut, 30000), 0),
          Prop("MAIL", "EmailDestinatario", m, &M::EmailDestinatario, &M::SetEmailDestinatario, ""),
          Prop("MAIL", "CCo", m, &M::CCo, &M::SetCCo, ""),
          Prop("MAIL", "CC", m, &M::CC, &M::SetCC, ""),
          Prop("MAIL", "Autenticacao", m, &M::Autenticacao, &M::SetAutenticacao, false),
          Inteiro(Prop("MAIL", "Porta", m, &M::Porta, &M::SetPorta, 0), 0, 65535),
          Prop("MAIL", "ConteudoHtml", m, &M::ConteudoHtml, &M::SetConteudoHtml, false),
          Prop("MAIL", "UseSecureBlackBox", m, &M::UseSecureBlackBox, &M::SetUseSecureBlackBox, false),
      });
  // Read defaults that depend on the moment of reading.
  for (TChaveConfig& c : aChaves) {
    // Key names such as Usuario, Senha and TimeOut occur in more than one section, so a row is
    // identified by section and key together.
    if (c.Secao != s) continue;
    // These lambdas run when a default is needed, not when the table is built. Ini() is therefore
    // the file being loaded at that moment, and its Repositorio value can supply the certificate
    // kind when TipoCertificado is absent.
    if (std::string(c.Chave) == "DiretorioTemporario")
      c.Padrao = [this] { return ExpandPath(GetVexaUtils()->GetSpecialDirectories(1)); };
    else if (std::string(c.Chave) == "TipoCertificado")
      c.Padrao = [this, s] { return TipoDoRepositorio(Ini().ReadString(s, "Repositorio", "")); };
  }
}

// Extends the base table with the rows of this class. The base loop that assigns late defaults has
// already run when they are added, so a row here that needs one must set Padrao itself.
void TkroNFe::ChavesConfig(std::vector<TChaveConfig>& aChaves) {
  TkroCustomNFe::ChavesConfig(aChaves);
  const std::string s = SectionINI();
  aChaves.push_back(Inteiro(Campo(s, "MaxSizeLoteEnvio", fMaxSizeLoteEnvio, 500), 1));
  // Goes through the setter, as the next row does, so a loaded folder gets the same treatment as
  // one assigned by the host.
  aChaves.push_back(Linha<std::string>(
      s, "DiretorioXmlDestinatario", [this] { return fDiretorioXmlDestinatario; },
      [this](const std::string& v) { SetDiretorioXmlDestinatario(v); }, "XmlDestinatario\\"));
  aChaves.push_back(Linha<std::string>(
      s, "DiretorioDownloads", [this] { return FDiretorioDownloads; },
      [this](const std::string& v) { SetDiretorioDownloads(v); }, "Downloads\\"));
}

// Every value is read and checked before any is set; when a setter still
// refuses one, the values set before it are put back.
void TkroCustomNFe::CarregarConfiguracoes() {
  // Ini() is called inside the try because it may have to open the default file; a failure there
  // is wrapped like a bad value.
  try {
    Configuracao().Carregar(Ini());
  } catch (const std::exception& e) {
    std::string msg = std::string("Erro ao carregar configurações: ") + e.what();
    SendTelemetryException("CarregarConfiguracoes", "EkroNFeConfigException", msg);
    // Whatever standard exception the load raised leaves as EkroNFeConfigException, with the cause
    // kept in the text. TkroNFe::LoadConfig catches it again and reports it under its own
    // operation name.
    throw EkroNFeConfigException(msg, DiretorioLogErro());
  }
}

// Every value is checked (and encrypted) before the file changes, and a file
// is then written at once.
void TkroCustomNFe::SalvarConfiguracoes() {
  try {
    // As in loading, Ini() is inside the try. It is the object chosen by SaveConfig or
    // CarregarDeIni just before, so those must set FConfigINI first.
    Configuracao().Salvar(Ini());
  } catch (const std::exception& e) {
    std::string msg = std::string("Erro ao salvar configurações: ") + e.what();
    SendTelemetryException("SalvarConfiguracoes", "EkroNFeConfigException", msg);
    throw EkroNFeConfigException(msg, DiretorioLogErro());
  }
}

}  // namespace kro
