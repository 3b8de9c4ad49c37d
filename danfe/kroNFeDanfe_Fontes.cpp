// The data sources as text for the report engine: each dataset with its
// fields, its master link and its rows.
#include "danfe/kroNFeDanfeComponente.h"

#include "foundation/kroNFeUtils.h"

namespace kro {

std::string SerializarFontesDanfe(const std::vector<TDataSource*>& aFontes) {
  std::string r = "<DataSources>";
  for (TDataSource* fonte : aFontes) {
    TClientDataSet* ds = fonte ? fonte->DataSet() : nullptr;
    if (!ds) continue;
    r += "<DataSet Name=\"" + EscapeXml(ds->Name()) + "\"";
    if (TDataSource* m = ds->MasterSource(); m && m->DataSet())
      r += " Master=\"" + EscapeXml(m->DataSet()->Name()) + "\" MasterFields=\"" +
           EscapeXml(ds->MasterFields()) + "\" IndexFieldNames=\"" + EscapeXml(ds->IndexFieldNames()) + "\"";
    r += ">";
    for (const auto& f : ds->FieldList()) r += "<Field Name=\"" + EscapeXml(f->FieldName()) + "\"/>";
    // Every row, whatever the link shows now.
    TDataSource* master = ds->MasterSource();
    ds->SetMasterSource(nullptr);
    for (ds->First(); !ds->Eof(); ds->Next()) {
      r += "<Row>";
      for (const auto& f : ds->FieldList()) r += "<V>" + EscapeXml(f->AsString()) + "</V>";
      r += "</Row>";
    }
    ds->SetMasterSource(master);
    r += "</DataSet>";
  }
  return r + "</DataSources>";
}

}  // namespace kro
