// The public sample notes rebuilt through the typed model from the values of
// their files: the infNFe written is the original one and valid against the
// official layout 4.00 package, also with two roots on two threads at once.
#include <libxml/tree.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <thread>
#include <type_traits>

#include "kroNFeTipadoTestSupport.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro::test {
namespace {

// An element of a sample, read as the model's values.
class No {
 public:
  // Borrows the node and may be empty. The document must outlive it.
  explicit No(xmlNode* n = nullptr) : n(n) {}
  explicit operator bool() const { return n != nullptr; }
  xmlNode* get() const { return n; }
  // Looks at direct children only and compares the local name, without namespace. A missing
  // element gives an empty No, whose own lookups are empty again, so a chain such as
  // inf["total"]["ICMSTot"] needs no check in between.
  No operator[](std::string_view nome) const {
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE && nome == reinterpret_cast<const char*>(c->name)) return No(c);
    return No();
  }
  // Direct children of that name in document order; none, or an empty No, gives an empty vector,
  // so callers can loop without a test.
  std::vector<No> Todos(std::string_view nome) const {
    std::vector<No> todos;
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE && nome == reinterpret_cast<const char*>(c->name))
        todos.emplace_back(c);
    return todos;
  }
  // The first child element.
  No Primeiro() const {
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) return No(c);
    return No();
  }
  // The content comes as a copy the caller must free, hence the std::string in between. An empty
  // No reads as "", and an element with children reads as the joined text of all its descendants.
  std::string Texto() const {
    xmlChar* t = xmlNodeGetContent(n);
    std::string s = t ? reinterpret_cast<const char*>(t) : "";
    xmlFree(t);
    return s;
  }
  // A missing attribute and an empty one both read as "".
  std::string Atributo(const char* nome) const {
    xmlChar* t = xmlGetProp(n, reinterpret_cast<const xmlChar*>(nome));
    std::string s = t ? reinterpret_cast<const char*>(t) : "";
    xmlFree(t);
    return s;
  }

 private:
  xmlNode* n;
};

// Searches depth first, siblings included, so infNFe is found whatever elements wrap it. The first
// one wins; without any, the result is an empty No.
No InfNFe(xmlDoc* doc) {
  std::function<xmlNode*(xmlNode*)> procurar = [&](xmlNode* n) -> xmlNode* {
    for (; n; n = n->next) {
      if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "infNFe")) return n;
      if (xmlNode* r = procurar(n->children)) return r;
    }
    return nullptr;
  };
  return No(procurar(xmlDocGetRootElement(doc)));
}

// "2018-08-16T16:28:18-03:00" as the model holds it: the wall clock, and
// the offset for the root's FusoHorario.
TDateTime DataHora(const std::string& t) {
  // Fixed positions: in the example the hour is at 11 (16), the minute at 14 (28) and the second
  // at 17 (18). A text of ten characters is a bare date, as a dVenc may be, and gets midnight. The
  // offset from position 19 on is ignored here.
  return TDateTime::Encode(StrToInt(t.substr(0, 4)), StrToInt(t.substr(5, 2)), StrToInt(t.substr(8, 2)),
                           t.size() > 10 ? StrToInt(t.substr(11, 2)) : 0,
                           t.size() > 10 ? StrToInt(t.substr(14, 2)) : 0,
                           t.size() > 10 ? StrToInt(t.substr(17, 2)) : 0);
}

// Picks the conversion from the setter's parameter type. With `if constexpr` only the matching
// branch is compiled for a V, so DoCodigo is instantiated just for types not named before it,
// which are taken as coded values.
template <class V>
V Valor(const std::string& t) {
  if constexpr (std::is_same_v<V, std::string>)
    return t;
  else if constexpr (std::is_same_v<V, int>)
    return StrToInt(t);
  else if constexpr (std::is_same_v<V, Currency>)
    return Currency::FromString(t);
  else if constexpr (std::is_same_v<V, double>)
    return StrToFloatDot(t);
  else if constexpr (std::is_same_v<V, TDateTime>)
    return DataHora(t);
  else
    return DoCodigo<V>(t);
}

