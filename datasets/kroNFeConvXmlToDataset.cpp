#include "datasets/kroNFeConvXmlToDataset.h"

#include <libxml/entities.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "datasets/kroNFeDataSets.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils_Enums.h"
#include "foundation/kroNFeVersoes.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils_Internal.h"

namespace kro {

namespace {

// Elements that feed groups of their own: a group's field is never read from
// inside one of them (a product's "nDI" is no field of the product).
constexpr std::array<std::string_view, 23> kElementosDeGrupo = {
    "NFref",    "autXML", "det",     "DI",       "adi",     "detExport", "exportInd", "rastro",
    "veicProd", "med",    "arma",    "comb",     "NVE",     "reboque",   "vol",       "lacres",
    "dup",      "detPag", "obsCont", "obsFisco", "procRef", "forDia",    "deduc"};

// Whether a name the library holds (NUL-terminated) is aNome, without
// measuring it first.
bool MesmoNome(const xmlChar* aName, std::string_view aNome) {
  const char* n = reinterpret_cast<const char*>(aName);
  for (char c : aNome)
    if (*n++ != c) return false;
  return *n == '\0';
}

bool Nome(const xmlNode* aNode, std::string_view aNome) {
  return aNode->type == XML_ELEMENT_NODE && MesmoNome(aNode->name, aNome);
}

bool ElementoDeGrupo(const xmlNode* aNode) {
  if (aNode->type != XML_ELEMENT_NODE) return false;
  // By first letter: most elements are compared with none or one of them.
  static const auto kPorLetra = [] {
    std::array<std::vector<std::string_view>, 128> porLetra;
    for (std::string_view grupo : kElementosDeGrupo)
      porLetra[static_cast<unsigned char>(grupo[0])].push_back(grupo);
    return porLetra;
  }();
  const unsigned char primeira = aNode->name[0];
  if (primeira >= kPorLetra.size()) return false;
  for (std::string_view grupo : kPorLetra[primeira])
    if (MesmoNome(aNode->name, grupo)) return true;
  return false;
}

// The first element named aNome below aScope in document order; with
// aForaDeGrupos, elements that feed other groups are not entered.
const xmlNode* Primeiro(const xmlNode* aScope, std::string_view aNome, bool aForaDeGrupos) {
  if (!aScope) return nullptr;
  for (const xmlNode* n = aScope->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (Nome(n, aNome)) return n;
    if (aForaDeGrupos && ElementoDeGrupo(n)) continue;
    if (const xmlNode* found = Primeiro(n, aNome, aForaDeGrupos)) return found;
  }
  return nullptr;
}

// The first element of each name below a scope, as Primeiro finds it (groups
// entered), gathered in one walk: the note's parts, and an item's taxes, are
// looked up here instead of each walking the elements again.
class TPrimeiros {
 public:
  TPrimeiros() = default;
  explicit TPrimeiros(const xmlNode* aScope) { Ler(aScope); }
  // Forgets the last scope and reads this one.
  void Ler(const xmlNode* aScope) {
    FLista.clear();
    FVistos.clear();
    if (aScope) Juntar(aScope);
  }
  const xmlNode* operator[](std::string_view aNome) const {
    // In document order: the first of that name is the one.
    for (const TPrimeiro& p : FLista)
      if (MesmoNome(p.Nome, aNome)) return p.No;
    return nullptr;
  }

