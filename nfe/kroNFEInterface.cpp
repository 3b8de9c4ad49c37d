/*
 * Drives one web service call from request to checked answer. The strategies pass Trocar a request
 * builder; it finds the service row, reads the address from the servers INI, fills the envelope,
 * posts it through FVexa and returns the answer once ConferirResposta has accepted it. The UF,
 * environment, mode and manual version are read from FNFEData during each call, so a change there
 * affects the next exchange. Operations that a strategy does not override throw EAbstractError.
 */
#include "nfe/kroNFEInterface.h"

#include "foundation/kroNFeConsts.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeTemplates.h"
#include "nfe/kroNFE30Intf.h"
#include "nfe/kroNFE40Intf.h"
#include "nfe/kroNFE50aIntf.h"
#include "nfe/kroNFE60Intf.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclIniFiles.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {

// TkroNFE60Intf also writes this value into its register envelope, which keeps the namespace of
// the message equal to that of the action.
std::string NFeTargetNamespace(const TNFeServico& aServico) {
  return std::string(NFeNamespace) + "/wsdl/" + aServico.Namespace;
}

std::string NFeSoapAction(const TNFeServico& aServico) {
  // A row with namespace NfeStatusServico2 and method nfeStatusServicoNF2 gives NFeNamespace
  // followed by /wsdl/NfeStatusServico2/nfeStatusServicoNF2.
  return NFeTargetNamespace(aServico) + "/" + aServico.Metodo;
}

// ---- helpers -------------------------------------------------------------------

std::string TkroNFEInterface::PastaTemplatesUF() const {
  // No separator is added after DiretorioTemplates, so it must already end in one. With "/" as
  // PathDelim, "tpl/" and "PR" give "tpl/PR/", but "tpl" would give "tplPR/".
  return FNFEData->DiretorioTemplates + FNFEData->UF + PathDelim;
}

// Loads request bodies and envelopes alike. Accents are removed before Format inserts any data, so
// accents in the data are not touched here.
std::string TkroNFEInterface::LoadTemplate(const std::string& aName) {
  const TVersaoManual versao = FNFEData->VersaoManual;
  std::string texto =
      TkroNFeTemplates::Carregar(versao, FNFEData->UF, PastaTemplatesUF(), aName, *FUtils, FDiretorioLogErro);
  // Template files of the older manuals may carry accents the services refuse.
  return InfoVersaoManual(versao).TemplatesEmbutidos ? texto : FUtils->RemoveAccents(texto);
}

std::string TkroNFEInterface::GetWSAddress(const std::string& aServico) {
  std::string secao;
  switch (FNFEData->ModoOperacao) {
    case TModoOperacao::moNormal:
      secao = FNFEData->UF;
      break;
    case TModoOperacao::moSVCAN:
      secao = "SVCAN";
      break;
    case TModoOperacao::moSVCRS:
      secao = "SVCRS";
      break;
    case TModoOperacao::moEPEC:
      // No section is chosen in this mode, so the lookup is skipped and the exception below is
      // thrown whatever the INI holds.
      break;
  }
  TIniFile* ini = FNFEData->ServersIni;
  // A null ini is allowed: it counts as a missing entry, and the error then carries an empty file
  // name.
  std::string endereco = !secao.empty() && ini ? ini->ReadString(secao, aServico, "") : std::string();
  // A key holding only blanks is treated like an absent one.
  if (Trim(endereco).empty())
    throw EkroNFeAddressException("Servidor para %s não definido no arquivo: %s",
                                  {aServico, ini ? ini->FileName() : std::string()}, FDiretorioLogErro);
  return Trim(endereco);
}

std::string TkroNFEInterface::Escape(const std::string& aText) { return FUtils->Escape(aText); }

std::string TkroNFEInterface::LimparXML(std::string aXml) {
  // Only this exact declaration is removed, and only its first occurrence; one that also states an
  // encoding stays. Signed text is placed inside a template, where a declaration would fall in the
  // middle of the document.
  static const std::string declaracao = "<?xml version=\"1.0\"?>";
  if (size_t p = aXml.find(declaracao); p != std::string::npos) aXml.erase(p, declaracao.size());
  // Lone line feeds are kept; only CRLF pairs go.
  return StringReplace(aXml, "\r\n", "");
}

// ---- request builders --------------------------------------------------------------

