// Print doors: the print-parameter list handed to the DANFE object, and the
// DANFE and EPEC doors that fill it and call one of the object's verbs, and
// the CC-e doors, which hand the letter to the events component.
#include "danfe/kroNFeDanfe.h"
#include "events/kroNFeEventos.h"
#include "foundation/kroNFeConsts.h"
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeUtils_Enums.h"
#include "foundation/kroNFeVersoes.h"
#include "nfe/kroNFe.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// Prints, previews, exports and edits the models of DANFE, EPEC and CC-e documents. A DANFE or
// EPEC door refills FPrintSettings, a list of name=value texts kept in the object, adjusts single
// entries for model, marks, printer or target, and ExecutarDanfe then hands list and XML to the
// DANFE object. The refill clears the list, so it must come before the adjustments, and two prints
// on one object must not overlap. The CC-e doors leave the list alone and go through the events
// component. Flags in the list are written as "-1" for true and "0" for false.
const char* Booleano(bool aValue) { return aValue ? "-1" : "0"; }

// The XPath below repeats this code as a literal. Both must change together, or the two
// cancellation tests would look for different events.
const char* const kCancelamento = "110111";
// The cancellation's request or answer, wherever it stands in the text.
const char* const kEventoCancelamento =
    "//*[local-name()=\"infEvento\"][*[local-name()=\"tpEvento\"]=\"110111\"]";

}  // namespace

namespace internal {

// Puts a note and its event, two top-level elements, under one root so that they parse as one
// document. Declarations are removed because XML allows one only at the very start. Elements that
// declare no default namespace of their own take on the NF-e one.
std::string EnvolverEmRaizNFe(const std::string& aXml) {
  return std::string("<root xmlns=\"") + NFeNamespace + "\">" + Trim(RemoverDeclaracoesXml(aXml)) + "</root>";
}

// Does not return, so a retired method needs nothing after this call. The ping and the report go
// out before the throw, so use of the method is still recorded.
[[noreturn]] void Obsoleto(TkroCustomNFe& aNFe, const std::string& aNome, const std::string& aMensagem) {
  aNFe.SendTelemetryPing(aNome);
  aNFe.SendTelemetryException(aNome, "EkroNFeDeprecatedException", aMensagem);
  throw EkroNFeDeprecatedException(aMensagem, aNFe.DiretorioLogErro());
}

}  // namespace internal

// ---- the print-parameter list -------------------------------------------------

