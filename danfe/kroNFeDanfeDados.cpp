// The print datasets and the population shared by every manual version.
#include "danfe/kroNFeDanfeDados.h"

#include <cstring>
#include <functional>
#include <initializer_list>

#include "foundation/kroNFeConsts.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// Turns the XML of one or more notes into linked in-memory datasets for the report. The
// constructor builds the datasets of one manual version; PopulaDataSet empties them, lists the
// notes and, note by note, appends, fills and posts a master record around which the items and
// other details are added. The steps share object state: fXmlNF is the text being read, fOrdemNota
// and fItemAtual are the link values. Volumes must be stored before the master's volume and
// observation fields are built, and the master posted before its items. Several steps read the
// note's text first and ask a parsed tree when the text cannot answer.
constexpr const char* kCRLF = "\r\n";

// clang-format off
const std::initializer_list<const char*> kCamposDados = {
    "CodBarra", "CodBarraDadosNFe", "NatOper", "Serie", "DtEmissao", "DtSaida", "nNF", "nTpNF", "tpEmis",
    "EmitNome", "EmitCNPJ", "EmitIE", "EmitIEST", "EmitLogradouro", "EmitEnd", "EmitNumero", "EmitBairro",
    "EmitMun", "EmitUF", "EmitCep", "EmitIM", "EmitFone", "EmitPais", "EmitFantasia", "EmitCRT",
    "LogotipoEmitente", "DestNome", "DestCNPJ", "DestIE", "DestIndIE", "DestLogradouro", "DestEnd",
    "DestNumero", "DestBairro", "DestMun", "DestUF", "DestCep", "DestFoneFax", "DestPais", "DestEmail",
    "BaseCalcIcms", "ValorIcms", "BaseCalcIcmsSubs", "ValorIcmsSubs", "ValorIcmsDeson", "ValorFCP",
    "ValorFCPST", "ValorFCPSTRet", "ValorTotProd", "ValorFrete", "ValorSeguro", "Desconto", "OutrasDesp",
    "ValorIPI", "ValorIPIDevol", "ValorII", "ValorTotNota", "BaseCalcISSQN", "ValorTotServ",
    "ValorTotISSQN", "ValorTotCOFINS", "ValorTotPIS", "ValorTotTrib", "vISSRet", "TraModFrete", "TraCNPJ",
    "TraNome", "TraIE", "TraEnd", "TraMun", "TraUF", "TraDescMod", "VeiCodigoANTT", "VeiPlaca", "VeiUF",
    "VolQuantidade", "VolEspecie", "VolMarca", "VolNumeracao", "VolPesoBruto", "VolPesoLiquido",
    "ContinuaObsContribuinte", "ObsContribuinte", "nProt", "dhRecbto", "nProtEpec", "FraseHomologacao",
    "FraseContingencia", "DestComplemento", "EmitComplemento", "IdentCampo", "ContCampo", "EntCNPJ",
    "EntEnd", "EntNumero", "EntComplemento", "EntBairro", "EntMun", "EntUF", "JustContingencia",
    "dhContingencia", "hSaida", "indPag", "imprimirDuplicata", "vICMSUFDest", "vFCPUFDest",
    "vICMSUFRemet", "TarjaCancelada", "vRetPIS", "vRetCOFINS", "vRetCSLL", "vBCIRRF", "vIRRF",
    "vBCRetPrev", "vRetPrev", "vTroco", "imprimirLocalRetiradaEntrega", "xMsg", "ConfigTextoRodapeEsq",
    "ConfigTextoRodapeDir", "TarjaDenegada"};

// Item fields up to "ItemVPMC", then the vm60 "ItemCProdANVISA", then the rest
// of the shared ones, then the vm60 tail.
const std::initializer_list<const char*> kCamposItens1 = {
    "nNF", "Item", "ItemCodigo", "ItemEAN", "ItemNCM", "ItemCEST", "ItemDescricao", "ItemCST", "ItemORIG",
    "ItemCFOP", "ItemUnidade", "ItemQuantidade", "ItemVUnit", "ItemUnidadeTributada",
    "ItemQuantidadeTributada", "ItemVUnitTributado", "ItemVTotal", "ItemEANTributada", "ItemBCalcIcms",
    "ItemVIcms", "ItemVIPI", "ItemPDevol", "ItemVIPIDevol", "ItemAliqIcms", "ItemAliqIPI", "ItemObs",
    "ItemNLote", "ItemQLote", "ItemDFab", "ItemDVal", "ItemVPMC"};
const std::initializer_list<const char*> kCamposItens2 = {
    "ItemClEnq", "ItemCNPJProd", "ItemCSelo", "ItemQCelo", "ItemCEnq", "ItemVPIS", "ItemBCalcPIS",
    "ItemAliqPIS", "ItemCSTPIS", "ItemQBCProdPIS", "ItemVAliqProdPIS", "ItemVCOFINS", "ItemBCalcCOFINS",
    "ItemAliqCOFINS", "ItemCSTCOFINS", "ItemQBCProdCOFINS", "ItemVAliqProdCOFINS", "ItemBCalcIcmsST",
    "ItemAliqIcmsST", "ItemVIcmsST", "ItemVDesc", "ItemVSeg", "ItemVFrete", "ItemVOutro", "ItemVTotTrib",
    "ItemNFCI", "ItemPedido", "ItemIIVBC", "ItemIIvIOF", "ItemIIvDespAdu", "ItemIIvII", "ItemEX_TIPI",
    "ItemNumeroPed", "ItemPercMargemValorAdiICMSST", "ItemVIcmsDesonerado", "ItemMotivoDesoneracaoICMS"};
const std::initializer_list<const char*> kCamposItens60 = {
    "ItemBcalcFCP", "ItemAliqFCP", "ItemVFCP", "ItemPRedBcEfet", "ItemVBcEfet", "ItemPImcsEfet",
    "ItemVIcmsEfet", "ItemBcalcFCPST", "ItemAliqFCPST", "ItemVFCPST", "ItemBcalcFCPSTRet",
    "ItemAliqFCPSTRet", "ItemVFCPSTRet", "ItemAliqSuport", "ItemXMotivoIsencao", "ItemVBCSTRet",
    "ItemVICMSSubstituto"};

// Apart from "nNF" these names also exist in the master record, which lets GetDadosVolumeTransp
// copy a single volume field by field under the same name.
const std::initializer_list<const char*> kCamposVol = {"nNF", "VolQuantidade", "VolEspecie", "VolMarca",
                                                       "VolNumeracao", "VolPesoBruto", "VolPesoLiquido"};
const std::initializer_list<const char*> kCamposCobranca = {"nNF", "NumDuplicata", "DtVencimento",
                                                            "ValorDuplicata", "Handle_Duplicata"};
const std::initializer_list<const char*> kCamposFatura = {"NumeroFatura", "valorOriginalFatura",
                                                          "ValorDesconto", "ValorLiquido"};
// The medicine and traceability lists differ in their last field. GetDadosLotes tells the two
// datasets apart by the presence of "vPMC", so that name must stay out of the traceability list.
const std::initializer_list<const char*> kCamposMed = {"Item", "nLote", "qLote", "dFab", "dVal", "vPMC"};
const std::initializer_list<const char*> kCamposRastro = {"Item", "nLote", "qLote", "dFab", "dVal", "cAgreg"};
// Apart from "Item" the field names are the XML tags themselves: GetDadosItem uses one string both
// to read the tag and to write the field, so a name must be changed in both places.
const std::initializer_list<const char*> kCamposVeic = {
    "Item", "tpOp", "chassi", "cCor", "xCor", "pot", "pesoL", "pesoB", "nSerie", "tpComb", "nMotor", "CMT",
    "dist", "RENAVAM", "anoMod", "anoFab", "tpPint", "tpVeic", "espVeic", "VIN", "condVeic", "cMod", "cilin"};
const std::initializer_list<const char*> kCamposPagamento = {"nNF", "indPag", "tPag", "vPag", "tpIntegra",
                                                             "CNPJ", "tBand", "cAut"};
const std::initializer_list<const char*> kCamposDI = {
    "Item", "nDI", "dDI", "xLocDesemb", "UFDesemb", "dDesemb", "tpViaTransp", "vAFRMM", "tpIntermedio",
    "CNPJ", "UFTerceiro", "cExportador", "nAdicao", "nSeqAdic", "cFabricante", "vDescDI", "nDraw"};
// Shared by the pick-up and the delivery datasets. Besides "nNF" and "CnpjCpf" the names are the
// XML tags, which GetDadosLocal relies on when it copies them in a loop.
const std::initializer_list<const char*> kCamposLocal = {"nNF", "CnpjCpf", "xNome", "xLgr", "nro", "xCpl",
                                                         "xBairro", "cMun", "xMun", "UF", "CEP", "cPais",
                                                         "xPais", "fone", "email", "IE"};
const std::initializer_list<const char*> kCamposRefNFe = {"nNF", "ChaveNFeRef"};
// The names here and in the rural producer's list are a stem plus a suffix, "AnoMes" + "NF1ARef"
// or "AnoMes" + "NFProdutorRef". GetDadosReferencias puts them together at run time, so a search
// for the whole name does not find the code that writes the field.
const std::initializer_list<const char*> kCamposRefNF1A = {"nNF", "UFNF1ARef", "AnoMesNF1ARef", "ModeloNF1ARef",
                                                           "SerieNF1ARef", "NumeroNF1ARef", "CNPJNF1ARef"};
const std::initializer_list<const char*> kCamposRefProdutor = {
    "nNF", "UFNFProdutorRef", "AnoMesNFProdutorRef", "ModeloNFProdutorRef", "SerieNFProdutorRef",
    "NumeroNFProdutorRef", "IENFProdutorRef", "CNPJNFProdutorRef"};
const std::initializer_list<const char*> kCamposRefCupom = {"nNF", "NumeroECFCupomFiscalRef",
                                                            "NumeroCOOCupomFiscalRef", "ModeloCupomFiscalRef"};
const std::initializer_list<const char*> kCamposRefCTe = {"nNF", "ChaveCTeRef"};

// clang-format on

constexpr const char* kOrdem = "OrdemNota";
// Holds the leading blank and the quotes, exactly as the declaration stands inside a start tag. It
// can therefore be compared, inserted after an element name or erased as one piece.
const std::string kNFeNs = std::string(" xmlns=\"") + NFeNamespace + "\"";

// The long texts are blobs, kept whole: the report wraps or continues them.
void AddFields(TkroDataSet& aDs, std::initializer_list<const char*> aNomes) {
  for (const char* nome : aNomes) {
    // A string_view makes the comparisons below look at the characters; comparing the const char*
    // values would compare addresses.
    const std::string_view n = nome;
    if (n == "ObsContribuinte" || n == "ContinuaObsContribuinte")
      aDs.AddBlobField(nome, 8000);
    else if (n == "ItemObs")
      aDs.AddBlobField(nome, 500);
    else
      aDs.AddTextField(nome);
  }
}

// Lines split at CR LF, lone CR and lone LF, as a string list reads a text.
std::vector<std::string> Linhas(const std::string& aTexto) {
  // Empty lines in the middle are kept, but a break at the very end opens no further line: "a", CR
  // LF, CR LF, "b" gives "a", "" and "b", while "a", CR LF gives just "a". An empty text gives no
  // lines.
  std::vector<std::string> r;
  std::size_t i = 0, inicio = 0;
  while (i < aTexto.size()) {
    char c = aTexto[i];
    if (c == '\r' || c == '\n') {
      r.push_back(aTexto.substr(inicio, i - inicio));
      // CR LF is skipped as one break; taken as two, it would add an empty line after each real
      // one.
      i += (c == '\r' && i + 1 < aTexto.size() && aTexto[i + 1] == '\n') ? 2 : 1;
      inicio = i;
    } else {
      ++i;
    }
  }
  if (inicio < aTexto.size()) r.push_back(aTexto.substr(inicio));
  return r;
}

// The last line is ended by CR LF too, and an empty list gives an empty text. Linhas reads the
// result back as the same lines, a round trip the observation code uses to bring mixed line breaks
// to CR LF.
std::string TextoLista(const std::vector<std::string>& aLinhas) {
  std::string r;
  for (const auto& l : aLinhas) r += l + kCRLF;
  return r;
}

// aXml.find(aMarca, aDe) by memmem: find stops at every "<" of a note.
std::size_t Busca(const std::string& aXml, std::string_view aMarca, std::size_t aDe = 0) {
  // A start beyond the end would make the unsigned length below wrap around. A start exactly at
  // the end is allowed and leaves nothing to search.
  if (aDe > aXml.size()) return std::string::npos;
  const void* p = ::memmem(aXml.data() + aDe, aXml.size() - aDe, aMarca.data(), aMarca.size());
  return p ? static_cast<std::size_t>(static_cast<const char*>(p) - aXml.data()) : std::string::npos;
}

// aXml.find(aMarca, aDe), going from one aMarca[aRara] to the next by memchr:
// a byte of the marker that is rare in a note, so that few places are compared.
std::size_t BuscaPor(const std::string& aXml, std::string_view aMarca, std::size_t aRara,
                     std::size_t aDe = 0) {
  // aRara is an index into aMarca and must be below its size. With "<![" and 2 the scan hops
  // between "[" characters: one found at position 9 is compared as a marker starting at 7.
  const char* const texto = aXml.data();
  const std::size_t n = aXml.size();
  // Starting at aDe + aRara keeps the candidate start q - aRara from falling before aDe, and from
  // wrapping below zero.
  for (std::size_t q = aDe + aRara; q < n;) {
    const auto* achado = static_cast<const char*>(std::memchr(texto + q, aMarca[aRara], n - q));
    if (!achado) break;
    q = static_cast<std::size_t>(achado - texto);
    const std::size_t inicio = q - aRara;
    if (aXml.compare(inicio, aMarca.size(), aMarca) == 0) return inicio;
    ++q;
  }
  return std::string::npos;
}

