#include "platform/report/kroReportText.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/vcl/kroVclFormat.h"

namespace kro::report {

namespace {

// The fonts of fonts-dejavu-core; nothing else of the machine is ever used.
constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* kPinnedFonts[] = {"DejaVuSans.ttf",     "DejaVuSans-Bold.ttf",
                                        "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf",
                                        "DejaVuSerif.ttf",    "DejaVuSerif-Bold.ttf"};

struct TFontMapFree {
  void operator()(PangoFontMap* p) const { g_object_unref(p); }
};

// Font maps are not shared between threads; one per thread and per set of
// model font files, since building one scans the files.
PangoFontMap* PinnedFontMap(const TModel& aModel) {
  std::string key;
  for (const auto& f : aModel.Fonts)
    if (!f.File.empty()) key += f.File + '\n';
  thread_local std::map<std::string, std::unique_ptr<PangoFontMap, TFontMapFree>> maps;
  auto& slot = maps[key];
  if (slot) return slot.get();
  FcConfig* config = FcConfigCreate();
  auto add = [&](const std::string& file) {
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()))) {
      FcConfigDestroy(config);
      throw EkroReportException("Fonte do relatório não encontrada: " + file +
                                " (instale fonts-dejavu-core)");
    }
  };
  for (const char* name : kPinnedFonts) add(std::string(kFontDir) + name);
  for (const auto& f : aModel.Fonts)
    if (!f.File.empty()) add(f.File);
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
  FcConfigDestroy(config);
  slot.reset(map);
  return map;
}

}  // namespace

namespace {

// What a laid-out text depends on; looked up by a view of the text, so that
// finding a text already laid out copies nothing.
struct TShapeKeyView {
  std::string_view Text;
  int Font;
  long long Width;  // thousandths of a millimetre
  bool Wrap;
  TAlign Align;
  bool operator==(const TShapeKeyView&) const = default;
};
struct TShapeKey {
  std::string Text;
  int Font;
  long long Width;
  bool Wrap;
  TAlign Align;
  TShapeKeyView View() const { return {Text, Font, Width, Wrap, Align}; }
};
struct TShapeKeyHash {
  using is_transparent = void;
  std::size_t operator()(const TShapeKeyView& k) const noexcept {
    std::size_t h = std::hash<std::string_view>{}(k.Text);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(static_cast<std::size_t>(k.Font));
    mix(static_cast<std::size_t>(k.Width));
    mix(static_cast<std::size_t>(k.Wrap) << 4 | static_cast<std::size_t>(k.Align));
    return h;
  }
  std::size_t operator()(const TShapeKey& k) const noexcept { return (*this)(k.View()); }
};
struct TShapeKeyEqual {
  using is_transparent = void;
  static TShapeKeyView V(const TShapeKeyView& k) { return k; }
  static TShapeKeyView V(const TShapeKey& k) { return k.View(); }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    return V(a) == V(b);
  }
};
using TShapeCache = std::unordered_map<TShapeKey, TShapedPtr, TShapeKeyHash, TShapeKeyEqual>;

}  // namespace

struct TTextEngine::TShared {
  PangoContext* Context = nullptr;
  std::vector<PangoFontDescription*> Fonts;
  // Each font as the attribute a layout itemizes its text with.
  std::vector<PangoAttrList*> FontAttrs;
  // The item pango makes, per font, of a Latin-1 text of one script
  // (common, Latin), with the characters known to stay in it.
  struct TItemOf {
    std::unique_ptr<PangoItem, TItemFree> Item;
    std::array<signed char, 256> Joins{};  // 0 not asked yet, 1 joins, -1 does not
  };
  std::vector<std::array<TItemOf, 2>> Items;
  // Two generations: a text used in the last few thousand survives a flush
  // of the older ones, so captions stay shaped through a long document.
  TShapeCache Cache, Older;

