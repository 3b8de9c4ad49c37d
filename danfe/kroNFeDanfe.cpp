/*
 * Prints, previews, edits or exports a note, a CCe or a cancellation through one report engine.
 * Parameters and XML are kept in the engine's print settings, so both must be set before a verb is
 * called. Every verb goes through Executar, which reads the parameters, fills the data sets of the
 * builder that suits the document, runs the engine and empties the data sets again. A builder for
 * the note exists only once a manual version is known, from SetVersao or from the parameters. The
 * engine and the utilities are created on first use.
 */
#include "danfe/kroNFeDanfe.h"

#include <cstring>

#include "danfe/kroNFeDanfeComponente.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {

namespace {

// The class library's text-to-Boolean: true/false in any letter case, or a
// number (zero is false).
bool TextoParaBool(const std::string& aTexto) {
  const std::string t = Trim(aTexto);
  if (SameText(t, "true")) return true;
  if (SameText(t, "false")) return false;
  if (auto n = TryStrToFloatDot(t)) return *n != 0;
  throw EConvertError("'" + aTexto + "' is not a valid boolean value");
}

}  // namespace

std::unique_ptr<TkroNFeDanfe> CreateDanfeNFe() { return std::make_unique<TkroNFeDanfeVexa>(); }

// An empty factory is allowed: GetVexa then falls back to CreateVexaX.
TkroNFeDanfeVexa::TkroNFeDanfeVexa(TVexaFactory aVexa) : FVexaFactory(std::move(aVexa)) {}

TkroNFeDanfeVexa::~TkroNFeDanfeVexa() = default;

// One copy and no duplex are set only when the engine is created. LoadParams rewrites duplex on
// each verb but copies only when given, so a copy count stays until another one arrives.
IkroVexaX& TkroNFeDanfeVexa::GetVexa() {
  if (!FVexa) {
    FVexa = FVexaFactory ? FVexaFactory() : CreateVexaX();
    FVexa->PrintSettings().SetCopies(1);
    FVexa->PrintSettings().SetReportDuplex(0);
  }
  return *FVexa;
}

// Also creates the CCe and cancellation builders, which take the utilities object by reference.
// Code that uses either builder must therefore have called this first.
IkroVexaUtils& TkroNFeDanfeVexa::GetVexaUtils() {
  if (!FUtils) {
    FUtils = CreateVexaUtils();
    fDadosCCe = std::make_unique<TkroCCeDadosImpressao>(*FUtils);
    fDadosCanc = std::make_unique<TkroCancDadosImpressao>(*FUtils);
  }
  return *FUtils;
}

IPrintSettings& TkroNFeDanfeVexa::Settings() { return GetVexa().PrintSettings(); }

// Replaces the whole builder, so flags, limits and data set on the previous one are gone, and
// references obtained from Builder() become invalid. The log folder is kept in this class too, and
// so is carried over.
void TkroNFeDanfeVexa::SetVersao(TVersaoManual aVersao) {
  fVersaoManual = aVersao;
  fDados = CriarDanfeDados(aVersao);
  fDados->FraseContingencia = "DANFE em Contingência - impresso em decorrência de problemas técnicos";
  fDados->FraseHomologacao = "SEM VALOR FISCAL";
  fDados->DiretorioLogErro = fDiretorioLogErro;
}

void TkroNFeDanfeVexa::SetDiretorioLogErro(const std::string& aFolder) {
  fDiretorioLogErro = aFolder;
  // The builder logs its validation failures in the same folder.
  if (fDados) fDados->DiretorioLogErro = aFolder;
}

void TkroNFeDanfeVexa::SetTimeOut(int aMilliseconds) { GetVexa().HttpSettings().SetTimeout(aMilliseconds); }

void TkroNFeDanfeVexa::SetParams(const std::string& aParams) { Settings().SetParams(aParams); }
void TkroNFeDanfeVexa::SetXML(const std::string& aXml) { Settings().SetXML(aXml); }
std::string TkroNFeDanfeVexa::Params() { return Settings().Params(); }
std::string TkroNFeDanfeVexa::XML() { return Settings().XML(); }

