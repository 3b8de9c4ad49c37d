#include "platform/report/kroReportLayout.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "platform/vcl/kroVclFormat.h"

namespace kro::report {

namespace {

constexpr double kEpsilon = 1e-6;

class TPaginator {
 public:
  TPaginator(const TModel& aModel, const TReportData& aData, TTextEngine& aText)
      : M(aModel), D(aData), T(aText) {}

  TLaidOut Run() {
    TLaidOut out;
    out.Width = M.PageW;
    out.Height = M.PageH;
    Out = &out;
    if (M.Master.empty()) {
      Document({});
    } else {
      const int master = D.TableIndex(M.Master);
      for (int row : D.RowsOf(master, {})) Document({{{master, row}}});
    }
    return out;
  }

 private:
  const TModel& M;
  const TReportData& D;
  TTextEngine& T;
  TLaidOut* Out = nullptr;
  std::size_t DocFirst = 0;  // first page of the current document
  TReportData::TScope Doc;
  double Y = 0, Top = 0, Bottom = 0;
  bool BodyOnPage = false;

  // The text each element measured last, with the style it was measured in.
  std::unordered_map<const TElement*, TShapedPtr> LastShaped;

  // The table a dataset name of the model finds, looked up once: rows and
  // repeat cells name theirs again for every row.
  std::unordered_map<const std::string*, int> Tables;
  int TableOf(const std::string& aName) {
    auto [it, added] = Tables.try_emplace(&aName, -1);
    if (added) it->second = D.TableIndex(aName);
    return it->second;
  }

  static bool Shows(TPages pages, bool first) {
    return pages == TPages::All || (pages == TPages::First) == first;
  }

  void Document(TReportData::TScope scope) {
    Doc = std::move(scope);
    DocFirst = Out->Pages.size();
    PlacedBands.clear();
    NewPage();
    for (const auto& block : M.Body) {
      if (!D.Holds(block.When, Doc)) continue;
      switch (block.Kind) {
        case TBlock::TKind::Band:
          Band(block.Band);
          break;
        case TBlock::TKind::Detail:
          Detail(block);
          break;
        case TBlock::TKind::Flow:
          Flow(block);
          break;
      }
    }
    const int count = static_cast<int>(Out->Pages.size() - DocFirst);
    for (std::size_t p = DocFirst; p < Out->Pages.size(); ++p) {
      TLaidPage& page = Out->Pages[p];
      page.Count = count;
      for (const auto& overlay : M.Overlays)
        if (Shows(overlay.Pages, page.Number == 1) && D.Holds(overlay.When, Doc))
          Place(page, overlay.Elements, 0, 0, Doc, 0);
    }
  }

  TLaidPage& Page() { return Out->Pages.back(); }

  void NewPage() {
    TLaidPage page;
    page.Number = static_cast<int>(Out->Pages.size() - DocFirst) + 1;
    // Pages of a document mostly hold as much as the one before.
    if (!Out->Pages.empty()) page.Ops.reserve(Out->Pages.back().Ops.size());
    Out->Pages.push_back(std::move(page));
    const bool first = Page().Number == 1;
    double y = M.MarginT;
    for (const auto& band : M.Headers) {
      if (!Shows(band.Pages, first) || !D.Holds(band.When, Doc)) continue;
      PlaceAgain(band, y);
      y += band.Height;
    }
    double bottom = M.PageH - M.MarginB;
    for (const auto& band : M.Footers)
      if (Shows(band.Pages, first) && D.Holds(band.When, Doc)) bottom -= band.Height;
    double fy = bottom;
    for (const auto& band : M.Footers) {
      if (!Shows(band.Pages, first) || !D.Holds(band.When, Doc)) continue;
      PlaceAgain(band, fy);
      fy += band.Height;
    }
    Top = Y = y;
    Bottom = bottom;
    BodyOnPage = false;
  }

  // Where a page band of the current document was placed: it comes out the
  // same on every page (page numbers stay marks), so later pages copy it.
  struct TPlacedBand {
    const TBand* Band;
    double Y;
    std::size_t Page, From, To;
  };
  std::vector<TPlacedBand> PlacedBands;

