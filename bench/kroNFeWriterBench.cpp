// A 50-item pl_009 note written from its filled datasets (ConverterAuto),
// against building the same document with libxml2's tree API and
// serialising it. Reported: notes per second of each and their ratio,
// measured in one run.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "datasets/kroNFeDataSets.h"

namespace kro {
namespace {

constexpr int kItems = 50;

using TValores = std::vector<std::pair<const char*, std::string>>;

const TValores kNota = {
    {"versao_A02", "4.00"},
    {"cUF_B02", "35"},
    {"cNF_B03", "12345678"},
    {"natOp_B04", "VENDA DE MERCADORIA"},
    {"mod_B06", "55"},
    {"serie_B07", "1"},
    {"nNF_B08", "1234"},
    {"dhEmi_B09", "2026-12-27T10:00:00-03:00"},
    {"tpNF_B11", "1"},
    {"idDest_B11a", "1"},
    {"cMunFG_B12", "3550308"},
    {"tpImp_B21", "1"},
    {"tpEmis_B22", "1"},
    {"tpAmb_B24", "2"},
    {"finNFe_B25", "1"},
    {"indFinal_B25a", "0"},
    {"indPres_B25b", "1"},
    {"procEmi_B26", "0"},
    {"verProc_B27", "kro 1.0"},
    {"CNPJ_C02", "11222333000181"},
    {"xNome_C03", "EMITENTE"},
    {"xLgr_C06", "RUA DAS FLORES"},
    {"nro_C07", "100"},
    {"xBairro_C09", "CENTRO"},
    {"cMun_C10", "3550308"},
    {"xMun_C11", "SAO PAULO"},
    {"UF_C12", "SP"},
    {"IE_C17", "111222333444"},
    {"CRT_C21", "3"},
    {"CNPJ_E02", "99888777000166"},
    {"xNome_E04", "DESTINATARIO"},
    {"xLgr_E06", "AVENIDA BRASIL"},
    {"nro_E07", "200"},
    {"xBairro_E09", "JARDIM"},
    {"cMun_E10", "3304557"},
    {"xMun_E11", "RIO DE JANEIRO"},
    {"UF_E12", "RJ"},
    {"indIEDest_E16a", "9"},
    {"vBC_W03", "500.00"},
    {"vICMS_W04", "90.00"},
    {"vICMSDeson_W04a", "0.00"},
    {"vFCP_W04h", "0.00"},
    {"vBCST_W05", "0.00"},
    {"vST_W06", "0.00"},
    {"vFCPST_W06a", "0.00"},
    {"vFCPSTRet_W06b", "0.00"},
    {"vProd_W07", "500.00"},
    {"vFrete_W08", "0.00"},
    {"vSeg_W09", "0.00"},
    {"vDesc_W10", "0.00"},
    {"vII_W11", "0.00"},
    {"vIPI_W12", "25.00"},
    {"vIPIDevol_W12a", "0.00"},
    {"vPIS_W13", "8.25"},
    {"vCOFINS_W14", "38.00"},
    {"vOutro_W15", "0.00"},
    {"vNF_W16", "525.00"},
    {"modFrete_X02", "9"},
    {"tPag_YA02", "01"},
    {"vPag_YA03", "525.00"},
};

TValores Item(int n) {
  std::string num = std::to_string(n);
  return {{"nItem_H02", num},
          {"cProd_I02", "P" + num},
          {"cEAN_I03", "SEM GTIN"},
          {"xProd_I04", "PRODUTO " + num},
          {"NCM_I05", "61091000"},
          {"CFOP_I08", "5102"},
          {"uCom_I09", "UN"},
          {"qCom_I10", "1.0000"},
          {"vUnCom_I10a", "10.00"},
          {"vProd_I11", "10.00"},
          {"cEANTrib_I12", "SEM GTIN"},
          {"uTrib_I13", "UN"},
          {"qTrib_I14", "1.0000"},
          {"vUnTrib_I14a", "10.00"},
          {"indTot_I17b", "1"},
          {"vTotTrib_M02", "2.50"},
          {"orig_N11", "0"},
          {"CST_N12", "00"},
          {"modBC_N13", "3"},
          {"vBC_N15", "10.00"},
          {"pICMS_N16", "18.00"},
          {"vICMS_N17", "1.80"},
          {"cEnq_O06", "999"},
          {"CST_O09", "50"},
          {"vBC_O10", "10.00"},
          {"pIPI_O13", "5.00"},
          {"vIPI_O14", "0.50"},
          {"CST_Q06", "01"},
          {"vBC_Q07", "10.00"},
          {"pPIS_Q08", "1.65"},
          {"vPIS_Q09", "0.17"},
          {"CST_S06", "01"},
          {"vBC_S07", "10.00"},
          {"pCOFINS_S08", "7.60"},
          {"vCOFINS_S11", "0.76"},
          {"infAdProd_V01", "ITEM " + num}};
}

void Fill(TkroNFeDataSets& ds) {
  ds.SetXMLDicionario(std::string(KRO_SOURCE_DIR) + "/Templates/vm60/Conversor/NFeDataSets.xml");
  ds.Incluir();
  for (const auto& [name, value] : kNota) ds.Campo(name)->SetAsString(value);
  for (int i = 1; i <= kItems; ++i) {
    ds.IncluirItem();
    for (const auto& [name, value] : Item(i)) ds.Campo(name)->SetAsString(value);
  }
  ds.Salvar();
}

// The document as libxml2 builds it: elements, attributes and text.
struct TNode {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string text;
  std::vector<TNode> children;
};

TNode Read(xmlNodePtr node) {
  TNode out;
  out.name = reinterpret_cast<const char*>(node->name);
  for (xmlAttrPtr a = node->properties; a; a = a->next) {
    xmlChar* v = xmlNodeListGetString(node->doc, a->children, 1);
    out.attrs.emplace_back(reinterpret_cast<const char*>(a->name), reinterpret_cast<const char*>(v));
    xmlFree(v);
  }
  for (xmlNodePtr c = node->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) out.children.push_back(Read(c));
    if (c->type == XML_TEXT_NODE) out.text += reinterpret_cast<const char*>(c->content);
  }
  return out;
}

void Build(xmlNodePtr parent, const TNode& spec) {
  for (const TNode& child : spec.children) {
    xmlNodePtr node = xmlNewTextChild(
        parent, nullptr, reinterpret_cast<const xmlChar*>(child.name.c_str()),
        child.children.empty() ? reinterpret_cast<const xmlChar*>(child.text.c_str()) : nullptr);
    for (const auto& [k, v] : child.attrs)
      xmlNewProp(node, reinterpret_cast<const xmlChar*>(k.c_str()),
                 reinterpret_cast<const xmlChar*>(v.c_str()));
    Build(node, child);
  }
}

std::string Serialise(const TNode& spec) {
  xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>(spec.name.c_str()), nullptr);
  for (const auto& [k, v] : spec.attrs)
    xmlNewProp(root, reinterpret_cast<const xmlChar*>(k.c_str()),
               reinterpret_cast<const xmlChar*>(v.c_str()));
  xmlDocSetRootElement(doc, root);
  Build(root, spec);
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlNodeDump(buffer, doc, root, 0, 0);
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                  static_cast<std::size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  xmlFreeDoc(doc);
  return out;
}

