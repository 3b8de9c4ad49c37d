// Printing, export and e-mail of an authorised correction letter through the
// DANFE object and the services object.
#include "danfe/kroNFeDanfe.h"
#include "events/kroNFeEventos.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeSettings.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {

// Prints, previews, edits, exports and mails a correction letter. The four print methods share one
// path: check the XML, refill FPrintSettings from the settings object, add the lines of their own,
// then let ExecutarCCe hand XML and parameters to the DANFE object. The refill clears the list, so
// a method's own lines must come after it. Mailing uses the export to make its PDF attachment and
// sends through the services object.
std::string TkroImpressaoCCeSettings::GetParams() const {
  return "ModeloRTM=" + FModeloRTM + "\r\nLogotipoEmitente=" + FLogotipoEmitente +
         "\r\nQtdeCopias=" + std::to_string(FQtdeCopias) + "\r\n";
}

void TkroNFeEventos::LoadImpressaoCCeSettings() {
  const TkroImpressaoCCeSettings& s = *FImpressaoCCeSettings;
  TStringList& p = *FPrintSettings;
  // Without this, a printer or file name added by an earlier call would still be in the list for
  // the next one.
  p.Clear();
  p.Add("QtdeCopias=" + std::to_string(s.QtdeCopias()));
  // A model chosen by the host wins. Otherwise the version part is cut from the templates path and
  // the shipped model is taken from below that root.
  if (!Trim(s.ModeloRTM()).empty()) {
    p.Add("ArquivoRtm=" + s.ModeloRTM());
  } else {
    // The shipped model is one for every manual version.
    std::string raiz = DiretorioTemplates();
    RemoveVersaoManualDoPath(raiz);
    p.Add("ArquivoRtm=" + IncludeTrailingPathDelimiter(raiz) + NativePath("cce\\Impressao\\ModeloCCe.rtm"));
  }
  p.Add("LogotipoEmitente=" + s.LogotipoEmitente());
  p.Add("LineDelimiter=" + s.LineDelimiter());
}

// The verbs take no arguments, so the XML and the parameters must be set on the DANFE object
// first, and FPrintSettings must be complete by the time this is called.
void TkroNFeEventos::ExecutarCCe(TVerboCCe aVerbo, const std::string& aXmlCCe) {
  TkroNFeDanfe& danfe = *FDanfeNFe;
  danfe.SetXML(aXmlCCe);
  danfe.SetParams(FPrintSettings->Text());
  switch (aVerbo) {
    case TVerboCCe::Imprimir:
      danfe.Imprimir();
      break;
    case TVerboCCe::Visualizar:
      danfe.Visualizar();
      break;
    case TVerboCCe::Editar:
      danfe.Editar();
      break;
    case TVerboCCe::Exportar:
      danfe.Exportar();
      break;
  }
}

void TkroNFeEventos::ImprimirCCe(const std::string& aXmlCCe, const std::string& aImpressora) {
  CheckXmlImpressao(aXmlCCe);
  LoadImpressaoCCeSettings();
  FPrintSettings->Add("Impressora=" + aImpressora);
  ExecutarCCe(TVerboCCe::Imprimir, aXmlCCe);
}

void TkroNFeEventos::VisualizarCCe(const std::string& aXmlCCe) {
  CheckXmlImpressao(aXmlCCe);
  LoadImpressaoCCeSettings();
  ExecutarCCe(TVerboCCe::Visualizar, aXmlCCe);
}

void TkroNFeEventos::EditarModeloCCe(const std::string& aXmlCCe) {
  CheckXmlImpressao(aXmlCCe);
  LoadImpressaoCCeSettings();
  ExecutarCCe(TVerboCCe::Editar, aXmlCCe);
}

// The file name comes from the argument or, when that is empty, from the host's callback. With
// neither, the method returns quietly without exporting.
void TkroNFeEventos::ExportarCCe(const std::string& aXmlCCe, const std::string& aSalvarComo) {
  CheckXmlImpressao(aXmlCCe);
  LoadImpressaoCCeSettings();
  FImpressaoCCeSettings->SetSalvarComo(aSalvarComo);
  std::string destino = aSalvarComo;
  if (destino.empty() && OnEscolherArquivoExportacao) destino = OnEscolherArquivoExportacao();
  if (destino.empty()) return;  // the host chose no file
  // Hosts write the ending in any letter case.
  const std::string extensao = LowerCase(ExtractFileExt(destino));
  // The extension includes its dot and is already in lower case, so "Carta.HTML" matches too. For
  // any other ending no FormatoExportacao line is written.
  if (extensao == ".htm" || extensao == ".html") FPrintSettings->SetValues("FormatoExportacao", "2");
  FPrintSettings->Add("SalvarComo=" + destino);
  ExecutarCCe(TVerboCCe::Exportar, aXmlCCe);
}

// ---- e-mail ---------------------------------------------------------------------

void TkroNFeEventos::EnviarCCeDestinatario(const std::string& aFileName) {
  try {
    EnviarEmailCCe(aFileName);
  } catch (const std::exception& e) {
    throw EkroNFeException(std::string("Erro ao enviar CCe ao destinatario: ") + e.what(),
                           DiretorioLogErro());
  }
}

// Attaches the letter's XML and, when FAnexarDanfe is set, a PDF made on the spot. All files are
// checked before the mail settings are touched, so nothing is sent with an attachment missing.
void TkroNFeEventos::EnviarEmailCCe(const std::string& aFileName) {
  if (aFileName.empty())
    throw EkroEventoCheckParams("É necessário informar o arquivo XML para Anexar no Email.",
                                DiretorioLogErro());
  if (!FileExists(aFileName))
    throw EkroEventoFileNotFoundException("Arquivo: [%s] XML da CCe não foi encontrado", {aFileName},
                                          DiretorioLogErro());
  TStringList anexos;
  anexos.Add(aFileName);
  if (FAnexarDanfe) {
    std::string nome = ExtractFileName(aFileName);
    const std::string extensao = ExtractFileExt(nome);
    if (!extensao.empty()) nome = StringReplace(nome, extensao, "", TReplaceFlag::ReplaceAll);
    // With FDirTemp "/tmp", "carta1.xml" becomes "/tmp/carta1.pdf"; without a temporary folder the
    // PDF gets a bare name, relative to the current folder.
    const std::string pasta = FDirTemp.empty() ? std::string() : IncludeTrailingPathDelimiter(FDirTemp);
    const std::string pdf = pasta + nome + ".pdf";
    // A PDF left by an earlier letter of that name must not go out instead.
    if (FileExists(pdf)) DeleteFile(pdf);
    ExportarCCe(Utils()->LoadFromFile(aFileName), pdf);
    // ExportarCCe reports nothing back, so the file itself is the proof. It means something only
    // because an older PDF was deleted above.
    if (!FileExists(pdf))
      throw EkroFileNotFoundException("Arquivo não Encontrado: %s ", {pdf}, DiretorioLogErro());
    anexos.Add(pdf);
  }
  // Copied right before sending, so that changes made to the component's mail settings since the
  // last mail take effect.
  AtualizaEmailSettings();
  Vexa()->SendEmail(EmailSettings()->EmailDestinatario(), anexos.Text());
}

void TkroNFeEventos::AtualizaEmailSettings() {
  CopiarEmailSettings(*EmailSettings(), Vexa()->EmailSettings());
}

}  // namespace kro
