/*
 * Writes a list of linked client datasets as one XML text and reads such text back into plain
 * tables. The writer walks the datasets from the masters down, collecting each one's rows in its
 * own buffer, and then puts the buffers out in the caller's order. A detail row carries the index
 * of its master's row, and the reader checks that index at the end. Reading first tries a strict
 * scanner that knows only the writer's exact layout, then falls back to libxml2. A change to the
 * written layout therefore has to be made in the scanner too, or its texts will take the slower
 * route.
 */
#include "platform/base/kroVexaBase_DataSet.h"

#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_map>

#include "platform/vcl/kroVclFormat.h"
#include "platform/vexa/kroVexaUtils_Internal.h"

namespace kro {

TField& TkroDataSet::AddTextField(const std::string& aName, int aSize) {
  auto field = std::make_unique<TField>();
  field->SetFieldName(aName);
  field->SetSize(aSize);
  field->SetCutToSize(true);
  return AddField(std::move(field));
}

// The declared size is passed on as the field's size attribute; no cutting is switched on here,
// unlike in AddTextField.
TField& TkroDataSet::AddBlobField(const std::string& aName, int aDeclaredSize) {
  auto field = std::make_unique<TField>();
  field->SetFieldName(aName);
  field->SetSize(aDeclaredSize);
  field->SetDataType(TFieldType::ftMemo);
  return AddField(std::move(field));
}

int TDataSourceTable::IndexOfColumn(std::string_view aName) const noexcept {
  // With duplicate names the first column wins.
  for (std::size_t i = 0; i < Columns.size(); ++i)
    if (SameText(Columns[i].Name, aName)) return static_cast<int>(i);
  return -1;
}

namespace {

constexpr const char* kRoot = "dataSources";

// One dataset of the walk. Children holds indexes rather than pointers because the node vector
// still grows while the list is being read.
struct TWalkNode {
  TClientDataSet* DataSet = nullptr;
  bool Emitted = false;
  std::vector<std::size_t> Children;
  // The rows as they are written, taken in the walk's order: no copy of each
  // value to keep until its dataset's turn.
  std::string Rows;
  int RowCount = 0;
};

// A value as the text carries it.
void AppendValue(std::string& aOut, std::string_view aValue) {
  // An empty value still writes an element, since the reader matches values to fields by position
  // and count.
  if (aValue.empty()) {
    aOut += "<v/>";
    return;
  }
  aOut += "<v>";
  // Copied only when it has to be converted.
  if (IsValidUtf8(aValue))
    vexa::AppendXmlEscaped(aOut, aValue);
  else
    vexa::AppendXmlEscaped(aOut, Win1252ToUtf8(aValue));
  aOut += "</v>";
}

TClientDataSet* MasterOf(const TClientDataSet& aDataSet) {
  return aDataSet.MasterSource() ? aDataSet.MasterSource()->DataSet() : nullptr;
}

class TWalker {
 public:
  // Registers the listed datasets and the masters they depend on. A dataset listed twice has one
  // node, so it is walked once, but its place in Order is repeated and it is written twice.
  explicit TWalker(const std::vector<TDataSource*>& aSources) {
    for (TDataSource* source : aSources) {
      TClientDataSet* ds = source ? source->DataSet() : nullptr;
      if (!ds || !ds->Active())
        throw EDatabaseError("SerializeTDataSourceList: a data source has no open dataset");
      Nodes[Add(ds)].Emitted = true;
      Order.push_back(IndexOf.at(ds));
    }
    // Links are made after all nodes exist. The lookup of a master can't fail, because Add
    // registers it along with its detail.
    for (std::size_t i = 0; i < Nodes.size(); ++i)
      if (TClientDataSet* master = MasterOf(*Nodes[i].DataSet))
        Nodes[IndexOf.at(master)].Children.push_back(i);
  }

  void Walk() {
    // Only datasets without a master start a walk; the details are reached from their master's
    // rows.
    for (std::size_t i = 0; i < Nodes.size(); ++i)
      if (!MasterOf(*Nodes[i].DataSet)) WalkNode(i, -1);
    for (auto& node : Nodes) node.DataSet->First();
  }

  std::vector<TWalkNode> Nodes;
  std::vector<std::size_t> Order;
  std::unordered_map<TClientDataSet*, std::size_t> IndexOf;

 private:
  // The dataset and, first, its masters that are not in the list.
  std::size_t Add(TClientDataSet* ds) {
    // Ends the recursion for a dataset already registered. As a dataset is registered only after
    // its master, the links must not form a circle.
    if (auto it = IndexOf.find(ds); it != IndexOf.end()) return it->second;
    if (TClientDataSet* master = MasterOf(*ds)) Add(master);
    // Settles a pending edit before the walk starts moving the cursor.
    ds->CheckBrowseMode();
    IndexOf[ds] = Nodes.size();
    Nodes.push_back({ds});
    return Nodes.size() - 1;
  }

