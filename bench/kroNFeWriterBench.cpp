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

#include "kroBenchNota.h"

namespace kro {
namespace {

// Compares the note writer with libxml2 on one document. The writer's own output is parsed once
// into a TNode tree, which Serialise then rebuilds and dumps through libxml2. The loop starts only
// if that dump equals the writer's text byte for byte, and parsing stays outside the timed part.
constexpr int kItems = 50;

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
  // libxml2 keeps namespace declarations apart from properties, so an xmlns is not copied here and
  // a note carrying one would fail the comparison.
  for (xmlAttrPtr a = node->properties; a; a = a->next) {
    // The string is allocated by libxml2, hence the copy into attrs and the xmlFree.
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
    // xmlNewTextChild escapes characters such as & in the text, which xmlNewChild would leave to
    // its caller. An element with children gets no text of its own.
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
  // Dumping the root node leaves out the XML declaration, and the zero format flag adds no
  // indentation. Either would break the match with the writer's text.
  xmlNodeDump(buffer, doc, root, 0, 0);
  // Copied out before xmlBufferFree, since the content belongs to the buffer.
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                  static_cast<std::size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  // Frees the root and all nodes under it, so each call pays for building, dumping and releasing
  // the tree.
  xmlFreeDoc(doc);
  return out;
}

void BM_Note50ItemsAgainstLibxml2Tree(benchmark::State& state) {
  TkroNFeDataSets ds;
  bench::PreencherNota(ds, kItems);
  TkroNFeCustomDataSet& doc = ds.ActiveDSVersao();
  std::string ours = doc.ConverterAuto();
  xmlDocPtr parsed =
      xmlReadMemory(ours.data(), static_cast<int>(ours.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (!parsed) {
    state.SkipWithError("the note is not well-formed");
    return;
  }
  const TNode spec = Read(xmlDocGetRootElement(parsed));
  // The TNode tree holds its own strings, so the parsed document can go before the loop.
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
    // The datasets are not refilled between passes, so this times the writing alone. Both strings
    // are destroyed after t2, outside either sum.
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
  // The note count cancels out, leaving tree time over writer time: 2 s against 0.5 s gives 4, the
  // writer being four times as fast.
  state.counters["writer_over_libxml2_rate"] = treeSeconds / oursSeconds;
  state.counters["xml_bytes"] = static_cast<double>(ours.size());
}
BENCHMARK(BM_Note50ItemsAgainstLibxml2Tree)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kro

BENCHMARK_MAIN();
