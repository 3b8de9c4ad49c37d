// What each manual version changes in the DANFE data.
#include "danfe/kroNFeDanfeDados.h"

#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeVersoes.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// A decimal text ("1234.5") as whole cents ("123450"), without going through
// a binary float; empty when it is no decimal.
std::string EmCentavos(const std::string& aValor) {
  // The split works on the text itself: "1234.5" gives inteiro "1234" and fracao "5". With no
  // point, ponto is npos, so the whole text becomes inteiro and fracao stays empty.
  const std::string v = Trim(aValor);
  const std::size_t ponto = v.find('.');
  std::string inteiro = v.substr(0, ponto), fracao = ponto == std::string::npos ? "" : v.substr(ponto + 1);
  // A text such as ".5" has nothing before the point; the zero set here makes it "050".
  if (inteiro.empty()) inteiro = "0";
  if (!IsDigits(inteiro) || (!fracao.empty() && !IsDigits(fracao))) return {};
  // Padding and cutting give exactly two places: "5" becomes "500" and then "50", while "999"
  // becomes "99". Further decimals are cut off, not rounded.
  fracao = (fracao + "00").substr(0, 2);
  return inteiro + fracao;
}

// "1" when the amount is a number above zero, else "2".
std::string Indicador(const std::string& aValor) {
  // A text that does not parse counts as "2", the same as zero or a negative amount.
  auto v = TryStrToFloatDot(Trim(aValor));
  return v && *v > 0 ? "1" : "2";
}

}  // namespace

// ---- vm202a ----------------------------------------------------------------------

void TkroNFeDanfeDados202::ValidarXmlEntrada() {
  // This is a text search for the word over the whole Xml; the signature's value is not computed
  // here. TkroNFeDanfeDados30 overrides the method without calling it and judges notes by their
  // protocol instead.
  if (Xml.find("Signature") == std::string::npos)
    throw EkroNFeReportException("A Nota não possui Assinatura", DiretorioLogErro);
}

// Whatever the index, this version takes the note as emission type 1, the normal one;
// TkroNFeDanfeDados30 reads the real type from the note.
int TkroNFeDanfeDados202::GetTpEmis(int) { return 1; }

// The inherited fields come first, then nTpNF is set from the note: tpNF "0" is stored as "1" and
// "1" as "2". With another value the field keeps what the inherited call left there.
void TkroNFeDanfeDados202::GetDadosIdNF() {
  TkroNFeDanfeDados::GetDadosIdNF();
  const std::string tpNF = GetValueTag("tpNF", Valor("ide", NotaXml()));
  if (tpNF == "0") Put(*Dados(), "nTpNF", "1");
  if (tpNF == "1") Put(*Dados(), "nTpNF", "2");
}

// ---- vm30 ------------------------------------------------------------------------

int TkroNFeDanfeDados30::GetTpEmis(int aIndice) {
  // The index counts from 0, as in the loop of ValidarXmlEntrada; callers that hold fOrdemNota
  // pass it less one.
  return StrToInt(Trim(GetValueTag("tpEmis", NotaInfNFe(aIndice))));
}

// Stops at the first note that may not be printed, so one bad note rejects the whole batch. A
// batch without notes passes, because the loop never runs.
void TkroNFeDanfeDados30::ValidarXmlEntrada() {
  // Every note is judged by its own emission type and its own protocol.
  for (int i = 0; i < NumNotasLote(); ++i) {
    const int tpEmis = GetTpEmis(i);
    // Types other than 1 and 3 are not asked for a protocol here; GetDadosIdNF looks after what is
    // printed for several of them.
    if (tpEmis != 1 && tpEmis != 3) continue;
    const std::string proc = NotaAprovada(i);
    if (proc.find("protNFe") == std::string::npos)
      throw EkroNFeReportException("O Xml não é válido para impressão em modo Normal / SCAN",
                                   DiretorioLogErro);
    // The protocol is the only part of an nfeProc with cStat and nProt.
    const std::string& prot = proc;
    // A protocol without cStat gives an empty text, which matches none of the accepted codes and
    // is refused like an unknown one.
    const std::string cStat = GetValueTag("cStat", prot);
    // 150 is authorised out of time; 110, 301 and 302 are denied and print
    // stamped as such.
    if (cStat != "100" && cStat != "150" && cStat != "110" && cStat != "301" && cStat != "302")
      throw EkroNFeReportException("Danfe não autorizada para Impressão.", DiretorioLogErro);
    // Denied notes passed the status test above, but they need a protocol number just as
    // authorised ones do.
    if (GetValueTag("nProt", prot).empty())
      throw EkroNFeReportException("Número de Protocolo não encontrado.", DiretorioLogErro);
  }
}

