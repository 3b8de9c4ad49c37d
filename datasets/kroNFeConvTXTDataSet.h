// TX2: a text of commands ("INCLUIR", "INCLUIRITEM", "SALVAR"...) and field
// lines ("xNome_E04=value") replayed against a datasets object of its own.
#pragma once

#include <memory>
#include <string>

#include "foundation/kroNFeType.h"
#include "platform/vcl/kroVclClasses.h"

namespace kro {

class TkroNFeDataSets;

class TkroNFeConvTXTDataSet {
 public:
  TkroNFeConvTXTDataSet();
  virtual ~TkroNFeConvTXTDataSet();
  TkroNFeConvTXTDataSet(const TkroNFeConvTXTDataSet&) = delete;
  TkroNFeConvTXTDataSet& operator=(const TkroNFeConvTXTDataSet&) = delete;

  // The TX2 text; EkroNFeDataSetException when it holds nothing.
  void SetTexto(const std::string& aTexto);
  // The TX2 text of a file, read as UTF-8.
  void SetArquivo(const std::string& aArquivo);
  const std::string& XMLDicionario() const { return FXMLDicionario; }
  void SetXMLDicionario(std::string aPath) { FXMLDicionario = std::move(aPath); }
  TVersaoEsquema VersaoEsquema() const { return FVersaoEsquema; }
  void SetVersaoEsquema(TVersaoEsquema aValue) { FVersaoEsquema = aValue; }
  const std::string& DiretorioLogErro() const { return FDiretorioLogErro; }
  void SetDiretorioLogErro(std::string aValue) { FDiretorioLogErro = std::move(aValue); }
  bool UsarDatasetExportacao() const { return FUsarDatasetExportacao; }
  void SetUsarDatasetExportacao(bool aValue) { FUsarDatasetExportacao = aValue; }

  // Replays the text on fresh groups; the LoteNFe text, a line per note.
  std::string Converter();
  // The same; aDS is the converter's own datasets object, freed with it.
  void Converter(TkroNFeDataSets*& aDS);

 private:
  void Executar();
  void CampoDaLinha(int aLinha, const std::string& aTexto);

  TStringList FLinhas;
  std::string FXMLDicionario;
  TVersaoEsquema FVersaoEsquema = TVersaoEsquema::pl_009;
  std::string FDiretorioLogErro;
  bool FUsarDatasetExportacao = false;
  std::unique_ptr<TkroNFeDataSets> FDataSets;
};

}  // namespace kro