  void PlaceAgain(const TBand& band, double y) {
    const std::size_t page = Out->Pages.size() - 1;
    for (const auto& placed : PlacedBands) {
      if (placed.Band != &band || placed.Y != y || placed.Page == page) continue;
      const auto& ops = Out->Pages[placed.Page].Ops;
      Page().Ops.insert(Page().Ops.end(), ops.begin() + static_cast<std::ptrdiff_t>(placed.From),
                        ops.begin() + static_cast<std::ptrdiff_t>(placed.To));
      return;
    }
    const std::size_t from = Page().Ops.size();
    Place(Page(), band.Elements, M.MarginL, y, Doc, 0);
    PlacedBands.push_back({&band, y, page, from, Page().Ops.size()});
  }

  bool Fits(double h) const { return Y + h <= Bottom + kEpsilon; }

  // What does not fit goes to the next page, unless that page has no more
  // room than this one: a first page under a tall header moves its first row on.
  bool MovesOn(double h) const {
    if (Fits(h)) return false;
    if (BodyOnPage) return true;
    double room = M.PageH - M.MarginT - M.MarginB;
    for (const auto* bands : {&M.Headers, &M.Footers})
      for (const auto& band : *bands)
        if (Shows(band.Pages, false) && D.Holds(band.When, Doc)) room -= band.Height;
    return room > Bottom - Y + kEpsilon;
  }

  void Band(const TBand& band) {
    if (MovesOn(band.Height)) NewPage();
    Place(Page(), band.Elements, M.MarginL, Y, Doc, 0);
    Y += band.Height;
    BodyOnPage = true;
  }

  void Head(const std::optional<TBand>& head, const TReportData::TScope& scope) {
    if (!head || !D.Holds(head->When, scope)) return;
    Place(Page(), head->Elements, M.MarginL, Y, scope, 0);
    Y += head->Height;
  }
  double HeadHeight(const std::optional<TBand>& head, const TReportData::TScope& scope) const {
    return head && D.Holds(head->When, scope) ? head->Height : 0;
  }

  // Height of a row with its growing texts and stacks; the stacks' texts
  // are kept for placing the row.
  double RowHeight(const TBand& row, const TReportData::TScope& scope) {
    double h = row.Height;
    RowStacks.clear();
    for (const auto& e : row.Elements) {
      if (!D.Holds(e.When, scope)) continue;
      if (e.Kind == TElement::TKind::Text && e.Grow)
        h = std::max(h, e.Y + T.Height(D.Expand(e.Content, scope), {e.Font, e.W, e.Wrap, e.Align}));
      if (e.Kind == TElement::TKind::Stack) {
        auto lines = StackLines(e, scope);
        double stack = 0;
        for (const auto& line : lines) stack += line.H;
        h = std::max(h, e.Y + stack);
        RowStacks.emplace_back(&e, std::move(lines));
      }
    }
    return h;
  }

  struct TStackLine {
    const TElement* Element;
    std::string Text;
    TShapedPtr Shaped;
    double H;
  };
  // The stacks of the detail row being placed, as RowHeight read them.
  std::vector<std::pair<const TElement*, std::vector<TStackLine>>> RowStacks;
  bool PlacingRow = false;

  // A stack's texts as they print: each wrapped at the stack's width, one per
  // row of its dataset when it names one, those empty or whose condition
  // fails left out.
  std::vector<TStackLine> StackLines(const TElement& stack, const TReportData::TScope& scope) {
    if (PlacingRow)
      for (auto& [element, lines] : RowStacks)
        if (element == &stack) return std::move(lines);
    std::vector<TStackLine> out;
    auto add = [&](const TElement& line, const TReportData::TScope& at) {
      if (!D.Holds(line.When, at)) return;
      std::string text = D.Expand(line.Content, at);
      if (text.empty()) return;
      TShapedPtr shaped = T.Measured(text, {line.Font, stack.W, true, line.Align});
      const double h = static_cast<double>(shaped->Height) / PANGO_SCALE;
      out.push_back({&line, std::move(text), std::move(shaped), h});
    };
    for (const auto& line : stack.Children) {
      if (line.DataSet.empty()) {
        add(line, scope);
        continue;
      }
      const int table = TableOf(line.DataSet);
      for (int row : D.RowsOf(table, scope)) {
        TReportData::TScope at = scope;
        at.Entries.push_back({table, row});
        add(line, at);
      }
    }
    return out;
  }