// Sets the property from the element's text when the sample has the element.
template <class O, class A>
void Se(No pai, std::string_view tag, O& objeto, void (O::*set)(A)) {
  // decay_t turns a `const std::string&` parameter into std::string, so setters by value and by
  // reference share one conversion. When the element is missing the setter is not called and the
  // property keeps what the model gave it.
  if (No n = pai[tag]) (objeto.*set)(Valor<std::decay_t<A>>(n.Texto()));
}

// A template because the addresses of emit and dest are different classes with setters of the same
// names.
template <class O>
void Endereco(No e, O& o) {
  Se(e, "xLgr", o, &O::SetxLgr);
  Se(e, "nro", o, &O::Setnro);
  Se(e, "xCpl", o, &O::SetxCpl);
  Se(e, "xBairro", o, &O::SetxBairro);
  Se(e, "cMun", o, &O::SetcMun);
  Se(e, "xMun", o, &O::SetxMun);
  Se(e, "UF", o, &O::SetUF);
  Se(e, "CEP", o, &O::SetCEP);
  Se(e, "cPais", o, &O::SetcPais);
  Se(e, "xPais", o, &O::SetxPais);
  Se(e, "fone", o, &O::Setfone);
}

// Both tags end in the one CNPJCPF property; if an element held both, the CPF would replace the
// CNPJ.
template <class O>
void Documento(No e, O& o) {
  Se(e, "CNPJ", o, &O::SetCNPJCPF);
  Se(e, "CPF", o, &O::SetCNPJCPF);
}

void Imposto(No imposto, TImposto& m) {
  Se(imposto, "vTotTrib", m, &TImposto::SetvTotTrib);
  // The values sit one level down, in a group whose name depends on the tax situation, so the
  // first child is taken whatever it is called. Of CST and CSOSN, whichever the group holds is
  // set.
  No icms = imposto["ICMS"].Primeiro();
  TICMS& i = m.ICMS();
  Se(icms, "orig", i, &TICMS::Setorig);
  Se(icms, "CST", i, &TICMS::SetCST);
  Se(icms, "CSOSN", i, &TICMS::SetCSOSN);
  Se(icms, "modBC", i, &TICMS::SetmodBC);
  Se(icms, "vBC", i, &TICMS::SetvBC);
  Se(icms, "pICMS", i, &TICMS::SetpICMS);
  Se(icms, "vICMS", i, &TICMS::SetvICMS);
  Se(icms, "pCredSN", i, &TICMS::SetpCredSN);
  Se(icms, "vCredICMSSN", i, &TICMS::SetvCredICMSSN);
  // Without this test the calls below would ask the model for m.IPI() even for an item that has
  // none.
  if (No ipi = imposto["IPI"]) {
    Se(ipi, "cEnq", m.IPI(), &TIPI::SetcEnq);
    // cEnq stands directly in IPI, but CST is inside IPINT or IPITrib. Only the CST is carried
    // over from there; a sample with IPI amounts would need more setters here.
    Se(ipi["IPINT"] ? ipi["IPINT"] : ipi["IPITrib"], "CST", m.IPI(), &TIPI::SetCST);
  }
  // As with ICMS, the group below PIS, and below COFINS further on, varies in name and is stepped
  // over.
  No pis = imposto["PIS"].Primeiro();
  Se(pis, "CST", m.PIS(), &TPIS::SetCST);
  Se(pis, "vBC", m.PIS(), &TPIS::SetvBC);
  Se(pis, "pPIS", m.PIS(), &TPIS::SetpPIS);
  Se(pis, "vPIS", m.PIS(), &TPIS::SetvPIS);
  No cofins = imposto["COFINS"].Primeiro();
  Se(cofins, "CST", m.COFINS(), &TCOFINS::SetCST);
  Se(cofins, "vBC", m.COFINS(), &TCOFINS::SetvBC);
  Se(cofins, "pCOFINS", m.COFINS(), &TCOFINS::SetpCOFINS);
  Se(cofins, "vCOFINS", m.COFINS(), &TCOFINS::SetvCOFINS);
}