 private:
  struct TPrimeiro {
    const xmlChar* Nome;
    const xmlNode* No;
  };
  // The library keeps one copy of each name of a document: the walk tells
  // names apart by address (a name kept twice is only listed twice).
  bool Novo(const xmlChar* aNome) {
    // A few names are told apart by looking through them.
    constexpr std::size_t kPoucos = 32;
    if (FLista.size() < kPoucos)
      return std::none_of(FLista.begin(), FLista.end(), [&](const TPrimeiro& p) { return p.Nome == aNome; });
    if ((FLista.size() + 1) * 2 > FVistos.size()) {
      FVistos.assign(FVistos.empty() ? 256 : FVistos.size() * 2, nullptr);
      for (const TPrimeiro& p : FLista) Marcar(p.Nome);
    }
    return Marcar(aNome);
  }
  bool Marcar(const xmlChar* aNome) {
    const std::size_t mask = FVistos.size() - 1;
    std::size_t i = (reinterpret_cast<std::uintptr_t>(aNome) >> 3) * 0x9E3779B97F4A7C15ull >> 20 & mask;
    for (; FVistos[i]; i = (i + 1) & mask)
      if (FVistos[i] == aNome) return false;
    FVistos[i] = aNome;
    return true;
  }
  void Juntar(const xmlNode* aScope) {
    for (const xmlNode* n = aScope->children; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      if (Novo(n->name)) FLista.push_back({n->name, n});
      Juntar(n);
    }
  }
  std::vector<TPrimeiro> FLista;  // document order
  std::vector<const xmlChar*> FVistos;
};

void Todos(const xmlNode* aScope, std::string_view aNome, std::vector<const xmlNode*>& out) {
  for (const xmlNode* n = aScope ? aScope->children : nullptr; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (Nome(n, aNome))
      out.push_back(n);
    else
      Todos(n, aNome, out);
  }
}

// Every element named aNome below aScope, in document order (one inside
// another of the same name is not looked for).
std::vector<const xmlNode*> Todos(const xmlNode* aScope, std::string_view aNome) {
  std::vector<const xmlNode*> out;
  Todos(aScope, aNome, out);
  return out;
}

// Appends aTexto as a dataset holds it: XML-escaped as the library's special
// characters are ("\r" too).
void AppendEscapado(std::string& out, std::string_view aTexto) {
  std::size_t inicio = 0;
  for (std::size_t i = 0; i < aTexto.size(); ++i) {
    const char* troca;
    switch (aTexto[i]) {
      case '<':
        troca = "&lt;";
        break;
      case '>':
        troca = "&gt;";
        break;
      case '&':
        troca = "&amp;";
        break;
      case '"':
        troca = "&quot;";
        break;
      case '\r':
        troca = "&#13;";
        break;
      default:
        continue;
    }
    out.append(aTexto.data() + inicio, i - inicio);
    out += troca;
    inicio = i + 1;
  }
  out.append(aTexto.data() + inicio, aTexto.size() - inicio);
}

// Appends the escaped text content of an element or attribute. Text and
// CDATA children are read in place; anything else through the library.
void AppendTexto(std::string& out, const xmlNode* aNode) {
  if (!aNode) return;
  bool simples = true;
  for (const xmlNode* n = aNode->children; n && simples; n = n->next)
    simples = n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE || n->type == XML_COMMENT_NODE ||
              n->type == XML_PI_NODE;
  if (simples) {
    for (const xmlNode* n = aNode->children; n; n = n->next)
      if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content)
        AppendEscapado(out, reinterpret_cast<const char*>(n->content));
    return;
  }
  xmlChar* texto = xmlNodeGetContent(aNode);
  if (texto) AppendEscapado(out, reinterpret_cast<const char*>(texto));
  xmlFree(texto);
}

// Text of an element as a dataset holds it: XML-escaped.
std::string Texto(const xmlNode* aNode) {
  std::string out;
  AppendTexto(out, aNode);
  return out;
}

const xmlNode* NoDoAtributo(const xmlNode* aNode, std::string_view aNome) {
  if (!aNode) return nullptr;
  for (const xmlAttr* a = aNode->properties; a; a = a->next)
    if (aNome == reinterpret_cast<const char*>(a->name)) return reinterpret_cast<const xmlNode*>(a);
  return nullptr;
}

std::string Atributo(const xmlNode* aNode, std::string_view aNome) {
  return Texto(NoDoAtributo(aNode, aNome));
}

std::string_view Tag(std::string_view aCampo) { return aCampo.substr(0, aCampo.find('_')); }

// The notes, by local name: a bare infNFe as the writers make it counts too.
void InfNFe(const xmlNode* aScope, std::vector<const xmlNode*>& out) {
  for (const xmlNode* n = aScope->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (Nome(n, "infNFe"))
      out.push_back(n);
    else
      InfNFe(n, out);
  }
}

// The reference kinds and their fields: the 3.10/4.00 set and the older one.
struct TRefKind {
  std::string_view Elemento;
  bool ValorUnico;  // the element's own text is the value
  std::initializer_list<std::string_view> Campos;
};
const TRefKind kRefKinds[] = {
    {"refNFe", true, {"refNFe_BA02", "refNFe_B13"}},
    {"refNF",
     false,
     {"cUF_BA04", "AAMM_BA05", "CNPJ_BA06", "mod_BA07", "serie_BA08", "nNF_BA09", "cUF_B15", "AAMM_B16",
      "CNPJ_B17", "mod_B18", "serie_B19", "nNF_B20"}},
    {"refNFP",
     false,
     {"cUF_BA11", "AAMM_BA12", "CNPJ_BA13", "CPF_BA14", "IE_BA15", "mod_BA16", "serie_BA17", "nNF_BA18",
      "cUF_B20b", "AAMM_B20c", "IE_B20f", "mod_B20g", "serie_B20h", "nNF_B20ha", "CNPJ_B20d", "CPF_B20e"}},
    {"refCTe", true, {"refCTe_BA19", "refCTe_B20i"}},
    {"refECF", false, {"mod_BA21", "nECF_BA22", "nCOO_BA23", "mod_B20k", "nECF_B20l", "nCOO_B20m"}},
};

// The layout version of the package's manual; null for a package of none.
const char* VersaoLayout(TVersaoEsquema aVersao) {
  for (const TVersaoManualInfo& info : VersoesManual())
    if (info.PrimeiroEsquema <= aVersao && aVersao <= info.UltimoEsquema) return info.VersaoLayout;
  return nullptr;
}

// Refuses a second child of one of these names (together, a choice of which
// only one may stand).
void ExigirUnico(const xmlNode* aPai, std::initializer_list<std::string_view> aNomes, bool aEscolha = false) {
  if (!aPai) return;
  // Of each name, whether it was seen; with no names (or too many for the
  // flags), the names seen.
  std::array<bool, 16> visto{};
  std::vector<std::string_view> vistos;
  bool algum = false;
  for (const xmlNode* n = aPai->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    bool repetido;
    if (aNomes.size() && aNomes.size() <= visto.size()) {
      const auto it = std::find_if(aNomes.begin(), aNomes.end(),
                                   [&](std::string_view nome) { return MesmoNome(n->name, nome); });
      if (it == aNomes.end()) continue;
      bool& este = visto[static_cast<std::size_t>(it - aNomes.begin())];
      repetido = aEscolha ? algum : este;
      este = true;
    } else {
      const std::string_view nome = reinterpret_cast<const char*>(n->name);
      if (aNomes.size() && std::find(aNomes.begin(), aNomes.end(), nome) == aNomes.end()) continue;
      repetido = aEscolha ? algum : std::find(vistos.begin(), vistos.end(), nome) != vistos.end();
      vistos.push_back(nome);
    }
    algum = true;
    if (repetido)
      throw EkroConvXmlException("O grupo %s aparece mais de uma vez em %s.",
                                 {std::string(reinterpret_cast<const char*>(n->name)),
                                  std::string(reinterpret_cast<const char*>(aPai->name))},
                                 "");
  }
}

const char* const kAutorizacao[] = {"tpAmb", "verAplic", "chNFe", "dhRecbto",
                                    "nProt", "digVal",   "cStat", "xMotivo"};

}  // namespace

