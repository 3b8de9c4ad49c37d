// Drawing with cairo: PDF and PNG pages; Code 128 through libzint; PNG and
// JPEG pictures.
#include <cairo-pdf.h>

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "platform/report/kroReportRender.h"
#include "platform/vcl/kroVclFormat.h"

namespace kro::report {

namespace {

struct TZintFree {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

// Manager has to stay the first member: libjpeg only knows the jpeg_error_mgr, and JpegErrorExit
// casts that pointer back to the whole struct to reach Jump and Message.
struct TJpegError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX] = {};
};

// libjpeg's default reaction to an error is to end the process.
void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->Message);
  // Control resumes at the setjmp in DecodeJpeg, which then returns 1. Returning normally is not
  // an option, since libjpeg does not expect error_exit to come back.
  std::longjmp(err->Jump, 1);
}

TSurfacePtr DecodeJpeg(const std::string& bytes, std::string& error) {
  jpeg_decompress_struct cinfo;
  TJpegError err;
  cinfo.err = jpeg_std_error(&err.Manager);
  // jpeg_std_error fills in the whole manager, so the replacement handler must be set after it or
  // it would be overwritten.
  err.Manager.error_exit = JpegErrorExit;
  cairo_surface_t* surface = nullptr;
  if (setjmp(err.Jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (surface) cairo_surface_destroy(surface);
    error = err.Message;
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Takes effect only between reading the header and starting to decompress. RGB output fixes
  // three bytes per pixel, which the line buffer and the loop below count on, for greyscale files
  // too.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
  surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<unsigned char> line(static_cast<std::size_t>(w) * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    unsigned char* row = line.data();
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    const int y = static_cast<int>(cinfo.output_scanline);
    jpeg_read_scanlines(&cinfo, &row, 1);
    // The stride is in bytes and may include padding, so the row is found on the byte pointer
    // before the cast. Each pixel is packed into one 32-bit word: the bytes 10, 20, 30 (hex)
    // become FF102030.
    auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x)
      out[x] = 0xFF000000u | (static_cast<std::uint32_t>(line[3 * x]) << 16) |
               (static_cast<std::uint32_t>(line[3 * x + 1]) << 8) | line[3 * x + 2];
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // The pixels were written behind cairo's back; this tells it to drop anything it holds about the
  // old contents.
  cairo_surface_mark_dirty(surface);
  return TSurfacePtr(surface);
}

// The read position of a PNG held in memory. Bytes is borrowed and must outlive the decoding.
struct TPngReader {
  const std::string* Bytes;
  std::size_t At = 0;
};

cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<TPngReader*>(closure);
  // Compares what is left, which cannot overflow because At never passes the size. With 100 bytes
  // and At at 96, a request for 8 finds only 4, fails and leaves At where it was.
  if (r->Bytes->size() - r->At < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->Bytes->data() + r->At, length);
  r->At += length;
  return CAIRO_STATUS_SUCCESS;
}

// An absent colour draws as opaque black.
void SetColor(cairo_t* cr, const std::optional<TColor>& c) {
  if (c)
    cairo_set_source_rgba(cr, c->R, c->G, c->B, c->A);
  else
    cairo_set_source_rgb(cr, 0, 0, 0);
}

}  // namespace

// Encodes a text once and keeps its bars for later pages. They are stored as fractions of the
// symbol's width, so one entry serves frames of different sizes.
const TBars& TReport::Impl::Barcode(const std::string& aData) const {
  if (auto it = Barcodes.find(aData); it != Barcodes.end()) return it->second;
  std::unique_ptr<zint_symbol, TZintFree> symbol(ZBarcode_Create());
  symbol->symbology = BARCODE_CODE128;
  symbol->show_hrt = 0;
  // The bytes are encoded as they are, without being read as UTF-8 first; show_hrt above leaves
  // the readable text out of the symbol.
  symbol->input_mode = DATA_MODE;
  int rc = ZBarcode_Encode_and_Buffer_Vector(
      symbol.get(), reinterpret_cast<const unsigned char*>(aData.data()), static_cast<int>(aData.size()), 0);
  // Codes below ZINT_ERROR are warnings and the symbol is still used. The unique_ptr frees it when
  // this raises.
  if (rc >= ZINT_ERROR || !symbol->vector)
    throw EkroReportException(Format("Código de barras impossível para \"%s\": %s", {aData, symbol->errtxt}));
  TBars bars;
  const double width = symbol->vector->width;
  // In a symbol 200 wide, a rectangle at 20 with width 4 becomes the pair 0.10 to 0.12. Only
  // horizontal positions are kept, as the bars take the height of the frame.
  for (auto* r = symbol->vector->rectangles; r; r = r->next)
    bars.emplace_back(r->x / width, (r->x + r->width) / width);
  return Barcodes.emplace(aData, std::move(bars)).first->second;
}

