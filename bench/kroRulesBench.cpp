// The rejection rules of manual 5.0a (the 183 of its catalogue) run over a
// 3.10 note of 1, 41 and 990 items, against writing that note's infNFe from
// its datasets. Reported: rules per second, notes per second of each and
// their ratio, measured in one run; "us_per_item" is the rules' time over the
// items and "per_item_over_41" that figure over the 41-item one, which stays
// near 1 while the cost is linear.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "datasets/kroNFeDataSets.h"
#include "foundation/kroNFeException.h"
#include "platform/vcl/kroVclDateTime.h"

namespace kro {
namespace {

using TValores = std::vector<std::pair<const char*, std::string>>;

// Header fields by name, in the order Fill assigns them. The totals here are those of 50 items
// (500.00 is 50 times 10.00, 90.00 is 50 times 1.80), and Fill overwrites the ones that depend on
// the item count. The emission time lies two hours before the clock that the benchmark sets.
const TValores kNota = {
    {"versao_A02", "3.10"},
    {"cUF_B02", "35"},
    {"cNF_B03", "12345678"},
    {"natOp_B04", "VENDA DE MERCADORIA"},
    {"indPag_B05", "0"},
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
    {"cPais_C14", "1058"},
    {"IE_C17", "111222333444"},
    {"CRT_C21", "3"},
    {"CNPJ_E02", "11444777000161"},
    {"xNome_E04", "DESTINATARIO"},
    {"xLgr_E06", "AVENIDA PAULISTA"},
    {"nro_E07", "200"},
    {"xBairro_E09", "BELA VISTA"},
    {"cMun_E10", "3550308"},
    {"xMun_E11", "SAO PAULO"},
    {"UF_E12", "SP"},
    {"cPais_E14", "1058"},
    {"indIEDest_E16a", "9"},
    {"vBC_W03", "500.00"},
    {"vICMS_W04", "90.00"},
    {"vICMSDeson_W04a", "0.00"},
    {"vBCST_W05", "0.00"},
    {"vST_W06", "0.00"},
    {"vProd_W07", "500.00"},
    {"vFrete_W08", "0.00"},
    {"vSeg_W09", "0.00"},
    {"vDesc_W10", "0.00"},
    {"vII_W11", "0.00"},
    {"vIPI_W12", "0.00"},
    {"vPIS_W13", "8.50"},
    {"vCOFINS_W14", "38.00"},
    {"vOutro_W15", "0.00"},
    {"vNF_W16", "500.00"},
    {"vTotTrib_W16a", "125.00"},
    {"modFrete_X02", "9"},
};

// The amounts agree with each other: 1 unit at 10.00, ICMS 18% = 1.80, PIS 1.7% = 0.17, COFINS
// 7.6% = 0.76. Changing one means changing its base or rate here and the matching cents per item
// in Fill.
TValores Item(int n) {
  std::string num = std::to_string(n);
  return {{"nItem_H02", num},      {"cProd_I02", "P" + num}, {"xProd_I04", "PRODUTO " + num},
          {"NCM_I05", "61091000"}, {"CFOP_I08", "5102"},     {"uCom_I09", "UN"},
          {"qCom_I10", "1.0000"},  {"vUnCom_I10a", "10.00"}, {"vProd_I11", "10.00"},
          {"uTrib_I13", "UN"},     {"qTrib_I14", "1.0000"},  {"vUnTrib_I14a", "10.00"},
          {"indTot_I17b", "1"},    {"vTotTrib_M02", "2.50"}, {"orig_N11", "0"},
          {"CST_N12", "00"},       {"modBC_N13", "3"},       {"vBC_N15", "10.00"},
          {"pICMS_N16", "18.00"},  {"vICMS_N17", "1.80"},    {"CST_Q06", "01"},
          {"vBC_Q07", "10.00"},    {"pPIS_Q08", "1.70"},     {"vPIS_Q09", "0.17"},
          {"CST_S06", "01"},       {"vBC_S07", "10.00"},     {"pCOFINS_S08", "7.60"},
          {"vCOFINS_S11", "0.76"}};
}

void Fill(TkroNFeDataSets& ds, int aItems) {
  ds.SetVersaoEsquema(TVersaoEsquema::pl_008i2);
  ds.SetXMLDicionario(std::string(KRO_SOURCE_DIR) + "/Templates/vm50a/Conversor/NFeDataSets.xml");
  ds.Incluir();
  for (const auto& [name, value] : kNota) ds.Campo(name)->SetAsString(value);
  // The totals of aItems items as Item gives them.
  const auto total = [&](const char* aNome, int aCentavosPorItem) {
    // Integer cents keep the totals exact. For vPIS_W13 and 41 items, 17 * 41 = 697 gives "6.97";
    // for vProd_W07 and one item, 1000 gives "10", "." and a padded "00". Without the padding, a
    // remainder below 10 would lose its leading zero.
    const long long c = static_cast<long long>(aCentavosPorItem) * aItems;
    ds.Campo(aNome)->SetAsString(std::to_string(c / 100) + "." + (c % 100 < 10 ? "0" : "") +
                                 std::to_string(c % 100));
  };
  // Freight, insurance, discount and the other extras are zero in kNota, so the note total equals
  // the product total and all three fields take the same sum.
  for (const char* nome : {"vBC_W03", "vProd_W07", "vNF_W16"}) total(nome, 1000);
  total("vICMS_W04", 180);
  total("vPIS_W13", 17);
  total("vCOFINS_W14", 76);
  total("vTotTrib_W16a", 250);
  for (int i = 1; i <= aItems; ++i) {
    ds.IncluirItem();
    for (const auto& [name, value] : Item(i)) ds.Campo(name)->SetAsString(value);
  }
  ds.Salvar();
}

// A new controller is made on each call, so its setup is part of the time measured for the rules.
void Aplicar(TkroNFeCustomDataSet& doc) {
  TkroControllerRulesNFe controller;
  controller.SetNFeDataSet(&doc);
  controller.SetVersaoEsquema(TVersaoEsquema::pl_008i2);
  controller.AplicarRegras(TTipoRegraKind::rkSefaz);
}

void BM_RulesVM50aAgainstWritingTheNote(benchmark::State& state) {
  // Static, because the library calls this function separately for each item count: the 41-item
  // run leaves its figure here for the 990-item run.
  static double perItemAt41 = 0;
  const int items = static_cast<int>(state.range(0));
  // A fixed clock keeps the note's dates valid whatever day the benchmark runs. It is a global
  // setting, so both ways out of this function put it back with nullptr.
  SetClock([] { return TDateTime::Encode(2026, 12, 27, 12, 0, 0, 0, std::chrono::minutes(-180)); });
  TkroNFeDataSets ds;
  Fill(ds, items);
  TkroNFeCustomDataSet& doc = ds.ActiveDSVersao();
  // This controller only supplies the number of rules for the counters; the timed runs use the
  // ones made in Aplicar.
  TkroControllerRulesNFe lista;
  lista.SetVersaoEsquema(TVersaoEsquema::pl_008i2);
  lista.LoadRulesWebSefaz();
  const auto rules = static_cast<double>(lista.ListRules().size());
  try {
    // Every rule runs only when the note passes them all.
    Aplicar(doc);
  } catch (const Exception& e) {
    state.SkipWithError(e.Message().c_str());
    SetClock(nullptr);
    return;
  }

  using Clock = std::chrono::steady_clock;
  // The two halves of an iteration are summed apart, t0 to t1 for the rules and t1 to t2 for the
  // writer. The time the library prints covers both, so compare the counters instead.
  Clock::duration rulesTime{}, writerTime{};
  std::int64_t notes = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    Aplicar(doc);
    auto t1 = Clock::now();
    std::string xml = doc.ConverterAuto();
    auto t2 = Clock::now();
    rulesTime += t1 - t0;
    writerTime += t2 - t1;
    benchmark::DoNotOptimize(xml.data());
    ++notes;
  }
  const double rulesSeconds = std::chrono::duration<double>(rulesTime).count();
  const double writerSeconds = std::chrono::duration<double>(writerTime).count();
  state.counters["rules_per_s"] = rules * static_cast<double>(notes) / rulesSeconds;
  state.counters["rule_runs_per_s"] = static_cast<double>(notes) / rulesSeconds;
  state.counters["writer_notes_per_s"] = static_cast<double>(notes) / writerSeconds;
  // The two ratios are reciprocal: 2 s of rules against 1 s of writing gives a rate of 0.5 and a
  // time of 2.0.
  state.counters["rules_over_writer_rate"] = writerSeconds / rulesSeconds;
  state.counters["rules_over_writer_time"] = rulesSeconds / writerSeconds;
  // For example, 0.041 s over 10 notes of 41 items is 100 microseconds per item.
  const double perItem = rulesSeconds * 1e6 / static_cast<double>(notes) / items;
  // Stored before the test below, so the 41-item run reports exactly 1. The 1-item run comes
  // earlier and normally has no such counter, nor does a run filtered to leave 41 out.
  if (items == 41) perItemAt41 = perItem;
  state.counters["us_per_item"] = perItem;
  if (perItemAt41 > 0) state.counters["per_item_over_41"] = perItem / perItemAt41;
  SetClock(nullptr);
}
// The order matters: 41 has to run before 990 for the latter to have its baseline.
BENCHMARK(BM_RulesVM50aAgainstWritingTheNote)->Arg(1)->Arg(41)->Arg(990)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kro

BENCHMARK_MAIN();
