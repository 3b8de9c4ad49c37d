// Sending a batch to the registration service of the origin UF.
#include <regex>

#include "cle/kroCLe.h"

namespace kro::cle {

namespace {
const std::string kServicoNs = std::string(kCleNamespace) + "/wsdl/CleCadastro";
const std::string kSoapAction = kServicoNs + "/cleCadastroLote";
constexpr const char* kResultado = "cleCadastroLoteResult";

// The raw text inside the result element of the answer envelope, as it came:
// plain XML, a CDATA section or escaped markup.
std::string ConteudoDoResultado(const std::string& aEnvelope) {
  static const std::regex abre(R"(<([A-Za-z_][\w.-]*:)?cleCadastroLoteResult(\s[^>]*)?>)");
  std::smatch m;
  if (std::regex_search(aEnvelope, m, abre)) {
    const std::size_t inicio = static_cast<std::size_t>(m.position(0) + m.length(0));
    const std::size_t fim = aEnvelope.rfind("</" + m[1].str() + kResultado + ">");
    if (fim != std::string::npos && fim >= inicio) return aEnvelope.substr(inicio, fim - inicio);
  }
  throw EkroCLeException(std::string("Resposta sem o elemento ") + kResultado);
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
  // A plain answer is kept whole: an escaped "<" in its texts is no wrapping.
  return TkroCLeXMLUtils::ExtrairDocumento(resposta, "retCadCLe");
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
    return ConteudoDoResultado(GetVexa()->PostSOAP(endereco, envelope, kSoapAction));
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
