// Settings objects the components publish as nested properties and the
// configuration file reader and writer fill: DANFE printing, e-mail, the view
// of the Ostrel add-on, the certificate-name list. None of them reads or
// writes a file.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "foundation/kroNFeType.h"
#include "platform/vcl/kroVclClasses.h"

namespace kro {

class IEmailSettings;

class TDanfeSettings {
 public:
  TDanfeSettings();

  const std::string& FraseContingencia() const { return FFraseContingencia; }
  void SetFraseContingencia(const std::string& v) { FFraseContingencia = v; }
  const std::string& FraseHomologacao() const { return FFraseHomologacao; }
  void SetFraseHomologacao(const std::string& v) { FFraseHomologacao = v; }
  const std::string& ModeloRetrato() const { return FModeloRetrato; }
  void SetModeloRetrato(const std::string& v) { FModeloRetrato = v; }
  const std::string& ModeloPaisagem() const { return FModeloPaisagem; }
  void SetModeloPaisagem(const std::string& v) { FModeloPaisagem = v; }
  const std::string& ModeloDanfeSimplificado() const { return FModeloDanfeSimplificado; }
  void SetModeloDanfeSimplificado(const std::string& v) { FModeloDanfeSimplificado = v; }
  const std::string& ModeloRetratoCancelamento() const { return FModeloRetratoCancelamento; }
  void SetModeloRetratoCancelamento(const std::string& v) { FModeloRetratoCancelamento = v; }
  int QtdeCopias() const { return FQtdeCopias; }
  void SetQtdeCopias(int v) { FQtdeCopias = v; }
  const std::string& LogotipoEmitente() const { return FLogotipoEmitente; }
  void SetLogotipoEmitente(const std::string& v) { FLogotipoEmitente = v; }
  const std::string& LineDelimiter() const { return FLineDelimiter; }
  void SetLineDelimiter(const std::string& v) { FLineDelimiter = v; }
  // Width and height of the additional-information box; 0 or less restores
  // the default (68 columns, 7 rows).
  int InfCplMaxCol() const { return FInfCplMaxCol; }
  void SetInfCplMaxCol(int v);
  int InfCplMaxRow() const { return FInfCplMaxRow; }
  void SetInfCplMaxRow(int v);
  bool ImprimirVolume() const { return FImprimirVolume; }
  void SetImprimirVolume(bool v) { FImprimirVolume = v; }
  bool ImprimirDuplicata() const { return FImprimirDuplicata; }
  void SetImprimirDuplicata(bool v) { FImprimirDuplicata = v; }
  bool MensagemPartilhaAutomatica() const { return FMensagemPartilhaAutomatica; }
  void SetMensagemPartilhaAutomatica(bool v) { FMensagemPartilhaAutomatica = v; }
  bool MensagemFCP() const { return FMensagemFCP; }
  void SetMensagemFCP(bool v) { FMensagemFCP = v; }
  bool ImprimirUnidadeTributada() const { return FImprimirUnidadeTributada; }
  void SetImprimirUnidadeTributada(bool v) { FImprimirUnidadeTributada = v; }
  const std::string& ModeloRTMCCe() const { return FModeloRTMCCe; }
  void SetModeloRTMCCe(const std::string& v) { FModeloRTMCCe = v; }
  bool ImprimirObsCont() const { return FImprimirObsCont; }
  void SetImprimirObsCont(bool v) { FImprimirObsCont = v; }
  TImprimirFrenteVersoKind ImprimirFrenteVerso() const { return FImprimirFrenteVerso; }
  void SetImprimirFrenteVerso(TImprimirFrenteVersoKind v) { FImprimirFrenteVerso = v; }
  bool ImprimirLocalRetiradaEntrega() const { return FImprimirLocalRetiradaEntrega; }
  void SetImprimirLocalRetiradaEntrega(bool v) { FImprimirLocalRetiradaEntrega = v; }
  bool InfCplQuebrarLinhaAut() const { return FInfCplQuebrarLinhaAut; }
  void SetInfCplQuebrarLinhaAut(bool v) { FInfCplQuebrarLinhaAut = v; }
  const std::string& ConfigTextoRodapeEsq() const { return FConfigTextoRodapeEsq; }
  void SetConfigTextoRodapeEsq(const std::string& v) { FConfigTextoRodapeEsq = v; }
  const std::string& ConfigTextoRodapeDir() const { return FConfigTextoRodapeDir; }
  void SetConfigTextoRodapeDir(const std::string& v) { FConfigTextoRodapeDir = v; }

  // Report files as the printing code uses them: an empty one becomes the
  // shipped model beside the host program, and is kept so.
  std::string GetModeloRetrato();
  std::string GetModeloPaisagem();
  std::string GetModeloRetratoCancelamento();

  // Print parameters, one "Name=value" line each ended by CR LF; Booleans
  // as -1 and 0.
  std::string GetParams();