// The part of aXml from the first aInicio to the first aFim (empty when absent).
std::string Trecho(const std::string& aXml, const std::string& aInicio, const std::string& aFim) {
  // Both markers are searched from the start of the text and both are part of the result. An end
  // marker that comes before the start marker counts as absent.
  std::size_t a = Busca(aXml, aInicio);
  std::size_t b = Busca(aXml, aFim);
  if (a == std::string::npos || b == std::string::npos || b < a) return {};
  return aXml.substr(a, b - a + aFim.size());
}

// A number read with "." as the decimal separator; nullopt when it does not read.
std::optional<double> Numero(const std::string& aTexto) { return TryStrToFloatDot(Trim(aTexto)); }

// A text that does not read as a number counts as not greater than zero, so callers may pass the
// value of an absent tag.
bool MaiorQueZero(const std::string& aTexto) {
  auto v = Numero(aTexto);
  return v && *v > 0;
}

// "YYYY-MM-DD" -> "DD/MM/YYYY" without checks; an empty date stays empty.
std::string DataVencimento(const std::string& aData) {
  // The offsets count from zero: day at 8, month at 5, year at 0. Whatever follows the tenth
  // character, such as a time, is dropped.
  if (Trim(aData).empty()) return {};
  return Utf8Copy(aData, 8, 2) + "/" + Utf8Copy(aData, 5, 2) + "/" + Utf8Copy(aData, 0, 4);
}

// A display number ("1.234,5") read back as a number.
double NumeroExibido(const std::string& aTexto) {
  // The dots must go before the comma becomes a dot: "1.234,5" turns into "1234,5" and then
  // "1234.5". The input has to be in display form already, because in a raw XML value such as
  // "12.5" the dot would be taken for a thousands separator and give 125. An unreadable text
  // counts as 0.
  std::string t = StringReplace(StringReplace(Trim(aTexto), ".", ""), ",", ".");
  return TryStrToFloatDot(t).value_or(0);
}

// Sum of weights with three decimals, thousands grouped, a zero before the comma.
std::string FormatarPeso(double aValor) { return VirgulaDecimal(FloatToStrDot(aValor, 3)); }

}  // namespace

// ---- text formatting ---------------------------------------------------------

std::string VirgulaDecimal(const std::string& aValor) {
  // An empty value prints as "0,00". Callers that want a blank for an absent value, such as the
  // volume weights, must test for empty before they call.
  if (aValor.empty()) return "0,00";
  // Every "." becomes ","; the integer part up to the first of them, with
  // it, gets a "." after each place counted from that comma as 5, 8, 11, ...
  // (never after a sign).
  const std::size_t virgula = aValor.find_first_of(".,");
  // Without a decimal separator nothing is grouped: "1500" stays "1500". Codes such as a CST of
  // "01" pass through unchanged for the same reason.
  if (virgula == std::string::npos) return aValor;
  const std::size_t inteiro = virgula + 1;
  std::string r;
  r.reserve(aValor.size() + inteiro / 3);
  for (std::size_t i = 0; i < aValor.size(); ++i) {
    const char c = aValor[i] == '.' ? ',' : aValor[i];
    r.push_back(c);
    // Counts the characters from this one to the comma, both included. In "1234.50" inteiro is 5,
    // so the "1" has 5 and gets a dot after it: "1.234,50". In "-123.40" the sign has 5 as well,
    // and is left without one. Beyond the comma the unsigned subtraction wraps, so the count has
    // meaning only together with the i < inteiro test.
    const std::size_t colocados = inteiro - i;
    if (i < inteiro && colocados >= 5 && (colocados - 5) % 3 == 0 && c != '-') r.push_back('.');
  }
  return r;
}

namespace {

std::string ValorTratado(const std::string& aTag, const std::string& aValor, bool aConverter,
                         const std::string& aLineDelimiter, IkroVexaUtils& aUtils) {
  // The value comes back inside its own tag, so that the result can be searched again with
  // GetValueTag. For an empty value it is "<tag></tag>", a form GetDadosVeicTransp and
  // GetDadosLocal compare against to see that a group is absent.
  std::string r = "<" + aTag + ">" + aValor + "</" + aTag + ">";
  // The delimiter becomes a character reference before Unescape runs, so that it is decoded along
  // with the other escapes. An empty delimiter is skipped, as there is nothing to replace.
  if (aConverter && !aLineDelimiter.empty()) r = StringReplace(r, aLineDelimiter, "&#xD;");
  return aUtils.Unescape(r);
}

}  // namespace

// Counterpart of the member Tratado for callers without a builder: the value is searched for in
// aXml directly, where Tratado goes through the tag indexes first.
std::string GetValueTagTratado(const std::string& aTag, const std::string& aXml, bool aConverter,
                               const std::string& aLineDelimiter, IkroVexaUtils& aUtils) {
  return ValorTratado(aTag, GetValueTag(aTag, aXml), aConverter, aLineDelimiter, aUtils);
}

// Drops the markers and keeps what stands between them. Since it can only shorten the text,
// PopulaDataSet compares sizes to learn whether something was removed.
void TratarCDATA(std::string& aTexto) {
  // A whole note is copied only when it has a marker to drop.
  if (BuscaPor(aTexto, "<![", 2) != std::string::npos)
    aTexto = StringReplace(aTexto, "<![CDATA[", "", TReplaceFlag::ReplaceAll | TReplaceFlag::IgnoreCase);
  if (BuscaPor(aTexto, "]]>", 0) != std::string::npos)
    aTexto = StringReplace(aTexto, "]]>", "", TReplaceFlag::ReplaceAll);
}

// Word wrap for the observations: element 0 of the result is the text of the box, element 1 the
// continuation. Line breaks of the input are turned into blanks first, so the paragraphs flow
// together. Words are then gathered in linha, closed lines in box, and once cheio is set the
// remaining words go to the continuation without being wrapped.
std::vector<std::string> RetornarInfCplQuebraLinhaAutomatica(int aColunas, int aLinhas,
                                                             const std::string& aTexto) {
  std::vector<std::string> r(2);
  std::vector<std::string> box;
  std::string linha;
  bool cheio = false;
  std::string t = StringReplace(TextoLista(Linhas(aTexto)), kCRLF, " ");
  t = StringReplace(TextoLista(Linhas(t)), "  ", " ");
  t = TextoLista(Linhas(t));
  const auto palavras = SplitString(t, " ");
  // The box is measured in characters, columns times lines, rather than in rows, so the CR LF that
  // ends each closed line counts as well. Negative sizes are taken as zero before the cast to an
  // unsigned type.
  const auto capacidade = static_cast<std::size_t>(std::max(0, aColunas) * std::max(0, aLinhas));
  for (std::size_t k = 0; k < palavras.size(); ++k) {
    const std::string& w = palavras[k];
    const bool ultima = k + 1 == palavras.size();
    // Once set, cheio is not cleared again: the remaining words collect in linha and are handed
    // over at the last one.
    if (cheio) {
      linha += w + " ";
      if (ultima) r[1] += linha;
    } else if (static_cast<int>(Utf8Length(linha + w)) < aColunas) {
      // The test above is strict because a blank follows each word. With 10 columns, "abcd " plus
      // "efgh" is 9 characters and fits, which makes a line of exactly 10 with its blank; one more
      // letter starts a new line.
      linha += w + " ";
      if (ultima) {
        box.push_back(linha);
        r[0] = TextoLista(box);
        box.clear();
      }
    } else {
      // A blank linha is not stored, so a first word wider than the column opens no empty line
      // above itself. Such a word is not cut; it stands alone in its line.
      if (!Trim(linha).empty()) box.push_back(linha);
      cheio = Utf8Length(TextoLista(box) + linha + w) >= capacidade;
      linha = w + " ";
      // The last word has no later turn to be written in, so it is placed here: in the
      // continuation when the box has just filled up, otherwise as the last line of the box.
      if (ultima) {
        if (cheio)
          r[1] = linha;
        else
          box.push_back(linha);
        r[0] = TextoLista(box);
        box.clear();
      } else if (cheio) {
        // The box filled up at this word. Its closed lines are delivered now, and the word waiting
        // in linha opens the continuation. If nothing has been closed yet, the word itself goes to
        // the box and linha is emptied so that it is not printed twice.
        std::string lista = TextoLista(box);
        if (Trim(lista).empty()) {
          r[0] = linha;
          linha.clear();
        } else {
          r[0] = lista;
          box.clear();
        }
      }
    }
  }
  // Flattening the text turned the breaks around this heading into blanks; in the continuation
  // they are put back. The wording must stay the same as the heading GetDadosAdicionais writes, or
  // the replacement finds nothing.
  r[1] = StringReplace(r[1], "Observações destinadas ao Fisco: ", "\r\nObservações destinadas ao Fisco:\r\n");
  return r;
}

// ---- the builder ---------------------------------------------------------------

TkroNFeDanfeDados::TkroNFeDanfeDados(TVersaoManual aVersao) : fVersaoManual(aVersao) { CreateDataSets(); }

// The four datasets released first are the ones CreateDataSets links to FItens. Another detail
// linked to the items belongs in this list as well.
TkroNFeDanfeDados::~TkroNFeDanfeDados() {
  // Details go before their masters.
  for (auto* ds : {&FDI, &FVeic, &FRastro, &FMed}) ds->reset();
}

// Works in three passes that depend on each other: the datasets with their fields, then one data
// source for each, then the links, which look up the master's data source. The version decides
// which datasets exist: FRastro, FPagamento and FDI with Vm60(), FMed otherwise. The pointers of
// the other kind stay null, and the code that runs over the datasets skips them.
void TkroNFeDanfeDados::CreateDataSets() {
  auto novo = [](std::unique_ptr<TkroDataSet>& aDs, const char* aNome,
                 std::initializer_list<std::initializer_list<const char*>> aListas, bool aOrdem) {
    aDs = std::make_unique<TkroDataSet>();
    aDs->SetName(aNome);
    for (const auto& l : aListas) AddFields(*aDs, l);
    // The link field is added after the dataset's own fields, so the positions of the listed
    // fields do not depend on it.
    if (aOrdem) AddFields(*aDs, {kOrdem});
    aDs->CreateDataSet();
  };
  novo(FDados, "Dados", {kCamposDados}, true);
  if (Vm60())
    novo(FItens, "DadosItens", {kCamposItens1, {"ItemCProdANVISA"}, kCamposItens2, kCamposItens60}, true);
  else
    novo(FItens, "DadosItens", {kCamposItens1, kCamposItens2}, true);
  novo(FVolume, "vol", {kCamposVol}, true);
  novo(FCobranca, "DadosCobranca", {kCamposCobranca}, true);
  novo(FFatura, "DadosFatura", {kCamposFatura}, true);
  if (Vm60())
    novo(FRastro, "DadosLotesRastreabilidade", {kCamposRastro}, true);
  else
    novo(FMed, "DadosLotesMedicamento", {kCamposMed}, true);
  novo(FVeic, "DadosVeiculosNovos", {kCamposVeic}, true);
  if (Vm60()) {
    novo(FPagamento, "DadosPagamento", {kCamposPagamento}, true);
    novo(FDI, "DadosDeclaracoesImportacao", {kCamposDI}, true);
  }
  novo(FRetirada, "DadosLocalRetirada", {kCamposLocal}, true);
  novo(FEntrega, "DadosLocalEntrega", {kCamposLocal}, true);
  novo(FRefNFe, "DadosNFeReferenciada", {kCamposRefNFe}, true);
  novo(FRefNF1A, "DadosNF1AReferenciada", {kCamposRefNF1A}, true);
  novo(FRefProdutor, "DadosNFProdutorRuralReferenciada", {kCamposRefProdutor}, true);
  novo(FRefCupom, "DadosCupomFiscalReferenciado", {kCamposRefCupom}, true);
  novo(FRefCTe, "DadosCTeReferenciado", {kCamposRefCTe}, true);

  // The sources are made from the list DataSets returns, so they cover just the datasets of this
  // version and keep the same order.
  for (TClientDataSet* ds : DataSets()) FSources.push_back(std::make_unique<TDataSource>(ds));
  // Index and master fields get the same list, since a detail is looked up by the fields it is
  // sorted on. Null means that this version has no such dataset.
  auto ligar = [this](TClientDataSet* aDetalhe, TClientDataSet* aMestre, const char* aCampos) {
    if (!aDetalhe) return;
    aDetalhe->SetMasterSource(DataSourceOf(aMestre));
    aDetalhe->SetIndexFieldNames(aCampos);
    aDetalhe->SetMasterFields(aCampos);
  };
  for (TClientDataSet* ds :
       {FItens.get(), FVolume.get(), FCobranca.get(), FFatura.get(), FPagamento.get(), FRetirada.get(),
        FEntrega.get(), FRefNFe.get(), FRefNF1A.get(), FRefProdutor.get(), FRefCupom.get(), FRefCTe.get()})
    ligar(ds, FDados.get(), kOrdem);
  // Item numbers start again in each note, so the item alone would join records of different
  // notes; the note's order makes the pair unique within a batch.
  for (TClientDataSet* ds : {FMed.get(), FRastro.get(), FVeic.get(), FDI.get()})
    ligar(ds, FItens.get(), "OrdemNota;Item");
}

