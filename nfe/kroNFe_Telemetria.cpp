// Telemetry of the operations: a ping when a public operation starts and a
// report when one fails. A failure of the recorder never reaches the caller.
#include "nfe/kroNFe.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/base/kroVexaBase_Telemetria.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

// Needs diagnostic mode and a log folder; a folder of blanks only counts as none.
bool TkroCustomNFe::Telemetry() const { return FDiagnosticMode && !Trim(FDiretorioLog).empty(); }

std::string TkroCustomNFe::ClassNameOf(const std::exception& e) {
  // Exceptions of the Exception family give their own class name; other standard ones are all
  // reported as "Exception".
  if (const auto* k = dynamic_cast<const Exception*>(&e)) return k->ClassName();
  return "Exception";
}

void TkroCustomNFe::EnviarTelemetria(const std::string& aEvent, const std::string& aIssuer) {
  try {
    // A log folder C:\logs gives C:\logs\diagnosticmode\nfe\.
    std::string pasta = FDiretorioLog + "\\diagnosticmode\\" + LowerCase("NFE") + "\\";
    GetTelemetria()->Evento(pasta, "", aIssuer, "NFE", "FULL", aEvent, Versao());
  } catch (const std::exception& e) {
    ReportarFalhaTelemetria(e.what());
  } catch (...) {
    ReportarFalhaTelemetria("falha desconhecida");
  }
}

// Last resort when the recorder fails: one line in nfe_exception.log. If that can't be written
// either, the failure is dropped, so telemetry can't break an operation.
void TkroCustomNFe::ReportarFalhaTelemetria(const std::string& aMessage) {
  try {
    std::string linha =
        Format("[%s] %d - %s : %s", {FormatDateTime("dd/mm/YYYY hh:MM:ss:zzz", Now()),
                                     static_cast<long long>(GetCurrentThreadId()), std::string(ClassName()),
                                     "Ocorreu um problema ao enviar dados para telemetria: " + aMessage});
    GetVexaUtils()->AppendToFile(linha + "\r\n", DiretorioLogErro() + "nfe_exception.log");
  } catch (...) {
  }
}

void TkroCustomNFe::SendTelemetryPing(const std::string& aName) {
  if (Telemetry()) EnviarTelemetria(aName, FCNPJ);
}

void TkroCustomNFe::SendTelemetryException(const std::string& aName, const std::string& aClassName,
                                           const std::string&) {
  // The class name joins the event, as in "ConsultarCadastro.EkroCheckParams", and the message
  // text is not sent. Fourteen zeros stand in for an empty FCNPJ.
  if (Telemetry()) EnviarTelemetria(aName + "." + aClassName, FCNPJ.empty() ? "00000000000000" : FCNPJ);
}

}  // namespace kro
