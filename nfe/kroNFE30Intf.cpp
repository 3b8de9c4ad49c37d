#include "nfe/kroNFE30Intf.h"

#include <iterator>

#include "foundation/kroNFeUtils.h"

namespace kro {

namespace {

// Names of the published layout 2.00 services. The envelopes are files of
// their own beside the request templates.
const TNFeServico kServicos[] = {
    {TNFeOperacao::StatusDoServico, "NfeStatusServico", "pedido_status.soap", "NfeStatusServico2",
     "nfeStatusServicoNF2", "nfeStatusServicoNF2Result"},
    {TNFeOperacao::CancelarNF, "NfeCancelamento", "pedido_cancelarnf.soap", "NfeCancelamento2",
     "nfeCancelamentoNF2", "nfeCancelamentoNF2Result"},
    {TNFeOperacao::ConsultarNF, "NfeConsulta", "pedido_consultanf.soap", "NfeConsulta2", "nfeConsultaNF2",
     "nfeConsultaNF2Result"},
    {TNFeOperacao::ConsultarRecibo, "NfeRetRecepcao", "pedido_consultarecibo.soap", "NfeRetRecepcao2",
     "nfeRetRecepcao2", "nfeRetRecepcao2Result"},
    {TNFeOperacao::EnviarNF, "NfeRecepcao", "pedido_enviarnfe.soap", "NfeRecepcao2", "nfeRecepcaoLote2",
     "nfeRecepcaoLote2Result"},
    {TNFeOperacao::InutilizarNF, "NfeInutilizacao", "pedido_inutilizarnf.soap", "NfeInutilizacao2",
     "nfeInutilizacaoNF2", "nfeInutilizacaoNF2Result"},
    {TNFeOperacao::ConsultarCadastro, "CadConsulta", "pedido_consultacadastro.soap", "CadConsultaCadastro2",
     "consultaCadastro2", "CadConsultaCadastroNF2Result"},
};

}  // namespace

const TNFeServico& TkroNFE30Intf::Servico(TNFeOperacao aOperacao) const {
  if (const TNFeServico* s = Linha(kServicos, std::size(kServicos), aOperacao)) return *s;
  return TkroNFEInterface::Servico(aOperacao);
}

std::string TkroNFE30Intf::CalculaChaveNFe(const std::string& aDtEmissao, const std::string& aUF,
                                           const std::string& aCNPJCPF, const std::string& aModelo,
                                           const std::string& aSerie, const std::string& aNRNota,
                                           const std::string& aCodSistema, const std::string& aTpEmis) {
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

std::string TkroNFE30Intf::EnviarNF(const std::string&, const std::string& aLoteNotas, bool) {
  return Trocar(
      TNFeOperacao::EnviarNF, [&] { return aLoteNotas; }, true);
}

std::string TkroNFE30Intf::ConsultarRecibo(const std::string& aNumRecibo) {
  return Trocar(
      TNFeOperacao::ConsultarRecibo, [&] { return GetPedido_ConsultaRecibo(aNumRecibo); }, true);
}

std::string TkroNFE30Intf::ConsultarCadastro(const std::string& aUF, const std::string& aXMLDocumento) {
  return Trocar(
      TNFeOperacao::ConsultarCadastro, [&] { return GetPedido_ConsultaCadastro(aUF, aXMLDocumento); }, true);
}

}  // namespace kro