// Reached without a version, this throws instead of letting the null builder be used.
TkroNFeDanfeDados& TkroNFeDanfeVexa::Builder() {
  if (!fDados)
    throw EkroNFeReportException("Versão do manual não definida para a impressão do DANFE.",
                                 fDiretorioLogErro);
  return *fDados;
}

// ---- verbs -------------------------------------------------------------------

void TkroNFeDanfeVexa::Imprimir() { Executar(&IkroVexaX::PrintReport); }
void TkroNFeDanfeVexa::Visualizar() { Executar(&IkroVexaX::PreviewReport); }
void TkroNFeDanfeVexa::Editar() { Executar(&IkroVexaX::EditReport); }
void TkroNFeDanfeVexa::Exportar() { Executar(&IkroVexaX::ExportReport); }

// The parameters come first because they may replace the builder that PopulaDataSet fills. Any
// standard exception leaves as an EkroException with the same message and the log folder, so
// callers cannot tell the original type.
void TkroNFeDanfeVexa::Executar(void (IkroVexaX::*aVerbo)()) {
  try {
    LoadParams();
    PopulaDataSet();
    (GetVexa().*aVerbo)();
    ClearDataSet();
  } catch (const std::exception& e) {
    throw EkroException(e.what(), fDiretorioLogErro);
  }
}

// Plain texts are overwritten even when their parameter is absent, becoming empty. Flags, limits
// and footer texts change only when a value is given, and otherwise keep what the builder already
// had.
void TkroNFeDanfeVexa::LoadParams() {
  // Needed before the line delimiter is copied below, since this call is what creates the CCe and
  // cancellation builders.
  IkroVexaUtils& utils = GetVexaUtils();
  IPrintSettings& ps = Settings();
  const std::string params = ps.Params();
  auto valor = [&](const char* aNome) { return utils.GetValueParam(params, aNome); };
  auto flag = [&](const char* aNome, bool& aDestino) {
    const std::string v = valor(aNome);
    if (!v.empty()) aDestino = TextoParaBool(v);
  };
  auto inteiro = [&](const char* aNome, int& aDestino) {
    const std::string v = valor(aNome);
    if (!v.empty()) aDestino = StrToInt(Trim(v));
  };

  // Must precede taking the builder reference: a version in the parameters creates a new builder,
  // and an earlier reference would dangle.
  if (const std::string v = valor("VersaoManual"); !v.empty()) SetVersao(StrToVersaoManual(v));
  TkroNFeDanfeDados& d = Builder();
  fModeloRetrato = valor("ModeloRetrato");
  fModeloPaisagem = valor("ModeloPaisagem");
  ps.SetLogo(valor("LogotipoEmitente"));
  d.FraseContingencia = valor("FraseContingencia");
  d.FraseHomologacao = valor("FraseHomologacao");
  d.ProtocoloDPEC = valor("ProtocoloDPEC");
  d.DataHoraDPEC = valor("DataHoraDPEC");
  d.ProtocoloEPEC = valor("ProtocoloEPEC");
  d.DataHoraEPEC = valor("DataHoraEPEC");
  d.LineDelimiter = valor("LineDelimiter");
  fDadosCCe->LineDelimiter = d.LineDelimiter;
  fDadosCanc->LineDelimiter = d.LineDelimiter;
  d.ImprimirTarjaCancelada = valor("ImprimirTarjaCancelada") == "1";
  flag("ImprimirVolume", d.ImprimirVolume);
  flag("ImprimirDuplicata", d.ImprimirDuplicata);
  flag("ImprimirUnidadeTributada", d.ImprimirUnidadeTributada);
  flag("MensagemPartilhaAutomatica", d.MensagemPartilhaAutomatica);
  flag("MensagemFCP", d.MensagemFCP);
  if (const std::string v = valor("QtdeCopias"); !v.empty()) ps.SetCopies(StrToInt(Trim(v)));
  inteiro("InfCplMaxCol", d.InfCplMaxCol);
  inteiro("InfCplMaxRow", d.InfCplMaxRow);
  flag("ValidarRegrasNegocio", d.ValidarRegrasNegocio);
  // Format and target are set by every verb, so that one export's choice never
  // carries over to the next print.
  ps.SetReportFormat(valor("FormatoExportacao") == "2" ? 2 : 0);
  // Letter case is ignored: VERTICAL gives 1, HORIZONTAL gives 2, and anything else, absence
  // included, gives 0.
  const std::string duplex = UpperCase(valor("ImprimirFrenteVerso"));
  ps.SetReportDuplex(duplex == "VERTICAL" ? 1 : duplex == "HORIZONTAL" ? 2 : 0);
  // Depends on the portrait and landscape names read above, and on the XML already being set,
  // because the document decides which model is used.
  ps.SetRTMFile(GetFileModelo());
  ps.SetPrinterName(valor("Impressora"));
  ps.SetSaveAs(valor("SalvarComo"));
  // A logo that is not on disk is simply dropped, whereas a missing model file ends the verb at
  // the close of this method.
  if (!FileExists(valor("LogotipoEmitente"))) ps.SetLogo("");
  flag("ImprimirObsCont", d.ImprimirObsCont);
  flag("ImprimirLocalRetiradaEntrega", d.ImprimirLocalRetiradaEntrega);
  flag("InfCplQuebrarLinhaAut", d.InfCplQuebrarLinhaAut);
  if (const std::string v = valor("ConfigTextoRodapeEsq"); !v.empty()) d.ConfigTextoRodapeEsq = v;
  if (const std::string v = valor("ConfigTextoRodapeDir"); !v.empty()) d.ConfigTextoRodapeDir = v;
  d.ImprimirTarjaDenegada = valor("ImprimirTarjaDenegada") == "1";
  if (!FileExists(ps.RTMFile()))
    throw EkroNFeReportException(Format("Arquivo \"%s\" não encontrado.", {ps.RTMFile()}), fDiretorioLogErro);
}