void Produto(No det, TDetCollectionItem& item) {
  TProd& p = item.Prod();
  // nItem is an attribute of det, which Se cannot read since it looks for child elements.
  p.SetnItem(StrToInt(det.Atributo("nItem")));
  No prod = det["prod"];
  Se(prod, "cProd", p, &TProd::SetcProd);
  Se(prod, "cEAN", p, &TProd::SetcEAN);
  Se(prod, "xProd", p, &TProd::SetxProd);
  Se(prod, "NCM", p, &TProd::SetNCM);
  Se(prod, "CFOP", p, &TProd::SetCFOP);
  Se(prod, "uCom", p, &TProd::SetuCom);
  Se(prod, "qCom", p, &TProd::SetqCom);
  Se(prod, "vUnCom", p, &TProd::SetvUnCom);
  Se(prod, "vProd", p, &TProd::SetvProd);
  Se(prod, "cEANTrib", p, &TProd::SetcEANTrib);
  Se(prod, "uTrib", p, &TProd::SetuTrib);
  Se(prod, "qTrib", p, &TProd::SetqTrib);
  Se(prod, "vUnTrib", p, &TProd::SetvUnTrib);
  Se(prod, "indTot", p, &TProd::SetIndTot);
  Se(prod, "xPed", p, &TProd::SetxPed);
  Se(prod, "nItemPed", p, &TProd::SetnItemPed);
  Se(prod, "nFCI", p, &TProd::SetnFCI);
  Imposto(det["imposto"], item.Imposto());
  // infAdProd is a sibling of prod, so it is read from det and set on the item.
  Se(det, "infAdProd", item, &TDetCollectionItem::SetinfAdProd);
}

void Totais(No tot, TICMSTot& t) {
  using S = void (TICMSTot::*)(Currency);
  // All these setters take a Currency by value, so one table of member pointers can hold them. A
  // new total with another parameter type would not fit and needs its own Se call.
  const std::pair<const char*, S> campos[] = {{"vBC", &TICMSTot::SetvBC},
                                              {"vICMS", &TICMSTot::SetvICMS},
                                              {"vICMSDeson", &TICMSTot::SetvICMSDeson},
                                              {"vFCPUFDest", &TICMSTot::SetvFCPUFDest},
                                              {"vICMSUFDest", &TICMSTot::SetvICMSUFDest},
                                              {"vICMSUFRemet", &TICMSTot::SetvICMSUFRemet},
                                              {"vFCP", &TICMSTot::SetvFCP},
                                              {"vBCST", &TICMSTot::SetvBCST},
                                              {"vST", &TICMSTot::SetvST},
                                              {"vFCPST", &TICMSTot::SetvFCPST},
                                              {"vFCPSTRet", &TICMSTot::SetvFCPSTRet},
                                              {"vProd", &TICMSTot::SetvProd},
                                              {"vFrete", &TICMSTot::SetvFrete},
                                              {"vSeg", &TICMSTot::SetvSeg},
                                              {"vDesc", &TICMSTot::SetvDesc},
                                              {"vII", &TICMSTot::SetvII},
                                              {"vIPI", &TICMSTot::SetvIPI},
                                              {"vIPIDevol", &TICMSTot::SetvIPIDevol},
                                              {"vPIS", &TICMSTot::SetvPIS},
                                              {"vCOFINS", &TICMSTot::SetvCOFINS},
                                              {"vOutro", &TICMSTot::SetvOutro},
                                              {"vNF", &TICMSTot::SetvNF},
                                              {"vTotTrib", &TICMSTot::SetvTotTrib}};
  for (const auto& [tag, set] : campos) Se(tot, tag, t, set);
}

