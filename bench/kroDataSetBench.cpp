// One note of 50 items filled through Campo and written group by group,
// against the same values kept in plain hash maps and written the same way.
// Reported: notes per second of each and their ratio, measured in one run.
// Also the time to build and free the groups of the dictionary.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "datasets/kroXMLDataSetNFe.h"

namespace kro {
namespace {

// Times two ways of filling and writing the same note. MakeNote reads the engine's visible fields
// once and derives from them both the values and the order of writing, so the two sides work from
// one input. FillAndWriteEngine sends it through Campo and the datasets, FillAndWriteMaps through
// hash maps, and the timing starts only if both give identical bytes. The engine, maps and output
// strings are reused from pass to pass, while the dictionary benchmark makes a new engine each
// time.
constexpr int kItems = 50;
const std::vector<std::string> kNoteGroups = {"B", "C", "E", "W", "X", "Z"};
// Both lists also fix the order of writing: note groups first, then the item groups for each item.
// H is filled and steers the walk over the items, but is not itself written.
const std::vector<std::string> kItemGroups = {"H", "I", "M", "N", "O", "Q", "S"};

// Writes values as stored, like the document classes.
class TPlainEngine : public TkroXMLDataSetNFe {
 public:
  // Hands on the stored text with no formatting of its own, so that it can match the plain copy
  // made by AppendFromMap.
  void AppendFieldXML(std::string& out, const TXmlFieldNFe& field) override {
    if (FieldWritesXML(field)) AppendFieldNode(out, field, field.AsStringView());
  }
};

using Values = std::vector<std::pair<std::string, std::string>>;

struct Written {
  std::string name;  // field name
  std::string tag;   // element written
};

// The field order is kept apart from the values because a hash map has none. itemOrder holds one
// list per item group other than H and serves all items.
struct Note {
  Values header;
  std::vector<Values> items;
  std::vector<std::vector<Written>> noteOrder;  // fields of each note group, in order
  std::vector<std::vector<Written>> itemOrder;  // fields of each written item group
};

// A value that the field accepts: its first allowed value, or digits.
std::string ValueFor(const TXmlFieldNFe& field, int seed) {
  if (!field.EnumItems().empty()) return field.EnumItems().front();
  std::string v = std::to_string(1000000 + seed);
  // The leading digits are kept, so a short field loses the seed: seed 205 gives "1000205" at size
  // 7 or more, but "100" at size 3.
  return v.substr(0, static_cast<std::size_t>(std::min(field.Size(), 7)));
}

Note MakeNote(TPlainEngine& e) {
  Note note;
  auto collect = [&](const std::string& group, Values& values, std::vector<Written>& order, int seed) {
    for (TXmlFieldNFe* f : e.FindDataSet(group)->XmlFields()) {
      // A hidden field gets no value and no place in the order, so neither side is given it.
      if (!f->Visible()) continue;
      values.emplace_back(f->FieldName(), ValueFor(*f, seed++));
      // The tag is the name up to its first underscore: "vProd_I11" gives "vProd". A name without
      // one is kept whole.
      order.push_back({f->FieldName(), f->FieldName().substr(0, f->FieldName().find('_'))});
    }
  };
  for (const auto& g : kNoteGroups) {
    note.noteOrder.emplace_back();
    collect(g, note.header, note.noteOrder.back(), 0);
  }
  for (int i = 0; i < kItems; ++i) {
    note.items.emplace_back();
    std::vector<Written> unused;
    for (const auto& g : kItemGroups) {
      // The item number must be the real position, counted from 1, not a value from ValueFor.
      if (g == "H") {
        note.items.back().emplace_back("nItem_H02", std::to_string(i + 1));
        continue;
      }
      if (i == 0) note.itemOrder.emplace_back();
      // The order is recorded for the first item only, as later ones would repeat it. Seeds step
      // by 100 per item, so the third item's groups start at 200.
      collect(g, note.items.back(), i == 0 ? note.itemOrder.back() : unused, i * 100);
    }
  }
  return note;
}

void FillAndWriteEngine(TPlainEngine& e, const Note& note, std::string& out) {
  e.Incluir();
  for (const auto& [name, value] : note.header) e.Campo(name)->SetAsString(value);
  for (const auto& item : note.items) {
    // Every item group gets its new record before any field of the item is set, otherwise values
    // would land in the previous item's records.
    for (const auto& g : kItemGroups) e.IncluirPart(g);
    for (const auto& [name, value] : item) e.Campo(name)->SetAsString(value);
  }
  for (const auto& g : kItemGroups) e.SalvarPart(g);
  for (const auto& g : kNoteGroups) e.SalvarPart(g);

  out.clear();
  for (const auto& g : kNoteGroups) e.AppendDataSetXML(out, *e.FindDataSet(g));
  TXmlDataSetNFe* h = e.FindDataSet("H");
  std::vector<TXmlDataSetNFe*> written;
  for (const auto& g : kItemGroups)
    if (g != "H") written.push_back(e.FindDataSet(g));
  // Only H is moved here. The output is right only if the other groups stand at the same item,
  // which is why the engine runs with SetActiveMasterSource(true).
  for (h->First(); !h->Eof(); h->Next())
    for (TXmlDataSetNFe* g : written) e.AppendDataSetXML(out, *g);
}

void AppendFromMap(const std::unordered_map<std::string, std::string>& map,
                   const std::vector<Written>& fields, std::string& out) {
  for (const auto& f : fields) {
    auto it = map.find(f.name);
    // An absent or empty value writes no element at all, rather than an empty pair of tags.
    if (it == map.end() || it->second.empty()) continue;
    out += '<';
    out += f.tag;
    out += '>';
    out += it->second;
    out += "</";
    out += f.tag;
    out += '>';
  }
}

// Needs items to have as many maps as note.items: the filling loop indexes by the note, the
// writing loop runs over the maps.
void FillAndWriteMaps(std::unordered_map<std::string, std::string>& header,
                      std::vector<std::unordered_map<std::string, std::string>>& items, const Note& note,
                      std::string& out) {
  header.clear();
  for (const auto& [name, value] : note.header) header[name] = value;
  for (std::size_t i = 0; i < note.items.size(); ++i) {
    items[i].clear();
    for (const auto& [name, value] : note.items[i]) items[i][name] = value;
  }
  out.clear();
  for (const auto& fields : note.noteOrder) AppendFromMap(header, fields, out);
  for (std::size_t i = 0; i < items.size(); ++i)
    for (const auto& fields : note.itemOrder) AppendFromMap(items[i], fields, out);
}

void BM_NoteThroughCampoAgainstHashMaps(benchmark::State& state) {
  TPlainEngine engine;
  engine.SetXMLDicionario(std::string(KRO_SOURCE_DIR) + "/Templates/vm60/Conversor/NFeDataSets.xml");
  engine.SetActiveMasterSource(true);
  const Note note = MakeNote(engine);
  std::unordered_map<std::string, std::string> header;
  std::vector<std::unordered_map<std::string, std::string>> items(kItems);

  std::string engineXml, mapXml;
  FillAndWriteEngine(engine, note, engineXml);
  FillAndWriteMaps(header, items, note, mapXml);
  // This untimed first pass also warms up the containers. Different output would mean unequal
  // work, and a ratio with no meaning.
  if (engineXml != mapXml) {
    state.SkipWithError("the two roads write different XML");
    return;
  }

  using Clock = std::chrono::steady_clock;
  Clock::duration engineTime{}, mapTime{};
  std::int64_t notes = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    FillAndWriteEngine(engine, note, engineXml);
    auto t1 = Clock::now();
    FillAndWriteMaps(header, items, note, mapXml);
    auto t2 = Clock::now();
    engineTime += t1 - t0;
    mapTime += t2 - t1;
    benchmark::DoNotOptimize(engineXml.data());
    benchmark::DoNotOptimize(mapXml.data());
    ++notes;
  }
  double engineSeconds = std::chrono::duration<double>(engineTime).count();
  double mapSeconds = std::chrono::duration<double>(mapTime).count();
  state.counters["engine_notes_per_s"] = static_cast<double>(notes) / engineSeconds;
  state.counters["map_notes_per_s"] = static_cast<double>(notes) / mapSeconds;
  // A ratio of times, so above 1 the engine is slower: 300 us against 100 us gives 3.
  state.counters["engine_time_over_map"] = engineSeconds / mapSeconds;
  state.counters["xml_bytes"] = static_cast<double>(engineXml.size());
}
BENCHMARK(BM_NoteThroughCampoAgainstHashMaps)->Unit(benchmark::kMicrosecond);

// The groups of the dictionary built and freed, as each conversion does.
void BM_GroupsBuiltFromDictionary(benchmark::State& state) {
  const std::string dicionario = std::string(KRO_SOURCE_DIR) + "/Templates/vm60/Conversor/NFeDataSets.xml";
  for (auto _ : state) {
    // Declared inside the loop so that its destruction is timed along with the building.
    TPlainEngine engine;
    engine.SetXMLDicionario(dicionario);
    engine.SetActiveMasterSource(true);
    benchmark::DoNotOptimize(engine.ListDataSets().size());
  }
}
BENCHMARK(BM_GroupsBuiltFromDictionary)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kro

BENCHMARK_MAIN();