// The XML setting may be a path or the document itself. A path is read again on each call, so a
// file changed in between is noticed.
std::string TkroNFeDanfeVexa::TextoXml() {
  const std::string xml = Settings().XML();
  return FileExists(xml) ? GetVexaUtils().LoadFromFile(xml) : xml;
}

// A CCe takes its model from ArquivoRtm. Everything else uses the landscape model when tpImp is 2
// and the portrait one otherwise. An empty name is returned unexpanded and then fails the file
// check in LoadParams.
std::string TkroNFeDanfeVexa::GetFileModelo() {
  std::string nome;
  if (IsCCe())
    nome = GetVexaUtils().GetValueParam(Settings().Params(), "ArquivoRtm");
  else
    nome = GetValueTag("tpImp", TextoXml()) == "2" ? fModeloPaisagem : fModeloRetrato;
  if (nome.empty()) return nome;
  nome = GetVexaUtils().ExpandPath(nome);
  // Hosts write the folders and names in any letter case ("Vm50a").
  if (!FileExists(nome)) {
    // Climbs to the deepest folder that exists as written, then searches for the rest in any
    // letter case. If only /app exists of /app/Modelos/Vm50a/x.rtm, the search starts there for
    // Modelos/Vm50a/x.rtm; the extra 1 skips the separator.
    std::string pasta = ExcludeTrailingPathDelimiter(ExtractFilePath(nome));
    while (!pasta.empty() && !DirectoryExists(pasta))
      pasta = ExcludeTrailingPathDelimiter(ExtractFilePath(pasta));
    if (!pasta.empty() && nome.size() > pasta.size() + 1)
      if (auto achado = FindFileNoCase(pasta, nome.substr(pasta.size() + 1))) return *achado;
  }
  // With no match the name goes back as it is, so the error can show it.
  return nome;
}

// A verb asks for the kind of its document more than once: the document is
// parsed for it once, not kept parsed.
std::string TkroNFeDanfeVexa::TipoEvento(const char* aErro) {
  std::string texto = TextoXml();
  // The whole text is the key, so a different document never gets the kind of the previous one.
  if (fTipoEvento && fTipoEvento->first == texto) return fTipoEvento->second;
  std::string tipo;
  // Without the word no element has the name (nor can a DTD's entity make
  // one): a note, however large, is not parsed to learn it is no event.
  const bool talvez = ::memmem(texto.data(), texto.size(), "tpEvento", 8) != nullptr ||
                      ::memmem(texto.data(), texto.size(), "<!DOCTYPE", 9) != nullptr;
  try {
    // When parsing is skipped the kind stays empty, which is neither of the two events, and the
    // document is treated as a note.
    if (talvez) tipo = GetVexaUtils().GetValueTag("tpEvento", texto, "evento", 0);
  } catch (const std::exception&) {
    throw EkroNFeReportException(aErro, fDiretorioLogErro);
  }
  // Stored only after a successful read, so a document that failed is parsed again next time. The
  // text is moved away here and must not be used afterwards.
  fTipoEvento.emplace(std::move(texto), tipo);
  return tipo;
}