// Fills a new note of the root with the values of a sample's infNFe.
void Preencher(TkroNFeDataSetsTipado& raiz, No inf) {
  No ide = inf["ide"];
  const std::string dhEmi = ide["dhEmi"].Texto();
  // Position 19 is just past the seconds: "2018-08-16T16:28:18-03:00" leaves "-03:00". A dhEmi
  // shorter than 19 characters, or a missing one, makes substr throw std::out_of_range.
  raiz.SetFusoHorario(dhEmi.substr(19));
  NotaFiscal& nota = raiz.NotasFiscais().Add();
  TNFe& nfe = nota.NFe();
  TIde& i = nfe.Ide();
  Se(ide, "cUF", i, &TIde::SetcUF);
  Se(ide, "cNF", i, &TIde::SetcNF);
  Se(ide, "natOp", i, &TIde::SetnatOp);
  Se(ide, "mod", i, &TIde::Setmodelo);
  Se(ide, "serie", i, &TIde::Setserie);
  Se(ide, "nNF", i, &TIde::SetnNF);
  Se(ide, "dhEmi", i, &TIde::SetdhEmi);
  Se(ide, "dhSaiEnt", i, &TIde::SetdhSaiEnt);
  Se(ide, "tpNF", i, &TIde::SettpNF);
  Se(ide, "idDest", i, &TIde::SetidDest);
  Se(ide, "cMunFG", i, &TIde::SetcMunFG);
  Se(ide, "tpImp", i, &TIde::SettpImp);
  Se(ide, "tpEmis", i, &TIde::SettpEmis);
  Se(ide, "cDV", i, &TIde::SetcDV);
  Se(ide, "tpAmb", i, &TIde::SettpAmb);
  Se(ide, "finNFe", i, &TIde::SetfinNFe);
  Se(ide, "indFinal", i, &TIde::SetindFinal);
  Se(ide, "indPres", i, &TIde::SetindPres);
  Se(ide, "procEmi", i, &TIde::SetprocEmi);
  Se(ide, "verProc", i, &TIde::SetverProc);

  No emit = inf["emit"];
  Documento(emit, nfe.Emit());
  Se(emit, "xNome", nfe.Emit(), &TEmit::SetxNome);
  Se(emit, "xFant", nfe.Emit(), &TEmit::SetxFant);
  Endereco(emit["enderEmit"], nfe.Emit().EnderEmit());
  Se(emit, "IE", nfe.Emit(), &TEmit::SetIE);
  Se(emit, "IM", nfe.Emit(), &TEmit::SetIM);
  Se(emit, "CNAE", nfe.Emit(), &TEmit::SetCNAE);
  Se(emit, "CRT", nfe.Emit(), &TEmit::SetCRT);

  No dest = inf["dest"];
  Documento(dest, nfe.Dest());
  Se(dest, "xNome", nfe.Dest(), &TDest::SetxNome);
  Endereco(dest["enderDest"], nfe.Dest().EnderDest());
  Se(dest, "indIEDest", nfe.Dest(), &TDest::SetindIEDest);
  Se(dest, "IE", nfe.Dest(), &TDest::SetIE);
  Se(dest, "email", nfe.Dest(), &TDest::SetEmail);

  // One New() per det keeps the items in the sample's order; the number itself still comes from
  // nItem.
  for (No det : inf.Todos("det")) Produto(det, nfe.Det().New());
  Totais(inf["total"]["ICMSTot"], nfe.Total().ICMSTot());

  No transp = inf["transp"];
  Se(transp, "modFrete", nfe.Transp(), &TTransp::SetmodFrete);
  // The carrier is asked for only when the sample has one, as is done below for fat and
  // infRespTec.
  if (No t = transp["transporta"]) {
    TTransporta& c = nfe.Transp().Transporta();
    Documento(t, c);
    Se(t, "xNome", c, &TTransporta::SetxNome);
    Se(t, "IE", c, &TTransporta::SetIE);
    Se(t, "xEnder", c, &TTransporta::SetxEnder);
    Se(t, "xMun", c, &TTransporta::SetxMun);
    Se(t, "UF", c, &TTransporta::SetUF);
  }
  for (No v : transp.Todos("vol")) {
    TVolCollectionItem& vol = nfe.Transp().Vol().New();
    Se(v, "qVol", vol, &TVolCollectionItem::SetqVol);
    Se(v, "esp", vol, &TVolCollectionItem::Setesp);
    Se(v, "marca", vol, &TVolCollectionItem::Setmarca);
    Se(v, "pesoL", vol, &TVolCollectionItem::SetpesoL);
    Se(v, "pesoB", vol, &TVolCollectionItem::SetpesoB);
  }

  if (No fat = inf["cobr"]["fat"]) {
    TFat& f = nfe.Cobr().Fat();
    Se(fat, "nFat", f, &TFat::SetnFat);
    Se(fat, "vOrig", f, &TFat::SetvOrig);
    Se(fat, "vDesc", f, &TFat::SetvDesc);
    Se(fat, "vLiq", f, &TFat::SetvLiq);
  }
  // Read apart from fat, so instalments are filled even if the invoice group is absent.
  for (No d : inf["cobr"].Todos("dup")) {
    TDupCollectionItem& dup = nfe.Cobr().Dup().New();
    Se(d, "nDup", dup, &TDupCollectionItem::SetnDup);
    Se(d, "dVenc", dup, &TDupCollectionItem::SetdVenc);
    Se(d, "vDup", dup, &TDupCollectionItem::SetvDup);
  }

  No pag = inf["pag"];
  for (No d : pag.Todos("detPag")) {
    TpagCollectionItem& p = nfe.pag().New();
    Se(d, "indPag", p, &TpagCollectionItem::SetindPag);
    Se(d, "tPag", p, &TpagCollectionItem::SettPag);
    Se(d, "vPag", p, &TpagCollectionItem::SetvPag);
  }
  // A note without change clears the 0.00 every new note starts with.
  if (No troco = pag["vTroco"])
    Se(pag, "vTroco", nfe.pag(), &TpagCollection::SetvTroco);
  else
    raiz.SetCampo("vTroco_YA09", "");

  No adic = inf["infAdic"];
  Se(adic, "infAdFisco", nfe.InfAdic(), &TInfAdic::SetinfAdFisco);
  Se(adic, "infCpl", nfe.InfAdic(), &TInfAdic::SetinfCpl);
  for (No o : adic.Todos("obsCont")) {
    TobsContCollectionItem& obs = nfe.InfAdic().obsCont().New();
    // The field's name is an attribute and its text a child element, hence the two ways of
    // reading.
    obs.SetxCampo(o.Atributo("xCampo"));
    Se(o, "xTexto", obs, &TobsContCollectionItem::SetxTexto);
  }
  Se(inf["compra"], "xPed", nfe.compra(), &TCompra::SetxPed);
  if (No resp = inf["infRespTec"]) {
    TinfRespTec& r = nfe.infRespTec();
    Se(resp, "CNPJ", r, &TinfRespTec::SetCNPJ);
    Se(resp, "xContato", r, &TinfRespTec::SetxContato);
    Se(resp, "email", r, &TinfRespTec::Setemail);
    Se(resp, "fone", r, &TinfRespTec::Setfone);
  }
}