std::string TkroNFEInterface::GetPedido_Status() {
  // Values are matched to the placeholders by position, so a template must ask for the environment
  // first and the local code second.
  return Format(LoadTemplate("pedido_status.xml"), {FNFEData->AmbienteStr, FNFEData->LocalCode});
}

std::string TkroNFEInterface::GetPedido_CancelarNF(const std::string& aCancelamentoAssinado) {
  // Cleaning follows the filling, so it covers the template as well as the signed text.
  return LimparXML(Format(LoadTemplate("pedido_cancelarnf.xml"), {aCancelamentoAssinado}));
}

std::string TkroNFEInterface::GetPedido_ConsultarNF(const std::string& aNotaID) {
  // This request is not passed through LimparXML, so line breaks in the template remain in what is
  // sent.
  return Format(LoadTemplate("pedido_consultanf.xml"), {FNFEData->AmbienteStr, aNotaID});
}

std::string TkroNFEInterface::GetPedido_ConsultaRecibo(const std::string& aNumRecibo) {
  return Format(LoadTemplate("pedido_consultarecibo.xml"), {FNFEData->AmbienteStr, aNumRecibo});
}

std::string TkroNFEInterface::GetPedido_InutilizarNF(const std::string& aInutilizacaoAssinado) {
  return LimparXML(Format(LoadTemplate("pedido_inutilizarnf.xml"), {aInutilizacaoAssinado}));
}

std::string TkroNFEInterface::GetPedido_ConsultaCadastro(const std::string& aUF,
                                                         const std::string& aXmlDocumento) {
  // Unlike the status, note and receipt queries, this one carries no environment. aXmlDocumento is
  // inserted as given and must already be XML that fits the template.
  return Format(LoadTemplate("pedido_consultacadastro.xml"), {aUF, aXmlDocumento});
}

// ---- operations a version may lack --------------------------------------------------

std::string TkroNFEInterface::CalculaChaveNFe(const std::string&, const std::string&, const std::string&,
                                              const std::string&, const std::string&, const std::string&,
                                              const std::string&, const std::string&) {
  throw EAbstractError();
}
std::string TkroNFEInterface::StatusDoServico() { throw EAbstractError(); }
std::string TkroNFEInterface::CancelarNF(const std::string&) { throw EAbstractError(); }
std::string TkroNFEInterface::ConsultarNF(const std::string&) { throw EAbstractError(); }
std::string TkroNFEInterface::InutilizarNF(const std::string&) { throw EAbstractError(); }
std::string TkroNFEInterface::EnviarNF(const std::string&, const std::string&, bool) {
  throw EAbstractError();
}
// The NFe30, NFe40 and NFe50 strategies do not override this, so a synchronous send on them ends
// here before any address is looked up.
std::string TkroNFEInterface::EnviarNFSincrono(const std::string&, const std::string&, bool) {
  throw EAbstractError();
}
std::string TkroNFEInterface::ConsultarRecibo(const std::string&) { throw EAbstractError(); }
std::string TkroNFEInterface::ConsultarCadastro(const std::string&, const std::string&) {
  throw EAbstractError();
}
const TNFeServico& TkroNFEInterface::Servico(TNFeOperacao aOperacao) const {
  // Kind() is virtual, so this base loop searches the table of the actual strategy. The reference
  // returned points into that table, which must outlive the exchange.
  for (const TNFeServico& s : ServicosDaEstrategia(Kind()))
    if (s.Operacao == aOperacao) return s;
  throw EAbstractError();
}

// ---- the exchange ----------------------------------------------------------------------

std::string TkroNFEInterface::CarregarEnvelope(const TNFeServico& aServico) {
  return LoadTemplate(aServico.Envelope);
}

std::string TkroNFEInterface::PreencherEnvelope(const std::string& aEnvelope, const std::string& aPedido) {
  // The local code comes before the request. TkroNFE60Intf overrides this because its envelopes
  // have a place for the request only.
  return Format(aEnvelope, {FNFEData->LocalCode, aPedido});
}

