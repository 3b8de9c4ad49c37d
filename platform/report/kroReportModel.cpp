/*
 * Turns the XML text of a report model into a TModel and raises EkroReportException for whatever
 * it does not recognise. The load functions settle the file name, read the text and pass it to
 * ParseModel, where a TParser walks the libxml2 tree and fills the model it was given by
 * reference. Attribute and text strings go on to ParseTemplate and ParseCondition, which know
 * nothing of XML; the parser adds line and element to their errors, and ParseModel adds the file.
 * Fonts must be read before elements, because elements keep an index into the font list.
 * LoadModelShared also keeps parsed models in a cache behind a mutex.
 */
#include "platform/report/kroReportModel.h"

#include <libxml/tree.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/vcl/kroVclFormat.h"
#include "platform/vexa/kroVexaUtils_Internal.h"

namespace kro::report {

namespace {

// Formats a placeholder may name; see README.md.
bool KnownFormat(std::string_view f) {
  static constexpr std::string_view kNamed[] = {"date", "time", "datetime", "cnpj", "cpf",
                                                "doc",  "cep",  "key",      "upper"};
  for (auto n : kNamed)
    if (f == n) return true;
  // The letter n must be followed by a whole number of decimals from 0 to 10 and nothing else: n2
  // and n10 pass, while n, n11 and n2x do not. The comparison with the end of the text is what
  // refuses n2x, since from_chars stops happily after the 2.
  if (f.size() >= 2 && f[0] == 'n') {
    int decimals = -1;
    auto [end, ec] = std::from_chars(f.data() + 1, f.data() + f.size(), decimals);
    return ec == std::errc() && end == f.data() + f.size() && decimals >= 0 && decimals <= 10;
  }
  return false;
}

// The empty string is refused, so callers can pass an attribute that may be missing without
// testing it first. The casts matter: a UTF-8 byte above 127 can be a negative char, and isalpha
// or isalnum on a negative value is undefined.
bool IsIdent(std::string_view s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// Splits at the first dot, leaving DataSet empty when there is none. Further dots stay in the
// field part and fail IsIdent, so a.b.c is refused. The second argument serves only the error
// message.
TFieldRef ParseFieldRef(std::string_view text, const std::string& whole) {
  TFieldRef ref;
  if (auto dot = text.find('.'); dot != std::string_view::npos) {
    ref.DataSet = std::string(text.substr(0, dot));
    ref.Field = std::string(text.substr(dot + 1));
  } else {
    ref.Field = std::string(text);
  }
  // The second search for a dot catches ".total": its data set is empty just as for a plain
  // "total", but a dot was written, so the empty name must fail.
  if ((!ref.DataSet.empty() || text.find('.') != std::string_view::npos) && !IsIdent(ref.DataSet))
    throw EkroReportException("referência de campo inválida \"" + whole + "\"");
  if (!IsIdent(ref.Field)) throw EkroReportException("referência de campo inválida \"" + whole + "\"");
  return ref;
}

}  // namespace

// Cuts a text into literal and placeholder pieces in reading order. "Total {{x}} {v:n2}" gives the
// literal "Total {x} " and then the field v with format n2.
TTemplate ParseTemplate(const std::string& aText) {
  TTemplate out;
  std::string literal;
  auto flush = [&] {
    // Empty runs make no piece, so "{a}{b}" yields exactly two. The clear is needed because a
    // moved-from string has unspecified content, and the next run is appended to it.
    if (!literal.empty()) out.push_back({TPiece::TKind::Literal, std::move(literal), {}, {}});
    literal.clear();
  };
  for (std::size_t i = 0; i < aText.size(); ++i) {
    char c = aText[i];
    // A single closing brace outside a placeholder stands for itself, and a doubled one collapses
    // to one, so "a}b" and "a}}b" read the same. An opening brace is stricter: it must be doubled
    // or closed.
    if (c == '}') {
      if (i + 1 < aText.size() && aText[i + 1] == '}') ++i;
      literal += '}';
      continue;
    }
    if (c != '{') {
      literal += c;
      continue;
    }
    if (i + 1 < aText.size() && aText[i + 1] == '{') {
      literal += '{';
      ++i;
      continue;
    }
    std::size_t close = aText.find('}', i);
    if (close == std::string::npos) throw EkroReportException("chave sem fechamento em \"" + aText + "\"");
    std::string inner = aText.substr(i + 1, close - i - 1);
    // Leaves i on the closing brace, so the loop's increment resumes just after it. In "{a}}" the
    // field ends at the first brace and the second becomes a literal.
    i = close;
    flush();
    // The reserved words are compared with the whole inner text, before any split. A field called
    // page is therefore still reachable with a data set or a format, as in {page:upper}, which
    // falls through to the last branch.
    if (inner == "page") {
      out.push_back({TPiece::TKind::Page, {}, {}, {}});
    } else if (inner == "pages") {
      out.push_back({TPiece::TKind::Pages, {}, {}, {}});
    } else if (inner == "logo") {
      out.push_back({TPiece::TKind::Logo, {}, {}, {}});
    } else {
      TPiece piece{TPiece::TKind::Field, {}, {}, {}};
      std::string_view name = inner;
      // Once a colon is written a format must follow: "{total:}" has an empty one, which
      // KnownFormat refuses. The check happens here so that a misspelt format fails when the model
      // is loaded.
      if (auto colon = name.find(':'); colon != std::string_view::npos) {
        piece.Format = std::string(name.substr(colon + 1));
        name = name.substr(0, colon);
        if (!KnownFormat(piece.Format))
          throw EkroReportException("formato desconhecido \"" + piece.Format + "\" em {" + inner + "}");
      }
      piece.Field = ParseFieldRef(name, "{" + inner + "}");
      out.push_back(std::move(piece));
    }
  }
  flush();
  return out;
}

// Empty text is the condition that always holds. Terms joined by & nest to the right: "a&b=1&!c"
// becomes a, whose Also holds b=1, whose Also holds !c. Nothing is trimmed, so a space beside a
// field name is refused and a space in a compared value counts.
TCondition ParseCondition(const std::string& aText) {
  TCondition c;
  std::string_view s = aText;
  if (s.empty()) return c;
  if (auto amp = s.find('&'); amp != std::string_view::npos) {
    c = ParseCondition(std::string(s.substr(0, amp)));
    TCondition rest = ParseCondition(std::string(s.substr(amp + 1)));
    // Every non-empty term sets some other operator, so Always here means that one side was empty,
    // as in "a&".
    if (c.Op == TCondition::TOp::Always || rest.Op == TCondition::TOp::Always)
      throw EkroReportException("Condição vazia em \"" + aText + "\"");
    c.Also.push_back(std::move(rest));
    return c;
  }
  std::string_view name = s;
  // Must be tried before the plain equals sign, or "a!=x" would be read as a comparison of "a!"
  // with x. A text starting with != has no field name; it drops to the next branch, where the name
  // "!" is refused.
  if (auto ne = s.find("!="); ne != std::string_view::npos && ne > 0) {
    c.Op = TCondition::TOp::NotEqual;
    name = s.substr(0, ne);
    c.Value = std::string(s.substr(ne + 2));
  } else if (auto eq = s.find('='); eq != std::string_view::npos) {
    c.Op = TCondition::TOp::Equal;
    name = s.substr(0, eq);
    c.Value = std::string(s.substr(eq + 1));
  } else if (s[0] == '!') {
    c.Op = TCondition::TOp::Unset;
    name = s.substr(1);
  } else {
    c.Op = TCondition::TOp::Set;
  }
  c.Field = ParseFieldRef(name, aText);
  return c;
}

namespace {

using TNames = std::initializer_list<std::string_view>;

// Walks one document and fills the model as it goes, so a failure leaves the model half filled and
// the caller must discard it. Each element handler first calls Attrs with the attributes it knows,
// which is why a new attribute has to be added to that list as well as read.
class TParser {
 public:
  // Only a reference is kept, so the model must outlive the parser. Its Folder must be set before
  // Report runs, because Font resolves relative files against it.
  TParser(TModel& aModel) : M(aModel) {}

