// What the outputs share: the laid-out report with its fonts, and the bar
// codes and pictures it draws, each made once per report.
#pragma once

#include <cairo.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/kroReport.h"
#include "platform/report/kroReportLayout.h"

namespace kro::report {

struct TSurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using TSurfacePtr = std::unique_ptr<cairo_surface_t, TSurfaceFree>;

// Bars of a Code 128 symbol as [start, end) fractions of its width.
using TBars = std::vector<std::pair<double, double>>;

struct TPicture {
  TSurfacePtr Surface;  // decoded, for drawing
  std::string Bytes;    // the file as read
  bool Jpeg = false;
};

struct TReport::Impl {
  std::shared_ptr<const TModel> Model;
  std::unique_ptr<TTextEngine> Text;
  TLaidOut Laid;
  mutable std::map<std::string, TBars> Barcodes;
  mutable std::map<std::string, TPicture> Pictures;

  const TBars& Barcode(const std::string& aData) const;
  const TPicture& Picture(const std::string& aFile) const;
  // Draws a page on a context whose user unit is the millimetre.
  void DrawPage(cairo_t* aCr, const TLaidPage& aPage) const;
  // Operations [aFrom, aTo) of a page, on their own: nothing waits past aTo.
  void DrawOps(cairo_t* aCr, const TLaidPage& aPage, std::size_t aFrom, std::size_t aTo) const;
  std::string Html() const;
};

}  // namespace kro::report