// Loads and decodes a file on first use and caches it under its name. A file that fails is not
// cached, so the next request reads it again and raises again.
const TPicture& TReport::Impl::Picture(const std::string& aFile) const {
  if (auto it = Pictures.find(aFile); it != Pictures.end()) return it->second;
  TPicture picture;
  try {
    picture.Bytes = ReadFileBytes(aFile);
  } catch (const Exception& e) {
    throw EkroReportException(Format("Imagem do relatório ilegível (%s): %s", {aFile, e.Message()}));
  }
  const auto& b = picture.Bytes;
  std::string error = "formato desconhecido (use PNG ou JPEG)";
  // The first bytes decide the format, not the extension. A file with neither signature keeps the
  // error text set above.
  if (b.size() > 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
    TPngReader reader{&b};
    // cairo reports failure through a surface in an error state rather than null, so the status is
    // checked and the failed surface is still destroyed.
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
      picture.Surface.reset(s);
    else {
      error = cairo_status_to_string(cairo_surface_status(s));
      cairo_surface_destroy(s);
    }
  } else if (b.size() > 3 && static_cast<unsigned char>(b[0]) == 0xFF &&
             static_cast<unsigned char>(b[1]) == 0xD8) {
    // The JPEG bytes attached below are not copied by cairo and have no release callback, so Bytes
    // must stay unchanged for as long as the surface is used. Moving the picture into the cache
    // respects this, since a string of that length hands over its buffer.
    picture.Surface = DecodeJpeg(b, error);
    picture.Jpeg = true;
    // The PDF embeds the JPEG itself instead of its pixels.
    if (picture.Surface)
      cairo_surface_set_mime_data(picture.Surface.get(), CAIRO_MIME_TYPE_JPEG,
                                  reinterpret_cast<const unsigned char*>(picture.Bytes.data()),
                                  picture.Bytes.size(), nullptr, nullptr);
  }
  if (!picture.Surface)
    throw EkroReportException(Format("Imagem do relatório inválida (%s): %s", {aFile, error}));
  return Pictures.emplace(aFile, std::move(picture)).first->second;
}

namespace {

// One text's style and frame, in millimetres. Callers fill it by position, so the order of the
// fields matters. Color points at the caller's optional, which must live until DrawText returns;
// an empty optional is allowed, a null pointer is not.
struct TTextArgs {
  int Font;
  double X, Y, W, H;
  TAlign Align;
  TVAlign VAlign;
  bool Wrap;
  double Rotate;
  const std::optional<TColor>* Color;
  double Scale = 1;  // shrunk to fit: drawn whole, never clipped
};

// Consecutive texts in one font and opaque colour go out as one run of
// glyphs (a detail row, the rows below it): a text object per cell would make
// most of a PDF page and of the time to write it. Positions, glyphs and the
// text they carry are pango's, as its own renderer would draw them.
class TGlyphRuns {
 public:
  explicit TGlyphRuns(cairo_t* aCr) : FCr(aCr) {}

  // False, leaving nothing pending, for a text that pango must draw itself.
  bool Add(const TShapedText& text, double x, double y, const TColor& color) {
    if (!text.Plain) return false;
    for (const TGlyphRun& run : text.Runs) {
      TBatch& batch = BatchOf(run.Font, color);
      const std::size_t from = batch.Glyphs.size();
      batch.Glyphs.insert(batch.Glyphs.end(), run.Glyphs.begin(), run.Glyphs.end());
      // Glyph positions come relative to the text's own origin, so only those just appended are
      // moved. With 12 glyphs already in the batch and a run of 5, indexes 12 to 16 are shifted.
      for (std::size_t i = from; i < batch.Glyphs.size(); ++i) {
        batch.Glyphs[i].x += x;
        batch.Glyphs[i].y += y;
      }
      // Clusters hold byte and glyph counts, not positions, so they can be appended unchanged
      // provided that glyphs, clusters and text grow together in the same order.
      batch.Clusters.insert(batch.Clusters.end(), run.Clusters.begin(), run.Clusters.end());
      batch.Utf8 += run.Utf8;
    }
    return true;
  }