  explicit TShared(const TModel& aModel) {
    Context = pango_font_map_create_context(PinnedFontMap(aModel));
    // Unhinted, unrounded metrics: text measures the same at every scale.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(Context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(Context, FALSE);
    for (const auto& f : aModel.Fonts) {
      PangoFontDescription* d = pango_font_description_new();
      pango_font_description_set_family(d, f.Family.c_str());
      pango_font_description_set_weight(d, f.Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
      pango_font_description_set_style(d, f.Italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
      pango_font_description_set_absolute_size(d, f.Size / kPointsPerMm * PANGO_SCALE);
      Fonts.push_back(d);
      PangoAttrList* attrs = pango_attr_list_new();
      pango_attr_list_insert(attrs, pango_attr_font_desc_new(d));
      FontAttrs.push_back(attrs);
    }
    Items.resize(Fonts.size());
  }
  ~TShared() {
    Cache.clear();
    Older.clear();
    for (auto* d : Fonts) pango_font_description_free(d);
    for (auto* a : FontAttrs) pango_attr_list_unref(a);
    if (Context) g_object_unref(Context);
  }
  TShared(const TShared&) = delete;
  TShared& operator=(const TShared&) = delete;
};

namespace {

// Everything of the model's fonts that reaches a layout, in font order.
std::string FontsKey(const TModel& aModel) {
  std::string key;
  for (const auto& f : aModel.Fonts) {
    key += f.File + '\n' + f.Family + '\n' + (f.Bold ? 'b' : '-') + (f.Italic ? 'i' : '-');
    key += std::to_string(f.Size) + '\n';
  }
  return key;
}

}  // namespace

TTextEngine::TTextEngine(const TModel& aModel) : FModel(aModel) {
  thread_local std::map<std::string, std::shared_ptr<TShared>> shared;
  auto& slot = shared[FontsKey(aModel)];
  if (!slot) slot = std::make_shared<TShared>(aModel);
  FShared = slot;
}

TTextEngine::~TTextEngine() = default;

PangoLayout* TTextEngine::Layout(const std::string& aText, const TTextStyle& aStyle) {
  return Layout(*Entry(aText, aStyle));
}

PangoLayout* TTextEngine::Layout(const TShapedText& aShaped) {
  if (aShaped.Layout) return aShaped.Layout.get();
  const TTextStyle& style = aShaped.Style;
  PangoLayout* layout = pango_layout_new(FShared->Context);
  aShaped.Layout.reset(layout);
  pango_layout_set_font_description(layout, FShared->Fonts.at(static_cast<std::size_t>(style.Font)));
  pango_layout_set_text(layout, aShaped.Text.data(), static_cast<int>(aShaped.Text.size()));
  if (style.Wrap) {
    pango_layout_set_width(layout, static_cast<int>(style.Width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    PangoAlignment a = style.Align == TAlign::Center  ? PANGO_ALIGN_CENTER
                       : style.Align == TAlign::Right ? PANGO_ALIGN_RIGHT
                                                      : PANGO_ALIGN_LEFT;
    pango_layout_set_alignment(layout, a);
    pango_layout_set_justify(layout, style.Align == TAlign::Justify);
  }
  return layout;
}

const TShapedText& TTextEngine::Shaped(const std::string& aText, const TTextStyle& aStyle) {
  return Shaped(*Entry(aText, aStyle));
}

const TShapedText& TTextEngine::Shaped(TShapedText& aShaped) {
  Measure(aShaped);
  if (!aShaped.RunsMade) MakeRuns(aShaped);
  return aShaped;
}

TShapedPtr TTextEngine::Measured(const std::string& aText, const TTextStyle& aStyle) {
  TShapedPtr shaped = Entry(aText, aStyle);
  Measure(*shaped);
  return shaped;
}

void TTextEngine::Measure(TShapedText& aShaped) {
  if (aShaped.Width < 0 && !ShapeOneLine(aShaped))
    pango_layout_get_size(Layout(aShaped), &aShaped.Width, &aShaped.Height);
}

namespace {

// Text that makes one paragraph of one bidi level and that no break inside
// a line changes: printable ASCII and Latin-1, no control character, no soft
// hyphen.
bool OneLineText(std::string_view aText) {
  if (aText.empty()) return false;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const auto c = static_cast<unsigned char>(aText[i]);
    if (c >= 0x20 && c < 0x7F) continue;
    if ((c != 0xC2 && c != 0xC3) || i + 1 == aText.size()) return false;
    const auto d = static_cast<unsigned char>(aText[++i]);
    if (d < 0x80 || d > 0xBF || (c == 0xC2 && (d < 0xA0 || d == 0xAD))) return false;
  }
  return true;
}

}  // namespace

namespace {

// The items pango makes of a text in one font, as the layout would make them.
GList* Itemize(PangoContext* aContext, PangoAttrList* aFont, std::string_view aText) {
  // A layout takes its direction from the first letter, else from its context.
  const bool letter = std::any_of(aText.begin(), aText.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') || u == 0xC3;
  });
  const PangoDirection dir = letter ? PANGO_DIRECTION_LTR : pango_context_get_base_dir(aContext);
  return pango_itemize_with_base_dir(aContext, dir, aText.data(), 0, static_cast<int>(aText.size()), aFont,
                                     nullptr);
}

std::unique_ptr<PangoItem, TItemFree> OnlyItem(GList* aItems) {
  const bool one = aItems && !aItems->next;
  std::unique_ptr<PangoItem, TItemFree> item(one ? static_cast<PangoItem*>(aItems->data) : nullptr);
  if (one)
    g_list_free(aItems);
  else
    g_list_free_full(aItems, reinterpret_cast<GDestroyNotify>(pango_item_free));
  return item;
}

bool SameAnalysis(const PangoAnalysis& a, const PangoAnalysis& b) {
  return a.font == b.font && a.level == b.level && a.gravity == b.gravity && a.flags == b.flags &&
         a.script == b.script && a.language == b.language && !a.extra_attrs && !b.extra_attrs;
}

}  // namespace

// The one item of a text OneLineText admits, or null for a text pango cuts
// into several. A text of characters already seen in one item with their font
// and script is not itemized again: its item is the one they make, over the
// whole text.
std::unique_ptr<PangoItem, TItemFree> TTextEngine::ItemOf(PangoContext* aContext, std::string_view aText,
                                                          int aFont) {
  PangoAttrList* font = FShared->FontAttrs[static_cast<std::size_t>(aFont)];
  // Latin-1 by script: 1 Latin, 0 common, -1 another.
  static const auto kScripts = [] {
    std::array<signed char, 256> scripts{};
    for (unsigned c = 0; c < 256; ++c) {
      const GUnicodeScript script = g_unichar_get_script(c);
      scripts[c] = script == G_UNICODE_SCRIPT_LATIN ? 1 : script == G_UNICODE_SCRIPT_COMMON ? 0 : -1;
    }
    return scripts;
  }();
  const auto each = [&](auto&& aDo) {
    for (std::size_t i = 0; i < aText.size(); ++i) {
      unsigned c = static_cast<unsigned char>(aText[i]);
      if (c >= 0x80) c = (c & 0x1F) << 6 | (static_cast<unsigned char>(aText[++i]) & 0x3F);
      if (!aDo(c)) return false;
    }
    return true;
  };
  int chars = 0;
  bool latin = false, graphic = false;
  const bool simple = each([&](unsigned c) {
    ++chars;
    latin |= kScripts[c] == 1;
    graphic |= c != ' ' && c != 0xA0;
    return kScripts[c] >= 0;
  });
  if (!simple || !graphic) return OnlyItem(Itemize(aContext, font, aText));
  TShared::TItemOf& of = FShared->Items[static_cast<std::size_t>(aFont)][latin ? 1 : 0];
  const std::string_view sample = latin ? "A" : "0";
  if (!of.Item) of.Item = OnlyItem(Itemize(aContext, font, sample));
  const bool joins = of.Item && each([&](unsigned c) {
                       // Blanks take the font of the text around them.
                       if (c == ' ' || c == 0xA0) return true;
                       if (of.Joins[c] == 0) {
                         std::string two(sample);
                         if (c < 0x80) {
                           two += static_cast<char>(c);
                         } else {
                           two += static_cast<char>(0xC0 | c >> 6);
                           two += static_cast<char>(0x80 | (c & 0x3F));
                         }
                         auto joined = OnlyItem(Itemize(aContext, font, two));
                         of.Joins[c] = joined && SameAnalysis(joined->analysis, of.Item->analysis) ? 1 : -1;
                       }
                       return of.Joins[c] > 0;
                     });
  if (!joins) return OnlyItem(Itemize(aContext, font, aText));
  std::unique_ptr<PangoItem, TItemFree> item(pango_item_copy(of.Item.get()));
  item->offset = 0;
  item->length = static_cast<int>(aText.size());
  item->num_chars = chars;
  return item;
}

// What the layout's line breaking would give for a text of one item that is
// not wrapped, or that fits its width: pango's own itemizing and
// shaping of it, with the font as the layout's attribute. The layout keeps its
// text and makes its lines only if a drawing asks for them.
bool TTextEngine::ShapeOneLine(TShapedText& aShaped) {
  const std::string_view text = aShaped.Text;
  const TTextStyle& style = aShaped.Style;
  if (!OneLineText(text)) return false;
  if (style.Wrap && style.Align == TAlign::Justify) return false;
  // The width the layout would have: none when it does not wrap.
  const int width = style.Wrap ? std::max(-1, static_cast<int>(style.Width * PANGO_SCALE)) : -1;
  if (style.Font < 0 || static_cast<std::size_t>(style.Font) >= FShared->FontAttrs.size()) return false;
  // A text far wider than its width wraps: not shaped twice.
  if (width >= 0) {
    const auto chars = std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
    const double em = FModel.Fonts[static_cast<std::size_t>(style.Font)].Size / kPointsPerMm * PANGO_SCALE;
    if (static_cast<double>(chars) * em / 4 > width) return false;
  }
  PangoContext* context = FShared->Context;
  std::unique_ptr<PangoItem, TItemFree> item = ItemOf(context, text, style.Font);
  if (!item) return false;
  const int length = static_cast<int>(text.size());
  if (item->analysis.level & 1) return false;
  std::unique_ptr<PangoGlyphString, TGlyphsFree> glyphs(pango_glyph_string_new());
  pango_shape_item(
      item.get(), text.data(), length, nullptr, glyphs.get(),
      pango_context_get_round_glyph_positions(context) ? PANGO_SHAPE_ROUND_POSITIONS : PANGO_SHAPE_NONE);
  PangoRectangle logical;
  pango_glyph_string_extents(glyphs.get(), item->analysis.font, nullptr, &logical);
  if (width >= 0 && logical.width > width) return false;
  aShaped.Width = logical.width;
  aShaped.Height = logical.height;
  aShaped.Baseline = -logical.y;
  // Where the layout puts its one line in its width.
  if (width >= 0 && style.Align == TAlign::Center) aShaped.X = (width - logical.width) / 2;
  if (width >= 0 && style.Align == TAlign::Right) aShaped.X = width - logical.width;
  aShaped.Item = std::move(item);
  aShaped.Glyphs = std::move(glyphs);
  return true;
}

const TShapedPtr& TTextEngine::Entry(const std::string& aText, const TTextStyle& aStyle) {
  const TShapeKeyView key{aText, aStyle.Font, static_cast<long long>(aStyle.Width * 1000), aStyle.Wrap,
                          aStyle.Align};
  auto& cache = FShared->Cache;
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  // Kept across reports and bounded: what a caller still needs it holds
  // itself, and a glyph run being drawn holds its own font.
  if (cache.size() >= 2000) {
    FShared->Older = std::move(cache);
    cache.clear();
  }
  if (auto old = FShared->Older.find(key); old != FShared->Older.end())
    return cache.insert(FShared->Older.extract(old)).position->second;
  auto shaped = std::make_shared<TShapedText>();
  shaped->Text = aText;
  shaped->Style = aStyle;
  return cache.emplace(TShapeKey{aText, key.Font, key.Width, key.Wrap, key.Align}, std::move(shaped))
      .first->second;
}

namespace {

// A run's glyphs and clusters from (x, baseline) in layout units; false for
// a run pango must draw itself.
bool AddRun(std::vector<TGlyphRun>& aRuns, const char* text, PangoLayoutRun* run, int x, int baseline) {
  const PangoGlyphString* glyphs = run->glyphs;
  if (run->item->analysis.level & 1) return false;
  for (int i = 0; i < glyphs->num_glyphs; ++i) {
    const PangoGlyph g = glyphs->glyphs[i].glyph;
    // pango draws a box for a character without a glyph, but not for a blank
    if ((g & PANGO_GLYPH_UNKNOWN_FLAG) && g != (0x20 | PANGO_GLYPH_UNKNOWN_FLAG)) return false;
  }
  const double baseX = static_cast<double>(x) / PANGO_SCALE;
  const double baseY = static_cast<double>(baseline) / PANGO_SCALE;
  {
    TGlyphRun& out = aRuns.emplace_back();
    out.Font = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font));
    int position = 0;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
      const PangoGlyphInfo& g = glyphs->glyphs[i];
      if (g.glyph != PANGO_GLYPH_EMPTY && !(g.glyph & PANGO_GLYPH_UNKNOWN_FLAG))
        out.Glyphs.push_back({g.glyph,
                              baseX + static_cast<double>(position + g.geometry.x_offset) / PANGO_SCALE,
                              baseY + static_cast<double>(g.geometry.y_offset) / PANGO_SCALE});
      position += g.geometry.width;
    }
    PangoGlyphItemIter cluster;
    for (gboolean more = pango_glyph_item_iter_init_start(&cluster, run, text); more;
         more = pango_glyph_item_iter_next_cluster(&cluster)) {
      int count = cluster.end_glyph - cluster.start_glyph;
      for (int i = cluster.start_glyph; i < cluster.end_glyph; ++i) {
        const PangoGlyph g = glyphs->glyphs[i].glyph;
        if (g == PANGO_GLYPH_EMPTY || (g & PANGO_GLYPH_UNKNOWN_FLAG)) --count;
      }
      out.Clusters.push_back({cluster.end_index - cluster.start_index, count});
    }
    out.Utf8.assign(text + run->item->offset, static_cast<std::size_t>(run->item->length));
  }
  return true;
}

}  // namespace

