/*
 * Turns a batch text into NF-e XML, or an NF-e XML into a dataset component, by handing it to a
 * converter object made for that one call. The file and text entries both check the size limit
 * first, settle the encoding and meet in Converter, which picks the class by layout. All the
 * dataset routes take their dictionary path from GetDicionario, so the templates folder must be
 * set before converting. The one thing carried from call to call, besides the settings and the
 * utilities object, is FDataSetsRec: a REC conversion fills it, empties it afterwards and drops it
 * whenever either step throws.
 */
#include "datasets/kroNFeConverter.h"

#include <cstdint>
#include <filesystem>

#include "datasets/kroNFeConvDic.h"
#include "datasets/kroNFeConvRecDataSet.h"
#include "datasets/kroNFeConvTXTDataSet.h"
#include "datasets/kroNFeConvXmlToDataset.h"
#include "datasets/kroNFeDataSets.h"
#include "datasets/kroXMLDataSetNFe.h"
#include "foundation/kroNFeException.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// The limit itself is accepted: 268435456 bytes pass and one more is refused. The shift by 20
// turns that figure into the 256 shown in the message.
void ExigirTamanho(std::uintmax_t aBytes, const std::string& aDiretorioLogErro) {
  if (aBytes > TkroNFeConverter::kMaxTextoLote)
    throw EkroNFeCheckTXT("O lote tem mais de %d MB, o limite de uma conversão. Divida-o em lotes menores.",
                          {static_cast<long long>(TkroNFeConverter::kMaxTextoLote >> 20)}, aDiretorioLogErro);
}

// A dictionary read as the groups read it, without building them.
class TLeitorDicionario : public TkroXMLDataSetNFe {
 public:
  void CreateListDataSets() override {}
};

}  // namespace

// An entry is reused only when the path, the schema, the export flag and the parsed tree all
// match, so a setting that changes how DataSets is built must also be added here and to the test
// in DataSetsRec.
struct TkroNFeConverter::TDataSetsRec {
  std::string Dicionario;
  TVersaoEsquema Esquema = TVersaoEsquema::pl_009;
  bool Exportacao = false;
  // The parsed file the groups were surely built from; null when that is not
  // known, and then they serve no other text.
  std::shared_ptr<const TDicNode> Raiz;
  TkroNFeDataSets DataSets;
};

// Constructor and destructor are defined here because the header only declares TDataSetsRec and
// IkroVexaUtils, and unique_ptr needs the complete types to delete them.
TkroNFeConverter::TkroNFeConverter() = default;
TkroNFeConverter::~TkroNFeConverter() = default;

IkroVexaUtils& TkroNFeConverter::Utils() {
  if (!FUtils) FUtils = CreateVexaUtils();
  return *FUtils;
}

void TkroNFeConverter::SetDiretorioTemplates(const std::string& aFolder) {
  // An empty folder stays empty, so the path built from it is relative and starts at "Conversor"
  // instead of at a lone separator.
  FDiretorioTemplates = aFolder.empty() ? aFolder : IncludeTrailingPathDelimiter(aFolder);
}

std::string TkroNFeConverter::GetTemplateCompletePath(const std::string& aNome) {
  // The folder is joined without a separator because SetDiretorioTemplates has already added one.
  const std::string path = Utils().ExpandPath(FDiretorioTemplates + "Conversor" + PathDelim + aNome);
  if (!FileExists(path))
    throw EkroTemplateNotFoundException("Arquivo de template do conversor não encontrado: %s", {path}, "");
  return path;
}

std::string TkroNFeConverter::ConvertToXml(const std::string& aArqTxt, const std::string& aVersao,
                                           TLayoutConvKind aLayoutConv, TVersaoEsquema aVersaoEsquema,
                                           bool aExportacao) {
  if (!FileExists(aArqTxt))
    throw EkroFileNotFoundException("Arquivo a ser convertido não encontrado: %s", {aArqTxt},
                                    FDiretorioLogErro);
  std::error_code erro;
  const std::uintmax_t bytes = std::filesystem::file_size(NativePath(aArqTxt), erro);
  // On failure file_size returns the largest uintmax_t, which would be reported as an oversized
  // batch, so the value counts only when erro is clear.
  if (!erro) ExigirTamanho(bytes, FDiretorioLogErro);
  // TX2 is read as UTF-8; the other layouts are 8-bit text.
  std::string texto = aLayoutConv == TLayoutConvKind::lkTXTDataSet ? Utils().LoadFromFileUTF8(aArqTxt)
                                                                   : Utils().LoadFromFile(aArqTxt);
  return Converter(texto, aVersao, aLayoutConv, aVersaoEsquema, aExportacao);
}

std::string TkroNFeConverter::ConvertTextToXml(const std::string& aTexto, const std::string& aVersao,
                                               TLayoutConvKind aLayoutConv, TVersaoEsquema aVersaoEsquema,
                                               bool aExportacao) {
  ExigirTamanho(aTexto.size(), FDiretorioLogErro);
  // As a file's bytes are read: no byte-order mark, UTF-8 kept (and read in
  // place), anything else taken as Windows-1252.
  std::string_view texto = aTexto;
  // The mark is three bytes long. Only the view moves forward; aTexto itself is neither changed
  // nor copied.
  if (texto.starts_with("\xEF\xBB\xBF")) texto.remove_prefix(3);
  if (IsValidUtf8(texto)) return Converter(texto, aVersao, aLayoutConv, aVersaoEsquema, aExportacao);
  // The converted temporary lives until the end of this statement, so the view that Converter
  // receives stays valid for the whole call.
  return Converter(Win1252ToUtf8(texto), aVersao, aLayoutConv, aVersaoEsquema, aExportacao);
}

