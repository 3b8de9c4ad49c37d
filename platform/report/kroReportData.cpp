/*
 * Answers what a field, a condition or a template gives for the rows current in a scope, and turns
 * single values into their printed form. The constructor indexes tables and columns by name and
 * groups detail rows under their master's rows, so RowsOf only hands out ready lists. Expand and
 * Holds read through Value, which resolves the reference, picks a table and column and takes the
 * cell of the current row. CurrentRow and RowsOf call each other to climb from a detail to its
 * master.
 */
#include "platform/report/kroReportData.h"

#include <algorithm>
#include <cctype>

namespace kro::report {

TReportData::TReportData(std::vector<TDataSourceTable> aTables, const std::string& aParams, std::string aLogo)
    : FLogo(std::move(aLogo)) {
  FTables.reserve(aTables.size());
  for (auto& data : aTables) {
    TTable table;
    table.Data = std::move(data);
    for (std::size_t c = 0; c < table.Data.Columns.size(); ++c)
      table.Columns.emplace(table.Data.Columns[c].Name, static_cast<int>(c));
    // The first of two tables of one name is the one fields find.
    FIndex.emplace(table.Data.Name, static_cast<int>(FTables.size()));
    FTables.push_back(std::move(table));
  }
  // A second pass, because a detail table may come before its master and TableIndex needs the
  // whole index.
  for (auto& table : FTables) {
    if (!table.Data.MasterName.empty()) table.Master = TableIndex(table.Data.MasterName);
    table.All.resize(table.Data.Rows.size());
    for (std::size_t r = 0; r < table.All.size(); ++r) table.All[r] = static_cast<int>(r);
    // A master name that matches no table leaves Master at -1, and RowsOf then gives all the rows.
    // Otherwise rows are filed under their master row: Master values 0, 1, 0 give the lists {0, 2}
    // and {1}.
    if (table.Master >= 0) {
      table.ByMaster.resize(FTables[static_cast<std::size_t>(table.Master)].Data.Rows.size());
      for (std::size_t r = 0; r < table.Data.Rows.size(); ++r)
        table.ByMaster[static_cast<std::size_t>(table.Data.Rows[r].Master)].push_back(static_cast<int>(r));
    }
  }
  // Split at the first '=', with only the name trimmed: "Titulo = a=b" gives the name "Titulo" and
  // the value " a=b". Lines without '=' are skipped.
  for (const auto& line : SplitAny(aParams, "\r\n")) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    FParams.emplace(Trim(line.substr(0, eq)), line.substr(eq + 1));
  }
}

int TReportData::TableIndex(std::string_view aName) const noexcept {
  auto it = FIndex.find(aName);
  return it == FIndex.end() ? -1 : it->second;
}

// The innermost entry of the table wins. When the scope has none, the first row of RowsOf stands
// in, and -1 means the table has no row here.
int TReportData::CurrentRow(int aTable, const TScope& aScope) const {
  for (auto it = aScope.Entries.rbegin(); it != aScope.Entries.rend(); ++it)
    if (it->Table == aTable) return it->Row;
  const auto& rows = RowsOf(aTable, aScope);
  return rows.empty() ? -1 : rows.front();
}

const std::vector<int>& TReportData::RowsOf(int aTable, const TScope& aScope) const {
  if (aTable < 0) return FNone;
  const TTable& table = FTables[static_cast<std::size_t>(aTable)];
  if (table.Master < 0) return table.All;
  int masterRow = CurrentRow(table.Master, aScope);
  if (masterRow < 0) return FNone;
  return table.ByMaster[static_cast<std::size_t>(masterRow)];
}

// A non-empty Columns also marks the entry as filled. The map is written from const methods, so
// threads that share one TReportData have to take turns.
TReportData::TResolved& TReportData::Resolve(const TFieldRef& aRef) const {
  TResolved& r = FResolved[&aRef];
  if (!r.Columns.empty() && r.Field == aRef.Field && r.DataSet == aRef.DataSet) return r;
  r = TResolved{aRef.DataSet, aRef.Field};
  r.Columns.assign(FTables.size(), -2);
  if (!aRef.DataSet.empty()) {
    r.Table = TableIndex(aRef.DataSet);
    // A table of that name in the data comes before the print parameters.
    if (r.Table < 0 && SameText(aRef.DataSet, "Params")) {
      auto p = FParams.find(aRef.Field);
      static const std::string kNone;
      r.Param = p == FParams.end() ? &kNone : &p->second;
    }
  }
  return r;
}