  // Goes over the children twice: fonts first, then the rest in document order, where the empty
  // font branch keeps fonts from being reported as unknown. A font may thus be declared after the
  // bands that use it. The page element must occur exactly once, while bands, overlays and the
  // blocks of each body are appended.
  void Report(xmlNodePtr root) {
    if (!root || !Is(root, "report") || !root->ns ||
        std::string_view(reinterpret_cast<const char*>(root->ns->href)) != kModelNamespace)
      throw EkroReportException(Format("o elemento raiz não é report de %s", {kModelNamespace}));
    Attrs(root, {"version", "name", "master"});
    if (Attr(root, "version") != "1")
      Fail(root, "versão do modelo não suportada (\"" + Attr(root, "version") + "\")");
    M.Name = Attr(root, "name");
    M.Master = Attr(root, "master");
    if (!M.Master.empty() && !IsIdent(M.Master)) Fail(root, "master inválido");
    bool page = false;
    // Fonts first: elements name them.
    for (xmlNodePtr n = Children(root); n; n = Next(n))
      if (Is(n, "font")) Font(n);
    for (xmlNodePtr n = Children(root); n; n = Next(n)) {
      if (Is(n, "page")) {
        if (page) Fail(n, "mais de um elemento page");
        Page(n);
        page = true;
      } else if (Is(n, "font")) {
      } else if (Is(n, "pageHeader")) {
        M.Headers.push_back(PageBand(n));
      } else if (Is(n, "pageFooter")) {
        M.Footers.push_back(PageBand(n));
      } else if (Is(n, "overlay")) {
        Attrs(n, {"pages", "when"});
        TBand band;
        band.Pages = Pages(n);
        band.When = When(n);
        band.Elements = Elements(n);
        M.Overlays.push_back(std::move(band));
      } else if (Is(n, "body")) {
        Body(n);
      } else {
        Unknown(n);
      }
    }
    if (!page) Fail(root, "falta o elemento page");
    if (M.Fonts.empty()) Fail(root, "nenhuma fonte declarada");
  }

