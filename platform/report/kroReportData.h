// The data a report is bound to: the tables of the data-source text, the print
// parameters, and the rows that are current while a band is laid out.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/kroVexaBase_DataSet.h"
#include "platform/report/kroReportModel.h"

namespace kro::report {

class TReportData {
 public:
  // aParams: Name=Value lines (the print settings' Params); aLogo: the file {logo} names.
  TReportData(std::vector<TDataSourceTable> aTables, const std::string& aParams, std::string aLogo);

  // Current rows, innermost last: the document row, a detail row, a repeat cell.
  struct TScope {
    struct TEntry {
      int Table;
      int Row;
    };
    std::vector<TEntry> Entries;
  };

  int TableIndex(std::string_view aName) const noexcept;  // -1 when absent
  // Rows of the table that belong to the scope: with a master, the rows of the
  // master's current row (its innermost current row, else its first row there).
  const std::vector<int>& RowsOf(int aTable, const TScope& aScope) const;

  // Valid while the data lives: a view of the cell, never a copy.
  std::string_view Value(const TFieldRef& aRef, const TScope& aScope) const;
  bool Holds(const TCondition& aCondition, const TScope& aScope) const;
  // The template with fields and {logo} filled in; {page} and {pages} stay as
  // the marks kPageMark and kPagesMark until the page count is known.
  std::string Expand(const TTemplate& aTemplate, const TScope& aScope) const;

  static constexpr char kPageMark = '\x01';
  static constexpr char kPagesMark = '\x02';

 private:
  struct TTable {
    TDataSourceTable Data;
    TTextMap<int> Columns;
    int Master = -1;                         // table index, -1 without one
    std::vector<std::vector<int>> ByMaster;  // rows per master row
    std::vector<int> All;
  };
  int CurrentRow(int aTable, const TScope& aScope) const;

  // Where a field is found, looked up by name once per report: its table when
  // it names one, else its column in each table (-2 until asked, -1 where it
  // has none). Kept by the reference's address with the names it was made
  // for, so another reference at that address is looked up anew.
  struct TResolved {
    std::string DataSet, Field;
    int Table = -1;
    const std::string* Param = nullptr;
    std::vector<int> Columns;
  };
  TResolved& Resolve(const TFieldRef& aRef) const;
  int ColumnOf(TResolved& aResolved, const TFieldRef& aRef, int aTable) const;
  std::string_view Cell(int aTable, int aColumn, const TScope& aScope) const;

  std::vector<TTable> FTables;
  mutable std::unordered_map<const TFieldRef*, TResolved> FResolved;
  TTextMap<int> FIndex;
  TTextMap<std::string> FParams;
  std::string FLogo;
  std::vector<int> FNone;
};

// A value through a placeholder format ("n2", "date", "cnpj", ...); a value
// the format cannot read comes back as it stands.
std::string FormatValue(const std::string& aValue, const std::string& aFormat);

}  // namespace kro::report
