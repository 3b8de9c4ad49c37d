// Exception classes of the NF-e side. Constructing one appends a line to its
// family's log ("nfe_exception.log", "nfeeventos_exception.log") and calls the
// process-wide OnError hook before the exception is raised.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

class EkroException;

// Process-wide hook, called with every exception of the NF-e families as it is
// constructed (after its log line). During the call the object is still being
// built: use Message() and ClassName(), not dynamic_cast.
using TOnErrorHook = std::function<void(EkroException&)>;
extern TOnErrorHook OnError;
// The exception most recently constructed; a copy of it (a throw of a named
// object) takes it over, and it is cleared when the object it names dies.
extern std::atomic<EkroException*> FSingleton;

// While one lives, exceptions of the NF-e families made on this thread with
// no log folder of their own log in aPasta (a component's error-log folder)
// instead of the host program's folder. Scopes nest.
class TkroPastaLogErro {
 public:
  explicit TkroPastaLogErro(std::string aPasta);
  ~TkroPastaLogErro();
  TkroPastaLogErro(const TkroPastaLogErro&) = delete;
  TkroPastaLogErro& operator=(const TkroPastaLogErro&) = delete;

 private:
  std::string FPasta;
  const std::string* FAnterior;
};

// While one lives, exceptions of the NF-e families made on this thread write
// no log line, call no OnError hook and leave FSingleton alone: for work done
// ahead of its turn, whose failure is raised again when its turn comes.
// Scopes nest.
class TkroFalhasAntecipadas {
 public:
  TkroFalhasAntecipadas();
  ~TkroFalhasAntecipadas();
  TkroFalhasAntecipadas(const TkroFalhasAntecipadas&) = delete;
  TkroFalhasAntecipadas& operator=(const TkroFalhasAntecipadas&) = delete;
};

// Message of a CreateFmt-style constructor. A pattern that does not fit its
// arguments must not hide the failure being raised: the pattern is kept.
std::string FormatExceptionMessage(const std::string& msg, const TVarRecs& args);

// Appends one line (CR LF) to an exception log in a single write, so that
// lines of several threads never interleave; a failed write is swallowed, as
// the log never replaces the failure being raised.
void AppendExceptionLogLine(const std::string& aFile, const std::string& aLine) noexcept;

class EkroException : public Exception {
 public:
  // Create(Msg, aPathLog): aPathLog is the folder of the log file; empty means
  // the folder of the host program.
  explicit EkroException(const std::string& msg, const std::string& pathLog = {});
  // CreateFmt(Msg, Args, aPathLog).
  EkroException(const std::string& msg, const TVarRecs& args, const std::string& pathLog);
  EkroException(const EkroException& other);
  EkroException& operator=(const EkroException& other);
  ~EkroException() override;

  const char* ClassName() const noexcept override { return FClassName; }
  const std::string& NomeLog() const noexcept { return FNomeLog; }

  virtual void DoError();

  static std::string getVersaoVexaComponente();
  static std::string getVersaoVexaInstalada();
  static bool getVersaoVexaIncompativel();
  static std::string getMensagemVexaIncompativel();

 protected:
  // What a class passes down to the constructor that writes the line.
  struct Tag {
    const char* className;
  };
  EkroException(Tag tag, const char* nomeLog, const std::string& msg, const std::string& pathLog);

 private:
  void Construct(const std::string& pathLog);

  const char* FClassName = "EkroException";
  std::string FNomeLog;
};

// Where the version of the installed Vexa layer comes from (tests replace it);
// nullptr restores the layer's own version.
void SetVexaInstalledVersionSource(std::function<std::string()> source);
// Help page named by the incompatible-version warning.
void SetVexaHelpAddress(const std::string& address);
std::string GetVexaHelpAddress();
// Compares two dotted versions number by number (missing parts count as 0);
// < 0, 0, > 0 like strcmp.
int CompareVersions(const std::string& a, const std::string& b);

class EkroNFeException : public EkroException {
 public:
  explicit EkroNFeException(const std::string& msg, const std::string& pathLog = {})
      : EkroException(Tag{"EkroNFeException"}, "nfe_exception.log", msg, pathLog) {}
  EkroNFeException(const std::string& msg, const TVarRecs& args, const std::string& pathLog)
      : EkroException(Tag{"EkroNFeException"}, "nfe_exception.log", FormatExceptionMessage(msg, args),
                      pathLog) {}

 protected:
  EkroNFeException(Tag tag, const std::string& msg, const std::string& pathLog)
      : EkroException(tag, "nfe_exception.log", msg, pathLog) {}
};