int TReportData::ColumnOf(TResolved& aResolved, const TFieldRef& aRef, int aTable) const {
  int& column = aResolved.Columns[static_cast<std::size_t>(aTable)];
  if (column == -2) {
    const auto& columns = FTables[static_cast<std::size_t>(aTable)].Columns;
    auto c = columns.find(aRef.Field);
    column = c == columns.end() ? -1 : c->second;
  }
  return column;
}

// Needs a column that ColumnOf found, 0 or more; a table without a current row gives an empty
// view.
std::string_view TReportData::Cell(int aTable, int aColumn, const TScope& aScope) const {
  const int row = CurrentRow(aTable, aScope);
  if (row < 0) return {};
  return FTables[static_cast<std::size_t>(aTable)]
      .Data.Rows[static_cast<std::size_t>(row)]
      .Values[static_cast<std::size_t>(aColumn)];
}

std::string_view TReportData::Value(const TFieldRef& aRef, const TScope& aScope) const {
  TResolved& r = Resolve(aRef);
  if (r.Param) return *r.Param;
  if (!aRef.DataSet.empty()) {
    if (r.Table < 0) return {};
    const int c = ColumnOf(r, aRef, r.Table);
    return c < 0 ? std::string_view() : Cell(r.Table, c, aScope);
  }
  // A field without a dataset goes to the innermost row whose table has the column, even if that
  // cell is empty, then to the tables in load order. If a document row and an item row are in
  // scope and both tables have Total, the item's is taken.
  for (auto it = aScope.Entries.rbegin(); it != aScope.Entries.rend(); ++it)
    if (const int c = ColumnOf(r, aRef, it->Table); c >= 0) return Cell(it->Table, c, aScope);
  for (std::size_t t = 0; t < FTables.size(); ++t)
    if (const int c = ColumnOf(r, aRef, static_cast<int>(t)); c >= 0)
      return Cell(static_cast<int>(t), c, aScope);
  return {};
}

bool TReportData::Holds(const TCondition& aCondition, const TScope& aScope) const {
  using TOp = TCondition::TOp;
  if (aCondition.Op == TOp::Always) return true;
  for (const TCondition& c : aCondition.Also)
    if (!Holds(c, aScope)) return false;
  const std::string_view v = Value(aCondition.Field, aScope);
  const std::string_view trimmed = TrimView(v);
  // "0" counts as unset, also with blanks around it, while "0.00" counts as set. Equal and
  // NotEqual compare the untrimmed text.
  bool set = !trimmed.empty() && trimmed != "0";
  switch (aCondition.Op) {
    case TOp::Set:
      return set;
    case TOp::Unset:
      return !set;
    case TOp::Equal:
      return v == aCondition.Value;
    case TOp::NotEqual:
      return v != aCondition.Value;
    case TOp::Always:
      break;
  }
  return true;
}

std::string TReportData::Expand(const TTemplate& aTemplate, const TScope& aScope) const {
  std::string out;
  for (const auto& piece : aTemplate) {
    switch (piece.Kind) {
      case TPiece::TKind::Literal:
        out += piece.Text;
        break;
      case TPiece::TKind::Page:
        out += kPageMark;
        break;
      case TPiece::TKind::Pages:
        out += kPagesMark;
        break;
      case TPiece::TKind::Logo:
        out += FLogo;
        break;
      case TPiece::TKind::Field: {
        const std::string_view v = Value(piece.Field, aScope);
        if (piece.Format.empty())
          out += v;
        else
          out += FormatValue(std::string(v), piece.Format);
        break;
      }
    }
  }
  return out;
}

