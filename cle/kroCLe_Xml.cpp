// The batch: every input checked in a fixed order, so that the message names
// the first problem; only then are the templates filled.
#include "cle/kroCLe.h"

namespace kro::cle {

namespace {

[[noreturn]] void Falha(const std::string& aMensagem) { throw EkroCLeException(aMensagem); }

// An empty text passes, so callers test for emptiness separately.
bool ApenasNumeros(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Accepts one to eight capitals or digits. Lower case fails, which is why the caller converts
// first: "abc1234" arrives as "ABC1234" and passes, while "ABC-1234" fails on the hyphen.
bool PlacaValida(std::string_view s) {
  if (s.empty() || s.size() > 8) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// A blank value gives no element at all, so an optional field disappears instead of being written
// empty. The value is not escaped here; free text must be escaped before the call.
std::string MontarTag(const std::string& aTag, const std::string& aValor) {
  const std::string v = Trim(aValor);
  return v.empty() ? std::string() : "<" + aTag + ">" + v + "</" + aTag + ">";
}

// The key list split as the class library's comma text: "," delimits, blanks
// and control characters separate too, a double quote quotes.
std::vector<std::string> ItensDaLista(const std::string& aLista) {
  TStringList l;
  l.SetDelimiter(',');
  l.SetQuoteChar('"');
  l.SetStrictDelimiter(false);
  l.SetDelimitedText(aLista);
  return {l.begin(), l.end()};
}

// Looks for each item inside every later one. That amounts to equality only because MontarXmlCLe
// has already held each non-empty key to 44 digits, so this has to run after its key loop. The
// commas become quoted commas for the split, and the apostrophes left on the items are then
// removed. Empty items are skipped, since an empty text is found in anything.
bool ChavesSemRepeticao(const std::string& aLista) {
  std::vector<std::string> itens = ItensDaLista(StringReplace(aLista, ",", "','", TReplaceFlag::ReplaceAll));
  for (auto& i : itens) i = StringReplace(i, "'", "", TReplaceFlag::ReplaceAll);
  for (std::size_t i = 0; i < itens.size(); ++i)
    for (std::size_t j = i + 1; j < itens.size(); ++j)
      if (!itens[i].empty() && itens[j].find(itens[i]) != std::string::npos) return false;
  return true;
}

}  // namespace

std::string TkroCle::MontarXmlCLe(const std::string& aListaChavesNFe) {
  if (Trim(aListaChavesNFe).empty()) Falha("Lista de chaves está vazia");
  const std::string modelo = LoadTemplate("EnviCle.xml");
  // Only akProducao writes 1; any other value of the setting writes 2.
  const std::string ambiente = Ambiente() == TAmbienteKind::akProducao ? "1" : "2";

  TkroCleTransportador& t = *Transportador();
  const std::string cpf = Trim(t.CPF()), cnpj = Trim(t.CNPJ());
  if (cpf.empty() && cnpj.empty()) Falha("Favor preencher o CPF ou o CNPJ do Transportador");
  // Past this point exactly one of the two is filled, so one of tagCPF and tagCNPJ is always
  // empty, though both are handed to the template.
  if (!cpf.empty() && !cnpj.empty()) Falha("Favor preencher somente o CPF ou o CNPJ do Transportador");
  if (!cpf.empty()) {
    if (!ApenasNumeros(cpf)) Falha("CPF do Transportador deve conter apenas números");
    if (cpf.size() != 11) Falha("CPF do Transportador deve conter 11 dígitos");
  }
  if (!cnpj.empty()) {
    if (!ApenasNumeros(cnpj)) Falha("CNPJ do Transportador deve conter apenas números");
    if (cnpj.size() != 14) Falha("CNPJ do Transportador deve conter 14 dígitos");
  }
  const std::string tagCPF = MontarTag("CPF", cpf), tagCNPJ = MontarTag("CNPJ", cnpj);
  std::string nome = Trim(t.Nome());
  if (nome.empty()) Falha("Favor preencher o Nome do Transportador");
  // Name and trade name are free text and could break the XML. The CPF and CNPJ need no escaping,
  // being digits only by now.
  nome = TkroCLeXMLUtils::EscapeXml(nome);
  const std::string tagFantasia = MontarTag("xFant", TkroCLeXMLUtils::EscapeXml(t.Fantasia()));

  // Both mode objects must be present, because each is read even when the batch uses just one.
  const TkroCleModRodoviario& r = *Modalidade()->Rodoviario();
  const TkroCleModOutro& o = *Modalidade()->Outro();
  // The road fields are converted to capitals before the checks, so "sp" is accepted and written
  // as "SP". The fields of the other mode are only trimmed.
  const std::string placa = UpperCase(Trim(r.PlacaVeiculo())), ufVeiculo = UpperCase(Trim(r.UFVeiculo()));
  const std::string placa1 = UpperCase(Trim(r.PlacaCarreta())), uf1 = UpperCase(Trim(r.UFCarreta()));
  const std::string placa2 = UpperCase(Trim(r.PlacaCarreta2())), uf2 = UpperCase(Trim(r.UFCarreta2()));
  const std::string modal = Trim(o.Modalidade()), ufTransp = Trim(o.UFTransporte());
  const std::string ident = Trim(o.IdentMeioTransporte());
  // One filled field is enough to choose a mode. With only PlacaCarreta set, the batch counts as
  // road transport and then stops at the missing vehicle plate.
  const bool temRodoviario = !(placa + ufVeiculo + placa1 + uf1 + placa2 + uf2).empty();
  const bool temOutro = !(modal + ufTransp + ident).empty();
  if (temRodoviario && temOutro)
    Falha("Favor preencher os dados apenas da modalidade Rodoviário ou apenas da modalidade Outros");
  if (!temRodoviario && !temOutro)
    Falha("Favor preencher os dados da modalidade Rodoviário ou da modalidade Outros");

  std::string rodoviario, outro;
  if (temRodoviario) {
    if (placa.empty()) Falha("Favor preencher o campo de Placa do Veículo");
    if (!PlacaValida(placa)) Falha("Placa do veículo é inválida");
    if (ufVeiculo.empty()) Falha("Favor preencher o campo de UF do Veículo");
    if (!NaTabela(ESTADOS, ufVeiculo)) Falha("UF do veículo é inválida");
    // Trailer fields are optional: each is checked on its own when filled, and an empty one leaves
    // no element in the template.
    if (!placa1.empty() && !PlacaValida(placa1)) Falha("Placa da carreta é inválida");
    if (!uf1.empty() && !NaTabela(ESTADOS, uf1)) Falha("UF da carreta é inválida");
    if (!placa2.empty() && !PlacaValida(placa2)) Falha("Placa da segunda carreta é inválida");
    if (!uf2.empty() && !NaTabela(ESTADOS, uf2)) Falha("UF da segunda carreta é inválida");
    // The values fill the template by position: two bare values first, then four finished elements
    // or empty texts.
    rodoviario = Format(LoadTemplate("rodoviario.xml"),
                        {placa, ufVeiculo, MontarTag("pCarreta", placa1), MontarTag("cUFCarreta", uf1),
                         MontarTag("pCarreta2", placa2), MontarTag("cUFCarreta2", uf2)});
  } else {
    // Codes and UFs only as the tables write them: "sp" would reach the
    // servers lookup and the schema as a UF that does not exist.
    if (modal.empty()) Falha("Favor preencher o campo de Modalidade de transporte");
    if (!NaTabela(MODALIDADETRANSP, modal)) Falha("Modalidade de transporte é inválida");
    if (ufTransp.empty()) Falha("Favor preencher o campo de UF do transporte");
    if (!NaTabela(ESTADOS, ufTransp)) Falha("UF do transporte é inválida");
    if (ident.empty()) Falha("Favor preencher o campo de Identificação do transporte");
    outro = Format(LoadTemplate("outro.xml"), {modal, ufTransp, TkroCLeXMLUtils::EscapeXml(ident)});
  }

  // Trimmed but not converted, so lower case is refused here. An empty UF is not in the table
  // either and needs no test of its own.
  const std::string origem = Trim(UFOrigem()), destino = Trim(UFDestino());
  if (!NaTabela(ESTADOS, origem)) Falha("UF de origem é inválida");
  if (!NaTabela(ESTADOS, destino)) Falha("UF de destino é inválida");

  std::string chaves;
  int n = 0;
  for (const std::string& item : ItensDaLista(aListaChavesNFe)) {
    // Counted before empty items are skipped, so the number in a message is the item's place in
    // the list as it was split, not its place among the real keys.
    ++n;
    const std::string chave = Trim(item);
    if (chave.empty()) continue;
    if (!ApenasNumeros(chave)) Falha("A " + IntToStr(n) + "ª chave do lote deve conter apenas números");
    if (chave.size() != 44) Falha("A " + IntToStr(n) + "ª chave do lote não está com 44 caracteres");
    chaves += MontarTag("chvAcesso", chave);
  }
  if (!ChavesSemRepeticao(aListaChavesNFe))
    Falha("Não foi possível montar o XML: Contém chaves repetidas no lote");
  // A list holding just a comma is not blank and passes the first test, but it yields no key and
  // is stopped here.
  if (chaves.empty()) Falha("Lista de chaves não contém nenhuma chave");

  // The order must match the placeholders of the template. One of rodoviario and outro is always
  // empty.
  return Format(modelo,
                {ambiente, tagCPF, tagCNPJ, nome, tagFantasia, rodoviario, outro, origem, destino, chaves});
}

}  // namespace kro::cle