void BM_Note50ItemsAgainstLibxml2Tree(benchmark::State& state) {
  TkroNFeDataSets ds;
  Fill(ds);
  TkroNFeCustomDataSet& doc = ds.ActiveDSVersao();
  std::string ours = doc.ConverterAuto();
  xmlDocPtr parsed =
      xmlReadMemory(ours.data(), static_cast<int>(ours.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (!parsed) {
    state.SkipWithError("the note is not well-formed");
    return;
  }
  const TNode spec = Read(xmlDocGetRootElement(parsed));
  xmlFreeDoc(parsed);
  if (Serialise(spec) != ours) {
    state.SkipWithError("the two roads write different XML");
    return;
  }

  using Clock = std::chrono::steady_clock;
  Clock::duration oursTime{}, treeTime{};
  std::int64_t notes = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::string a = doc.ConverterAuto();
    auto t1 = Clock::now();
    std::string b = Serialise(spec);
    auto t2 = Clock::now();
    oursTime += t1 - t0;
    treeTime += t2 - t1;
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
    ++notes;
  }
  double oursSeconds = std::chrono::duration<double>(oursTime).count();
  double treeSeconds = std::chrono::duration<double>(treeTime).count();
  state.counters["writer_notes_per_s"] = static_cast<double>(notes) / oursSeconds;
  state.counters["libxml2_tree_notes_per_s"] = static_cast<double>(notes) / treeSeconds;
  state.counters["writer_over_libxml2_rate"] = treeSeconds / oursSeconds;
  state.counters["xml_bytes"] = static_cast<double>(ours.size());
}
BENCHMARK(BM_Note50ItemsAgainstLibxml2Tree)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kro

BENCHMARK_MAIN();
