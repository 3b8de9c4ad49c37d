// The configuration file "nfeConfig.ini": file name rules, and one table of
// keys (the component's section, MAIL and DANFE) that loading and saving both
// walk.
#include <optional>
#include <type_traits>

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

using internal::TChaveConfig;
using internal::TTipoChave;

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

// An older file may name the store only by Repositorio.
std::string TipoDoRepositorio(const std::string& aRepositorio) {
  for (TCertificadoKind k :
       {TCertificadoKind::ckMemory, TCertificadoKind::ckLocalMachine, TCertificadoKind::ckFile,
        TCertificadoKind::ckActiveDiretory, TCertificadoKind::ckSmartCard})
    if (SameText(aRepositorio, Repositorio(k))) return TipoCertificadoToString(k);
  return "";
}

template <class T>
std::string ParaTexto(const T& aValor) {
  if constexpr (std::is_same_v<T, bool>)
    return aValor ? "1" : "0";
  else if constexpr (std::is_same_v<T, int>)
    return std::to_string(aValor);
  else
    return std::string(aValor);
}

template <class T>
T DeTexto(const std::string& aTexto) {
  if constexpr (std::is_same_v<T, bool>)
    return aTexto == "1";
  else if constexpr (std::is_same_v<T, int>)
    return ParseIniInteger(aTexto).value_or(0);
  else
    return aTexto;
}

template <class T>
TChaveConfig Linha(std::string aSecao, const char* aChave, std::function<T()> aLer,
                   std::function<void(const T&)> aDefinir, std::optional<T> aPadrao) {
  TTipoChave tipo = std::is_same_v<T, bool>  ? TTipoChave::Logico
                    : std::is_same_v<T, int> ? TTipoChave::Inteiro
                                             : TTipoChave::Texto;
  TChaveConfig c{std::move(aSecao), aChave, tipo};
  if (aPadrao) c.Padrao = [v = ParaTexto(*aPadrao)] { return v; };
  c.Valor = [aLer] { return ParaTexto(aLer()); };
  c.Definir = [aDefinir](const std::string& v) { aDefinir(DeTexto<T>(v)); };
  return c;
}

// A key held in a plain field.
template <class T>
TChaveConfig Campo(const std::string& aSecao, const char* aChave, T& aCampo,
                   std::type_identity_t<std::optional<T>> aPadrao) {
  return Linha<T>(
      aSecao, aChave, [&aCampo] { return aCampo; }, [&aCampo](const T& v) { aCampo = v; }, aPadrao);
}

TChaveConfig Segredo(const std::string& aSecao, const char* aChave, std::string& aCampo) {
  TChaveConfig c = Campo(aSecao, aChave, aCampo, "");
  c.Tipo = TTipoChave::Segredo;
  return c;
}

// A key read and written through a settings object.
template <class O, class G, class S>
TChaveConfig Prop(const std::string& aSecao, const char* aChave, O* aObjeto, G aLer, S aDefinir,
                  std::optional<std::decay_t<std::invoke_result_t<G, O*>>> aPadrao) {
  using T = std::decay_t<std::invoke_result_t<G, O*>>;
  return Linha<T>(
      aSecao, aChave, [=] { return (aObjeto->*aLer)(); }, [=](const T& v) { (aObjeto->*aDefinir)(v); },
      aPadrao);
}

TChaveConfig Inteiro(TChaveConfig aChave, int aMinimo, int aMaximo = INT_MAX) {
  aChave.Minimo = aMinimo;
  aChave.Maximo = aMaximo;
  return aChave;
}

[[noreturn]] void ValorInvalido(const TChaveConfig& aChave, const std::string& aTexto) {
  std::string esperado = aChave.Tipo == TTipoChave::Logico ? "use 1 (sim) ou 0 (não)"
                         : aChave.Maximo != INT_MAX
                             ? Format("use um inteiro de %d a %d", {aChave.Minimo, aChave.Maximo})
                         : aChave.Minimo != INT_MIN ? Format("use um inteiro a partir de %d", {aChave.Minimo})
                                                    : std::string("use um número inteiro");
  throw EkroNFeConfigException("Valor \"%s\" inválido para [%s] %s: %s",
                               {aTexto, aChave.Secao, std::string(aChave.Chave), esperado}, "");
}

// The file form of a value read: integers in decimal, Booleans "1" or "0";
// what the class library would have read as 0 or as its default is refused.
std::string Conferir(const TChaveConfig& aChave, const std::string& aTexto) {
  if (aChave.Tipo != TTipoChave::Inteiro && aChave.Tipo != TTipoChave::Logico) return aTexto;
  std::optional<int> n = ParseIniInteger(aTexto);
  if (!n || *n < aChave.Minimo || *n > aChave.Maximo) ValorInvalido(aChave, Trim(aTexto));
  return aChave.Tipo == TTipoChave::Logico ? ParaTexto(*n != 0) : ParaTexto(*n);
}

