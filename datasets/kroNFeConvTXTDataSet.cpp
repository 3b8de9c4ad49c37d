/*
 * Replays a text line by line against one datasets object: a line whose first word is in the
 * command table calls the matching datasets method, and any other non-empty line sets one field.
 * The text must be loaded before either conversion call, and both run the same replay. The replay
 * ends in an exception when a note is still being edited after the last line or when no note was
 * saved.
 */
#include "datasets/kroNFeConvTXTDataSet.h"

#include <functional>

#include "datasets/kroNFeDataSets.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// The first "&" of an xNome_E04 value may stand at most at this position.
constexpr std::size_t kPosicaoMaximaEComercial = 55;

using TComando = std::function<void(TkroNFeDataSets&, const std::string& aArgumento)>;

struct TLinhaComando {
  // Kept in upper case, because the word it is compared with has been upper-cased.
  std::string_view Palavra;
  TComando Executar;
};

// Only the two PARTE commands use the argument: "INCLUIRPARTE=DUP" calls IncluirPart("DUP").
const TLinhaComando kComandos[] = {
    {"INCLUIR", [](TkroNFeDataSets& ds, const std::string&) { ds.Incluir(); }},
    {"INCLUIRITEM", [](TkroNFeDataSets& ds, const std::string&) { ds.IncluirItem(); }},
    {"SALVARITEM", [](TkroNFeDataSets& ds, const std::string&) { ds.SalvarItem(); }},
    {"INCLUIRCOBRANCA", [](TkroNFeDataSets& ds, const std::string&) { ds.IncluirCobranca(); }},
    {"SALVARCOBRANCA", [](TkroNFeDataSets& ds, const std::string&) { ds.SalvarCobranca(); }},
    {"SALVAR", [](TkroNFeDataSets& ds, const std::string&) { ds.Salvar(); }},
    {"CANCELAR", [](TkroNFeDataSets& ds, const std::string&) { ds.Cancelar(); }},
    {"INCLUIRPARTE", [](TkroNFeDataSets& ds, const std::string& a) { ds.IncluirPart(a); }},
    {"SALVARPARTE", [](TkroNFeDataSets& ds, const std::string& a) { ds.SalvarPart(a); }},
};

// The whole word must match, so "INCLUIRITEM" is not taken for "INCLUIR" and the table's order
// does not matter. Case and outer blanks are ignored: " salvar " finds "SALVAR". Null means the
// line is to be read as a field.
const TLinhaComando* Comando(const std::string& aLinha) {
  const std::string palavra = Trim(UpperCase(aLinha.substr(0, aLinha.find('='))));
  for (const TLinhaComando& c : kComandos)
    if (c.Palavra == palavra) return &c;
  return nullptr;
}

bool Editando(TDataSetState s) { return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert; }

}  // namespace

TkroNFeConvTXTDataSet::TkroNFeConvTXTDataSet() : FDataSets(std::make_unique<TkroNFeDataSets>()) {}
// Defined here because the unique_ptr needs the complete TkroNFeDataSets to delete it.
TkroNFeConvTXTDataSet::~TkroNFeConvTXTDataSet() = default;

void TkroNFeConvTXTDataSet::SetTexto(const std::string& aTexto) {
  FLinhas.SetText(aTexto);
  if (Trim(aTexto).empty())
    throw EkroNFeDataSetException("Conteúdo a ser convertido é inválido.", FDiretorioLogErro);
}

void TkroNFeConvTXTDataSet::SetArquivo(const std::string& aArquivo) {
  SetTexto(CreateVexaUtils()->LoadFromFileUTF8(aArquivo));
}

std::string TkroNFeConvTXTDataSet::Converter() {
  Executar();
  std::string out;
  for (const std::string& nota : FDataSets->LoteNFe()) out += nota + "\r\n";
  return out;
}

// aDS is set only once the replay succeeds; when it throws, the caller's pointer keeps its value.
void TkroNFeConvTXTDataSet::Converter(TkroNFeDataSets*& aDS) {
  Executar();
  aDS = FDataSets.get();
}

void TkroNFeConvTXTDataSet::Executar() {
  TkroNFeDataSets& ds = *FDataSets;
  // The same datasets object serves each run, so notes of an earlier one would otherwise be
  // returned again.
  ds.LoteNFe().Clear();
  ds.SetVersaoEsquema(FVersaoEsquema);
  ds.SetXMLDicionario(FXMLDicionario);
  ds.SetUsarDatasetExportacao(FUsarDatasetExportacao);
  for (int n = 0; n < FLinhas.Count(); ++n) {
    const std::string& linha = FLinhas[n];
    if (const TLinhaComando* c = Comando(linha)) {
      const std::size_t igual = linha.find('=');
      c->Executar(ds, igual == std::string::npos ? std::string() : linha.substr(igual + 1));
    } else if (!linha.empty()) {
      CampoDaLinha(n, linha);
    }
  }
  // Reached when the last INCLUIR has no SALVAR or CANCELAR after it.
  if (Editando(ds.State())) throw EkroNFeDataSetException("NFe não foi Salva.", FDiretorioLogErro);
  if (ds.LoteNFe().Empty())
    throw EkroNFeDataSetException("O texto não contém nenhuma NF-e.", FDiretorioLogErro);
}

void TkroNFeConvTXTDataSet::CampoDaLinha(int aLinha, const std::string& aTexto) {
  try {
    // Split at the first "=", so the value may hold others: "a=b=c" gives "a" and "b=c".
    const std::size_t igual = aTexto.find('=');
    const std::string nome = igual == std::string::npos ? std::string() : aTexto.substr(0, igual);
    std::string valor = Trim(igual == std::string::npos ? aTexto : aTexto.substr(igual + 1));
    std::erase(valor, '\t');
    if (nome == "xNome_E04") {
      const std::size_t e = valor.find('&');
      // With 54 characters before it the "&" stands at 55 and passes; with 55 it stands at 56 and
      // is refused. Checked before escaping, which would lengthen the text.
      if (e != std::string::npos &&
          Utf8Length(std::string_view(valor).substr(0, e)) + 1 > kPosicaoMaximaEComercial)
        throw EkroNFeDataSetException("O campo não suporta o caracter & a partir da posição 55 da String",
                                      "");
    }
    valor = EscapeCaracteres(valor);
    TkroNFeXMLField* campo = FDataSets->Campo(nome);
    if (nome == "xProd_I04") {
      // Cut to the layout's size unless escapes made it longer.
      const auto tamanho = static_cast<std::size_t>(campo->TamanhoMapeadoDataSet());
      // For a size of 10, 12 plain characters are cut to 10, while 12 that include an escape such
      // as "&amp;" stay whole, as a cut could split the escape.
      if (tamanho > 0 && !(ExisteCaracteresEscapados(valor) && Utf8Length(valor) > tamanho))
        valor = Utf8Copy(valor, 0, tamanho);
    }
    campo->SetAsString(valor);
    // A value the field cannot hold fails on its line, not when the group is
    // posted or the XML is read.
    campo->ValidarFormato();
    campo->ValidarConteudo();
  } catch (const std::exception& e) {
    throw EkroNFeConvTX2("Não foi possível converter a Linha: [%s] %s\rErro: %s",
                         {IntToStr(aLinha), TextoParaMensagem(aTexto), std::string(e.what())},
                         FDiretorioLogErro);
  }
}

}  // namespace kro