void TkroCustomNFe::LoadDanfeSettings(bool aSemLogotipo) {
  TDanfeSettings& s = *DanfeSettings();
  const std::string versao = InfoVersaoManual(VersaoManual(), DiretorioLogErro()).Texto;
  // The trailing delimiter is cut because the added part begins with its own: a templates folder
  // written as "tpl" or as "tpl\" gives "tpl\Danfe\" on Windows.
  const std::string danfe = ExcludeTrailingPathDelimiter(DiretorioTemplates()) + NativePath("\\Danfe\\");
  // A model the settings name is passed on even when missing: the print then
  // fails naming it, instead of printing on another model.
  auto modelo = [&danfe](const std::string& aGuardado, const char* aPadrao) {
    return !aGuardado.empty() ? aGuardado : danfe + aPadrao;
  };
  TStringList& p = *FPrintSettings;
  // Drops what an earlier door left behind. Without this, a plain note printed after a cancelled
  // one would still carry ImprimirTarjaCancelada, and a print after an export would still carry
  // SalvarComo.
  p.Clear();
  p.Add("QtdeCopias=" + IntToStr(s.QtdeCopias()));
  p.Add("Versao=" + versao);
  p.Add("ModeloRetrato=" + modelo(s.ModeloRetrato(), "retrato.rtm"));
  p.Add("ModeloPaisagem=" + modelo(s.ModeloPaisagem(), "paisagem.rtm"));
  // The logo is left empty for an export with aCnpjDeTerceiro set, so the configured logo does not
  // end up on another party's note. The name itself stays in the list.
  p.Add("LogotipoEmitente=" + (aSemLogotipo ? std::string() : s.LogotipoEmitente()));
  p.Add("FraseContingencia=" + s.FraseContingencia());
  p.Add("FraseHomologacao=" + s.FraseHomologacao());
  p.Add("VersaoManual=" + versao);
  p.Add("LineDelimiter=" + s.LineDelimiter());
  p.Add("InfCplMaxCol=" + IntToStr(s.InfCplMaxCol()));
  p.Add("InfCplMaxRow=" + IntToStr(s.InfCplMaxRow()));
  p.Add(std::string("InfCplQuebrarLinhaAut=") + Booleano(s.InfCplQuebrarLinhaAut()));
  p.Add(std::string("ImprimirVolume=") + Booleano(s.ImprimirVolume()));
  p.Add(std::string("ImprimirDuplicata=") + Booleano(s.ImprimirDuplicata()));
  p.Add(std::string("MensagemPartilhaAutomatica=") + Booleano(s.MensagemPartilhaAutomatica()));
  p.Add(std::string("MensagemFCP=") + Booleano(s.MensagemFCP()));
  p.Add(std::string("ImprimirUnidadeTributada=") + Booleano(s.ImprimirUnidadeTributada()));
  p.Add("ModeloRTMCCe=" + s.ModeloRTMCCe());
  p.Add(std::string("ImprimirObsCont=") + Booleano(s.ImprimirObsCont()));
  p.Add("ImprimirFrenteVerso=" + ImprimirFrenteVersoToStr(s.ImprimirFrenteVerso()));
  p.Add(std::string("ImprimirLocalRetiradaEntrega=") + Booleano(s.ImprimirLocalRetiradaEntrega()));
  p.Add("ConfigTextoRodapeEsq=" + s.ConfigTextoRodapeEsq());
  p.Add("ConfigTextoRodapeDir=" + s.ConfigTextoRodapeDir());
  // Waits under its own name until PortaDanfe copies it over ModeloRetrato for a cancellation.
  p.Add("ModeloRetratoCancelamento=" + modelo(s.ModeloRetratoCancelamento(), "RetratoCanc.rtm"));
}

// Settles the model in order of rank: the caller's file, then the simplified model if
// DanfeSimplificado is on, then whatever LoadDanfeSettings wrote. A chosen file replaces both the
// portrait and the landscape entry. It must run after LoadDanfeSettings, which would overwrite the
// choice.
void TkroCustomNFe::GetParametroArquivoModeloRTM(const std::string& aArquivoModelo, const std::string& aXml) {
  const std::string tpEmis = kro::GetValueTag("tpEmis", aXml);
  TStringList& p = *FPrintSettings;
  if (!aArquivoModelo.empty()) {
    p.SetValues("ModeloRetrato", aArquivoModelo);
    p.SetValues("ModeloPaisagem", aArquivoModelo);
  }
  // The rest applies to the simplified DANFE alone. The tpEmis test holds even when the caller
  // gave a model, so a note with tpEmis 4 is refused either way.
  if (!DanfeSimplificado()) return;
  if (tpEmis != "1" && tpEmis != "3")
    throw EkroNFeException("Uso do Modelo RTM Danfe Simplificado apenas para NFe em modo Normal ou Scan.",
                           DiretorioLogErro());
  if (aArquivoModelo.empty()) {
    p.SetValues("ModeloRetrato", DanfeSettings()->ModeloDanfeSimplificado());
    p.SetValues("ModeloPaisagem", DanfeSettings()->ModeloDanfeSimplificado());
  }
}

void TkroCustomNFe::GetParametroSalvarComo(const std::string& aSalvarComo) {
  if (!aSalvarComo.empty()) FPrintSettings->SetValues("SalvarComo", aSalvarComo);
}

// The caller's path wins; without one the host's callback is asked. With no callback set, or when
// the callback gives nothing, the result is empty, which the doors here take as a quiet cancel and
// not as an error.
std::string TkroCustomNFe::DestinoExportacao(const std::string& aDestino) {
  if (!aDestino.empty()) return aDestino;
  return OnEscolherArquivoExportacao ? OnEscolherArquivoExportacao() : std::string();
}

// ---- what the XML holds -------------------------------------------------------

