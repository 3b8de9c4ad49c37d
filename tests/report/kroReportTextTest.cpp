#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kroReportTestSupport.h"
#include "platform/report/kroReportText.h"

namespace kro::test {
namespace {

struct TGlyph {
  unsigned long Index;
  double X, Y;
};

// The glyphs of a layout's lines as pango places them, from the text's top left.
std::vector<TGlyph> GlyphsOf(PangoLayout* aLayout) {
  std::vector<TGlyph> out;
  PangoLayoutIter* iter = pango_layout_get_iter(aLayout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    if (!run) continue;
    PangoRectangle logical;
    pango_layout_iter_get_run_extents(iter, nullptr, &logical);
    const int baseline = pango_layout_iter_get_baseline(iter);
    int x = 0;
    for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
      const PangoGlyphInfo& g = run->glyphs->glyphs[i];
      if (g.glyph != PANGO_GLYPH_EMPTY)
        out.push_back({g.glyph, static_cast<double>(logical.x + x + g.geometry.x_offset) / PANGO_SCALE,
                       static_cast<double>(baseline + g.geometry.y_offset) / PANGO_SCALE});
      x += g.geometry.width;
    }
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
  return out;
}

// However a text is measured and shaped, its size and glyphs are those of
// pango laying it out: texts that fit their width, that just fit it, that
// miss it by a unit, and texts only a layout can place.
TEST(ReportText, MeasuredTextsHaveTheGlyphsOfTheirLayout) {
  const report::TModel model = report::ParseModel(ModelXml(""), "m.rtm");
  // Every printable character of ASCII and Latin-1, in one text and one by one.
  std::string all;
  for (int c = 0x20; c < 0x7F; ++c) all += static_cast<char>(c);
  for (int c = 0xA0; c <= 0xFF; ++c)
    if (c != 0xAD) all += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
  std::vector<std::string> texts = {all, "PRODUTO 1", "1.234,5678", "(10,00) 5% #*", "123 ABC", "µ×÷ 1",
                                    "CAFÉ COM AÇÚCAR", "ÃÕÑ ÿ «»", "AV To Wa ffi fl", "  espaços  ", " ",
                                    "Ação/Reação (R$ 10,00)", "\xC2\xA0NBSP\xC2\xA0", "x", "¡¿ºª µ ×÷",
                                    // only a layout places these
                                    "linha\nduas", "a\tb", "SOFT\xC2\xADHYPHEN", "Ελληνικά", "שלום עולם",
                                    "e\xCC\x81", "— “aspas” …", ""};
  for (std::size_t i = 0; i < all.size(); i += (static_cast<unsigned char>(all[i]) >= 0x80 ? 2 : 1))
    texts.push_back(all.substr(i, static_cast<unsigned char>(all[i]) >= 0x80 ? 2 : 1) + "0");
  report::TTextEngine engine(model);
  for (const std::string& text : texts) {
    for (int font = 0; font < 3; ++font) {
      double w = 0, h = 0;
      engine.Extent(text, {font, 0, false, report::TAlign::Left}, w, h);
      // Odd room left over: the layout halves it for a centred line.
      const double widths[] = {w + 50, w + 3.0 / PANGO_SCALE, w, w - 1.0 / PANGO_SCALE, w / 2};
      for (const double width : widths) {
        for (const auto align :
             {report::TAlign::Left, report::TAlign::Center, report::TAlign::Right, report::TAlign::Justify}) {
          for (const bool wrap : {true, false}) {
            SCOPED_TRACE("\"" + text + "\" font " + std::to_string(font) + " width " + std::to_string(width) +
                         (wrap ? " wrapped" : "") + " align " + std::to_string(static_cast<int>(align)));
            const report::TTextStyle style{font, width, wrap, align};
            const report::TShapedPtr shaped = engine.Measured(text, style);
            const report::TShapedText& runs = engine.Shaped(*shaped);
            PangoLayout* layout = engine.Layout(text, style);
            int lw = 0, lh = 0;
            pango_layout_get_size(layout, &lw, &lh);
            EXPECT_EQ(shaped->Width, lw);
            EXPECT_EQ(shaped->Height, lh);
            if (!runs.Plain) continue;
            std::vector<TGlyph> glyphs;
            for (const auto& run : runs.Runs)
              for (const auto& g : run.Glyphs) glyphs.push_back({g.index, g.x, g.y});
            const std::vector<TGlyph> expected = GlyphsOf(layout);
            ASSERT_EQ(glyphs.size(), expected.size());
            for (std::size_t i = 0; i < glyphs.size(); ++i) {
              EXPECT_EQ(glyphs[i].Index, expected[i].Index) << i;
              EXPECT_DOUBLE_EQ(glyphs[i].X, expected[i].X) << i;
              EXPECT_DOUBLE_EQ(glyphs[i].Y, expected[i].Y) << i;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kro::test
