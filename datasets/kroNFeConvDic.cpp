/*
 * Converts "|"-separated text, made of header (C), detail (D) and footer (R) blocks, into NF-e
 * XML. Each block loads its own dictionary, whose lines name the fields of the text lines by
 * position. The access key depends on fields spread over the text, so markers hold its places
 * until the end, when TChave has collected the values and the key replaces them. GeraNFs_Random
 * runs the same conversion over a template file, once per note, after setting the members that
 * replace the "%" values.
 */
#include "datasets/kroNFeConvDic.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <random>
#include <set>

#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaUtils_Internal.h"

namespace kro {

namespace {

// Markers of the key's places: values are escaped, so no value holds "<".
constexpr std::string_view kMarcaId = "<#Id#>";
constexpr std::string_view kMarcaDV = "<#cDV#>";

// The order is part of the logic: Converter adds a name's place in this list to the dictionary
// index, so it must match the order of the ICMS lines in the dictionary.
constexpr std::array<std::string_view, 9> kVariantesICMS = {"ICMS00", "ICMS10", "ICMS20", "ICMS30", "ICMS40",
                                                            "ICMS51", "ICMS60", "ICMS70", "ICMS90"};

// The n-th (from 0) "|"-ended name of a dictionary line; empty when it has none.
std::string NomeDaPosicao(const std::string& aLinha, int n) {
  // For "a|b|" and n = 1, the loop moves inicio past the first bar and the result is "b". A last
  // name without its closing bar counts as absent.
  std::size_t inicio = 0;
  for (int i = 0; i < n; ++i) {
    inicio = aLinha.find('|', inicio);
    if (inicio == std::string::npos) return {};
    ++inicio;
  }
  const std::size_t fim = aLinha.find('|', inicio);
  return fim == std::string::npos ? std::string() : aLinha.substr(inicio, fim - inicio);
}

// The key's values, collected as the fields go by.
struct TChave {
  // True until the dest field goes by. The recipient has a CNPJ too, and this keeps it from
  // replacing the issuer's in the key.
  bool emitente = true;
  std::string dEmi, UF, CNPJ, mod, serie, nNF, cNF, tpEmis;

