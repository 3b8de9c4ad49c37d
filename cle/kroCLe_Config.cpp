// "cleConfig.ini": section CLE (or SectionINI) and section MAIL, one table
// of keys that loading and saving both walk, by the rules of every
// configuration file of the library.
#include <optional>

#include "cle/kroCLe.h"
#include "foundation/kroConfigChaves_Internal.h"
#include "foundation/kroNFeUtils.h"

namespace kro::cle {

namespace {
// The helpers of the table of keys.
using namespace internal;

constexpr const char* C_CLESECTION = "CLE";
constexpr const char* C_EMAILSECTION = "MAIL";

const std::string kFalhaCarga =
    "Um problema foi encontrado durante o carregamento do arquivo de configuração: ";

// The text goes to the constructor that takes no arguments, so a % in a path or message is not
// read as a format. An EkroCLeConfigException thrown inside is wrapped as well, so the caller sees
// its text in quotes after the prefix.
template <class F>
void Carregando(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    throw EkroCLeConfigException(kFalhaCarga + "\"" + e.what() + "\"");
  }
}

template <class F>
void Salvando(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    throw EkroCLeConfigException(e.what());
  }
}
}  // namespace

// Tries the path as a file, then as a directory, then its bare file name in GetActualDir. For
// example, a missing "D:\old\my.ini" resolves to my.ini in that directory if it exists there.
// Otherwise the path comes back unchanged: LoadConfig then reports it as not found, while
// SaveConfig uses it as the target. GetActualDir is joined without a delimiter, so its result must
// end with one.
std::string TkroCle::GetFilePath(const std::string& aPath) {
  if (aPath.empty()) return GetActualDir() + RetornaNomeArquivoConfig();
  if (FileExists(aPath)) return ExpandPath(aPath);
  if (DirectoryExists(aPath)) return IncludeTrailingPathDelimiter(aPath) + RetornaNomeArquivoConfig();
  if (const std::string aqui = GetActualDir() + ExtractFileName(aPath); FileExists(aqui)) return aqui;
  return aPath;
}

void TkroCle::LoadConfig(const std::string& aConfigFile) {
  Carregando([&] {
    const std::string caminho = GetFilePath(aConfigFile);
    if (DirectoryExists(caminho)) throw EkroCLeConfigException(internal::NaoEArquivo(caminho));
    if (!FileExists(caminho))
      throw EkroCLeConfigException("Arquivo ini de configuração não foi encontrado em %s", {caminho});
    // A failed load leaves the component on the file it had.
    std::unique_ptr<TCustomIniFile> anterior = std::move(FConfigINI);
    FConfigINI = std::make_unique<TIniFile>(caminho);
    try {
      CarregarConfiguracoes();
    } catch (...) {
      // Done before the rethrow, so the component is back on its earlier object when Carregando
      // builds the final message. On success, anterior frees that object as the lambda ends.
      FConfigINI = std::move(anterior);
      Configuracao().CargaFalhou(caminho);
      throw;
    }
  });
}

void TkroCle::LoadConfig(TCustomIniFile* aIniContent) {
  Carregando([&] { ComObjeto(aIniContent, "LoadConfig", &TkroCle::CarregarConfiguracoes); });
}

// The caller keeps its object: ours works on it, then holds an empty
// in-memory one bound to no file, also when the work fails.
void TkroCle::ComObjeto(TCustomIniFile* aIni, const char* aVerbo, void (TkroCle::*aTrabalho)()) {
  if (!aIni)
    throw EkroCLeConfigException(std::string("O parâmetro não pode ser nil para realizar ") + aVerbo);
  // Its destructor runs on normal return and on an exception alike. It uses release() because the
  // unique_ptr would otherwise delete an object that belongs to the caller.
  struct Devolve {
    std::unique_ptr<TCustomIniFile>& alvo;
    ~Devolve() {
      (void)alvo.release();
      alvo = std::make_unique<TMemIniFile>();
    }
  };
  // This destroys the object held before, so the component does not go back to its previous file
  // when the work ends.
  FConfigINI.reset(aIni);
  Devolve devolve{FConfigINI};
  try {
    (this->*aTrabalho)();
  } catch (...) {
    // ComObjeto serves loading and saving; only a failed load is reported to the table of keys.
    if (aTrabalho == &TkroCle::CarregarConfiguracoes) Configuracao().CargaFalhou(aIni->FileName());
    throw;
  }
}

void TkroCle::SaveConfig(const std::string& aConfigFile) {
  Salvando([&] {
    // A given path rebinds the component to that file, so later saves without a path go there too.
    // An empty path writes to whatever FConfigINI holds, which after a call with a caller's object
    // is the in-memory one.
    if (!aConfigFile.empty()) FConfigINI = std::make_unique<TIniFile>(GetFilePath(aConfigFile));
    SalvarConfiguracoes();
  });
}

void TkroCle::SaveConfig(TCustomIniFile* aIniContent) {
  Salvando([&] { ComObjeto(aIniContent, "SaveConfig", &TkroCle::SalvarConfiguracoes); });
}

// Built on first use and kept. Both callbacks capture this, so the table must not be used after
// the component is gone.
internal::TConfigChaves& TkroCle::Configuracao() {
  if (!FConfiguracao)
    FConfiguracao = std::make_unique<internal::TConfigChaves>(
        [this](std::vector<TChaveConfig>& aChaves) { ChavesConfig(aChaves); },
        [this] { return GetVexaUtils(); });
  return *FConfiguracao;
}