 private:
  std::string FFraseContingencia;
  std::string FFraseHomologacao;
  std::string FModeloRetrato;
  std::string FModeloPaisagem;
  std::string FModeloDanfeSimplificado;
  std::string FModeloRetratoCancelamento;
  int FQtdeCopias = 1;
  std::string FLogotipoEmitente;
  std::string FLineDelimiter;
  int FInfCplMaxCol = 68;
  int FInfCplMaxRow = 7;
  bool FImprimirVolume = false;
  bool FImprimirDuplicata = true;
  bool FMensagemPartilhaAutomatica = false;
  bool FMensagemFCP = false;
  bool FImprimirUnidadeTributada = false;
  std::string FModeloRTMCCe;
  bool FImprimirObsCont = false;
  TImprimirFrenteVersoKind FImprimirFrenteVerso = TImprimirFrenteVersoKind::fvDesabilitado;
  bool FImprimirLocalRetiradaEntrega = true;
  bool FInfCplQuebrarLinhaAut = false;
  std::string FConfigTextoRodapeEsq;
  std::string FConfigTextoRodapeDir;
};

// E-mail settings of a component. The accessors of the first twelve
// properties are virtual so that a component can route them elsewhere.
class TkroEmailSettings {
 public:
  TkroEmailSettings() = default;
  virtual ~TkroEmailSettings() = default;
  TkroEmailSettings(const TkroEmailSettings&) = default;
  TkroEmailSettings& operator=(const TkroEmailSettings&) = default;

  virtual std::string Assunto() const { return FAssunto; }
  virtual bool Autenticacao() const { return FAutenticacao; }
  virtual std::string CC() const { return FCC; }
  virtual std::string CCo() const { return FCCo; }
  virtual std::string EmailDestinatario() const { return FEmailDestinatario; }
  virtual std::string EmailRemetente() const { return FEmailRemetente; }
  virtual std::string Mensagem() const { return FMensagem; }
  virtual int Porta() const { return FPorta; }
  virtual std::string Senha() const { return FSenha; }
  virtual std::string ServidorSmtp() const { return FServidorSmtp; }
  virtual std::string Usuario() const { return FUsuario; }
  virtual int TimeOut() const { return FTimeOut; }

  virtual void SetAssunto(const std::string& v) { FAssunto = v; }
  virtual void SetAutenticacao(bool v) { FAutenticacao = v; }
  virtual void SetCC(const std::string& v) { FCC = v; }
  virtual void SetCCo(const std::string& v) { FCCo = v; }
  virtual void SetEmailDestinatario(const std::string& v) { FEmailDestinatario = v; }
  virtual void SetEmailRemetente(const std::string& v) { FEmailRemetente = v; }
  virtual void SetMensagem(const std::string& v) { FMensagem = v; }
  virtual void SetPorta(int v) { FPorta = v; }
  virtual void SetSenha(const std::string& v) { FSenha = v; }
  virtual void SetServidorSmtp(const std::string& v) { FServidorSmtp = v; }
  virtual void SetUsuario(const std::string& v) { FUsuario = v; }
  virtual void SetTimeOut(int v) { FTimeOut = v; }

  // The message is HTML.
  bool ConteudoHtml() const { return FConteudoHtml; }
  void SetConteudoHtml(bool v) { FConteudoHtml = v; }
  bool UseSecureBlackBox() const { return FUseSecureBlackBox; }
  void SetUseSecureBlackBox(bool v) { FUseSecureBlackBox = v; }

 private:
  std::string FEmailRemetente;
  std::string FEmailDestinatario;
  std::string FServidorSmtp;
  std::string FUsuario;
  std::string FSenha;
  std::string FAssunto;
  std::string FMensagem;
  int FPorta = 0;
  bool FAutenticacao = false;
  std::string FCCo;
  std::string FCC;
  int FTimeOut = 0;
  bool FConteudoHtml = false;
  bool FUseSecureBlackBox = false;
};

// Hands the component's e-mail settings to the services object's.
void CopiarEmailSettings(const TkroEmailSettings& aDe, IEmailSettings& aPara);

// View settings of the Ostrel XML-auditing add-on.
class TOstrelSettings {
 public:
  const std::string& HeightHtml() const { return FHeightHtml; }
  void SetHeightHtml(const std::string& v) { FHeightHtml = v; }
  const std::string& WidthHtml() const { return FWidthHtml; }
  void SetWidthHtml(const std::string& v) { FWidthHtml = v; }

 private:
  std::string FHeightHtml;
  std::string FWidthHtml;
};

// Certificate name of a component. Assigning the whole text tells the owner
// (OnSetText), which then pushes the new name on; single-line edits do not.
class TkroCertStringNFe : public TStringList {
 public:
  using TStringList::TStringList;

  virtual const TOnSetTextEvent& OnSetText() const { return FOnSetText; }
  virtual void SetOnSetText(TOnSetTextEvent v) { FOnSetText = std::move(v); }

  void SetText(std::string_view text) override;
  // Fires OnSetText when assigned.
  void DoOnSetText(const std::string& aText);

 private:
  TOnSetTextEvent FOnSetText;
};

}  // namespace kro
