// Text through pango with the model's pinned fonts: the same measures while
// laying out and while drawing, on every machine. Lengths are millimetres.
#pragma once

#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/report/kroReportModel.h"

namespace kro::report {

struct TGObjectFree {
  void operator()(void* p) const { g_object_unref(p); }
};
using TLayoutPtr = std::unique_ptr<PangoLayout, TGObjectFree>;

struct TTextStyle {
  int Font = -1;
  double Width = 0;
  bool Wrap = true;
  TAlign Align = TAlign::Left;
};

class TTextEngine {
 public:
  explicit TTextEngine(const TModel& aModel);
  ~TTextEngine();
  TTextEngine(const TTextEngine&) = delete;
  TTextEngine& operator=(const TTextEngine&) = delete;

  // A layout owned by the engine, kept for the same text and style.
  PangoLayout* Layout(const std::string& aText, const TTextStyle& aStyle);
  double Height(const std::string& aText, const TTextStyle& aStyle);
  void Extent(const std::string& aText, const TTextStyle& aStyle, double& aWidth, double& aHeight);
  // Byte offsets where the wrapped lines start, and each line's bottom.
  void Lines(const std::string& aText, const TTextStyle& aStyle, std::vector<std::size_t>& aStarts,
             std::vector<double>& aBottoms);
  const TModel& Model() const { return FModel; }

  // The context and laid-out texts of one set of model fonts, shared by the
  // reports of a thread: a caption is shaped once, not once per report.
  struct TShared;

 private:
  const TModel& FModel;
  std::shared_ptr<TShared> FShared;
};

inline constexpr double kPointsPerMm = 72.0 / 25.4;

}  // namespace kro::report