class EkroNFeEventosException : public EkroException {
 public:
  explicit EkroNFeEventosException(const std::string& msg, const std::string& pathLog = {})
      : EkroException(Tag{"EkroNFeEventosException"}, "nfeeventos_exception.log", msg, pathLog) {}
  EkroNFeEventosException(const std::string& msg, const TVarRecs& args, const std::string& pathLog)
      : EkroException(Tag{"EkroNFeEventosException"}, "nfeeventos_exception.log",
                      FormatExceptionMessage(msg, args), pathLog) {}

 protected:
  EkroNFeEventosException(Tag tag, const std::string& msg, const std::string& pathLog)
      : EkroException(tag, "nfeeventos_exception.log", msg, pathLog) {}
};

// A leaf class: adds nothing but its name.
#define KRO_NFE_EXCEPTION(Name, Parent)                                                              \
  class Name : public Parent {                                                                       \
   public:                                                                                           \
    explicit Name(const std::string& msg, const std::string& pathLog = {})                           \
        : Parent(Tag{#Name}, msg, pathLog) {}                                                        \
    Name(const std::string& msg, const TVarRecs& args, const std::string& pathLog)                   \
        : Parent(Tag{#Name}, FormatExceptionMessage(msg, args), pathLog) {}                          \
                                                                                                     \
   protected:                                                                                        \
    Name(Tag tag, const std::string& msg, const std::string& pathLog) : Parent(tag, msg, pathLog) {} \
  };

#define KRO_NFE_EXCEPTION_LIST(X)                                         \
  X(EkroCertStoreException, EkroNFeException)                             \
  X(EkroChaveNFeException, EkroNFeException)                              \
  X(EkroCheckParams, EkroNFeException)                                    \
  X(EkroConfigINIException, EkroNFeException)                             \
  X(EkroFileNotFoundException, EkroNFeException)                          \
  X(EkroLogException, EkroNFeException)                                   \
  X(EkroNFEConvertDateException, EkroNFeException)                        \
  X(EkroNFEConvertHoraException, EkroNFeException)                        \
  X(EkroNFeAddressException, EkroNFeException)                            \
  X(EkroNFeArdentixOCXException, EkroNFeException)                        \
  X(EkroNFeCertificationException, EkroNFeException)                      \
  X(EkroNFeCheckParams, EkroNFeException)                                 \
  X(EkroNFeCheckTXT, EkroNFeException)                                    \
  X(EkroNFeComunicacaoValidadorNotaException, EkroNFeException)           \
  X(EkroNFeConfigException, EkroNFeException)                             \
  X(EkroNFeConversaoXMLException, EkroNFeException)                       \
  X(EkroNFeDPecException, EkroNFeException)                               \
  X(EkroNFeDanfeLoadINIException, EkroNFeException)                       \
  X(EkroNFeDataSetException, EkroNFeException)                            \
  X(EkroNFeDeprecatedException, EkroNFeException)                         \
  X(EkroNFeDirNotFoundException, EkroNFeException)                        \
  X(EkroNFeEnviarManifestacaoDestinatario, EkroNFeException)              \
  X(EkroNFeEnviarNotaCanceladaDestinatario, EkroNFeException)             \
  X(EkroNFeEnviarNotaDestinatarioException, EkroNFeException)             \
  X(EkroNFeExportarPreverDanfeException, EkroNFeException)                \
  X(EkroNFeGerarIdCCeException, EkroNFeException)                         \
  X(EkroNFeIDInutilizacao, EkroNFeException)                              \
  X(EkroNFeIndexException, EkroNFeException)                              \
  X(EkroNFeLoadTemplateException, EkroNFeException)                       \
  X(EkroNFeLogException, EkroNFeException)                                \
  X(EkroNFeLogNotFoundException, EkroNFeException)                        \
  X(EkroNFeMaxSizeException, EkroNFeException)                            \
  X(EkroNFeModoOperacaoException, EkroNFeException)                       \
  X(EkroNFeNotaCanceladaDestinatario, EkroNFeException)                   \
  X(EkroNFeReportException, EkroNFeException)                             \
  X(EkroNFeReportNotFoundException, EkroNFeException)                     \
  X(EkroNFeRuleException, EkroNFeException)                               \
  X(EkroNFeSchemaNotFoundException, EkroNFeException)                     \
  X(EkroNFeSchemaValidationException, EkroNFeException)                   \
  X(EkroNFeValidadeAssinatura, EkroNFeException)                          \
  X(EkroNFeVersaoEsquemaException, EkroNFeException)                      \
  X(EkroNFeVersaoManualException, EkroNFeException)                       \
  X(EkroNFeXmlDestinatario, EkroNFeException)                             \
  X(EkroSchemaValidationException, EkroNFeException)                      \
  X(EkroSignatureException, EkroNFeException)                             \
  X(EkroSoapException, EkroNFeException)                                  \
  X(EkroTemplateNotFoundException, EkroNFeException)                      \
  X(EkroTessaraException, EkroNFeException)                               \
  X(EkroTipoConsultaException, EkroNFeException)                          \
  X(EkroConvXmlException, EkroNFeDataSetException)                        \
  X(EkroDataSetException, EkroNFeDataSetException)                        \
  X(EkroDataSetFieldNotFoundException, EkroNFeDataSetException)           \
  X(EkroDataSetFileNotFoundException, EkroNFeDataSetException)            \
  X(EkroDataSetLoadTemplateException, EkroNFeDataSetException)            \
  X(EkroNFeConvTX2, EkroNFeDataSetException)                              \
  X(EkroNFeDataSetLoadTemplateException, EkroNFeDataSetException)         \
  X(EkroNfeDataSetConfigException, EkroNFeDataSetException)               \
  X(EkroNfeDataSetFieldNotFoundException, EkroNFeDataSetException)        \
  X(EkroNfeDataSetFileNotFoundException, EkroNFeDataSetException)         \
  X(EkroNfeDataSetStateException, EkroNFeDataSetException)                \
  X(EkroCCeReportException, EkroNFeEventosException)                      \
  X(EkroEventoCheckParams, EkroNFeEventosException)                       \
  X(EkroEventoFileNotFoundException, EkroNFeEventosException)             \
  X(EkroEventoInvalidSigner, EkroNFeEventosException)                     \
  X(EkroEventoLogNotFoundException, EkroNFeEventosException)              \
  X(EkroEventoMaxSizeException, EkroNFeEventosException)                  \
  X(EkroEventoReportException, EkroNFeEventosException)                   \
  X(EkroEventoRetException, EkroNFeEventosException)                      \
  X(EkroEventoXmlDestinatario, EkroNFeEventosException)                   \
  X(EkroEventosAddressException, EkroNFeEventosException)                 \
  X(EkroEventosException, EkroNFeEventosException)                        \
  X(EkroNFeDFeCNPJInvalidoException, EkroNFeEventosException)             \
  X(EkroNFeDFeCPFInvalidoException, EkroNFeEventosException)              \
  X(EkroNFeDFeChaveInvalidaException, EkroNFeEventosException)            \
  X(EkroNFeDFeException, EkroNFeEventosException)                         \
  X(EkroNFeDFeNSUInvalidaException, EkroNFeEventosException)              \
  X(EkroNFeDFeUFInvalidaException, EkroNFeEventosException)               \
  X(EkroNFeDescompactarXMLException, EkroNFeEventosException)             \
  X(EkroNFeEventoDownloadNFeException, EkroNFeEventosException)           \
  X(EkroNFeEventosCNPJCPFInvalidException, EkroNFeEventosException)       \
  X(EkroNFeEventosCNPJInvalidException, EkroNFeEventosException)          \
  X(EkroNFeEventosCPFInvalidException, EkroNFeEventosException)           \
  X(EkroNFeEventosChaveInvalidException, EkroNFeEventosException)         \
  X(EkroNFeEventosCodigoOrgaoInvalidException, EkroNFeEventosException)   \
  X(EkroNFeEventosDataHoraInvalidException, EkroNFeEventosException)      \
  X(EkroNFeEventosFusoHorarioInvalidException, EkroNFeEventosException)   \
  X(EkroNFeEventosIndEmiInvalidException, EkroNFeEventosException)        \
  X(EkroNFeEventosIndNFeInvalidException, EkroNFeEventosException)        \
  X(EkroNFeEventosJustificativaInvalidException, EkroNFeEventosException) \
  X(EkroNFeEventosNumeroProtException, EkroNFeEventosException)           \
  X(EkroNFeEventosTipoEventoException, EkroNFeEventosException)           \
  X(EkroNFeEventosUFInvalidException, EkroNFeEventosException)            \
  X(EkroNFeEventosUltNSUInvalidException, EkroNFeEventosException)        \
  X(EkroNFeEventoDownloadLimitNotasException, EkroNFeEventoDownloadNFeException)

KRO_NFE_EXCEPTION_LIST(KRO_NFE_EXCEPTION)

}  // namespace kro