bool TkroCustomNFe::isXMLCancelamento(const std::string& aXml) {
  return GetVexaUtils()->GetValueTag("tpEvento", aXml, "evento", 0) == kCancelamento;
}

bool TkroCustomNFe::isXMLEnvioECancelamento(const std::string& aXml) {
  // Stored notes and events start with a declaration, which may not stand
  // inside the wrapper.
  const std::string xml = "<root>" + RemoverDeclaracoesXml(aXml) + "</root>";
  IkroVexaUtils* utils = GetVexaUtils();
  // Unreadable text would pass for a note without its cancellation.
  if (!utils->IsValidXml(xml))
    throw EkroNFeReportException("O XML informado para impressão não é um XML bem formado.",
                                 DiretorioLogErro());
  std::string evento;
  // Both halves must be there: the cancellation event, and an xLgr, the street tag that a note's
  // addresses carry and a cancellation event does not. The XPath goes by local names, so it finds
  // the event whatever namespace it declares.
  return utils->XPathSelectSingleNode(xml, kEventoCancelamento, evento, "", false) &&
         !utils->GetValueTag("xLgr", xml, "root", 0).empty();
}

// Returns only the nfeProc part, after checking that the cancellations in the text belong to that
// note. The event itself is dropped; PortaDanfe records it by setting ImprimirTarjaCancelada.
std::string TkroCustomNFe::TratarXMLEnviCancelamento(const std::string& aXml) {
  const std::string xml = internal::EnvolverEmRaizNFe(aXml);
  IkroVexaUtils* utils = GetVexaUtils();
  std::string nota, id;
  utils->XPathSelectSingleNode(xml, ".//*[local-name()=\"nfeProc\"]", nota, NFeXPathNamespace, false);
  utils->XPathSelectSingleNode(nota, "//*[local-name()=\"infNFe\"]/@Id", id, "", true);
  std::vector<std::string> chaves;
  utils->XPathSelectNodeList(xml, std::string(kEventoCancelamento) + "/*[local-name()=\"chNFe\"]", chaves, "",
                             true);
  // The note's own key: a note may name another one (a referenced note) whose
  // cancellation is not its own.
  const std::string chave = StartsText("NFe", Trim(id)) ? Trim(id).substr(3) : std::string();
  // The Id is "NFe" followed by the key, so 44 characters must remain once the prefix is cut. An
  // Id with another beginning leaves chave empty and fails here, as does a text in which no
  // cancelled key was found.
  bool mesma = chave.size() == 44 && !chaves.empty();
  // One cancellation for a different note is enough to refuse the text: once mesma turns false it
  // stays false.
  for (const std::string& c : chaves) mesma = mesma && SameText(Trim(c), chave);
  if (!mesma)
    throw EkroNFeReportException("Os XMLs de envio e cancelamento informados não pertencem a mesma NF-e",
                                 DiretorioLogErro());
  return nota;
}

// ---- the doors ----------------------------------------------------------------

void TkroCustomNFe::ExecutarDanfe(TVerboDanfe aVerbo, const std::string& aXml) {
  TkroNFeDanfe* danfe = GetDanfeNFe();
  danfe->SetTimeOut(TimeOut());
  // The list is turned into text at this point, so entries set later do not reach this print.
  // Parameters and XML must both be in place before the verb runs.
  danfe->SetParams(FPrintSettings->Text());
  danfe->SetXML(aXml);
  switch (aVerbo) {
    case TVerboDanfe::Imprimir:
      danfe->Imprimir();
      break;
    case TVerboDanfe::Visualizar:
      danfe->Visualizar();
      break;
    case TVerboDanfe::Exportar:
      danfe->Exportar();
      break;
    case TVerboDanfe::Editar:
      danfe->Editar();
      break;
  }
}