struct TkroNFeConvXmlToDataset::TDoc {
  vexa::TXmlDoc Doc;
  const xmlNode* InfNFe = nullptr;
};

namespace {

// One conversion: the note element and the datasets being filled.
class TLeitor {
 public:
  TLeitor(TkroNFeDataSets& aDS, TVersaoEsquema aVersao, const xmlNode* aInfNFe)
      : FDS(aDS), FVersao(aVersao), FNota(aInfNFe), FPartes(aInfNFe) {}

  void Converter();

 private:
  bool Desde(TVersaoEsquema v) const { return FVersao >= v; }
  bool Layout310ou400() const { return Desde(TVersaoEsquema::pl_008a); }
  TXmlDataSetNFe* Grupo(std::string_view aNome) { return FDS.ActiveDSVersao().TryFindDataSet(aNome); }
  static void Definir(TXmlFieldNFe& aCampo, std::string_view aValor) {
    if (aCampo.AsStringView() != aValor) aCampo.SetAsString(aValor);
  }
  // What a group's fields read from the element that feeds it, worked out
  // once per group: each field's tag, and the element tags to look for.
  struct TPlano {
    struct TCampo {
      TXmlFieldNFe* Campo;
      std::string_view Tag;
      int Elemento;  // position in the tags looked for; -1 for an attribute
    };
    std::vector<TCampo> Campos;
    std::unordered_map<std::string_view, int> Tags;
  };
  const TPlano& Plano(TXmlDataSetNFe& aGrupo) {
    auto [it, novo] = FPlanos.try_emplace(&aGrupo);
    TPlano& plano = it->second;
    if (!novo) return plano;
    for (TXmlFieldNFe* campo : aGrupo.XmlFields()) {
      if (SameText(campo->FieldName(), "handle") || SameText(campo->FieldName(), aGrupo.XMLKeyField()))
        continue;
      const std::string_view tag = Tag(campo->FieldName());
      int elemento = -1;
      if (campo->TpNode() == "elemento")
        elemento = plano.Tags.try_emplace(tag, static_cast<int>(plano.Tags.size())).first->second;
      plano.Campos.push_back({campo, tag, elemento});
    }
    return plano;
  }
  // The first element of each tag the plan looks for below aScope, as
  // Primeiro finds it, in one walk.
  void Achar(const TPlano& aPlano, const xmlNode* aScope) {
    for (const xmlNode* n = aScope->children; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      auto it = aPlano.Tags.find(reinterpret_cast<const char*>(n->name));
      if (it != aPlano.Tags.end() && !FAchados[static_cast<std::size_t>(it->second)])
        FAchados[static_cast<std::size_t>(it->second)] = n;
      if (!ElementoDeGrupo(n)) Achar(aPlano, n);
    }
  }
  // The fields of the group from the element; absent or empty values leave
  // a field as it is.
  void Preencher(TXmlDataSetNFe* aGrupo, const xmlNode* aElemento) {
    if (!aGrupo || !aElemento) return;
    const TPlano& plano = Plano(*aGrupo);
    FAchados.assign(plano.Tags.size(), nullptr);
    if (!plano.Tags.empty()) Achar(plano, aElemento);
    for (const TPlano::TCampo& c : plano.Campos) {
      // A group of one repeated value ("NVE") is fed by that element itself.
      const xmlNode* fonte = c.Elemento < 0           ? NoDoAtributo(aElemento, c.Tag)
                             : Nome(aElemento, c.Tag) ? aElemento
                                                      : FAchados[static_cast<std::size_t>(c.Elemento)];
      if (!fonte) continue;
      FTexto.clear();
      AppendTexto(FTexto, fonte);
      if (!FTexto.empty()) Definir(*c.Campo, FTexto);
    }
  }
  // One field from the first element of its tag, empty when there is none.
  void Campo(TXmlDataSetNFe* aGrupo, std::string_view aNome, const xmlNode* aScope) {
    if (!aGrupo) return;
    if (TXmlFieldNFe* campo = aGrupo->FindXmlField(aNome)) {
      FTexto.clear();
      AppendTexto(FTexto, Primeiro(aScope, Tag(aNome), true));
      Definir(*campo, FTexto);
    }
  }
  // One occurrence of the group per element named aTag below aScope.
  template <class F>
  void Ocorrencias(std::string_view aGrupo, const xmlNode* aScope, std::string_view aTag, F&& aDepois) {
    TXmlDataSetNFe* grupo = Grupo(aGrupo);
    if (!grupo) return;
    for (const xmlNode* el : Todos(aScope, aTag)) {
      FDS.IncluirPart(aGrupo);
      Preencher(grupo, el);
      aDepois(el);
      FDS.SalvarPart(aGrupo);
    }
  }
  void Ocorrencias(std::string_view aGrupo, const xmlNode* aScope, std::string_view aTag) {
    Ocorrencias(aGrupo, aScope, aTag, [](const xmlNode*) {});
  }
  const xmlNode* No(std::string_view aTag) const { return FPartes[aTag]; }

