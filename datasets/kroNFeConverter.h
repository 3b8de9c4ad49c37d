// The converter of TXT, TX2 and REC batches to NF-e XML and of NF-e XML to a
// dataset component, as the NF-e component uses it. Each call makes the
// converter it needs and frees it before returning; the emptied datasets of
// a REC conversion are kept for the next one of the same layout and
// dictionary.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/kroNFeType.h"

namespace kro {

class IkroVexaUtils;
class TkroNFeDataSets;

class TkroNFeConverter {
 public:
  // A batch text beyond this is refused before it is read: its XML, about
  // three times as large, and the text must fit in memory together.
  static constexpr std::size_t kMaxTextoLote = 256u << 20;

  TkroNFeConverter();
  virtual ~TkroNFeConverter();
  TkroNFeConverter(const TkroNFeConverter&) = delete;
  TkroNFeConverter& operator=(const TkroNFeConverter&) = delete;

  // Folder of the dictionaries and layout files ("Conversor" below it);
  // writing appends the path separator to a non-empty text that lacks it.
  virtual std::string DiretorioTemplates() const { return FDiretorioTemplates; }
  virtual void SetDiretorioTemplates(const std::string& aFolder);
  const std::string& DiretorioLogErro() const { return FDiretorioLogErro; }
  void SetDiretorioLogErro(std::string aFolder) { FDiretorioLogErro = std::move(aFolder); }
  // A REC value that cannot be stored fails the conversion, naming every such
  // value, unless this is set.
  bool IgnorarErrosRec() const { return FIgnorarErrosRec; }
  void SetIgnorarErrosRec(bool aValue) { FIgnorarErrosRec = aValue; }

  // The batch in the file aArqTxt. Only this door opens a local file.
  virtual std::string ConvertToXml(const std::string& aArqTxt, const std::string& aVersao,
                                   TLayoutConvKind aLayoutConv, TVersaoEsquema aVersaoEsquema,
                                   bool aExportacao);
  // The batch given as text, decoded as a file's bytes are; never taken as a
  // file name.
  virtual std::string ConvertTextToXml(const std::string& aTexto, const std::string& aVersao,
                                       TLayoutConvKind aLayoutConv, TVersaoEsquema aVersaoEsquema,
                                       bool aExportacao);
  // A new dataset component filled from the XML text; the caller owns it.
  // aExportacao selects the export dictionary.
  virtual std::unique_ptr<TkroNFeDataSets> ConvertXmlToDataSet(const std::string& aXML,
                                                               const std::string& aVersao,
                                                               TVersaoEsquema aVersaoEsquema,
                                                               bool aExportacao);

  // Qtde test notes of the dictionary-TXT template, each numbered apart.
  std::string GeraNFs_Random(int Qtde, const std::string& UF, const std::string& CNPJ,
                             const std::string& Versao);

  // Full path of a file of the "Conversor" folder; EkroTemplateNotFoundException
  // when there is none.
  std::string GetTemplateCompletePath(const std::string& aNome);
  // The dataset dictionary: "NFeDataSets_Exportacao.xml" or "NFeDataSets.xml".
  std::string GetDicionario(bool aExportacao) {
    return GetTemplateCompletePath(aExportacao ? "NFeDataSets_Exportacao.xml" : "NFeDataSets.xml");
  }

 protected:
  IkroVexaUtils& Utils();

 private:
  // aTexto is read in place.
  std::string Converter(std::string_view aTexto, const std::string& aVersao, TLayoutConvKind aLayoutConv,
                        TVersaoEsquema aVersaoEsquema, bool aExportacao);

  // The datasets of the last REC conversion, emptied, and what they were
  // built from.
  struct TDataSetsRec;
  TDataSetsRec& DataSetsRec(const std::string& aDicionario, TVersaoEsquema aVersaoEsquema, bool aExportacao);

  std::unique_ptr<TDataSetsRec> FDataSetsRec;
  std::unique_ptr<IkroVexaUtils> FUtils;
  std::string FDiretorioTemplates;
  std::string FDiretorioLogErro;
  bool FIgnorarErrosRec = false;
};

}  // namespace kro