  // Relies on the master-detail link: while the master's cursor stands on a row, the detail shows
  // only that row's records. The recursion must therefore happen inside the loop, before Next
  // moves the master on. With master rows A and B, two details for A and one for B, the detail
  // rows get m = 0, 0, 1.
  void WalkNode(std::size_t index, int masterRow) {
    TClientDataSet& ds = *Nodes[index].DataSet;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      // This reference stays good through the recursion because no node is added once the walk has
      // begun.
      TWalkNode& node = Nodes[index];
      std::string& out = node.Rows;
      if (masterRow >= 0) {
        out += "<r m=\"";
        out += std::to_string(masterRow);
        out += "\">";
      } else {
        out += "<r>";
      }
      for (const auto& field : ds.FieldList()) AppendValue(out, field->AsStringView());
      out += "</r>";
      // Counts over the whole walk, not per master row: after two rows under master row 0, the
      // first one under row 1 gets index 2. The next level down refers to this running number.
      const int rowIndex = node.RowCount++;
      for (std::size_t child : node.Children) WalkNode(child, rowIndex);
    }
  }
};

}  // namespace

std::string SerializeTDataSourceList(const std::vector<TDataSource*>& aSources) {
  TWalker walker(aSources);
  walker.Walk();
  std::string out = "<dataSources version=\"1\">";
  // Only an estimate to avoid regrowing the string: the rows' exact size plus 64 bytes per field
  // and per dataset, so ten fields add 704. Too low a guess costs time, not correctness.
  std::size_t size = out.size() + 32;
  for (const auto& node : walker.Nodes) size += node.Rows.size() + 64 * (node.DataSet->FieldCount() + 1);
  out.reserve(size);
  // A master that was walked only because a detail needs it isn't in Order and gets no element of
  // its own, though the detail still names it.
  for (std::size_t index : walker.Order) {
    const TWalkNode& node = walker.Nodes[index];
    const TClientDataSet& ds = *node.DataSet;
    out += "<dataSet name=\"";
    vexa::AppendXmlEscaped(out, ds.Name());
    out += '"';
    if (TClientDataSet* master = MasterOf(ds)) {
      out += " master=\"";
      vexa::AppendXmlEscaped(out, master->Name());
      out += '"';
    }
    out += '>';
    for (const auto& field : ds.FieldList()) {
      out += "<field name=\"";
      vexa::AppendXmlEscaped(out, field->FieldName());
      out +=
          field->DataType() == TFieldType::ftMemo ? "\" kind=\"blob\" size=\"" : "\" kind=\"text\" size=\"";
      out += std::to_string(field->Size());
      out += "\"/>";
    }
    out += node.Rows;
    out += "</dataSet>";
  }
  out += "</dataSources>";
  return out;
}

namespace {

bool IsElement(xmlNodePtr n, const char* name) {
  return n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>(name));
}

// An absent attribute and an empty one both give ""; HasAttr tells them apart. xmlGetProp returns
// an allocated copy, which has to be freed here.
std::string Attr(xmlNodePtr n, const char* name) {
  xmlChar* value = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  std::string out = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return out;
}