void TkroNFeDanfeDados30::GetDadosIdNF() {
  TkroNFeDanfeDados202::GetDadosIdNF();
  TClientDataSet& d = *Dados();
  const std::string& nota = NotaXml();
  // Overwrites the value that the inherited method has just mapped: a note with tpNF "0" first
  // gets "1" there and ends with "0" here. This line must therefore stay after the inherited call.
  Put(d, "nTpNF", GetValueTag("tpNF", Valor("ide", nota)));
  const std::string tpEmis = GetValueTag("tpEmis", Valor("ide", nota));
  // These types take the protocol from the note's own XML, while 2, 4 and 5 take it from the DPEC
  // or EPEC members set on the object. A type in neither group writes none of these fields.
  if (tpEmis == "1" || tpEmis == "3" || tpEmis == "6" || tpEmis == "7") {
    Put(d, "nProt", Valor("nProt", nota));
    Put(d, "dhRecbto", Valor("dhRecbto", nota));
    Put(d, "xMsg", Valor("xMsg", nota));
  } else if (tpEmis == "2" || tpEmis == "4" || tpEmis == "5") {
    // EPEC has priority: with both protocols filled, this test fails and the next branch is taken.
    if (!ProtocoloDPEC.empty() && ProtocoloEPEC.empty()) {
      Put(d, "nProt", ProtocoloDPEC);
      Put(d, "dhRecbto", DataHoraDPEC);
    } else if (!ProtocoloEPEC.empty()) {
      // The EPEC number has a field of its own, so nProt is not written in this branch; the date
      // shares dhRecbto with the other cases.
      Put(d, "nProtEpec", ProtocoloEPEC);
      Put(d, "dhRecbto", DataHoraEPEC);
    } else {
      // With no protocol from either source the fields are blanked, so values put there earlier do
      // not get printed.
      Put(d, "nProt", "");
      Put(d, "dhRecbto", "");
    }
  }
}

// Adds the second code of the contingency DANFE, which exists here just for emission types 2 and
// 5; other notes leave after the inherited part.
void TkroNFeDanfeDados30::GetDadosChaveNF() {
  TkroNFeDanfeDados202::GetDadosChaveNF();
  const std::string& nota = NotaXml();
  const std::string ide = Valor("ide", nota);
  const std::string tpEmis = GetValueTag("tpEmis", ide);
  if (tpEmis != "2" && tpEmis != "5") return;
  TClientDataSet& d = *Dados();
  // A foreign recipient has no CNPJ or CPF: the code carries zeros instead.
  const std::string dest = Valor("dest", nota);
  // DestCNPJ, and DestUF further down, are read back from the dataset, so the recipient's fields
  // must be filled before this method runs.
  std::string id = Get(d, "DestCNPJ");
  // The second test catches an idEstrangeiro tag that is present but empty, which also marks a
  // foreign recipient.
  if (!GetValueTag("idEstrangeiro", dest).empty() || dest.find("<idEstrangeiro") != std::string::npos)
    id.clear();
  id = GetVexaUtils().Czro(id, 14);
  const std::string icmsTot = Valor("ICMSTot", nota);
  std::string dhEmi = GetValueTag("dhEmi", ide);
  // Layouts before 3.10 carry dEmi, a date alone, where later ones carry dhEmi with the time; both
  // start with yyyy-mm-dd.
  if (dhEmi.empty()) dhEmi = GetValueTag("dEmi", ide);
  // A vNF of "1234.50" enters the code as "123450"; a vBC of "100.00" and a vBCST of "0.00" enter
  // as "1" and "2".
  Put(d, "CodBarraDadosNFe",
      CalculaDadosDaNFe(GetUFCode(Get(d, "DestUF")), tpEmis, id, EmCentavos(GetValueTag("vNF", icmsTot)),
                        Indicador(GetValueTag("vBC", icmsTot)), Indicador(GetValueTag("vBCST", icmsTot)),
                        Utf8Copy(dhEmi, 8, 2)));
}

// ---- vm40, vm50, vm50a -----------------------------------------------------------