// Canonical text of an element: names, attributes in order of name, texts,
// no whitespace between elements. A decimal compares by value, as the
// schema's decimal types have no fixed number of places ("1.0000" is "1").
std::string Canonica(xmlNode* n) {
  // Uses the local name only. Namespace declarations are not among libxml2's properties, so an
  // infNFe with its own xmlns and one that inherits it give the same text.
  std::string out = "<" + std::string(reinterpret_cast<const char*>(n->name));
  std::vector<std::string> atributos;
  for (xmlAttr* a = n->properties; a; a = a->next)
    atributos.push_back(reinterpret_cast<const char*>(a->name) +
                        ("=" + No(n).Atributo(reinterpret_cast<const char*>(a->name))));
  // The order of attributes means nothing in XML, so it must not make two equal elements differ.
  std::sort(atributos.begin(), atributos.end());
  for (const auto& a : atributos) out += " " + a;
  out += ">";
  bool filhos = false;
  // Once an element has child elements, its own text is left out; that is what drops the
  // indentation.
  for (xmlNode* c = n->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) {
      filhos = true;
      out += Canonica(c);
    }
  if (!filhos) {
    std::string texto = No(n).Texto();
    // Needs digits on both sides of the point, so codes and whole numbers such as "10" keep their
    // zeros. Attributes are not trimmed: there "4.00" and "4.0" differ. The constant is shared by
    // the threads of the tests below; its initialization is thread-safe and matching does not
    // change it.
    static const std::regex decimal(R"(-?\d+\.\d+)");
    // Zeros go first, then a point left bare: "1.50" becomes "1.5", "10.00" becomes "10." and then
    // "10". The point stops the loop, so the zero of the whole part survives.
    if (std::regex_match(texto, decimal)) {
      while (texto.back() == '0') texto.pop_back();
      if (texto.back() == '.') texto.pop_back();
    }
    out += texto;
  }
  // The newline after each end tag lets gtest show a mismatch as a difference of lines.
  return out + "</" + reinterpret_cast<const char*>(n->name) + ">\n";
}