bool HasAttr(xmlNodePtr n, const char* name) {
  return xmlHasProp(n, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

// Joins the text and CDATA pieces directly under the node; nested elements and comments add
// nothing.
std::string Text(xmlNodePtr n) {
  std::string out;
  for (xmlNodePtr c = n->children; c; c = c->next)
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
      out += reinterpret_cast<const char*>(c->content);
  return out;
}

[[noreturn]] void Bad(const std::string& why) {
  throw EConvertError("Texto de fontes de dados inválido: " + why);
}

// The whole text must be a number from 0 to the int limit: "12" gives 12, while "", "-1", "12a", "
// 12" and 99999999999 raise.
int NonNegative(const std::string& text, const std::string& what) {
  int value = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) Bad(what + " \"" + text + "\"");
  return value;
}

// The text exactly as SerializeTDataSourceList writes it, read without
// building a document: false at the first thing it does not write, and the
// general reader then takes the whole text, errors included.
class TLeitorDireto {
 public:
  // Keeps only a view, so the text must outlive the reader.
  explicit TLeitorDireto(std::string_view aTexto) : fT(aTexto) {}

  // On false the tables may be half filled, and the caller has to clear them before reading again.
  bool Ler(std::vector<TDataSourceTable>& aTables) {
    // What a parser refuses is left to it: bytes that are no UTF-8 and the
    // two non-characters XML excludes.
    if (!IsValidUtf8(fT) || fT.find("\xEF\xBF\xBE") != std::string_view::npos ||
        fT.find("\xEF\xBF\xBF") != std::string_view::npos)
      return false;
    if (!Lit("<dataSources version=\"1\">")) return false;
    while (!Lit("</dataSources>")) {
      TDataSourceTable& table = aTables.emplace_back();
      if (!Lit("<dataSet name=\"") || !Atributo(table.Name)) return false;
      // A missing master is fine; one that is opened but unreadable is not.
      if (Lit(" master=\"") && !Atributo(table.MasterName)) return false;
      if (!Lit(">")) return false;
      std::string kind;
      while (Lit("<field name=\"")) {
        TDataSourceTable::TColumn& column = table.Columns.emplace_back();
        if (!Atributo(column.Name) || !Lit(" kind=\"") || !Atributo(kind) ||
            (kind != "blob" && kind != "text") || !Lit(" size=\"") || !Numero(column.Size) || !Lit("/>"))
          return false;
        column.Blob = kind == "blob";
      }
      for (;;) {
        TDataSourceTable::TRow row;
        if (Lit("<r m=\"")) {
          if (!Numero(row.Master) || !Lit(">")) return false;
        } else if (!Lit("<r>")) {
          // Neither form of row begins here, so the rows are over and only the dataset's closing
          // tag may follow.
          break;
        }
        row.Values.reserve(table.Columns.size());
        while (!Lit("</r>")) {
          if (Lit("<v/>")) {
            row.Values.emplace_back();
          } else if (!Lit("<v>") || !Valor(row.Values) || !Lit("</v>")) {
            return false;
          }
        }
        if (row.Values.size() != table.Columns.size()) return false;
        table.Rows.push_back(std::move(row));
      }
      if (!Lit("</dataSet>")) return false;
    }
    // Anything after the root, even a line break, sends the text to the general reader.
    return fP == fT.size();
  }

 private:
  // Compared in place: the marks are a few bytes known when compiling.
  template <std::size_t N>
  bool Lit(const char (&aMarca)[N]) {
    // N counts the literal's closing zero, which isn't part of the mark. A failed comparison
    // leaves fP where it was, and that is what lets callers try one mark after another.
    constexpr std::size_t n = N - 1;
    if (fT.size() - fP < n || std::char_traits<char>::compare(fT.data() + fP, aMarca, n) != 0) return false;
    fP += n;
    return true;
  }

  // A value made in one piece when it holds no reference.
  bool Valor(std::vector<std::string>& aValues) {
    // Looks ahead without moving fP. For ab</v> the value is copied at once; for a&amp;b the run
    // stops at the reference, and Ate then reads from the start to give a&b.
    const std::size_t q = Simples<'<'>(fP);
    if (q < fT.size() && fT[q] == '<') {
      aValues.emplace_back(fT.substr(fP, q - fP));
      fP = q;
      return true;
    }
    return Ate<'<'>(aValues.emplace_back());
  }

  // Where the plain run of text from aDe ends: markup, a reference, a control
  // character or aFim.
  template <char aFim>
  std::size_t Simples(std::size_t aDe) const {
    // The table is built at compile time, one per closing character. Bytes from 0x80 up pass as
    // plain text, hence the unsigned casts used as index.
    static constexpr auto kPara = [] {
      std::array<bool, 256> para{};
      for (int c = 0; c < 0x20; ++c) para[static_cast<std::size_t>(c)] = true;
      para['&'] = para['<'] = para['>'] = para[static_cast<unsigned char>(aFim)] = true;
      return para;
    }();
    const char* const data = fT.data();
    std::size_t q = aDe;
    while (q < fT.size() && !kPara[static_cast<unsigned char>(data[q])]) ++q;
    return q;
  }

  // An attribute's value up to its closing quote, which is consumed.
  bool Atributo(std::string& aOut) { return Ate<'"'>(aOut) && Lit("\""); }

  // Reads a quoted number under the same limits as NonNegative, but answers false instead of
  // raising.
  bool Numero(int& aOut) {
    std::string texto;
    if (!Atributo(texto)) return false;
    auto [end, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), aOut);
    return ec == std::errc() && end == texto.data() + texto.size() && aOut >= 0;
  }

  // Text up to aFim with the references the writer uses; raw control
  // characters, markup and other references are for the general reader.
  template <char aFim>
  bool Ate(std::string& aOut) {
    // Line breaks and tabs are accepted only as references. XML parsers normalise some raw ones,
    // such as CR LF to LF in text, so those are left to the parser to decide.
    static const std::pair<std::string_view, char> kRefs[] = {
        {"&amp;", '&'},  {"&lt;", '<'},   {"&gt;", '>'}, {"&quot;", '"'},
        {"&#13;", '\r'}, {"&#10;", '\n'}, {"&#9;", '\t'}};
    aOut.clear();
    const char* const data = fT.data();
    const std::size_t size = fT.size();
    while (fP < size) {
      const std::size_t q = Simples<aFim>(fP);
      aOut.append(data + fP, q - fP);
      fP = q;
      if (fP == size) return false;
      // Stops on the closing character without consuming it; Atributo or the next Lit does that.
      if (data[fP] == aFim) return true;
      if (data[fP] != '&') return false;
      bool conhecida = false;
      for (const auto& [ref, c] : kRefs) {
        if (fT.compare(fP, ref.size(), ref) == 0) {
          aOut += c;
          fP += ref.size();
          conhecida = true;
          break;
        }
      }
      // An unknown reference, such as &#65;, may still be valid XML, so it means the other reader
      // rather than an error.
      if (!conhecida) return false;
    }
    return false;
  }

  std::string_view fT;
  std::size_t fP = 0;
};