 private:
  TModel& M;

  // Both local name and namespace must match, so an element of the same name from another
  // namespace ends up as unknown.
  static bool Is(xmlNodePtr n, const char* name) {
    return xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>(name)) && n->ns &&
           std::string_view(reinterpret_cast<const char*>(n->ns->href)) == kModelNamespace;
  }
  static std::string Name(xmlNodePtr n) { return reinterpret_cast<const char*>(n->name); }
  // Finds the next element at or after a node, passing over comments and blank text but raising on
  // other text. Children and Next both come through here, so every loop built on them also refuses
  // stray words between elements, including after the last one.
  static xmlNodePtr Skip(xmlNodePtr n) {
    while (n && n->type != XML_ELEMENT_NODE) {
      if (n->type == XML_TEXT_NODE && !Trim(reinterpret_cast<const char*>(n->content)).empty())
        throw EkroReportException(Format("linha %d: texto fora de um elemento", {static_cast<int>(n->line)}));
      n = n->next;
    }
    return n;
  }
  static xmlNodePtr Children(xmlNodePtr n) { return Skip(n->children); }
  static xmlNodePtr Next(xmlNodePtr n) { return Skip(n->next); }

  [[noreturn]] static void Fail(xmlNodePtr n, const std::string& why) {
    throw EkroReportException(Format("linha %d, <%s>: %s", {static_cast<int>(n->line), Name(n), why}));
  }
  [[noreturn]] static void Unknown(xmlNodePtr n) { Fail(n, "elemento desconhecido aqui"); }

