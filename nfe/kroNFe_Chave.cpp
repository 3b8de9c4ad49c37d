// The access key of a note, the notes of a batch text, the version of the
// batch template, the schema package check, the conversion doors and the
// obsolete operations.
#include "datasets/kroNFeConverter.h"
#include "datasets/kroNFeDataSets.h"
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeUtils_Enums.h"
#include "foundation/kroNFeVersoes.h"
#include "nfe/kroNFe.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

// Chooses between two overloads of CalculaChave by the manual version in force. When
// ChaveComTpEmis is set, the emission type goes in just before the system code; otherwise aTpEmis
// is ignored, so two calls that differ in nothing but that argument get the same key.
std::string TkroNFe::CalculaChaveNFe(const std::string& aDtEmissao, const std::string& aUF,
                                     const std::string& aCNPJCPF, const std::string& aModelo,
                                     const std::string& aSerie, const std::string& aNRNota,
                                     const std::string& aCodSistema, std::string aTpEmis) {
  SendTelemetryPing("CalculaChaveNFe");
  TkroPastaLogErro pastaLogErro(DiretorioLogErro());
  try {
    UpdateNFeData();
    if (!InfoVersaoManual(VersaoManual()).ChaveComTpEmis)
      return CalculaChave(aDtEmissao, aUF, aCNPJCPF, aModelo, aSerie, aNRNota, aCodSistema);
    return CalculaChave(aDtEmissao, aUF, aCNPJCPF, aModelo, aSerie, aNRNota, aTpEmis, aCodSistema);
  } catch (const std::exception& e) {
    // The bare throw keeps the original exception type, so callers can still catch the specific
    // class after the telemetry is sent.
    SendTelemetryException("CalculaChaveNFE", ClassNameOf(e), e.what());
    throw;
  }
}

int TkroNFe::GetNumNotas(const std::string& aLote) { return TkroNFeXmlUtils::GetNumNotas(aLote); }

std::string TkroNFe::GetNota(int Index, const std::string& aLote) {
  return TkroNFeXmlUtils::GetNota(Index, aLote, false);
}

// Reads the version from the template text on each call, so the template sets the version of the
// converted batch. The search is plain and case-sensitive and takes the first match; the "version"
// of an XML declaration does not match "versao".
std::string TkroNFe::GetVersaoNota() {
  const std::string modelo = LoadTemplate("pedido_enviarnota.xml");
  const std::string marca = "versao=\"";
  std::size_t p = modelo.find(marca);
  if (p == std::string::npos)
    throw EkroNFeException("Não foi encontrado o atributo \"versao\" no template: pedido_enviarnota.xml",
                           DiretorioLogErro());
  // Steps over the 8 characters of the marker to the first one of the value. With the marker at
  // 10, p becomes 18; a closing quote at 22 gives substr(18, 4), such as 4.00.
  p += marca.size();
  std::size_t fim = modelo.find('"', p);
  // An unclosed value gives an empty string, while a missing attribute raises.
  if (fim == std::string::npos) return {};
  return modelo.substr(p, fim - p);
}

void TkroNFe::ChecarVersaoEsquema(const std::string& aVersaoEsquema) {
  const TVersaoManualInfo& versao = InfoVersaoManual(VersaoManual());
  // A null list means this manual version accepts any schema package.
  if (!versao.EsquemasAceitos) return;
  for (const std::string& aceito : SplitString(versao.EsquemasAceitos, ","))
    if (SameText(aVersaoEsquema, aceito)) return;
  // The text shown comes from EsquemasMensagem, a field apart from the EsquemasAceitos list tested
  // above, so a change to one needs the same change in the other.
  throw EkroNFeVersaoEsquemaException(
      Format("Versão esquema não condiz com a versão manual definida, utilize ( %s ).",
             {versao.EsquemasMensagem}),
      "");
}