// The one list of datasets: sources are created and records emptied by running over it. A new
// dataset has to be added here to be cleared between two runs. The pointers remain owned by the
// builder.
std::vector<TClientDataSet*> TkroNFeDanfeDados::DataSets() const {
  std::vector<TClientDataSet*> r;
  for (const auto* p :
       {&FDados, &FItens, &FVolume, &FCobranca, &FFatura, &FMed, &FRastro, &FVeic, &FPagamento, &FDI,
        &FRetirada, &FEntrega, &FRefNFe, &FRefNF1A, &FRefProdutor, &FRefCupom, &FRefCTe})
    if (*p) r.push_back(p->get());
  return r;
}

// Gives a pointer still owned by FSources, or null for a null or foreign dataset.
TDataSource* TkroNFeDanfeDados::DataSourceOf(const TClientDataSet* aDataSet) const {
  if (!aDataSet) return nullptr;
  for (const auto& s : FSources)
    if (s->DataSet() == aDataSet) return s.get();
  return nullptr;
}

// CheckBrowseMode comes first because a run that ended in an exception, for example on a bad
// access key, leaves the master record in the middle of an append.
void TkroNFeDanfeDados::LimparDataSets() {
  for (TClientDataSet* ds : DataSets()) {
    ds->CheckBrowseMode();
    ds->EmptyDataSet();
  }
}

// Counts in Xml each time. The fNotas list would not do, as it is filled only while PopulaDataSet
// runs.
int TkroNFeDanfeDados::GetNumNotas() const { return TkroNFeXmlUtils::GetNumNotasXPath(Xml); }

// The states' table with "EX" for abroad, as the contingency code writes it.
std::string TkroNFeDanfeDados::GetUFCode(const std::string& aUF) const {
  return SameText(aUF, "EX") ? "99" : GetCodeUF(aUF);
}

// Made on first use and released at the end of PopulaDataSet, after which the next call makes a
// new one. A reference taken here must therefore not be kept across a population.
IkroVexaUtils& TkroNFeDanfeDados::GetVexaUtils() {
  if (!FUtils) FUtils = CreateVexaUtils();
  return *FUtils;
}

void GravarCampo(TClientDataSet& aDs, std::string_view aField, std::string_view aValue) {
  aDs.FieldByName(aField).SetAsString(aValue);
}

// A small cache of field lookups keyed by where the name is stored and by the dataset. A hit is
// accepted only if the dataset and the field's name both match, so names built in temporary
// strings, whose memory may be reused for another name, cannot reach the wrong field; a collision
// costs one more FieldByName.
TField& TkroNFeDanfeDados::Campo(TClientDataSet& aDs, std::string_view aField) {
  // Most names are literals: the same text at the same place, looked up once.
  const auto lugar =
      reinterpret_cast<std::uintptr_t>(aField.data()) ^ (reinterpret_cast<std::uintptr_t>(&aDs) >> 4);
  // The shift folds the higher address bits into the lower ones before the remainder is taken,
  // which spreads neighbouring literals over the slots.
  TCampoVisto& visto = fCamposVistos[(lugar ^ (lugar >> 9)) % fCamposVistos.size()];
  if (visto.DataSet == &aDs && visto.Campo->FieldName() == aField) return *visto.Campo;
  TField& campo = aDs.FieldByName(aField);
  visto = {&aDs, &campo};
  return campo;
}

void TkroNFeDanfeDados::Put(TClientDataSet& aDs, std::string_view aField, std::string_view aValue) {
  Campo(aDs, aField).SetAsString(aValue);
}

std::string TkroNFeDanfeDados::Get(const TClientDataSet& aDs, std::string_view aField) {
  return aDs.FieldByName(aField).AsString();
}

// Callers cut a group out with this and then read tags inside the result. Tags such as CNPJ, UF or
// xNome occur in several groups of a note, and reading them from the whole text could return
// another party's value.
std::string TkroNFeDanfeDados::Tratado(const std::string& aTag, const std::string& aXml, bool aConverter) {
  return ValorTratado(aTag, Valor(aTag.c_str(), aXml), aConverter, LineDelimiter, GetVexaUtils());
}

bool TemVersao(const std::string& aXml, std::string_view aVersao) {
  // ContainsText(aXml, "versao=\"" + aVersao + "\""), found from the quotes:
  // they have no letter case and are few in a note, its letters are many.
  const std::size_t n = aXml.size();
  // Each quote is tried as the opening one. In versao="4.00" it stands at 7, after the seven
  // characters of the name and the equals sign, and the closing one at 7 + 4 + 1 = 12. The version
  // must match exactly, the word before it in either letter case.
  for (std::size_t q = aXml.find('"'); q != std::string::npos; q = aXml.find('"', q + 1))
    if (q >= 7 && q + aVersao.size() + 1 < n && aXml[q + aVersao.size() + 1] == '"' &&
        aXml.compare(q + 1, aVersao.size(), aVersao) == 0 &&
        SameText(std::string_view(aXml).substr(q - 7, 7), "versao="))
      return true;
  return false;
}

// Tests for these two versions and no others, so a further layout has to be added here.
// GetDadosIdNF depends on it to choose between the date tags with a time and the older ones
// without.
bool TkroNFeDanfeDados::Versao310OuMaior() const {
  return TemVersao(fXmlNF, "3.10") || TemVersao(fXmlNF, "4.00");
}

// ---- run over the notes ----------------------------------------------------------

namespace {

// An XML declaration may stand only at the very start of a document, so these are removed before
// the notes are wrapped in a root. Each spelling is matched as a whole, apart from letter case.
const char* const kDeclaracoes[] = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>", "<?xml version=\"1.0\" ?>",
                                    "<?xml version=\"1.0\"?>"};

// The order of the nodes this selects is the index of a note throughout the run: fNotas,
// fAprovadas and the XPath positions all count along it.
constexpr const char* kNotas = "//vlx:infNFe";

// The protocol document of the aIndice-th note (from 0), the first node this selects.
std::string XPathAprovada(int aIndice) {
  // XPath positions start at 1, hence the increment: index 0 asks for (//vlx:infNFe)[1]. The
  // parentheses make the position count over the whole batch instead of within each parent. A note
  // outside an nfeProc selects nothing.
  return "(//vlx:infNFe)[" + IntToStr(aIndice + 1) + "]/ancestor::vlx:nfeProc[1]";
}

// Keeps a text parsed in the utilities' cache while it is queried; a node of
// the batch (the first aXpath selects) is taken from the batch's tree.
class TCacheXPath {
 public:
  TCacheXPath(IkroVexaUtils& aUtils, const std::string& aXml, const std::string* aLote = nullptr,
              const std::string& aXpath = {})
      : FUtils(aUtils), FXml(aXml) {
    if (aLote)
      FUtils.PreAddXPathCacheOfNode(FXml, *aLote, aXpath, NFeXPathNamespace, 0);
    else
      FUtils.PreAddXPathCache(FXml);
  }
  // The text is removed under the same value it was added with. FXml is a copy of its own because
  // the builder may change fXmlNF while the entry is alive; copying the object is ruled out, since
  // each copy would remove the entry again.
  ~TCacheXPath() { FUtils.RemovePreAddedXPathCache(FXml); }
  TCacheXPath(const TCacheXPath&) = delete;
  TCacheXPath& operator=(const TCacheXPath&) = delete;

 private:
  IkroVexaUtils& FUtils;
  std::string FXml;
};

// cStat of a denied note.
bool Denegada(const std::string& aCStat) { return aCStat == "110" || aCStat == "301" || aCStat == "302"; }

}  // namespace

// Fills the datasets from Xml and leaves them ready for the report. Xml itself is altered: it
// loses its declarations and gains the root element. Invalid XML, a failed validation or a bad
// access key ends the run with an exception, and the datasets may then hold part of the batch
// until the next run empties them.
void TkroNFeDanfeDados::PopulaDataSet() {
  // The parsed notes go once the datasets hold them: a large note's tree would
  // otherwise stay while the report is built from the datasets.
  struct TEsquecer {
    // The members are references to the builder's own state, cleaned by the destructor on a normal
    // end and on an exception alike. The object is declared before the loop so that it is
    // destroyed after a note's cacheNota, whose destructor still calls the utilities.
    std::unique_ptr<IkroVexaUtils>& Utils;
    TkroIndiceTags& Nota;
    bool& Arvore;
    std::function<void()>& Fixar;
    ~TEsquecer() {
      Nota.Limpar();
      Arvore = false;
      Fixar = nullptr;
      Utils.reset();
    }
  } esquecer{FUtils, fIndiceNota, fArvoreDoLote, fFixarNota};
  fIndiceNota.Limpar();
  LimparDataSets();
  // Every declaration starts with "<?": a text without one is not copied.
  if (BuscaPor(Xml, "<?", 1) != std::string::npos)
    for (const char* d : kDeclaracoes)
      Xml = StringReplace(Xml, d, "", TReplaceFlag::ReplaceAll | TReplaceFlag::IgnoreCase);
  // Several notes may follow one another in Xml; one root around them makes a single well-formed
  // document out of the batch.
  Xml = "<root>" + Xml + "</root>";
  IkroVexaUtils& utils = GetVexaUtils();
  // The notes are read from the text where it provably gives what the tree
  // would; the tree is made only for what the text cannot answer.
  fArvoreDoLote = false;
  // On success the text alone has given both lists. Otherwise the tree is built first, so that the
  // validity check and the node selection share one parse.
  if (!LerNotasDoTexto(Xml, fNotas, fAprovadas)) {
    ArvoreDoLote();  // the check then reads the same tree
    if (!utils.IsValidXml(Xml))
      throw EkroNFeExportarPreverDanfeException("XML para exportação do Danfe inválido.", "");
    utils.XPathSelectNodeList(Xml, kNotas, fNotas, NFeXPathNamespace, false);
    // An entry without a value means "not asked yet"; NotaAprovada fills it on demand.
    fAprovadas.assign(fNotas.size(), std::nullopt);
  }
  // Runs before the first record is appended, so a rejected batch leaves the datasets empty.
  if (ValidarRegrasNegocio) ValidarXmlEntrada();

  std::vector<std::string>& notas = fNotas;
  for (std::size_t i = 0; i < notas.size(); ++i) {
    // Counts from 1 and is written to each record of the note as its link value. Where a position
    // in the batch is needed, the code takes one off again.
    fOrdemNota = static_cast<int>(i) + 1;
    fXmlNF = EscolherNota(static_cast<int>(i));
    // Read for many tags, most of them outside the items: looked up, not
    // searched for through every item.
    fIndiceNota.IndexarPrimeiras(fXmlNF);
    // A note of the batch is read from its text or the batch's tree; another
    // text (its protocol document) is kept parsed, from the first question
    // its text does not answer, while it is read.
    fNotaDoLote = fXmlNF == notas[i];
    // Lives for one turn of the loop, so the note's text leaves the cache before the next note is
    // read. It stays empty if no question needs the tree.
    std::optional<TCacheXPath> cacheNota;
    fNotaProtocolo = false;
    if (!fNotaDoLote) {
      const bool protocolo = fXmlNF == NotaAprovada(static_cast<int>(i));
      // Marks fXmlNF as the unaltered protocol document, the condition under which
      // NotaSoNoProtocolo may compare it with the note. It is taken back below once markers are
      // dropped.
      fNotaProtocolo = protocolo;
      // Parsed only when a question needs its tree.
      fFixarNota = [this, &cacheNota, &utils, protocolo, i, texto = fXmlNF] {
        // The protocol document is taken as a node out of the batch's tree, which must therefore
        // exist first.
        if (protocolo) ArvoreDoLote();
        cacheNota.emplace(utils, texto, protocolo ? &Xml : nullptr,
                          protocolo ? XPathAprovada(static_cast<int>(i)) : std::string());
      };
    }
    TClientDataSet& dados = *FDados;
    dados.Append();
    // Written straight after the append because the volume dataset follows the pending master by
    // this value; the counts in the volume steps depend on it.
    Put(dados, kOrdem, IntToStr(fOrdemNota));
    GetDadosEmitente();
    GetDadosDestinatario();
    GetDadosChaveNF();
    // Stores the volumes that the next two calls read: GetDadosVolumeTransp adds them up, and
    // GetDadosAdicionais lists them in the observations.
    GetDadosVolumeTranspData();
    GetDadosVolumeTransp();
    GetDadosAdicionais();
    // The steps above read the text with its CDATA markers, those below without them. The size
    // tells whether the text changed; if so the index, built on the old text, must be made again.
    const std::size_t antes = fXmlNF.size();
    TratarCDATA(fXmlNF);
    if (fXmlNF.size() != antes) {
      fIndiceNota.IndexarPrimeiras(fXmlNF);
      fNotaProtocolo = false;
    }
    // Markers dropped: another text from here on.
    if (fXmlNF.size() != notas[i].size()) fNotaDoLote = false;
    GetDadosEntrega();
    GetDadosIdNF();
    GetDadosCalcImposto();
    GetDadosTransp();
    GetDadosVeicTransp();
    GetDadosTotalISSQN();
    GetDadosRetTrib();
    GetDadosTroco();
    // Has to follow GetDadosIdNF, which may have written the homologation phrase to the same
    // field: the preview notice takes its place.
    if (!ValidarRegrasNegocio) Put(dados, "FraseHomologacao", "PREVISÃO DE DANFE. SEM VALOR FISCAL");
    if (ImprimirTarjaCancelada) Put(dados, "TarjaCancelada", "CANCELADA");
    // A denied note is stamped whatever the options say: it has no fiscal value.
    const std::string protocolo = NotaAprovada(static_cast<int>(i));
    if (ImprimirTarjaDenegada || Denegada(GetValueTag("cStat", protocolo))) {
      std::string motivo = GetValueTag("xMotivo", protocolo);
      // The reason comes from the protocol document if it has one, otherwise from the text being
      // printed.
      if (motivo.empty()) motivo = Valor("xMotivo", fXmlNF);
      Put(dados, "TarjaDenegada", std::string("NFe SEM VALOR FISCAL") + kCRLF + motivo);
    }
    if (!ConfigTextoRodapeEsq.empty()) Put(dados, "ConfigTextoRodapeEsq", ConfigTextoRodapeEsq);
    if (!ConfigTextoRodapeDir.empty()) Put(dados, "ConfigTextoRodapeDir", ConfigTextoRodapeDir);
    // The details below read the note number from this record and are linked to it, so it is
    // posted before they are added.
    dados.Post();
    // Items and references get the batch's text of the note, not fXmlNF, which may be the protocol
    // document or have lost its markers. Their fallback queries address the note's node in the
    // batch and need the matching text.
    GetDadosItens(notas[i]);
    GetDadosReferencias(notas[i]);
    GetDadosDuplicata();
    GetDadosFatura();
    if (Vm60()) GetDadosPagamento();
    GetDadosLocal(*FRetirada, "retirada");
    GetDadosLocal(*FEntrega, "entrega");
    // The function holds a reference to cacheNota, which ends with this turn of the loop, so it
    // must not be left behind for the next note.
    fFixarNota = nullptr;
  }
  fXmlNF.clear();
  fNotaDoLote = false;
  fNotas.clear();
  fAprovadas.clear();
}

