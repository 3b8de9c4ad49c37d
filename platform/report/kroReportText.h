// Text through pango with the model's pinned fonts: the same measures while
// laying out and while drawing, on every machine. Lengths are millimetres.
#pragma once

#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <string_view>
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

// A laid-out text's glyphs in runs of one font, placed from its top left as
// pango's renderer would place them, with the text each run carries.
struct TGlyphRun {
  cairo_scaled_font_t* Font = nullptr;  // the layout's, alive while it is
  std::vector<cairo_glyph_t> Glyphs;
  std::vector<cairo_text_cluster_t> Clusters;
  std::string Utf8;
};

struct TItemFree {
  void operator()(PangoItem* p) const { pango_item_free(p); }
};
struct TGlyphsFree {
  void operator()(PangoGlyphString* p) const { pango_glyph_string_free(p); }
};

struct TShapedText {
  std::string Text;
  TTextStyle Style;
  // Made when something asks for it: most texts are measured and drawn from
  // their glyphs alone.
  mutable TLayoutPtr Layout;
  int Width = -1, Height = -1;  // pango units, once measured
  // A line that provably fits is shaped without the layout's line breaking:
  // its one item and glyphs, as the layout would make them.
  std::unique_ptr<PangoItem, TItemFree> Item;
  std::unique_ptr<PangoGlyphString, TGlyphsFree> Glyphs;
  int X = 0, Baseline = 0;
  bool RunsMade = false;
  // False for a text pango must draw itself: characters without a glyph,
  // right-to-left runs.
  bool Plain = false;
  std::vector<TGlyphRun> Runs;
};
// Shared by the engine's cache and the laid-out texts that drew on it, so a
// text measured while paginating is not laid out again to be drawn.
using TShapedPtr = std::shared_ptr<TShapedText>;

class TTextEngine {
 public:
  explicit TTextEngine(const TModel& aModel);
  ~TTextEngine();
  TTextEngine(const TTextEngine&) = delete;
  TTextEngine& operator=(const TTextEngine&) = delete;

  // A layout owned by the engine, kept for the same text and style.
  PangoLayout* Layout(const std::string& aText, const TTextStyle& aStyle);
  // The layout of a kept entry.
  PangoLayout* Layout(const TShapedText& aShaped);
  // The same, measured and with its glyph runs: made once, reused on every
  // page and report.
  const TShapedText& Shaped(const std::string& aText, const TTextStyle& aStyle);
  // The entry of the text, measured, for the caller to keep.
  TShapedPtr Measured(const std::string& aText, const TTextStyle& aStyle);
  // A kept entry with its glyph runs.
  const TShapedText& Shaped(TShapedText& aShaped);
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
  const TShapedPtr& Entry(const std::string& aText, const TTextStyle& aStyle);
  void MakeRuns(TShapedText& aShaped);
  void Measure(TShapedText& aShaped);
  bool ShapeOneLine(TShapedText& aShaped);
  std::unique_ptr<PangoItem, TItemFree> ItemOf(PangoContext* aContext, std::string_view aText, int aFont);

  const TModel& FModel;
  std::shared_ptr<TShared> FShared;
};

inline constexpr double kPointsPerMm = 72.0 / 25.4;

}  // namespace kro::report
