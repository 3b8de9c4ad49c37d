// "cleConfig.ini": section CLE (or SectionINI) and section MAIL.
#include "cle/kroCLe.h"
#include "foundation/kroNFeUtils.h"

namespace kro::cle {

namespace {
constexpr const char* C_CLESECTION = "CLE";
constexpr const char* C_EMAILSECTION = "MAIL";

const char* Repositorio(TCertificadoKind k) {
  switch (k) {
    case TCertificadoKind::ckMemory:
      return "MEMORY_STORE";
    case TCertificadoKind::ckLocalMachine:
      return "LOCAL_MACHINE_STORE";
    case TCertificadoKind::ckActiveDiretory:
      return "ACTIVE_DIRECTORY_USER_STORE";
    case TCertificadoKind::ckSmartCard:
      return "SMART_CARD_USER_STORE";
    default:
      return "CURRENT_USER_STORE";
  }
}

const std::string kFalhaCarga =
    "Um problema foi encontrado durante o carregamento do arquivo de configuração: ";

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
    if (!FileExists(caminho))
      throw EkroCLeConfigException("Arquivo ini de configuração não foi encontrado em %s", {caminho});
    FConfigINI = std::make_unique<TIniFile>(caminho);
    CarregarConfiguracoes();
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
  struct Devolve {
    std::unique_ptr<TCustomIniFile>& alvo;
    ~Devolve() {
      (void)alvo.release();
      alvo = std::make_unique<TMemIniFile>();
    }
  };
  FConfigINI.reset(aIni);
  Devolve devolve{FConfigINI};
  (this->*aTrabalho)();
}

void TkroCle::SaveConfig(const std::string& aConfigFile) {
  Salvando([&] {
    if (!aConfigFile.empty()) FConfigINI = std::make_unique<TIniFile>(GetFilePath(aConfigFile));
    SalvarConfiguracoes();
  });
}

void TkroCle::SaveConfig(TCustomIniFile* aIniContent) {
  Salvando([&] { ComObjeto(aIniContent, "SaveConfig", &TkroCle::SalvarConfiguracoes); });
}

// Secrets are kept encrypted; a value without the prefix of encrypted values
// is one a hand-written file holds in the clear.
std::string TkroCle::ReadSecret(const std::string& aSection, const std::string& aKey) {
  const std::string v = FConfigINI->ReadString(aSection, aKey, "");
  return StartsText(kroVexaSecretPrefix, v) ? GetVexaUtils()->Decrypt(v) : v;
}

void TkroCle::WriteSecret(const std::string& aSection, const std::string& aKey, const std::string& aValue) {
  FConfigINI->WriteString(aSection, aKey, aValue.empty() ? std::string() : GetVexaUtils()->Encrypt(aValue));
}

void TkroCle::CarregarConfiguracoes() {
  if (FSectionINI.empty()) FSectionINI = C_CLESECTION;
  TCustomIniFile& ini = *FConfigINI;
  const std::string s = FSectionINI;
  FTipoCertificado = cle::StrToTipoCertificado(ini.ReadString(s, "TipoCertificado", "FILE"));
  FDiretorioTemplates = ini.ReadString(s, "DiretorioTemplates", "\\Templates\\Cle");
  FDiretorioEsquemas = ini.ReadString(s, "DiretorioEsquemas", "\\Esquemas\\Cle");
  FCNPJ = ini.ReadString(s, "CNPJ", "");
  FArquivoServidoresHom = ini.ReadString(s, "ArquivoServidoresHom", "cleServidoresHom.ini");
  FArquivoServidoresProd = ini.ReadString(s, "ArquivoServidoresProd", "cleServidoresProd.ini");
  FDiretorioLog = ini.ReadString(s, "DiretorioLog", "\\Log");
  // Only the two environments exist; any other number would send to a
  // servers file nobody chose.
  const int ambiente = ini.ReadInteger(s, "Ambiente", 2);
  if (ambiente != 1 && ambiente != 2)
    throw EkroCLeConfigException("Ambiente inválido no arquivo de configuração: %d (use 1 ou 2)",
                                 {TVarRec(ambiente)});
  FAmbiente = ambiente == 1 ? TAmbienteKind::akProducao : TAmbienteKind::akHomologacao;
  FValidarEsquemaAntesEnvio = ini.ReadInteger(s, "ValidarEsquema", 0) != 0;
  FNomeCertificado.SetText(ini.ReadString(s, "NomeCertificado", ""));
  SetPinCode(ReadSecret(s, "PinCode"));
  FConexaoSegura = ini.ReadInteger(s, "ConexaoSegura", 1) != 0;
  FProxy = ini.ReadString(s, "Proxy", "");
  FSenha = ReadSecret(s, "Senha");
  FUsuario = ini.ReadString(s, "Usuario", "");
  FTimeOut = ini.ReadInteger(s, "TimeOut", 0);
  SetUFOrigem(ini.ReadString(s, "UFOrigem", "SP"));

  const std::string m = C_EMAILSECTION;
  TkroEmailSettings& mail = *GetEmailSettings();
  mail.SetServidorSmtp(ini.ReadString(m, "Servidor", ""));
  mail.SetEmailRemetente(ini.ReadString(m, "EmailRemetente", ""));
  mail.SetEmailDestinatario(ini.ReadString(m, "EmailDestinatario", ""));
  mail.SetAssunto(ini.ReadString(m, "Assunto", ""));
  mail.SetMensagem(ini.ReadString(m, "Mensagem", ""));
  mail.SetUsuario(ini.ReadString(m, "Usuario", ""));
  mail.SetSenha(ReadSecret(m, "Senha"));
  mail.SetPorta(ini.ReadInteger(m, "Porta", 0));
  mail.SetAutenticacao(ini.ReadInteger(m, "Autenticacao", 0) != 0);
  mail.SetTimeOut(ini.ReadInteger(m, "TimeOut", 30000));
  mail.SetCCo(ini.ReadString(m, "CCo", ""));
  mail.SetCC(ini.ReadString(m, "CC", ""));
}

void TkroCle::SalvarConfiguracoes() {
  if (FSectionINI.empty()) FSectionINI = C_CLESECTION;
  TCustomIniFile& ini = *FConfigINI;
  const std::string s = FSectionINI;
  ini.WriteString(s, "Repositorio", Repositorio(FTipoCertificado));
  ini.WriteString(s, "TipoCertificado", cle::TipoCertificadoToString(FTipoCertificado));
  ini.WriteString(s, "UFOrigem", UFOrigem());
  ini.WriteString(s, "CNPJ", FCNPJ);
  ini.WriteString(s, "ArquivoServidoresHom", FArquivoServidoresHom);
  ini.WriteString(s, "ArquivoServidoresProd", FArquivoServidoresProd);
  ini.WriteInteger(s, "Ambiente", FAmbiente == TAmbienteKind::akProducao ? 1 : 2);
  ini.WriteString(s, "DiretorioLog", FDiretorioLog);
  ini.WriteInteger(s, "ValidarEsquema", FValidarEsquemaAntesEnvio ? 1 : 0);
  ini.WriteString(s, "DiretorioTemplates", FDiretorioTemplates);
  ini.WriteString(s, "DiretorioEsquemas", FDiretorioEsquemas);
  ini.WriteString(s, "NomeCertificado",
                  StringReplace(FNomeCertificado.Text(), "\r\n", "", TReplaceFlag::None));
  WriteSecret(s, "PinCode", FPinCode);
  ini.WriteInteger(s, "ConexaoSegura", FConexaoSegura ? 1 : 0);
  ini.WriteString(s, "Proxy", FProxy);
  WriteSecret(s, "Senha", FSenha);
  ini.WriteString(s, "Usuario", FUsuario);
  ini.WriteInteger(s, "TimeOut", FTimeOut);

  const std::string m = C_EMAILSECTION;
  TkroEmailSettings& mail = *GetEmailSettings();
  ini.WriteString(m, "Servidor", mail.ServidorSmtp());
  ini.WriteString(m, "EmailRemetente", mail.EmailRemetente());
  ini.WriteString(m, "Assunto", mail.Assunto());
  ini.WriteString(m, "Mensagem", mail.Mensagem());
  ini.WriteString(m, "Usuario", mail.Usuario());
  WriteSecret(m, "Senha", mail.Senha());
  ini.WriteInteger(m, "TimeOut", mail.TimeOut());
  ini.WriteString(m, "EmailDestinatario", mail.EmailDestinatario());
  ini.WriteString(m, "CCo", mail.CCo());
  ini.WriteString(m, "CC", mail.CC());
  ini.WriteInteger(m, "Autenticacao", mail.Autenticacao() ? 1 : 0);
  ini.WriteInteger(m, "Porta", mail.Porta());
}

}  // namespace kro::cle
