// The print verbs: batch and answer joined, authorisation checked, then the
// report driver.
#include "cle/kroCLe.h"
#include "cle/kroCLeImpressao.h"

namespace kro::cle {

// Builds the report driver on the first call and hands out the same one afterwards. FCLeRB keeps
// ownership, so callers must not delete the pointer, and whatever one verb sets on the driver is
// still there for the next.
TkroCLeImpressao* TkroCle::GetCLeRB() {
  if (!FCLeRB) FCLeRB = std::make_unique<TkroCLeImpressao>(FabricaVexa, FabricaVexaUtils);
  return FCLeRB.get();
}

// Clearing comes first, so a printer or a file name added by an earlier verb does not reach this
// one. For the same reason each verb adds its own lines only after this call.
void TkroCle::LoadImpressaoSettings() {
  const TCLeSettings& s = *ImpressaoSettings();
  FPrintSettings.Clear();
  FPrintSettings.Add("QtdeCopias=" + IntToStr(s.QtdeCopias()));
  FPrintSettings.Add("ArquivoRtm=" +
                     (Trim(s.ModeloRTM()).empty()
                          ? GetVexaUtils()->ExpandPath(IncludeTrailingPathDelimiter(DiretorioTemplates()) +
                                                       "Impressao/ModeloCLe.rtm")
                          : s.ModeloRTM()));
  FPrintSettings.Add("LogotipoEmitente=" + s.LogotipoEmitente());
}

// Each argument may be a file name or the XML itself: when a file of that name exists its content
// is read, otherwise the argument is taken as the document.
std::string TkroCle::PrepararXML(const std::string& aXmlCLeEnv, const std::string& aXmlCLeRet) {
  IkroVexaUtils* u = GetVexaUtils();
  std::string env = FileExists(aXmlCLeEnv) ? u->LoadFromFile(aXmlCLeEnv) : aXmlCLeEnv;
  std::string ret = FileExists(aXmlCLeRet) ? u->LoadFromFile(aXmlCLeRet) : aXmlCLeRet;
  // The lambda captures by reference, so its second call judges the extracted documents and not
  // the texts first given.
  auto conferir = [&] {
    if (!u->IsValidXml(env)) throw EkroCLeException("XML de envio inválido");
    if (!u->IsValidXml(ret)) throw EkroCLeException("XML de retorno inválido");
  };
  conferir();
  // The batch may still sit in its web service envelope. The message part is then cut out, and a
  // failed selection leaves an empty text instead of the whole envelope.
  if (env.find("<cleCadastroLote") != std::string::npos) {
    std::string msg;
    env = u->XPathSelectSingleNode(env, ".//vlx:cleDadosMsg", msg,
                                   CleXPathNamespace(std::string(kCleNamespace) + "/wsdl/CleCadastro"), false)
              ? msg
              : std::string();
  }
  env = TkroCLeXMLUtils::ExtrairDocumento(env, "enviCLe");
  ret = TkroCLeXMLUtils::ExtrairDocumento(ret, "retCadCLe");
  conferir();
  // Only the exact text 129 passes, and it is the first cStat of the answer that counts.
  if (TkroCLeXMLUtils::GetValueTag("cStat", ret) != "129")
    throw EkroCLeException("A CLe não está Autorizada.");
  // One common root lets Imprimir select each document again by its element name.
  return "<xmlPrint><xml1>" + env + "</xml1><xml2>" + ret + "</xml2></xmlPrint>";
}

void TkroCle::Imprimir(const std::string& aEnv, const std::string& aRet, void (TkroCLeImpressao::*aVerbo)()) {
  // Runs before the driver is touched, so a rejected pair throws without changing any driver
  // setting.
  const std::string xml = PrepararXML(aEnv, aRet);
  TkroCLeImpressao& rb = *GetCLeRB();
  // The spooler's hand-over is bounded by the component's TimeOut.
  rb.GetVexa()->HttpSettings().SetTimeout(FTimeOut);
  rb.SetParams(FPrintSettings.Text());
  rb.SetXML(TkroCLeXMLUtils::getNotaXPath(0, "enviCLe", xml));
  rb.XMLRet = TkroCLeXMLUtils::getNotaXPath(0, "retCadCLe", xml);
  (rb.*aVerbo)();
}

void TkroCle::ImprimirCLe(const std::string& aXmlCLeEnv, const std::string& aXmlCLeRet,
                          const std::string& aImpressora) {
  LoadImpressaoSettings();
  FPrintSettings.Add("Impressora=" + aImpressora);
  Imprimir(aXmlCLeEnv, aXmlCLeRet, &TkroCLeImpressao::Imprimir);
}

void TkroCle::VisualizarCLe(const std::string& aXmlCLeEnv, const std::string& aXmlCLeRet) {
  LoadImpressaoSettings();
  Imprimir(aXmlCLeEnv, aXmlCLeRet, &TkroCLeImpressao::Visualizar);
}

void TkroCle::EditarModeloCLe(const std::string& aXmlCLeEnv, const std::string& aXmlCLeRet) {
  LoadImpressaoSettings();
  Imprimir(aXmlCLeEnv, aXmlCLeRet, &TkroCLeImpressao::Editar);
}

void TkroCle::ExportarCLe(const std::string& aXmlCLeEnv, const std::string& aXmlCLeRet,
                          const std::string& aSalvarComo) {
  LoadImpressaoSettings();
  ImpressaoSettings()->SetSalvarComo(aSalvarComo);
  std::string arquivo = aSalvarComo;
  if (arquivo.empty() && OnEscolherArquivo) arquivo = OnEscolherArquivo();
  // Leaving here means that a cancelled export neither reads nor checks the two documents.
  if (arquivo.empty()) return;  // the host cancelled
  FPrintSettings.Add("SalvarComo=" + arquivo);
  Imprimir(aXmlCLeEnv, aXmlCLeRet, &TkroCLeImpressao::Exportar);
}

}  // namespace kro::cle