  void Referencias(const xmlNode* aIde);
  void Totais();
  void Item(const xmlNode* aDet);
  void Transporte();

  TkroNFeDataSets& FDS;
  TVersaoEsquema FVersao;
  const xmlNode* FNota;
  const TPrimeiros FPartes;  // of the whole note
  std::unordered_map<const TXmlDataSetNFe*, TPlano> FPlanos;
  std::vector<const xmlNode*> FAchados;
  std::string FTexto;
  TPrimeiros FImposto;  // of the item being read
};

void TLeitor::Converter() {
  // Every group read with its first element is one the note holds once.
  ExigirUnico(FNota, {"ide", "emit", "avulsa", "dest", "retirada", "entrega", "total", "transp", "cobr",
                      "infAdic", "exporta", "compra", "cana", "infRespTec"});
  if (Desde(TVersaoEsquema::pl_009)) ExigirUnico(FNota, {"pag"});
  FDS.Incluir();
  // The layout version of the package's manual, for every package.
  if (TXmlDataSetNFe* a = Grupo("A"))
    if (TXmlFieldNFe* f = a->FindXmlField("versao_A02"))
      if (const char* versao = VersaoLayout(FVersao)) Definir(*f, versao);
  const xmlNode* ide = No("ide");
  Preencher(Grupo("B"), ide);
  Referencias(ide);
  Preencher(Grupo("C"), No("emit"));
  Preencher(Grupo("D"), No("avulsa"));
  Preencher(Grupo("E"), No("dest"));
  Preencher(Grupo("F"), No("retirada"));
  Preencher(Grupo("G"), No("entrega"));
  if (Desde(TVersaoEsquema::pl_008a)) Ocorrencias("AUTXML", FNota, "autXML");
  Preencher(Grupo("Z"), No("exporta"));
  Preencher(Grupo("Z"), No("compra"));
  Totais();
  if (Desde(TVersaoEsquema::pl_006e)) {
    const xmlNode* cana = No("cana");
    Preencher(Grupo("CANA"), cana);
    Ocorrencias("DEDUC", cana, "deduc");
    Ocorrencias("FORDIA", cana, "forDia");
  }
  for (const xmlNode* det : Todos(FNota, "det")) Item(det);
  Transporte();
  const xmlNode* infAdic = No("infAdic");
  Preencher(Grupo("Z"), infAdic);
  Ocorrencias("PROCREF", infAdic, "procRef");
  Ocorrencias("OBSCONT", infAdic, "obsCont");
  Ocorrencias("OBSFISCO", infAdic, "obsFisco");
  const xmlNode* cobr = No("cobr");
  Preencher(Grupo("Y"), Primeiro(cobr, "fat", false));
  Ocorrencias("DUP", cobr, "dup");
  if (Desde(TVersaoEsquema::pl_009)) {
    const xmlNode* pag = No("pag");
    Ocorrencias("YA", pag, "detPag");
    Campo(Grupo("YA01"), "vTroco_YA09", pag);
    Preencher(Grupo("ZD"), No("infRespTec"));
  }
  FDS.Salvar();
}

void TLeitor::Referencias(const xmlNode* aIde) {
  TXmlDataSetNFe* grupo = Grupo("NREF");
  if (!grupo) return;
  for (const xmlNode* ref : Todos(aIde, "NFref")) {
    FDS.IncluirPart("NREF");
    for (const TRefKind& kind : kRefKinds) {
      const xmlNode* el = Primeiro(ref, kind.Elemento, false);
      if (!el) continue;
      for (std::string_view nome : kind.Campos)
        if (TXmlFieldNFe* campo = grupo->FindXmlField(nome))
          Definir(*campo, kind.ValorUnico ? Texto(el) : Texto(Primeiro(el, Tag(nome), false)));
    }
    FDS.SalvarPart("NREF");
  }
}

void TLeitor::Totais() {
  TXmlDataSetNFe* w = Grupo("W");
  const xmlNode* total = No("total");
  ExigirUnico(total, {"ICMSTot", "ISSQNtot", "retTrib"});
  Preencher(w, Primeiro(total, "ICMSTot", false));
  Preencher(w, Primeiro(total, "retTrib", false));
  // ISSQNtot shares tags with ICMSTot ("vBC", "vOutro"...): its fields are
  // set from it alone, and emptied when the note has none.
  const xmlNode* issqn = Primeiro(total, "ISSQNtot", false);
  for (std::string_view nome : FDS.ActiveDSVersao().CamposISSQNtot()) Campo(w, nome, issqn);
}

void TLeitor::Item(const xmlNode* aDet) {
  ExigirUnico(aDet, {"prod", "imposto", "infAdProd"});
  const xmlNode* imposto = Primeiro(aDet, "imposto", false);
  ExigirUnico(imposto,
              {"vTotTrib", "ICMS", "IPI", "II", "PIS", "PISST", "COFINS", "COFINSST", "ISSQN", "ICMSUFDest"});
  FImposto.Ler(imposto);
  for (std::string_view tributo : {"ICMS", "PIS", "COFINS"}) ExigirUnico(FImposto[tributo], {}, true);
  ExigirUnico(FImposto["IPI"], {"IPITrib", "IPINT"}, true);
  FDS.IncluirItem();
  if (TXmlDataSetNFe* h = Grupo("H"))
    if (TXmlFieldNFe* f = h->FindXmlField("nItem_H02")) Definir(*f, Atributo(aDet, "nItem"));
  const xmlNode* prod = Primeiro(aDet, "prod", false);
  Preencher(Grupo("I"), prod);
  Ocorrencias("NVE", prod, "NVE");
  Ocorrencias("DI", prod, "DI", [&](const xmlNode* di) { Ocorrencias("ADI", di, "adi"); });
  if (Layout310ou400())
    Ocorrencias("DETEXPORT", prod, "detExport",
                [&](const xmlNode* de) { Ocorrencias("EXPORTIND", de, "exportInd"); });
  if (Desde(TVersaoEsquema::pl_009)) Ocorrencias("I80", prod, "rastro");
  Preencher(Grupo("J"), Primeiro(prod, "veicProd", false));
  Ocorrencias("K", prod, "med");
  Ocorrencias("L", prod, "arma");
  Preencher(Grupo("L1"), Primeiro(prod, "comb", false));
  if (Layout310ou400()) {
    Preencher(Grupo("L2"), prod);
    Campo(Grupo("M"), "vTotTrib_M02", imposto);
  }
  struct TImposto {
    std::string_view Grupo, Elemento;
    TVersaoEsquema Desde;
  };
  static constexpr TImposto kImpostos[] = {
      {"N", "ICMS", TVersaoEsquema::pl_005a},   {"NA", "ICMSUFDest", TVersaoEsquema::pl_008g},
      {"O", "IPI", TVersaoEsquema::pl_005a},    {"P", "II", TVersaoEsquema::pl_005a},
      {"Q", "PIS", TVersaoEsquema::pl_005a},    {"R", "PISST", TVersaoEsquema::pl_005a},
      {"S", "COFINS", TVersaoEsquema::pl_005a}, {"T", "COFINSST", TVersaoEsquema::pl_005a},
      {"U", "ISSQN", TVersaoEsquema::pl_005a},
  };
  for (const TImposto& i : kImpostos)
    if (Desde(i.Desde)) Preencher(Grupo(i.Grupo), FImposto[i.Elemento]);
  if (Desde(TVersaoEsquema::pl_008a)) Ocorrencias("UB", aDet, "impostoDevol");
  Campo(Grupo("V"), "infAdProd_V01", aDet);
  FDS.SalvarItem();
}

void TLeitor::Transporte() {
  TXmlDataSetNFe* x = Grupo("X");
  const xmlNode* transp = No("transp");
  ExigirUnico(transp, {"modFrete", "transporta", "retTransp", "veicTransp"});
  Campo(x, "modFrete_X02", transp);
  Preencher(x, Primeiro(transp, "transporta", false));
  Preencher(x, Primeiro(transp, "retTransp", false));
  if (Desde(TVersaoEsquema::pl_006e)) {
    Campo(x, "vagao_X25a", transp);
    Campo(x, "balsa_X25b", transp);
  }
  // The vehicle's "UF" is not the carrier's.
  const xmlNode* veic = Primeiro(transp, "veicTransp", false);
  for (std::string_view nome : {"placa_X19", "UF_X20", "RNTC_X21"}) Campo(x, nome, veic);
  Ocorrencias("REBOQUE", transp, "reboque");
  // The seals belong to their own volume.
  Ocorrencias("VOL", transp, "vol", [&](const xmlNode* vol) { Ocorrencias("LACRE", vol, "lacres"); });
}

}  // namespace