namespace {

// The batch converter of the component, configured for one conversion.
TkroNFeConverter& ConversorPronto(TkroNFe& aNFe, TVersaoEsquema aVersaoEsquema) {
  // The data is refreshed and the schema checked before the converter is touched, so a refused
  // package leaves the converter's settings alone.
  aNFe.UpdateNFeData();
  aNFe.ChecarVersaoEsquema(VersaoEsquemaToStr(aVersaoEsquema));
  TkroNFeConverter* conversor = aNFe.GetConversor();
  // Set again for each conversion, so a template folder changed since the last one takes effect.
  conversor->SetDiretorioTemplates(aNFe.DiretorioTemplates());
  return *conversor;
}

}  // namespace

std::string TkroNFe::ConverterLoteParaXml(const std::string& ArquivoLoteTxt, TLayoutConvKind aLayoutConv,
                                          TVersaoEsquema aVersaoEsquema, bool aExportacao) {
  return ExecutarPadraoC("ConverterLoteParaXml", [&] {
    // The object expression is evaluated before the arguments in C++17, so a wrong schema package
    // raises before GetVersaoNota opens the template.
    return ConversorPronto(*this, aVersaoEsquema)
        .ConvertToXml(ArquivoLoteTxt, GetVersaoNota(), aLayoutConv, aVersaoEsquema, aExportacao);
  });
}

std::string TkroNFe::ConverterTextoLoteParaXml(const std::string& aTexto, TLayoutConvKind aLayoutConv,
                                               TVersaoEsquema aVersaoEsquema, bool aExportacao) {
  return ExecutarPadraoC("ConverterLoteParaXml", [&] {
    return ConversorPronto(*this, aVersaoEsquema)
        .ConvertTextToXml(aTexto, GetVersaoNota(), aLayoutConv, aVersaoEsquema, aExportacao);
  });
}

std::unique_ptr<TkroNFeDataSets> TkroNFe::ConverteArquivoXmlParaDataSet(const std::string& aArquivo,
                                                                        TVersaoEsquema aVersaoEsquema) {
  // The file is read before ConverteXmlParaDataSet is entered, so a read failure keeps its own
  // exception type instead of becoming EkroNFeDataSetException.
  return ConverteXmlParaDataSet(GetVexaUtils()->LoadFromFile(aArquivo), aVersaoEsquema);
}

std::unique_ptr<TkroNFeDataSets> TkroNFe::ConverteXmlParaDataSet(const std::string& aXml,
                                                                 TVersaoEsquema aVersaoEsquema) {
  return ExecutarPadraoC("ConverterXmlParaDataSet", [&]() -> std::unique_ptr<TkroNFeDataSets> {
    const std::string& xml = aXml;
    try {
      TkroNFeConverter* conversor = GetConversor();
      conversor->SetDiretorioTemplates(DiretorioTemplates());
      TVersaoEsquema pacote = aVersaoEsquema;
      // With pl_006s the text itself decides: 4.00 gives pl_009, 3.10 gives pl_008i2, and anything
      // else stays pl_006s. Another package passed by the caller is used as it is, whatever
      // version the XML carries. The 4.00 test comes first, so it wins when both marks occur.
      if (pacote == TVersaoEsquema::pl_006s) {
        if (ContainsText(xml, "versao=\"4.00\""))
          pacote = TVersaoEsquema::pl_009;
        else if (ContainsText(xml, "versao=\"3.10\""))
          pacote = TVersaoEsquema::pl_008i2;
      }
      return conversor->ConvertXmlToDataSet(xml, "", pacote, false);
    } catch (const std::exception& e) {
      throw EkroNFeDataSetException(
          std::string("Ocorreu um erro durante a conversão do XML com a seguinte mensagem: ") + e.what(),
          DiretorioLogErro());
    }
  });
}

std::string TkroNFe::CancelarNF(const std::string&, const std::string&, const std::string&) {
  // There is no return after this call, so Obsoleto must leave by an exception; if it came back,
  // the function would end without a value.
  internal::Obsoleto(*this, "CancelarNF", "O método CancelarNF está obsoleto. Utilize: CancelarNFeEvento");
}

std::string TkroNFe::GerarNotasAleatorias(int, const std::string&) {
  internal::Obsoleto(*this, "GerarNotasAleatorias", "O método GerarNotasAleatorias está obsoleto.");
}

}  // namespace kro