  // Writes the batches in the order they were added and gives back the font reference of each one.
  // The list is empty afterwards, so a second call draws nothing.
  void Flush() {
    for (auto& b : FBatches) {
      cairo_set_scaled_font(FCr, b.Font);
      cairo_set_source_rgba(FCr, b.Color.R, b.Color.G, b.Color.B, b.Color.A);
      cairo_show_text_glyphs(FCr, b.Utf8.data(), static_cast<int>(b.Utf8.size()), b.Glyphs.data(),
                             static_cast<int>(b.Glyphs.size()), b.Clusters.data(),
                             static_cast<int>(b.Clusters.size()), static_cast<cairo_text_cluster_flags_t>(0));
      cairo_scaled_font_destroy(b.Font);
    }
    FBatches.clear();
  }
  // Matters when an exception skips Flush: pending text is dropped and only the font references
  // are released.
  ~TGlyphRuns() {
    for (auto& b : FBatches) cairo_scaled_font_destroy(b.Font);
  }
  // A copy would release the same font references twice.
  TGlyphRuns(const TGlyphRuns&) = delete;
  TGlyphRuns& operator=(const TGlyphRuns&) = delete;

 private:
  struct TBatch {
    cairo_scaled_font_t* Font;
    TColor Color;
    std::string Utf8;
    std::vector<cairo_glyph_t> Glyphs;
    std::vector<cairo_text_cluster_t> Clusters;
  };

  // Only the run just before is continued: the text keeps the order the model
  // gives it, which is the order it is read and copied in.
  TBatch& BatchOf(cairo_scaled_font_t* font, const TColor& c) {
    if (!FBatches.empty()) {
      TBatch& b = FBatches.back();
      if (b.Font == font && b.Color.R == c.R && b.Color.G == c.G && b.Color.B == c.B && b.Color.A == c.A)
        return b;
    }
    // The batch takes its own reference, because the font must last until Flush or the destructor.
    return FBatches.emplace_back(TBatch{cairo_scaled_font_reference(font), c, {}, {}, {}});
  }

  cairo_t* FCr;
  std::vector<TBatch> FBatches;
};

// aShaped: the text as the layout measured it for this frame, else null.
void DrawText(cairo_t* cr, TTextEngine& engine, TGlyphRuns& runs, const std::string& text, const TTextArgs& a,
              TShapedText* aShaped = nullptr) {
  if (text.empty() || a.Font < 0) return;
  const TShapedText& shaped =
      aShaped ? engine.Shaped(*aShaped) : engine.Shaped(text, {a.Font, a.W, a.Wrap, a.Align});
  // Pango measures in units of 1/PANGO_SCALE, and PANGO_SCALE is 1024: a width of 20480 at Scale
  // 0.5 is 10 mm.
  const double lw = a.Scale * shaped.Width / PANGO_SCALE, lh = a.Scale * shaped.Height / PANGO_SCALE;
  double tx = a.X;
  // Wrapped text is aligned by pango within the width it was shaped for, so only unwrapped text is
  // moved here. In a frame at 10 with width 40, a text 30 wide starts at 15 when centred and at 20
  // when right-aligned.
  if (!a.Wrap && a.Align == TAlign::Center) tx = a.X + (a.W - lw) / 2;
  if (!a.Wrap && a.Align == TAlign::Right) tx = a.X + a.W - lw;
  double ty = a.VAlign == TVAlign::Top      ? a.Y
              : a.VAlign == TVAlign::Middle ? a.Y + (a.H - lh) / 2
                                            : a.Y + a.H - lh;
  // Clipping costs as much as the text in a PDF: only text that overflows.
  constexpr double kSlack = 0.05;
  const bool clip = a.Rotate == 0 && a.Scale == 1 &&
                    (tx < a.X - kSlack || ty < a.Y - kSlack || tx + lw > a.X + a.W + kSlack ||
                     ty + lh > a.Y + a.H + kSlack);
  const bool save = clip || a.Rotate != 0 || a.Scale != 1;
  const TColor color = a.Color->value_or(TColor{});
  // Add comes last in the condition because it already queues the text. Clipped, turned, scaled or
  // translucent text does not reach it, and text it declines goes on to pango below.
  if (!save && color.A >= 1 && runs.Add(shaped, tx, ty, color)) return;
  // Drawn in its place among the texts before and after it.
  runs.Flush();
  if (save) cairo_save(cr);
  if (a.Rotate != 0) {
    // Turns about the centre of the frame: move the centre to the origin, rotate, move back. cairo
    // turns clockwise for positive angles on a page whose y grows downwards, so the minus sign
    // makes Rotate counter-clockwise.
    cairo_translate(cr, a.X + a.W / 2, a.Y + a.H / 2);
    cairo_rotate(cr, -a.Rotate * M_PI / 180);
    cairo_translate(cr, -(a.X + a.W / 2), -(a.Y + a.H / 2));
  } else if (clip) {
    cairo_rectangle(cr, a.X, a.Y, a.W, a.H);
    cairo_clip(cr);
  }
  SetColor(cr, *a.Color);
  if (a.Scale != 1) {
    // The origin moves to the text before scaling, and the text is then drawn at 0,0. Scaling
    // first would shrink the position too: at 0.8, a text meant for 50 would land at 40.
    cairo_translate(cr, tx, ty);
    cairo_scale(cr, a.Scale, a.Scale);
    tx = ty = 0;
  }
  cairo_move_to(cr, tx, ty);
  pango_cairo_show_layout(cr, engine.Layout(shaped));
  if (save) cairo_restore(cr);
}

// Lines and plain frames of one style go out as one path: a stroke per line
// would make most of a PDF page. They wait until something opaque is drawn.
class TStrokes {
 public:
  explicit TStrokes(cairo_t* aCr) : FCr(aCr) {}
  // A line stores its two end points and Rect below stores a corner with width and height; the
  // flag tells Flush which of the two it has.
  void Line(const TElement* e, const TDrawOp& op) { Batch(e).push_back({op.X, op.Y, op.X2, op.Y2, false}); }
  void Rect(const TElement* e, const TDrawOp& op) { Batch(e).push_back({op.X, op.Y, op.W, op.H, true}); }
  // Draws one stroke per style and empties the batches. The styles come out in the map's order,
  // not in the order they were added, so anything that must lie above or below these strokes needs
  // a Flush first.
  void Flush() {
    for (auto& [style, items] : FBatches) {
      const auto& [width, dash, color] = style;
      cairo_set_source_rgba(FCr, std::get<0>(color), std::get<1>(color), std::get<2>(color),
                            std::get<3>(color));
      cairo_set_line_width(FCr, width);
      if (dash > 0)
        cairo_set_dash(FCr, &dash, 1, 0);
      else
        cairo_set_dash(FCr, nullptr, 0, 0);
      // Dashed lines are left apart: the pattern starts anew on each one, and joining them would
      // shift the dashes.
      if (dash <= 0) Join(items);
      for (const auto& i : items) {
        if (i.Rect) {
          cairo_rectangle(FCr, i.A, i.B, i.C, i.D);
        } else {
          cairo_move_to(FCr, i.A, i.B);
          cairo_line_to(FCr, i.C, i.D);
        }
      }
      cairo_stroke(FCr);
    }
    FBatches.clear();
  }

