// The older REC layout, whose field positions are fixed here for every line
// kind: each top-level group takes its line and the lines of its sub-groups
// that follow, storing each position into its named dataset field.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/kroNFeType.h"
#include "platform/vcl/kroVclClasses.h"

namespace kro {

class TkroNFeDataSets;

class TkroNFeConvRecDataSet {
 public:
  TkroNFeConvRecDataSet();
  virtual ~TkroNFeConvRecDataSet();
  TkroNFeConvRecDataSet(const TkroNFeConvRecDataSet&) = delete;
  TkroNFeConvRecDataSet& operator=(const TkroNFeConvRecDataSet&) = delete;

  // The datasets of a conversion that failed; null otherwise.
  TkroNFeDataSets* kroNFeDataset() const { return FDataSets.get(); }
  // The REC text; never taken as a file name. EkroNFeDataSetException when
  // it holds nothing.
  void SetTexto(const std::string& aTexto);
  // The REC text of a file.
  void SetArquivo(const std::string& aArquivo);
  const std::string& XMLDicionario() const { return FXMLDicionario; }
  // Only a file that exists is taken; the datasets of the next conversion load it.
  void SetXMLDicionario(const std::string& aPath);
  TVersaoEsquema VersaoEsquema() const { return FVersaoEsquema; }
  void SetVersaoEsquema(TVersaoEsquema aValue) { FVersaoEsquema = aValue; }
  bool UsarDatasetExportacao() const { return FUsarDatasetExportacao; }
  void SetUsarDatasetExportacao(bool aValue) { FUsarDatasetExportacao = aValue; }

  std::function<void(TkroNFeConvRecDataSet&)> BeforeIncluir, AfterIncluir, BeforeSalvar, AfterSalvar;

  // Reads the lines; the LoteNFe text, a line per note.
  std::string ConverterXML();
  // Reads the lines; aDS receives the filled datasets, which the caller owns.
  void Converter(std::unique_ptr<TkroNFeDataSets>& aDS);

 protected:
  // A line whose group the reader does not know; the default drops it.
  virtual void DoOnUnknowGroup(const std::string& aLinha);

 private:
  void Ler();
  TStringList FLinhas;
  std::unique_ptr<TkroNFeDataSets> FDataSets;
  std::string FXMLDicionario;
  TVersaoEsquema FVersaoEsquema = TVersaoEsquema::pl_006u;
  bool FUsarDatasetExportacao = false;
};

}  // namespace kro