  void Detail(const TBlock& block) {
    const int table = D.TableIndex(block.DataSet);
    const double headH = HeadHeight(block.Head, Doc);
    bool headHere = false;
    const auto& rows = D.RowsOf(table, Doc);
    if (rows.empty()) {
      if (MovesOn(headH)) NewPage();
      Head(block.Head, Doc);
      BodyOnPage = true;
      return;
    }
    for (int row : rows) {
      TReportData::TScope scope = Doc;
      scope.Entries.push_back({table, row});
      const double h = RowHeight(block.Band, scope);
      if (MovesOn(h + (headHere ? 0 : headH))) {
        NewPage();
        headHere = false;
      }
      if (!headHere) {
        Head(block.Head, Doc);
        headHere = true;
      }
      PlacingRow = true;
      Place(Page(), block.Band.Elements, M.MarginL, Y, scope, h - block.Band.Height, block.Band.Height);
      PlacingRow = false;
      Y += h;
      BodyOnPage = true;
    }
  }

  void Flow(const TBlock& block) {
    const TFlowText& flow = block.Flow;
    std::string text = D.Expand(flow.Content, Doc);
    if (Trim(text).empty()) return;
    const TTextStyle style{flow.Font, flow.W, true, flow.Align};
    std::vector<std::size_t> starts;
    std::vector<double> bottoms;
    T.Lines(text, style, starts, bottoms);
    const double headH = HeadHeight(block.Head, Doc);
    std::size_t line = 0;
    while (line < starts.size()) {
      const double base = line == 0 ? 0 : bottoms[line - 1];
      std::size_t end = line;
      while (end < starts.size() && Fits(headH + bottoms[end] - base)) ++end;
      if (end == line) {
        if (MovesOn(headH + bottoms[line] - base)) {
          NewPage();
          continue;
        }
        end = line + 1;  // a line taller than the page: print it clipped
      }
      Head(block.Head, Doc);
      const std::size_t from = starts[line];
      const std::size_t to = end < starts.size() ? starts[end] : text.size();
      TDrawOp op;
      op.Kind = TDrawOp::TKind::Text;
      op.Flow = &flow;
      op.X = M.MarginL + flow.X;
      op.Y = Y;
      op.W = flow.W;
      op.H = bottoms[end - 1] - base;
      op.Text = text.substr(from, to - from);
      while (!op.Text.empty() && (op.Text.back() == '\n' || op.Text.back() == '\r')) op.Text.pop_back();
      if (!op.Text.empty()) op.Shaped = T.Measured(op.Text, style);
      Y += op.H;
      Page().Ops.push_back(std::move(op));
      BodyOnPage = true;
      line = end;
    }
  }

  // How much smaller than its font a one-line text must be to fit the frame;
  // a text that does not fit even at the model's least size is an error, not cut.
  double ShrinkScale(const TElement& e, const std::string& text, const TShapedText& shaped,
                     const TTextFrame& frame) {
    const double w = static_cast<double>(shaped.Width) / PANGO_SCALE;
    const double h = static_cast<double>(shaped.Height) / PANGO_SCALE;
    double scale = 1;
    if (w > frame.W) scale = frame.W / w;
    if (h * scale > frame.H) scale = frame.H / h;
    const double size = M.Fonts[static_cast<std::size_t>(e.Font)].Size;
    if (scale * size < e.MinSize - kEpsilon)
      throw EkroReportException(
          Format("O texto \"%s\" não cabe em %s x %s mm nem com a fonte de %s pt",
                 {text, FloatToStrDot(frame.W, 2), FloatToStrDot(frame.H, 2), FloatToStrDot(e.MinSize, 2)}));
    return scale;
  }

  // The text of a text or box measured as it is drawn in its frame, kept
  // with it so that drawing finds it laid out.
  void Measure(TDrawOp& op, const TTextFrame& frame) {
    const TElement& e = *op.Element;
    if (op.Text.empty() || e.Font < 0) return;
    // A cell of a detail row mostly shows what it showed in the row before.
    TShapedPtr& last = LastShaped[&e];
    const TTextStyle style{e.Font, frame.W, e.Wrap, e.Align};
    if (!last || last->Text != op.Text || last->Style.Width != style.Width) last = T.Measured(op.Text, style);
    TShapedPtr shaped = last;
    if (e.Shrink) op.Scale = ShrinkScale(e, op.Text, *shaped, frame);
    // One with page marks is laid out again with its numbers.
    if (op.Text.find_first_of("\x01\x02") == std::string::npos) op.Shaped = std::move(shaped);
  }

