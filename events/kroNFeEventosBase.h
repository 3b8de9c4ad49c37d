// The base of the events component: the configuration the NF-e component
// copies into it before every event operation, and what every event shares:
// addresses from the servers file, templates, SOAP envelopes and posts,
// signing, schema validation through "Mapping.txt", ids, logs and the
// recipient's event file. The descendant gives the current event kind.
#pragma once

#include <memory>
#include <string>

#include "foundation/kroNFeSettings.h"
#include "foundation/kroNFeType.h"
#include "platform/vcl/kroVclClasses.h"
#include "platform/vcl/kroVclDateTime.h"

namespace kro {

class IkroVexaX;
class IkroVexaUtils;
class TIniFile;

class TkroEventos {
 public:
  // The three objects are borrowed.
  TkroEventos(IkroVexaX* aVexa, IkroVexaUtils* aUtils, TkroEmailSettings* aEmailSettings);
  virtual ~TkroEventos();
  TkroEventos(const TkroEventos&) = delete;
  TkroEventos& operator=(const TkroEventos&) = delete;

  // ---- configuration -------------------------------------------------------
  // CNPJ (14 digits) or CPF (11) of the author of the events.
  const std::string& CNPJ() const { return FCNPJ; }
  void SeCNPJ(const std::string& aValue) { FCNPJ = aValue; }
  virtual std::string GetUF() const { return FUF; }
  virtual void SetUF(const std::string& aValue) { FUF = aValue; }
  std::string UF() const { return GetUF(); }
  // Servers-INI section in modes moNormal and moEPEC.
  const std::string& UFWS() const { return FUFWS; }
  void SetUFWS(const std::string& aValue) { FUFWS = aValue; }
  TModoOperacao ModoOperacao() const { return FModoOperacao; }
  void SetModoOperacao(TModoOperacao aValue) { FModoOperacao = aValue; }
  TAmbienteKind Ambiente() const { return FAmbiente; }
  void SetAmbiente(TAmbienteKind aValue) { FAmbiente = aValue; }
  const std::string& ArquivoServidoresProd() const { return FArquivoServidoresProd; }
  void SetArquivoServidoresProd(const std::string& aValue) { FArquivoServidoresProd = aValue; }
  const std::string& ArquivoServidoresHom() const { return FArquivoServidoresHom; }
  void SetArquivoServidoresHom(const std::string& aValue) { FArquivoServidoresHom = aValue; }
  TVersaoManual VersaoManual() const { return FVersaoManual; }
  void SetVersaoManual(TVersaoManual aValue) { FVersaoManual = aValue; }
  const std::string& DiretorioTemplates() const { return FDiretorioTemplates; }
  void SetDiretorioTemplates(const std::string& aValue) { FDiretorioTemplates = aValue; }
  // Ends with a path delimiter.
  const std::string& DiretorioEsquemas() const { return FDiretorioEsquemas; }
  void SetDiretorioEsquemas(const std::string& aValue) { FDiretorioEsquemas = aValue; }
  const std::string& DiretorioLog() const { return FDiretorioLog; }
  void SetDiretorioLog(const std::string& aValue) { FDiretorioLog = aValue; }
  const std::string& DiretorioXmlDestinatario() const { return FDiretorioXmlDestinatario; }
  void SetDiretorioXmlDestinatario(const std::string& aValue) { FDiretorioXmlDestinatario = aValue; }
  // Handed to every exception raised here.
  const std::string& DiretorioLogErro() const { return FDiretorioLogErro; }
  void SetDiretorioLogErro(const std::string& aValue) { FDiretorioLogErro = aValue; }
  bool ValidarEsquemaAntesEnvio() const { return FValidarEsquemaAntesEnvio; }
  void SetValidarEsquemaAntesEnvio(bool aValue) { FValidarEsquemaAntesEnvio = aValue; }
  const std::string& VersaoProduto() const { return FVersaoProduto; }
  void SetVersaoProduto(const std::string& aValue) { FVersaoProduto = aValue; }
  TkroEmailSettings* EmailSettings() const { return FEmailSettings; }
  // Stored; the logs reach the host through the utilities' own log events.
  TOnLogEventNFe OnLog;

  virtual TDateTime GetDataHoraEvento() const { return FDataHoraEvento; }
  virtual void SetDataHoraEvento(const TDateTime& aValue) { FDataHoraEvento = aValue; }
  virtual int GetSeqEvento() const { return FSeqEvento; }
  virtual void SetSeqEvento(int aValue) { FSeqEvento = aValue; }
  virtual std::string GetOrgao() const { return FOrgao; }
  virtual void SetOrgao(const std::string& aValue) { FOrgao = aValue; }

  IkroVexaX* Vexa() const { return FVexa; }
  IkroVexaUtils* Utils() const { return FUtils; }
  // Two-digit code of UF; empty for a UF outside the table.
  std::string CodigoUF() const;

  // "ID", the current event kind, the key and the sequence in two digits.
  virtual std::string GerarIdEvento(const std::string& aChave, int aSequencia);

 protected:
  virtual std::string ObterTpEvento() = 0;

