#include "nfe/kroNFE60Intf.h"

#include <iterator>

#include "platform/vcl/kroVclFormat.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// Names of the published layout 4.00 services (their WSDL). The cancellation
// stays that of manual vm40.
const TNFeServico kServicos[] = {
    {TNFeOperacao::StatusDoServico, "NfeStatusServico4", "pedido_status.soap", "NFeStatusServico4",
     "nfeStatusServicoNF", "nfeStatusServicoNFResult"},
    {TNFeOperacao::ConsultarNF, "NfeConsulta4", "pedido_consultanf.soap", "NFeConsultaProtocolo4",
     "nfeConsultaNF", "nfeConsultaNFResult"},
    {TNFeOperacao::ConsultarRecibo, "NfeRetRecepcao4", "pedido_consultarecibo.soap", "NFeRetAutorizacao4",
     "nfeRetAutorizacaoLote", "nfeResultMsg"},
    {TNFeOperacao::EnviarNF, "NfeRecepcao4", "pedido_enviarnfe.soap", "NFeAutorizacao4", "nfeAutorizacaoLote",
     "nfeAutorizacaoLoteResult"},
    {TNFeOperacao::EnviarNFZip, "NfeRecepcao4", "pedido_enviarnfezip.soap", "NFeAutorizacao4",
     "nfeAutorizacaoLoteZip", "nfeAutorizacaoLoteZIPResult"},
    {TNFeOperacao::EnviarNFSincrono, "NfeRecepcao4", "pedido_enviarnfe.soap", "NFeAutorizacao4",
     "nfeAutorizacaoLote", "nfeAutorizacaoLoteResult"},
    {TNFeOperacao::EnviarNFSincronoZip, "NfeRecepcao4", "pedido_enviarnfezip.soap", "NFeAutorizacao4",
     "nfeAutorizacaoLoteZip", "nfeAutorizacaoLoteZipResult"},
    {TNFeOperacao::InutilizarNF, "NfeInutilizacao4", "pedido_inutilizarnf.soap", "NFeInutilizacao4",
     "nfeInutilizacaoNF", "nfeInutilizacaoNFResult"},
    {TNFeOperacao::ConsultarCadastro, "CadConsulta4", "pedido_consultacadastro.soap", "CadConsultaCadastro4",
     "consultaCadastro", "consultaCadastro2Result"},
};

}  // namespace

const TNFeServico& TkroNFE60Intf::Servico(TNFeOperacao aOperacao) const {
  if (const TNFeServico* s = Linha(kServicos, std::size(kServicos), aOperacao)) return *s;
  // Skips the vm50a table: only the vm40 cancellation is left.
  return TkroNFE50Intf::Servico(aOperacao);
}

std::string TkroNFE60Intf::PreencherEnvelope(const std::string& aEnvelope, const std::string& aPedido) {
  return Format(aEnvelope, {aPedido});
}

std::string TkroNFE60Intf::CompactaLote(const std::string& aLote) { return FUtils->CompressBase64Gz(aLote); }

std::vector<const char*> TkroNFE60Intf::DocumentosResposta() const {
  return {"retConsStatServ", "retConsReciNFe", "retConsSitNFe", "retEnviNFe", "retInutNFe", "retConsCad"};
}

}  // namespace kro