  void Coletar(const std::string& nome, const std::string& valor) {
    if (emitente && nome == "cUF") UF = valor;
    if (emitente && nome == "CNPJ") CNPJ = valor;
    if (nome == "mod") mod = valor;
    if (nome == "serie") serie = valor;
    if (nome == "cNF") cNF = valor;
    if (nome == "nNF") nNF = valor;
    if (nome == "dEmi") dEmi = valor;
    if (nome == "tpEmis") tpEmis = valor;
    if (nome == "dest") emitente = false;
  }
  // Layouts that carry tpEmis put it in the key, before an 8-digit cNF.
  std::string Calcular() const {
    return tpEmis.empty() ? CalculaChave(dEmi, UF, CNPJ, mod, serie, nNF, cNF)
                          : CalculaChave(dEmi, UF, CNPJ, mod, serie, nNF, tpEmis, cNF);
  }
};

}  // namespace

void TkroNFeConvDic::SetDiretorioTemplates(const std::string& aFolder) {
  // An empty folder stays empty, so that the path starts at "Conversor" and not with a delimiter.
  FDiretorioTemplates = aFolder.empty() ? aFolder : IncludeTrailingPathDelimiter(aFolder);
}

std::string TkroNFeConvDic::GetTemplateCompletePath(const std::string& aNome) {
  const std::string path =
      CreateVexaUtils()->ExpandPath(FDiretorioTemplates + "Conversor" + PathDelim + aNome);
  if (!FileExists(path))
    throw EkroTemplateNotFoundException("Arquivo de template do conversor não encontrado: %s", {path},
                                        FDiretorioLogErro);
  return path;
}

void TkroNFeConvDic::CarregarDicionario(const std::string& aMarcador) {
  // Cleared before the marker is looked at: a blank line has no dictionary and leaves this empty,
  // which Converter reports if a data line follows.
  FDicionario.Clear();
  const char* nome = aMarcador == "C|"   ? "dicCabecalho.txt"
                     : aMarcador == "D|" ? "dicDetalhe.txt"
                     : aMarcador == "R|" ? "dicRodape.txt"
                                         : nullptr;
  if (!nome) return;
  try {
    FDicionario.SetText(CreateVexaUtils()->LoadFromFile(GetTemplateCompletePath(nome)));
  } catch (const std::exception&) {
    // A missing file and a failed read both end here, and the message names the block instead of
    // the path.
    throw EkroNFeCheckTXT("Não foi possível carregar o dicionário para o layout %s", {aMarcador},
                          FDiretorioLogErro);
  }
}

std::string TkroNFeConvDic::Converter(bool /*aFlagEmit*/, const std::string& aVersao) {
  TStringList linhas;
  // FArquivo must name the input before this call; the flag has no effect.
  linhas.SetText(CreateVexaUtils()->LoadFromFile(FArquivo));
  return Converter(linhas, aVersao);
}

std::string TkroNFeConvDic::ConverterTexto(const std::string& aTexto, const std::string& aVersao) {
  TStringList linhas;
  linhas.SetText(aTexto);
  return Converter(linhas, aVersao);
}

std::string TkroNFeConvDic::Converter(const TStringList& aLinhas, const std::string& aVersao) {
  std::string xml;
  TChave chave;
  // Marker of the block being read; empty at the start and after a blank line.
  std::string anterior;
  int indice = 0;
  FDicionario.Clear();
  auto falha = [&](const std::string& m) { throw EkroNFeCheckTXT(m, FDiretorioLogErro); };
  int numero = 0;
  for (const std::string& linha : aLinhas) {
    ++numero;
    const std::string marcador = linha.substr(0, 2);
    if (linha.empty() || marcador == "C|" || marcador == "D|" || marcador == "R|") {
      // A blank line is treated as a marker of its own. The tests below accept it after R, where
      // it returns to the starting state and the next line must be C; a second blank line in a row
      // is refused, as is one inside C or D.
      const std::string m = linha.empty() ? std::string() : marcador;
      if (anterior.empty() && m.empty()) falha("Não é permitido iniciar Linha sem Caracter válido.");
      if (anterior.empty() && m != "C|") falha("O Arquivo deve ser iniciado com cabecalho - C.");
      if (anterior == "C|" && m != "D|")
        falha("O Cabecalho deve possuir pelo menos um registro de detalhe - D.");
      if (anterior == "D|" && m != "R|" && m != "D|")
        throw EkroNFeCheckTXT("A NF: %s não foi finalizada com o registro de Rodape - R", {chave.nNF},
                              FDiretorioLogErro);
      anterior = m;
      CarregarDicionario(m);
      indice = 1;
      continue;
    }
    const auto variante = std::find(kVariantesICMS.begin(), kVariantesICMS.end(), linha.substr(0, 6));
    const bool icms = variante != kVariantesICMS.end();
    if (icms) indice += static_cast<int>(variante - kVariantesICMS.begin());
    if (FDicionario.Empty())
      falha("Arquivo TXT inválido. Não foi possível identificar início de Bloco (C/D/R).");
    if (indice >= FDicionario.Count())
      throw EkroNFeCheckTXT("A linha %s não tem descrição no dicionário do bloco %s", {linha, anterior},
                            FDiretorioLogErro);
    const std::string& descricao = FDicionario[indice];
    // Equal counts of bars guarantee that each value below has a place in the description. Values
    // are closed by a bar, so text after the last one is not converted.
    const auto campos = std::count(linha.begin(), linha.end(), '|');
    const auto esperados = std::count(descricao.begin(), descricao.end(), '|');
    if (campos != esperados)
      falha(linha + "\rPossui " + IntToStr(static_cast<int>(campos)) +
            ".\rQuando deveria ter: " + IntToStr(static_cast<int>(esperados)));
    std::string valor;
    int n = 0;
    for (char c : linha) {
      if (c != '|') {
        valor += c;
        continue;
      }
      const std::string nome = NomeDaPosicao(descricao, n++);
      const std::string problema = ProblemaTextoXml(valor);
      if (!problema.empty())
        throw EkroNFeCheckTXT("Linha %d, campo %s: %s", {numero, TextoParaMensagem(nome, 60), problema},
                              FDiretorioLogErro);
      // A "*" at the end of a name marks an attribute: "det nItem*" with the value "1" opens <det
      // nItem="1">. The closing tag comes later, from a value such as "/det".
      if (nome.find('*') != std::string::npos) {
        const std::string atributo = nome.substr(0, nome.size() - 1);
        if (atributo == "infNFe Id")
          xml += "<infNFe Id=" + std::string(kMarcaId) + " >";
        else
          xml += "<" + atributo + "=\"" + EscapeCaracteres(valor) + "\">";
      } else if (nome == "cDV") {
        // The digit given in the text is ignored; the one calculated with the key takes its place.
        xml += "<cDV>" + std::string(kMarcaDV) + "</cDV>";
      } else {
        // Replaced before the value is written and collected, so that the XML and the key agree.
        if (valor == "%CNPJ") valor = FCNPJ;
        if (valor == "%UF") valor = FUF;
        if (valor == "%nNF") valor = FNNF;
        // Structure travels as values: "ide" under the name "ide" opens the group and "/ide"
        // closes it. Such values are written unescaped, while ordinary ones are escaped, and empty
        // ones are left out.
        if (nome == "??" || nome == "/??" || nome == valor || (!valor.empty() && valor[0] == '/'))
          xml += "<" + valor + ">";
        else if (!valor.empty())
          xml += "<" + nome + ">" + EscapeCaracteres(valor) + "</" + nome + ">";
        // Called for empty values as well: an empty tpEmis makes Calcular use the key form without
        // it.
        chave.Coletar(nome, valor);
      }
      valor.clear();
    }
    if (icms) {
      // Skips the variants that were not used by going to the first PIS line. If there is none,
      // indice ends at Count and the next data line raises the missing description error.
      indice = 0;
      while (indice < FDicionario.Count() && FDicionario[indice].rfind("PIS", 0) != 0) ++indice;
    } else {
      ++indice;
    }
  }
  if (xml.find(kMarcaId) == std::string::npos)
    throw EkroNFeCheckTXT("O texto não contém nenhuma NF-e.", FDiretorioLogErro);
  const std::string key = chave.Calcular();
  // The version attribute is added together with the key, since the marker stands where both
  // belong.
  xml = StringReplace(xml, std::string(kMarcaId), "\"NFe" + key + "\" versao=\"" + aVersao + "\"");
  // The key has 44 digits and the check digit is the last, at index 43.
  xml = StringReplace(xml, std::string(kMarcaDV), key.substr(43, 1));
  // Values may be markup themselves ("??" names, "/..." values): the text
  // must still be XML.
  std::string erro;
  // The lote element gives the parser a single root; it is not part of the text returned.
  if (!vexa::ParseOutsideXml("<lote>" + xml + "</lote>", &erro))
    throw EkroNFeCheckTXT("O texto não gera um XML bem formado: %s", {erro}, FDiretorioLogErro);
  return xml;
}

std::string TkroNFeConvDic::GeraNFs_Random(int Qtde, const std::string& UF, const std::string& CNPJ,
                                           const std::string& Versao) {
  // Each note needs a number of its own out of 9999999.
  if (Qtde <= 0 || Qtde > 9999999) throw EkroNFeCheckTXT("Quantidade de Nfs Inválido ", FDiretorioLogErro);
  int uf = 0;
  const auto [fim, erro] = std::from_chars(UF.data(), UF.data() + UF.size(), uf);
  // The whole text must be consumed: "35x" stops before the end and is refused. Writing the number
  // back also drops leading zeros, so "035" becomes "35".
  if (UF.empty() || erro != std::errc() || fim != UF.data() + UF.size())
    throw EkroNFeCheckTXT("Valor para UF inválido. ", FDiretorioLogErro);
  FUF = IntToStr(uf);
  if (CNPJ.size() != 14) throw EkroNFeCheckTXT("CNPJ deve conter 14 dígitos. ", FDiretorioLogErro);
  FCNPJ = CNPJ;
  // One generator per call, and no number twice in it.
  std::mt19937 rng(std::random_device{}());
  // The range holds 9999999 values, the same as the highest Qtde accepted, so the search for an
  // unused number can always end.
  std::uniform_int_distribution<int> numero(0, 9999998);
  std::set<int> usados;
  std::string out;
  // Replaces the input file set by the caller, and it stays set after the call, as do FUF, FCNPJ
  // and the last FNNF.
  FArquivo = GetTemplateCompletePath("template.txt");
  for (int i = 0; i < Qtde; ++i) {
    int n;
    do n = numero(rng);
    while (!usados.insert(n).second);
    FNNF = IntToStr(n);
    // The notes are joined one after another with no common root, so a caller that parses the
    // result has to wrap it first.
    out += Converter(false, Versao);
  }
  return out;
}

}  // namespace kro