  // A missing attribute and an empty one both give an empty string; use Has where the difference
  // matters. libxml2 returns an allocated copy, which is released here after being copied again.
  static std::string Attr(xmlNodePtr n, const char* name) {
    xmlChar* v = xmlGetNoNsProp(n, reinterpret_cast<const xmlChar*>(name));
    std::string out = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return out;
  }
  static bool Has(xmlNodePtr n, const char* name) {
    return xmlHasNsProp(n, reinterpret_cast<const xmlChar*>(name), nullptr) != nullptr;
  }
  static void Attrs(xmlNodePtr n, TNames allowed) {
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
      std::string_view name = reinterpret_cast<const char*>(a->name);
      bool ok = false;
      for (auto allowedName : allowed) ok = ok || name == allowedName;
      // An attribute with a namespace prefix is refused even if its local name is allowed.
      // Namespace declarations are not in this list of properties, so they pass.
      if (!ok || a->ns) Fail(n, "atributo desconhecido " + std::string(name));
    }
  }
  // The fallback applies only when the attribute is absent and is returned unchecked. Positions
  // and angles pass false for nonNegative; sizes keep the default, which still lets zero through,
  // so callers that need more than zero test for it themselves.
  static double Number(xmlNodePtr n, const char* name, double fallback, bool required = false,
                       bool nonNegative = true) {
    if (!Has(n, name)) {
      if (required) Fail(n, std::string("falta o atributo ") + name);
      return fallback;
    }
    std::string text = Trim(Attr(n, name));
    double value = 0;
    // from_chars ignores the locale and wants a decimal point, so "1,5" and "10mm" stop early and
    // fail the end test. It does accept inf and nan, hence the isfinite check.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        (nonNegative && value < 0))
      Fail(n, std::string("valor inválido de ") + name + ": \"" + text + "\"");
    return value;
  }
  static bool Bool(xmlNodePtr n, const char* name, bool fallback) {
    if (!Has(n, name)) return fallback;
    std::string v = Trim(Attr(n, name));
    if (v == "true" || v == "1") return true;
    if (v == "false" || v == "0") return false;
    Fail(n, std::string("valor lógico inválido de ") + name + ": \"" + v + "\"");
  }
  // Maps an attribute to a value by exact match, without the trimming that Number and Bool do. The
  // fallback covers only an absent attribute, so pages="" is an error.
  template <class T>
  static T Choice(xmlNodePtr n, const char* name, std::initializer_list<std::pair<std::string_view, T>> table,
                  T fallback) {
    if (!Has(n, name)) return fallback;
    std::string v = Attr(n, name);
    for (auto& [text, value] : table)
      if (v == text) return value;
    Fail(n, std::string("valor inválido de ") + name + ": \"" + v + "\"");
  }
  // Takes # with six or eight hex digits, each pair scaled to 0..1; the fourth value is 1.0 when
  // its pair is missing. "#FF8000" gives 1, 128/255 (about 0.502), 0 and 1. No attribute gives
  // nullopt, which keeps "not set" apart from black.
  static std::optional<TColor> Color(xmlNodePtr n, const char* name) {
    if (!Has(n, name)) return std::nullopt;
    std::string v = Attr(n, name);
    auto hex = [&](std::size_t at) {
      unsigned value = 0;
      auto [end, ec] = std::from_chars(v.data() + at, v.data() + at + 2, value, 16);
      // The end test refuses a pair such as "1G", where from_chars would stop after one digit and
      // still report success. The lambda reads two characters unchecked, so it may run only after
      // the length test below.
      if (ec != std::errc() || end != v.data() + at + 2) Fail(n, std::string("cor inválida em ") + name);
      return value / 255.0;
    };
    if (!(v.size() == 7 || v.size() == 9) || v[0] != '#') Fail(n, std::string("cor inválida em ") + name);
    TColor c{hex(1), hex(3), hex(5), v.size() == 9 ? hex(7) : 1.0};
    return c;
  }
  static TPages Pages(xmlNodePtr n) {
    return Choice<TPages>(n, "pages",
                          {{"all", TPages::All}, {"first", TPages::First}, {"others", TPages::Others}},
                          TPages::All);
  }
  // A missing attribute reads as empty text and so becomes the condition that always holds. The
  // error is caught and raised again to gain the line and element, which ParseCondition cannot
  // know.
  static TCondition When(xmlNodePtr n) {
    try {
      return ParseCondition(Attr(n, "when"));
    } catch (const EkroReportException& e) {
      Fail(n, e.Message());
    }
  }
  // Joins text and CDATA with white space untouched, skipping comments. It walks the raw child
  // list because Children would raise on the very text wanted here.
  static std::string Content(xmlNodePtr n) {
    std::string out;
    for (xmlNodePtr c = n->children; c; c = c->next) {
      if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
        if (c->content) out += reinterpret_cast<const char*>(c->content);
      } else if (c->type == XML_ELEMENT_NODE) {
        Fail(c, "elemento dentro de um texto");
      }
    }
    return out;
  }
  static TTemplate Template(xmlNodePtr n, const std::string& text) {
    try {
      return ParseTemplate(text);
    } catch (const EkroReportException& e) {
      Fail(n, e.Message());
    }
  }
  // Returns the index in M.Fonts, or -1 when an optional attribute is absent. The indexes stay
  // valid because the list is complete before any element is read.
  int FontRef(xmlNodePtr n, const char* name, bool required) {
    if (!Has(n, name)) {
      if (required) Fail(n, std::string("falta o atributo ") + name);
      return -1;
    }
    std::string id = Attr(n, name);
    for (std::size_t i = 0; i < M.Fonts.size(); ++i)
      if (M.Fonts[i].Id == id) return static_cast<int>(i);
    Fail(n, "fonte não declarada: " + id);
  }