// An empty `ajustar` means the sample is used as it stands. Reconstruir allows for that, while the
// last test calls it unchecked, so the entry used there must have one.
struct Amostra {
  const char* arquivo;
  // What a sample holds against PL_009_V4, mended in the original before it
  // is read and compared.
  std::function<void(No)> ajustar;
};

// Takes `no` out of its place and puts it right before `antes`. Both must exist and belong to the
// same document, which goes on owning them.
void Mover(No no, No antes) {
  xmlUnlinkNode(no.get());
  xmlAddPrevSibling(antes.get(), no.get());
}

const Amostra kAmostras[] = {
    // cDV says 9, the check digit of its own key is 1; cDV is written from the key.
    {"fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml",
     [](No inf) {
       // The check digit is the last character of Id, here 1. Preencher and Canonica both read the
       // changed tree.
       const std::string id = inf.Atributo("Id");
       xmlNodeSetContent(inf["ide"]["cDV"].get(), BAD_CAST id.substr(id.size() - 1).c_str());
     }},
    // The key of Id says tpEmis 2 with check digit 5; ide says 1 and 7, and
    // the key is written from ide.
    {"fixtures/nfe/41170706117473000150550010000463202612756525-nfe.xml",
     [](No inf) {
       // "NFe" takes three characters and tpEmis is at index 34 of the key, so it is character 37
       // of Id. With the check digit changed as well, the end 3202612756525 becomes 3201612756527.
       std::string id = inf.Atributo("Id");
       id[3 + 34] = inf["ide"]["tpEmis"].Texto()[0];
       id.back() = inf["ide"]["cDV"].Texto()[0];
       xmlSetProp(inf.get(), BAD_CAST "Id", BAD_CAST id.c_str());
     }},
    // xPag is of a later package, the FCI has six digits where the pattern
    // has four, and infAdFisco and compra stand out of the schema's order.
    {"fixtures/nfe/mod55-nfe_5.xml",
     [](No inf) {
       // An unlinked node no longer belongs to the tree, so freeing the document would not free
       // it; it is released by hand.
       No xPag = inf["pag"]["detPag"]["xPag"];
       xmlUnlinkNode(xPag.get());
       xmlFreeNode(xPag.get());
       // Indexing takes the first det only, which is the item that is mended.
       xmlNodeSetContent(inf["det"]["prod"]["nFCI"].get(), BAD_CAST "57B95420-A333-1234-A4E8-577465610CF8");
       // Preencher finds elements by name, so these two moves change nothing in the model; they
       // matter for the expected text, where Canonica keeps the order of elements.
       Mover(inf["infAdic"]["infAdFisco"], inf["infAdic"]["infCpl"]);
       Mover(inf["infAdic"], inf["compra"]);
     }},
};

// The two are not comparable as they are: `esperado` is already canonical, `escrito` is the raw
// output of GerarXml and has to pass through CanonicaDoTexto first.
struct Resultado {
  std::string esperado, escrito;
};

// Rebuilds a sample through a root of its own.
Resultado Reconstruir(const Amostra& amostra) {
  // Must stay alive until the end of the function, since `inf` points into it.
  DocPtr original = ParseXml(ReadFileBytes(SharedFile(amostra.arquivo)));
  No inf = InfNFe(original.get());
  // Before both Preencher and Canonica, so the values filled in and the text expected come from
  // the same mended tree.
  if (amostra.ajustar) amostra.ajustar(inf);
  TkroNFeDataSetsTipado raiz;
  raiz.SetXmlDicionario(DicionarioDe(TVersaoEsquema::pl_009));
  Preencher(raiz, inf);
  return {Canonica(inf.get()), raiz.NotasFiscais().GerarXml()};
}