TkroNFeConvXmlToDataset::TkroNFeConvXmlToDataset(IkroVexaUtils* aUtils) : FUtils(aUtils) {}

TkroNFeConvXmlToDataset::~TkroNFeConvXmlToDataset() = default;

std::unique_ptr<TkroNFeDataSets> TkroNFeConvXmlToDataset::ConvertDataset() {
  auto doc = std::make_unique<TDoc>();
  std::string erro;
  doc->Doc = vexa::ParseOutsideXml(FXml, &erro);
  if (!doc->Doc) throw EkroConvXmlException("XML da NF-e mal formado: %s", {erro}, fDiretorioLogErro);
  std::vector<const xmlNode*> notas;
  InfNFe(reinterpret_cast<const xmlNode*>(doc->Doc.get()), notas);
  if (notas.empty()) throw EkroConvXmlException("O XML não contém uma NF-e (infNFe).", fDiretorioLogErro);
  // Every selection runs over the whole document: two notes would be merged.
  if (notas.size() > 1)
    throw EkroConvXmlException("O XML contém %s NF-e; converta uma nota por vez.",
                               {IntToStr(static_cast<int>(notas.size()))}, fDiretorioLogErro);
  doc->InfNFe = notas.front();
  // A note of another layout would be read field by field into the wrong
  // groups.
  const std::string versao = Atributo(doc->InfNFe, "versao");
  const char* esperada = VersaoLayout(FVersaoEsquema);
  if (esperada && !versao.empty() && versao != esperada)
    throw EkroConvXmlException("A NF-e é da versão %s do leiaute, e o esquema %s configurado é da versão %s.",
                               {versao, VersaoEsquemaToStr(FVersaoEsquema), std::string(esperada)},
                               fDiretorioLogErro);

  auto ds = std::make_unique<TkroNFeDataSets>();
  ds->SetVersaoEsquema(FVersaoEsquema);
  ds->SetXMLDicionario(FXmlDicionario);
  ds->SetUsarDatasetExportacao(fUsarDatasetExportacao);
  FDS = ds.get();
  FDoc = std::move(doc);
  struct TFim {
    TkroNFeConvXmlToDataset& c;
    ~TFim() {
      c.FDS = nullptr;
      c.FDoc.reset();
    }
  } fim{*this};
  ConvertParts();
  DadosDeAutorizacao();
  return ds;
}

void TkroNFeConvXmlToDataset::ConvertParts() { TLeitor(*FDS, FVersaoEsquema, FDoc->InfNFe).Converter(); }

void TkroNFeConvXmlToDataset::DadosDeAutorizacao() {
  fDadosAutorizacao.Clear();
  const xmlNode* raiz = reinterpret_cast<const xmlNode*>(FDoc->Doc.get());
  const xmlNode* prot = Primeiro(raiz, "protNFe", false);
  for (const char* nome : kAutorizacao)
    fDadosAutorizacao.Add(std::string(nome) + "=" + Texto(Primeiro(prot, nome, false)));
}

}  // namespace kro