namespace {

std::string Digits(const std::string& v) {
  std::string d;
  for (char c : v)
    if (std::isdigit(static_cast<unsigned char>(c))) d += c;
  return d;
}

// Applies a mask of '#' to exactly as many digits.
std::string Mask(const std::string& value, std::string_view mask) {
  std::string d = Digits(value);
  // A value with punctuation of its own has fewer digits than characters and comes back untouched,
  // as does one of another length. "12345678" through #####-### gives 12345-678.
  if (d.size() != static_cast<std::size_t>(std::count(mask.begin(), mask.end(), '#')) ||
      d.size() != Trim(value).size())
    return value;
  std::string out;
  std::size_t i = 0;
  for (char m : mask) out += m == '#' ? d[i++] : m;
  return out;
}

// A decimal text with a point, rounded half up on the digits themselves, so no
// amount goes through a binary double.
std::string Decimal(const std::string& value, int decimals) {
  std::string s = Trim(value);
  bool negative = !s.empty() && s[0] == '-';
  if (negative || (!s.empty() && s[0] == '+')) s.erase(0, 1);
  auto dot = s.find('.');
  std::string whole = s.substr(0, dot), frac = dot == std::string::npos ? "" : s.substr(dot + 1);
  if (whole.empty() && frac.empty()) return value;
  // An exponent or a second point, as in 1.2.3, returns the value unformatted.
  for (char c : whole + frac)
    if (!std::isdigit(static_cast<unsigned char>(c))) return value;
  if (whole.empty()) whole = "0";
  std::string digits = whole + frac;
  // The digits to keep are the whole part plus the decimals. "1234.565" with 2 decimals gives
  // 1234565 and a keep of 6; the next digit, 5, rounds 123456 up to 123457, printed as 1.234,57.
  std::size_t keep = whole.size() + static_cast<std::size_t>(decimals);
  bool up = digits.size() > keep && digits[keep] >= '5';
  // The rounding digit has to be read before this cut drops it. A short fraction is filled with
  // zeros: 2.5 with 2 decimals becomes 250.
  digits.resize(keep, '0');
  if (digits.size() < keep) digits.append(keep - digits.size(), '0');
  // The carry runs from the right: a 9 turns to 0 and passes it on, another digit takes it and
  // ends the loop.
  for (std::size_t i = digits.size(); up && i-- > 0;) {
    if (digits[i] == '9') {
      digits[i] = '0';
    } else {
      ++digits[i];
      up = false;
    }
  }
  // The carry ran past the first digit: 999.995 with 2 decimals becomes 00000, then 100000,
  // printed as 1.000,00.
  if (up) digits.insert(digits.begin(), '1');
  std::string intPart = digits.substr(0, digits.size() - static_cast<std::size_t>(decimals));
  std::string fracPart = digits.substr(digits.size() - static_cast<std::size_t>(decimals));
  // Drops leading zeros but leaves one digit, so 000 gives 0.
  intPart.erase(0, std::min(intPart.find_first_not_of('0'), intPart.size() - 1));
  std::string grouped;
  for (std::size_t i = 0; i < intPart.size(); ++i) {
    if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += '.';
    grouped += intPart[i];
  }
  // A negative amount that rounds to zero loses its sign: -0.004 with 2 decimals gives 0,00.
  bool zero = Digits(intPart + fracPart).find_first_not_of('0') == std::string::npos;
  std::string out = (negative && !zero ? "-" : "") + grouped;
  if (decimals > 0) out += "," + fracPart;
  return out;
}

}  // namespace

std::string FormatValue(const std::string& aValue, const std::string& aFormat) {
  if (Trim(aValue).empty()) return aValue;
  // The number after n is the count of decimals. This test comes before the named formats, so no
  // longer name may begin with n.
  if (aFormat.size() >= 2 && aFormat[0] == 'n') return Decimal(aValue, std::stoi(aFormat.substr(1)));
  if (aFormat == "upper") return AnsiUpperCase(aValue);
  if (aFormat == "cnpj") return Mask(aValue, "##.###.###/####-##");
  if (aFormat == "cpf") return Mask(aValue, "###.###.###-##");
  // Eleven digits choose the first mask, other lengths the second, which leaves a value without 14
  // digits as it is.
  if (aFormat == "doc")
    return Digits(aValue).size() == 11 ? Mask(aValue, "###.###.###-##") : Mask(aValue, "##.###.###/####-##");
  if (aFormat == "cep") return Mask(aValue, "#####-###");
  if (aFormat == "key") {
    std::string d = Digits(aValue), out;
    if (d.size() != Trim(aValue).size()) return aValue;
    for (std::size_t i = 0; i < d.size(); i += 4) out += (i ? " " : "") + d.substr(i, 4);
    return out;
  }
  // Dates: "YYYY-MM-DD" with an optional "THH:MM:SS" and offset.
  const std::string s = Trim(aValue);
  auto isDate = [&] {
    return s.size() >= 10 && s[4] == '-' && s[7] == '-' && Digits(s.substr(0, 10)).size() == 8;
  };
  auto isTime = [&] {
    return s.size() >= 19 && (s[10] == 'T' || s[10] == ' ') && Digits(s.substr(11, 8)).size() == 6;
  };
  // The pieces are cut by position and an offset is dropped without shifting the hour:
  // 2024-03-05T14:07:09-03:00 gives 05/03/2024 and 14:07:09.
  std::string date = isDate() ? s.substr(8, 2) + "/" + s.substr(5, 2) + "/" + s.substr(0, 4) : "";
  std::string time = isTime() ? s.substr(11, 8) : "";
  if (aFormat == "date") return date.empty() ? aValue : date;
  if (aFormat == "time") return time.empty() ? aValue : time;
  if (aFormat == "datetime") return date.empty() ? aValue : time.empty() ? date : date + " " + time;
  return aValue;
}

}  // namespace kro::report
