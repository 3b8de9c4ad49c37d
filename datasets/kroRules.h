// Base of every business rule: a small object that examines the note held by
// a document object and passes or raises.
#pragma once

#include <string>

namespace kro {

class TkroXMLDataSetNFe;

class TkroRule {
 public:
  virtual ~TkroRule() = default;

  // The field named in the failure message.
  const std::string& FieldName() const { return fFieldName; }
  // The rule id ("GA03", "GB25.1", "Velmora1").
  const std::string& Name() const { return fName; }
  // Stored only: a disabled rule still runs.
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool value) { fEnabled = value; }
  // The document object examined; not owned.
  TkroXMLDataSetNFe* DataSet() const { return fDataSet; }
  void SetDataSet(TkroXMLDataSetNFe* value) { fDataSet = value; }

  virtual void execute() = 0;

 protected:
  bool fEnabled = false;
  TkroXMLDataSetNFe* fDataSet = nullptr;
  std::string fName;
  std::string fFieldName;
};

}  // namespace kro
