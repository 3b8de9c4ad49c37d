// Reads one NF-e XML document (the note alone, or inside its distribution
// envelope with the protocol) into a new TkroNFeDataSets, group by group, and
// saves the note there; collects the protocol's authorisation data.
//
// A field "tag_id" takes the text of the first element of that tag inside the
// element that feeds its group, never inside an element that feeds another
// group; attribute fields take the attribute of that element.
#pragma once

#include <memory>
#include <string>

#include "foundation/kroNFeType.h"
#include "platform/vcl/kroVclClasses.h"

namespace kro {

class IkroVexaUtils;
class TkroNFeDataSets;

class TkroNFeConvXmlToDataset {
 public:
  // aUtils is lent and may be null; it is kept for the caller's conversions.
  explicit TkroNFeConvXmlToDataset(IkroVexaUtils* aUtils = nullptr);
  virtual ~TkroNFeConvXmlToDataset();
  TkroNFeConvXmlToDataset(const TkroNFeConvXmlToDataset&) = delete;
  TkroNFeConvXmlToDataset& operator=(const TkroNFeConvXmlToDataset&) = delete;

  const std::string& XmlDicionario() const { return FXmlDicionario; }
  // The settings are handed to the datasets that ConvertDataset makes; a
  // datasets object already returned is the caller's and stays as it is.
  void SetXmlDicionario(std::string aPath) { FXmlDicionario = std::move(aPath); }
  TVersaoEsquema VersaoEsquema() const { return FVersaoEsquema; }
  void SetVersaoEsquema(TVersaoEsquema aVersao) { FVersaoEsquema = aVersao; }
  const std::string& Xml() const { return FXml; }
  void SetXml(std::string aXml) { FXml = std::move(aXml); }
  bool UsarDatasetExportacao() const { return fUsarDatasetExportacao; }
  void SetUsarDatasetExportacao(bool aValue) { fUsarDatasetExportacao = aValue; }
  void SetXmlDestinatario(bool aValue) { fXmlDestinatario = aValue; }
  const std::string& DiretorioLogErro() const { return fDiretorioLogErro; }
  void SetDiretorioLogErro(std::string aValue) { fDiretorioLogErro = std::move(aValue); }
  // "tpAmb", "verAplic", "chNFe", "dhRecbto", "nProt", "digVal", "cStat" and
  // "xMotivo", name=value, empty values without a protocol; rebuilt by
  // every ConvertDataset.
  const TStringList& DadosAutorizacao() const { return fDadosAutorizacao; }
  IkroVexaUtils* Utils() const { return FUtils; }

  // A new datasets object holding the saved note; the caller owns it. The
  // document must hold exactly one note (EkroConvXmlException otherwise).
  std::unique_ptr<TkroNFeDataSets> ConvertDataset();

 protected:
  // Fills and saves the note of the parsed document into DS().
  virtual void ConvertParts();
  // The datasets being filled; only during ConvertDataset.
  TkroNFeDataSets& DS() const { return *FDS; }

 private:
  struct TDoc;
  void DadosDeAutorizacao();

  IkroVexaUtils* FUtils;
  TVersaoEsquema FVersaoEsquema = TVersaoEsquema::pl_009;
  TStringList fDadosAutorizacao;
  std::string fDiretorioLogErro;
  bool fUsarDatasetExportacao = false;
  TkroNFeDataSets* FDS = nullptr;
  std::string FXml;
  bool fXmlDestinatario = false;
  std::string FXmlDicionario;
  std::unique_ptr<TDoc> FDoc;
};

}  // namespace kro
