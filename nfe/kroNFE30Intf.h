// Version strategy of taxpayer manuals vm202a and vm30, base of those of vm40
// and vm50 (layout 2.00). Each operation posts one request and returns the
// answer as PostSOAP gave it.
#pragma once

#include "nfe/kroNFEInterface.h"

namespace kro {

class TkroNFE30Intf : public TkroNFEInterface {
 public:
  using TkroNFEInterface::TkroNFEInterface;

  TNFeIntfKind Kind() const override { return TNFeIntfKind::NFe30; }

  std::string CalculaChaveNFe(const std::string& aDtEmissao, const std::string& aUF,
                              const std::string& aCNPJCPF, const std::string& aModelo,
                              const std::string& aSerie, const std::string& aNRNota,
                              const std::string& aCodSistema, const std::string& aTpEmis) override;
  std::string StatusDoServico() override;
  std::string CancelarNF(const std::string& aCancelamentoAssinado) override;
  std::string ConsultarNF(const std::string& aNotaID) override;
  std::string InutilizarNF(const std::string& aInutilizacaoAssinada) override;
  // aLoteNotas is the whole batch request; the batch goes uncompressed.
  std::string EnviarNF(const std::string& aNumLote, const std::string& aLoteNotas, bool aCompactado) override;
  std::string ConsultarRecibo(const std::string& aNumRecibo) override;
  std::string ConsultarCadastro(const std::string& aUF, const std::string& aXMLDocumento) override;

 protected:
  std::string CarregarEnvelope(const TNFeServico& aServico) override;
};

}  // namespace kro
