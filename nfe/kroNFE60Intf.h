// Version strategy of taxpayer manual vm60 (layout 4.00). Its envelopes take
// the request alone.
#pragma once

#include "nfe/kroNFE50aIntf.h"

namespace kro {

class TkroNFE60Intf : public TkroNFE50aIntf {
 public:
  using TkroNFE50aIntf::TkroNFE50aIntf;

  TNFeIntfKind Kind() const override { return TNFeIntfKind::NFe60; }

  std::string CompactaLote(const std::string& aLote) override;
  const TNFeServico& Servico(TNFeOperacao aOperacao) const override;

 protected:
  std::string CarregarEnvelope(const TNFeServico& aServico) override;
  std::string PreencherEnvelope(const std::string& aEnvelope, const std::string& aPedido) override;
  std::vector<const char*> DocumentosResposta() const override;
};

}  // namespace kro
