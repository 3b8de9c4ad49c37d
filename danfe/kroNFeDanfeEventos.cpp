/*
 * Turns the XML of a correction letter or a cancellation into one dataset record for the report
 * models. The base class owns the dataset and its data source and fixes the order of work:
 * PopulaDataSet empties the dataset, appends a record, lets the derived ObterDados fill it through
 * Put, and posts it. Each derived constructor declares the fields and creates the dataset, so a
 * new value needs both a field there and a Put in ObterDados. Xml must be set before PopulaDataSet
 * is called, as must LineDelimiter when the correction text uses a marker.
 */
#include "danfe/kroNFeDanfeEventos.h"

#include "danfe/kroNFeDanfeDados.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vcl/kroVclDateTime.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

// The data source points at the dataset without owning it. FDataSet is declared before FDataSource
// in the class, so the source is destroyed first.
TkroEventoDadosImpressao::TkroEventoDadosImpressao(IkroVexaUtils& aUtils)
    : FUtils(aUtils), FDataSet(std::make_unique<TkroDataSet>()) {
  FDataSet->SetName("Dados");
  FDataSource = std::make_unique<TDataSource>(FDataSet.get());
}

TkroEventoDadosImpressao::~TkroEventoDadosImpressao() = default;

std::string TkroEventoDadosImpressao::Texto() const {
  return FileExists(Xml) ? FUtils.LoadFromFile(Xml) : Xml;
}

void TkroEventoDadosImpressao::Put(std::string_view aField, std::string_view aValue) {
  GravarCampo(*FDataSet, aField, aValue);
}

std::string TkroEventoDadosImpressao::Autor(const std::string& aXml) {
  const std::string cnpj = GetValueTag("CNPJ", aXml);
  return cnpj.empty() ? GetValueTag("CPF", aXml) : cnpj;
}

void TkroEventoDadosImpressao::LimparDataSet() {
  // Ends an edit still open, such as the record left unposted when ObterDados raised an exception
  // in an earlier run.
  FDataSet->CheckBrowseMode();
  FDataSet->EmptyDataSet();
}

void TkroEventoDadosImpressao::PopulaDataSet() {
  LimparDataSet();
  FDataSet->Append();
  ObterDados();
  FDataSet->Post();
}

// ---- correction letter ---------------------------------------------------------

TkroCCeDadosImpressao::TkroCCeDadosImpressao(IkroVexaUtils& aUtils) : TkroEventoDadosImpressao(aUtils) {
  for (const char* nome : {"CNPJ", "chNFe", "nProt", "dhRegEvento", "nSeqEvento"})
    FDataSet->AddTextField(nome);
  // The correction text prints whole, however long.
  FDataSet->AddBlobField("xCorrecao", 1000);
  FDataSet->AddTextField("cOrgao");
  FDataSet->AddTextField("LogotipoEmitente");
  FDataSet->AddTextField("CPFCNPJDest", 14);
  // Comes last because the dataset is built from the fields declared above.
  FDataSet->CreateDataSet();
}

void TkroCCeDadosImpressao::ObterDados() {
  std::vector<std::string> eventos;
  // Matching by local-name finds the element whatever its namespace or prefix.
  FUtils.XPathSelectNodeList(Texto(), "//*[local-name()=\"procEventoNFe\"]", eventos, "", false);
  if (eventos.empty())
    throw EkroNFeReportException("O XML da Carta de Correção não contém o evento autorizado (procEventoNFe).",
                                 "");
  // The highest sequence number wins; of equal ones the first.
  const std::string* escolhido = nullptr;
  // The null test on escolhido below lets the first event win even when its sequence is 0.
  long long maior = 0;
  for (const auto& e : eventos) {
    // Compared as numbers: "10" beats "9", which a text comparison would reverse.
    long long seq = StrToInt64(Trim(GetValueTag("nSeqEvento", e)));
    if (!escolhido || seq > maior) {
      // Points into eventos, which must not change until the record is filled.
      escolhido = &e;
      maior = seq;
    }
  }
  const std::string& ev = *escolhido;
  Put("CNPJ", Autor(ev));
  Put("chNFe", GetValueTag("chNFe", ev));
  Put("nProt", GetValueTag("nProt", ev));
  const std::string dh = GetValueTag("dhRegEvento", ev);
  Put("dhRegEvento",
      dh.empty() ? "" : FormatDateTime("dd/mm/yyyy hh:nn:ss", FUtils.XsdDateTimeToDateTime(dh)));
  Put("nSeqEvento", GetValueTag("nSeqEvento", ev));
  // Unescaping precedes the search for the marker, so LineDelimiter is matched against the plain
  // text, not its escaped form.
  std::string correcao = FUtils.Unescape(GetValueTag("xCorrecao", ev));
  if (!LineDelimiter.empty()) correcao = StringReplace(correcao, LineDelimiter, "\r\n");
  Put("xCorrecao", correcao);
  Put("cOrgao", GetValueTag("cOrgao", ev));
  std::string dest = GetValueTag("CNPJDest", ev);
  Put("CPFCNPJDest", dest.empty() ? GetValueTag("CPFDest", ev) : dest);
}

// ---- cancellation --------------------------------------------------------------

TkroCancDadosImpressao::TkroCancDadosImpressao(IkroVexaUtils& aUtils) : TkroEventoDadosImpressao(aUtils) {
  for (const char* nome : {"ChaveCancelamento", "CodOrgao", "ChaveNFe", "DataHoraPedido", "NumSeqEvento",
                           "NumProtAutorizacaoNFe", "Justificativa", "TipoEvento", "Motivo",
                           "DataHoraRegistro", "NumProtCancelamento", "CNPJ"})
    FDataSet->AddTextField(nome);
  FDataSet->CreateDataSet();
}

void TkroCancDadosImpressao::ObterDados() {
  const std::string xml = Texto();
  Put("ChaveCancelamento", TkroNFeXmlUtils::GetXMLAttribute(xml, "infEvento", "Id"));
  Put("CodOrgao", GetValueTag("cOrgao", xml));
  Put("ChaveNFe", GetValueTag("chNFe", xml));
  Put("DataHoraPedido", GetValueTag("dhEvento", xml));
  Put("NumSeqEvento", GetValueTag("nSeqEvento", xml));
  // In a cancellation the first nProt is the note's own authorisation, given in the request; the
  // number of the cancellation itself is in the reply and is fetched by path below.
  Put("NumProtAutorizacaoNFe", GetValueTag("nProt", xml));
  Put("Justificativa", FUtils.Unescape(GetValueTag("xJust", xml)));
  Put("TipoEvento", GetValueTag("tpEvento", xml));
  Put("Motivo", FUtils.Unescape(GetValueTag("xMotivo", xml)));
  Put("DataHoraRegistro", GetValueTag("dhRegEvento", xml));
  // The path goes through retEvento, so the request's nProt cannot be taken by mistake. Without a
  // reply in the document NumProtCancelamento is not written.
  std::string prot;
  if (FUtils.XPathSelectSingleNode(
          xml, "//*[local-name()=\"retEvento\"]/*[local-name()=\"infEvento\"]/*[local-name()=\"nProt\"]",
          prot, "", true))
    Put("NumProtCancelamento", prot);
  // The issuer, who asks for the cancellation, for the printed document.
  Put("CNPJ", Autor(xml));
}

}  // namespace kro
