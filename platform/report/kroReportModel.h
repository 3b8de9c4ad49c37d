// A report model (".rtm") read into memory: page, pinned fonts, bands and
// elements, with every placeholder and condition already parsed. The format
// is described in README.md beside this file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcl/kroVclSysUtils.h"

namespace kro::report {

// Every failure of the report engine: a refused model, data that does not fit
// it, an output or a printer that fails.
class EkroReportException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EkroReportException"; }
};

inline constexpr const char* kModelNamespace = "urn:kronfe:report:1";

enum class TPages { All, First, Others };
enum class TAlign { Left, Center, Right, Justify };
enum class TVAlign { Top, Middle, Bottom };

struct TColor {
  double R = 0, G = 0, B = 0, A = 1;
};

// "Dataset.Field" or, with DataSet empty, a field looked up through the scopes.
struct TFieldRef {
  std::string DataSet;
  std::string Field;
};

struct TCondition {
  enum class TOp { Always, Set, Unset, Equal, NotEqual };
  TOp Op = TOp::Always;
  TFieldRef Field;
  std::string Value;
  std::vector<TCondition> Also;  // "a&b": each must hold as well
};

// Text with placeholders, cut into pieces once.
struct TPiece {
  enum class TKind { Literal, Field, Page, Pages, Logo };
  TKind Kind = TKind::Literal;
  std::string Text;  // the literal
  TFieldRef Field;
  std::string Format;  // "n2", "date", ... empty for none
};
using TTemplate = std::vector<TPiece>;

struct TElement;
using TElements = std::vector<TElement>;

struct TElement {
  enum class TKind { Text, Box, Line, Barcode, Image, Repeat, Stack };
  TKind Kind = TKind::Text;
  double X = 0, Y = 0, W = 0, H = 0;  // lines: X,Y to X2,Y2
  double X2 = 0, Y2 = 0;
  TCondition When;
  TTemplate Content;  // text, box value, bar code data, image source
  int Font = -1;      // index into TModel::Fonts
  int CaptionFont = -1;
  std::string Caption;
  TAlign Align = TAlign::Left;
  TVAlign VAlign = TVAlign::Top;
  bool Wrap = true;
  bool Grow = false;
  // One line made smaller until it fits its frame, never below MinSize points.
  bool Shrink = false;
  double MinSize = 0;
  double Rotate = 0;
  std::optional<TColor> Color;
  std::optional<TColor> Fill;
  double Border = 0.2;  // box frame, line width
  double Radius = 0;
  double Dash = 0;
  bool Stretch = false;  // image fit
  std::string DataSet;   // repeat; a stack's text: one line per row of it
  double CellW = 0, CellH = 0;
  TElements Children;  // repeat cell; stack texts, top to bottom
};

struct TBand {
  double Height = 0;
  TPages Pages = TPages::All;
  TCondition When;
  TElements Elements;
};

struct TFlowText {
  double X = 0, W = 0;
  int Font = -1;
  TAlign Align = TAlign::Left;
  std::optional<TColor> Color;
  TTemplate Content;
};

struct TBlock {
  enum class TKind { Band, Detail, Flow };
  TKind Kind = TKind::Band;
  TCondition When;
  TBand Band;                 // band; the row of a detail
  std::optional<TBand> Head;  // detail, flow
  std::string DataSet;        // detail
  TFlowText Flow;             // flow
};

struct TFont {
  std::string Id;
  std::string Family = "DejaVu Sans";
  std::string File;  // absolute once loaded
  double Size = 0;   // points
  bool Bold = false;
  bool Italic = false;
};

struct TModel {
  std::string File;
  std::string Folder;  // with a trailing separator
  std::string Name;
  std::string Master;
  double PageW = 0, PageH = 0;  // millimetres, after orientation
  double MarginL = 10, MarginT = 10, MarginR = 10, MarginB = 10;
  std::vector<TFont> Fonts;
  std::vector<TBand> Headers;
  std::vector<TBlock> Body;
  std::vector<TBand> Footers;
  std::vector<TBand> Overlays;
};

// Reads and checks a model file; anything that is not a model of this format
// raises EkroReportException naming the file and the fault.
TModel LoadModel(const std::string& aFile);
// The same through a process-wide cache of the last models read: a model is
// parsed again when its file's text changes.
std::shared_ptr<const TModel> LoadModelShared(const std::string& aFile);
// The same from text; aFile names it in messages and anchors relative paths.
TModel ParseModel(const std::string& aText, const std::string& aFile);

// Parses "{Field}", "{Dataset.Field:format}", "{page}", "{pages}", "{logo}",
// "{{" and "}}"; raises EkroReportException for a brace left open or a format
// it does not know.
TTemplate ParseTemplate(const std::string& aText);
TCondition ParseCondition(const std::string& aText);

}  // namespace kro::report
