/*
 * Runs the exchanges through Trocar and takes the answer document out of its SOAP envelope before
 * returning it. Both ways of sending a batch meet in Enviar, which picks the plain or the
 * compressed operation. CancelarNF is inherited and gets no unwrapping.
 */
#include "nfe/kroNFE50aIntf.h"

#include "platform/vcl/kroVclFormat.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

std::string TkroNFE50aIntf::StatusDoServico() {
  // Trocar runs before NFe_DesenveloparSOAP is entered, so its exceptions for a missing address, a
  // bad answer or a SOAP Fault reach the caller and are not swallowed by the catch there.
  return NFe_DesenveloparSOAP(Trocar(
      TNFeOperacao::StatusDoServico, [&] { return GetPedido_Status(); }, false));
}

std::string TkroNFE50aIntf::ConsultarNF(const std::string& aNotaID) {
  return NFe_DesenveloparSOAP(Trocar(
      TNFeOperacao::ConsultarNF, [&] { return GetPedido_ConsultarNF(aNotaID); }, true));
}

std::string TkroNFE50aIntf::InutilizarNF(const std::string& aInutilizacaoAssinada) {
  return NFe_DesenveloparSOAP(Trocar(
      TNFeOperacao::InutilizarNF, [&] { return GetPedido_InutilizarNF(aInutilizacaoAssinada); }, true));
}

std::string TkroNFE50aIntf::ConsultarRecibo(const std::string& aNumRecibo) {
  return NFe_DesenveloparSOAP(Trocar(
      TNFeOperacao::ConsultarRecibo, [&] { return GetPedido_ConsultaRecibo(aNumRecibo); }, true));
}

std::string TkroNFE50aIntf::ConsultarCadastro(const std::string& aUF, const std::string& aXMLDocumento) {
  return NFe_DesenveloparSOAP(Trocar(
      TNFeOperacao::ConsultarCadastro, [&] { return GetPedido_ConsultaCadastro(aUF, aXMLDocumento); }, true));
}

std::string TkroNFE50aIntf::EnviarNF(const std::string&, const std::string& aLoteNotas, bool aCompactado) {
  // The two operations have their own service rows, so the flag can change the address and the
  // SOAP action as well as the content.
  return Enviar(TNFeOperacao::EnviarNF, TNFeOperacao::EnviarNFZip, aLoteNotas, aCompactado);
}

std::string TkroNFE50aIntf::EnviarNFSincrono(const std::string&, const std::string& aLoteNota,
                                             bool aCompactado) {
  return Enviar(TNFeOperacao::EnviarNFSincrono, TNFeOperacao::EnviarNFSincronoZip, aLoteNota, aCompactado);
}

std::string TkroNFE50aIntf::Enviar(TNFeOperacao aPlano, TNFeOperacao aCompactado, const std::string& aLote,
                                   bool aCompactar) {
  // What is compressed is the escaped batch; base64 needs no escaping after.
  if (aCompactar)
    return NFe_DesenveloparSOAP(Trocar(
        aCompactado, [&] { return CompactaLote(Escape(aLote)); }, false));
  // The batch is escaped once on either path: by Trocar here, and before compression above, where
  // Trocar is told not to escape.
  return NFe_DesenveloparSOAP(Trocar(
      aPlano, [&] { return aLote; }, true));
}

std::string TkroNFE50aIntf::CompactaLote(const std::string& aLote) {
  // Gzip output is binary and cannot stand in an XML document, so base64 has to come second.
  return FUtils->EncodeBase64(FUtils->GZipString(aLote));
}

std::vector<const char*> TkroNFE50aIntf::DocumentosResposta() const {
  // Status and register answers are not listed, so they are reached by the general body query. If
  // a service puts a wrapper element around them, the wrapper stays on.
  return {"retConsReciNFe", "retConsSitNFe", "retEnviNFe", "retInutNFe"};
}

std::string TkroNFE50aIntf::NFe_DesenveloparSOAP(const std::string& aXml) {
  try {
    // The soap prefix is bound to the namespace read from the answer itself, so the query that
    // uses it is not tied to one SOAP version.
    std::string declaracao = Format("xmlns:soap=\"%s\"", {FUtils->GetXMLNamespace(aXml)});
    std::vector<std::string> consultas;
    for (const char* nome : DocumentosResposta())
      consultas.push_back(std::string("//*[local-name()=\"") + nome + "\"]");
    // This query must stay last. It matches whatever element the body holds, so placed earlier it
    // would return a wrapper instead of the named document inside it.
    consultas.push_back("./soap:Envelope/soap:Body/*");
    for (const std::string& consulta : consultas) {
      std::string no;
      if (FUtils->XPathSelectSingleNode(aXml, consulta, no, declaracao, false)) return no;
    }
  } catch (const std::exception&) {
    // An answer that cannot be read goes back as it came.
  }
  return aXml;
}

}  // namespace kro
