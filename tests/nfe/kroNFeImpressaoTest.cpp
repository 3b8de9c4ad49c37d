// The print doors of the component against the fake DANFE object: the
// parameter list it receives, the XML it is given and the verb called.
#include <gtest/gtest.h>

#include "foundation/kroNFeUtils.h"
#include "kroNFeEnvioTest.h"

namespace kro {
namespace {

using namespace test;

// Calls the print, preview, export and edit methods of `nfe` and checks what arrives at the
// recording object `danfe`, whose `chamadas` entries each hold a verb, the parameter text and the
// XML. A test sets settings, calls a method, then reads the result through Verbos for the order of
// calls and Params for the last call's values. Entries pile up within a test, so expected verb
// strings grow from step to step unless the test clears the list. Refusals are checked by
// exception class, by message and often by a verb string that did not grow. CCeImpressaoTest
// repeats the scheme for correction letters.
class ImpressaoTest : public EnvioTest {
 protected:
  // The parameter lines of the verb called last.
  TStringList Params() {
    // With no call recorded the list stays empty and every value reads as "". A check that expects
    // an empty value therefore proves little unless the verb is checked too.
    TStringList p;
    if (!danfe->chamadas.empty()) p.SetText(danfe->chamadas.back().params);
    return p;
  }
  std::string Verbos() {
    // One string checks kind, number and order of the calls at once: three exports give
    // "Exportar;Exportar;Exportar;" and no call gives "".
    std::string v;
    for (const auto& c : danfe->chamadas) v += c.verbo + ";";
    return v;
  }
  // The key goes both into the infNFe Id and into the protocol, so the two agree. aCStat picks
  // authorised or denied; aTpEmis matters to the tests of the simplified model, which refuse "4"
  // and accept "3".
  std::string Nota(const std::string& aChave, const std::string& aCStat, const std::string& aTpEmis = "1") {
    return "<nfeProc xmlns=\"" + kNS + "\" versao=\"4.00\"><NFe><infNFe Id=\"NFe" + aChave +
           "\"><ide><tpEmis>" + aTpEmis +
           "</tpEmis></ide><emit><enderEmit><xLgr>Rua A</xLgr></enderEmit></emit>"
           "</infNFe></NFe>" +
           Protocolo(aChave, aCStat) + "</nfeProc>";
  }
  // Holds the event without any answer from the authority. The tests built on it show that the
  // event alone already counts as a cancellation.
  std::string Cancelamento(const std::string& aChave) {
    return "<procEventoNFe xmlns=\"" + kNS + "\"><evento><infEvento><chNFe>" + aChave +
           "</chNFe><tpEvento>110111</tpEvento></infEvento></evento></procEventoNFe>";
  }
  std::string Modelos() { return nfe->DiretorioTemplates() + "Danfe/"; }
  void SetUp() override {
    EnvioTest::SetUp();
    // Both getters run for their effect, since their results are dropped. Keep the order: utils is
    // dereferenced right after the first one, and Verbos dereferences danfe even in tests where
    // every call was refused.
    nfe->GetVexaUtils();
    utils->realEscape = true;
    nfe->GetDanfeNFe();
  }
};

TEST_F(ImpressaoTest, TheParameterListFromTheSettings) {
  TDanfeSettings& s = *nfe->DanfeSettings();
  s.SetQtdeCopias(2);
  s.SetLogotipoEmitente(Dir() + "logo.bmp");
  s.SetImprimirVolume(true);
  s.SetImprimirDuplicata(false);
  s.SetImprimirFrenteVerso(TImprimirFrenteVersoKind::fvHorizontal);
  s.SetModeloRetrato(Dir() + "meu-retrato.rtm");  // exists: kept
  s.SetModeloPaisagem(Dir() + "nao-existe.rtm");  // missing: kept, the DANFE refuses it
  s.SetModeloRTMCCe("cce.rtm");
  // Written only after the setters took their paths. At the preview one model exists and the other
  // does not, and both paths must arrive unchanged.
  WriteFileBytes(Dir() + "meu-retrato.rtm", "modelo");
  nfe->VisualizarDanfe("1", Nota(Chave(0), "100"), "");
  TStringList p = Params();
  // Positions 0 and 23 pin the order of the list as well as its content, so a parameter inserted
  // between them breaks the test.
  EXPECT_EQ(p.Names(0), "QtdeCopias");
  EXPECT_EQ(p.Names(23), "ModeloRetratoCancelamento");
  // Shows how values are written as text: true is "-1", false is "0" and the duplex kind is a
  // word. Versao, VersaoManual and InfCplMaxCol are not set above, so they arrive without this
  // test asking for them.
  for (auto [nome, valor] : std::vector<std::pair<std::string, std::string>>{
           {"QtdeCopias", "2"},
           {"Versao", "6.0"},
           {"VersaoManual", "6.0"},
           {"ModeloRetrato", Dir() + "meu-retrato.rtm"},
           {"ModeloPaisagem", Dir() + "nao-existe.rtm"},
           {"ModeloRetratoCancelamento", Modelos() + "RetratoCanc.rtm"},
           {"LogotipoEmitente", Dir() + "logo.bmp"},
           {"ImprimirVolume", "-1"},
           {"ImprimirDuplicata", "0"},
           {"ImprimirFrenteVerso", "HORIZONTAL"},
           {"ModeloRTMCCe", "cce.rtm"},
           {"InfCplMaxCol", "68"}})
    EXPECT_EQ(p.Values(nome), valor) << nome;
  // Values gives "" both for a missing name and for an empty value; only the index proves that the
  // line is absent for an authorised note.
  EXPECT_EQ(p.IndexOfName("ImprimirTarjaDenegada"), -1);

  // Only the export for a third party's CNPJ goes without the logo.
  nfe->ExportarDanfe("1", Nota(Chave(0), "100"), "", 1, Dir() + "a.pdf", true);
  // Searches the raw text with the line breaks on both sides, which proves the line is there and
  // empty although a logo was set above. Values could not tell that from a missing line.
  EXPECT_NE(danfe->chamadas.back().params.find("\r\nLogotipoEmitente=\r\n"), std::string::npos);
}

// An event alone switches to the cancellation model and sets no stamp. An event next to its note
// keeps the portrait model and sets the cancelled stamp instead. A model given by the caller wins
// when printing, but not when previewing a cancellation.
TEST_F(ImpressaoTest, WhatTheXmlHoldsChoosesStampAndModel) {
  const std::string canc = Modelos() + "RetratoCanc.rtm";
  struct Caso {
    const char* what;
    std::string xml, modelo;
    bool visualizar;
    std::string retrato, denegada, cancelada;
  } casos[] = {
      {"authorised", Nota(Chave(0), "100"), "", false, Modelos() + "retrato.rtm", "", ""},
      {"denied 301", Nota(Chave(0), "301"), "", false, Modelos() + "retrato.rtm", "1", ""},
      {"denied 302", Nota(Chave(0), "302"), "", false, Modelos() + "retrato.rtm", "1", ""},
      {"cancellation event", Cancelamento(Chave(0)), "", false, canc, "", ""},
      {"cancellation with a model", Cancelamento(Chave(0)), "m.rtm", false, "m.rtm", "", ""},
      {"preview of a cancellation ignores the model", Cancelamento(Chave(0)), "m.rtm", true, canc, "", ""},
      {"note and its cancellation", Nota(Chave(0), "100") + Cancelamento(Chave(0)), "", false,
       Modelos() + "retrato.rtm", "", "1"},
  };
  for (const auto& c : casos) {
    if (c.visualizar)
      nfe->VisualizarDanfe("1", c.xml, c.modelo);
    else
      nfe->ImprimirDanfe("1", c.xml, c.modelo, "Laser");
    // Each row adds one call, so the last entry belongs to the current row.
    TStringList p = Params();
    EXPECT_EQ(p.Values("ModeloRetrato"), c.retrato) << c.what;
    EXPECT_EQ(p.Values("ImprimirTarjaDenegada"), c.denegada) << c.what;
    EXPECT_EQ(p.Values("ImprimirTarjaCancelada"), c.cancelada) << c.what;
    EXPECT_EQ(p.Values("Impressora"), c.visualizar ? "" : "Laser") << c.what;
  }
  // The note and its event are printed from the note's nfeProc alone.
  const std::string& xml = danfe->chamadas.back().xml;
  // rfind limited to position 0 is a "starts with" test. It reads the last recorded call, so the
  // row with the note and its cancellation must stay last in the table.
  EXPECT_EQ(xml.rfind("<nfeProc", 0), 0u) << xml;
  EXPECT_EQ(xml.find("procEventoNFe"), std::string::npos) << xml;
  // One verb per row in table order; the sixth row is the preview.
  EXPECT_EQ(Verbos(), "Imprimir;Imprimir;Imprimir;Imprimir;Imprimir;Visualizar;Imprimir;");
}

TEST_F(ImpressaoTest, RefusalsRunBeforeTheVerb) {
  // The note carries Chave(0) and the event Chave(1), so the pair is refused although each part is
  // acceptable alone.
  EXPECT_EQ(Falha<EkroNFeReportException>(
                [&] { nfe->ImprimirDanfe("1", Nota(Chave(0), "100") + Cancelamento(Chave(1)), "", ""); }),
            "Os XMLs de envio e cancelamento informados não pertencem a mesma NF-e");
  // Stays on for the rest of the test. Emission type 4 is refused here, while the preview further
  // down passes with type 3.
  nfe->SetDanfeSimplificado(true);
  EXPECT_EQ(Falha<EkroNFeException>([&] { nfe->ImprimirDanfe("1", Nota(Chave(0), "100", "4"), "", ""); }),
            "Uso do Modelo RTM Danfe Simplificado apenas para NFe em modo Normal ou Scan.");
  // The third argument, the protocol number, is empty while the date is filled, so the message can
  // only come from the protocol check.
  EXPECT_EQ(Falha<EkroCheckParams>([&] { nfe->ImprimirEPEC(Nota(Chave(0), "100"), "", "2024", "", ""); }),
            "Número de Protocolo do EPEC não foi informado");
  EXPECT_EQ(Verbos(), "");
  // A failed call is logged as the method's name, a dot and the exception class.
  EXPECT_EQ(telemetria.events.back(), "ImprimirEPEC.EkroCheckParams");

  nfe->DanfeSettings()->SetModeloDanfeSimplificado("simples.rtm");
  nfe->VisualizarDanfe("1", Nota(Chave(0), "100", "3"), "");
  // The simplified model travels in the landscape parameter, not in one of its own.
  EXPECT_EQ(Params().Values("ModeloPaisagem"), "simples.rtm");
}

// Stored notes and events are files that start with a declaration (or a byte
// order mark); put side by side they are still a note with its cancellation.
TEST_F(ImpressaoTest, AStoredNoteWithItsCancellationIsStampedAndAForeignOneRefused) {
  utils->realIsValidXml = true;
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  const std::string nota = Nota(Chave(0), "100");
  // The answer of the cancellation kept inside the note's nfeProc.
  const std::string comResposta =
      StringReplace(nota, "</nfeProc>",
                    "<retEvento versao=\"1.00\"><infEvento><cStat>135</cStat><chNFe>" + Chave(0) +
                        "</chNFe><tpEvento>110111</tpEvento><nProt>135000000000009</nProt></infEvento>"
                        "</retEvento></nfeProc>");
  // A return note names the note it returns: that note's cancellation is not its own.
  const std::string devolucao =
      StringReplace(Nota(Chave(1), "100"), "<ide>", "<ide><NFref><refNFe>" + Chave(0) + "</refNFe></NFref>");
  // Same key and structure as the cancellation; only the event type differs, so the code must look
  // at the type to pass over the letter and still find the cancellation after it.
  const std::string cce = StringReplace(Cancelamento(Chave(0)), "110111", "110110");
  // Expected by two rows. In the second, Chave(0) does occur in the note, but only as the note it
  // refers to; its own key is Chave(1). Searching the whole text for the event's key would wrongly
  // accept it.
  const std::string alheia = "Os XMLs de envio e cancelamento informados não pertencem a mesma NF-e";
  struct Caso {
    const char* what;
    std::string xml, falha;
  } casos[] = {
      {"two stored files", decl + "\r\n" + nota + "\r\n" + decl + "\r\n" + Cancelamento(Chave(0)), ""},
      {"single quotes, lower case", "<?xml version='1.0' encoding='utf-8'?>" + nota + Cancelamento(Chave(0)),
       ""},
      {"byte order marks",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?>" + nota + "\xEF\xBB\xBF" + Cancelamento(Chave(0)), ""},
      {"the answer inside the nfeProc", "<?xml version=\"1.0\"?>\n" + comResposta, ""},
      {"a correction letter before the cancellation", decl + nota + cce + Cancelamento(Chave(0)), ""},
      {"another note's event", decl + nota + decl + Cancelamento(Chave(1)), alheia},
      {"the event of the note it returns", decl + devolucao + decl + Cancelamento(Chave(0)), alheia},
      {"text that is no XML", decl + StringReplace(nota, "</nfeProc>", "") + Cancelamento(Chave(0)),
       "O XML informado para impressão não é um XML bem formado."},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.what);
    // Lets the verb check below count this row alone.
    danfe->chamadas.clear();
    // A filled falha marks a row that must be refused before any verb; an empty one marks a row
    // that must print with the cancelled stamp.
    if (!c.falha.empty()) {
      EXPECT_EQ(Falha<EkroNFeReportException>([&] { nfe->ImprimirDanfe("1", c.xml, "", ""); }), c.falha);
      EXPECT_EQ(Verbos(), "");
      continue;
    }
    nfe->ImprimirDanfe("1", c.xml, "", "");
    // ASSERT rather than EXPECT, because the lines below read the last entry and there must be
    // one.
    ASSERT_EQ(Verbos(), "Imprimir;");
    EXPECT_EQ(Params().Values("ImprimirTarjaCancelada"), "1");
    EXPECT_EQ(Params().Values("ModeloRetrato"), Modelos() + "retrato.rtm");
    const std::string& xml = danfe->chamadas.back().xml;
    EXPECT_EQ(xml.rfind("<nfeProc", 0), 0u) << xml;
    EXPECT_NE(xml.find("NFe" + Chave(0)), std::string::npos) << xml;
    // Only the event itself must be gone. An answer kept inside the nfeProc opens with
    // "<retEvento", which this search does not match.
    EXPECT_EQ(xml.find("<evento>"), std::string::npos) << xml;
  }
}

TEST_F(ImpressaoTest, ExportTargetFromTheCallOrTheHost) {
  const std::string nota = Nota(Chave(0), "100");
  // Neither a target nor a host hook: cancelled, silently.
  nfe->ExportarDanfe("1", nota, "", 2, "", false);
  nfe->ExportarEPEC(nota, "135", "2024-01-15T10:00:00", "", 1, "");
  EXPECT_EQ(Verbos(), "");
  std::string escolhido;
  // Captures by reference, so later assignments to escolhido change the host's answer without
  // setting the hook again.
  nfe->OnEscolherArquivoExportacao = [&] { return escolhido; };
  nfe->ExportarDanfe("1", nota, "", 2, "", false);
  EXPECT_EQ(Verbos(), "") << "the host chose nothing";
  escolhido = Dir() + "escolhido.pdf";
  nfe->ExportarDanfe("1", nota, "", 2, "", false);
  EXPECT_EQ(Params().Values("SalvarComo"), escolhido);
  EXPECT_EQ(Params().Values("FormatoExportacao"), "2");
  // The hook is still set and would answer with the other path; a target given in the call wins
  // over it.
  nfe->ExportarDanfe("1", nota, "", 1, Dir() + "dado.pdf", false);
  EXPECT_EQ(Params().Values("SalvarComo"), Dir() + "dado.pdf");
  EXPECT_TRUE(FileExists(escolhido));
  EXPECT_TRUE(FileExists(Dir() + "dado.pdf"));

  nfe->ExportarEPEC(nota, "135", "2024-01-15T10:00:00", "epec.rtm", 1, Dir() + "epec.pdf");
  TStringList p = Params();
  EXPECT_EQ(p.Values("ProtocoloEPEC"), "135");
  EXPECT_EQ(p.Values("DataHoraEPEC"), "2024-01-15T10:00:00");
  EXPECT_EQ(p.Values("ModeloRetrato"), "epec.rtm");
  // Six export calls were made and three reached the object: those with neither a target nor a
  // chosen file leave no entry.
  EXPECT_EQ(Verbos(), "Exportar;Exportar;Exportar;");
  // Counts all four ExportarDanfe calls, so the two that ended without a target are logged as
  // well. The EPEC exports are not under this name.
  EXPECT_EQ(std::count(telemetria.events.begin(), telemetria.events.end(), "ExportarDANFE"), 4);
}

TEST_F(ImpressaoTest, PreviewOfANoteNotYetAuthorised) {
  // The note has no protocol and no namespace; the wrapper checked below supplies the namespace.
  nfe->PreverDanfe("<NFe><infNFe><ide><tpEmis>1</tpEmis></ide></infNFe></NFe>", "");
  EXPECT_EQ(Params().Values("ValidarRegrasNegocio"), "0");
  EXPECT_NE(danfe->chamadas.back().xml.find("<root xmlns=\"" + kNS + "\"><NFe>"), std::string::npos);
  // A stored note's declaration may not stand inside the wrapper.
  nfe->PreverDanfe("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NFe><infNFe/></NFe>", "");
  // Compares the whole text, so the line break after the declaration must be gone as well.
  EXPECT_EQ(danfe->chamadas.back().xml, "<root xmlns=\"" + kNS + "\"><NFe><infNFe/></NFe></root>");
  nfe->PreverDanfe("\xEF\xBB\xBF" + Cancelamento(Chave(0)), "");
  EXPECT_EQ(Params().Values("ModeloRetrato"), Modelos() + "RetratoCanc.rtm");
  // A failure of the export is wrapped, and nothing is written.
  nfe->SetDanfeSimplificado(true);
  // The outer exception keeps the inner message after its own prefix, so the caller still learns
  // the real reason. Here tpEmis sits directly under NFe, without an infNFe, and is still found.
  EXPECT_EQ(
      Falha<EkroNFeExportarPreverDanfeException>(
          [&] { nfe->ExportarPreverDanfe("<NFe><ide><tpEmis>4</tpEmis></ide></NFe>", "", Dir() + "p.pdf"); }),
      "Falha ao Exportar o PDF de previsão: Uso do Modelo RTM Danfe Simplificado apenas para NFe em modo "
      "Normal ou Scan.");
  // The three previews only; the failed export added no verb.
  EXPECT_EQ(Verbos(), "Visualizar;Visualizar;Visualizar;");
}

TEST_F(ImpressaoTest, FolderExportMirrorsSubfoldersAndNeverTouchesTheXml) {
  const std::string pasta = Dir() + "notas/";
  ForceDirectories(pasta + "sub");
  WriteFileBytes(pasta + "a.xml", Nota(Chave(0), "100"));
  WriteFileBytes(pasta + "B.XML", Nota(Chave(1), "100"));
  WriteFileBytes(pasta + "sub/a.xml", Nota(Chave(2), "100"));
  WriteFileBytes(pasta + "leiame.txt", "x");
  // The third argument is the target folder and turns printing into export. Using the source
  // folder itself is the hardest case, since the PDFs land beside the XML files they come from.
  nfe->ImprimirDanfeXmlDiretorio(pasta, "", pasta, "");
  EXPECT_EQ(Verbos(), "Exportar;Exportar;Exportar;");
  EXPECT_EQ(Params().Values("FormatoExportacao"), "1");
  // The ending is replaced and the subfolder kept: sub/a.xml gives sub/a.pdf. Two notes share the
  // name a.xml, so looking for each key in its PDF shows that neither overwrote the other.
  for (auto [xml, chave] : std::vector<std::pair<std::string, std::string>>{
           {"a.xml", Chave(0)}, {"B.XML", Chave(1)}, {"sub/a.xml", Chave(2)}}) {
    EXPECT_EQ(ReadFileBytes(pasta + xml), Nota(chave, "100")) << xml;
    const std::string pdf = pasta + ChangeFileExt(xml, ".pdf");
    ASSERT_TRUE(FileExists(pdf)) << pdf;
    EXPECT_NE(ReadFileBytes(pdf).find(chave), std::string::npos) << pdf;
  }

  // Printing names the printer; a folder without XML does nothing.
  danfe->chamadas.clear();
  nfe->ImprimirDanfeXmlDiretorio(pasta + "sub", "", "", "Laser");
  EXPECT_EQ(Verbos(), "Imprimir;");
  EXPECT_EQ(Params().Values("Impressora"), "Laser");
  ForceDirectories(Dir() + "vazia");
  nfe->ImprimirDanfeXmlDiretorio(Dir() + "vazia", "", "", "");
  // Unchanged from the check above, so the empty folder added no call and raised no error.
  EXPECT_EQ(Verbos(), "Imprimir;");

  // A target folder that does not exist is refused, not created.
  EXPECT_EQ(
      Falha<EkroNFeException>([&] { nfe->ImprimirDanfeXmlDiretorio(pasta, "", Dir() + "nao-existe", ""); }),
      "Diretório inválido ou inexistente.");
  nfe->SetDanfeSimplificado(true);
  // Overwrites the note with emission type 4, which the simplified model refuses. The folder is
  // passed without a trailing slash, yet the message must name the file with its full path.
  WriteFileBytes(pasta + "sub/a.xml", Nota(Chave(2), "100", "4"));
  EXPECT_EQ(Falha<EkroNFeException>([&] { nfe->ImprimirDanfeXmlDiretorio(pasta + "sub", "", "", ""); }),
            "Arquivo " + pasta +
                "sub/a.xml com problema(s): Uso do Modelo RTM Danfe Simplificado apenas para NFe "
                "em modo Normal ou Scan.");
}

// The obsolete methods throw instead of doing nothing, and the first message names the
// replacements.
TEST_F(ImpressaoTest, ObsoleteDoors) {
  EXPECT_EQ(
      Falha<EkroNFeDeprecatedException>([&] { nfe->EmailDanfe("1", "", ""); }),
      "O método EmailDanfe está obsoleto. Utilize: EnviarNotaDestinatario ou EnviarNotaDestinatarioAnexos");
  EXPECT_EQ(Falha<EkroNFeDeprecatedException>([&] { nfe->VisualizarDanfeLog(""); }),
            "O método VisualizarDanfeLog está obsoleto.");
  EXPECT_EQ(telemetria.events.back(), "VisualizarDanfeLog.EkroNFeDeprecatedException");
}

// ---- CC-e -----------------------------------------------------------------------

class CCeImpressaoTest : public ImpressaoTest {
 protected:
  // aCStat is the authority's answer and decides whether the letter may be used: the tests below
  // accept "135" and "136" and refuse "573".
  std::string CCe(const std::string& aCStat) {
    // The answer names the letter it answers, as the authority's does.
    return "<procEventoNFe xmlns=\"" + kNS + "\"><evento><infEvento><chNFe>" + Chave(0) +
           "</chNFe><tpEvento>110110</tpEvento><nSeqEvento>1</nSeqEvento><detEvento><xCorrecao>Texto</"
           "xCorrecao></detEvento></infEvento></evento><retEvento><infEvento><cStat>" +
           aCStat + "</cStat><chNFe>" + Chave(0) +
           "</chNFe><tpEvento>110110</tpEvento><nSeqEvento>1</nSeqEvento></infEvento></retEvento></"
           "procEventoNFe>";
  }
};

TEST_F(CCeImpressaoTest, TheLetterReachesTheDanfeObjectWithItsSettings) {
  // Ends in a version folder, while the expected model path lies in cce/Impressao beside it, so
  // the path must be built from the parent folder.
  nfe->SetDiretorioTemplates(Dir() + "Templates/vm60/");
  TDanfeSettings& s = *nfe->DanfeSettings();
  s.SetQtdeCopias(3);
  s.SetLogotipoEmitente(Dir() + "logo.png");
  s.SetLineDelimiter("|");
  nfe->ImprimirCCe(CCe("135"), "Laser");
  ASSERT_EQ(Verbos(), "Imprimir;");
  TStringList p = Params();
  // Comparing the whole text fixes the order and shows that a letter gets just these five lines,
  // not the long DANFE list.
  EXPECT_EQ(p.Text(), "QtdeCopias=3\r\nArquivoRtm=" + Dir() +
                          "Templates/cce/Impressao/ModeloCCe.rtm\r\nLogotipoEmitente=" + Dir() +
                          "logo.png\r\nLineDelimiter=|\r\nImpressora=Laser\r\n")
      << "the shipped model sits outside the version folders";
  EXPECT_NE(danfe->chamadas.back().xml.find("<xCorrecao>Texto</xCorrecao>"), std::string::npos);

  // A model set by the user replaces the shipped one from here on. Params reads the last call, so
  // the value checked is that of the edit.
  s.SetModeloRTMCCe(Dir() + "minha-cce.rtm");
  nfe->VisualizarCCe(CCe("136"));
  nfe->EditarModeloCCe(CCe("135"));
  EXPECT_EQ(Verbos(), "Imprimir;Visualizar;Editar;");
  EXPECT_EQ(Params().Values("ArquivoRtm"), Dir() + "minha-cce.rtm");

  EXPECT_EQ(Falha<EkroEventoCheckParams>([&] { nfe->ExportarCCe(CCe("573"), Dir() + "x.pdf"); }),
            "A CCe não está Autorizada.");
  EXPECT_EQ(telemetria.events.back(), "ExportarCCe.EkroEventoCheckParams");
  EXPECT_EQ(Verbos(), "Imprimir;Visualizar;Editar;") << "refused before the DANFE object";
}

// Only the last ending counts: "cce.html.pdf" and "cce.xhtml" are not HTML, while "cce.Htm" is.
// Other targets carry no format value.
TEST_F(CCeImpressaoTest, TheTargetsEndingChoosesHtmlInAnyLetterCase) {
  const struct {
    const char* alvo;
    const char* formato;
  } casos[] = {
      {"cce.pdf", ""},  {"cce.htm", "2"},     {"cce.html", "2"}, {"cce.HTML", "2"},
      {"cce.Htm", "2"}, {"cce.html.pdf", ""}, {"cce.xhtml", ""}, {"cce", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.alvo);
    nfe->ExportarCCe(CCe("135"), Dir() + c.alvo);
    EXPECT_EQ(Params().Values("FormatoExportacao"), c.formato);
    EXPECT_EQ(Params().Values("SalvarComo"), Dir() + c.alvo);
    EXPECT_EQ(danfe->chamadas.back().verbo, "Exportar");
  }
}

TEST_F(CCeImpressaoTest, ExportWithoutTargetAsksTheHost) {
  danfe->chamadas.clear();
  nfe->ExportarCCe(CCe("135"), "");
  std::string escolhido;
  nfe->OnEscolherArquivoExportacao = [&] { return escolhido; };
  nfe->ExportarCCe(CCe("135"), "");
  EXPECT_EQ(Verbos(), "") << "no hook, then the host chose nothing";
  escolhido = Dir() + "escolhida.html";
  nfe->ExportarCCe(CCe("135"), "");
  EXPECT_EQ(Params().Values("SalvarComo"), escolhido);
  // The format follows from the name the host chose, so it has to be worked out after the hook has
  // answered.
  EXPECT_EQ(Params().Values("FormatoExportacao"), "2");
}

// Walks one letter through its failures in order: file missing, letter not authorised, mail
// refused, then success. Each failure carries the same prefix before its own reason.
TEST_F(CCeImpressaoTest, TheLettersMailAttachesItsPdfOrSaysWhyNot) {
  const std::string chave = Chave(0);
  // The path that a bare key must resolve to.
  const std::string carta = nfe->DiretorioXmlDestinatario() + chave + "-cce.xml";
  nfe->SetDiretorioTemporario(Dir() + "tmp/");
  nfe->EmailSettings()->SetEmailDestinatario("cliente@destino.com.br");
  nfe->SetAnexarDanfePDF(true);
  const std::string prefixo = "Erro ao enviar CCe ao destinatario: ";

  EXPECT_EQ(Falha<EkroNFeException>([&] { nfe->EnviarCCeDestinatario(chave); }),
            prefixo + "Arquivo: [" + carta + "] XML da CCe não foi encontrado");
  WriteFileBytes(carta, CCe("573"));
  EXPECT_EQ(Falha<EkroNFeException>([&] { nfe->EnviarCCeDestinatario(chave); }),
            prefixo + "A CCe não está Autorizada.");
  WriteFileBytes(carta, CCe("135"));
  vexa->mailFailure = "conexão recusada";
  EXPECT_EQ(Falha<EkroNFeException>([&] { nfe->EnviarCCeDestinatario(chave); }),
            prefixo + "conexão recusada");
  EXPECT_TRUE(vexa->mails.empty());

  // Must be cleared, or the next send would fail with the same text.
  vexa->mailFailure.clear();
  nfe->EnviarCCeDestinatario(chave);
  ASSERT_EQ(vexa->mails.size(), 1u);
  EXPECT_EQ(vexa->mails[0].first, "cliente@destino.com.br");
  const std::string pdf = Dir() + "tmp/" + chave + "-cce.pdf";
  // One path per line, each closed by a line break: the XML first, then the PDF made in the
  // temporary folder.
  EXPECT_EQ(vexa->mails[0].second, carta + "\r\n" + pdf + "\r\n");
  EXPECT_EQ(Params().Values("SalvarComo"), pdf);

  nfe->SetAnexarDanfePDF(false);
  // Takes the full path here instead of the key; both forms find the same letter. With the PDF
  // switched off only the XML is attached.
  nfe->EnviarCCeDestinatario(carta);
  EXPECT_EQ(vexa->mails.back().second, carta + "\r\n");
}

}  // namespace
}  // namespace kro