std::string TkroNFeConverter::GeraNFs_Random(int Qtde, const std::string& UF, const std::string& CNPJ,
                                             const std::string& Versao) {
  TkroNFeConvDic dic;
  dic.SetDiretorioTemplates(FDiretorioTemplates);
  dic.SetDiretorioLogErro(FDiretorioLogErro);
  return dic.GeraNFs_Random(Qtde, UF, CNPJ, Versao);
}

std::string TkroNFeConverter::Converter(std::string_view aTexto, const std::string& aVersao,
                                        TLayoutConvKind aLayoutConv, TVersaoEsquema aVersaoEsquema,
                                        bool aExportacao) {
  switch (aLayoutConv) {
    case TLayoutConvKind::lkTXTDataSet: {
      TkroNFeConvTXTDataSet tx2;
      tx2.SetVersaoEsquema(aVersaoEsquema);
      tx2.SetUsarDatasetExportacao(aExportacao);
      tx2.SetXMLDicionario(GetDicionario(aExportacao));
      tx2.SetDiretorioLogErro(FDiretorioLogErro);
      tx2.SetTexto(std::string(aTexto));
      return tx2.Converter();
    }
    case TLayoutConvKind::lkTXTRec: {
      TkroNFeRecToDs rec;
      rec.SetVersaoEsquema(aVersaoEsquema);
      rec.SetUsarDatasetExportacao(aExportacao);
      rec.SetXMLDicionario(GetDicionario(aExportacao));
      rec.SetIgnorarErros(FIgnorarErrosRec);
      // A schema without its own dataset layout is left to the converter's own route and never
      // reaches the kept datasets.
      if (!LayoutNFeDisponivel(aVersaoEsquema)) {
        rec.SetTXT(std::string(aTexto));
        return rec.ConverterXML();
      }
      TDataSetsRec& ds = DataSetsRec(rec.XMLDicionario(), aVersaoEsquema, aExportacao);
      std::string xml;
      try {
        xml = rec.ConverterXML(ds.DataSets, aTexto);
      } catch (...) {
        // Datasets a failure left halfway are not filled again.
        FDataSetsRec.reset();
        // The reference ds dangles after the reset, so nothing may use it from here on.
        throw;
      }
      try {
        ds.DataSets.ActiveDSVersao().Reiniciar();
      } catch (...) {
        // The XML is already complete at this point, so a failure to empty the datasets costs only
        // their reuse and not the result.
        FDataSetsRec.reset();
      }
      return xml;
    }
    case TLayoutConvKind::lkTXTDic: {
      TkroNFeConvDic dic;
      dic.SetDiretorioTemplates(FDiretorioTemplates);
      dic.SetDiretorioLogErro(FDiretorioLogErro);
      return dic.ConverterTexto(std::string(aTexto), aVersao);
    }
  }
  // Reached only by a value outside the three layouts, since each case above returns or throws.
  throw EkroNFEConvertDateException("Layout de Conversão Inválido.", "");
}

TkroNFeConverter::TDataSetsRec& TkroNFeConverter::DataSetsRec(const std::string& aDicionario,
                                                              TVersaoEsquema aVersaoEsquema,
                                                              bool aExportacao) {
  // The file as it is now; it is parsed again only when its bytes change.
  TLeitorDicionario leitor;
  leitor.SetXMLDicionario(aDicionario);
  std::shared_ptr<const TDicNode> raiz = leitor.LoadDicXML();
  TDataSetsRec* r = FDataSetsRec.get();
  // Comparing the pointers is enough: the entry shares ownership of its tree, so no other parse
  // can appear at the same address.
  if (r && r->Raiz && r->Raiz == raiz && r->Dicionario == aDicionario && r->Esquema == aVersaoEsquema &&
      r->Exportacao == aExportacao)
    return *r;
  // Freed before the new set is built, so two sets never exist together and a failed build leaves
  // no entry. aDicionario must therefore not refer to the old entry's own Dicionario.
  FDataSetsRec.reset();
  auto novo = std::make_unique<TDataSetsRec>();
  novo->Dicionario = aDicionario;
  novo->Esquema = aVersaoEsquema;
  novo->Exportacao = aExportacao;
  novo->DataSets.SetVersaoEsquema(aVersaoEsquema);
  novo->DataSets.SetXMLDicionario(aDicionario);
  novo->DataSets.SetUsarDatasetExportacao(aExportacao);
  // The same parse before and after the build: the build read those bytes.
  if (leitor.LoadDicXML() == raiz) novo->Raiz = std::move(raiz);
  FDataSetsRec = std::move(novo);
  return *FDataSetsRec;
}

std::unique_ptr<TkroNFeDataSets> TkroNFeConverter::ConvertXmlToDataSet(const std::string& aXML,
                                                                       const std::string& /*aVersao*/,
                                                                       TVersaoEsquema aVersaoEsquema,
                                                                       bool aExportacao) {
  // The utilities object is only lent and belongs to this converter, which outlives conv. The
  // datasets returned are new ones, unrelated to FDataSetsRec.
  TkroNFeConvXmlToDataset conv(&Utils());
  conv.SetVersaoEsquema(aVersaoEsquema);
  conv.SetUsarDatasetExportacao(aExportacao);
  conv.SetXmlDicionario(GetDicionario(aExportacao));
  conv.SetDiretorioLogErro(FDiretorioLogErro);
  conv.SetXml(aXML);
  return conv.ConvertDataset();
}

}  // namespace kro
