#include "nfe/kroNFE60Intf.h"

#include "foundation/kroNFeConsts.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// The register service of the authorities that publish its operation as
// consultaCadastro4 (MG, PE, PR, RS and the virtual authorities SVRS and
// SVAN, with the UFs they serve).
const TNFeServico kCadastro4 = {TNFeOperacao::ConsultarCadastro, "CadConsulta4",
                                "pedido_consultacadastro.soap", "CadConsultaCadastro4", "consultaCadastro4"};

bool CadastroComMetodo4(const std::string& aUF) {
  for (const char* uf : {"MG", "PE", "PR", "RS", "AC", "AL", "AP", "CE", "DF", "ES", "PA",
                         "PB", "PI", "RJ", "RN", "RO", "RR", "SC", "SE", "TO", "MA"})
    if (SameText(aUF, uf)) return true;
  return false;
}

}  // namespace

const TNFeServico& TkroNFE60Intf::Servico(TNFeOperacao aOperacao) const {
  if (aOperacao == TNFeOperacao::ConsultarCadastro && CadastroComMetodo4(FNFEData->UF)) return kCadastro4;
  return TkroNFE50aIntf::Servico(aOperacao);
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