// Common road of the four DANFE doors. Arguments that do not fit the verb have no effect:
// aImpressora counts for Imprimir, and aFormato, aDestino and aCnpjDeTerceiro for Exportar. aPing
// and aNome differ only for the export, which pings as "ExportarDANFE" and reports failures as
// "ExportarDanfe".
void TkroCustomNFe::PortaDanfe(TVerboDanfe aVerbo, const std::string& aPing, const std::string& aNome,
                               const std::string& aLoteNotas, const std::string& aArquivoModelo,
                               const std::string& aImpressora, int aFormato, const std::string& aDestino,
                               bool aCnpjDeTerceiro) {
  SendTelemetryPing(aPing);
  // Declared outside the try, so it is still alive while the catch block reports the failure.
  TkroPastaLogErro pasta(DiretorioLogErro());
  try {
    const bool exportar = aVerbo == TVerboDanfe::Exportar;
    LoadDanfeSettings(exportar && aCnpjDeTerceiro);
    GetParametroArquivoModeloRTM(aArquivoModelo, aLoteNotas);
    std::string destino;
    if (exportar) {
      FPrintSettings->SetValues("FormatoExportacao", IntToStr(aFormato));
      destino = DestinoExportacao(aDestino);
    }
    std::string xml = GetXmlEscapadoImpressao(aLoteNotas);
    // Read from the whole text, before the note may be cut out of it below. It decides something
    // only when neither cancellation test holds.
    const std::string cStat = kro::GetValueTag("cStat", xml);
    // The order of the tests matters. A text with note and cancellation can satisfy the second
    // test too, and would then print as a bare cancellation instead of as the note with its
    // cancelled mark.
    if (isXMLEnvioECancelamento(xml)) {
      xml = TratarXMLEnviCancelamento(xml);
      FPrintSettings->SetValues("ImprimirTarjaCancelada", "1");
    } else if (isXMLCancelamento(xml)) {
      // Replaces the portrait model chosen earlier. With "x.rtm" given, Imprimir, Exportar and
      // Editar use "x.rtm" for a cancellation, while Visualizar takes ModeloRetratoCancelamento.
      // ModeloPaisagem is left as it was.
      const bool modeloDado = !aArquivoModelo.empty() && aVerbo != TVerboDanfe::Visualizar;
      FPrintSettings->SetValues(
          "ModeloRetrato", modeloDado ? aArquivoModelo : FPrintSettings->Values("ModeloRetratoCancelamento"));
    } else if (cStat == "301" || cStat == "302") {
      // With 301 and 302 the authority has denied the note, so the print has to show it.
      FPrintSettings->SetValues("ImprimirTarjaDenegada", "1");
    }
    if (aVerbo == TVerboDanfe::Imprimir) FPrintSettings->SetValues("Impressora", aImpressora);
    if (exportar) {
      // Acted on only now, although the destination was asked for earlier: malformed XML or a
      // cancellation of another note still throws even if no file was chosen.
      if (destino.empty()) return;  // the host chose no file
      GetParametroSalvarComo(destino);
    }
    ExecutarDanfe(aVerbo, xml);
  } catch (const std::exception& e) {
    // Reported and passed on with its own type, so the caller can still tell the kinds of failure
    // apart. ExportarPreverDanfe instead turns them into one type.
    SendTelemetryException(aNome, ClassNameOf(e), e.what());
    throw;
  }
}

// The unnamed first argument has no effect, here and in the next three doors; the note comes from
// aLoteNotas.
void TkroCustomNFe::ImprimirDanfe(const std::string&, const std::string& aLoteNotas,
                                  const std::string& aArquivoModelo, const std::string& aImpressora) {
  PortaDanfe(TVerboDanfe::Imprimir, "ImprimirDanfe", "ImprimirDanfe", aLoteNotas, aArquivoModelo, aImpressora,
             0, {}, false);
}

void TkroCustomNFe::VisualizarDanfe(const std::string&, const std::string& aLoteNotas,
                                    const std::string& aArquivoModelo) {
  PortaDanfe(TVerboDanfe::Visualizar, "VisualizarDanfe", "VisualizarDanfe", aLoteNotas, aArquivoModelo, {}, 0,
             {}, false);
}