// The keys in the order in which the file is written.
void TkroCle::ChavesConfig(std::vector<TChaveConfig>& aChaves) {
  // Usuario, Senha and TimeOut occur in both sections, so the section name is what tells those
  // entries apart.
  const std::string s = FSectionINI;
  const std::string m = C_EMAILSECTION;
  TkroEmailSettings* mail = GetEmailSettings();
  using M = TkroEmailSettings;
  auto texto = [&](auto&&... aArgs) { return internal::Texto(s, std::forward<decltype(aArgs)>(aArgs)...); };
  // Each entry ties a key to its section, its default and the member or accessor pair behind it,
  // so a new setting needs just one entry to be both loaded and saved. NomeCertificado drops a
  // line break from the list's text: "ABC\r\n" is saved as "ABC".
  aChaves.insert(
      aChaves.end(),
      {
          internal::ChaveRepositorio(s, FTipoCertificado),
          texto(
              "TipoCertificado", [this] { return cle::TipoCertificadoToString(FTipoCertificado); },
              [this](const std::string& v) { FTipoCertificado = cle::StrToTipoCertificado(v); }, "FILE"),
          texto(
              "UFOrigem", [this] { return UFOrigem(); }, [this](const std::string& v) { SetUFOrigem(v); },
              "SP"),
          Campo(s, "CNPJ", FCNPJ, ""),
          Campo(s, "ArquivoServidoresHom", FArquivoServidoresHom, "cleServidoresHom.ini"),
          Campo(s, "ArquivoServidoresProd", FArquivoServidoresProd, "cleServidoresProd.ini"),
          // Only the two environments exist; any other number would send to
          // a servers file nobody chose.
          Inteiro(Linha<int>(
                      s, "Ambiente", [this] { return FAmbiente == TAmbienteKind::akProducao ? 1 : 2; },
                      [this](const int& v) {
                        // 1 selects akProducao and 2 akHomologacao; the getter above returns the
                        // same numbers, so a save and reload keeps the choice.
                        FAmbiente = v == 1 ? TAmbienteKind::akProducao : TAmbienteKind::akHomologacao;
                      },
                      2),
                  1, 2),
          Campo(s, "DiretorioLog", FDiretorioLog, "\\Log"),
          Campo(s, "ValidarEsquema", FValidarEsquemaAntesEnvio, false),
          Campo(s, "DiretorioTemplates", FDiretorioTemplates, "\\Templates\\Cle"),
          Campo(s, "DiretorioEsquemas", FDiretorioEsquemas, "\\Esquemas\\Cle"),
          texto(
              "NomeCertificado",
              [this] { return StringReplace(FNomeCertificado.Text(), "\r\n", "", TReplaceFlag::None); },
              [this](const std::string& v) { FNomeCertificado.SetText(v); }, ""),
          Segredo(texto(
              "PinCode", [this] { return FPinCode; }, [this](const std::string& v) { SetPinCode(v); }, "")),
          Campo(s, "ConexaoSegura", FConexaoSegura, true),
          Campo(s, "Proxy", FProxy, ""),
          Segredo(s, "Senha", FSenha),
          Campo(s, "Usuario", FUsuario, ""),
          Inteiro(Campo(s, "TimeOut", FTimeOut, 0), 0),

          Prop(m, "Servidor", mail, &M::ServidorSmtp, &M::SetServidorSmtp, ""),
          Prop(m, "EmailRemetente", mail, &M::EmailRemetente, &M::SetEmailRemetente, ""),
          Prop(m, "Assunto", mail, &M::Assunto, &M::SetAssunto, ""),
          Prop(m, "Mensagem", mail, &M::Mensagem, &M::SetMensagem, ""),
          Prop(m, "Usuario", mail, &M::Usuario, &M::SetUsuario, ""),
          Segredo(Prop(m, "Senha", mail, &M::Senha, &M::SetSenha, "")),
          Inteiro(Prop(m, "TimeOut", mail, &M::TimeOut, &M::SetTimeOut, 30000), 0),
          Prop(m, "EmailDestinatario", mail, &M::EmailDestinatario, &M::SetEmailDestinatario, ""),
          Prop(m, "CCo", mail, &M::CCo, &M::SetCCo, ""),
          Prop(m, "CC", mail, &M::CC, &M::SetCC, ""),
          Prop(m, "Autenticacao", mail, &M::Autenticacao, &M::SetAutenticacao, false),
          Inteiro(Prop(m, "Porta", mail, &M::Porta, &M::SetPorta, 0), 0, 65535),
      });
}

void TkroCle::CarregarConfiguracoes() {
  // The name must be settled before Carregar, because ChavesConfig copies FSectionINI into the
  // keys. A name set earlier is kept; an empty one becomes "CLE" and stays so for later calls.
  if (FSectionINI.empty()) FSectionINI = C_CLESECTION;
  Configuracao().Carregar(*FConfigINI);
}

// Applies the same default as loading, so a component saved before it was ever loaded writes to
// the section that a later load reads.
void TkroCle::SalvarConfiguracoes() {
  if (FSectionINI.empty()) FSectionINI = C_CLESECTION;
  Configuracao().Salvar(*FConfigINI);
}

}  // namespace kro::cle