  void Page(xmlNodePtr n) {
    Attrs(n, {"size", "width", "height", "orientation", "margin-left", "margin-top", "margin-right",
              "margin-bottom"});
    std::string size = Has(n, "size") ? Attr(n, "size") : "A4";
    double w = 0, h = 0;
    if (size == "A4") {
      w = 210, h = 297;
    } else if (size == "A5") {
      w = 148, h = 210;
    } else if (size == "Letter") {
      w = 215.9, h = 279.4;
    } else if (size == "custom") {
      w = Number(n, "width", 0, true);
      h = Number(n, "height", 0, true);
    } else {
      Fail(n, "tamanho de página desconhecido: " + size);
    }
    if (size != "custom" && (Has(n, "width") || Has(n, "height")))
      Fail(n, "width e height só valem com size=\"custom\"");
    // Landscape swaps the two sides whatever the size: A4 becomes 297 by 210, and a custom page of
    // 100 by 50 becomes 50 by 100.
    bool landscape = Choice<bool>(n, "orientation", {{"portrait", false}, {"landscape", true}}, false);
    M.PageW = landscape ? h : w;
    M.PageH = landscape ? w : h;
    M.MarginL = Number(n, "margin-left", 10);
    M.MarginT = Number(n, "margin-top", 10);
    M.MarginR = Number(n, "margin-right", 10);
    M.MarginB = Number(n, "margin-bottom", 10);
    // Margins that use up the whole side are refused too: an A5 page 148 wide with 74 on both
    // sides has nothing left.
    if (M.PageW < 1 || M.PageH < 1 || M.MarginL + M.MarginR >= M.PageW || M.MarginT + M.MarginB >= M.PageH)
      Fail(n, "página sem área de impressão");
  }

  void Font(xmlNodePtr n) {
    Attrs(n, {"id", "family", "file", "size", "bold", "italic"});
    TFont f;
    f.Id = Attr(n, "id");
    if (!IsIdent(f.Id)) Fail(n, "id de fonte inválido");
    for (const auto& other : M.Fonts)
      if (other.Id == f.Id) Fail(n, "fonte repetida: " + f.Id);
    if (Has(n, "family")) f.Family = Attr(n, "family");
    if (Has(n, "file")) {
      std::filesystem::path p(NativePath(Attr(n, "file")));
      // A relative font file is looked up beside the model, not in the working directory, and its
      // absence is reported at load time.
      if (p.is_relative()) p = std::filesystem::path(M.Folder) / p;
      if (!std::filesystem::is_regular_file(p)) Fail(n, "arquivo de fonte não encontrado: " + p.string());
      f.File = p.string();
    }
    f.Size = Number(n, "size", 0, true);
    if (f.Size <= 0) Fail(n, "tamanho de fonte inválido");
    f.Bold = Bool(n, "bold", false);
    f.Italic = Bool(n, "italic", false);
    M.Fonts.push_back(std::move(f));
  }

  TBand PageBand(xmlNodePtr n) {
    Attrs(n, {"pages", "height", "when"});
    TBand band;
    band.Pages = Pages(n);
    band.Height = Number(n, "height", 0, true);
    band.When = When(n);
    band.Elements = Elements(n);
    return band;
  }

  // A detail row passes false, so a when attribute on it is refused as unknown; the When call
  // below then finds nothing and leaves the row unconditional.
  TBand Band(xmlNodePtr n, bool when) {
    if (when)
      Attrs(n, {"height", "when"});
    else
      Attrs(n, {"height"});
    TBand band;
    band.Height = Number(n, "height", 0, true);
    band.When = When(n);
    band.Elements = Elements(n);
    return band;
  }

