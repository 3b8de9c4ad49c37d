/*
 * Puts a table of layout 2.00 services ahead of the inherited lookup and runs the operations as
 * exchanges over it. Trocar calls the virtual Servico, so the row found in kServicos settles the
 * servers-INI key, the envelope template and the SOAP action together. The request templates do
 * not depend on the row, because the GetPedido_ builders name them themselves.
 */
#include "nfe/kroNFE40Intf.h"

#include <iterator>

#include "foundation/kroNFeUtils.h"

namespace kro {

namespace {

// Names of the published layout 2.00 services; the servers-INI keys of
// manual vm40 end in 2.
const TNFeServico kServicos[] = {
    {TNFeOperacao::StatusDoServico, "NfeStatusServico2", "pedido_status.soap", "NfeStatusServico2",
     "nfeStatusServicoNF2", "nfeStatusServicoNF2Result"},
    {TNFeOperacao::CancelarNF, "NfeCancelamento2", "pedido_cancelarnf.soap", "NfeCancelamento2",
     "nfeCancelamentoNF2", "nfeCancelamentoNF2Result"},
    {TNFeOperacao::ConsultarNF, "NfeConsulta2", "pedido_consultanf.soap", "NfeConsulta2", "nfeConsultaNF2",
     "nfeConsultaNF2Result"},
    {TNFeOperacao::ConsultarRecibo, "NfeRetRecepcao2", "pedido_consultarecibo.soap", "NfeRetRecepcao2",
     "nfeRetRecepcao2", "nfeRetRecepcao2Result"},
    {TNFeOperacao::EnviarNF, "NfeRecepcao2", "pedido_enviarnfe.soap", "NfeRecepcao2", "nfeRecepcaoLote2",
     "nfeRecepcaoLote2Result"},
    {TNFeOperacao::InutilizarNF, "NfeInutilizacao2", "pedido_inutilizarnf.soap", "NfeInutilizacao2",
     "nfeInutilizacaoNF2", "nfeInutilizacaoNF2Result"},
    {TNFeOperacao::ConsultarCadastro, "CadConsulta2", "pedido_consultacadastro.soap", "CadConsultaCadastro2",
     "consultaCadastro2", "CadConsultaCadastroNF2Result"},
};

}  // namespace

const TNFeServico& TkroNFE40Intf::Servico(TNFeOperacao aOperacao) const {
  // The reference returned points into the static table, so it stays valid for the whole exchange.
  // For ConsultarCadastro the row gives the key CadConsulta2 and an action ending in
  // /wsdl/CadConsultaCadastro2/consultaCadastro2.
  if (const TNFeServico* s = Linha(kServicos, std::size(kServicos), aOperacao)) return *s;
  // Operations without a row above, such as EnviarNFSincrono, are looked up in the table for
  // Kind(), and EAbstractError is thrown if that has none either.
  return TkroNFEInterface::Servico(aOperacao);
}

std::string TkroNFE40Intf::CalculaChaveNFe(const std::string& aDtEmissao, const std::string& aUF,
                                           const std::string& aCNPJCPF, const std::string& aModelo,
                                           const std::string& aSerie, const std::string& aNRNota,
                                           const std::string& aCodSistema, const std::string& aTpEmis) {
  return CalculaChave(aDtEmissao, aUF, aCNPJCPF, aModelo, aSerie, aNRNota, aTpEmis, aCodSistema);
}

std::string TkroNFE40Intf::StatusDoServico() {
  // This is the one exchange here with escaping off: the filled status template enters the
  // envelope as markup, while the other requests go in as escaped text.
  return Trocar(
      TNFeOperacao::StatusDoServico, [&] { return GetPedido_Status(); }, false);
}

std::string TkroNFE40Intf::CancelarNF(const std::string& aCancelamentoAssinado) {
  // The builder strips CRLF pairs from the filled template before Trocar escapes it, so the
  // escaped text holds none of them.
  return Trocar(
      TNFeOperacao::CancelarNF, [&] { return GetPedido_CancelarNF(aCancelamentoAssinado); }, true);
}

std::string TkroNFE40Intf::ConsultarNF(const std::string& aNotaID) {
  return Trocar(
      TNFeOperacao::ConsultarNF, [&] { return GetPedido_ConsultarNF(aNotaID); }, true);
}

std::string TkroNFE40Intf::InutilizarNF(const std::string& aInutilizacaoAssinada) {
  return Trocar(
      TNFeOperacao::InutilizarNF, [&] { return GetPedido_InutilizarNF(aInutilizacaoAssinada); }, true);
}

// aLoteNotas must already be a complete request, since no template is put around it.
std::string TkroNFE40Intf::EnviarNF(const std::string&, const std::string& aLoteNotas, bool) {
  return Trocar(
      TNFeOperacao::EnviarNF, [&] { return aLoteNotas; }, true);
}

std::string TkroNFE40Intf::ConsultarRecibo(const std::string& aNumRecibo) {
  // The environment in this request is read from FNFEData at the time of the call, so changing it
  // between sending a batch and asking for its receipt changes the environment asked about.
  return Trocar(
      TNFeOperacao::ConsultarRecibo, [&] { return GetPedido_ConsultaRecibo(aNumRecibo); }, true);
}

std::string TkroNFE40Intf::ConsultarCadastro(const std::string& aUF, const std::string& aXMLDocumento) {
  // The register query is escaped as a whole after aUF and aXMLDocumento have been put into the
  // template, so both are passed in unescaped by Trocar's callers.
  return Trocar(
      TNFeOperacao::ConsultarCadastro, [&] { return GetPedido_ConsultaCadastro(aUF, aXMLDocumento); }, true);
}

}  // namespace kro
