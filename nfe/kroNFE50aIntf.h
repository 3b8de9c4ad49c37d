// Version strategy of taxpayer manual vm50a (layout 3.10): the authorisation
// service, optionally compressed, the synchronous send, and answers handed
// back without their SOAP envelope. Templates are the built-in ones.
#pragma once

#include <vector>

#include "nfe/kroNFE50Intf.h"

namespace kro {

class TkroNFE50aIntf : public TkroNFE50Intf {
 public:
  using TkroNFE50Intf::TkroNFE50Intf;

  TNFeIntfKind Kind() const override { return TNFeIntfKind::NFe50a; }

  std::string StatusDoServico() override;
  std::string ConsultarNF(const std::string& aNotaID) override;
  std::string InutilizarNF(const std::string& aInutilizacaoAssinada) override;
  std::string EnviarNF(const std::string& aNumLote, const std::string& aLoteNotas, bool aCompactado) override;
  std::string EnviarNFSincrono(const std::string& aNumLote, const std::string& aLoteNota,
                               bool aCompactado) override;
  std::string ConsultarRecibo(const std::string& aNumRecibo) override;
  std::string ConsultarCadastro(const std::string& aUF, const std::string& aXMLDocumento) override;

  // The text gzipped and in base64.
  virtual std::string CompactaLote(const std::string& aLote);
  // The answer document out of its envelope; the text unchanged when no
  // known document is found or it cannot be read.
  virtual std::string NFe_DesenveloparSOAP(const std::string& aXml);

 protected:
  // Local names of the answer documents tried, in order, before the body's
  // first child.
  virtual std::vector<const char*> DocumentosResposta() const;
  std::string Enviar(TNFeOperacao aPlano, TNFeOperacao aCompactado, const std::string& aLote,
                     bool aCompactar);
};

}  // namespace kro
