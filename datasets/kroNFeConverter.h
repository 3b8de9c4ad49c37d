// The converter of TXT, TX2 and REC batches to NF-e XML and of NF-e XML to a
// dataset component, as the NF-e component uses it.
#pragma once

#include <memory>
#include <string>

#include "foundation/kroNFeType.h"

namespace kro {

class TkroNFeDataSets;

class TkroNFeConverter {
 public:
  virtual ~TkroNFeConverter() = default;

  // Folder of the dictionaries and layout files; writing appends the path
  // separator to a non-empty text that lacks it.
  virtual std::string DiretorioTemplates() const = 0;
  virtual void SetDiretorioTemplates(const std::string& aFolder) = 0;

  // aArqTxt: a file name or the batch text itself.
  virtual std::string ConvertToXml(const std::string& aArqTxt, const std::string& aVersao,
                                   TLayoutConvKind aLayoutConv, TVersaoEsquema aVersaoEsquema,
                                   bool aExportacao) = 0;
  // A new dataset component filled from the XML; the caller owns it.
  virtual std::unique_ptr<TkroNFeDataSets> ConvertXmlToDataSet(const std::string& aXML,
                                                               const std::string& aVersao,
                                                               TVersaoEsquema aVersaoEsquema,
                                                               bool aExportacao) = 0;
};

}  // namespace kro