void TkroCustomNFe::ExportarDanfe(const std::string&, const std::string& aLoteNotas,
                                  const std::string& aArquivoModelo, int aFormato,
                                  const std::string& aExportarParaArquivo, bool aCnpjDeTerceiro) {
  PortaDanfe(TVerboDanfe::Exportar, "ExportarDANFE", "ExportarDanfe", aLoteNotas, aArquivoModelo, {},
             aFormato, aExportarParaArquivo, aCnpjDeTerceiro);
}

void TkroCustomNFe::EditarModeloDanfe(const std::string&, const std::string& aLoteNotas,
                                      const std::string& aArquivoModelo) {
  PortaDanfe(TVerboDanfe::Editar, "EditarModeloDanfe", "EditarModeloDanfe", aLoteNotas, aArquivoModelo, {}, 0,
             {}, false);
}

// Does two things for the preview doors: rebuilds the print list and returns the note, without the
// listed accents, inside the NF-e root. Entries such as SalvarComo must be set after this call,
// because the rebuild would clear them. The result still has to pass through
// GetXmlEscapadoImpressao.
std::string TkroCustomNFe::NotaPrevia(const std::string& aLoteNotas, const std::string& aArquivoModelo) {
  LoadDanfeSettings(false);
  // Turns the business rule check off for previews. Add cannot create a duplicate here, since the
  // freshly built list holds no such name.
  FPrintSettings->Add("ValidarRegrasNegocio=0");
  GetParametroArquivoModeloRTM(aArquivoModelo, aLoteNotas);
  return internal::EnvolverEmRaizNFe(
      GetVexaUtils()->DynamicRemoveAccents(aLoteNotas, CaracteresRemoverAcentos()));
}

void TkroCustomNFe::PreverDanfe(const std::string& aLoteNotas, const std::string& aArquivoModelo) {
  ExecutarPadraoC("PreverDANFE", [&] {
    const std::string nota = NotaPrevia(aLoteNotas, aArquivoModelo);
    // Must follow NotaPrevia, which fills ModeloRetrato. For a cancellation this model therefore
    // wins over aArquivoModelo.
    if (isXMLCancelamento(GetVexaUtils()->RemoveBOM(aLoteNotas)))
      FPrintSettings->SetValues("ModeloRetrato", DiretorioTemplates() + NativePath("Danfe\\RetratoCanc.rtm"));
    ExecutarDanfe(TVerboDanfe::Visualizar, GetXmlEscapadoImpressao(nota));
  });
}

void TkroCustomNFe::ExportarPreverDanfe(const std::string& aLoteNotas, const std::string& aArquivoModelo,
                                        const std::string& aLocalNomeArquivo) {
  SendTelemetryPing("ExportarPreverDanfe");
  TkroPastaLogErro pasta(DiretorioLogErro());
  try {
    const std::string nota = NotaPrevia(aLoteNotas, aArquivoModelo);
    const std::string destino = DestinoExportacao(aLocalNomeArquivo);
    // No file chosen ends the call normally, with nothing exported and nothing reported.
    if (destino.empty()) return;
    GetParametroSalvarComo(destino);
    ExecutarDanfe(TVerboDanfe::Exportar, GetXmlEscapadoImpressao(nota));
  } catch (const std::exception& e) {
    const std::string msg = std::string("Falha ao Exportar o PDF de previsão: ") + e.what();
    // Telemetry and caller get the same text. The original message survives behind the prefix, but
    // the original exception type does not.
    SendTelemetryException("ExportarPreverDanfe", "EkroNFeExportarPreverDanfeException", msg);
    throw EkroNFeExportarPreverDanfeException(msg, DiretorioLogErro());
  }
}

