#include "platform/report/kroReport.h"

#include <cups/cups.h>

#include <mutex>

#include "platform/report/kroReportRender.h"
#include "platform/vcl/kroVclFormat.h"

namespace kro::report {

TReportOutput OutputFor(int aReportFormat, const std::string& aSaveAs) {
  switch (aReportFormat) {
    case 1:
      return TReportOutput::Pdf;
    case 2:
      return TReportOutput::Html;
    case 3:
      return TReportOutput::Png;
    default:
      break;
  }
  const std::string ext = ExtractFileExt(aSaveAs);
  if (SameText(ext, ".html") || SameText(ext, ".htm")) return TReportOutput::Html;
  if (SameText(ext, ".png")) return TReportOutput::Png;
  return TReportOutput::Pdf;
}

TReport TReport::Build(const TReportRequest& aRequest) {
  auto impl = std::make_shared<Impl>();
  impl->Model = LoadModelShared(aRequest.ModelFile);
  const TModel& model = *impl->Model;
  std::vector<TDataSourceTable> tables;
  try {
    tables = DeserializeTDataSourceList(aRequest.DataSources);
  } catch (const EConvertError& e) {
    throw EkroReportException(e.Message());
  }
  TReportData data(std::move(tables), aRequest.Params, aRequest.Logo);
  if (!model.Master.empty() && data.RowsOf(data.TableIndex(model.Master), {}).empty())
    throw EkroReportException(Format("Relatório %s sem páginas: o dataset mestre %s está vazio ou ausente",
                                     {model.File, model.Master}));
  impl->Text = std::make_unique<TTextEngine>(model);
  impl->Laid = LayOut(model, data, *impl->Text);
  TReport report;
  report.FImpl = std::move(impl);
  return report;
}

int TReport::PageCount() const { return static_cast<int>(FImpl->Laid.Pages.size()); }
double TReport::PageWidth() const { return FImpl->Laid.Width; }
double TReport::PageHeight() const { return FImpl->Laid.Height; }

std::vector<std::string> TReport::Save(const std::string& aFile, TReportOutput aOutput) const {
  switch (aOutput) {
    case TReportOutput::Png:
      return SavePng(aFile);
    case TReportOutput::Html:
      SaveHtml(aFile);
      break;
    case TReportOutput::Pdf:
      SavePdf(aFile);
      break;
  }
  return {NativePath(aFile)};
}

namespace {

struct TCupsOptions {
  int Count = 0;
  cups_option_t* Options = nullptr;
  ~TCupsOptions() { cupsFreeOptions(Count, Options); }
  void Add(const char* name, const std::string& value) {
    Count = cupsAddOption(name, value.c_str(), Count, &Options);
  }
};

class TCupsPrinter final : public IReportPrinter {
 public:
  void Print(const TPrintJob& aJob) override {
    std::string printer = Trim(aJob.Printer);
    if (printer.empty()) {
      const char* fallback = cupsGetDefault2(CUPS_HTTP_DEFAULT);
      if (!fallback)
        throw EkroReportException("Nenhuma impressora padrão definida e nenhuma impressora informada");
      printer = fallback;
    }
    TCupsOptions options;
    options.Add("copies", std::to_string(std::max(1, aJob.Copies)));
    options.Add("sides", aJob.Duplex == 1   ? "two-sided-long-edge"
                         : aJob.Duplex == 2 ? "two-sided-short-edge"
                                            : "one-sided");
    int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.c_str(), aJob.File.c_str(), aJob.Title.c_str(),
                             options.Count, options.Options);
    if (job == 0)
      throw EkroReportException(
          Format("A impressora %s recusou o relatório: %s", {printer, cupsLastErrorString()}));
  }
};

std::mutex gHookLock;
TReportPreviewHook gPreview;
IReportPrinter* gPrinter = nullptr;

}  // namespace

IReportPrinter* GetReportPrinter() {
  static TCupsPrinter cups;
  std::lock_guard lock(gHookLock);
  return gPrinter ? gPrinter : &cups;
}

void SetReportPrinter(IReportPrinter* aPrinter) {
  std::lock_guard lock(gHookLock);
  gPrinter = aPrinter;
}

void SetReportPreviewHook(TReportPreviewHook aHook) {
  std::lock_guard lock(gHookLock);
  gPreview = std::move(aHook);
}

TReportPreviewHook GetReportPreviewHook() {
  std::lock_guard lock(gHookLock);
  return gPreview;
}

}  // namespace kro::report