std::string CanonicaDoTexto(const std::string& xml) {
  // The wrapper gives the fragment a single root and the note's namespace; InfNFe then finds the
  // element below it.
  DocPtr doc = ParseXml("<r xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + xml + "</r>");
  // Returned as text so that the comparison fails with the bad XML in its message.
  if (!doc) return "not well-formed: " + xml;
  return Canonica(InfNFe(doc.get()).get());
}

TEST(AmostrasTipado, ASampleRebuiltIsTheOriginalAndValid) {
  for (const Amostra& amostra : kAmostras) {
    SCOPED_TRACE(amostra.arquivo);
    Resultado r = Reconstruir(amostra);
    // Stops here on failure, because the substr below cuts two characters on the strength of this
    // ending.
    ASSERT_TRUE(r.escrito.ends_with("</infNFe>\r\n")) << r.escrito;
    EXPECT_EQ(CanonicaDoTexto(r.escrito), r.esperado);
    const std::string infNFe = r.escrito.substr(0, r.escrito.size() - 2);
    // ValidarNFe gives an empty string for a valid note; otherwise the comparison prints what it
    // returned.
    EXPECT_EQ(ValidarNFe(infNFe, TVersaoEsquema::pl_009), "");
  }
}

// Each thread has its own settings and current note, so two roots filling
// notes at once write what each writes alone.
TEST(AmostrasTipado, TwoRootsOnTwoThreadsWriteWhatEachWritesAlone) {
  std::vector<std::string> sozinho;
  // The reference run is finished before any thread starts.
  for (const Amostra& amostra : kAmostras) sozinho.push_back(Reconstruir(amostra).escrito);
  // Sized beforehand so that no push_back can move the strings while threads write. With three
  // samples, thread 0 writes slots 0 to 2 and thread 1 slots 3 to 5, so no slot is shared and no
  // lock is needed.
  std::vector<std::string> juntos(2 * std::size(kAmostras));
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      // Thread 1 starts one sample further on, in the order 1, 2, 0, so at the same step the two
      // roots hold different notes and a value leaking from one to the other would show.
      for (std::size_t i = 0; i < std::size(kAmostras); ++i)
        juntos[t * std::size(kAmostras) + i] = Reconstruir(kAmostras[(i + t) % std::size(kAmostras)]).escrito;
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 2; ++t)
    for (std::size_t i = 0; i < std::size(kAmostras); ++i)
      EXPECT_EQ(juntos[t * std::size(kAmostras) + i], sozinho[(i + t) % std::size(kAmostras)])
          << t << " " << i;
}

// A root made on one thread and filled on another: that thread takes the
// root's settings, as its own thread did.
TEST(AmostrasTipado, ARootHandedToAnotherThreadKeepsItsSettings) {
  const Amostra& amostra = kAmostras[2];
  const std::string sozinho = Reconstruir(amostra).escrito;
  TkroNFeDataSetsTipado raiz;
  // Set on the thread that makes the root; the other one never sets a dictionary.
  raiz.SetXmlDicionario(DicionarioDe(TVersaoEsquema::pl_009));
  std::string escrito;
  // Joined at once: the two threads take turns, and `escrito` is complete before it is compared.
  std::thread([&] {
    // The first thing the new thread does with the root is add a note, with no setting made there.
    // An exception is caught by the macro; escaping the thread's function it would end the whole
    // program.
    EXPECT_NO_THROW(raiz.NotasFiscais().Add());
    // Removes the empty trial note, so that GerarXml writes only the one Preencher adds.
    raiz.NotasFiscais().Clear();
    DocPtr original = ParseXml(ReadFileBytes(SharedFile(amostra.arquivo)));
    No inf = InfNFe(original.get());
    amostra.ajustar(inf);
    Preencher(raiz, inf);
    escrito = raiz.NotasFiscais().GerarXml();
  }).join();
  EXPECT_EQ(escrito, sozinho);
}

}  // namespace
}  // namespace kro::test