 private:
  struct TItem {
    double A, B, C, D;
    bool Rect;
  };
  using TStyle = std::tuple<double, double, std::tuple<double, double, double, double>>;

  // Solid lines that continue one another on one vertical or horizontal (the
  // cell borders of consecutive rows) become one: the same ink in one stroke,
  // a fraction of the path to write.
  static void Join(std::vector<TItem>& items) {
    // Absorbs the rounding left by adding up row heights, so that borders meant to meet still
    // count as touching.
    constexpr double kTouch = 1e-6;
    std::vector<TItem> axis, kept;
    for (TItem i : items) {
      // Frames and slanted lines pass through unchanged.
      if (i.Rect || (i.A != i.C && i.B != i.D)) {
        kept.push_back(i);
        continue;
      }
      // Vertical: A == C, from B to D; horizontal lines are stored swapped.
      if (i.B == i.D && i.A != i.C) i = {i.B, i.A, i.D, i.C, true};
      if (i.B > i.D) std::swap(i.B, i.D);
      axis.push_back(i);
    }
    if (axis.size() < 2) return;
    // Rect marks the swapped (horizontal) ones here.
    std::sort(axis.begin(), axis.end(), [](const TItem& a, const TItem& b) {
      return std::tie(a.Rect, a.A, a.B, a.D) < std::tie(b.Rect, b.A, b.B, b.D);
    });
    std::vector<TItem> joined;
    for (const TItem& i : axis) {
      // After sorting, only the last joined line can continue into the next. Verticals at x 10
      // from 5 to 9 and from 9 to 13 become one from 5 to 13; one from 6 to 8 inside it changes
      // nothing, because the larger end is kept.
      TItem* last = joined.empty() ? nullptr : &joined.back();
      if (last && last->Rect == i.Rect && last->A == i.A && i.B <= last->D + kTouch)
        last->D = std::max(last->D, i.D);
      else
        joined.push_back(i);
    }
    // Horizontal lines get their coordinates swapped back, and Rect is cleared because Flush would
    // read it as a frame.
    for (const TItem& i : joined)
      kept.push_back(i.Rect ? TItem{i.B, i.A, i.D, i.C, false} : TItem{i.A, i.B, i.C, i.D, false});
    items = std::move(kept);
  }
  std::vector<TItem>& Batch(const TElement* e) {
    const TColor c = e->Color.value_or(TColor{});
    return FBatches[{e->Border, e->Dash, {c.R, c.G, c.B, c.A}}];
  }
  cairo_t* FCr;
  std::map<TStyle, std::vector<TItem>> FBatches;
};

}  // namespace

