// Print data of the event documents: one record "Dados" for the correction
// letter (CC-e) and one for the cancellation, each bound to the report models
// of that document by field name.
#pragma once

#include <memory>
#include <string>

#include "platform/base/kroVexaBase_DataSet.h"

namespace kro {

class IkroVexaUtils;

class TkroEventoDadosImpressao {
 public:
  explicit TkroEventoDadosImpressao(IkroVexaUtils& aUtils);
  virtual ~TkroEventoDadosImpressao();
  TkroEventoDadosImpressao(const TkroEventoDadosImpressao&) = delete;
  TkroEventoDadosImpressao& operator=(const TkroEventoDadosImpressao&) = delete;

  TkroDataSet& DataSet() { return *FDataSet; }
  TDataSource* DataSource() { return FDataSource.get(); }
  // The event XML, or the name of a file that holds it.
  std::string Xml;
  // Line-break marker inside the correction text.
  std::string LineDelimiter;

  // Empties the dataset, then fills its one record.
  void PopulaDataSet();
  void LimparDataSet();

 protected:
  // The event text: the file's when Xml names one.
  std::string Texto() const;
  void Put(std::string_view aField, std::string_view aValue);
  // The event's author: its first CNPJ, else its first CPF.
  static std::string Autor(const std::string& aXml);
  virtual void ObterDados() = 0;

  IkroVexaUtils& FUtils;
  std::unique_ptr<TkroDataSet> FDataSet;
  std::unique_ptr<TDataSource> FDataSource;
};

// The correction letter of the highest sequence number in the document.
class TkroCCeDadosImpressao final : public TkroEventoDadosImpressao {
 public:
  explicit TkroCCeDadosImpressao(IkroVexaUtils& aUtils);

 protected:
  // Raises EkroNFeReportException when the document holds no procEventoNFe.
  void ObterDados() override;
};

class TkroCancDadosImpressao final : public TkroEventoDadosImpressao {
 public:
  explicit TkroCancDadosImpressao(IkroVexaUtils& aUtils);

 protected:
  void ObterDados() override;
};

}  // namespace kro