void TkroCustomNFe::ImprimirDanfeXmlDiretorio(const std::string& aDiretorioXml,
                                              const std::string& aArquivoModelo,
                                              const std::string& aExportarArquivoPara,
                                              const std::string& aImpressora) {
  ExecutarPadraoC("ImprimirDanfeXmlDiretorio", [&] {
    // Loaded once for the whole folder. That works because what the loop sets is either written
    // anew for each file, like SalvarComo, or the same for all, like the model. An entry meant for
    // one file only would carry over to the next.
    LoadDanfeSettings(false);
    // The target folder alone decides the verb: with one, the notes are exported and aImpressora
    // is ignored; without one, they are printed.
    const bool exportar = !aExportarArquivoPara.empty();
    if (!exportar)
      FPrintSettings->SetValues("Impressora", aImpressora);
    else if (!DirectoryExists(aExportarArquivoPara))
      throw EkroNFeException("Diretório inválido ou inexistente.", DiretorioLogErro());
    const std::string origem = IncludeTrailingPathDelimiter(NativePath(aDiretorioXml));
    TStringList arquivos;
    PercorrerArquivos(origem, "*.xml", true, arquivos);
    for (int i = 0; i < arquivos.Count(); ++i) {
      const std::string& arquivo = arquivos[i];
      try {
        // The list was gathered before the loop, so a file may be gone by the time its turn comes.
        if (!FileExists(arquivo))
          throw EkroNFeException("Arquivo inválido ou inexistente.", DiretorioLogErro());
        const std::string texto = GetVexaUtils()->LoadFromFile(arquivo);
        if (exportar) {
          // The subfolder is kept, so that notes of one name in two folders
          // give two PDFs; the whole ending is replaced, whatever its case,
          // so the PDF never lands on the XML.
          const std::string relativo =
              arquivo.rfind(origem, 0) == 0 ? arquivo.substr(origem.size()) : ExtractFileName(arquivo);
          // With source "in\" and target "out", the file "in\a\n1.XML" has the relative name
          // "a\n1.XML" and becomes "out\a\n1.pdf".
          const std::string pdf =
              IncludeTrailingPathDelimiter(aExportarArquivoPara) + ChangeFileExt(relativo, ".pdf");
          // Only the target folder itself was checked above; the subfolders copied from the source
          // may not exist there yet.
          ForceDirectories(ExtractFilePath(pdf));
          FPrintSettings->SetValues("SalvarComo", pdf);
          FPrintSettings->SetValues("FormatoExportacao", "1");
        }
        GetParametroArquivoModeloRTM(aArquivoModelo, texto);
        ExecutarDanfe(exportar ? TVerboDanfe::Exportar : TVerboDanfe::Imprimir,
                      GetXmlEscapadoImpressao(texto));
      } catch (const std::exception& e) {
        // The first failing file ends the run. Those before it are already printed or exported and
        // stay so, and those after it are not touched; the message names the file to look at.
        throw EkroNFeException("Arquivo %s com problema(s): %s", {arquivo, std::string(e.what())},
                               DiretorioLogErro());
      }
    }
  });
}

void TkroCustomNFe::EmailDanfe(const std::string&, const std::string&, const std::string&) {
  internal::Obsoleto(*this, "EmailDanfe",
                     "O método EmailDanfe está obsoleto. Utilize: EnviarNotaDestinatario ou "
                     "EnviarNotaDestinatarioAnexos");
}

// ---- EPEC ---------------------------------------------------------------------

void TkroNFe::ImprimirEPEC(const std::string& aLoteNotas, const std::string& aProtEPEC,
                           const std::string& aDataHoraEPEC, const std::string& aArquivoModelo,
                           const std::string& aImpressora) {
  ExecutarPadraoC("ImprimirEPEC", [&] {
    // Comes before the list is rebuilt, so a call refused here leaves the print settings as they
    // were.
    CheckParamsPrint(aProtEPEC, aDataHoraEPEC, aLoteNotas);
    LoadDanfeSettings(false);
    PrintSettings().SetValues("Impressora", aImpressora);
    PrintSettings().Add("ProtocoloEPEC=" + aProtEPEC);
    PrintSettings().Add("DataHoraEPEC=" + aDataHoraEPEC);
    // This door keeps the normal model even for the simplified DANFE.
    if (!aArquivoModelo.empty()) {
      PrintSettings().SetValues("ModeloRetrato", aArquivoModelo);
      PrintSettings().SetValues("ModeloPaisagem", aArquivoModelo);
    }
    ExecutarDanfe(TVerboDanfe::Imprimir, GetXmlEscapadoImpressao(aLoteNotas));
  });
}

