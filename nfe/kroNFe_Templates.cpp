// Request templates and the small XML text operations of the component.
#include "foundation/kroNFeConsts.h"
#include "foundation/kroNFeTemplates.h"
#include "foundation/kroNFeUtils.h"
#include "nfe/kroNFe.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

// The state is appended directly, so DiretorioTemplates() must already end with a path delimiter.
std::string TkroCustomNFe::GetTemplateFolder() { return DiretorioTemplates() + FUF + PathDelim; }

std::string TkroCustomNFe::LoadTemplate(const std::string& aXMLFileName) {
  return TkroNFeTemplates::Carregar(fVersaoManual, FUF, GetTemplateFolder(), aXMLFileName, *GetVexaUtils(),
                                    DiretorioLogErro());
}

std::string TkroCustomNFe::GetSignatureInfo() { return LoadTemplate("signature_info.xml"); }

std::string TkroCustomNFe::Escape(const std::string& aText) { return GetVexaUtils()->Escape(aText); }

std::string TkroCustomNFe::GetXmlEscapadoImpressao(const std::string& aXml) {
  IkroVexaUtils* utils = GetVexaUtils();
  return utils->RemoveBOM(utils->Escape(aXml));
}

// The kro:: prefix picks the free function; without it the name would find this member itself. The
// same holds for LimparXMLAssinado.
void TkroCustomNFe::RemoveEspacosAssinatura(std::string& aXml) { aXml = kro::RemoveEspacosAssinatura(aXml); }

void TkroCustomNFe::LimparXMLAssinado(std::string& aXml) { aXml = kro::LimparXMLAssinado(aXml); }

// Cuts the det items out of the note and leaves a %s in their place:
// </dest><det>A</det><det>B</det><total> becomes </dest>%s<total>. The mark appears only when the
// removal brings </dest> and <total> together. Without items the result is empty.
std::string TkroCustomNFe::DeleteNodeItemXML(const std::string& aXml) {
  std::vector<std::string> itens;
  if (!GetVexaUtils()->XPathSelectNodeList(aXml, "//*[local-name()=\"det\"]", itens, "", false) ||
      itens.empty())
    return {};
  std::string texto = aXml;
  const std::string declaracao = std::string(" xmlns=\"") + NFeNamespace + "\"";
  for (std::string item : itens) {
    // A node selected by itself can carry the namespace declaration that the full text has only on
    // an ancestor. It must go, or the item won't be found in the text.
    item = StringReplace(item, declaracao, "");
    texto = StringReplace(texto, item, "");
  }
  return StringReplace(texto, "</dest><total>", "</dest>%s<total>");
}

void TkroCustomNFe::CheckParamsPrint(const std::string& aProtocolo, const std::string& aDataHora,
                                     const std::string& aXml) {
  if (aProtocolo.empty()) throw EkroCheckParams("Número de Protocolo do EPEC não foi informado", "");
  if (aDataHora.empty()) throw EkroCheckParams("Data Hora do EPEC não foi informado", "");
  if (aXml.empty()) throw EkroCheckParams("O XML informado de EPEC está vazio", "");
  // The cleaned copy serves only this lookup, which tests that an infNFe node exists; its value
  // isn't used.
  const std::string copia = RemoverDeclaracoesXml(StringReplace(aXml, "\r\n", ""));
  std::string valor;
  if (!GetVexaUtils()->XPathSelectSingleNode(copia, "//*[local-name()=\"infNFe\"]", valor, NFeXPathNamespace,
                                             true))
    throw EkroCheckParams("O XML informado de EPEC é inválido", "");
}

int TkroCustomNFe::ObterCodigoUF(const std::string& aUF) {
  SendTelemetryPing("ObterCodigoUF");
  TkroPastaLogErro pastaLogErro(DiretorioLogErro());
  try {
    // "AN" is treated as not found in any letter case, even if the list should have such an entry.
    int i = SameText(aUF, "AN") ? -1 : FLocalList->IndexOfName(aUF);
    if (i < 0) throw EkroNFeException("UF %s não encontrada.", {aUF}, DiretorioLogErro());
    // With an entry SP=35 the result for "SP" is 35. A value that is no number raises and is
    // handled by the catch below.
    return StrToInt(FLocalList->ValueFromIndex(i));
  } catch (const std::exception& e) {
    SendTelemetryException("ObterCodigoUF", ClassNameOf(e), e.what());
    // Callers see a single exception type whatever went wrong; the original class name survives
    // only in the telemetry.
    throw EkroNFeException(e.what(), DiretorioLogErro());
  }
}

// Ignores both arguments and always raises, after recording the call and the exception.
void TkroNFe::ValidarLoteItem(const std::string&, const std::string&) {
  SendTelemetryPing("ValidarLoteItem");
  TkroPastaLogErro pastaLogErro(DiretorioLogErro());
  const std::string msg =
      "O método ValidarLoteItem está obsoleto. Utilize: ValidarLoteParaEnvio ou AuditarXml";
  SendTelemetryException("ValidarLoteItem", "EkroNFeDeprecatedException", msg);
  throw EkroNFeDeprecatedException(msg, DiretorioLogErro());
}

}  // namespace kro
