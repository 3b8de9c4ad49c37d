// The report engine: a model (".rtm", see README.md) bound to the data-source
// text and laid out into pages once, then written as PDF (cairo), PNG pages or
// HTML, printed through CUPS or handed to a host's preview.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/kroReportModel.h"

namespace kro::report {

struct TReportRequest {
  std::string ModelFile;
  std::string DataSources;  // SerializeTDataSourceList text
  std::string Params;       // Name=Value lines, read as the dataset "Params"
  std::string Logo;         // the file {logo} names
};

enum class TReportOutput { Pdf, Html, Png };

// The print settings' ReportFormat: 1 PDF, 2 HTML, 3 PNG; 0 (or any other
// value) chooses by the extension of aSaveAs, PDF when it says nothing.
TReportOutput OutputFor(int aReportFormat, const std::string& aSaveAs);

// A report is written on the thread that built it: its fonts are per thread.
class TReport {
 public:
  // Raises EkroReportException for a refused model or data that does not fit it.
  static TReport Build(const TReportRequest& aRequest);

  int PageCount() const;
  // Size of every page in millimetres.
  double PageWidth() const;
  double PageHeight() const;

  void SavePdf(const std::string& aFile) const;
  // One file per page: aFile itself for a single page, "name-1.png",
  // "name-2.png", ... for more. Returns the files written.
  std::vector<std::string> SavePng(const std::string& aFile, double aDpi = 150) const;
  void SaveHtml(const std::string& aFile) const;
  std::vector<std::string> Save(const std::string& aFile, TReportOutput aOutput) const;

  struct Impl;

 private:
  std::shared_ptr<const Impl> FImpl;
};

// What a print hands to the spooler.
struct TPrintJob {
  std::string Printer;  // empty: the default printer
  std::string File;     // a PDF
  std::string Title;
  int Copies = 1;
  int Duplex = 0;  // 0 one-sided, 1 long edge, 2 short edge
  // Milliseconds for the whole hand-over, from reaching the server to the
  // job's acceptance; 0 means 60 seconds.
  int Timeout = 0;
};

class IReportPrinter {
 public:
  virtual ~IReportPrinter() = default;
  // Raises EkroReportException, naming the printer and the spooler's reason,
  // when the job is not accepted: no server, no such queue, a queue stopped
  // or rejecting jobs, no default queue, or the time is up.
  virtual void Print(const TPrintJob& aJob) = 0;
};

// The process-wide spooler: CUPS unless replaced (tests). The object stays the
// caller's; nullptr restores CUPS. CUPS is the server the environment names
// (CUPS_SERVER, else client.conf, else the local one), read again for every
// job; an empty printer is that server's default queue.
IReportPrinter* GetReportPrinter();
void SetReportPrinter(IReportPrinter* aPrinter);

// The host's preview: receives the PDF of the report; the file is removed when
// the hook returns. Process-wide; an empty hook means no preview.
using TReportPreviewHook = std::function<void(const std::string& aPdfFile)>;
void SetReportPreviewHook(TReportPreviewHook aHook);
TReportPreviewHook GetReportPreviewHook();

}  // namespace kro::report