// Shared by viewing and exporting. ImprimirEPEC does its own setup because
// GetParametroArquivoModeloRTM, called here, could put in the simplified model or refuse the note
// for its tpEmis.
void TkroNFe::ParametrosEPEC(const std::string& aLoteNotas, const std::string& aProtEPEC,
                             const std::string& aDataHoraEPEC, const std::string& aArquivoModelo) {
  CheckParamsPrint(aProtEPEC, aDataHoraEPEC, aLoteNotas);
  LoadDanfeSettings(false);
  GetParametroArquivoModeloRTM(aArquivoModelo, aLoteNotas);
  PrintSettings().SetValues("ProtocoloEPEC", aProtEPEC);
  PrintSettings().SetValues("DataHoraEPEC", aDataHoraEPEC);
}

void TkroNFe::VisualizarEPEC(const std::string& aLoteNotas, const std::string& aProtEPEC,
                             const std::string& aDataHoraEPEC, const std::string& aArquivoModelo) {
  ExecutarPadraoC("VisualizarEPEC", [&] {
    ParametrosEPEC(aLoteNotas, aProtEPEC, aDataHoraEPEC, aArquivoModelo);
    ExecutarDanfe(TVerboDanfe::Visualizar, GetXmlEscapadoImpressao(aLoteNotas));
  });
}

void TkroNFe::ExportarEPEC(const std::string& aLoteNotas, const std::string& aProtEPEC,
                           const std::string& aDataHoraEPEC, const std::string& aArquivoModelo, int aFormato,
                           const std::string& aExportarParaArquivo) {
  ExecutarPadraoC("ExportarEPEC", [&] {
    ParametrosEPEC(aLoteNotas, aProtEPEC, aDataHoraEPEC, aArquivoModelo);
    // Has to follow ParametrosEPEC, whose reload of the list would wipe the format out.
    PrintSettings().SetValues("FormatoExportacao", IntToStr(aFormato));
    const std::string destino = DestinoExportacao(aExportarParaArquivo);
    // Leaves the lambda only, so the door ends normally without an export.
    if (destino.empty()) return;
    GetParametroSalvarComo(destino);
    ExecutarDanfe(TVerboDanfe::Exportar, GetXmlEscapadoImpressao(aLoteNotas));
  });
}

// ---- CC-e ---------------------------------------------------------------------

void TkroNFe::ImprimirCCe(const std::string& aXmlCCe, const std::string& aImpressora) {
  ExecutarPadraoC("ImprimirCCe", [&] {
    // The letter prints through the DANFE object the events component borrows.
    GetDanfeNFe()->SetTimeOut(TimeOut());
    // No LoadDanfeSettings is needed for a letter: AtualizaDadosNFeEventos has just passed on the
    // copies, the logo and the letter's model.
    AtualizaDadosNFeEventos()->ImprimirCCe(GetXmlEscapadoImpressao(aXmlCCe), aImpressora);
  });
}

void TkroNFe::VisualizarCCe(const std::string& aXmlCCe) {
  ExecutarPadraoC("VisualizarCCe",
                  [&] { AtualizaDadosNFeEventos()->VisualizarCCe(GetXmlEscapadoImpressao(aXmlCCe)); });
}

void TkroNFe::EditarModeloCCe(const std::string& aXmlCCe) {
  ExecutarPadraoC("EditarModeloCCe",
                  [&] { AtualizaDadosNFeEventos()->EditarModeloCCe(GetXmlEscapadoImpressao(aXmlCCe)); });
}

void TkroNFe::ExportarCCe(const std::string& aXmlCCe, const std::string& aSalvarComo) {
  ExecutarPadraoC("ExportarCCe", [&] {
    // An empty aSalvarComo is handed on as it is, without DestinoExportacao. The component
    // received the host's OnEscolherArquivoExportacao along with the other settings.
    AtualizaDadosNFeEventos()->ExportarCCe(GetXmlEscapadoImpressao(aXmlCCe), aSalvarComo);
  });
}

void TkroNFe::VisualizarDanfeLog(const std::string&) {
  // Shows nothing: each call ends in the exception.
  internal::Obsoleto(*this, "VisualizarDanfeLog", "O método VisualizarDanfeLog está obsoleto.");
}

}  // namespace kro
