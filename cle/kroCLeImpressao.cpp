/*
 * Turns a sent batch and the authority's answer into report rows and runs the report engine on
 * them. The four public verbs share Executar, which loads the print parameters, fills the two
 * datasets, calls the engine and empties the datasets. The data class reads xmlEnv and xmlRet,
 * which the driver sets before filling; its Obter methods write through Campo into the row that
 * PopulaDataSet has just appended. The XML and parameters live in the engine's print settings, not
 * in the driver.
 */
#include "cle/kroCLeImpressao.h"

#include "cle/kroCleUtils.h"

namespace kro::cle {

namespace {
constexpr const char* kCampos[] = {"ChaveCLe",    "TraNome",      "TraCNPJ",    "TraCPF",
                                   "Modalidade",  "Situacao",     "Quantidade", "VeicPlaca",
                                   "VeicCarreta", "VeicCarreta2", "UFOrigDest", "DataEmi"};

std::string Tag(const std::string& aTag, const std::string& aTexto) {
  return TkroCLeXMLUtils::GetValueTag(aTag, aTexto);
}

// The separator appears only between two non-blank parts: "ABC1D23" and "SP" give "ABC1D23 / SP",
// while the plate alone gives just "ABC1D23".
std::string Juntar(const std::string& aPlaca, const std::string& aUF) {
  const std::string p = Trim(aPlaca), u = Trim(aUF);
  if (!p.empty() && !u.empty()) return p + " / " + u;
  return p.empty() ? u : p;
}
}  // namespace

TkroCLeDadosImpressao::TkroCLeDadosImpressao() {
  FDados.SetName("Dados");
  FChaves.SetName("DadosChaves");
  DatasetCreateFields();
  // No master fields: the keys of every batch, as the report models expect.
  FChaves.SetMasterSource(&FSource);
  FChaves.SetIndexFieldNames(FChaveCLe);
}

// Called from the constructor, where a derived class's override isn't reached yet, so this version
// builds the columns.
void TkroCLeDadosImpressao::DatasetCreateFields() {
  for (const char* c : kCampos) FDados.AddTextField(c);
  FDados.CreateDataSet();
  FChaves.AddTextField("ChaveAcesso", 44);
  FChaves.CreateDataSet();
}

void TkroCLeDadosImpressao::LimparDataSet() {
  FChaves.EmptyDataSet();
  FDados.EmptyDataSet();
}

void TkroCLeDadosImpressao::Campo(const char* aNome, const std::string& aValor) {
  FDados.FieldByName(aNome).SetAsString(aValor);
}

std::string TkroCLeDadosImpressao::ObterValueTagTratado(const std::string& aTag, const std::string& aTexto) {
  return "<" + aTag + ">" + Tag(aTag, aTexto) + "</" + aTag + ">";
}

// The lookups run on the transportador element alone, because xNome, CNPJ and CPF are general
// names that could match another party earlier in the batch.
void TkroCLeDadosImpressao::ObterDadosTransportador() {
  const std::string t = ObterValueTagTratado("transportador", xmlEnv);
  Campo("TraNome", TkroCLeXMLUtils::UnEscapeXml(Tag("xNome", t)));
  Campo("TraCNPJ", Tag("CNPJ", t));
  Campo("TraCPF", Tag("CPF", t));
}

void TkroCLeDadosImpressao::ObterDados() {
  Campo("ChaveCLe", Tag("chvCLe", xmlRet));
  Campo("Situacao", TkroCLeXMLUtils::UnEscapeXml(Tag("xMotivo", xmlRet)));
  const std::string c = ObterValueTagTratado("CLe", xmlEnv);
  Campo("UFOrigDest", Tag("cUFOrigem", c) + " / " + Tag("cUFDestino", c));
  Campo("DataEmi", Tag("dEmi", c));
}

void TkroCLeDadosImpressao::ObterModalidade() {
  const bool rodoviario = !TkroCLeXMLUtils::getNotaXPath(0, "rodoviario", xmlEnv).empty();
  Campo("Modalidade", rodoviario ? "RODOVIARIO" : "OUTRO");
}

void TkroCLeDadosImpressao::ObterDadosVeiculo() {
  const std::string m = ObterValueTagTratado("mdTransp", xmlEnv);
  Campo("VeicPlaca", Juntar(Tag("pVeic", m), Tag("cUFVeic", m)));
  Campo("VeicCarreta", Juntar(Tag("pCarreta", m), Tag("cUFCarreta", m)));
  Campo("VeicCarreta2", Juntar(Tag("pCarreta2", m), Tag("cUFCarreta2", m)));
}

void TkroCLeDadosImpressao::PopulaDataSet() {
  LimparDataSet();
  // The loop puts one batch at a time in xmlEnv, where the Obter methods read, so the whole input
  // is kept aside here. Afterwards xmlEnv holds the last batch and must be set again before
  // another call; with no batches it is unchanged and both datasets stay empty.
  const std::string lote = xmlEnv;
  const int n = TkroCLeXMLUtils::GetNumNotas(lote);
  auto utils = CreateVexaUtils();
  for (int i = 0; i < n; ++i) {
    xmlEnv = TkroCLeXMLUtils::getNotaXPath(i, "enviCLe", lote);
    // The row must be open before the Obter methods run, since Campo writes to the current row; it
    // is posted once the keys are counted.
    FDados.Append();
    ObterDadosTransportador();
    ObterDados();
    ObterModalidade();
    ObterDadosVeiculo();
    std::vector<std::string> chaves;
    // If the selection returns false, Quantidade is not written and no key rows are added. Three
    // keys give "3" here and three rows in DadosChaves.
    if (utils->XPathSelectNodeList(xmlEnv, ".//vlx:chvAcesso", chaves, CleXPathNamespace(), true)) {
      Campo("Quantidade", IntToStr(static_cast<long long>(chaves.size())));
      for (const auto& c : chaves) {
        FChaves.Append();
        FChaves.FieldByName("ChaveAcesso").SetAsString(c);
        FChaves.Post();
      }
    }
    FDados.Post();
  }
}

// ---- the driver -----------------------------------------------------------------

TkroCLeImpressao::TkroCLeImpressao(std::function<std::unique_ptr<IkroVexaX>()> aFabricaVexa,
                                   std::function<std::unique_ptr<IkroVexaUtils>()> aFabricaUtils)
    : FFabricaVexa(std::move(aFabricaVexa)), FFabricaUtils(std::move(aFabricaUtils)) {}

IkroVexaX* TkroCLeImpressao::GetVexa() {
  if (!FVexa) {
    FVexa = FFabricaVexa();
    FVexa->PrintSettings().SetCopies(1);
    FVexa->PrintSettings().SetReportDuplex(0);
  }
  return FVexa.get();
}

IkroVexaUtils* TkroCLeImpressao::GetUtils() {
  if (!FUtils) FUtils = FFabricaUtils();
  return FUtils.get();
}

std::string TkroCLeImpressao::Params() {
  try {
    return GetVexa()->PrintSettings().Params();
  } catch (const std::exception&) {
    throw EkroCleCheckParams("Erro ao setar parâmetros de impressão CLe");
  }
}

void TkroCLeImpressao::LoadParams() {
  IPrintSettings& ps = GetVexa()->PrintSettings();
  auto valor = [&](const char* aNome) { return GetUtils()->GetValueParam(Params(), aNome); };
  ps.SetLogo(valor("LogotipoEmitente"));
  // An empty QtdeCopias keeps the count already set, which is 1 when GetVexa has just created the
  // engine; SalvarComo is likewise applied only when filled.
  if (const std::string c = valor("QtdeCopias"); !c.empty()) ps.SetCopies(StrToInt(c));
  if (valor("FormatoExportacao") == "2") ps.SetReportFormat(2);
  ps.SetRTMFile(valor("ArquivoRtm"));
  // An empty printer is the default printer, not the one of the last print.
  ps.SetPrinterName(valor("Impressora"));
  if (const std::string s = valor("SalvarComo"); !s.empty()) ps.SetSaveAs(s);
  if (!FileExists(ps.RTMFile())) throw EkroCleReportException("Arquivo %s não encontrado.", {ps.RTMFile()});
}

void TkroCLeImpressao::PopulaDataSet() {
  if (XML().empty()) throw EkroCleReportException("XML para impressão da CLe está vazio.");
  FDados.xmlEnv = XML();
  FDados.xmlRet = XMLRet;
  FDados.PopulaDataSet();
  GetVexa()->PrintSettings().SetDataSources(
      SerializeTDataSourceList({FDados.DataSource(), FDados.DataSourceChave()}));
}

void TkroCLeImpressao::ClearDataSet() { FDados.LimparDataSet(); }

// When a step throws, ClearDataSet is skipped and the rows stay until the next PopulaDataSet,
// which starts by emptying both sets. The original type is lost to the caller: an
// EkroCleReportException arrives as a plain EkroException, having logged itself when it was
// constructed.
void TkroCLeImpressao::Executar(void (IkroVexaX::*aVerbo)()) {
  try {
    LoadParams();
    PopulaDataSet();
    (GetVexa()->*aVerbo)();
    ClearDataSet();
  } catch (const std::exception& e) {
    throw EkroException(e.what());
  }
}

void TkroCLeImpressao::Imprimir() { Executar(&IkroVexaX::PrintReport); }
void TkroCLeImpressao::Visualizar() { Executar(&IkroVexaX::PreviewReport); }
void TkroCLeImpressao::Editar() { Executar(&IkroVexaX::EditReport); }
void TkroCLeImpressao::Exportar() { Executar(&IkroVexaX::ExportReport); }

}  // namespace kro::cle