  void Body(xmlNodePtr body) {
    Attrs(body, {});
    for (xmlNodePtr n = Children(body); n; n = Next(n)) {
      TBlock block;
      if (Is(n, "band")) {
        block.Kind = TBlock::TKind::Band;
        block.Band = Band(n, true);
        // Copied up so that a block's condition is found in the same place for all three kinds.
        block.When = block.Band.When;
      } else if (Is(n, "detail")) {
        Attrs(n, {"dataset", "when"});
        block.Kind = TBlock::TKind::Detail;
        block.DataSet = Attr(n, "dataset");
        if (!IsIdent(block.DataSet)) Fail(n, "dataset inválido");
        block.When = When(n);
        bool row = false;
        for (xmlNodePtr c = Children(n); c; c = Next(c)) {
          // The two tests enforce order and number: at most one head, and only before the row.
          // Whatever breaks this, a second row included, lands in Unknown. The flow branch works
          // the same way with its text.
          if (Is(c, "head") && !row && !block.Head) {
            block.Head = Band(c, true);
          } else if (Is(c, "row") && !row) {
            block.Band = Band(c, false);
            row = true;
          } else {
            Unknown(c);
          }
        }
        if (!row) Fail(n, "falta o elemento row");
        // Band accepts a height of zero, so the row needs this check of its own.
        if (block.Band.Height <= 0) Fail(n, "row sem altura");
      } else if (Is(n, "flow")) {
        Attrs(n, {"when"});
        block.Kind = TBlock::TKind::Flow;
        block.When = When(n);
        bool text = false;
        for (xmlNodePtr c = Children(n); c; c = Next(c)) {
          if (Is(c, "head") && !text && !block.Head) {
            block.Head = Band(c, true);
          } else if (Is(c, "text") && !text) {
            Attrs(c, {"x", "w", "font", "align", "color"});
            block.Flow.X = Number(c, "x", 0, false, false);
            block.Flow.W = Number(c, "w", 0, true);
            block.Flow.Font = FontRef(c, "font", true);
            block.Flow.Align = AlignOf(c);
            block.Flow.Color = Color(c, "color");
            block.Flow.Content = Template(c, Content(c));
            text = true;
          } else {
            Unknown(c);
          }
        }
        if (!text) Fail(n, "falta o elemento text");
      } else {
        Unknown(n);
      }
      M.Body.push_back(std::move(block));
    }
  }

  static TAlign AlignOf(xmlNodePtr n) {
    return Choice<TAlign>(n, "align",
                          {{"left", TAlign::Left},
                           {"center", TAlign::Center},
                           {"right", TAlign::Right},
                           {"justify", TAlign::Justify}},
                          TAlign::Left);
  }
  static TVAlign VAlignOf(xmlNodePtr n, TVAlign fallback) {
    return Choice<TVAlign>(n, "valign",
                           {{"top", TVAlign::Top}, {"middle", TVAlign::Middle}, {"bottom", TVAlign::Bottom}},
                           fallback);
  }

  // shrink="true" needs a min-size no larger than the font's, and one line.
  void ShrinkOf(xmlNodePtr n, TElement& e) {
    // Call this after Font and Wrap have been read: it checks against the first and overrides the
    // second.
    e.Shrink = Bool(n, "shrink", false);
    if (!e.Shrink) {
      if (Has(n, "min-size")) Fail(n, "min-size sem shrink=\"true\"");
      return;
    }
    if (Has(n, "wrap") && Bool(n, "wrap", false)) Fail(n, "shrink é de uma linha só: wrap=\"true\" não cabe");
    // Set outright because a text element wraps by default, and only an explicit wrap="true" was
    // refused above.
    e.Wrap = false;
    e.MinSize = Number(n, "min-size", 0, true);
    // A box without content may have no font, leaving the index at -1. This must be tested before
    // the next line uses it as a subscript. With a font of size 10, a min-size of 6 or 10 passes
    // and 12 fails.
    if (e.Font < 0) Fail(n, "shrink sem fonte");
    if (e.MinSize <= 0 || e.MinSize > M.Fonts[static_cast<std::size_t>(e.Font)].Size)
      Fail(n, "min-size deve ser maior que zero e não maior que a fonte");
  }

  // All four measures are required; x and y may be negative, w and h may not. The condition is
  // read here as well, so element kinds that use Frame need no When call, whereas a line makes its
  // own.
  void Frame(xmlNodePtr n, TElement& e) {
    e.X = Number(n, "x", 0, true, false);
    e.Y = Number(n, "y", 0, true, false);
    e.W = Number(n, "w", 0, true);
    e.H = Number(n, "h", 0, true);
    e.When = When(n);
  }