  // ---- signing and checks --------------------------------------------------
  virtual std::string PrepararXMLAssinar(const std::string& aXml);
  virtual std::string LimparXMLAssinado(const std::string& aXml);
  virtual std::string RemoveEspacosAssinatura(const std::string& aXml);
  // Signs every infEvento of the text; the signed evento elements, joined.
  virtual std::string AssinarEvento(const std::string& aXml);
  virtual void ValidarXmlEvento(const std::string& aXml, const std::string& aComando);
  virtual std::string GetURIEsquema();
  virtual std::string GetXSDFileName(const std::string& aComando);
  void ValidarLoteParaEnvio(const std::string& aXml, const std::string& aComando);
  void CheckCertificate();
  // Raises EkroEventoMaxSizeException above aLimite KB.
  virtual bool ValidarTamanhoArquivoEnvio(const std::string& aXml, int aLimite);

  // ---- templates, addresses and posts --------------------------------------
  std::string LoadTemplate(const std::string& aNome);
  virtual std::string ObterPastaTemplate();
  TIniFile* GetServersIni();
  void LoadIniFile(const std::string& aArquivo);
  virtual std::string ObterEnderecoWS(const std::string& aServico);
  virtual bool ChecarEnderecoWs(const std::string& aServico);
  virtual std::string EnveloparSoapEnvio(const std::string& aXml);
  virtual std::string EnviarPorSoap(const std::string& aXml,
                                    const std::string& aServico = "nfeRecepcaoEvento");
  // "#" and the 54-character event id of the first infEvento of the text.
  virtual std::string ObterValorIdEvento(const std::string& aXml);
  virtual int ObterNumEventos(const std::string& aLote);
  virtual std::string ObterEvento(int aIndex, const std::string& aLote);

  // ---- exchanges -----------------------------------------------------------
  // A distribution query, checked, logged ("env-dfe" with id "1", "ret-dfe")
  // and posted; the answer as posted.
  std::string ConsultarDFe(const std::string& aPedido, std::string aTipoEnvio, std::string aTipoRetorno);
  void ValidarLoteParaDFe(const std::string& aXml);
  virtual std::string ConsultarDFePorSoap(const std::string& aXml);
  // The destined-NF-e query ("cons-env", "cons-ret") and the download
  // ("down-env", "down-ret"), run as ConsultarDFe.
  std::string ConsultarEvento(const std::string& aPedido, std::string aTipoEnvio, std::string aTipoRetorno);
  void ValidarLoteParaConsultaDestinadas(const std::string& aXml);
  virtual std::string ConsultarPorSoap(const std::string& aXml);
  std::string DownloadNFeEvento(const std::string& aPedido, std::string aTipoEnvio, std::string aTipoRetorno);
  void ValidarLoteParaDownloadNFe(const std::string& aXml);
  virtual std::string DownloadNFeSoap(const std::string& aXml);
  // Batch of signed events under a batch template; the unwrapped answer.
  std::string EnviarEvento(const std::string& aNumLote, const std::string& aTemplate,
                           const std::string& aComando, const std::string& aEventos, std::string aTipoEnvio,
                           std::string aTipoRetorno);
  // The cancellation batch; logs named by the key; any failure of the
  // exchange becomes EkroNFeException "Erro ao cancelar NF-e por evento: ".
  std::string CancelarEvento(const std::string& aNumLote, const std::string& aChave,
                             const std::string& aEvento, std::string aTipoEnvio, std::string aTipoRetorno);
  void Log(const std::string& aTexto, const std::string& aTipo, const std::string& aId,
           const std::string& aArquivo);
  // Recipient file from a send log and an answer log (paths, names in the
  // log folder or texts); written to aSalvarComo when given.
  virtual std::string GerarXMLEventoDestinatario(const std::string& aIDEvento, const std::string& aLogEvento,
                                                 const std::string& aLogRetEvento,
                                                 const std::string& aSalvarComo,
                                                 const std::string& aNomeTemplate);
  // The batch, checked, logged, posted; the unwrapped answer, logged.
  std::string Postar(const std::string& aLote, const std::string& aComando, const std::string& aTipoEnvio,
                     const std::string& aTipoRetorno, const std::string& aId,
                     const std::string& aArquivoRetorno);

 private:
  void ChecarLote(const std::string& aNumLote);
  // Checked, logged under aTipoEnvio with id "1", posted, answer logged.
  std::string Consultar(const std::string& aPedido, const std::string& aTipoEnvio,
                        const std::string& aTipoRetorno, void (TkroEventos::*aChecar)(const std::string&),
                        std::string (TkroEventos::*aPostar)(const std::string&));
  // A destined-NF-e or download envelope: its header, when it has one, takes the UF code.
  std::string EnvelopeDestinadas(const std::string& aTemplate, const std::string& aXml);

  IkroVexaX* FVexa;
  IkroVexaUtils* FUtils;
  TkroEmailSettings* FEmailSettings;
  std::unique_ptr<TIniFile> FServersIni;
  std::string FCNPJ, FUF, FUFWS, FArquivoServidoresProd, FArquivoServidoresHom, FDiretorioTemplates,
      FDiretorioEsquemas, FDiretorioLog, FDiretorioXmlDestinatario, FDiretorioLogErro, FVersaoProduto, FOrgao;
  TModoOperacao FModoOperacao = TModoOperacao::moNormal;
  TAmbienteKind FAmbiente = TAmbienteKind::akHomologacao;
  TVersaoManual FVersaoManual = TVersaoManual::vm60;
  bool FValidarEsquemaAntesEnvio = false;
  TDateTime FDataHoraEvento;
  int FSeqEvento = 0;
};

}  // namespace kro