struct TEscrita {
  std::string Secao;
  const char* Chave;
  std::optional<std::string> Valor;  // none: the key is removed
};

void Aplicar(TCustomIniFile& aIni, const std::vector<TEscrita>& aEscritas) {
  for (const TEscrita& e : aEscritas)
    e.Valor ? aIni.WriteString(e.Secao, e.Chave, *e.Valor) : aIni.DeleteKey(e.Secao, e.Chave);
}

}  // namespace

std::string TkroCustomNFe::GetINIFilePath(const std::string& aPath) {
  const std::string nome = RetornaNomeArquivoConfig();
  const std::string host = GetActualDir();
  if (aPath.empty()) return host + nome;
  std::string path = NativePath(aPath);
  std::string expandido = ExpandPath(path);
  if (FileExists(expandido)) return expandido;
  if (DirectoryExists(path)) return IncludeTrailingPathDelimiter(path) + nome;
  std::string pasta = ExtractFilePath(path);
  std::string arquivo = ExtractFileName(path);
  if (pasta.empty()) return host + arquivo;
  if (!arquivo.empty() && DirectoryExists(pasta)) return path;
  // Another folder's file, or the host's, would be another company's settings.
  throw EkroConfigINIException("A pasta do arquivo de configuração %s não existe", {path},
                               DiretorioLogErro());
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
  // A failed load leaves the component on the file it had.
  std::unique_ptr<TCustomIniFile> anterior = std::move(FConfigINIOwned);
  TCustomIniFile* atual = FConfigINI;
  FConfigINIOwned = std::make_unique<TIniFile>(path);
  FConfigINI = FConfigINIOwned.get();
  try {
    CarregarConfiguracoes();
  } catch (...) {
    FConfigINIOwned = std::move(anterior);
    FConfigINI = atual;
    throw;
  }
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

namespace internal {

TChaveConfig ChaveTexto(const std::string& aSecao, const char* aChave, std::string& aCampo,
                        const std::string& aPadrao) {
  return Campo(aSecao, aChave, aCampo, aPadrao);
}

void MudarPadrao(std::vector<TChaveConfig>& aChaves, const std::string& aSecao, const char* aChave,
                 const std::string& aPadrao) {
  for (TChaveConfig& c : aChaves)
    if (SameText(c.Secao, aSecao) && SameText(c.Chave, aChave)) c.Padrao = [aPadrao] { return aPadrao; };
}

}  // namespace internal

void TkroCustomNFe::ChavesConfig(std::vector<TChaveConfig>& aChaves) {
  const std::string s = FSectionINI;
  TDanfeSettings* d = FDanfeSettings.get();
  TkroEmailSettings* m = GetEmailSettings();
  using D = TDanfeSettings;
  using M = TkroEmailSettings;
  auto texto = [&](const char* aChave, std::function<std::string()> aLer,
                   std::function<void(const std::string&)> aDefinir, std::optional<std::string> aPadrao) {
    return Linha<std::string>(s, aChave, std::move(aLer), std::move(aDefinir), std::move(aPadrao));
  };
  TChaveConfig repositorio = texto(
      "Repositorio", [this] { return Repositorio(FTipoCertificado); }, {}, "");
  repositorio.Definir = nullptr;
  TChaveConfig caminho = Campo(s, "CaminhoCertificado", FCaminhoCertificado, "");
  TChaveConfig senhaCertificado = Segredo(s, "SenhaCertificado", FSenhaCertificado);
  // A certificate file the host cleared must not come back on the next load.
  caminho.Remover = senhaCertificado.Remover = [this] { return FCaminhoCertificado.empty(); };
  TChaveConfig cancelamento = Prop("DANFE", "ModeloRetratoCancelamento", d, &D::ModeloRetratoCancelamento,
                                   &D::SetModeloRetratoCancelamento, std::nullopt);
  cancelamento.Gravada = false;

  aChaves.insert(
      aChaves.end(),
      {
          texto(
              "DiretorioLogErro", [this] { return DiretorioLogErro(); },
              [this](const std::string& v) { SetDiretorioLogErro(v); }, "\\LogErro"),
          repositorio,
          Campo(s, "IgnoreInvalidCertificates", FIgnoreInvalidCertificates, false),
          Campo(s, "CNPJ", FCNPJ, ""),
          Campo(s, "ArquivoServidoresHom", FArquivoServidoresHom, "nfeServidoresHom.ini"),
          Campo(s, "ArquivoServidoresProd", FArquivoServidoresProd, "nfeServidoresProd.ini"),
          Linha<int>(
              s, "Ambiente", [this] { return static_cast<int>(FAmbiente) + 1; },
              [this](const int& v) {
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
          [&] {
            TChaveConfig c = Prop("MAIL", "Senha", m, &M::Senha, &M::SetSenha, "");
            c.Tipo = TTipoChave::Segredo;
            return c;
          }(),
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
    if (c.Secao != s) continue;
    if (std::string(c.Chave) == "DiretorioTemporario")
      c.Padrao = [this] { return ExpandPath(GetVexaUtils()->GetSpecialDirectories(1)); };
    else if (std::string(c.Chave) == "TipoCertificado")
      c.Padrao = [this, s] { return TipoDoRepositorio(Ini().ReadString(s, "Repositorio", "")); };
  }
}

void TkroNFe::ChavesConfig(std::vector<TChaveConfig>& aChaves) {
  TkroCustomNFe::ChavesConfig(aChaves);
  const std::string s = SectionINI();
  aChaves.push_back(Inteiro(Campo(s, "MaxSizeLoteEnvio", fMaxSizeLoteEnvio, 500), 1));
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
  try {
    TCustomIniFile& ini = Ini();
    std::vector<TChaveConfig> chaves;
    ChavesConfig(chaves);
    std::vector<std::string> lidos(chaves.size());
    for (std::size_t i = 0; i < chaves.size(); ++i) {
      const TChaveConfig& c = chaves[i];
      if (!c.Definir) continue;
      std::string texto = ini.ReadString(c.Secao, c.Chave, "");
      bool numero = c.Tipo == TTipoChave::Inteiro || c.Tipo == TTipoChave::Logico;
      if (!ini.ValueExists(c.Secao, c.Chave) || (numero && Trim(texto).empty()))
        texto = c.Padrao ? c.Padrao() : c.Valor();
      // A value without the prefix of encrypted values is one an older file
      // holds in the clear.
      if (c.Tipo == TTipoChave::Segredo && StartsText(kroVexaSecretPrefix, texto)) {
        try {
          texto = GetVexaUtils()->Decrypt(texto);
        } catch (const std::exception& e) {
          throw EkroNFeConfigException("Não foi possível decifrar [%s] %s: %s",
                                       {c.Secao, std::string(c.Chave), std::string(e.what())}, "");
        }
      }
      lidos[i] = Conferir(c, texto);
    }
    std::vector<std::string> antes(chaves.size());
    for (std::size_t i = 0; i < chaves.size(); ++i)
      if (chaves[i].Definir) antes[i] = chaves[i].Valor();
    std::size_t i = 0;
    try {
      for (; i < chaves.size(); ++i)
        if (chaves[i].Definir) chaves[i].Definir(lidos[i]);
    } catch (...) {
      for (std::size_t j = 0; j < i; ++j) {
        try {
          if (chaves[j].Definir) chaves[j].Definir(antes[j]);
        } catch (...) {  // a value the component held stays what it can be
        }
      }
      throw;
    }
  } catch (const std::exception& e) {
    std::string msg = std::string("Erro ao carregar configurações: ") + e.what();
    SendTelemetryException("CarregarConfiguracoes", "EkroNFeConfigException", msg);
    throw EkroNFeConfigException(msg, DiretorioLogErro());
  }
}

// Every value is checked (and encrypted) before the file changes, and a file
// is then written at once.
void TkroCustomNFe::SalvarConfiguracoes() {
  try {
    TCustomIniFile& ini = Ini();
    std::vector<TChaveConfig> chaves;
    ChavesConfig(chaves);
    std::vector<TEscrita> escritas;
    for (const TChaveConfig& c : chaves) {
      if (!c.Gravada) continue;
      if (c.Remover && c.Remover()) {
        escritas.push_back({c.Secao, c.Chave, std::nullopt});
        continue;
      }
      std::string valor = c.Valor();
      if (c.Tipo == TTipoChave::Segredo) {
        if (valor.empty() && SegredoIlegivel(ini, c.Secao, c.Chave)) continue;
        if (!valor.empty()) valor = GetVexaUtils()->Encrypt(valor);
      }
      escritas.push_back({c.Secao, c.Chave, std::move(valor)});
    }
    TMemIniFile prova;
    Aplicar(prova, escritas);
    if (auto* arquivo = dynamic_cast<TIniFile*>(&ini)) {
      TMemIniFile copia(arquivo->FileName());
      Aplicar(copia, escritas);
      copia.UpdateFile();
    } else {
      Aplicar(ini, escritas);
    }
  } catch (const std::exception& e) {
    std::string msg = std::string("Erro ao salvar configurações: ") + e.what();
    SendTelemetryException("SalvarConfiguracoes", "EkroNFeConfigException", msg);
    throw EkroNFeConfigException(msg, DiretorioLogErro());
  }
}

// An encrypted secret this installation cannot decrypt (its key file is
// missing) is one the component never had: an empty value must not replace it.
bool TkroCustomNFe::SegredoIlegivel(TCustomIniFile& aIni, const std::string& aSecao, const char* aChave) {
  std::string guardado = aIni.ReadString(aSecao, aChave, "");
  if (!StartsText(kroVexaSecretPrefix, guardado)) return false;
  try {
    GetVexaUtils()->Decrypt(guardado);
    return false;
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace kro
