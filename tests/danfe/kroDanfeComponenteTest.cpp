// The print object: parameters, the choice of document and model, the
// hand-over to the report and the print data of the events.
#include <gtest/gtest.h>

#include "kroDanfeTestSupport.h"

namespace kro::test {
namespace {

class DanfeComponente : public TempDirTest {
 protected:
  // The base SetUp runs first because Dir() is used on the next lines. One letter is enough
  // content for a model, since the spy stands in for the report and only the chosen path is
  // checked. The version is set here because a verb without one is refused.
  void SetUp() override {
    TempDirTest::SetUp();
    WriteFileBytes(Dir() + "Retrato.rtm", "r");
    WriteFileBytes(Dir() + "paisagem.rtm", "p");
    WriteFileBytes(Dir() + "cce.rtm", "c");
    danfe.SetVersao(TVersaoManual::vm60);
  }
  // Parameter lines ended by CR LF.
  static std::string Linhas(std::initializer_list<std::string> linhas) {
    std::string r;
    for (const auto& l : linhas) r += l + "\r\n";
    return r;
  }
  // Names the portrait model by bare name in another letter case and the landscape one by full
  // path, so that both forms have to be resolved.
  std::string Base() const {
    return Linhas({"ModeloRetrato=retrato.RTM", "ModeloPaisagem=" + Dir() + "paisagem.rtm"});
  }
  // Points into the report handed to danfe, so it is null until the factory below has run. It is
  // declared before danfe because members are initialised in order: if danfe's constructor called
  // the factory, a later nullptr initialiser would overwrite the pointer.
  ReportSpy* spy = nullptr;
  TkroNFeDanfeVexa danfe{[this] {
    auto s = std::make_unique<ReportSpy>();
    spy = s.get();
    return s;
  }};
};

TEST_F(DanfeComponente, ParametersReachTheBuilderAndThePrintSettings) {
  danfe.SetXML(NotaTeste({}));
  // The boolean keys are not all read alike: ImprimirVolume=2 and ImprimirDuplicata=TRUE count as
  // true below, while ImprimirTarjaCancelada=true does not. Horizontal becomes duplex 2, and an
  // explicit InfCplMaxCol=0 is kept as zero.
  danfe.SetParams(Base() + Linhas({"ImprimirTarjaCancelada=true", "ImprimirTarjaDenegada=1",
                                   "ImprimirVolume=2", "ImprimirDuplicata=TRUE", "QtdeCopias=3",
                                   "InfCplMaxCol=0", "ImprimirFrenteVerso=Horizontal", "Impressora=PDF",
                                   "LogotipoEmitente=nada.png", "ConfigTextoRodapeEsq=esq"}));
  danfe.LoadParams();
  const TkroNFeDanfeDados& d = *danfe.Dados();
  EXPECT_FALSE(d.ImprimirTarjaCancelada);  // only "1" counts
  EXPECT_TRUE(d.ImprimirTarjaDenegada);
  EXPECT_TRUE(d.ImprimirVolume);
  EXPECT_TRUE(d.ImprimirDuplicata);
  EXPECT_EQ(d.InfCplMaxCol, 0);
  EXPECT_EQ(d.ConfigTextoRodapeEsq, "esq");
  EXPECT_EQ(spy->settings.copies, 3);
  EXPECT_EQ(spy->settings.duplex, 2);
  EXPECT_EQ(spy->settings.printer, "PDF");
  EXPECT_EQ(spy->settings.logo, "");  // no such file
  // Found without regard to letter case.
  EXPECT_EQ(spy->settings.rtm, Dir() + "Retrato.rtm");

  // A word that is no boolean stops the load with a conversion error instead of counting as false.
  danfe.SetParams(Base() + Linhas({"ImprimirVolume=sim"}));
  EXPECT_THROW(danfe.LoadParams(), EConvertError);
  danfe.SetParams(Base() + Linhas({"VersaoManual=6.1"}));
  EXPECT_THROW(danfe.LoadParams(), EkroNFeVersaoManualException);
}

TEST_F(DanfeComponente, ExportFormatAndTargetDoNotCarryOverToTheNextVerb) {
  danfe.SetXML(NotaTeste({}));
  danfe.SetParams(Base() + Linhas({"FormatoExportacao=2", "SalvarComo=" + Dir() + "a.html"}));
  danfe.Exportar();
  EXPECT_EQ(spy->settings.format, 2);
  // Base() leaves out both export keys, so the settings must return to 0 and an empty target. The
  // spy ends up holding both verbs, which means one report object serves both calls and could
  // carry stale settings over.
  danfe.SetParams(Base());
  danfe.Imprimir();
  EXPECT_EQ(spy->settings.format, 0);
  EXPECT_EQ(spy->settings.saveAs, "");
  EXPECT_EQ(spy->verbs, (std::vector<std::string>{"Export", "Print"}));
}

TEST_F(DanfeComponente, TheModelFollowsTheDocument) {
  struct Caso {
    std::string xml;
    std::string params;
    std::string modelo;
  };
  TNotaTeste paisagem;
  paisagem.tpImp = "2";
  const std::string cce = SharedFile("fixtures/events/proccce.xml");
  // The second batch has a landscape note followed by a default one and gets the landscape model:
  // the first note decides for the batch. The event is passed as a file path instead of XML text,
  // and takes ArquivoRtm although both DANFE models are also given.
  const Caso casos[] = {{NotaTeste({}), Base(), "Retrato.rtm"},
                        {NotaTeste(paisagem) + NotaTeste({}), Base(), "paisagem.rtm"},
                        {cce, Base() + Linhas({"ArquivoRtm=" + Dir() + "cce.rtm"}), "cce.rtm"}};
  for (const Caso& c : casos) {
    danfe.SetXML(c.xml);
    danfe.SetParams(c.params);
    danfe.LoadParams();
    EXPECT_EQ(spy->settings.rtm, Dir() + c.modelo);
  }
  // The event is still the document, left from the last turn of the loop. With ArquivoRtm empty
  // there is no falling back to the portrait or landscape model.
  danfe.SetParams(Base() + Linhas({"ArquivoRtm="}));
  EXPECT_EQ(MessageOf<EkroException>([&] { danfe.Imprimir(); }), "Arquivo \"\" não encontrado.");
}

TEST_F(DanfeComponente, AVerbHandsTheDataOverAndEmptiesItAfterwards) {
  danfe.SetXML(NotaTeste({}));
  danfe.SetParams(Base());
  std::size_t registros = 0;
  // This first run makes sure the factory has set spy, which the next line dereferences. The count
  // has to be taken during the second run, as the verb empties the datasets before it returns.
  danfe.Visualizar();
  spy->onReport = [&] { registros = static_cast<std::size_t>(danfe.Dados()->Dados()->RecordCount()); };
  danfe.Visualizar();
  EXPECT_EQ(registros, 1u);
  EXPECT_EQ(danfe.FontesDados().size(), 15u);
  std::vector<std::string> nomes;
  for (const auto& t : DeserializeTDataSourceList(spy->settings.sources)) nomes.push_back(t.Name);
  EXPECT_EQ(nomes,
            (std::vector<std::string>{
                "Dados", "DadosItens", "DadosCobranca", "DadosFatura", "DadosLotesRastreabilidade",
                "DadosVeiculosNovos", "DadosNFeReferenciada", "DadosNF1AReferenciada",
                "DadosNFProdutorRuralReferenciada", "DadosCupomFiscalReferenciado", "DadosCTeReferenciado",
                "DadosPagamento", "DadosDeclaracoesImportacao", "DadosLocalRetirada", "DadosLocalEntrega"}));
  // Emptied datasets stay open. The XML is set once in this test and serves four verbs, so
  // clearing the records does not clear the document.
  for (TClientDataSet* ds : danfe.Dados()->DataSets())
    EXPECT_TRUE(ds->Active() && ds->IsEmpty()) << ds->Name();

  // VersaoManual in the parameters replaces the version given by SetVersao, and the list of
  // sources shrinks from 15 to 13 with it.
  danfe.SetParams(Base() + Linhas({"VersaoManual=5.0a"}));
  danfe.Imprimir();
  EXPECT_EQ(danfe.Versao(), TVersaoManual::vm50a);
  EXPECT_EQ(danfe.FontesDados().size(), 13u);

  // A failing report keeps the data and reaches the caller as EkroException.
  spy->reportFailure = "impressora fora do ar";
  EXPECT_EQ(MessageOf<EkroException>([&] { danfe.Imprimir(); }), "impressora fora do ar");
  EXPECT_EQ(danfe.Dados()->Dados()->RecordCount(), 1);
}

TEST_F(DanfeComponente, FailuresReachTheCallerWithTheirMessage) {
  TkroNFeDanfeVexa semVersao{[] { return std::make_unique<ReportSpy>(); }};
  semVersao.SetParams(Base());
  semVersao.SetXML(NotaTeste({}));
  EXPECT_EQ(MessageOf<EkroException>([&] { semVersao.Imprimir(); }),
            "Versão do manual não definida para a impressão do DANFE.");
  danfe.SetParams(Base());
  danfe.SetXML("");
  EXPECT_EQ(MessageOf<EkroException>([&] { danfe.Imprimir(); }), "XML para impressão da Danfe está vazio.");
  // The builder logs its validation in the component's folder.
  ForceDirectories(Dir() + "logs");
  // The folder is given without a final slash, yet the log must land inside it as
  // logs/nfe_exception.log.
  danfe.SetDiretorioLogErro(Dir() + "logs");
  TNotaTeste n;
  n.protocolo = false;
  danfe.SetXML(NotaTeste(n));
  EXPECT_EQ(MessageOf<EkroException>([&] { danfe.Imprimir(); }),
            "O Xml não é válido para impressão em modo Normal / SCAN");
  EXPECT_NE(ReadFileBytes(Dir() + "logs/nfe_exception.log").find("Normal / SCAN"), std::string::npos);
}

TEST_F(DanfeComponente, TheNFeComponentGetsTheRealObject) {
  TkroNFe nfe;
  nfe.SetVersaoManual(TVersaoManual::vm40);
  auto* real = dynamic_cast<TkroNFeDanfeVexa*>(nfe.GetDanfeNFe());
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(real->Dados()->Versao(), TVersaoManual::vm40);
}

// ---- event documents ---------------------------------------------------------------

std::string CCe(const std::string& seq, const std::string& texto) {
  // Puts seq into the key (K3), the sequence and the protocol (P3), so a field read later tells
  // which event it came from. texto goes in as it is, so callers must escape it for XML. The
  // sender has a CPF and no CNPJ.
  return "<procEventoNFe "
         "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><evento><infEvento><CPF>12345678909</CPF>"
         "<chNFe>K" +
         seq + "</chNFe><tpEvento>110110</tpEvento><nSeqEvento>" + seq +
         "</nSeqEvento><detEvento><xCorrecao>" + texto +
         "</xCorrecao></detEvento></infEvento></evento>"
         "<retEvento><infEvento><nProt>P" +
         seq +
         "</nProt><dhRegEvento>2011-06-06T11:48:20-03:00</dhRegEvento>"
         "<CPFDest>98765432100</CPFDest></infEvento></retEvento></procEventoNFe>";
}

TEST_F(DanfeComponente, CorrectionLetterPrintsTheHighestSequenceWhole) {
  auto utils = CreateVexaUtils();
  TkroCCeDadosImpressao cce(*utils);
  cce.LineDelimiter = "|";
  // Sequences come as 1, 3, 2, 3: the highest wins wherever it stands, and of the two with 3 the
  // first is kept, since "outra" must not appear. The delimiter becomes CR LF, the entity its
  // character, and the 1200 letters are not cut.
  cce.Xml = "<lote>" + CCe("1", "a") + CCe("3", "linha um|linha dois &amp; " + std::string(1200, 'x')) +
            CCe("2", "b") + CCe("3", "outra") + "</lote>";
  cce.PopulaDataSet();
  TClientDataSet& ds = cce.DataSet();
  EXPECT_EQ(ds.FieldByName("chNFe").AsString(), "K3");
  EXPECT_EQ(ds.FieldByName("xCorrecao").AsString(), "linha um\r\nlinha dois & " + std::string(1200, 'x'));
  EXPECT_EQ(ds.FieldByName("CNPJ").AsString(), "12345678909");
  EXPECT_EQ(ds.FieldByName("CPFCNPJDest").AsString(), "98765432100");
  EXPECT_EQ(ds.FieldByName("dhRegEvento").AsString(), "06/06/2011 11:48:20");

  // ds refers to the same dataset, so a count of 1 shows that filling again replaces the earlier
  // record. Xml also takes a file path.
  cce.Xml =
      SharedFile("fixtures/events/110110-53181011028793000173550010000066701204276800-1-procEventoNfe.xml");
  cce.PopulaDataSet();
  EXPECT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(ds.FieldByName("xCorrecao").AsString(), GetValueTag("xCorrecao", utils->LoadFromFile(cce.Xml)));

  cce.Xml = "<evento><infEvento><tpEvento>110110</tpEvento></infEvento></evento>";
  EXPECT_THROW(cce.PopulaDataSet(), EkroNFeReportException);
}

TEST_F(DanfeComponente, CancellationDataComesFromTheEventAndItsAnswer) {
  auto utils = CreateVexaUtils();
  TkroCancDadosImpressao canc(*utils);
  // nProt appears twice with different meanings: 111 in the event is the note's authorisation, 222
  // in the answer is the cancellation's own protocol. The distinct values expose a search that
  // takes the first nProt of the document for both. ChaveCancelamento is the Id attribute with its
  // ID prefix.
  canc.Xml =
      "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><evento><infEvento Id=\"ID110111K01\">"
      "<cOrgao>35</cOrgao><CNPJ>58716523000119</CNPJ><chNFe>K</chNFe>"
      "<dhEvento>2021-02-04T15:00:00-03:00</dhEvento>"
      "<tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento><detEvento><nProt>111</nProt>"
      "<xJust>ERRO &amp; DUPLICIDADE</xJust></detEvento></infEvento></evento><retEvento><infEvento>"
      "<xMotivo>Evento registrado</xMotivo><dhRegEvento>2021-02-04T15:15:09-03:00</dhRegEvento>"
      "<nProt>222</nProt></infEvento></retEvento></procEventoNFe>";
  canc.PopulaDataSet();
  TClientDataSet& ds = canc.DataSet();
  const std::pair<const char*, const char*> esperados[] = {
      {"ChaveCancelamento", "ID110111K01"},
      {"NumProtAutorizacaoNFe", "111"},
      {"Justificativa", "ERRO & DUPLICIDADE"},
      {"Motivo", "Evento registrado"},
      {"NumProtCancelamento", "222"},
      {"TipoEvento", "110111"},
      {"CNPJ", "58716523000119"},
  };
  for (const auto& [campo, valor] : esperados) EXPECT_EQ(ds.FieldByName(campo).AsString(), valor) << campo;
}

}  // namespace
}  // namespace kro::test