// aXpath (from descendant-or-self::) on aTexto, or, when aTexto is the
// batch's text of the current note, on that note's node of the batch.
bool TkroNFeDanfeDados::SelecionarNaNota(const std::string& aTexto, bool aDoLote, const char* aXpath,
                                         std::vector<std::string>& aNos, bool aConteudo) {
  // Returns whether something was selected, which GetDadosChaveNF relies on before it takes the
  // first result. With aDoLote the current note is addressed by its position in the batch and
  // aTexto is not read, so the flag may be set only for the batch's own text.
  IkroVexaUtils& utils = GetVexaUtils();
  if (aDoLote) {
    ArvoreDoLote();
    return utils.XPathSelectNodeListAt(Xml, kNotas, fOrdemNota - 1, aXpath, aNos, NFeXPathNamespace,
                                       aConteudo);
  }
  // The pending parse is moved out and cleared before it runs, so it takes place once, at the
  // first query about this note, even if it throws.
  if (fFixarNota) {
    auto fixar = std::move(fFixarNota);
    fFixarNota = nullptr;
    fixar();
  }
  return utils.XPathSelectNodeList(aTexto, aXpath, aNos, NFeXPathNamespace, aConteudo);
}

// Any step may ask for the tree; the flag keeps it to one parse for a run. Xml must not change
// once this has been called, because the text identifies the cached tree.
void TkroNFeDanfeDados::ArvoreDoLote() {
  if (fArvoreDoLote) return;
  GetVexaUtils().PreAddXPathCache(Xml);
  fArvoreDoLote = true;
}

std::string TkroNFeDanfeDados::NotaAprovada(int aIndice) {
  // Validation, the choice of the note text and the stamps all ask for it.
  const auto i = static_cast<std::size_t>(aIndice);
  // An empty answer is remembered as well: the optional tells "has no protocol document" from "not
  // asked yet", so such a note is not queried again.
  if (i < fAprovadas.size() && fAprovadas[i]) return *fAprovadas[i];
  std::string r;
  ArvoreDoLote();
  GetVexaUtils().XPathSelectSingleNode(Xml, XPathAprovada(aIndice), r, NFeXPathNamespace, false);
  if (i < fAprovadas.size()) fAprovadas[i] = r;
  return r;
}

// Gives the text of the note itself when aNome can be looked for there instead of in the whole
// protocol document, or null when the tree must be asked. If "infNFe" occurs twice in both texts,
// the two are the note's own tags; an element such as infNFeSupl beside the note raises the
// document's count and gives null. The pointer goes into fNotas and is valid only during the run.
const std::string* TkroNFeDanfeDados::NotaSoNoProtocolo(std::string_view aNome, std::size_t aRara) const {
  const auto i = static_cast<std::size_t>(fOrdemNota - 1);
  if (!fNotaProtocolo || i >= fNotas.size()) return nullptr;
  // The note is part of its protocol document as the tree writes both: the
  // word no more often in the document than in the note lies only in it.
  auto vezes = [&](const std::string& aTexto) {
    std::size_t n = 0;
    for (std::size_t p = BuscaPor(aTexto, aNome, aRara); p != std::string::npos;
         p = BuscaPor(aTexto, aNome, aRara, p + 1))
      ++n;
    return n;
  };
  return vezes(fXmlNF) == vezes(fNotas[i]) ? &fNotas[i] : nullptr;
}

// An index outside the list gives an empty text instead of reading past the end.
std::string TkroNFeDanfeDados::NotaInfNFe(int aIndice) const {
  if (aIndice < 0 || static_cast<std::size_t>(aIndice) >= fNotas.size()) return {};
  return fNotas[static_cast<std::size_t>(aIndice)];
}

// Emission types 1, 3, 6 and 7 are read from the protocol document if there is one. Type 4 is too,
// but only if that document contains nProt, whose number and time are then stored for the DPEC. In
// the other cases, and whenever the business rules are switched off, the bare infNFe is used.
std::string TkroNFeDanfeDados::EscolherNota(int aIndice) {
  // Each note is judged by its own emission type and read from its own
  // protocol document, never from another note's.
  if (ValidarRegrasNegocio) {
    const int tpEmis = GetTpEmis(aIndice);
    if (tpEmis == 1 || tpEmis == 3 || tpEmis == 6 || tpEmis == 7) {
      std::string proc = NotaAprovada(aIndice);
      if (!proc.empty()) return proc;
    } else if (tpEmis == 4) {
      std::string proc = NotaAprovada(aIndice);
      if (proc.find("nProt") != std::string::npos) {
        ProtocoloDPEC = GetValueTag("nProt", proc);
        DataHoraDPEC = GetValueTag("dhRecbto", proc);
        return proc;
      }
    }
  }
  return NotaInfNFe(aIndice);
}

// ---- master record ---------------------------------------------------------------

void TkroNFeDanfeDados::GetDadosIdNF() {
  TClientDataSet& d = *FDados;
  const std::string ide = Tratado("ide", fXmlNF, false);
  const bool v310 = Versao310OuMaior();
  const std::string tpEmis = GetValueTag("tpEmis", ide);
  Put(d, "tpEmis", tpEmis);
  Put(d, "NatOper", GetValueTag("natOp", ide));
  Put(d, "Serie", GetValueTag("serie", ide));
  // The layouts 3.10 and 4.00 carry date and time in dhEmi and dhSaiEnt, the older ones a plain
  // date in dEmi and dSaiEnt, so both the tag and the conversion depend on the version.
  if (v310) {
    Put(d, "DtEmissao", ConverteDataComVersaoNFe(GetValueTag("dhEmi", ide), "3.10"));
    Put(d, "DtSaida", ConverteDataComVersaoNFe(GetValueTag("dhSaiEnt", ide), "3.10"));
  } else {
    Put(d, "DtEmissao", ConverteDataComVersaoNFe(GetValueTag("dEmi", ide), "2.00"));
    Put(d, "DtSaida", ConverteDataComVersaoNFe(GetValueTag("dSaiEnt", ide), "2.00"));
  }
  // The detail steps read the number back from this field, so that their records show it in the
  // same form as the master.
  Put(d, "nNF", GetVexaUtils().Czro(GetValueTag("nNF", ide), 9));
  Put(d, "indPag", GetValueTag("indPag", ide));
  Put(d, "imprimirDuplicata", ImprimirDuplicata ? "1" : "0");
  Put(d, "imprimirLocalRetiradaEntrega", ImprimirLocalRetiradaEntrega ? "1" : "0");
  if (GetValueTag("tpAmb", ide) == "2") Put(d, "FraseHomologacao", FraseHomologacao);
  if (tpEmis != "1") Put(d, "FraseContingencia", FraseContingencia);
}

// Name and address of a party, the same fields under the prefix "Emit" or "Dest".
void TkroNFeDanfeDados::PutParte(const char* aPrefixo, const std::string& aGrupo, const char* aCampoFone) {
  TClientDataSet& d = *FDados;
  auto v = [&](const char* aTag) { return GetValueTag(aTag, aGrupo); };
  const std::string p = aPrefixo;
  // The left names are completed with the prefix: "Nome" becomes "EmitNome" or "DestNome". A field
  // added here must exist under both prefixes.
  static const std::pair<const char*, const char*> kCampos[] = {
      {"Nome", "xNome"}, {"Logradouro", "xLgr"}, {"Numero", "nro"}, {"Bairro", "xBairro"},   {"Mun", "xMun"},
      {"UF", "UF"},      {"Cep", "CEP"},         {"Pais", "xPais"}, {"Complemento", "xCpl"}, {"IE", "IE"}};
  for (const auto& [campo, tag] : kCampos) Put(d, p + campo, v(tag));
  // The comma is written even when street and number are both empty.
  Put(d, p + "End", v("xLgr") + ", " + v("nro"));
  // The phone field is passed in by name because it does not follow the prefix pattern: "EmitFone"
  // for one party, "DestFoneFax" for the other.
  Put(d, aCampoFone, v("fone"));
}

void TkroNFeDanfeDados::GetDadosEmitente() {
  TClientDataSet& d = *FDados;
  const std::string emit = Tratado("emit", fXmlNF, false);
  auto v = [&](const char* aTag) { return GetValueTag(aTag, emit); };
  PutParte("Emit", emit, "EmitFone");
  Put(d, "EmitFantasia", v("xFant"));
  // CPF goes first here and CNPJ is used when it is empty; the other parties are asked in the
  // opposite order.
  Put(d, "EmitCNPJ", v("CPF").empty() ? v("CNPJ") : v("CPF"));
  Put(d, "EmitIEST", v("IEST"));
  Put(d, "EmitIM", v("IM"));
  Put(d, "EmitCRT", v("CRT"));
}

void TkroNFeDanfeDados::GetDadosDestinatario() {
  TClientDataSet& d = *FDados;
  const std::string dest = Tratado("dest", fXmlNF, false);
  auto v = [&](const char* aTag) { return GetValueTag(aTag, dest); };
  PutParte("Dest", dest, "DestFoneFax");
  // The first non-empty one of foreign identification, CNPJ and CPF is printed. An idEstrangeiro
  // tag that is present but empty falls through to the other two.
  std::string id = v("idEstrangeiro");
  if (id.empty()) id = v("CNPJ");
  if (id.empty()) id = v("CPF");
  Put(d, "DestCNPJ", id);
  Put(d, "DestIndIE", v("indIEDest"));
  Put(d, "DestEmail", v("email"));
}

void TkroNFeDanfeDados::GetDadosChaveNF() {
  // The bar code and the key box must say what the note is: no cut, no filler.
  // Read through the builder's parsed note, not a parse of its own.
  std::string chave;
  // The text is tried first: IdDaNota answers when the note's start tag has the expected form.
  // Otherwise the tree is queried, and if that selects nothing the key stays empty and is rejected
  // below. The first three characters of the Id, the "NFe" prefix, are cut off in both cases.
  std::vector<std::string> ids;
  // Read from the note's text: the note itself, or the one note of its nfeProc.
  const std::string* nota = fNotaDoLote ? &fXmlNF : NotaSoNoProtocolo("infNFe", 2);
  if (const auto id = nota ? IdDaNota(*nota) : std::nullopt)
    chave = Utf8Copy(*id, 3, id->size());
  else if (SelecionarNaNota(fXmlNF, fNotaDoLote, "descendant-or-self::vlx:infNFe/@Id", ids, true))
    chave = Utf8Copy(ids.front(), 3, ids.front().size());
  // An empty key fails the length test, so a note without an Id is stopped here as well. The
  // exception ends the whole population, not just this note.
  if (chave.size() != 44 || chave.find_first_not_of("0123456789") != std::string::npos)
    throw EkroNFeReportException(
        Format("Chave de acesso \"%s\" inválida para o DANFE: deve ter 44 dígitos.", {chave}),
        DiretorioLogErro);
  Put(*FDados, "CodBarra", chave);
}

// Fills the delivery fields of the master record. The delivery dataset gets its own, fuller record
// from GetDadosLocal after the master is posted.
void TkroNFeDanfeDados::GetDadosEntrega() {
  TClientDataSet& d = *FDados;
  const std::string g = Tratado("entrega", fXmlNF, false);
  auto v = [&](const char* aTag) { return GetValueTag(aTag, g); };
  Put(d, "EntCNPJ", v("CNPJ").empty() ? v("CPF") : v("CNPJ"));
  Put(d, "EntEnd", v("xLgr"));
  Put(d, "EntNumero", v("nro"));
  Put(d, "EntComplemento", v("xCpl"));
  Put(d, "EntBairro", v("xBairro"));
  Put(d, "EntMun", v("xMun"));
  Put(d, "EntUF", v("UF"));
}

