// The report verbs of the services object, on the report engine.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/report/kroReport.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {

namespace {

// A PDF of its own in the temporary folder, removed with the object.
class TTempPdf {
 public:
  // The name and the empty file are made in one step, so no other process can take the same name
  // in between.
  TTempPdf() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kroReport-XXXXXX.pdf").string();
    // The 4 is the length of ".pdf", which mkstemps leaves in place while it replaces the six X
    // characters inside the string itself.
    int fd = mkstemps(pattern.data(), 4);
    if (fd < 0) throw EkroVexaException("Não foi possível criar o arquivo temporário do relatório");
    close(fd);
    FFile = pattern;
  }
  ~TTempPdf() { DeleteFile(FFile); }
  // A copy would delete the same file a second time, possibly while the other object still uses
  // it.
  TTempPdf(const TTempPdf&) = delete;
  TTempPdf& operator=(const TTempPdf&) = delete;
  const std::string& File() const { return FFile; }

 private:
  std::string FFile;
};

enum class TVerb { Print, Preview, Export };

// Both one-time settings are read and cleared before anything here can throw, so a failed verb
// uses them up too. Errors of the report engine are rethrown as EkroVexaException.
void RunReport(IPrintSettings& aSettings, TVerb aVerb, int aTimeout = 0) {
  // ReportFormat and SaveAs serve one verb: an HTML export must not turn the
  // next print or export into HTML.
  const int format = aSettings.ReportFormat();
  const std::string saveAs = aSettings.SaveAs();
  aSettings.SetReportFormat(0);
  aSettings.SetSaveAs("");
  // The preview hook is looked up before the report is built, so a missing viewer costs no work.
  report::TReportPreviewHook hook;
  if (aVerb == TVerb::Preview && !(hook = report::GetReportPreviewHook()))
    throw EkroVexaException(
        "Visualização de relatório não disponível: nenhum visualizador registrado pelo programa");
  try {
    const std::string model = aSettings.RTMFile();
    report::TReport r =
        report::TReport::Build({model, aSettings.DataSources(), aSettings.Params(), aSettings.Logo()});
    switch (aVerb) {
      case TVerb::Export:
        if (Trim(saveAs).empty())
          throw EkroVexaException("Arquivo de destino da exportação não informado (SaveAs)");
        r.Save(saveAs, report::OutputFor(format, saveAs));
        break;
      case TVerb::Print: {
        TTempPdf pdf;
        r.SavePdf(pdf.File());
        // The temporary PDF is deleted when this block ends, so the printer must be done with the
        // path when Print returns.
        report::GetReportPrinter()->Print({aSettings.PrinterName(), pdf.File(),
                                           ExtractFileName(NativePath(model)), aSettings.Copies(),
                                           aSettings.ReportDuplex(), aTimeout});
        break;
      }
      case TVerb::Preview: {
        TTempPdf pdf;
        r.SavePdf(pdf.File());
        // The same holds for the viewer: the file is gone soon after the hook returns.
        hook(pdf.File());
        break;
      }
    }
  } catch (const report::EkroReportException& e) {
    throw EkroVexaException(e.Message());
  }
}

}  // namespace

void TkroVexaX::PrintReport() { RunReport(PrintSettings(), TVerb::Print, HttpSettings().Timeout()); }
void TkroVexaX::PreviewReport() { RunReport(PrintSettings(), TVerb::Preview); }
void TkroVexaX::ExportReport() { RunReport(PrintSettings(), TVerb::Export); }

// Clears the one-time settings like the other verbs, then always throws.
void TkroVexaX::EditReport() {
  PrintSettings().SetReportFormat(0);
  PrintSettings().SetSaveAs("");
  throw EkroVexaException(
      Format("Edição de modelos de relatório não disponível: o modelo %s é um arquivo XML (.rtm) "
             "a ser editado fora do componente",
             {PrintSettings().RTMFile()}));
}

}  // namespace kro
