// HTML output: one positioned block per page, in millimetres, with the lines
// and bar codes as SVG and the pictures inside the file.
#include <cmath>

#include "platform/report/kroReportRender.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaUtils_Internal.h"

namespace kro::report {

namespace {

// Rounds to a thousandth of a millimetre: 12.34567 gives 12.346mm.
std::string Mm(double v) { return FloatToStrDot(std::round(v * 1000) / 1000, 3) + "mm"; }
std::string Num(double v) { return FloatToStrDot(std::round(v * 1000) / 1000, 3); }

// Colour channels are scaled from 1 to 255, so 0.5 gives 128, while alpha stays a fraction. A
// missing colour comes out black, so an optional fill has to be tested before this is called.
std::string Css(const std::optional<TColor>& c) {
  if (!c) return "#000";
  return Format("rgba(%d,%d,%d,%s)",
                {static_cast<int>(std::lround(c->R * 255)), static_cast<int>(std::lround(c->G * 255)),
                 static_cast<int>(std::lround(c->B * 255)), Num(c->A)});
}

// A negative font index writes no declarations, and the text takes the browser's font. The scale
// is the shrink the layout found: 10 pt at 0.85 gives 8.5pt.
std::string FontCss(const TModel& m, int font, double scale) {
  if (font < 0) return {};
  const TFont& f = m.Fonts[static_cast<std::size_t>(font)];
  return Format("font-family:'%s';font-size:%spt;font-weight:%s;font-style:%s;",
                {f.Family, Num(f.Size * scale), f.Bold ? "bold" : "normal", f.Italic ? "italic" : "normal"});
}

const char* AlignCss(TAlign a) {
  switch (a) {
    case TAlign::Center:
      return "center";
    case TAlign::Right:
      return "right";
    case TAlign::Justify:
      return "justify";
    case TAlign::Left:
      break;
  }
  return "left";
}

// The text block is a flex column, so justify-content sets the vertical place and these are its
// values.
const char* VAlignCss(TVAlign a) {
  return a == TVAlign::Middle ? "center" : a == TVAlign::Bottom ? "flex-end" : "flex-start";
}

// CSS turns clockwise for positive angles, so the angle is negated to turn the other way. Overflow
// is opened for turned text, which may leave its unturned frame. Both white-space modes keep the
// blanks and line breaks of the text; only pre-wrap also breaks at the width.
void HtmlText(std::string& out, const TModel& m, const std::string& text, int font, double x, double y,
              double w, double h, TAlign align, TVAlign valign, bool wrap, double rotate,
              const std::optional<TColor>& color, double scale = 1) {
  if (text.empty()) return;
  out += "<div class=\"t\" style=\"left:" + Mm(x) + ";top:" + Mm(y) + ";width:" + Mm(w) + ";height:" + Mm(h) +
         ";" + FontCss(m, font, scale) + "text-align:" + AlignCss(align) +
         ";justify-content:" + VAlignCss(valign) + ";color:" + Css(color) +
         ";white-space:" + (wrap ? "pre-wrap" : "pre") + ";" +
         (rotate != 0 ? "overflow:visible;transform:rotate(" + Num(-rotate) + "deg);" : std::string()) +
         "\"><span>";
  vexa::AppendXmlEscaped(out, text);
  out += "</span></div>";
}

}  // namespace

std::string TReport::Impl::Html() const {
  static const std::optional<TColor> kBlack;
  TkroVexaUtils utils;
  std::string out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>";
  vexa::AppendXmlEscaped(out, Model->Name);
  // border-box counts the border inside a box's width and height, so boxes keep the size laid out.
  // In print the grey ground and the gaps go, and a page break follows each page.
  out +=
      "</title><style>body{margin:0;background:#888}"
      ".p{position:relative;overflow:hidden;background:#fff;margin:0 auto 4mm auto}"
      ".t{position:absolute;display:flex;flex-direction:column;overflow:hidden;line-height:1.17}"
      ".b{position:absolute;box-sizing:border-box}"
      ".i{position:absolute}svg{position:absolute;left:0;top:0}"
      "@media print{body{background:none}.p{margin:0;page-break-after:always}}</style></head><body>\n";
  for (const auto& page : Laid.Pages) {
    out += "<div class=\"p\" style=\"width:" + Mm(Laid.Width) + ";height:" + Mm(Laid.Height) + "\">";
    // Lines and bars gather here and are added after the page's other blocks, so they are painted
    // over text, boxes and pictures whatever their place in Ops.
    std::string svg;
    for (const auto& op : page.Ops) {
      const TElement* e = op.Element;
      switch (op.Kind) {
        case TDrawOp::TKind::Text:
          // The layout gives a flow operation Flow and no Element, so e must not be read in this
          // branch.
          if (op.Flow)
            HtmlText(out, *Model, op.Text, op.Flow->Font, op.X, op.Y, op.W, op.H, op.Flow->Align,
                     TVAlign::Top, true, 0, op.Flow->Color);
          else
            HtmlText(out, *Model, WithPageNumbers(op.Text, page), e->Font, op.X, op.Y, op.W, op.H, e->Align,
                     e->VAlign, e->Wrap, e->Rotate, e->Color, op.Scale);
          break;
        case TDrawOp::TKind::Box: {
          out += "<div class=\"b\" style=\"left:" + Mm(op.X) + ";top:" + Mm(op.Y) + ";width:" + Mm(op.W) +
                 ";height:" + Mm(op.H) +
                 ";border:" + (e->Border > 0 ? Mm(e->Border) + " solid " + Css(e->Color) : "0") +
                 ";border-radius:" + Mm(e->Radius) +
                 (e->Fill ? ";background:" + Css(e->Fill) : std::string()) + "\"></div>";
          if (!e->Caption.empty())
            HtmlText(out, *Model, e->Caption, e->CaptionFont, op.X + 0.5, op.Y + 0.3, op.W - 1, op.H - 0.3,
                     TAlign::Left, TVAlign::Top, false, 0, kBlack);
          // The layout measured the value in this same frame, so op.Scale belongs to it. A box at
          // Y 10, 8 high, with a caption 2.5 high gives a top of 10 + 0.3 + 2.5 = 12.8 and a
          // height of 18 - 0.3 - 12.8 = 4.9.
          const TTextFrame v = BoxValueFrame(op, *Text);
          HtmlText(out, *Model, WithPageNumbers(op.Text, page), e->Font, v.X, v.Y, v.W, v.H, e->Align,
                   e->VAlign, e->Wrap, 0, e->Color, op.Scale);
          break;
        }
        case TDrawOp::TKind::Line:
          svg += "<line x1=\"" + Num(op.X) + "\" y1=\"" + Num(op.Y) + "\" x2=\"" + Num(op.X2) + "\" y2=\"" +
                 Num(op.Y2) + "\" stroke=\"" + Css(e->Color) + "\" stroke-width=\"" + Num(e->Border) + "\"" +
                 (e->Dash > 0 ? " stroke-dasharray=\"" + Num(e->Dash) + "\"" : std::string()) + "/>";
          break;
        case TDrawOp::TKind::Barcode:
          // Bar edges are fractions of the width: with X 20 and W 80, a bar from 0.25 to 0.26
          // starts at 40 and is 0.8 wide. No fill is written because SVG's default is black.
          for (const auto& [from, to] : Barcode(op.Text))
            svg += "<rect x=\"" + Num(op.X + from * op.W) + "\" y=\"" + Num(op.Y) + "\" width=\"" +
                   Num((to - from) * op.W) + "\" height=\"" + Num(op.H) + "\"/>";
          break;
        case TDrawOp::TKind::Image: {
          // op.Text is the picture's path here, not text to print.
          const TPicture& p = Picture(op.Text);
          out += "<img class=\"i\" style=\"left:" + Mm(op.X) + ";top:" + Mm(op.Y) + ";width:" + Mm(op.W) +
                 ";height:" + Mm(op.H) + ";object-fit:" + (e->Stretch ? "fill" : "contain") +
                 "\" src=\"data:image/" + (p.Jpeg ? "jpeg" : "png") + ";base64," +
                 utils.EncodeBase64(p.Bytes) + "\" alt=\"\">";
          break;
        }
      }
    }
    // The viewBox spans the page in millimetres, so one SVG unit is one millimetre and Num needs
    // no suffix. A page without lines or bars gets no SVG.
    if (!svg.empty())
      out += "<svg width=\"" + Mm(Laid.Width) + "\" height=\"" + Mm(Laid.Height) + "\" viewBox=\"0 0 " +
             Num(Laid.Width) + " " + Num(Laid.Height) + "\">" + svg + "</svg>";
    out += "</div>\n";
  }
  out += "</body></html>\n";
  return out;
}

void TReport::SaveHtml(const std::string& aFile) const {
  try {
    // The whole text is built before the write starts, so an error while building leaves an
    // existing file untouched.
    WriteFileBytes(NativePath(aFile), FImpl->Html());
  } catch (const EkroReportException&) {
    // A report error keeps its own message; the next handler wraps other exceptions with the
    // file's name.
    throw;
  } catch (const Exception& e) {
    throw EkroReportException(Format("Não foi possível gravar o HTML %s: %s", {aFile, e.Message()}));
  }
}

}  // namespace kro::report
