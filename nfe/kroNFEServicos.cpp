// How each strategy class posts each operation: servers-INI key, envelope
// template, service of the WSDL and its operation. The differences between
// the manuals are the rows themselves.
#include <iterator>

#include "nfe/kroNFEInterface.h"

namespace kro {

namespace {

using O = TNFeOperacao;

// Layout 2.00 services of manuals vm202a and vm30; their INI keys have no
// version suffix, and the send envelope keeps the name its template folders
// give it.
const TNFeServico kServicos30[] = {
    {O::StatusDoServico, "NfeStatusServico", "pedido_status.soap", "NfeStatusServico2",
     "nfeStatusServicoNF2"},
    {O::CancelarNF, "NfeCancelamento", "pedido_cancelarnf.soap", "NfeCancelamento2", "nfeCancelamentoNF2"},
    {O::ConsultarNF, "NfeConsulta", "pedido_consultanf.soap", "NfeConsulta2", "nfeConsultaNF2"},
    {O::ConsultarRecibo, "NfeRetRecepcao", "pedido_consultarecibo.soap", "NfeRetRecepcao2",
     "nfeRetRecepcao2"},
    {O::EnviarNF, "NfeRecepcao", "pedido_enviarnfe.xml", "NfeRecepcao2", "nfeRecepcaoLote2"},
    {O::InutilizarNF, "NfeInutilizacao", "pedido_inutilizarnf.soap", "NfeInutilizacao2",
     "nfeInutilizacaoNF2"},
    {O::ConsultarCadastro, "CadConsulta", "pedido_consultacadastro.soap", "CadConsultaCadastro2",
     "consultaCadastro2"},
};

// The same services for manuals vm40 and vm50; the INI keys end in 2.
const TNFeServico kServicos40[] = {
    {O::StatusDoServico, "NfeStatusServico2", "pedido_status.soap", "NfeStatusServico2",
     "nfeStatusServicoNF2"},
    {O::CancelarNF, "NfeCancelamento2", "pedido_cancelarnf.soap", "NfeCancelamento2", "nfeCancelamentoNF2"},
    {O::ConsultarNF, "NfeConsulta2", "pedido_consultanf.soap", "NfeConsulta2", "nfeConsultaNF2"},
    {O::ConsultarRecibo, "NfeRetRecepcao2", "pedido_consultarecibo.soap", "NfeRetRecepcao2",
     "nfeRetRecepcao2"},
    {O::EnviarNF, "NfeRecepcao2", "pedido_enviarnfe.soap", "NfeRecepcao2", "nfeRecepcaoLote2"},
    {O::InutilizarNF, "NfeInutilizacao2", "pedido_inutilizarnf.soap", "NfeInutilizacao2",
     "nfeInutilizacaoNF2"},
    {O::ConsultarCadastro, "CadConsulta2", "pedido_consultacadastro.soap", "CadConsultaCadastro2",
     "consultaCadastro2"},
};

// Layout 3.10: the authorisation service replaces the batch reception; the
// cancellation stays that of manual vm40.
const TNFeServico kServicos50a[] = {
    {O::StatusDoServico, "NfeStatusServico3", "pedido_status.soap", "NfeStatusServico2",
     "nfeStatusServicoNF2"},
    {O::CancelarNF, "NfeCancelamento2", "pedido_cancelarnf.soap", "NfeCancelamento2", "nfeCancelamentoNF2"},
    {O::ConsultarNF, "NfeConsulta3", "pedido_consultanf.soap", "NfeConsulta2", "nfeConsultaNF2"},
    {O::ConsultarRecibo, "NfeRetRecepcao3", "pedido_consultarecibo.soap", "NfeRetAutorizacao",
     "nfeRetAutorizacaoLote"},
    {O::EnviarNF, "NfeRecepcao3", "pedido_enviarnfe.soap", "NfeAutorizacao", "nfeAutorizacaoLote"},
    {O::EnviarNFZip, "NfeRecepcao3", "pedido_enviarnfezip.soap", "NfeAutorizacao", "nfeAutorizacaoLoteZip"},
    {O::EnviarNFSincrono, "NfeRecepcao3", "pedido_enviarnfe.soap", "NfeAutorizacao", "nfeAutorizacaoLote"},
    {O::EnviarNFSincronoZip, "NfeRecepcao3", "pedido_enviarnfezip.soap", "NfeAutorizacao",
     "nfeAutorizacaoLoteZip"},
    {O::InutilizarNF, "NfeInutilizacao3", "pedido_inutilizarnf.soap", "NfeInutilizacao2",
     "nfeInutilizacaoNF2"},
    {O::ConsultarCadastro, "CadConsulta3", "pedido_consultacadastro.soap", "CadConsultaCadastro2",
     "consultaCadastro2"},
};

// Layout 4.00 services (their WSDL); the cancellation stays that of vm40.
const TNFeServico kServicos60[] = {
    {O::StatusDoServico, "NfeStatusServico4", "pedido_status.soap", "NFeStatusServico4",
     "nfeStatusServicoNF"},
    {O::CancelarNF, "NfeCancelamento2", "pedido_cancelarnf.soap", "NfeCancelamento2", "nfeCancelamentoNF2"},
    {O::ConsultarNF, "NfeConsulta4", "pedido_consultanf.soap", "NFeConsultaProtocolo4", "nfeConsultaNF"},
    {O::ConsultarRecibo, "NfeRetRecepcao4", "pedido_consultarecibo.soap", "NFeRetAutorizacao4",
     "nfeRetAutorizacaoLote"},
    {O::EnviarNF, "NfeRecepcao4", "pedido_enviarnfe.soap", "NFeAutorizacao4", "nfeAutorizacaoLote"},
    {O::EnviarNFZip, "NfeRecepcao4", "pedido_enviarnfezip.soap", "NFeAutorizacao4", "nfeAutorizacaoLoteZip"},
    {O::EnviarNFSincrono, "NfeRecepcao4", "pedido_enviarnfe.soap", "NFeAutorizacao4", "nfeAutorizacaoLote"},
    {O::EnviarNFSincronoZip, "NfeRecepcao4", "pedido_enviarnfezip.soap", "NFeAutorizacao4",
     "nfeAutorizacaoLoteZip"},
    {O::InutilizarNF, "NfeInutilizacao4", "pedido_inutilizarnf.soap", "NFeInutilizacao4",
     "nfeInutilizacaoNF"},
    {O::ConsultarCadastro, "CadConsulta4", "pedido_consultacadastro.soap", "CadConsultaCadastro4",
     "consultaCadastro"},
};

template <std::size_t N>
std::span<const TNFeServico> Tabela(const TNFeServico (&aLinhas)[N]) {
  return {aLinhas, N};
}

}  // namespace

std::span<const TNFeServico> ServicosDaEstrategia(TNFeIntfKind aKind) {
  switch (aKind) {
    case TNFeIntfKind::NFe30:
      return Tabela(kServicos30);
    case TNFeIntfKind::NFe40:
    case TNFeIntfKind::NFe50:
      return Tabela(kServicos40);
    case TNFeIntfKind::NFe50a:
      return Tabela(kServicos50a);
    case TNFeIntfKind::NFe60:
      return Tabela(kServicos60);
  }
  return {};
}

}  // namespace kro