  // Reads the drawable children of a band or a repeat in document order. It calls itself for
  // repeat, so repeats may hold any element, even another repeat.
  TElements Elements(xmlNodePtr parent) {
    TElements out;
    for (xmlNodePtr n = Children(parent); n; n = Next(n)) {
      TElement e;
      if (Is(n, "text")) {
        Attrs(n, {"x", "y", "w", "h", "when", "font", "align", "valign", "wrap", "grow", "rotate", "color",
                  "shrink", "min-size"});
        e.Kind = TElement::TKind::Text;
        Frame(n, e);
        e.Font = FontRef(n, "font", true);
        e.Align = AlignOf(n);
        e.VAlign = VAlignOf(n, TVAlign::Top);
        e.Wrap = Bool(n, "wrap", true);
        e.Grow = Bool(n, "grow", false);
        e.Rotate = Number(n, "rotate", 0, false, false);
        e.Color = Color(n, "color");
        e.Content = Template(n, Content(n));
        ShrinkOf(n, e);
        if (e.Shrink && (e.Grow || e.Rotate != 0)) Fail(n, "shrink não combina com grow nem rotate");
      } else if (Is(n, "box")) {
        Attrs(n, {"x", "y", "w", "h", "when", "caption", "caption-font", "font", "align", "valign", "wrap",
                  "border", "radius", "fill", "color", "shrink", "min-size"});
        e.Kind = TElement::TKind::Box;
        Frame(n, e);
        e.Caption = Attr(n, "caption");
        e.CaptionFont = FontRef(n, "caption-font", !e.Caption.empty());
        e.Content = Template(n, Content(n));
        // The font is compulsory only when there is content, so Content must be parsed first.
        // White space counts as content here, because Content does not trim it.
        e.Font = FontRef(n, "font", !e.Content.empty());
        e.Align = AlignOf(n);
        e.VAlign = VAlignOf(n, TVAlign::Bottom);
        e.Wrap = Bool(n, "wrap", false);
        e.Border = Number(n, "border", 0.2);
        e.Radius = Number(n, "radius", 0);
        e.Fill = Color(n, "fill");
        e.Color = Color(n, "color");
        ShrinkOf(n, e);
      } else if (Is(n, "line")) {
        Attrs(n, {"x1", "y1", "x2", "y2", "width", "dash", "color", "when"});
        e.Kind = TElement::TKind::Line;
        e.X = Number(n, "x1", 0, true, false);
        e.Y = Number(n, "y1", 0, true, false);
        e.X2 = Number(n, "x2", 0, true, false);
        e.Y2 = Number(n, "y2", 0, true, false);
        e.Border = Number(n, "width", 0.2);
        e.Dash = Number(n, "dash", 0);
        e.Color = Color(n, "color");
        e.When = When(n);
      } else if (Is(n, "barcode")) {
        Attrs(n, {"x", "y", "w", "h", "when", "type"});
        e.Kind = TElement::TKind::Barcode;
        Frame(n, e);
        // Called only to refuse other types; code128 is the single one accepted, so the result is
        // dropped.
        Choice<int>(n, "type", {{"code128", 0}}, 0);
        e.Content = Template(n, Content(n));
      } else if (Is(n, "image")) {
        Attrs(n, {"x", "y", "w", "h", "when", "src", "fit"});
        e.Kind = TElement::TKind::Image;
        Frame(n, e);
        if (!Has(n, "src")) Fail(n, "falta o atributo src");
        // The source is a template like any text, so the image may come from a field or from
        // {logo}.
        e.Content = Template(n, Attr(n, "src"));
        e.Stretch = Choice<bool>(n, "fit", {{"contain", false}, {"stretch", true}}, false);
      } else if (Is(n, "repeat")) {
        Attrs(n, {"x", "y", "w", "h", "when", "dataset", "cell-w", "cell-h"});
        e.Kind = TElement::TKind::Repeat;
        Frame(n, e);
        e.DataSet = Attr(n, "dataset");
        if (!IsIdent(e.DataSet)) Fail(n, "dataset inválido");
        e.CellW = Number(n, "cell-w", 0, true);
        e.CellH = Number(n, "cell-h", 0, true);
        if (e.CellW <= 0 || e.CellH <= 0) Fail(n, "célula sem tamanho");
        e.Children = Elements(n);
      } else if (Is(n, "stack")) {
        Attrs(n, {"x", "y", "w", "h", "when"});
        e.Kind = TElement::TKind::Stack;
        Frame(n, e);
        // A stack holds only text lines, and these may not carry a position or size. Each takes
        // its width from the stack, so Frame must have run before. The each attribute is kept in
        // the line's DataSet.
        for (xmlNodePtr t = Children(n); t; t = Next(t)) {
          if (!Is(t, "text")) Unknown(t);
          Attrs(t, {"when", "font", "align", "color", "each"});
          TElement line;
          line.Kind = TElement::TKind::Text;
          line.W = e.W;
          line.When = When(t);
          line.Font = FontRef(t, "font", true);
          line.Align = AlignOf(t);
          line.Color = Color(t, "color");
          if (Has(t, "each")) {
            line.DataSet = Attr(t, "each");
            if (!IsIdent(line.DataSet)) Fail(t, "dataset inválido");
          }
          line.Content = Template(t, Content(t));
          e.Children.push_back(std::move(line));
        }
      } else {
        Unknown(n);
      }
      out.push_back(std::move(e));
    }
    return out;
  }
};

