// The client dataset of the print data and the text that carries a list of
// data sources to the report engine (the print settings' DataSources).
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/kroVclDataSet.h"

namespace kro {

// In-memory table of print data. Text fields hold 255 characters (a longer
// value is cut when stored); blob fields hold long text of any length.
class TkroDataSet : public TClientDataSet {
 public:
  static constexpr int TextSize = 255;

  TField& AddTextField(const std::string& aName, int aSize = TextSize);
  TField& AddBlobField(const std::string& aName, int aDeclaredSize);
};

// The text of the data sources, in list order: each dataset's name, its
// master's name, its fields and its rows; each row of a linked dataset records
// which row of its master it belongs to, so the report engine never has to
// match link values. Rows are taken through the links: for every row of a
// master, the detail rows it shows. A dataset whose master is not in the list
// is walked through that master all the same. Cursors end on the first row.
// The sources are not owned; a source without an open dataset raises
// EDatabaseError.
std::string SerializeTDataSourceList(const std::vector<TDataSource*>& aSources);

// The same data read back: what the report engine binds models to.
struct TDataSourceTable {
  struct TColumn {
    std::string Name;
    bool Blob = false;
    int Size = 0;
  };
  struct TRow {
    int Master = -1;  // index into the master's Rows; -1 without a master
    std::vector<std::string> Values;
  };
  std::string Name;
  std::string MasterName;  // empty without a master
  std::vector<TColumn> Columns;
  std::vector<TRow> Rows;

  int IndexOfColumn(std::string_view aName) const noexcept;  // letter case ignored; -1 when absent
};

// Raises EConvertError naming the fault for text that SerializeTDataSourceList
// did not write. Empty text gives no tables.
std::vector<TDataSourceTable> DeserializeTDataSourceList(const std::string& aText);

}  // namespace kro
