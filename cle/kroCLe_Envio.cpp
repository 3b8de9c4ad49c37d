// Sending a batch to the registration service of the origin UF.
#include "cle/kroCLe.h"

namespace kro::cle {

namespace {
const std::string kServicoNs = std::string(kCleNamespace) + "/wsdl/CleCadastro";
const std::string kSoapAction = kServicoNs + "/cleCadastroLote";
const std::string kResultado = "cleCadastroLoteResult";

// The retCadCLe that the result element of the answer envelope carries: as
// its one child element, or as its text (a CDATA section or markup escaped
// once) that reads as that document. Anything else is refused, so that a
// wrapper escaped twice or a document of another kind never passes for the
// authority's answer. Read by the XML reader: no DTD, no entities.
std::string RetornoDoEnvelope(IkroVexaUtils& u, const std::string& aEnvelope) {
  std::string resultado;
  if (!u.XPathSelectSingleNode(aEnvelope, "//*[local-name()='" + kResultado + "']", resultado, "", false))
    throw EkroCLeException("Resposta sem o elemento " + kResultado);
  const std::string naoRetorno = "Resposta sem um retCadCLe no elemento " + kResultado;
  std::string doc, filho;
  if (u.XPathSelectSingleNode(resultado, "/*/*", filho, "", false)) {
    if (!u.XPathSelectSingleNode(
            resultado, "/*[count(*)=1 and not(text()[normalize-space()])]/*[local-name()='retCadCLe']", doc,
            "", false))
      throw EkroCLeException(naoRetorno);
    return doc;
  }
  std::string texto;
  u.XPathSelectSingleNode(resultado, "/*", texto, "", true);
  texto = Trim(texto);
  if (texto.empty() || !u.IsValidXml(texto) ||
      !u.XPathSelectSingleNode(texto, "/*[local-name()='retCadCLe']", doc, "", false))
    throw EkroCLeException(naoRetorno);
  return doc;
}
}  // namespace

std::string TkroCle::EnviarCLe(const std::string& aXmlCLe) {
  if (aXmlCLe.empty()) throw EkroCLeException("Falha ao enviar CL-e, Xml vazio.");
  ValidarLoteParaEnvio(aXmlCLe);
  const std::string pedido = GetPedido_EnviarNota(aXmlCLe);
  IkroVexaUtils* utils = GetVexaUtils();
  utils->SetSaveLogToFile(SalvarLogsEmDisco());
  utils->Log(pedido, "env-cle", "", utils->GetLogFileName("env-cle", ""), DiretorioLog());
  const std::string resposta = GetSoapEnvelope_Enviar(pedido);
  utils->Log(resposta, "rec", "", "", DiretorioLog());
  return resposta;
}

void TkroCle::ValidarLoteParaEnvio(const std::string& aXml) {
  CheckCertificate();
  if (ValidarEsquemaAntesEnvio()) ValidarXmlCLe(aXml, "ENVIO");
}

std::string TkroCle::GetPedido_EnviarNota(const std::string& aXml) {
  return TkroCLeXMLUtils::RemoveHeaderXml(Format(LoadTemplate("cleCadastroLote.xml"), {aXml}));
}

std::string TkroCle::GetSoapEnvelope_Enviar(const std::string& aPedido) {
  const std::string envelope = Format(LoadTemplate("envelope_soap.xml"), {aPedido});
  // A missing servers file or address is its own failure; a failed post
  // keeps the address and its cause.
  const std::string endereco = GetWSAddress("CleCadastro");
  try {
    return RetornoDoEnvelope(*GetVexaUtils(), GetVexa()->PostSOAP(endereco, envelope, kSoapAction));
  } catch (const std::exception& e) {
    throw EkroCLeAddressException("Erro ao enviar Cle ao WebService %s: %s", {endereco, e.what()});
  }
}

void TkroCle::ValidarXmlCLe(const std::string& aXml, const std::string& aTipo) {
  try {
    if (aXml.find("schemaLocation=") != std::string::npos)
      GetVexaUtils()->ValidateSchemaByDirectory(aXml, DiretorioEsquemas());
    else
      GetVexaUtils()->ValidateSchema(aXml, kCleNamespace, GetXSDFileName(aTipo));
  } catch (const std::exception& e) {
    FErrosValidador.SetText(GetVexaUtils()->ValidatorErrors());
    throw EkroSchemaValidationException(e.what());
  }
}

std::string TkroCle::GetXSDFileName(const std::string& aTipo) {
  const std::string mapa = DiretorioEsquemas() + "Mapping.txt";
  if (!FileExists(mapa))
    throw EkroCLeFileNotFoundException("Arquivo %s utilizado na validação de esquema, não foi encontrado",
                                       {mapa});
  const std::string xsd = TMemIniFile(mapa).ReadString("ValidarXML", aTipo, "");
  if (xsd.empty())
    throw EkroCleCheckParams("Não foi encontrado mapeamento de XSD para o comando %s ", {aTipo});
  return DiretorioEsquemas() + xsd;
}

}  // namespace kro::cle
