/*
 * Gives the DANFE print settings their defaults and turns them into parameter text, reports
 * whole-text changes of the certificate list, and copies e-mail settings to the services object.
 * Report paths are filled in lazily: the first getter or GetParams call that finds one empty
 * stores the shipped path in the object. Later reads then see that stored path.
 */
#include "foundation/kroNFeSettings.h"

#include "foundation/kroNFeUtils_Enums.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {

TDanfeSettings::TDanfeSettings()
    : FFraseContingencia("Danfe em contingência - Impresso em decorrência de problemas técnicos"),
      FFraseHomologacao("SEM VALOR FISCAL"),
      FLineDelimiter("|") {}

// 68 repeats the field's initialiser in the class; change both together, or a reset differs from a
// fresh object.
void TDanfeSettings::SetInfCplMaxCol(int v) { FInfCplMaxCol = v > 0 ? v : 68; }

void TDanfeSettings::SetInfCplMaxRow(int v) { FInfCplMaxRow = v > 0 ? v : 7; }

namespace {

// Writes through the reference, so the plain accessor also stops returning empty afterwards. A
// path already set is returned as it stands, without expansion.
const std::string& ModeloOuPadrao(std::string& stored, const char* shipped) {
  if (stored.empty()) stored = ExpandHostPath(shipped);
  return stored;
}

const char* BoolParam(bool v) { return v ? "-1" : "0"; }

}  // namespace

std::string TDanfeSettings::GetModeloRetrato() {
  return ModeloOuPadrao(FModeloRetrato, "Templates\\Vm50a\\Danfe\\retrato.rtm");
}

std::string TDanfeSettings::GetModeloPaisagem() {
  return ModeloOuPadrao(FModeloPaisagem, "Templates\\Vm50a\\Danfe\\paisagem.rtm");
}

std::string TDanfeSettings::GetModeloRetratoCancelamento() {
  return ModeloOuPadrao(FModeloRetratoCancelamento, "Templates\\Vm50a\\Danfe\\RetratoCanc.rtm");
}

std::string TDanfeSettings::GetParams() {
  std::string r;
  auto line = [&r](const char* name, const std::string& value) {
    r += name;
    r += '=';
    r += value;
    r += "\r\n";
  };
  line("ModeloRetrato", GetModeloRetrato());
  line("ModeloPaisagem", GetModeloPaisagem());
  line("LogotipoEmitente", FLogotipoEmitente);
  line("FraseContingencia", FFraseContingencia);
  line("FraseHomologacao", FFraseHomologacao);
  line("QtdeCopias", IntToStr(FQtdeCopias));
  line("ImprimirVolume", BoolParam(FImprimirVolume));
  line("ImprimirDuplicata", BoolParam(FImprimirDuplicata));
  line("ImprimirUnidadeTributada", BoolParam(FImprimirUnidadeTributada));
  line("ModeloRetratoCancelamento", GetModeloRetratoCancelamento());
  line("MensagemPartilhaAutomatica", BoolParam(FMensagemPartilhaAutomatica));
  line("MensagemFCP", BoolParam(FMensagemFCP));
  line("ImprimirFrenteVerso", ImprimirFrenteVersoToStr(FImprimirFrenteVerso));
  line("ImprimirLocalRetiradaEntrega", BoolParam(FImprimirLocalRetiradaEntrega));
  line("InfCplQuebrarLinhaAut", BoolParam(FInfCplQuebrarLinhaAut));
  return r;
}

// The base class stores the lines first, so a handler that reads the list finds the new content.
void TkroCertStringNFe::SetText(std::string_view text) {
  TStringList::SetText(text);
  DoOnSetText(std::string(text));
}

void TkroCertStringNFe::DoOnSetText(const std::string& aText) {
  // Calling an empty std::function would throw, so having no handler is allowed.
  if (FOnSetText) FOnSetText(aText);
}

// Reads through the virtual accessors, so values a component routes elsewhere are honoured. The
// recipient and UseSecureBlackBox are not passed on.
void CopiarEmailSettings(const TkroEmailSettings& aDe, IEmailSettings& aPara) {
  aPara.SetServer(aDe.ServidorSmtp());
  aPara.SetAuthentication(aDe.Autenticacao());
  aPara.SetSenderEmail(aDe.EmailRemetente());
  aPara.SetSubject(aDe.Assunto());
  aPara.SetMessage(aDe.Mensagem());
  aPara.SetLogin(aDe.Usuario());
  aPara.SetPassword(aDe.Senha());
  aPara.SetPort(aDe.Porta());
  aPara.SetTimeout(aDe.TimeOut());
  aPara.SetisContentHTML(aDe.ConteudoHtml());
  aPara.SetCC(aDe.CC());
  aPara.SetBCC(aDe.CCo());
}

}  // namespace kro
