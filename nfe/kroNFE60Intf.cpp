#include "nfe/kroNFE60Intf.h"

#include <iterator>

#include "foundation/kroNFeConsts.h"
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

// The register service of the authorities that publish its operation as
// consultaCadastro4 (MG, PE, PR, RS and the virtual authorities SVRS and
// SVAN, with the UFs they serve).
const TNFeServico kCadastro4 = {
    TNFeOperacao::ConsultarCadastro, "CadConsulta4",      "pedido_consultacadastro.soap",
    "CadConsultaCadastro4",          "consultaCadastro4", "consultaCadastro2Result"};

bool CadastroComMetodo4(const std::string& aUF) {
  for (const char* uf : {"MG", "PE", "PR", "RS", "AC", "AL", "AP", "CE", "DF", "ES", "PA",
                         "PB", "PI", "RJ", "RN", "RO", "RR", "SC", "SE", "TO", "MA"})
    if (SameText(aUF, uf)) return true;
  return false;
}

}  // namespace

const TNFeServico& TkroNFE60Intf::Servico(TNFeOperacao aOperacao) const {
  if (aOperacao == TNFeOperacao::ConsultarCadastro && CadastroComMetodo4(FNFEData->UF)) return kCadastro4;
  if (const TNFeServico* s = Linha(kServicos, std::size(kServicos), aOperacao)) return *s;
  // Skips the vm50a table: only the vm40 cancellation is left.
  return TkroNFE50Intf::Servico(aOperacao);
}

std::string TkroNFE60Intf::CarregarEnvelope(const TNFeServico& aServico) {
  std::string envelope = TkroNFE50aIntf::CarregarEnvelope(aServico);
  // The MG register envelope of the templates still names the layout 3.10
  // service; its message must be in the namespace of the action.
  if (aServico.Operacao == TNFeOperacao::ConsultarCadastro)
    envelope = StringReplace(envelope, std::string(NFeNamespace) + "/wsdl/CadConsultaCadastro2\"",
                             NFeTargetNamespace(aServico) + "\"");
  return envelope;
}

std::string TkroNFE60Intf::PreencherEnvelope(const std::string& aEnvelope, const std::string& aPedido) {
  return Format(aEnvelope, {aPedido});
}

std::string TkroNFE60Intf::CompactaLote(const std::string& aLote) { return FUtils->CompressBase64Gz(aLote); }

std::vector<const char*> TkroNFE60Intf::DocumentosResposta() const {
  return {"retConsStatServ", "retConsReciNFe", "retConsSitNFe", "retEnviNFe", "retInutNFe", "retConsCad"};
}

}  // namespace kro