// Made absolute so that a later change of working directory does not alter it. The result ends in
// one slash: "/m/a.rtm" gives "/m/", and a file in the root gives "/" rather than "//".
std::string FolderOf(const std::string& file) {
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(file)).parent_path();
  std::string s = p.string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

}  // namespace

// Works on text already in memory; the file name serves only for the folder and the error messages
// and is not opened. Since the model is a local, a failed parse never hands out a half-filled one.
TModel ParseModel(const std::string& aText, const std::string& aFile) {
  TModel model;
  model.File = aFile;
  model.Folder = FolderOf(aFile);
  try {
    std::string error;
    vexa::TXmlDoc doc = vexa::ParseOutsideXml(aText, &error);
    if (!doc) throw EkroReportException("não é XML (" + error + ")");
    TParser(model).Report(xmlDocGetRootElement(doc.get()));
  } catch (const EkroReportException& e) {
    throw EkroReportException(Format("Modelo de relatório inválido (%s): %s", {aFile, e.Message()}));
  }
  return model;
}

namespace {

// The model file a name stands for; raises for anything that cannot be one.
std::string ModelFileOf(const std::string& aFile) {
  std::string file = NativePath(aFile);
  if (Trim(file).empty()) throw EkroReportException("Modelo de relatório não informado");
  if (!SameText(ExtractFileExt(file), ".rtm"))
    throw EkroReportException(Format("O arquivo não é um modelo de relatório (.rtm): %s", {file}));
  // Hosts spell model names in either case ("Retrato.rtm" for "retrato.rtm").
  if (!FileExists(file)) {
    // A bare file name has no folder part, so the current directory is searched instead.
    std::string dir = ExtractFilePath(file);
    if (auto found = FindFileNoCase(dir.empty() ? "." : dir, ExtractFileName(file))) file = *found;
  }
  // If the search found nothing, the name is still the one asked for and this second test raises.
  if (!FileExists(file)) throw EkroReportException(Format("Modelo de relatório não encontrado: %s", {file}));
  return file;
}

// Turns a read failure into EkroReportException, the type the rest of the loading code raises.
std::string ReadText(const std::string& file) {
  try {
    return ReadFileBytes(file);
  } catch (const Exception& e) {
    throw EkroReportException(Format("Modelo de relatório ilegível (%s): %s", {file, e.Message()}));
  }
}

}  // namespace

// Reads and parses on every call, so the caller gets a model of its own and may change it.
TModel LoadModel(const std::string& aFile) {
  const std::string file = ModelFileOf(aFile);
  return ParseModel(ReadText(file), file);
}

// Gives callers one read-only model for as long as the file's text stays the same. The file is
// still located and read on each call, so a model deleted from disk raises even if it is cached.
std::shared_ptr<const TModel> LoadModelShared(const std::string& aFile) {
  struct TEntry {
    std::string Text;
    std::shared_ptr<const TModel> Model;
  };
  static std::mutex lock;
  static std::map<std::string, TEntry> cache;
  const std::string file = ModelFileOf(aFile);
  // Reading is cheap next to parsing, and comparing the text never misses a
  // change that a file time too coarse would.
  std::string text = ReadText(file);
  {
    std::lock_guard guard(lock);
    if (auto it = cache.find(file); it != cache.end() && it->second.Text == text) return it->second.Model;
  }
  // Parsed without holding the lock, so a slow model does not block other threads. Two threads may
  // then parse the same text at once; the later one replaces the entry and both results remain
  // usable. If parsing raises, the cache is left as it was.
  auto model = std::make_shared<const TModel>(ParseModel(text, file));
  std::lock_guard guard(lock);
  // At 16 entries the whole map is dropped before storing, even when this file is already in it.
  // Models handed out earlier live on through their shared pointers.
  if (cache.size() >= 16) cache.clear();
  cache[file] = {std::move(text), model};
  return model;
}

}  // namespace kro::report
