// Base of the layout-version strategies: one object per taxpayer-manual
// version that builds and posts the web-service requests of that version.
// The NF-e component creates the strategy matching its VersaoManual and
// replaces it when the version selects another strategy class.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "foundation/kroNFeData.h"
#include "foundation/kroNFeType.h"
#include "foundation/kroNFeVersoes.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

class IkroVexaX;
class IkroVexaUtils;

// Raised by an operation that a strategy does not offer (the class library's
// abstract-method error).
class EAbstractError : public Exception {
 public:
  EAbstractError() : Exception("Abstract Error") {}
  const char* ClassName() const noexcept override { return "EAbstractError"; }
};

// The web-service exchanges a strategy posts.
enum class TNFeOperacao {
  StatusDoServico,
  CancelarNF,
  ConsultarNF,
  ConsultarRecibo,
  EnviarNF,
  EnviarNFZip,
  EnviarNFSincrono,
  EnviarNFSincronoZip,
  InutilizarNF,
  ConsultarCadastro,
};

// One row of a strategy's table: how one operation of one manual version is
// posted. The target namespace is the NF-e namespace, "/wsdl/" and
// Namespace; the SOAP action is that namespace, "/" and Metodo.
struct TNFeServico {
  TNFeOperacao Operacao;
  const char* Chave;      // key in the servers INI
  const char* Envelope;   // envelope template
  const char* Namespace;  // service name of the WSDL
  const char* Metodo;     // operation of the WSDL
};

// The rows of a strategy class, one per operation it offers.
std::span<const TNFeServico> ServicosDaEstrategia(TNFeIntfKind aKind);

std::string NFeTargetNamespace(const TNFeServico& aServico);
std::string NFeSoapAction(const TNFeServico& aServico);

class TkroNFEInterface {
 public:
  // Holds the three references; owns none of them.
  TkroNFEInterface(TNFeData* aNFEData, IkroVexaX* aVexa, IkroVexaUtils* aUtils)
      : FNFEData(aNFEData), FVexa(aVexa), FUtils(aUtils) {}
  virtual ~TkroNFEInterface() = default;
  TkroNFEInterface(const TkroNFEInterface&) = delete;
  TkroNFEInterface& operator=(const TkroNFEInterface&) = delete;

  // Which strategy class this object is.
  virtual TNFeIntfKind Kind() const = 0;

  void SetNFEData(TNFeData* aNFEData) { FNFEData = aNFEData; }
  TNFeData* NFEData() const { return FNFEData; }
  IkroVexaX* Vexa() const { return FVexa; }
  IkroVexaUtils* Utils() const { return FUtils; }
  const std::string& DiretorioLogErro() const { return FDiretorioLogErro; }
  void SetDiretorioLogErro(const std::string& aFolder) { FDiretorioLogErro = aFolder; }
  // Stored only.
  TOnGetValidCertificateNFe OnGetValidCertificate;

  // ---- helpers -------------------------------------------------------------
  // Built-in text for vm50a and vm60; for the older manuals the file of that
  // name in the UF folder of the templates folder.
  std::string LoadTemplate(const std::string& aName);
  // Folder of the template files of the snapshot's UF.
  std::string PastaTemplatesUF() const;
  // Endpoint of a servers-INI key in the section of the operation mode.
  std::string GetWSAddress(const std::string& aServico);
  std::string Escape(const std::string& aText);
  // Drops the first bare XML declaration and every CR LF pair.
  static std::string LimparXML(std::string aXml);

  // ---- request builders ------------------------------------------------------
  virtual std::string GetPedido_Status();
  virtual std::string GetPedido_CancelarNF(const std::string& aCancelamentoAssinado);
  virtual std::string GetPedido_ConsultarNF(const std::string& aNotaID);
  virtual std::string GetPedido_ConsultaRecibo(const std::string& aNumRecibo);
  virtual std::string GetPedido_InutilizarNF(const std::string& aInutilizacaoAssinado);
  virtual std::string GetPedido_ConsultaCadastro(const std::string& aUF, const std::string& aXmlDocumento);

  // ---- operations of each version (EAbstractError where a version has none) --
  virtual std::string CalculaChaveNFe(const std::string& aDtEmissao, const std::string& aUF,
                                      const std::string& aCNPJCPF, const std::string& aModelo,
                                      const std::string& aSerie, const std::string& aNRNota,
                                      const std::string& aCodSistema, const std::string& aTpEmis);
  virtual std::string StatusDoServico();
  virtual std::string CancelarNF(const std::string& aCancelamentoAssinado);
  virtual std::string ConsultarNF(const std::string& aNotaID);
  virtual std::string InutilizarNF(const std::string& aInutilizacaoAssinada);
  virtual std::string EnviarNF(const std::string& aNumLote, const std::string& aLoteNotas, bool aCompactado);
  virtual std::string EnviarNFSincrono(const std::string& aNumLote, const std::string& aLoteNota,
                                       bool aCompactado);
  virtual std::string ConsultarRecibo(const std::string& aNumRecibo);
  virtual std::string ConsultarCadastro(const std::string& aUF, const std::string& aXMLDocumento);

  // The row of this class's table for an operation; EAbstractError when the
  // version has no such exchange.
  virtual const TNFeServico& Servico(TNFeOperacao aOperacao) const;

 protected:
  // The exchange of every operation: the endpoint of the row's key first,
  // then the request, the envelope filled with it (escaped unless told
  // otherwise), PostSOAP with the row's action. An answer that is a SOAP
  // Fault or not XML at all is a failed exchange, never an answer.
  std::string Trocar(TNFeOperacao aOperacao, const std::function<std::string()>& aPedido, bool aEscapar);
  // The envelope template of a row.
  virtual std::string CarregarEnvelope(const TNFeServico& aServico);
  // Fills an envelope template with the request: the UF code and the request
  // up to layout 3.10; layout 4.00 takes the request alone.
  virtual std::string PreencherEnvelope(const std::string& aEnvelope, const std::string& aPedido);
  // Raises for a SOAP Fault or a text that is not XML.
  void ConferirResposta(const std::string& aResposta);

  TNFeData* FNFEData;
  std::string FDiretorioLogErro;
  IkroVexaX* FVexa;
  IkroVexaUtils* FUtils;
};

// Makes the strategy of a class with the component's snapshot, services
// object and utilities object.
using TNFeIntfFactory =
    std::function<std::unique_ptr<TkroNFEInterface>(TNFeIntfKind, TNFeData*, IkroVexaX*, IkroVexaUtils*)>;

// The strategy of each class (the component's default factory).
std::unique_ptr<TkroNFEInterface> CriarNFeIntf(TNFeIntfKind aKind, TNFeData* aNFEData, IkroVexaX* aVexa,
                                               IkroVexaUtils* aUtils);

}  // namespace kro