bool TkroNFeDanfeVexa::IsCCe() {
  return TipoEvento("Foi encontrado um erro ao verificar se o XML é uma CCe") == "110110";
}

// Asked after IsCCe, this normally finds the kind already stored and does not parse again.
bool TkroNFeDanfeVexa::IsCanc() {
  return TipoEvento("Foi encontrado um erro ao verificar se o XML é um Cancelamento") == "110111";
}

// Fills exactly one builder and records which in fTipoPopulado, because FontesDados picks its
// sources by that value. The sources are serialised last, once the data is in place.
void TkroNFeDanfeVexa::PopulaDataSet() {
  GetVexaUtils();
  if (IsCCe()) {
    // Passed on as set, whether path or text; the note branch below loads the file itself.
    fDadosCCe->Xml = Settings().XML();
    fDadosCCe->PopulaDataSet();
    fTipoPopulado = TTipo::CCe;
  } else if (IsCanc()) {
    fDadosCanc->Xml = Settings().XML();
    fDadosCanc->PopulaDataSet();
    fTipoPopulado = TTipo::Canc;
  } else {
    const std::string xml = Settings().XML();
    if (xml.empty())
      throw EkroNFeReportException("XML para impressão da Danfe está vazio.", fDiretorioLogErro);
    TkroNFeDanfeDados& d = Builder();
    d.Xml = FileExists(xml) ? GetVexaUtils().LoadFromFile(xml) : xml;
    d.PopulaDataSet();
    fTipoPopulado = TTipo::Danfe;
  }
  Settings().SetDataSources(SerializeTDataSourceList(FontesDados()));
}

// A CCe or a cancellation has a single source. A note lists its sets in a fixed order, in which
// DadosMed, when present, takes the place of DadosRastro, and null sets are left out.
std::vector<TDataSource*> TkroNFeDanfeVexa::FontesDados() const {
  if (fTipoPopulado == TTipo::CCe) return {fDadosCCe->DataSource()};
  if (fTipoPopulado == TTipo::Canc) return {fDadosCanc->DataSource()};
  if (!fDados) return {};
  const TkroNFeDanfeDados& d = *fDados;
  std::vector<TClientDataSet*> ordem = {d.Dados(),
                                        d.DadosItens(),
                                        d.DadosCobranca(),
                                        d.DadosFatura(),
                                        d.DadosMed() ? d.DadosMed() : d.DadosRastro(),
                                        d.DadosVeic(),
                                        d.DadosRefNFe(),
                                        d.DadosRefNF1A(),
                                        d.DadosRefProdutor(),
                                        d.DadosRefCupomFiscal(),
                                        d.DadosRefCTe(),
                                        d.DadosPagamento(),
                                        d.DadosDeclaracoesImportacao(),
                                        d.DadosLocalRetirada(),
                                        d.DadosLocalEntrega()};
  std::vector<TDataSource*> r;
  for (TClientDataSet* ds : ordem)
    if (ds) r.push_back(d.DataSourceOf(ds));
  return r;
}

// Empties the sets of every existing builder, not just the one last filled, and drops the stored
// event kind together with its copy of the document.
void TkroNFeDanfeVexa::ClearDataSet() {
  fTipoEvento.reset();
  std::vector<TClientDataSet*> todos;
  if (fDados) todos = fDados->DataSets();
  if (fDadosCanc) todos.push_back(&fDadosCanc->DataSet());
  if (fDadosCCe) todos.push_back(&fDadosCCe->DataSet());
  for (TClientDataSet* ds : todos) {
    // Any pending edit is settled before the rows are removed. Emptying needs an open set, so
    // closing comes after it, and reopening leaves the set ready for the next verb.
    ds->CheckBrowseMode();
    ds->EmptyDataSet();
    ds->Close();
    ds->Open();
  }
}

}  // namespace kro