void TReport::Impl::DrawPage(cairo_t* cr, const TLaidPage& page) const {
  DrawOps(cr, page, 0, page.Ops.size());
}

// Draws the operations from aFrom up to but not including aTo, on a context already scaled to
// millimetres. Nothing stays pending at the end, so SavePdf can draw a page piece by piece and
// keep the pieces in order.
void TReport::Impl::DrawOps(cairo_t* cr, const TLaidPage& page, std::size_t aFrom, std::size_t aTo) const {
  static const std::optional<TColor> kBlack;
  // Texts were drawn before the lines and frames that wait with them.
  TGlyphRuns runs(cr);
  TStrokes strokes(cr);
  auto flush = [&] {
    runs.Flush();
    strokes.Flush();
  };
  std::string withNumbers;
  for (std::size_t at = aFrom; at < aTo; ++at) {
    const TDrawOp& op = page.Ops[at];
    const TElement* e = op.Element;
    // Fills one shared buffer, so the result holds only until the next call. It is used for texts
    // the layout did not shape, whose page numbers are put in now.
    auto numbered = [&]() -> const std::string& { return withNumbers = WithPageNumbers(op.Text, page); };
    switch (op.Kind) {
      case TDrawOp::TKind::Text:
        if (op.Flow)
          DrawText(
              cr, *Text, runs, op.Text,
              {op.Flow->Font, op.X, op.Y, op.W, op.H, op.Flow->Align, TVAlign::Top, true, 0, &op.Flow->Color},
              op.Shaped.get());
        else
          DrawText(
              cr, *Text, runs, op.Shaped ? op.Text : numbered(),
              {e->Font, op.X, op.Y, op.W, op.H, e->Align, e->VAlign, e->Wrap, e->Rotate, &e->Color, op.Scale},
              op.Shaped.get());
        break;
      case TDrawOp::TKind::Box: {
        // A plain frame waits with the lines. A filled or rounded box is drawn at once, after what
        // is pending, so that its fill does not end up under earlier texts and lines. A box with
        // neither border nor fill only carries its texts.
        if (e->Border > 0 && !e->Fill && e->Radius <= 0) {
          strokes.Rect(e, op);
        } else if (e->Fill || e->Border > 0) {
          flush();
          // Without a fresh path, the first arc would be connected to a point left over from
          // earlier drawing.
          cairo_new_path(cr);
          if (e->Radius > 0) {
            // Keeps opposite corners from overlapping: a radius of 3 in a box 10 by 4 is cut to 2.
            // The arcs then go clockwise from the top right, and cairo adds the straight sides
            // between them.
            const double r = std::min({e->Radius, op.W / 2, op.H / 2});
            cairo_arc(cr, op.X + op.W - r, op.Y + r, r, -M_PI / 2, 0);
            cairo_arc(cr, op.X + op.W - r, op.Y + op.H - r, r, 0, M_PI / 2);
            cairo_arc(cr, op.X + r, op.Y + op.H - r, r, M_PI / 2, M_PI);
            cairo_arc(cr, op.X + r, op.Y + r, r, M_PI, 3 * M_PI / 2);
            cairo_close_path(cr);
          } else {
            cairo_rectangle(cr, op.X, op.Y, op.W, op.H);
          }
          if (e->Fill) {
            SetColor(cr, e->Fill);
            // With a border to follow, the path has to survive the fill.
            e->Border > 0 ? cairo_fill_preserve(cr) : cairo_fill(cr);
          }
          if (e->Border > 0) {
            SetColor(cr, e->Color);
            cairo_set_line_width(cr, e->Border);
            // The flush above may have left a dash pattern on the context; these borders are
            // solid.
            cairo_set_dash(cr, nullptr, 0, 0);
            cairo_stroke(cr);
          }
        }
        if (!e->Caption.empty())
          DrawText(cr, *Text, runs, e->Caption,
                   {e->CaptionFont, op.X + 0.5, op.Y + 0.3, op.W - 1, op.H - 0.3, TAlign::Left, TVAlign::Top,
                    false, 0, &kBlack});
        const TTextFrame v = BoxValueFrame(op, *Text);
        DrawText(cr, *Text, runs, op.Shaped ? op.Text : numbered(),
                 {e->Font, v.X, v.Y, v.W, v.H, e->Align, e->VAlign, e->Wrap, 0, &e->Color, op.Scale},
                 op.Shaped.get());
        break;
      }
      case TDrawOp::TKind::Line:
        strokes.Line(e, op);
        break;
      case TDrawOp::TKind::Barcode: {
        flush();
        cairo_set_source_rgb(cr, 0, 0, 0);
        // Scales the stored fractions to the frame: at X 20 with W 80, the bar 0.10 to 0.12 runs
        // from 28 to 29.6. The bars share one path and one fill.
        for (const auto& [from, to] : Barcode(op.Text))
          cairo_rectangle(cr, op.X + from * op.W, op.Y, (to - from) * op.W, op.H);
        cairo_fill(cr);
        break;
      }
      case TDrawOp::TKind::Image: {
        flush();
        const TPicture& p = Picture(op.Text);
        const double iw = cairo_image_surface_get_width(p.Surface.get());
        const double ih = cairo_image_surface_get_height(p.Surface.get());
        double sx = op.W / iw, sy = op.H / ih, x = op.X, y = op.Y;
        // Unless stretched, the picture keeps its proportions and is centred. A 300 by 100 picture
        // in a 60 by 40 frame has factors 0.2 and 0.4; 0.2 wins, it is drawn 20 high and moves
        // down by 10.
        if (!e->Stretch) {
          sx = sy = std::min(sx, sy);
          x += (op.W - iw * sx) / 2;
          y += (op.H - ih * sy) / 2;
        }
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, sx, sy);
        cairo_set_source_surface(cr, p.Surface.get(), 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        break;
      }
    }
  }
  flush();
}

