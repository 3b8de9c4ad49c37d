/*
 * Carries out each operation as one exchange through the inherited Trocar, which is given the
 * operation, a lambda that builds the request and a flag that says whether to escape it. Trocar
 * finds the service row and the address before it runs the lambda, so a missing server entry
 * throws before a request template is loaded. Nothing here unwraps the answer.
 */
#include "nfe/kroNFE30Intf.h"

#include "foundation/kroNFeTemplates.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

// Derived strategies inherit this method but report another Kind(), so they skip the fallback and
// load the file their row names.
std::string TkroNFE30Intf::CarregarEnvelope(const TNFeServico& aServico) {
  // Template folders written for the later manuals name the send envelope
  // ".soap"; the name of the vm30 folders comes first.
  if (aServico.Operacao == TNFeOperacao::EnviarNF && Kind() == TNFeIntfKind::NFe30 &&
      !FileExists(TkroNFeTemplates::ArquivoTemplate(FNFEData->VersaoManual, PastaTemplatesUF(),
                                                    aServico.Envelope, *FUtils)))
    return LoadTemplate("pedido_enviarnfe.soap");
  return TkroNFEInterface::CarregarEnvelope(aServico);
}

std::string TkroNFE30Intf::CalculaChaveNFe(const std::string& aDtEmissao, const std::string& aUF,
                                           const std::string& aCNPJCPF, const std::string& aModelo,
                                           const std::string& aSerie, const std::string& aNRNota,
                                           const std::string& aCodSistema, const std::string& aTpEmis) {
  // CalculaChave takes aTpEmis before aCodSistema, the reverse of the order here. All are strings,
  // so the compiler would accept a mix-up.
  return CalculaChave(aDtEmissao, aUF, aCNPJCPF, aModelo, aSerie, aNRNota, aTpEmis, aCodSistema);
}

std::string TkroNFE30Intf::StatusDoServico() {
  return Trocar(
      TNFeOperacao::StatusDoServico, [&] { return GetPedido_Status(); }, false);
}

std::string TkroNFE30Intf::CancelarNF(const std::string& aCancelamentoAssinado) {
  return Trocar(
      TNFeOperacao::CancelarNF, [&] { return GetPedido_CancelarNF(aCancelamentoAssinado); }, true);
}

std::string TkroNFE30Intf::ConsultarNF(const std::string& aNotaID) {
  return Trocar(
      TNFeOperacao::ConsultarNF, [&] { return GetPedido_ConsultarNF(aNotaID); }, true);
}

std::string TkroNFE30Intf::InutilizarNF(const std::string& aInutilizacaoAssinada) {
  return Trocar(
      TNFeOperacao::InutilizarNF, [&] { return GetPedido_InutilizarNF(aInutilizacaoAssinada); }, true);
}

// The batch number and the compression flag are left unnamed because neither affects what is sent.
std::string TkroNFE30Intf::EnviarNF(const std::string&, const std::string& aLoteNotas, bool) {
  return Trocar(
      TNFeOperacao::EnviarNF, [&] { return aLoteNotas; }, true);
}

std::string TkroNFE30Intf::ConsultarRecibo(const std::string& aNumRecibo) {
  return Trocar(
      TNFeOperacao::ConsultarRecibo, [&] { return GetPedido_ConsultaRecibo(aNumRecibo); }, true);
}

std::string TkroNFE30Intf::ConsultarCadastro(const std::string& aUF, const std::string& aXMLDocumento) {
  // aUF only fills the request. In normal mode the address still follows FNFEData->UF: with "PR"
  // there and aUF "RS", a query about RS goes to the address of section PR.
  return Trocar(
      TNFeOperacao::ConsultarCadastro, [&] { return GetPedido_ConsultaCadastro(aUF, aXMLDocumento); }, true);
}

}  // namespace kro