void TkroNFeDanfeDados::GetDadosCalcImposto() {
  TClientDataSet& d = *FDados;
  const std::string g = Tratado("total", fXmlNF, false);
  static const std::pair<const char*, const char*> kTotais[] = {{"BaseCalcIcms", "vBC"},
                                                                {"ValorIcms", "vICMS"},
                                                                {"BaseCalcIcmsSubs", "vBCST"},
                                                                {"ValorIcmsSubs", "vST"},
                                                                {"ValorIcmsDeson", "vICMSDeson"},
                                                                {"ValorFCP", "vFCP"},
                                                                {"ValorFCPST", "vFCPST"},
                                                                {"ValorFCPSTRet", "vFCPSTRet"},
                                                                {"ValorTotProd", "vProd"},
                                                                {"ValorFrete", "vFrete"},
                                                                {"ValorSeguro", "vSeg"},
                                                                {"Desconto", "vDesc"},
                                                                {"OutrasDesp", "vOutro"},
                                                                {"ValorII", "vII"},
                                                                {"ValorIPI", "vIPI"},
                                                                {"ValorIPIDevol", "vIPIDevol"},
                                                                {"ValorTotNota", "vNF"},
                                                                {"ValorTotCOFINS", "vCOFINS"},
                                                                {"ValorTotPIS", "vPIS"},
                                                                {"ValorTotTrib", "vTotTrib"}};
  // An empty total prints as "0,00", so totals that do not apply to a note still show an amount.
  for (const auto& [campo, tag] : kTotais) Put(d, campo, VirgulaDecimal(GetValueTag(tag, g)));
}

void TkroNFeDanfeDados::GetDadosTotalISSQN() {
  TClientDataSet& d = *FDados;
  // Read from its own group because vBC is also the name of the ICMS base within "total".
  const std::string g = Tratado("ISSQNtot", fXmlNF, false);
  Put(d, "ValorTotServ", VirgulaDecimal(GetValueTag("vServ", g)));
  Put(d, "BaseCalcISSQN", VirgulaDecimal(GetValueTag("vBC", g)));
  Put(d, "ValorTotISSQN", VirgulaDecimal(GetValueTag("vISS", g)));
  Put(d, "vISSRet", VirgulaDecimal(GetValueTag("vISSRet", g)));
}

void TkroNFeDanfeDados::GetDadosRetTrib() {
  const std::string g = Tratado("retTrib", fXmlNF, false);
  for (const char* tag : {"vRetPIS", "vRetCOFINS", "vRetCSLL", "vBCIRRF", "vIRRF", "vBCRetPrev", "vRetPrev"})
    Put(*FDados, tag, VirgulaDecimal(GetValueTag(tag, g)));
}

void TkroNFeDanfeDados::GetDadosTroco() {
  // Change is read from the payment group with Vm60(); for the other versions the field gets a
  // fixed zero amount.
  Put(*FDados, "vTroco",
      Vm60() ? VirgulaDecimal(GetValueTag("vTroco", Tratado("pag", fXmlNF, false))) : "0,00");
}

void TkroNFeDanfeDados::GetDadosTransp() {
  TClientDataSet& d = *FDados;
  const std::string g = Tratado("transp", fXmlNF, false);
  auto v = [&](const char* aTag) { return GetValueTag(aTag, g); };
  // Taken from the note's text between the plain transp tags, without the unescaping the other
  // fields go through. A group written with attributes in its start tag would not be found by this
  // cut.
  Put(d, "TraModFrete", GetValueTag("modFrete", Trecho(fXmlNF, "<transp>", "</transp>")));
  Put(d, "TraCNPJ", v("CNPJ").empty() ? v("CPF") : v("CNPJ"));
  Put(d, "TraNome", v("xNome"));
  Put(d, "TraIE", v("IE"));
  Put(d, "TraEnd", v("xEnder"));
  Put(d, "TraMun", v("xMun"));
  // Narrowed to the carrier's group, since the vehicle and trailer inside transp have a UF of
  // their own.
  Put(d, "TraUF", GetValueTag("UF", GetValueTag("transporta", g)));
}

void TkroNFeDanfeDados::GetDadosVeicTransp() {
  std::string g = Tratado("veicTransp", fXmlNF, false);
  // The trailer's data stands in when the note has no vehicle data; the text compared with is what
  // Tratado returns for an empty group.
  if (g == "<veicTransp></veicTransp>") g = Tratado("reboque", fXmlNF, false);
  Put(*FDados, "VeiCodigoANTT", GetValueTag("RNTC", g));
  Put(*FDados, "VeiPlaca", GetValueTag("placa", g));
  Put(*FDados, "VeiUF", GetValueTag("UF", g));
}

void TkroNFeDanfeDados::GetDadosVolumeTranspData() {
  // Worked out from the note's text because the master's number field is still empty at this
  // point: GetDadosIdNF runs later.
  const std::string nNF = GetVexaUtils().Czro(GetValueTag("nNF", Valor("ide", fXmlNF)), 9);
  const std::string faixa = Trecho(fXmlNF, "<transp>", "</transp>");
  TClientDataSet& vol = *FVolume;
  for (std::size_t p = faixa.find("<vol>"); p != std::string::npos; p = faixa.find("<vol>", p + 1)) {
    std::size_t fim = faixa.find("</vol>", p);
    // A volume without an end tag ends the loop, and the ones stored before it are kept.
    if (fim == std::string::npos) break;
    // 6 is the length of "</vol>", so the piece includes its end tag.
    const std::string t = faixa.substr(p, fim - p + 6);
    vol.Append();
    Put(vol, kOrdem, IntToStr(fOrdemNota));
    Put(vol, "nNF", nNF);
    Put(vol, "VolQuantidade", GetValueTag("qVol", t));
    Put(vol, "VolEspecie", GetValueTag("esp", t));
    Put(vol, "VolMarca", GetValueTag("marca", t));
    Put(vol, "VolNumeracao", GetValueTag("nVol", t));
    const std::string pesoL = GetValueTag("pesoL", t), pesoB = GetValueTag("pesoB", t);
    // An absent weight stays blank; handed to VirgulaDecimal it would print as "0,00".
    Put(vol, "VolPesoLiquido", pesoL.empty() ? "" : VirgulaDecimal(pesoL));
    Put(vol, "VolPesoBruto", pesoB.empty() ? "" : VirgulaDecimal(pesoB));
    vol.Post();
    p = fim;
  }
}

void TkroNFeDanfeDados::GetDadosVolumeTransp() {
  TClientDataSet& vol = *FVolume;
  TClientDataSet& d = *FDados;
  static const char* const kCampos[] = {"VolQuantidade", "VolEspecie",   "VolMarca",
                                        "VolNumeracao",  "VolPesoBruto", "VolPesoLiquido"};
  // The volume view follows the pending master record: only this note's.
  const int n = vol.RecordCount();
  if (n == 0) return;
  // A single volume, or printing of volumes switched off, copies one record as it is. With the
  // option off and several volumes, that is the last one.
  if (!ImprimirVolume || n == 1) {
    ImprimirVolume ? vol.First() : vol.Last();
    for (const char* c : kCampos) Put(d, c, Get(vol, c));
    return;
  }
  // Several volumes are added up for the one line of the transport box. A quantity that is not a
  // number is left out of the sum. The weights were stored in display form and are read back:
  // "1.234,500" and "10,000" give 1244.5, printed as "1.244,500".
  long double qtd = 0;
  double bruto = 0, liquido = 0;
  for (vol.First(); !vol.Eof(); vol.Next()) {
    if (auto q = Numero(Get(vol, "VolQuantidade"))) qtd += *q;
    bruto += NumeroExibido(Get(vol, "VolPesoBruto"));
    liquido += NumeroExibido(Get(vol, "VolPesoLiquido"));
  }
  // Kind, brand and numbering cannot be summed, so the box points to the complementary
  // information, where GetDadosAdicionais lists the volumes one by one under the same condition.
  Put(d, "VolEspecie", "VER INF. COMP.");
  Put(d, "VolMarca", "VER INF. COMP.");
  Put(d, "VolNumeracao", "VER INF. COMP.");
  // The loop below drops trailing zeros while a point is left: "3.500000" becomes "3.5" and
  // "10.000000" becomes "10". It stops once the point is gone, so the zeros of the whole part
  // remain.
  std::string q = FloatToStrDot(static_cast<double>(qtd), 6);
  while (q.find('.') != std::string::npos && (q.back() == '0' || q.back() == '.')) q.pop_back();
  Put(d, "VolQuantidade", q);
  Put(d, "VolPesoBruto", bruto > 0 ? FormatarPeso(bruto) : "");
  Put(d, "VolPesoLiquido", liquido > 0 ? FormatarPeso(liquido) : "");
}

// Builds the text of the complementary information from several sources, each switched by its own
// option, and has SeparaObservacoes divide it between the box and the continuation. It runs while
// fXmlNF still has its CDATA markers and therefore drops them from the parts itself.
void TkroNFeDanfeDados::GetDadosAdicionais() {
  TClientDataSet& d = *FDados;
  IkroVexaUtils& utils = GetVexaUtils();
  const std::string infAdic = Tratado("infAdic", fXmlNF, true);
  std::string fisco = GetValueTag("infAdFisco", infAdic);
  const std::string infCpl = GetValueTag("infCpl", infAdic);

  // Contributor observations, read from the group as it stands in the note.
  std::vector<std::string> obs;
  // The group is parsed here, so it is taken with its escapes in place; in the unescaped infAdic
  // above, a decoded "&" or "<" would break the parse. The values are unescaped one by one
  // afterwards.
  const std::string bruto = "<infAdic>" + Valor("infAdic", fXmlNF) + "</infAdic>";
  utils.XPathSelectNodeList(bruto, "//*[local-name()=\"obsCont\"]", obs, "", false);
  std::string observacoes;
  for (std::size_t i = 0; i < obs.size(); ++i) {
    std::string campo = TkroNFeXmlUtils::GetXMLAttribute(obs[i], "obsCont", "xCampo");
    std::string texto = utils.Unescape(GetValueTag("xTexto", obs[i]));
    // The first observation also goes to two fields of its own, whether or not ImprimirObsCont
    // lists the observations in the text.
    if (i == 0) {
      Put(d, "IdentCampo", campo);
      Put(d, "ContCampo", texto);
    }
    if (ImprimirObsCont) observacoes += " " + campo + ": " + texto + kCRLF;
  }
  TratarCDATA(fisco);
  TratarCDATA(observacoes);

  // The group is read once for the three fields and for the FCP and ICMS sharing messages further
  // down.
  const std::string total = Valor("total", fXmlNF);
  for (const char* tag : {"vICMSUFDest", "vFCPUFDest", "vICMSUFRemet"})
    Put(d, tag, VirgulaDecimal(GetValueTag(tag, total)));

  std::string duplicatas;
  // Looking for one nDup first spares the query for notes without instalments.
  if (ImprimirDuplicata && !Valor("nDup", fXmlNF).empty()) {
    std::vector<std::string> dups;
    SelecionarNaNota(fXmlNF, fNotaDoLote, "descendant-or-self::*[local-name()=\"dup\"]", dups, false);
    for (const auto& dup : dups)
      duplicatas += Format("Parcela Num.: %s, Venc.: %s, Valor: %s",
                           {GetValueTag("nDup", dup), DataVencimento(GetValueTag("dVenc", dup)),
                            VirgulaDecimal(GetValueTag("vDup", dup))}) +
                    kCRLF;
  }

  std::string fcp;
  // The block opens with a line break, and only amounts above zero get a line.
  if (MensagemFCP) {
    fcp = kCRLF;
    static const std::pair<const char*, const char*> kFCP[] = {{"vFCP", "Total FCP R$:"},
                                                               {"vFCPST", "Total FCP ST R$:"},
                                                               {"vFCPSTRet", "Total FCP ST Retido Ant. R$:"}};
    for (const auto& [tag, rotulo] : kFCP) {
      const std::string v = GetValueTag(tag, total);
      if (MaiorQueZero(v)) fcp += rotulo + VirgulaDecimal(v) + kCRLF;
    }
  }

  std::string partilha[3];
  if (MensagemPartilhaAutomatica) {
    static const std::pair<const char*, const char*> kPartilha[] = {
        {"vFCPUFDest", "\r\nTotal do ICMS relativo Fundo de Combate à Pobreza para a UF do destinatário: %s"},
        {"vICMSUFDest", "\r\nTotal do ICMS interestadual para a UF do destinatário: %s"},
        {"vICMSUFRemet", "\r\nTotal do ICMS interestadual para a UF do remetente: %s"}};
    for (int i = 0; i < 3; ++i) {
      const std::string v = GetValueTag(kPartilha[i].first, total);
      // An absent amount or one written "0.00" leaves its entry empty, and an empty entry adds
      // nothing when the text is joined.
      if (!v.empty() && v != "0.00") partilha[i] = Format(kPartilha[i].second, {VirgulaDecimal(v)});
    }
  }

  std::string volumes;
  TClientDataSet& vol = *FVolume;
  // The same condition as in GetDadosVolumeTransp, where the transport box refers the reader to
  // this list. Changing one without the other would leave that reference without its list.
  if (ImprimirVolume && vol.RecordCount() > 1)
    for (vol.First(); !vol.Eof(); vol.Next())
      volumes += Format("Esp.: %s Marca: %s Num.: %s",
                        {Get(vol, "VolEspecie"), Get(vol, "VolMarca"), Get(vol, "VolNumeracao")}) +
                 kCRLF;

  // RetornarInfCplQuebraLinhaAutomatica searches the continuation for this heading to restore its
  // line breaks, so the wording must be changed in both places.
  const std::string blocoFisco = fisco.empty() ? "" : "\r\nObservações destinadas ao Fisco:\r\n" + fisco;
  // The order decides what stays in the box: the parts at the front are printed there first, and
  // those at the end are the first to move to the continuation.
  const std::string texto = volumes + duplicatas + infCpl + blocoFisco + partilha[0] + partilha[1] +
                            partilha[2] + observacoes + fcp;
  std::string box, continuacao;
  SeparaObservacoes(texto, box, continuacao, InfCplMaxRow, InfCplMaxCol);
  // Markers in infCpl are dropped only here, after the split, so until then they count as text
  // when the lines are measured.
  TratarCDATA(box);
  TratarCDATA(continuacao);
  Put(d, "ObsContribuinte", box);
  Put(d, "ContinuaObsContribuinte", continuacao);
}