void TTextEngine::MakeRuns(TShapedText& aShaped) {
  aShaped.RunsMade = true;
  if (aShaped.Glyphs) {
    PangoGlyphItem run{aShaped.Item.get(), aShaped.Glyphs.get(), 0, 0, 0};
    aShaped.Plain = AddRun(aShaped.Runs, aShaped.Text.c_str(), &run, aShaped.X, aShaped.Baseline);
    if (!aShaped.Plain) aShaped.Runs.clear();
    return;
  }
  PangoLayout* layout = Layout(aShaped);
  const char* text = pango_layout_get_text(layout);
  bool plain = true;
  // One line that sets the layout's width, or that a wrapping layout puts at
  // its left: it starts at the left, its baseline under its top by its
  // ascent; no iterator to build.
  const bool one = pango_layout_get_line_count(layout) == 1;
  const bool left = one && pango_layout_get_alignment(layout) == PANGO_ALIGN_LEFT &&
                    !pango_layout_get_justify(layout) && pango_layout_get_indent(layout) == 0 &&
                    pango_layout_get_line_readonly(layout, 0)->resolved_dir == PANGO_DIRECTION_LTR;
  if (one && (pango_layout_get_width(layout) < 0 || left)) {
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    PangoRectangle logical;
    pango_layout_line_get_extents(line, nullptr, &logical);
    int x = logical.x;
    for (GSList* r = line->runs; plain && r; r = r->next) {
      auto* run = static_cast<PangoLayoutRun*>(r->data);
      plain = AddRun(aShaped.Runs, text, run, x, -logical.y);
      x += pango_glyph_string_get_width(run->glyphs);
    }
  } else {
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
      PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
      if (!run) continue;
      PangoRectangle logical;
      pango_layout_iter_get_run_extents(iter, nullptr, &logical);
      plain = AddRun(aShaped.Runs, text, run, logical.x, pango_layout_iter_get_baseline(iter));
    } while (plain && pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
  }
  aShaped.Plain = plain;
  if (!plain) aShaped.Runs.clear();
}

double TTextEngine::Height(const std::string& aText, const TTextStyle& aStyle) {
  double w = 0, h = 0;
  Extent(aText, aStyle, w, h);
  return h;
}

void TTextEngine::Extent(const std::string& aText, const TTextStyle& aStyle, double& aWidth,
                         double& aHeight) {
  TShapedText& shaped = *Entry(aText, aStyle);
  Measure(shaped);
  aWidth = static_cast<double>(shaped.Width) / PANGO_SCALE;
  aHeight = static_cast<double>(shaped.Height) / PANGO_SCALE;
}

void TTextEngine::Lines(const std::string& aText, const TTextStyle& aStyle, std::vector<std::size_t>& aStarts,
                        std::vector<double>& aBottoms) {
  aStarts.clear();
  aBottoms.clear();
  PangoLayoutIter* iter = pango_layout_get_iter(Layout(aText, aStyle));
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    int y0 = 0, y1 = 0;
    pango_layout_iter_get_line_yrange(iter, &y0, &y1);
    aStarts.push_back(static_cast<std::size_t>(line->start_index));
    aBottoms.push_back(static_cast<double>(y1) / PANGO_SCALE);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
}

}  // namespace kro::report
