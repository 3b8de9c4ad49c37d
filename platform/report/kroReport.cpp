/*
 * Builds a report once and hands the finished pages to the chosen writer. Build loads the model,
 * reads the data sources, requires rows of a named master dataset and lays everything out into one
 * shared Impl, which the page count, the page sizes and Save then read without laying out again.
 * OutputFor turns settings into the format that Save switches on. The preview hook stands apart:
 * one process-wide function behind a mutex.
 */
#include "platform/report/kroReport.h"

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
  // Reached only without a format of 1 to 3: 0 with "nota.htm" gives HTML, while 3 with "nota.pdf"
  // has already returned PNG.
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
  // The engine stays in Impl after the layout, because drawing asks it for the same shaped texts.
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

std::mutex gHookLock;
TReportPreviewHook gPreview;

}  // namespace

void SetReportPreviewHook(TReportPreviewHook aHook) {
  std::lock_guard lock(gHookLock);
  gPreview = std::move(aHook);
}

TReportPreviewHook GetReportPreviewHook() {
  std::lock_guard lock(gHookLock);
  // The copy is made under the lock, so the caller runs the hook without holding it.
  return gPreview;
}

}  // namespace kro::report