// Divides the text into what fits in aLinhas by aColunas and the rest. Both outputs are cleared
// first, so a short text leaves the continuation empty. It reads the exempted ICMS from fXmlNF and
// is thus tied to the note being populated.
void TkroNFeDanfeDados::SeparaObservacoes(const std::string& aTexto, std::string& aBox,
                                          std::string& aContinuacao, int aLinhas, int aColunas) {
  aBox.clear();
  aContinuacao.clear();
  std::string trabalho = aTexto;
  const std::string deson = VirgulaDecimal(GetValueTag("vICMSDeson", Tratado("ICMSTot", fXmlNF, true)));
  // With separators removed the display value is tested as a whole number: "0,00" becomes 000 and
  // is not above zero, "12,50" becomes 1250 and is. TextoLista ends the text with a break, which
  // puts the added sentence on a line of its own.
  if (MaiorQueZero(StringReplace(StringReplace(deson, ".", ""), ",", "")))
    trabalho = TextoLista(Linhas(aTexto)) + " Valor do ICMS Desonerado: " + deson;
  if (InfCplQuebrarLinhaAut) {
    auto r = RetornarInfCplQuebraLinhaAutomatica(aColunas, aLinhas, TextoLista(Linhas(trabalho)));
    aBox = r[0];
    aContinuacao = r[1];
  } else {
    std::vector<std::string> resto = Linhas(trabalho), box;
    // At least one column: with zero the cutting below would take nothing off a line and the loop
    // would not end.
    const std::size_t colunas = static_cast<std::size_t>(std::max(1, aColunas));
    std::size_t i = 0;
    while (i < resto.size()) {
      // The check comes before a line is taken, so what remains of a line already cut stays in
      // resto and opens the continuation. With aLinhas at zero the whole text goes there.
      if (static_cast<int>(box.size()) >= aLinhas) {
        aContinuacao =
            TextoLista(std::vector<std::string>(resto.begin() + static_cast<long>(i), resto.end()));
        break;
      }
      const std::string& linha = resto[i];
      if (Utf8Length(linha) > colunas) {
        // A long line gives up its first columns and its remainder takes its place, without moving
        // on: with 4 columns "abcdefghij" becomes "abcd", "efgh" and "ij". The cut counts
        // characters, not bytes, so an accented letter is not split.
        box.push_back(Utf8Copy(linha, 0, colunas));
        resto[i] = Utf8Copy(linha, colunas, Utf8Length(linha));
      } else {
        // Empty lines are dropped to save room in the box; lines that go to the continuation keep
        // them.
        if (!linha.empty()) box.push_back(linha);
        ++i;
      }
    }
    aBox = TextoLista(box);
  }
  // The title is added only when there is a continuation, so an empty field still means that
  // nothing was left over.
  if (!aContinuacao.empty())
    aContinuacao = Format("CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES\r\n%s", {aContinuacao});
}

// ---- items and details ---------------------------------------------------------

namespace {

// Where the tag starting at aAt ends (its '>'), over quoted values.
std::size_t FimDaMarca(const std::string& aTexto, std::size_t aAt) {
  // Looks for the next ">" and then for a quote before it. In <a b="x>y"> the first ">" is at 7
  // but a quote opens at 5, so the search resumes behind the closing quote at 9 and finds the real
  // end at 10. An unclosed tag or value gives npos.
  const char* const texto = aTexto.data();
  const std::size_t n = aTexto.size();
  for (std::size_t i = aAt + 1; i < n;) {
    const auto* fim = static_cast<const char*>(std::memchr(texto + i, '>', n - i));
    if (!fim) return std::string::npos;
    const auto* aspas =
        static_cast<const char*>(std::memchr(texto + i, '"', static_cast<std::size_t>(fim - texto) - i));
    if (!aspas) return static_cast<std::size_t>(fim - texto);
    const std::size_t valor = static_cast<std::size_t>(aspas - texto) + 1;
    const auto* fecha = static_cast<const char*>(std::memchr(texto + valor, '"', n - valor));
    if (!fecha) return std::string::npos;
    i = static_cast<std::size_t>(fecha - texto) + 1;
  }
  return std::string::npos;
}

}  // namespace

// With one declaration, the default one of the note's own namespace on the
// note, every element is of that namespace and an item written alone gets
// that declaration only, which the builder drops: the item as the note's
// text holds it. Without comments, CDATA or instructions every '<' starts a
// tag and the tags nest as the elements do.
bool CortarDaNota(const std::string& aInfNFe, std::string_view aNome, bool aSoFilhos,
                  std::vector<std::string>& aElementos) {
  // Returns false whenever the text has a form it cannot be sure about, and the caller then asks
  // the tree. True with an empty list is a real answer: the note has no such element. With
  // aSoFilhos only direct children of the note count, otherwise any depth below it.
  aElementos.clear();
  const std::size_t raiz = FimDaMarca(aInfNFe, 0);
  // The first declaration must be the expected one and lie inside the note's start tag. The search
  // for a second one starts two characters further on, past the blank and the "x", so that it does
  // not find the first again.
  const std::size_t ns = Busca(aInfNFe, " xmlns");
  if (aInfNFe.rfind("<infNFe", 0) != 0 || raiz == std::string::npos || ns == std::string::npos || ns > raiz ||
      aInfNFe.compare(ns, kNFeNs.size(), kNFeNs) != 0 ||
      std::string_view(aInfNFe).substr(ns + 2, raiz - ns - 2).find("xmlns") != std::string_view::npos)
    return false;
  // The tree escapes every "<" of a text: what follows one is a tag, a
  // comment, CDATA or an instruction; the checks go along the tags.
  auto recusar = [&aElementos] {
    // Elements already cut are thrown away, so the caller does not mix them with those the tree
    // returns.
    aElementos.clear();
    return false;
  };
  // Written alone, an element below the note gets the note's declaration.
  auto cortar = [&](std::size_t aDe, std::size_t aAte) {
    // Items are returned as they stand, since GetDadosItens would erase the declaration anyway.
    // Other elements get it right behind their name: "<detPag>" becomes "<detPag", the declaration
    // and ">".
    if (aSoFilhos) return aInfNFe.substr(aDe, aAte - aDe);
    std::string r;
    r.reserve(aAte - aDe + kNFeNs.size());
    const std::size_t nome = aDe + 1 + aNome.size();
    r.append(aInfNFe, aDe, nome - aDe).append(kNFeNs).append(aInfNFe, nome, aAte - nome);
    return r;
  };
  // nivel is the number of elements open before the current tag: 0 at infNFe itself, 1 at its
  // children. nivelInicio keeps the level at which a wanted element began, and inicio its
  // position, or npos while none is open.
  int nivel = 0, nivelInicio = 0;
  std::size_t inicio = std::string::npos;
  const char* const texto = aInfNFe.data();
  const std::size_t n = aInfNFe.size();
  for (std::size_t p = 0; p < n;) {
    const auto* menor = static_cast<const char*>(std::memchr(texto + p, '<', n - p));
    if (!menor) break;
    p = static_cast<std::size_t>(menor - texto);
    const char proximo = p + 1 < n ? texto[p + 1] : '\0';
    // Comments, CDATA and instructions may contain "<" that opens no tag, and a second infNFe
    // would blur which note an element belongs to; both are left to the tree.
    if (proximo == '!' || proximo == '?' ||
        (p > 0 && proximo == 'i' && aInfNFe.compare(p, 7, "<infNFe") == 0))
      return recusar();
    // The tag's ">", over quoted values; whether it has a blank (attributes).
    std::size_t fim = p + 1;
    // Only a tag with a blank can hold attributes, so the search for another declaration is
    // limited to those.
    bool branco = false;
    for (; fim < n && texto[fim] != '>'; ++fim) {
      if (texto[fim] == ' ') {
        branco = true;
      } else if (texto[fim] == '"') {
        const auto* fecha = static_cast<const char*>(std::memchr(texto + fim + 1, '"', n - fim - 1));
        if (!fecha) return recusar();
        fim = static_cast<std::size_t>(fecha - texto);
      }
    }
    if (fim >= n) break;
    if (proximo == '/') {
      // An end tag that brings the depth back to where the element began is its own: for a det
      // opened at level 1 the depth is 2 inside, and its end tag returns it to 1.
      if (--nivel == nivelInicio && inicio != std::string::npos) {
        aElementos.push_back(cortar(inicio, fim + 1));
        inicio = std::string::npos;
      }
    } else {
      // Another declaration anywhere in a tag: the element might be written with it.
      if (p > 0 && branco && std::string_view(texto + p, fim - p).find("xmlns") != std::string_view::npos)
        return recusar();
      const bool vazio = texto[fim - 1] == '/';
      // The character behind the name must be a blank, ">" or "/". Without that test a search for
      // "det" would also take "detPag".
      const std::size_t depois = p + 1 + aNome.size();
      const char aposNome = depois < n ? texto[depois] : '\0';
      if (proximo == aNome[0] && (aSoFilhos ? nivel == 1 : nivel >= 1) &&
          (aposNome == ' ' || aposNome == '>' || aposNome == '/') &&
          aInfNFe.compare(p + 1, aNome.size(), aNome) == 0) {
        // One inside another: the tree lists both, each whole.
        if (inicio != std::string::npos) return recusar();
        // A self-closing element is complete at once. It also leaves the depth alone further down,
        // because no end tag will follow to lower it.
        if (vazio) {
          aElementos.push_back(cortar(p, fim + 1));
        } else {
          inicio = p;
          nivelInicio = nivel;
        }
      }
      if (!vazio) ++nivel;
    }
    p = fim + 1;
  }
  // Each opened element must have been closed; any other depth means the text was not followed
  // correctly, and the cuts are discarded.
  if (nivel == 0) return true;
  return recusar();
}

bool CortarItensDaNota(const std::string& aInfNFe, std::vector<std::string>& aItens) {
  return CortarDaNota(aInfNFe, "det", true, aItens);
}

// Walks the attributes of the start tag until it meets one named exactly "Id". No value is
// returned if the tag is written in another way, has no Id, or if the Id holds an escape, since
// the raw text would then differ from the real value.
std::optional<std::string> IdDaNota(const std::string& aInfNFe) {
  const std::size_t raiz = FimDaMarca(aInfNFe, 0);
  if (aInfNFe.rfind("<infNFe", 0) != 0 || raiz == std::string::npos) return std::nullopt;
  // The tree writes ' name="value"' with every quote of a value escaped.
  for (std::size_t k = 7; k < raiz && aInfNFe[k] == ' ';) {
    const std::size_t igual = aInfNFe.find("=\"", k);
    if (igual == std::string::npos || igual > raiz) return std::nullopt;
    const std::size_t fim = aInfNFe.find('"', igual + 2);
    if (fim == std::string::npos || fim > raiz) return std::nullopt;
    if (aInfNFe.compare(k + 1, igual - k - 1, "Id") == 0) {
      std::string id = aInfNFe.substr(igual + 2, fim - igual - 2);
      if (id.find('&') != std::string::npos) return std::nullopt;
      return id;
    }
    k = fim + 1;
  }
  return std::nullopt;
}

// Writes one record per item together with its detail records. It reads the note number from the
// posted master and expects aInfNFe to be the batch's text, since the fallback addresses the note
// by its position.
void TkroNFeDanfeDados::GetDadosItens(const std::string& aInfNFe) {
  IkroVexaUtils& utils = GetVexaUtils();
  std::vector<std::string> dets;
  // aInfNFe is the batch's text of the note: its items are cut from it, not
  // written out of the tree once more.
  if (!CortarItensDaNota(aInfNFe, dets))
    SelecionarNaNota(aInfNFe, true, "descendant-or-self::vlx:infNFe/vlx:det", dets, false);
  TClientDataSet& itens = *FItens;
  const std::string nNF = Get(*FDados, "nNF");
  // The item-level details follow an item once, when its link values are
  // written, not at its post, its append and each of those values.
  struct TRetidos {
    TClientDataSet& Itens;
    bool Ativo = false;
    void Reter() {
      // The flag keeps disable and enable calls paired however often either method is called, and
      // the destructor releases the dataset if an item throws.
      if (!Ativo) Itens.DisableControls();
      Ativo = true;
    }
    void Soltar() {
      if (Ativo) Itens.EnableControls();
      Ativo = false;
    }
    ~TRetidos() { Soltar(); }
  } retidos{itens};
  for (std::string& det : dets) {
    // An item written by the tree carries the namespace. It is removed so that the start tag has
    // the form NumeroItem expects and the later queries, which use plain names such as /prod/med,
    // find their elements.
    std::size_t ns = det.find(kNFeNs);
    if (ns != std::string::npos) det.erase(ns, kNFeNs.size());
    const std::string numero = NumeroItem(det, utils);
    retidos.Reter();
    itens.Append();
    Put(itens, kOrdem, IntToStr(fOrdemNota));
    Put(itens, "nNF", nNF);
    Put(itens, "Item", numero);
    // Released here because GetDadosItem appends the detail records, which must already follow
    // this item. The hold returns before the post and lasts until the next item's link values are
    // written.
    retidos.Soltar();
    fItemAtual = numero;
    GetDadosItem(det, numero);
    retidos.Reter();
    itens.Post();
  }
  retidos.Soltar();
  // The index was built on texts that belong to this method, so it is cleared before they go.
  fIndiceItem.Limpar();
}