namespace {

// Stretches of operations that pages repeat exactly (a later page's header:
// its frames, captions, the key and its bar code) go into the PDF once, as a
// form every such page shows: most of a long note's page would otherwise be
// the same header written out again.
class TRepeatedRuns {
 public:
  // A range that includes From and excludes To. The pieces of a page follow one another without
  // gaps or overlaps, so drawing them in order draws each operation once.
  struct TPiece {
    std::size_t From, To;
    int Form;  // index of the shared form, or -1: drawn on the page itself
  };
  struct TForm {
    std::size_t Page, From, To;  // where it was first seen
    std::size_t Hash;
    int Uses;
  };

  // Works in three passes: hash the shareable operations and count their pages, cut the pages into
  // pieces and match these to forms, then turn forms used once back into direct drawing. Later
  // passes need the counts of the earlier ones complete.
  TRepeatedRuns(const TModel& aModel, const TLaidOut& aLaid) : FLaid(aLaid) {
    for (const auto* bands : {&aModel.Headers, &aModel.Footers, &aModel.Overlays})
      for (const TBand& b : *bands) AddFrame(b.Elements);
    for (const TBlock& b : aModel.Body)
      if (b.Head) AddFrame(b.Head->Elements);
    const auto& pages = aLaid.Pages;
    std::vector<std::vector<std::size_t>> hashes(pages.size());
    // How many pages hold each operation: one seen on a page alone is not shared.
    std::unordered_map<std::size_t, std::pair<std::size_t, int>> seen;
    for (std::size_t p = 0; p < pages.size(); ++p) {
      hashes[p].reserve(pages[p].Ops.size());
      for (const TDrawOp& op : pages[p].Ops) {
        const std::size_t h = Shareable(op) ? Hash(op) : 0;
        hashes[p].push_back(h);
        if (h == 0) continue;
        // Holds the last page an operation was seen on and the number of different pages. Seen on
        // pages 0, 0 and 2, it goes from {0, 1} to {0, 1} to {2, 2}: a repeat within one page does
        // not count.
        auto [it, fresh] = seen.try_emplace(h, p, 1);
        if (!fresh && it->second.first != p) it->second = {p, it->second.second + 1};
      }
    }
    FPieces.resize(pages.size());
    std::unordered_multimap<std::size_t, int> forms;
    for (std::size_t p = 0; p < pages.size(); ++p) {
      const auto& h = hashes[p];
      auto repeated = [&](std::size_t i) { return h[i] != 0 && seen.at(h[i]).second > 1; };
      // Start of the operations not yet given to a piece. With 10 operations of which 2 to 5
      // repeat, the pieces are 0 to 2 drawn directly, 2 to 6 as a form and 6 to 10 directly. A
      // stretch shorter than kLeast simply stays in the direct piece around it.
      std::size_t own = 0;
      for (std::size_t i = 0; i < h.size();) {
        if (!repeated(i)) {
          ++i;
          continue;
        }
        std::size_t end = i;
        std::size_t runHash = 0;
        while (end < h.size() && repeated(end)) runHash = Mix(runHash, h[end++]);
        if (end - i >= kLeast) {
          if (own < i) FPieces[p].push_back({own, i, -1});
          FPieces[p].push_back({i, end, FormOf(forms, p, i, end, runHash)});
          own = end;
        }
        i = end;
      }
      if (own < h.size()) FPieces[p].push_back({own, h.size(), -1});
    }
    // A stretch no other page repeats as a whole is drawn where it stands.
    for (auto& pieces : FPieces)
      for (auto& piece : pieces)
        if (piece.Form >= 0 && FForms[static_cast<std::size_t>(piece.Form)].Uses < 2) piece.Form = -1;
  }

