// Pagination: the model's bands bound to the data, placed on pages as drawing
// operations in page millimetres. Outputs only draw what this decides.
#pragma once

#include <string>
#include <vector>

#include "platform/report/kroReportData.h"
#include "platform/report/kroReportText.h"

namespace kro::report {

struct TDrawOp {
  enum class TKind { Text, Box, Line, Barcode, Image };
  TKind Kind = TKind::Text;
  const TElement* Element = nullptr;  // style; null for a flow chunk
  const TFlowText* Flow = nullptr;    // style of a flow chunk
  double X = 0, Y = 0, W = 0, H = 0;  // lines: X,Y to X2,Y2
  double X2 = 0, Y2 = 0;
  std::string Text;   // text, box value, bar code data, image file; may hold page marks
  double Scale = 1;   // a shrinking text's size over its font's
  TShapedPtr Shaped;  // the text or box value as measured, when it holds no page mark
};

struct TTextFrame {
  double X = 0, Y = 0, W = 0, H = 0;
};
// Where a box writes its value: inside its border, below its caption.
TTextFrame BoxValueFrame(const TDrawOp& aOp, TTextEngine& aText);

struct TLaidPage {
  std::vector<TDrawOp> Ops;
  int Number = 1;  // within its document
  int Count = 1;
};

struct TLaidOut {
  double Width = 0, Height = 0;
  std::vector<TLaidPage> Pages;
};

TLaidOut LayOut(const TModel& aModel, const TReportData& aData, TTextEngine& aText);

// The text with the page marks replaced.
std::string WithPageNumbers(const std::string& aText, const TLaidPage& aPage);

}  // namespace kro::report