// nItem, the first attribute of the det element, read from its start tag;
// through the parser only when the tag is written some other way.
std::string TkroNFeDanfeDados::NumeroItem(const std::string& aDet, IkroVexaUtils& aUtils) {
  // 12 is the length of the expected start, up to and including the quote, so the number runs from
  // there to the next quote. It must close before the tag does.
  const std::size_t fim = aDet.find('>');
  if (aDet.rfind("<det nItem=\"", 0) == 0 && fim != std::string::npos) {
    const std::size_t aspas = aDet.find('"', 12);
    if (aspas != std::string::npos && aspas < fim) return aDet.substr(12, aspas - 12);
  }
  return aUtils.GetXMLAttributeByIndex(aDet, NFeXPathNamespace, 0);
}

// Leaves the record pending with both link values set; the caller writes its fields and posts.
// fOrdemNota and fItemAtual must already be those of the current item.
void TkroNFeDanfeDados::AppendItemDetail(TClientDataSet& aDs) {
  aDs.Append();
  Put(aDs, kOrdem, IntToStr(fOrdemNota));
  Put(aDs, "Item", fItemAtual);
}

// The index answers only for the text it was built on; another text is searched directly. The
// result does not depend on which way was taken.
std::string TkroNFeDanfeDados::ValorItem(const char* aTag, const std::string& aItem) const {
  return fIndiceItem.Indexado(aItem) ? fIndiceItem.Valor(aTag) : GetValueTag(aTag, aItem);
}

// Tries the note's index, then the item's, then a plain search, so callers may pass any text
// without knowing what is indexed.
std::string TkroNFeDanfeDados::Valor(const char* aTag, const std::string& aXml) const {
  if (fIndiceNota.Indexado(aXml)) return fIndiceNota.Valor(aTag);
  return ValorItem(aTag, aXml);
}

// "Item", a link value of the details, is written with the item's others
// before this.
void TkroNFeDanfeDados::GetDadosItem(const std::string& aItem, const std::string& /*aNumero*/) {
  // Copied only when there is a CDATA section to drop.
  const bool cdata = aItem.find("<![") != std::string::npos || aItem.find("]]>") != std::string::npos;
  // The copy without markers has to outlive the index built on it, which is why the index is
  // cleared at the end of the method in that case.
  std::string semCDATA;
  if (cdata) {
    semCDATA = aItem;
    TratarCDATA(semCDATA);
  }
  const std::string& item = cdata ? semCDATA : aItem;
  // Read once: the item's fields are then lookups, not searches of its text.
  const TkroIndiceTags& x = fIndiceItem;
  fIndiceItem.Indexar(item);
  TClientDataSet& it = *FItens;
  auto v = [&](const char* aTag) { return x.Valor(aTag); };
  static const std::pair<const char*, const char*> kDiretos1[] = {
      {"ItemCodigo", "cProd"}, {"ItemEAN", "cEAN"}, {"ItemNCM", "NCM"}, {"ItemCEST", "CEST"}};
  for (const auto& [campo, tag] : kDiretos1) Put(it, campo, v(tag));
  Put(it, "ItemDescricao",
      GetValueTag("xProd", ValorTratado("xProd", v("xProd"), true, LineDelimiter, GetVexaUtils())));
  static const std::pair<const char*, const char*> kDiretos2[] = {
      {"ItemPedido", "xPed"},       {"ItemCST", "CST"},
      {"ItemEX_TIPI", "EXTIPI"},    {"ItemNumeroPed", "nItemPed"},
      {"ItemORIG", "orig"},         {"ItemCFOP", "CFOP"},
      {"ItemUnidade", "uCom"},      {"ItemEANTributada", "cEANTrib"},
      {"ItemNFCI", "nFCI"},         {"ItemClEnq", "clEnq"},
      {"ItemCNPJProd", "CNPJProd"}, {"ItemCSelo", "cSelo"},
      {"ItemQCelo", "qSelo"},       {"ItemCEnq", "cEnq"},
      {"ItemPDevol", "pDevol"},     {"ItemVIPIDevol", "vIPIDevol"}};
  for (const auto& [campo, tag] : kDiretos2) Put(it, campo, v(tag));
  static const std::pair<const char*, const char*> kNumeros[] = {
      {"ItemQuantidade", "qCom"}, {"ItemVUnit", "vUnCom"},      {"ItemVTotal", "vProd"},
      {"ItemVDesc", "vDesc"},     {"ItemVSeg", "vSeg"},         {"ItemVFrete", "vFrete"},
      {"ItemVOutro", "vOutro"},   {"ItemVTotTrib", "vTotTrib"}, {"ItemAliqIPI", "pIPI"},
      {"ItemVIPI", "vIPI"}};
  for (const auto& [campo, tag] : kNumeros) Put(it, campo, VirgulaDecimal(v(tag)));
  // With the option off the three taxed-unit fields stay as the append left them.
  if (ImprimirUnidadeTributada) {
    Put(it, "ItemUnidadeTributada", v("uTrib"));
    Put(it, "ItemQuantidadeTributada", VirgulaDecimal(v("qTrib")));
    Put(it, "ItemVUnitTributado", VirgulaDecimal(v("vUnTrib")));
  }
  // The group is wrapped again because the batch queries expect prod as the root element.
  const std::string prod = "<prod>" + v("prod") + "</prod>";
  GetDadosMed_NLotes(prod);
  GetDadosMed_1Lote(item);

  TClientDataSet& veic = *FVeic;
  // The vehicle tags are looked up within this group only. A record is appended for each item,
  // also for one that is not a vehicle.
  const TkroIndiceTags::TTrecho veicProd = x.Trecho("veicProd");
  AppendItemDetail(veic);
  for (const char* tag : {"tpOp",   "chassi", "cCor",    "xCor", "pot",      "cilin",   "pesoL",  "pesoB",
                          "nSerie", "tpComb", "nMotor",  "CMT",  "dist",     "RENAVAM", "anoMod", "anoFab",
                          "tpPint", "tpVeic", "espVeic", "VIN",  "condVeic", "cMod"})
    Put(veic, tag, x.Valor(tag, veicProd));
  veic.Post();

  // Observation and the ICMS group.
  const TkroIndiceTags::TTrecho icms = x.Trecho("ICMS");
  // vBC and CST occur in the PIS and COFINS groups too, so the ICMS fields are read within their
  // own group.
  auto ic = [&](const char* aTag) { return x.Valor(aTag, icms); };
  std::string obs = GetValueTag(
      "infAdProd", ValorTratado("infAdProd", v("infAdProd"), true, LineDelimiter, GetVexaUtils()));
  if (MensagemFCP) {
    std::string msg;
    // The percent sign is written as _PERC_ because the template goes through Format, where "%"
    // starts a placeholder; it is put in once the values are filled.
    auto bloco = [&](const char* aModelo, const std::string& aBase, const char* aP, const char* aV) {
      msg += Format(aModelo, {VirgulaDecimal(aBase), VirgulaDecimal(ic(aP)), VirgulaDecimal(ic(aV))});
    };
    // For CST 00 the ordinary ICMS base is printed as the FCP base, for the others vBCFCP. The
    // first block has no leading break because one is added in front of the whole message.
    if (MaiorQueZero(ic("vFCP")))
      bloco("Base de Cálculo FCP: R$%s\r\nAlíquota FCP: %s_PERC_\r\nValor FCP: R$%s",
            ic("CST") == "00" ? ic("vBC") : ic("vBCFCP"), "pFCP", "vFCP");
    if (MaiorQueZero(ic("vFCPST")))
      bloco("\r\nBase de Cálculo FCP ST: R$%s\r\nAlíquota FCP ST: %s_PERC_\r\nValor FCP ST: R$%s",
            ic("vBCFCPST"), "pFCPST", "vFCPST");
    if (MaiorQueZero(ic("vFCPSTRet")))
      bloco(
          "\r\nBase Cálculo FCP ST Retido Ant. R$%s\r\nAlíquota FCP ST Retido Ant.: %s_PERC_\r\n"
          "Valor FCP ST Retido Ant. R$: %s",
          ic("vBCFCPSTRet"), "pFCPSTRet", "vFCPSTRet");
    msg = StringReplace(msg, "_PERC_", "%");
    if (!msg.empty()) obs += kCRLF + msg;
  }
  Put(it, "ItemObs", obs);

  // Under exemption reason 7 the ICMS value is left blank instead of showing an amount.
  Put(it, "ItemVIcms", ic("motDesICMS") == "7" ? "" : VirgulaDecimal(ic("vICMS")));
  static const std::pair<const char*, const char*> kIcms[] = {{"ItemBCalcIcms", "vBC"},
                                                              {"ItemAliqIcms", "pICMS"},
                                                              {"ItemAliqIcmsST", "pICMSST"},
                                                              {"ItemVIcmsST", "vICMSST"},
                                                              {"ItemBCalcIcmsST", "vBCST"},
                                                              {"ItemPercMargemValorAdiICMSST", "pMVAST"},
                                                              {"ItemVIcmsDesonerado", "vICMSDeson"}};
  for (const auto& [campo, tag] : kIcms) Put(it, campo, VirgulaDecimal(ic(tag)));
  Put(it, "ItemMotivoDesoneracaoICMS", ic("motDesICMS"));
  // These fields are part of DadosItens only with Vm60(), so writing them for another version
  // would address fields that were not created.
  if (Vm60()) {
    static const std::pair<const char*, const char*> kIcms60[] = {{"ItemBcalcFCP", "vBCFCP"},
                                                                  {"ItemAliqFCP", "pFCP"},
                                                                  {"ItemVFCP", "vFCP"},
                                                                  {"ItemBcalcFCPST", "vBCFCPST"},
                                                                  {"ItemAliqFCPST", "pFCPST"},
                                                                  {"ItemVFCPST", "vFCPST"},
                                                                  {"ItemBcalcFCPSTRet", "vBCFCPSTRet"},
                                                                  {"ItemAliqFCPSTRet", "pFCPSTRet"},
                                                                  {"ItemVFCPSTRet", "vFCPSTRet"},
                                                                  {"ItemPRedBcEfet", "pRedBCEfet"},
                                                                  {"ItemVBcEfet", "vBCEfet"},
                                                                  {"ItemPImcsEfet", "pICMSEfet"},
                                                                  {"ItemVIcmsEfet", "vICMSEfet"},
                                                                  {"ItemAliqSuport", "pST"},
                                                                  {"ItemVBCSTRet", "vBCSTRet"},
                                                                  {"ItemVICMSSubstituto", "vICMSSubstituto"}};
    for (const auto& [campo, tag] : kIcms60) Put(it, campo, VirgulaDecimal(ic(tag)));
  }

  // PIS, COFINS and import tax.
  const TkroIndiceTags::TTrecho pis = x.Trecho("PIS"), cofins = x.Trecho("COFINS"), ii = x.Trecho("II");
  // Each tax is read from its own group, since the tag names repeat between them. The CST codes go
  // through the same formatting and come out unchanged, as they have no decimal separator.
  auto grupo = [&](TkroIndiceTags::TTrecho aGrupo,
                   std::initializer_list<std::pair<const char*, const char*>> aCampos) {
    for (const auto& [campo, tag] : aCampos) Put(it, campo, VirgulaDecimal(x.Valor(tag, aGrupo)));
  };
  grupo(pis, {{"ItemVPIS", "vPIS"},
              {"ItemBCalcPIS", "vBC"},
              {"ItemAliqPIS", "pPIS"},
              {"ItemCSTPIS", "CST"},
              {"ItemQBCProdPIS", "qBCProd"},
              {"ItemVAliqProdPIS", "vAliqProd"}});
  grupo(cofins, {{"ItemVCOFINS", "vCOFINS"},
                 {"ItemBCalcCOFINS", "vBC"},
                 {"ItemAliqCOFINS", "pCOFINS"},
                 {"ItemCSTCOFINS", "CST"},
                 {"ItemQBCProdCOFINS", "qBCProd"},
                 {"ItemVAliqProdCOFINS", "vAliqProd"}});
  grupo(ii,
        {{"ItemIIVBC", "vBC"}, {"ItemIIvDespAdu", "vDespAdu"}, {"ItemIIvII", "vII"}, {"ItemIIvIOF", "vIOF"}});
  // The index would outlive the copy.
  if (cdata) fIndiceItem.Limpar();
}

