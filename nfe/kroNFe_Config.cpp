// The configuration file "nfeConfig.ini": file name rules, loading and saving
// every key of the component's section and of the sections MAIL and DANFE.
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeUtils_Enums.h"
#include "nfe/kroNFe.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vcl/kroVclIniFiles.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {

namespace {

const char* Repositorio(TCertificadoKind aKind) {
  switch (aKind) {
    case TCertificadoKind::ckMemory:
      return "MEMORY_STORE";
    case TCertificadoKind::ckLocalMachine:
      return "LOCAL_MACHINE_STORE";
    case TCertificadoKind::ckFile:
      return "CURRENT_USER_STORE";
    case TCertificadoKind::ckActiveDiretory:
      return "ACTIVE_DIRECTORY_USER_STORE";
    case TCertificadoKind::ckSmartCard:
      return "SMART_CARD_USER_STORE";
  }
  return "";
}

}  // namespace

std::string TkroCustomNFe::GetINIFilePath(const std::string& aPath) {
  const std::string nome = RetornaNomeArquivoConfig();
  const std::string host = GetActualDir();
  if (aPath.empty()) return host + nome;
  std::string path = NativePath(aPath);
  std::string expandido = ExpandPath(path);
  if (FileExists(expandido)) return expandido;
  if (DirectoryExists(path)) {
    std::size_t barra = path.find_last_of(PathDelim);
    return (barra == std::string::npos ? std::string() : path.substr(0, barra + 1)) + nome;
  }
  std::string pasta = ExtractFilePath(path);
  std::string arquivo = ExtractFileName(path);
  if (!pasta.empty() && DirectoryExists(pasta) && !arquivo.empty()) return path;
  if (!arquivo.empty() && FileExists(host + arquivo)) return host + arquivo;
  if (!arquivo.empty() && pasta.empty()) return host + arquivo;
  return host + nome;
}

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
  if (!FileExists(path))
    throw EkroConfigINIException("Arquivo %s não foi encontrado", {path}, DiretorioLogErro());
  FConfigINI = nullptr;
  FConfigINIOwned = std::make_unique<TIniFile>(path);
  FConfigINI = FConfigINIOwned.get();
  CarregarConfiguracoes();
}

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
  FConfigINI = nullptr;
  FConfigINIOwned.reset();
  FConfigINI = aIniContent;
  auto restore = [this] {
    FConfigINIOwned = std::make_unique<TMemIniFile>();
    FConfigINI = FConfigINIOwned.get();
  };
  try {
    aSave ? SalvarConfiguracoes() : CarregarConfiguracoes();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void TkroCustomNFe::LoadConfig(TCustomIniFile* aIniContent) {
  CarregarDeIni(aIniContent, "LoadConfig", false);
}

void TkroCustomNFe::SaveConfig(const std::string& aConfigFile) {
  if (!aConfigFile.empty()) {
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
    SendTelemetryPing("LoadConfigContent");
  } catch (const std::exception& e) {
    SendTelemetryException("LoadConfigContent", ClassNameOf(e), e.what());
    throw;
  }
}

void TkroNFe::SaveConfig(const std::string& aConfigFile) {
  ExecutarPadraoC("SaveConfig", [&] {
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

// Secrets are kept encrypted; a value without the prefix of encrypted values
// is one an older file holds in the clear.
std::string TkroCustomNFe::ReadSecret(const std::string& aSection, const std::string& aKey) {
  std::string value = Ini().ReadString(aSection, aKey, "");
  if (StartsText(kroVexaSecretPrefix, value)) return GetVexaUtils()->Decrypt(value);
  return value;
}

void TkroCustomNFe::WriteSecret(const std::string& aSection, const std::string& aKey,
                                const std::string& aValue) {
  Ini().WriteString(aSection, aKey, aValue.empty() ? std::string() : GetVexaUtils()->Encrypt(aValue));
}

void TkroCustomNFe::CarregarConfiguracoes() {
  try {
    TCustomIniFile& ini = Ini();
    const std::string s = FSectionINI;
    SetDiretorioLogErro(ini.ReadString(s, "DiretorioLogErro", "\\LogErro"));
    SetVersaoManual(StrToVersaoManual(ini.ReadString(s, "VersaoManual", VersaoManualToStr(fVersaoManual))));
    FTipoCertificado = StrToTipoCertificado(ini.ReadString(s, "TipoCertificado", ""));
    SetDiretorioTemplates(ini.ReadString(s, "DiretorioTemplates", "\\Templates"));
    FDiretorioEsquemas = ini.ReadString(s, "DiretorioEsquemas", "\\Esquemas");
    FCNPJ = ini.ReadString(s, "CNPJ", "");
    FArquivoServidoresHom = ini.ReadString(s, "ArquivoServidoresHom", "nfeServidoresHom.ini");
    FArquivoServidoresProd = ini.ReadString(s, "ArquivoServidoresProd", "nfeServidoresProd.ini");
    FDiretorioLog = ini.ReadString(s, "DiretorioLog", "\\Log");
    int ambiente = ini.ReadInteger(s, "Ambiente", 2);
    if (ambiente != 1 && ambiente != 2)
      throw EkroNFeConfigException(
          "Ambiente informado: %d não é suportado. Utilize: 1 (Produção) ou 2 (Homologação)", {ambiente},
          DiretorioLogErro());
    FAmbiente = static_cast<TAmbienteKind>(ambiente - 1);
    FValidarEsquemaAntesEnvio = ini.ReadBool(s, "ValidarEsquema", false);
    FIgnoreInvalidCertificates = ini.ReadBool(s, "IgnoreInvalidCertificates", false);
    FNomeCertificado->SetText(ini.ReadString(s, "NomeCertificado", ""));
    FPincode = ReadSecret(s, "PinCode");
    FConexaoSegura = ini.ReadBool(s, "ConexaoSegura", true);
    FProxy = ini.ReadString(s, "Proxy", "");
    FSenha = ReadSecret(s, "Senha");
    FUsuario = ini.ReadString(s, "Usuario", "");
    FTimeout = ini.ReadInteger(s, "TimeOut", 0);
    FCaracteresRemoverAcentos = ini.ReadString(s, "CaracteresRemoverAcentos", internal::kAcentos);
    SetUF(ini.ReadString(s, "UF", "SP"));
    FCaminhoCertificado = ini.ReadString(s, "CaminhoCertificado", "");
    FSenhaCertificado = ReadSecret(s, "SenhaCertificado");
    SetDiretorioTemporario(
        ini.ReadString(s, "DiretorioTemporario", ExpandPath(GetVexaUtils()->GetSpecialDirectories(1))));
    FModoOperacao = StrToModoOperacao(UpperCase(ini.ReadString(s, "ModoOperacao", "Normal")));
    FSalvarLogsEmDisco = ini.ReadBool(s, "SalvarLogsEmDisco", true);
    fAnexarDanfe = ini.ReadBool(s, "AnexarDanfePDF", true);
    FAtualizarArquivoServidores = ini.ReadBool(s, "AtualizarArquivoServidores", true);
    FIdCSRT = ini.ReadString(s, "IdCSRT", "");
    FCSRT = ReadSecret(s, "CSRT");
    FHttpLibs = ini.ReadString(s, "HttpLibs", "");

    TkroEmailSettings* mail = GetEmailSettings();
    mail->SetServidorSmtp(ini.ReadString("MAIL", "Servidor", ""));
    mail->SetEmailRemetente(ini.ReadString("MAIL", "EmailRemetente", ""));
    mail->SetEmailDestinatario(ini.ReadString("MAIL", "EmailDestinatario", ""));
    mail->SetAssunto(ini.ReadString("MAIL", "Assunto", ""));
    mail->SetMensagem(ini.ReadString("MAIL", "Mensagem", ""));
    mail->SetUsuario(ini.ReadString("MAIL", "Usuario", ""));
    mail->SetSenha(ReadSecret("MAIL", "Senha"));
    mail->SetPorta(ini.ReadInteger("MAIL", "Porta", 0));
    mail->SetAutenticacao(ini.ReadBool("MAIL", "Autenticacao", false));
    mail->SetTimeOut(ini.ReadInteger("MAIL", "TimeOut", 30000));
    mail->SetCCo(ini.ReadString("MAIL", "CCo", ""));
    mail->SetCC(ini.ReadString("MAIL", "CC", ""));
    mail->SetConteudoHtml(ini.ReadBool("MAIL", "ConteudoHtml", false));
    mail->SetUseSecureBlackBox(ini.ReadBool("MAIL", "UseSecureBlackBox", false));

    TDanfeSettings& d = *FDanfeSettings;
    const char* D = "DANFE";
    d.SetFraseHomologacao(ini.ReadString(D, "FraseHomologacao", d.FraseHomologacao()));
    d.SetLogotipoEmitente(ini.ReadString(D, "LogotipoEmitente", ""));
    d.SetFraseContingencia(ini.ReadString(D, "FraseContingencia", d.FraseContingencia()));
    d.SetModeloRetrato(ini.ReadString(D, "ModeloRetrato", d.ModeloRetrato()));
    d.SetModeloPaisagem(ini.ReadString(D, "ModeloPaisagem", d.ModeloPaisagem()));
    d.SetModeloDanfeSimplificado(ini.ReadString(D, "ModeloDanfeSimplificado", d.ModeloDanfeSimplificado()));
    d.SetLineDelimiter(ini.ReadString(D, "LineDelimiter", d.LineDelimiter()));
    d.SetQtdeCopias(ini.ReadInteger(D, "QtdeCopias", 1));
    d.SetInfCplMaxCol(ini.ReadInteger(D, "InfCplMaxCol", 68));
    d.SetInfCplMaxRow(ini.ReadInteger(D, "InfCplMaxRow", 7));
    d.SetInfCplQuebrarLinhaAut(ini.ReadBool(D, "InfCplQuebrarLinhaAut", false));
    d.SetImprimirVolume(ini.ReadBool(D, "ImprimirVolume", false));
    d.SetImprimirDuplicata(ini.ReadBool(D, "ImprimirDuplicata", true));
    d.SetMensagemPartilhaAutomatica(ini.ReadBool(D, "MensagemPartilhaAutomatica", true));
    d.SetMensagemFCP(ini.ReadBool(D, "MensagemFCP", false));
    d.SetImprimirUnidadeTributada(ini.ReadBool(D, "ImprimirUnidadeTributada", false));
    FDanfeSimplificado = ini.ReadBool(D, "DanfeSimplificado", false);
    d.SetModeloRTMCCe(ini.ReadString(D, "ModeloRTMCCe", d.ModeloRTMCCe()));
    d.SetImprimirObsCont(ini.ReadBool(D, "ImprimirObsCont", true));
    d.SetModeloRetratoCancelamento(
        ini.ReadString(D, "ModeloRetratoCancelamento", d.ModeloRetratoCancelamento()));
    d.SetImprimirFrenteVerso(
        StrToImprimirFrenteVerso(ini.ReadString(D, "ImprimirFrenteVerso", "Desabilitado")));
    d.SetImprimirLocalRetiradaEntrega(ini.ReadBool(D, "ImprimirLocalRetiradaEntrega", false));
  } catch (const std::exception& e) {
    std::string msg = std::string("Erro ao carregar configurações: ") + e.what();
    SendTelemetryException("CarregarConfiguracoes", "EkroNFeConfigException", msg);
    throw EkroNFeConfigException(msg, DiretorioLogErro());
  }
}

void TkroCustomNFe::SalvarConfiguracoes() {
  try {
    TCustomIniFile& ini = Ini();
    const std::string s = FSectionINI;
    ini.WriteString(s, "DiretorioLogErro", DiretorioLogErro());
    ini.WriteString(s, "Repositorio", Repositorio(FTipoCertificado));
    ini.WriteBool(s, "IgnoreInvalidCertificates", FIgnoreInvalidCertificates);
    ini.WriteString(s, "CNPJ", FCNPJ);
    ini.WriteString(s, "ArquivoServidoresHom", FArquivoServidoresHom);
    ini.WriteString(s, "ArquivoServidoresProd", FArquivoServidoresProd);
    ini.WriteInteger(s, "Ambiente", static_cast<int>(FAmbiente) + 1);
    ini.WriteString(s, "DiretorioLog", FDiretorioLog);
    ini.WriteBool(s, "ValidarEsquema", FValidarEsquemaAntesEnvio);
    ini.WriteString(s, "DiretorioTemplates", FDiretorioTemplates);
    ini.WriteString(s, "DiretorioEsquemas", FDiretorioEsquemas);
    std::string nome = FNomeCertificado->Text();
    if (std::size_t p = nome.find("\r\n"); p != std::string::npos) nome.erase(p, 2);
    ini.WriteString(s, "NomeCertificado", nome);
    WriteSecret(s, "PinCode", FPincode);
    ini.WriteString(s, "DiretorioTemporario", DiretorioTemporario());
    ini.WriteString(s, "ModoOperacao", ModoOperacaoToString(FModoOperacao));
    ini.WriteBool(s, "SalvarLogsEmDisco", FSalvarLogsEmDisco);
    ini.WriteString(s, "TipoCertificado", TipoCertificadoToString(FTipoCertificado));
    IHttpSettings& http = GetVexa()->HttpSettings();
    std::string caminho = http.CertificatePath();
    if (!caminho.empty()) {
      ini.WriteString(s, "CaminhoCertificado", caminho);
      WriteSecret(s, "SenhaCertificado", http.CertificatePassword());
    } else {
      // A certificate file the host cleared must not come back on the next load.
      ini.DeleteKey(s, "CaminhoCertificado");
      ini.DeleteKey(s, "SenhaCertificado");
    }
    ini.WriteBool(s, "ConexaoSegura", FConexaoSegura);
    ini.WriteString(s, "Proxy", FProxy);
    WriteSecret(s, "Senha", FSenha);
    ini.WriteString(s, "Usuario", FUsuario);
    ini.WriteInteger(s, "TimeOut", FTimeout);
    ini.WriteString(s, "CaracteresRemoverAcentos", FCaracteresRemoverAcentos);
    ini.WriteString(s, "VersaoManual", VersaoManualToStr(fVersaoManual));
    ini.WriteString(s, "UF", FUF);
    ini.WriteBool(s, "AnexarDanfePDF", fAnexarDanfe);
    ini.WriteBool(s, "AtualizarArquivoServidores", FAtualizarArquivoServidores);
    ini.WriteString(s, "IdCSRT", FIdCSRT);
    WriteSecret(s, "CSRT", FCSRT);
    ini.WriteString(s, "HttpLibs", FHttpLibs);

    const TDanfeSettings& d = *FDanfeSettings;
    const char* D = "DANFE";
    ini.WriteString(D, "LogotipoEmitente", d.LogotipoEmitente());
    ini.WriteString(D, "FraseContingencia", d.FraseContingencia());
    ini.WriteString(D, "FraseHomologacao", d.FraseHomologacao());
    ini.WriteString(D, "ModeloRetrato", d.ModeloRetrato());
    ini.WriteString(D, "ModeloPaisagem", d.ModeloPaisagem());
    ini.WriteString(D, "ModeloDanfeSimplificado", d.ModeloDanfeSimplificado());
    ini.WriteString(D, "LineDelimiter", d.LineDelimiter());
    ini.WriteInteger(D, "QtdeCopias", d.QtdeCopias());
    ini.WriteInteger(D, "InfCplMaxCol", d.InfCplMaxCol());
    ini.WriteInteger(D, "InfCplMaxRow", d.InfCplMaxRow());
    ini.WriteBool(D, "InfCplQuebrarLinhaAut", d.InfCplQuebrarLinhaAut());
    ini.WriteBool(D, "ImprimirVolume", d.ImprimirVolume());
    ini.WriteBool(D, "ImprimirDuplicata", d.ImprimirDuplicata());
    ini.WriteBool(D, "MensagemPartilhaAutomatica", d.MensagemPartilhaAutomatica());
    ini.WriteBool(D, "MensagemFCP", d.MensagemFCP());
    ini.WriteBool(D, "ImprimirUnidadeTributada", d.ImprimirUnidadeTributada());
    ini.WriteBool(D, "DanfeSimplificado", FDanfeSimplificado);
    ini.WriteString(D, "ModeloRTMCCe", d.ModeloRTMCCe());
    ini.WriteBool(D, "ImprimirObsCont", d.ImprimirObsCont());
    ini.WriteString(D, "ImprimirFrenteVerso", ImprimirFrenteVersoToStr(d.ImprimirFrenteVerso()));
    ini.WriteBool(D, "ImprimirLocalRetiradaEntrega", d.ImprimirLocalRetiradaEntrega());

    TkroEmailSettings* mail = GetEmailSettings();
    ini.WriteString("MAIL", "Servidor", mail->ServidorSmtp());
    ini.WriteString("MAIL", "EmailRemetente", mail->EmailRemetente());
    ini.WriteString("MAIL", "Assunto", mail->Assunto());
    ini.WriteString("MAIL", "Mensagem", mail->Mensagem());
    ini.WriteString("MAIL", "Usuario", mail->Usuario());
    WriteSecret("MAIL", "Senha", mail->Senha());
    ini.WriteInteger("MAIL", "TimeOut", mail->TimeOut());
    ini.WriteString("MAIL", "EmailDestinatario", mail->EmailDestinatario());
    ini.WriteString("MAIL", "CCo", mail->CCo());
    ini.WriteString("MAIL", "CC", mail->CC());
    ini.WriteBool("MAIL", "Autenticacao", mail->Autenticacao());
    ini.WriteInteger("MAIL", "Porta", mail->Porta());
    ini.WriteBool("MAIL", "ConteudoHtml", mail->ConteudoHtml());
    ini.WriteBool("MAIL", "UseSecureBlackBox", mail->UseSecureBlackBox());
  } catch (const std::exception& e) {
    std::string msg = std::string("Erro ao salvar configurações: ") + e.what();
    SendTelemetryException("SalvarConfiguracoes", "EkroNFeConfigException", msg);
    throw EkroNFeConfigException(msg, DiretorioLogErro());
  }
}

void TkroNFe::CarregarConfiguracoes() {
  TkroCustomNFe::CarregarConfiguracoes();
  TCustomIniFile& ini = Ini();
  const std::string s = SectionINI();
  SetMaxSizeLoteEnvio(ini.ReadInteger(s, "MaxSizeLoteEnvio", 500));
  SetDiretorioXmlDestinatario(ini.ReadString(s, "DiretorioXmlDestinatario", "XmlDestinatario\\"));
  SetDiretorioDownloads(ini.ReadString(s, "DiretorioDownloads", "Downloads\\"));
}

void TkroNFe::SalvarConfiguracoes() {
  TkroCustomNFe::SalvarConfiguracoes();
  TCustomIniFile& ini = Ini();
  const std::string s = SectionINI();
  ini.WriteInteger(s, "MaxSizeLoteEnvio", MaxSizeLoteEnvio());
  ini.WriteString(s, "DiretorioXmlDestinatario", fDiretorioXmlDestinatario);
  ini.WriteString(s, "DiretorioDownloads", FDiretorioDownloads);
}

}  // namespace kro