  // Places elements at (ox, oy). grow: how much taller than its model the row
  // is; elements that reach the row's bottom (rowH) stretch by it.
  void Place(TLaidPage& page, const TElements& elements, double ox, double oy,
             const TReportData::TScope& scope, double grow, double rowH = -1) {
    auto reaches = [&](double bottom) { return rowH >= 0 && bottom >= rowH - kEpsilon; };
    for (const auto& e : elements) {
      if (!D.Holds(e.When, scope)) continue;
      TDrawOp op;
      op.Element = &e;
      op.X = ox + e.X;
      op.Y = oy + e.Y;
      op.W = e.W;
      op.H = e.H + (reaches(e.Y + e.H) ? grow : 0);
      switch (e.Kind) {
        case TElement::TKind::Text:
          op.Kind = TDrawOp::TKind::Text;
          op.Text = D.Expand(e.Content, scope);
          Measure(op, {op.X, op.Y, op.W, op.H});
          break;
        case TElement::TKind::Box:
          op.Kind = TDrawOp::TKind::Box;
          op.Text = D.Expand(e.Content, scope);
          Measure(op, BoxValueFrame(op, T));
          break;
        case TElement::TKind::Line:
          op.Kind = TDrawOp::TKind::Line;
          op.X2 = ox + e.X2;
          op.Y2 = oy + e.Y2 + (reaches(e.Y2) ? grow : 0);
          op.Y = oy + e.Y + (reaches(e.Y) ? grow : 0);
          break;
        case TElement::TKind::Barcode:
          op.Kind = TDrawOp::TKind::Barcode;
          op.Text = D.Expand(e.Content, scope);
          if (op.Text.empty()) continue;
          break;
        case TElement::TKind::Image: {
          op.Kind = TDrawOp::TKind::Image;
          std::string src = Trim(D.Expand(e.Content, scope));
          if (src.empty()) continue;
          std::filesystem::path p(NativePath(src));
          if (p.is_relative()) p = std::filesystem::path(M.Folder) / p;
          op.Text = p.string();
          break;
        }
        case TElement::TKind::Repeat: {
          const int table = TableOf(e.DataSet);
          const auto& rows = D.RowsOf(table, scope);
          const auto cols = std::max<std::size_t>(1, static_cast<std::size_t>((e.W + kEpsilon) / e.CellW));
          const auto lines = static_cast<std::size_t>((e.H + kEpsilon) / e.CellH);
          for (std::size_t i = 0; i < rows.size() && i < cols * lines; ++i) {
            TReportData::TScope cell = scope;
            cell.Entries.push_back({table, rows[i]});
            Place(page, e.Children, op.X + static_cast<double>(i % cols) * e.CellW,
                  op.Y + static_cast<double>(i / cols) * e.CellH, cell, 0);
          }
          continue;
        }
        case TElement::TKind::Stack: {
          double y = op.Y;
          for (auto& line : StackLines(e, scope)) {
            TDrawOp text;
            text.Kind = TDrawOp::TKind::Text;
            text.Element = line.Element;
            text.X = op.X;
            text.Y = y;
            text.W = e.W;
            text.H = line.H;
            text.Text = std::move(line.Text);
            text.Shaped = std::move(line.Shaped);
            y += line.H;
            page.Ops.push_back(std::move(text));
          }
          continue;
        }
      }
      page.Ops.push_back(std::move(op));
    }
  }
};

}  // namespace

TTextFrame BoxValueFrame(const TDrawOp& aOp, TTextEngine& aText) {
  const TElement& e = *aOp.Element;
  double top = aOp.Y + 0.3;
  if (!e.Caption.empty()) top += aText.Height(e.Caption, {e.CaptionFont, aOp.W - 1, false, TAlign::Left});
  return {aOp.X + 0.5, top, aOp.W - 1, aOp.Y + aOp.H - 0.3 - top};
}

TLaidOut LayOut(const TModel& aModel, const TReportData& aData, TTextEngine& aText) {
  return TPaginator(aModel, aData, aText).Run();
}

std::string WithPageNumbers(const std::string& aText, const TLaidPage& aPage) {
  if (aText.find_first_of("\x01\x02") == std::string::npos) return aText;
  std::string out;
  for (char c : aText) {
    if (c == TReportData::kPageMark)
      out += std::to_string(aPage.Number);
    else if (c == TReportData::kPagesMark)
      out += std::to_string(aPage.Count);
    else
      out += c;
  }
  return out;
}

}  // namespace kro::report