// Production batches of the current item: medicines ("med", with the price)
// or traceability ("rastro", with the aggregation code); an item
// without any still gets one record with its link.
void TkroNFeDanfeDados::GetDadosLotes(const std::string& aProd, const std::string& aGrupo,
                                      TClientDataSet& aDs) {
  std::vector<std::string> lotes;
  // Most items have none: no parse for them.
  if (aProd.find("<" + aGrupo) != std::string::npos)
    GetVexaUtils().XPathSelectNodeList(aProd, "/prod/" + aGrupo, lotes, "", false);
  // The dataset itself tells which kind of batch it holds: only the medicine list has the price
  // field.
  const bool medicamento = aDs.FindField("vPMC") != nullptr;
  for (const auto& l : lotes) {
    AppendItemDetail(aDs);
    Put(aDs, "nLote", GetValueTag("nLote", l));
    Put(aDs, "qLote", GetValueTag("qLote", l));
    Put(aDs, "dFab", ConverteDataComVersaoNFe(GetValueTag("dFab", l), "2.00"));
    Put(aDs, "dVal", ConverteDataComVersaoNFe(GetValueTag("dVal", l), "2.00"));
    if (medicamento)
      Put(aDs, "vPMC", VirgulaDecimal(GetValueTag("vPMC", l)));
    else
      Put(aDs, "cAgreg", GetValueTag("cAgreg", l));
    aDs.Post();
  }
  if (lotes.empty()) {
    AppendItemDetail(aDs);
    aDs.Post();
  }
}

// Needs FMed, which CreateDataSets makes only when Vm60() is false.
void TkroNFeDanfeDados::GetDadosMed_NLotes(const std::string& aProd) { GetDadosLotes(aProd, "med", *FMed); }

// Writes batch data into fields of the item record itself, besides the separate batch records. The
// dates are stored here as the note has them, without the conversion GetDadosLotes applies.
void TkroNFeDanfeDados::GetDadosMed_1Lote(const std::string& aItem) {
  TClientDataSet& it = *FItens;
  Put(it, "ItemNLote", ValorItem("nLote", aItem));
  Put(it, "ItemQLote", ValorItem("qLote", aItem));
  Put(it, "ItemDFab", ValorItem("dFab", aItem));
  Put(it, "ItemDVal", ValorItem("dVal", aItem));
  Put(it, "ItemVPMC", VirgulaDecimal(ValorItem("vPMC", aItem)));
}

// Needs FRastro, which exists only with Vm60().
void TkroNFeDanfeDados::GetDadosRastros(const std::string& aProd) {
  GetDadosLotes(aProd, "rastro", *FRastro);
}

// Writes one record per addition, repeating the declaration's data in each; a declaration without
// additions gets one record, and so does an item without declarations. Two declarations with three
// additions and none thus give four records. FDI must exist, which takes Vm60().
void TkroNFeDanfeDados::GetDadosDeclaracoesImportacao(const std::string& aProd) {
  IkroVexaUtils& utils = GetVexaUtils();
  std::vector<std::string> dis;
  if (aProd.find("<DI") != std::string::npos) utils.XPathSelectNodeList(aProd, "/prod/DI", dis, "", false);
  TClientDataSet& ds = *FDI;
  for (const auto& di : dis) {
    auto v = [&](const char* aTag) { return GetValueTag(aTag, di); };
    // Opens a record and leaves it pending, so the caller can add the addition's fields before
    // posting.
    auto declaracao = [&] {
      AppendItemDetail(ds);
      Put(ds, "nDI", v("nDI"));
      Put(ds, "dDI", ConverteDataComVersaoNFe(v("dDI"), "2.00"));
      Put(ds, "xLocDesemb", v("xLocDesemb"));
      Put(ds, "UFDesemb", v("UFDesemb"));
      Put(ds, "dDesemb", ConverteDataComVersaoNFe(v("dDesemb"), "2.00"));
      Put(ds, "tpViaTransp", v("tpViaTransp"));
      Put(ds, "vAFRMM", VirgulaDecimal(v("vAFRMM")));
      Put(ds, "tpIntermedio", v("tpIntermedio"));
      Put(ds, "CNPJ", v("CNPJ"));
      Put(ds, "UFTerceiro", v("UFTerceiro"));
      Put(ds, "cExportador", v("cExportador"));
    };
    std::vector<std::string> adis;
    utils.XPathSelectNodeList(di, "/*/*[local-name()=\"adi\"]", adis, "", false);
    for (const auto& adi : adis) {
      declaracao();
      Put(ds, "nAdicao", GetValueTag("nAdicao", adi));
      Put(ds, "nSeqAdic", GetValueTag("nSeqAdic", adi));
      Put(ds, "cFabricante", GetValueTag("cFabricante", adi));
      Put(ds, "vDescDI", VirgulaDecimal(GetValueTag("vDescDI", adi)));
      Put(ds, "nDraw", GetValueTag("nDraw", adi));
      ds.Post();
    }
    if (adis.empty()) {
      declaracao();
      ds.Post();
    }
  }
  if (dis.empty()) {
    AppendItemDetail(ds);
    ds.Post();
  }
}

void TkroNFeDanfeDados::GetDadosReferencias(const std::string& aInfNFe) {
  std::vector<std::string> refs;
  // An element's name is never escaped: a note without the word has no
  // reference, and searching every element of a large note costs.
  if (BuscaPor(aInfNFe, "NFref", 2) != std::string::npos)
    SelecionarNaNota(aInfNFe, true, "descendant-or-self::*[local-name()=\"NFref\"]", refs, false);
  // Taken from the posted master, which must still be the current record.
  const std::string nNF = Get(*FDados, "nNF");
  for (const auto& ref : refs) {
    auto v = [&](const char* aTag) { return GetValueTag(aTag, ref); };
    // Each reference goes only into the dataset of its own kind.
    auto novo = [&](TClientDataSet& aDs) {
      aDs.Append();
      Put(aDs, kOrdem, IntToStr(fOrdemNota));
      Put(aDs, "nNF", nNF);
    };
    // Paper notes, model 1/1A or the rural producer's: the same five fields.
    auto notaModelo1 = [&](TClientDataSet& aDs, const std::string& aGrupo, const std::string& aSufixo) {
      novo(aDs);
      static const std::pair<const char*, const char*> kCampos[] = {
          {"UF", "cUF"}, {"AnoMes", "AAMM"}, {"Modelo", "mod"}, {"Serie", "serie"}, {"Numero", "nNF"}};
      for (const auto& [campo, tag] : kCampos) Put(aDs, campo + aSufixo, GetValueTag(tag, aGrupo));
    };
    // The order of the tests matters: "refNF" is also the beginning of "refNFP" and "refNFe", so
    // the longer names are asked for first. A reference of a kind not listed here adds no record.
    if (!v("refNFe").empty()) {
      novo(*FRefNFe);
      Put(*FRefNFe, "ChaveNFeRef", v("refNFe"));
      FRefNFe->Post();
    } else if (ref.find("refNFP") != std::string::npos) {
      const std::string g = GetValueTag("refNFP", ref);
      TClientDataSet& ds = *FRefProdutor;
      notaModelo1(ds, g, "NFProdutorRef");
      Put(ds, "IENFProdutorRef", GetValueTag("IE", g));
      Put(ds, "CNPJNFProdutorRef",
          GetValueTag("CNPJ", g).empty() ? GetValueTag("CPF", g) : GetValueTag("CNPJ", g));
      ds.Post();
    } else if (ref.find("refNF") != std::string::npos) {
      const std::string g = GetValueTag("refNF", ref);
      TClientDataSet& ds = *FRefNF1A;
      notaModelo1(ds, g, "NF1ARef");
      Put(ds, "CNPJNF1ARef", GetValueTag("CNPJ", g));
      ds.Post();
    } else if (ref.find("refECF") != std::string::npos) {
      TClientDataSet& ds = *FRefCupom;
      novo(ds);
      Put(ds, "NumeroECFCupomFiscalRef", v("nECF"));
      Put(ds, "NumeroCOOCupomFiscalRef", v("nCOO"));
      Put(ds, "ModeloCupomFiscalRef", v("mod"));
      ds.Post();
    } else if (!v("refCTe").empty()) {
      novo(*FRefCTe);
      Put(*FRefCTe, "ChaveCTeRef", v("refCTe"));
      FRefCTe->Post();
    }
  }
}

void TkroNFeDanfeDados::GetDadosDuplicata() {
  // The two positions confine the instalments to the billing group; without both tags no record is
  // added.
  const std::size_t inicio = BuscaPor(fXmlNF, "<cobr>", 3), fim = BuscaPor(fXmlNF, "</cobr>", 4);
  if (inicio == std::string::npos || fim == std::string::npos) return;
  const std::string nNF = Get(*FDados, "nNF");
  TClientDataSet& ds = *FCobranca;
  for (std::size_t p = Busca(fXmlNF, "<dup>", inicio); p != std::string::npos && p < fim;
       p = Busca(fXmlNF, "<dup>", p + 1)) {
    const std::size_t q = Busca(fXmlNF, "</dup>", p);
    if (q == std::string::npos || q > fim) break;
    const std::string dup = fXmlNF.substr(p, q - p + 6);
    ds.Append();
    Put(ds, kOrdem, IntToStr(fOrdemNota));
    // The position of the instalment's end tag in the note's text, counted from 1. It differs for
    // each instalment of a note and rises in the order they are written.
    Put(ds, "Handle_Duplicata", IntToStr(static_cast<long long>(q) + 1));
    Put(ds, "nNF", nNF);
    Put(ds, "NumDuplicata", GetValueTag("nDup", dup));
    Put(ds, "DtVencimento", DataVencimento(GetValueTag("dVenc", dup)));
    Put(ds, "ValorDuplicata", VirgulaDecimal(GetValueTag("vDup", dup)));
    ds.Post();
    // The search goes on behind this instalment's end tag.
    p = q;
  }
}

void TkroNFeDanfeDados::GetDadosFatura() {
  const std::string cobr = Valor("cobr", fXmlNF);
  const std::string fat = GetValueTag("fat", cobr);
  // Without an invoice group the dataset gets no record for this note, unlike the payments, where
  // an empty one is written.
  if (cobr.find("<fat>") == std::string::npos) return;
  TClientDataSet& ds = *FFatura;
  ds.Append();
  Put(ds, kOrdem, IntToStr(fOrdemNota));
  Put(ds, "NumeroFatura", GetValueTag("nFat", fat));
  Put(ds, "valorOriginalFatura", VirgulaDecimal(GetValueTag("vOrig", fat)));
  Put(ds, "ValorDesconto", VirgulaDecimal(GetValueTag("vDesc", fat)));
  Put(ds, "ValorLiquido", VirgulaDecimal(GetValueTag("vLiq", fat)));
  ds.Post();
}

void TkroNFeDanfeDados::GetDadosPagamento() {
  std::vector<std::string> pags;
  // The tree writes every element's name as it is: a note without the word has none.
  const std::string* nota = fNotaDoLote ? &fXmlNF : NotaSoNoProtocolo("detPag", 5);
  // True only when the text proves that there are no payments. If nota is null the text cannot
  // tell, and the tree is asked.
  const bool nenhum = nota && BuscaPor(*nota, "detPag", 5) == std::string::npos;
  // Payments lie below the pag group, so they are cut at any depth. If the cut is refused, the
  // tree delivers the list instead.
  if (!nenhum && (!nota || !CortarDaNota(*nota, "detPag", false, pags)))
    SelecionarNaNota(fXmlNF, fNotaDoLote, "descendant-or-self::*[local-name()=\"detPag\"]", pags, false);
  TClientDataSet& ds = *FPagamento;
  const std::string nNF = Get(*FDados, "nNF");
  auto novo = [&] {
    ds.Append();
    Put(ds, kOrdem, IntToStr(fOrdemNota));
    Put(ds, "nNF", nNF);
  };
  for (const auto& p : pags) {
    novo();
    Put(ds, "indPag", GetValueTag("indPag", p));
    Put(ds, "tPag", GetValueTag("tPag", p));
    Put(ds, "vPag", VirgulaDecimal(GetValueTag("vPag", p)));
    for (const char* tag : {"tpIntegra", "CNPJ", "tBand", "cAut"}) Put(ds, tag, GetValueTag(tag, p));
    ds.Post();
  }
  // A note without payments still gets one linked record holding its number.
  if (pags.empty()) {
    novo();
    ds.Post();
  }
}

void TkroNFeDanfeDados::GetDadosLocal(TClientDataSet& aDs, const std::string& aGrupo) {
  const std::string g = Tratado(aGrupo, fXmlNF, false);
  aDs.Append();
  Put(aDs, kOrdem, IntToStr(fOrdemNota));
  // An absent group leaves a record with nothing but the link value, so each note has exactly one
  // record in the dataset, posted below.
  if (g != "<" + aGrupo + "></" + aGrupo + ">") {
    auto v = [&](const char* aTag) { return GetValueTag(aTag, g); };
    Put(aDs, "nNF", Get(*FDados, "nNF"));
    // A CNPJ made only of blanks counts as absent, and the CPF is used.
    Put(aDs, "CnpjCpf", Trim(v("CNPJ")).empty() ? v("CPF") : v("CNPJ"));
    for (const char* tag : {"xNome", "xLgr", "nro", "xCpl", "xBairro", "cMun", "xMun", "UF", "CEP", "cPais",
                            "xPais", "fone", "email", "IE"})
      Put(aDs, tag, v(tag));
  }
  aDs.Post();
}

}  // namespace kro