void TkroNFeDanfeDados40::GetDadosIdNF() {
  TkroNFeDanfeDados30::GetDadosIdNF();
  TClientDataSet& d = *Dados();
  const std::string& nota = NotaXml();
  const std::string ide = Valor("ide", nota);
  Put(d, "hSaida",
      Versao310OuMaior() ? ConverteHora(GetValueTag("dhSaiEnt", ide)) : GetValueTag("hSaiEnt", ide));
  // fOrdemNota counts from 1 and GetTpEmis from 0, hence the subtraction. The test takes in each
  // type above 1, not just those that GetDadosIdNF of the parent treats as DPEC or EPEC.
  if (GetTpEmis(fOrdemNota - 1) > 1) {
    // The phrase must already be in the record: it is read back and xJust is added in brackets.
    // Running this twice on one record would add the reason twice.
    Put(d, "FraseContingencia", Format("%s [%s]", {Get(d, "FraseContingencia"), Valor("xJust", nota)}));
    Put(d, "dhContingencia", Valor("dhCont", nota));
    Put(d, "JustContingencia", Valor("xJust", nota));
  }
}

void TkroNFeDanfeDados40::GetDadosTransp() {
  TkroNFeDanfeDados30::GetDadosTransp();
  TClientDataSet& d = *Dados();
  struct TDescricao {
    const char* Modalidade;
    const char* Layout400;
    const char* Anterior;
  };
  // Modality "0" prints as "0 - Rem." in layout 4.00 and as "0-Emitente" before it. Codes 3 and 4
  // came with 4.00, so under an older layout the bare digit is printed.
  static const TDescricao kDescricoes[] = {
      {"0", " - Rem.", "-Emitente"}, {"1", " - Dest.", "-Dest/Rem"}, {"2", " - Terc.", "-Terceiros"},
      {"3", " - Rem.", ""},          {"4", " - Dest.", ""},          {"9", "-Sem Frete", "-Sem Frete"}};
  const std::string mod = Get(d, "TraModFrete");
  const bool v400 = TemVersao(NotaXml(), "4.00");
  // Stays empty when the modality is not in the table, and TraDescMod is then written blank.
  std::string desc;
  for (const auto& x : kDescricoes)
    if (mod == x.Modalidade) desc = mod + (v400 ? x.Layout400 : x.Anterior);
  Put(d, "TraDescMod", desc);
}

void TkroNFeDanfeDados40::GetDadosItem(const std::string& aItem, const std::string& aNumero) {
  TkroNFeDanfeDados30::GetDadosItem(aItem, aNumero);
  TClientDataSet& it = *DadosItens();
  // The order of the two tests matters: a CSOSN replaces the CST put by the inherited method, and
  // an ISSQN group then blanks the field whatever it held, since service items print no CST.
  const std::string csosn = ValorItem("CSOSN", aItem);
  if (!csosn.empty()) Put(it, "ItemCST", csosn);
  if (!ValorItem("ISSQN", aItem).empty()) Put(it, "ItemCST", "");
}

// ---- vm60 ------------------------------------------------------------------------

void TkroNFeDanfeDados60::GetDadosItem(const std::string& aItem, const std::string& aNumero) {
  TkroNFeDanfeDados50::GetDadosItem(aItem, aNumero);
  // The content of prod is put back between its tags, so that both calls below receive a complete
  // element.
  const std::string prod = "<prod>" + ValorItem("prod", aItem) + "</prod>";
  GetDadosRastros(prod);
  GetDadosDeclaracoesImportacao(prod);
}

void TkroNFeDanfeDados60::GetDadosMed_1Lote(const std::string& aItem) {
  TClientDataSet& it = *DadosItens();
  Put(it, "ItemNLote", ValorItem("nLote", aItem));
  // The price is the one value here that passes through VirgulaDecimal; the others are stored as
  // read.
  Put(it, "ItemVPMC", VirgulaDecimal(ValorItem("vPMC", aItem)));
  Put(it, "ItemXMotivoIsencao", ValorItem("xMotivoIsencao", aItem));
  Put(it, "ItemCProdANVISA", ValorItem("cProdANVISA", aItem));
}

// The builder class comes from the version's row.
std::unique_ptr<TkroNFeDanfeDados> CriarDanfeDados(TVersaoManual aVersao) {
  // The caller owns the object returned.
  switch (InfoVersaoManual(aVersao).Danfe) {
    case TDanfeDados::Dados202:
      return std::make_unique<TkroNFeDanfeDados202>();
    case TDanfeDados::Dados30:
      return std::make_unique<TkroNFeDanfeDados30>();
    case TDanfeDados::Dados40:
      return std::make_unique<TkroNFeDanfeDados40>();
    case TDanfeDados::Dados50:
      return std::make_unique<TkroNFeDanfeDados50>();
    case TDanfeDados::Dados50a:
      return std::make_unique<TkroNFeDanfeDados50a>();
    case TDanfeDados::Dados60:
      return std::make_unique<TkroNFeDanfeDados60>();
  }
  // Reached when the row's Danfe matches none of the cases; callers have to be ready for null.
  return nullptr;
}

}  // namespace kro