  const std::vector<TPiece>& Pieces(std::size_t aPage) const { return FPieces[aPage]; }
  const TForm& Form(int aForm) const { return FForms[static_cast<std::size_t>(aForm)]; }
  // Includes the forms that ended up drawn directly, so an index stays valid as a position in the
  // caller's list.
  std::size_t Forms() const { return FForms.size(); }

 private:
  // A single operation costs more as a form than drawn again.
  static constexpr std::size_t kLeast = 2;

  // What a page's own bands draw (headers, footers, overlays, the heads of
  // the details), not the rows: only that is meant to be the same on every
  // page. Texts with page numbers differ from page to page.
  bool Shareable(const TDrawOp& op) const {
    return op.Element && FFrame.count(op.Element) && op.Text.find_first_of("\x01\x02") == std::string::npos;
  }
  void AddFrame(const TElements& aElements) {
    for (const TElement& e : aElements) {
      // Elements are recognised by address, so the model must stay in place while this object is
      // used.
      FFrame.insert(&e);
      AddFrame(e.Children);
    }
  }
  // The result depends on the order of the values, so the same operations in another sequence give
  // another hash.
  static std::size_t Mix(std::size_t h, std::size_t v) {
    return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
  // Covers the same fields as Same, so equal operations get equal hashes. A field that changes the
  // drawing belongs in both.
  static std::size_t Hash(const TDrawOp& op) {
    std::size_t h = std::hash<std::string_view>{}(op.Text);
    h = Mix(h, static_cast<std::size_t>(op.Kind));
    h = Mix(h, std::hash<const void*>{}(op.Element));
    for (double d : {op.X, op.Y, op.W, op.H, op.X2, op.Y2, op.Scale}) h = Mix(h, std::hash<double>{}(d));
    // Zero is reserved for operations that are not shareable.
    return h == 0 ? 1 : h;
  }
  // Equal operations draw the same: a text's glyphs follow from its text,
  // style and frame.
  static bool Same(const TDrawOp& a, const TDrawOp& b) {
    return a.Kind == b.Kind && a.Element == b.Element && a.X == b.X && a.Y == b.Y && a.W == b.W &&
           a.H == b.H && a.X2 == b.X2 && a.Y2 == b.Y2 && a.Scale == b.Scale && a.Text == b.Text;
  }
  // Returns the index of an equal form, or records this stretch as a new one with one use. The
  // hash only proposes candidates; the length and Same decide, so two stretches with colliding
  // hashes are not confused.
  int FormOf(std::unordered_multimap<std::size_t, int>& aForms, std::size_t aPage, std::size_t aFrom,
             std::size_t aTo, std::size_t aHash) {
    const auto& ops = FLaid.Pages[aPage].Ops;
    for (auto [it, last] = aForms.equal_range(aHash); it != last; ++it) {
      TForm& f = FForms[static_cast<std::size_t>(it->second)];
      if (f.To - f.From != aTo - aFrom) continue;
      const auto& first = FLaid.Pages[f.Page].Ops;
      if (std::equal(ops.begin() + static_cast<std::ptrdiff_t>(aFrom),
                     ops.begin() + static_cast<std::ptrdiff_t>(aTo),
                     first.begin() + static_cast<std::ptrdiff_t>(f.From), Same)) {
        ++f.Uses;
        return it->second;
      }
    }
    FForms.push_back({aPage, aFrom, aTo, aHash, 1});
    const int index = static_cast<int>(FForms.size() - 1);
    aForms.emplace(aHash, index);
    return index;
  }

  const TLaidOut& FLaid;
  std::unordered_set<const TElement*> FFrame;
  std::vector<std::vector<TPiece>> FPieces;
  std::vector<TForm> FForms;
};

}  // namespace

void TReport::SavePdf(const std::string& aFile) const {
  const Impl& r = *FImpl;
  const std::string file = NativePath(aFile);
  cairo_surface_t* surface =
      cairo_pdf_surface_create(file.c_str(), r.Laid.Width * kPointsPerMm, r.Laid.Height * kPointsPerMm);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "kroNFe");
  if (!r.Model->Name.empty())
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, r.Model->Name.c_str());
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kPointsPerMm, kPointsPerMm);
  const TRepeatedRuns repeated(*r.Model, r.Laid);
  // One slot per form, recorded when a page first needs it; forms that are drawn directly leave
  // theirs empty.
  std::vector<TSurfacePtr> forms(repeated.Forms());
  cairo_rectangle_t extents{0, 0, r.Laid.Width * kPointsPerMm, r.Laid.Height * kPointsPerMm};
  try {
    for (std::size_t p = 0; p < r.Laid.Pages.size(); ++p) {
      for (const auto& piece : repeated.Pieces(p)) {
        if (piece.Form < 0) {
          r.DrawOps(cr, r.Laid.Pages[p], piece.From, piece.To);
          continue;
        }
        TSurfacePtr& form = forms[static_cast<std::size_t>(piece.Form)];
        if (!form) {
          const auto& f = repeated.Form(piece.Form);
          // The transparent background lets what the page has already drawn show through. The
          // extents are in points, like the page, and the form gets the same scale.
          form.reset(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
          cairo_t* fc = cairo_create(form.get());
          cairo_scale(fc, kPointsPerMm, kPointsPerMm);
          try {
            // Recorded from the page where the stretch was first seen; the positions are equal on
            // the others, so it needs no shift.
            r.DrawOps(fc, r.Laid.Pages[f.Page], f.From, f.To);
          } catch (...) {
            cairo_destroy(fc);
            throw;
          }
          cairo_destroy(fc);
        }
        cairo_save(cr);
        // The form is already in points; under the page's millimetre scale it would be enlarged a
        // second time.
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, form.get(), 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
      }
      cairo_show_page(cr);
    }
  } catch (...) {
    // Destroying the surface can still write to the file, so the file is deleted last, and no
    // partial PDF stays behind when drawing raises.
    forms.clear();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    DeleteFile(file);
    throw;
  }
  cairo_destroy(cr);
  // The rest of the file is written here. Finishing before the destroy leaves the surface
  // available to report a write error.
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS)
    throw EkroReportException(
        Format("Não foi possível gravar o PDF %s: %s", {file, cairo_status_to_string(status)}));
}