// Accepts what the scanner turns down for its form alone, such as indentation, comments or another
// attribute order, and raises through Bad for what is truly wrong. It appends to the tables, so
// they must come in empty.
void LerComDocumento(const std::string& aText, std::vector<TDataSourceTable>& tables) {
  std::string error;
  // The document owns the nodes walked below and must stay alive until the end.
  vexa::TXmlDoc doc = vexa::ParseOutsideXml(aText, &error);
  if (!doc) Bad(error);
  xmlNodePtr root = xmlDocGetRootElement(doc.get());
  if (!root || !IsElement(root, kRoot)) Bad("o elemento raiz não é dataSources");
  for (xmlNodePtr d = root->children; d; d = d->next) {
    if (d->type != XML_ELEMENT_NODE) continue;
    if (!IsElement(d, "dataSet"))
      Bad(Format("elemento inesperado %s", {reinterpret_cast<const char*>(d->name)}));
    TDataSourceTable& table = tables.emplace_back();
    table.Name = Attr(d, "name");
    table.MasterName = Attr(d, "master");
    for (xmlNodePtr c = d->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      if (IsElement(c, "field")) {
        // Each row is checked against the columns known at that moment, so a later field would
        // leave earlier rows one value short.
        if (!table.Rows.empty()) Bad("campo depois das linhas em " + table.Name);
        table.Columns.push_back(
            {Attr(c, "name"), Attr(c, "kind") == "blob", NonNegative(Attr(c, "size"), "tamanho de campo")});
      } else if (IsElement(c, "r")) {
        TDataSourceTable::TRow& row = table.Rows.emplace_back();
        // Without the attribute Master stays -1; an attribute that is present but empty raises.
        if (HasAttr(c, "m")) row.Master = NonNegative(Attr(c, "m"), "linha mestre");
        row.Values.reserve(table.Columns.size());
        for (xmlNodePtr v = c->children; v; v = v->next)
          if (IsElement(v, "v")) row.Values.push_back(Text(v));
        if (row.Values.size() != table.Columns.size())
          Bad(Format(
              "linha %d de %s tem %d valores para %d campos",
              {static_cast<long long>(table.Rows.size()), table.Name,
               static_cast<long long>(row.Values.size()), static_cast<long long>(table.Columns.size())}));
      } else {
        Bad(Format("elemento inesperado %s", {reinterpret_cast<const char*>(c->name)}));
      }
    }
  }
}

}  // namespace

std::vector<TDataSourceTable> DeserializeTDataSourceList(const std::string& aText) {
  std::vector<TDataSourceTable> tables;
  // Text made only of blanks and control characters counts as empty. The cast keeps bytes above
  // 0x7F from turning negative and passing as blanks.
  if (std::all_of(aText.begin(), aText.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
    return tables;
  if (!TLeitorDireto(aText).Ler(tables)) {
    // Drops what the scanner had read before it gave up; otherwise those tables would appear
    // twice.
    tables.clear();
    LerComDocumento(aText, tables);
  }
  // Every row of a linked dataset must point at a row its master has.
  for (auto& table : tables) {
    if (table.MasterName.empty()) continue;
    auto master = std::find_if(tables.begin(), tables.end(),
                               [&](const TDataSourceTable& t) { return SameText(t.Name, table.MasterName); });
    // Not an error: the writer names a master even when it wasn't in the list, and then there are
    // no rows to check against.
    if (master == tables.end()) continue;
    // With three master rows the indexes 0 to 2 pass, while 3 raises. So does -1, the mark of a
    // row written without a master.
    for (const auto& row : table.Rows)
      if (row.Master < 0 || static_cast<std::size_t>(row.Master) >= master->Rows.size())
        Bad(Format("linha de %s aponta para a linha %d de %s, que não existe",
                   {table.Name, row.Master, table.MasterName}));
  }
  return tables;
}

}  // namespace kro