std::string TkroNFEInterface::Trocar(TNFeOperacao aOperacao, const std::function<std::string()>& aPedido,
                                     bool aEscapar) {
  // One row supplies the address key, the envelope and the action, so the three cannot come from
  // different services. An operation without a row throws here, before anything is sent.
  const TNFeServico& servico = Servico(aOperacao);
  std::string endereco = GetWSAddress(servico.Chave);
  // The builder runs once, and only after the address is known.
  std::string pedido = aPedido();
  // Escaping covers the request alone; the envelope must remain markup.
  std::string envelope = PreencherEnvelope(CarregarEnvelope(servico), aEscapar ? Escape(pedido) : pedido);
  std::string resposta = FVexa->PostSOAP(endereco, envelope, NFeSoapAction(servico));
  // The check comes before the return, so code that unwraps the answer can rely on an Envelope
  // with a Body and no Fault directly in it.
  ConferirResposta(resposta);
  return resposta;
}

// Only the SOAP envelope of an answer goes on. A DTD would let its entity
// references make the body taken out of it a fragment no reader accepts.
void TkroNFEInterface::ConferirResposta(const std::string& aResposta) {
  // The blank test comes first, so the XML check is never given an empty answer.
  if (Trim(aResposta).empty() || !FUtils->IsValidXml(aResposta))
    throw EkroSoapException("A resposta do serviço não é um XML válido: %s",
                            {Utf8Excerpt(Trim(aResposta), 200)}, FDiretorioLogErro);
  std::string corpo;
  // The path starts at the root, so an Envelope nested deeper is refused. Matching by local name
  // accepts any prefix and either SOAP namespace.
  if (aResposta.find("<!DOCTYPE") != std::string::npos ||
      !FUtils->XPathSelectSingleNode(aResposta, "/*[local-name()=\"Envelope\"]/*[local-name()=\"Body\"]",
                                     corpo, "", false))
    throw EkroSoapException("A resposta do serviço não é um envelope SOAP: %s",
                            {Utf8Excerpt(Trim(aResposta), 200)}, FDiretorioLogErro);
  std::string falha;
  // Finding no Fault directly under Body is the normal outcome and ends the check.
  if (!FUtils->XPathSelectSingleNode(aResposta,
                                     "/*[local-name()=\"Envelope\"]/*[local-name()=\"Body\"]/"
                                     "*[local-name()=\"Fault\"]",
                                     falha, "", false))
    return;
  std::string motivo;
  // SOAP 1.2 gives the reason in a Text element and SOAP 1.1 in faultstring. A blank Text does not
  // end the search, so faultstring is still tried.
  for (const char* caminho : {"//*[local-name()=\"Fault\"]//*[local-name()=\"Text\"]",
                              "//*[local-name()=\"Fault\"]/*[local-name()=\"faultstring\"]"})
    if (FUtils->XPathSelectSingleNode(aResposta, caminho, motivo, "", true) && !Trim(motivo).empty()) break;
  // motivo can still be blank after both paths, hence the fixed wording. A fault reason may run to
  // 2000, against 200 for the excerpts of unusable answers.
  throw EkroSoapException("SOAP Fault recebido do serviço: %s",
                          {Trim(motivo).empty() ? "sem motivo" : Utf8Excerpt(Trim(motivo), 2000)},
                          FDiretorioLogErro);
}

// ---- factory --------------------------------------------------------------------------------

std::unique_ptr<TkroNFEInterface> CriarNFeIntf(TNFeIntfKind aKind, TNFeData* aNFEData, IkroVexaX* aVexa,
                                               IkroVexaUtils* aUtils) {
  // The switch has no default, so compilers that check enum switches can warn when a new kind is
  // added without a case.
  switch (aKind) {
    case TNFeIntfKind::NFe40:
      return std::make_unique<TkroNFE40Intf>(aNFEData, aVexa, aUtils);
    case TNFeIntfKind::NFe50:
      return std::make_unique<TkroNFE50Intf>(aNFEData, aVexa, aUtils);
    case TNFeIntfKind::NFe50a:
      return std::make_unique<TkroNFE50aIntf>(aNFEData, aVexa, aUtils);
    case TNFeIntfKind::NFe60:
      return std::make_unique<TkroNFE60Intf>(aNFEData, aVexa, aUtils);
    // NFe30 shares the return after the switch, which also serves a value outside the enumeration,
    // so the factory never returns null.
    case TNFeIntfKind::NFe30:
      break;
  }
  return std::make_unique<TkroNFE30Intf>(aNFEData, aVexa, aUtils);
}

}  // namespace kro