std::vector<std::string> TReport::SavePng(const std::string& aFile, double aDpi) const {
  const Impl& r = *FImpl;
  const std::string file = NativePath(aFile);
  // Pixels per millimetre: at 150 dpi it is about 5.906, so a page of 210 by 297 mm becomes 1240
  // by 1754 pixels.
  const double scale = aDpi / 25.4;
  const int w = static_cast<int>(std::lround(r.Laid.Width * scale));
  const int h = static_cast<int>(std::lround(r.Laid.Height * scale));
  std::vector<std::string> files;
  const std::size_t count = r.Laid.Pages.size();
  for (std::size_t i = 0; i < count; ++i) {
    // With three pages, both "nota.png" and "nota" give "nota-1.png" to "nota-3.png"; with one
    // page the name is used as given, even without an extension.
    std::string target = count == 1 ? file
                                    : ChangeFileExt(file, "") + "-" + std::to_string(i + 1) +
                                          (ExtractFileExt(file).empty() ? ".png" : ExtractFileExt(file));
    TSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
    cairo_t* cr = cairo_create(surface.get());
    // A new RGB image starts out black, so the paper is painted first.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    try {
      r.DrawPage(cr, r.Laid.Pages[i]);
    } catch (...) {
      cairo_destroy(cr);
      throw;
    }
    cairo_destroy(cr);
    // Pages are written one at a time: a failure on page 3 raises with pages 1 and 2 already on
    // disk.
    cairo_status_t status = cairo_surface_write_to_png(surface.get(), target.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
      throw EkroReportException(
          Format("Não foi possível gravar o PNG %s: %s", {target, cairo_status_to_string(status)}));
    files.push_back(target);
  }
  return files;
}

}  // namespace kro::report
