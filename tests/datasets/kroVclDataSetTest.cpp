#include "platform/vcl/kroVclDataSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kro {
namespace {

std::unique_ptr<TField> MakeField(const std::string& name, int size = 20) {
  auto field = std::make_unique<TField>();
  field->SetFieldName(name);
  field->SetSize(size);
  return field;
}

// A dataset with the given fields, opened.
std::unique_ptr<TClientDataSet> MakeDataSet(const std::string& name, const std::vector<std::string>& fields) {
  auto ds = std::make_unique<TClientDataSet>();
  ds->SetName(name);
  for (const auto& f : fields) ds->AddField(MakeField(f));
  ds->CreateDataSet();
  return ds;
}

void AddRecord(TClientDataSet& ds, const std::vector<std::pair<std::string, std::string>>& values) {
  ds.Append();
  for (const auto& [name, value] : values) ds.FieldByName(name).SetAsString(value);
  ds.Post();
}

// Values of one field over the records in view, from the first.
std::vector<std::string> Column(TClientDataSet& ds, const std::string& field) {
  std::vector<std::string> values;
  ds.First();
  while (!ds.Eof()) {
    values.push_back(ds.FieldByName(field).AsString());
    ds.Next();
  }
  return values;
}

using Strings = std::vector<std::string>;

TEST(ClientDataSet, StatesFollowTheEditingOperations) {
  TClientDataSet ds;
  ds.AddField(MakeField("a"));
  EXPECT_EQ(ds.State(), TDataSetState::dsInactive);
  EXPECT_TRUE(ds.FieldByName("a").IsNull());
  EXPECT_THROW(ds.Append(), EDatabaseError);

  ds.Open();
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_THROW(ds.FieldByName("a").SetAsString("x"), EDatabaseError);  // not editing
  ds.Append();
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  EXPECT_EQ(ds.RecordCount(), 0);  // the pending record is not counted yet
  ds.FieldByName("a").SetAsString("one");
  ds.Post();
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.RecordCount(), 1);

  ds.Edit();
  EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
  ds.FieldByName("a").SetAsString("changed");
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("a").AsString(), "one");

  ds.Append();
  ds.Cancel();
  EXPECT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(ds.FieldByName("a").AsString(), "one");

  ds.Close();
  EXPECT_EQ(ds.State(), TDataSetState::dsInactive);
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 1);  // closing keeps the records
  ds.EmptyDataSet();
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_TRUE(ds.Eof() && ds.Bof() && ds.IsEmpty());

  ds.Edit();  // on an empty dataset: a new record
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
}

TEST(ClientDataSet, CursorWalksRecordsInInsertionOrder) {
  auto ds = MakeDataSet("T", {"a"});
  EXPECT_TRUE(ds->Bof() && ds->Eof());
  EXPECT_EQ(ds->RecNo(), 0);
  for (const char* v : {"1", "2", "3"}) AddRecord(*ds, {{"a", v}});
  EXPECT_EQ(Column(*ds, "a"), (Strings{"1", "2", "3"}));

  ds->First();
  EXPECT_TRUE(ds->Bof());
  EXPECT_FALSE(ds->Eof());
  ds->Prior();
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(ds->RecNo(), 1);
  ds->Last();
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->RecNo(), 3);
  ds->Prior();
  EXPECT_FALSE(ds->Eof());
  EXPECT_EQ(ds->FieldByName("a").AsString(), "2");
  ds->SetRecNo(1);
  EXPECT_EQ(ds->FieldByName("a").AsString(), "1");

  // Insert goes before the current record, Append at the end.
  ds->SetRecNo(2);
  ds->Insert();
  ds->FieldByName("a").SetAsString("1.5");
  ds->Post();
  EXPECT_EQ(ds->RecNo(), 2);
  AddRecord(*ds, {{"a", "4"}});
  EXPECT_EQ(Column(*ds, "a"), (Strings{"1", "1.5", "2", "3", "4"}));

  ds->SetRecNo(5);
  ds->Delete();
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->FieldByName("a").AsString(), "3");
  ds->First();
  ds->Delete();
  EXPECT_EQ(ds->FieldByName("a").AsString(), "1.5");
  EXPECT_EQ(ds->RecordCount(), 3);
}

// Stored records hold their values side by side: empty, short, long and
// multibyte values survive edits that grow, shrink and empty them, and a
// field added after the records were stored reads null in them until set.
TEST(ClientDataSet, RecordsKeepEveryValueThroughEditsAndFieldsAddedLater) {
  auto ds = MakeDataSet("R", {"a", "b", "c"});
  const std::string longo = "descrição com mais de quinze bytes";
  ds->FieldByName("a").SetSize(80);
  AddRecord(*ds, {{"a", "x"}, {"c", "z"}});
  AddRecord(*ds, {{"a", longo}, {"b", "é"}, {"c", ""}});
  AddRecord(*ds, {{"b", "y"}});
  EXPECT_EQ(Column(*ds, "a"), (Strings{"x", longo, ""}));
  EXPECT_EQ(Column(*ds, "b"), (Strings{"", "é", "y"}));
  EXPECT_EQ(Column(*ds, "c"), (Strings{"z", "", ""}));

  ds->SetRecNo(2);
  ds->Edit();
  EXPECT_EQ(ds->FieldByName("a").AsString(), longo);
  ds->FieldByName("a").SetAsString("");
  ds->FieldByName("c").SetAsString("now filled");
  ds->Post();
  EXPECT_TRUE(ds->FieldByName("a").IsNull());
  EXPECT_FALSE(ds->FieldByName("c").IsNull());
  ds->SetRecNo(1);
  ds->Edit();
  ds->FieldByName("a").SetAsString(longo + longo.substr(0, 10));
  ds->Post();
  EXPECT_EQ(Column(*ds, "a"), (Strings{longo + longo.substr(0, 10), "", ""}));
  EXPECT_EQ(Column(*ds, "b"), (Strings{"", "é", "y"}));
  EXPECT_EQ(Column(*ds, "c"), (Strings{"z", "now filled", ""}));

  ds->Close();
  ds->AddField(MakeField("d"));
  ds->Open();
  EXPECT_EQ(Column(*ds, "d"), (Strings{"", "", ""}));
  ds->SetRecNo(3);
  EXPECT_TRUE(ds->FieldByName("d").IsNull());
  ds->Edit();
  EXPECT_TRUE(ds->FieldByName("d").IsNull());
  ds->FieldByName("d").SetAsString("late");
  ds->Post();
  EXPECT_EQ(Column(*ds, "d"), (Strings{"", "", "late"}));
  EXPECT_EQ(Column(*ds, "b"), (Strings{"", "é", "y"}));
}

TEST(ClientDataSet, NavigationAndAppendSettleAPendingRecord) {
  auto ds = MakeDataSet("T", {"a"});
  AddRecord(*ds, {{"a", "kept"}});

  ds->Append();  // unmodified: cancelled by the move
  ds->First();
  EXPECT_EQ(ds->RecordCount(), 1);

  ds->Append();
  ds->FieldByName("a").SetAsString("posted");
  ds->Append();  // modified: posted before the new record starts
  EXPECT_EQ(ds->RecordCount(), 2);
  ds->Cancel();
  EXPECT_EQ(Column(*ds, "a"), (Strings{"kept", "posted"}));
}

TEST(ClientDataSet, FieldsAreFoundByNameWithoutRegardToCase) {
  auto ds = MakeDataSet("B", {"dhEmi_B09", "handle"});
  EXPECT_EQ(ds->FindField("DHEMI_b09"), &ds->Fields(0));
  EXPECT_EQ(ds->FindField("dhEmi"), nullptr);
  EXPECT_EQ(ds->IndexOfField("HANDLE"), 1);
  EXPECT_EQ(ds->IndexOfField("missing"), -1);
  try {
    ds->FieldByName("missing");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "B: Field 'missing' not found");
  }

  TClientDataSet other;
  other.AddField(MakeField("x"));
  EXPECT_THROW(other.AddField(MakeField("X")), EDatabaseError);
  EXPECT_THROW(other.SetName("1abc"), EComponentError);
  EXPECT_THROW(ds->AddField(MakeField("late")), EDatabaseError);  // open
}

// Enough fields for the index to grow several times, and names that hash
// alike once folded ("@" and "`", "[" and "{") but are different names.
TEST(ClientDataSet, EveryFieldOfAWideDataSetIsFoundByItsOwnName) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("campo" + std::to_string(i) + "_X" + std::to_string(i % 7));
  for (const char* name : {"a@1", "a`1", "b[", "b{"}) names.push_back(name);
  auto ds = MakeDataSet("W", names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string upper = names[i];
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    EXPECT_EQ(ds->IndexOfField(upper), static_cast<int>(i)) << names[i];
    EXPECT_EQ(ds->FindField(names[i]), &ds->Fields(static_cast<int>(i))) << names[i];
  }
  EXPECT_EQ(ds->IndexOfField("campo300_X6"), -1);
  EXPECT_EQ(ds->IndexOfField("a 1"), -1);
  EXPECT_EQ(ds->IndexOfField(""), -1);
}

TEST(ClientDataSet, ValuesAreSizedInCharactersAndNeverCut) {
  TClientDataSet ds;
  ds.AddField(MakeField("nome", 4));
  ds.Open();
  ds.Append();
  auto& f = ds.FieldByName("nome");
  EXPECT_TRUE(f.IsNull());
  f.SetAsString("ação");  // four characters, six bytes
  EXPECT_EQ(f.AsString(), "ação");
  try {
    f.SetAsString("ações");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("'nome' is 5 characters long; the field holds 4"),
              std::string::npos);
  }
  EXPECT_EQ(f.AsString(), "ação");  // unchanged
  f.SetAsString("");
  EXPECT_TRUE(f.IsNull());
  f.SetAsAnsiString("\xE7");  // Windows-1252 c-cedilla
  EXPECT_EQ(f.AsString(), "ç");
  f.SetAsInteger(12);
  EXPECT_EQ(f.AsInteger(), 12);
  f.SetAsString("x");
  EXPECT_THROW(f.AsInteger(), EConvertError);
}

TEST(ClientDataSet, EventsRunAroundInsertAndPost) {
  auto ds = MakeDataSet("A", {"handle", "v"});
  auto other = MakeDataSet("B", {"seen"});
  other->Append();
  int counter = 0;
  std::vector<std::string> calls;
  ds->BeforeInsert = [&](TClientDataSet&) { calls.push_back("before-insert"); };
  ds->AfterInsert = [&](TClientDataSet& d) {
    calls.push_back("after-insert");
    d.FieldByName("handle").SetAsInteger(++counter);
  };
  ds->BeforePost = [&](TClientDataSet& d) {
    calls.push_back("before-post");
    if (d.FieldByName("v").AsString() == "bad") throw Exception("rejected");
    other->FieldByName("seen").SetAsString(d.FieldByName("v").AsString());  // a handler may write elsewhere
  };

  ds->Append();
  EXPECT_TRUE(ds->Modified());  // the handler wrote the handle
  ds->FieldByName("v").SetAsString("bad");
  EXPECT_THROW(ds->Post(), Exception);
  EXPECT_EQ(ds->State(), TDataSetState::dsInsert);  // still pending, with its values
  EXPECT_EQ(ds->FieldByName("v").AsString(), "bad");
  ds->FieldByName("v").SetAsString("good");
  ds->Post();
  EXPECT_EQ(other->FieldByName("seen").AsString(), "good");
  EXPECT_EQ(ds->FieldByName("handle").AsString(), "1");
  EXPECT_EQ(calls, (Strings{"before-insert", "after-insert", "before-post", "before-post"}));
}

// Master M, detail D (by M's handle) and D's own detail E (by D's handle).
// Stored values of any length, among records deleted, edited and added
// again in their places, and after the dataset is emptied and refilled.
TEST(ClientDataSet, RecordsOfEverySizeKeepTheirValuesThroughDeletesEditsAndRefills) {
  TClientDataSet ds;
  auto memo = MakeField("v");
  memo->SetDataType(TFieldType::ftMemo);
  ds.AddField(std::move(memo));
  ds.AddField(MakeField("k"));
  ds.Open();
  const std::size_t sizes[] = {3000, 0, 1, 900, 5000, 40, 17000, 2, 70000, 300};
  Strings model;
  int made = 0;
  auto value = [&] {
    const std::size_t size = sizes[made % std::size(sizes)];
    ++made;
    return std::string(size, static_cast<char>('a' + made % 26)) + std::to_string(made);
  };
  auto append = [&](int count) {
    for (int i = 0; i < count; ++i) {
      model.push_back(value());
      AddRecord(ds, {{"v", model.back()}});
    }
  };
  for (int round = 0; round < 3; ++round) {
    ds.EmptyDataSet();
    model.clear();
    append(60);
    for (int recNo = static_cast<int>(model.size()); recNo >= 1; recNo -= 3) {
      ds.SetRecNo(recNo);
      ds.Delete();
      model.erase(model.begin() + (recNo - 1));
    }
    for (int recNo = 1; recNo <= static_cast<int>(model.size()); recNo += 5) {
      ds.SetRecNo(recNo);
      ds.Edit();
      model[static_cast<std::size_t>(recNo - 1)] += value();
      ds.FieldByName("v").SetAsString(model[static_cast<std::size_t>(recNo - 1)]);
      ds.Post();
    }
    append(25);
    ASSERT_EQ(Column(ds, "v"), model) << round;
    EXPECT_EQ(Column(ds, "k"), Strings(model.size())) << round;
  }
}

class MasterDetail : public ::testing::Test {
 protected:
  void SetUp() override {
    m = MakeDataSet("M", {"handle", "x"});
    d = MakeDataSet("D", {"handle", "hM", "x"});
    e = MakeDataSet("E", {"handle", "hD", "x"});
    mSource = std::make_unique<TDataSource>(m.get());
    dSource = std::make_unique<TDataSource>(d.get());
  }
  void Link() {
    d->SetMasterSource(mSource.get());
    d->SetIndexFieldNames("hM");
    d->SetMasterFields("handle");
    e->SetMasterSource(dSource.get());
    e->SetIndexFieldNames("hD");
    e->SetMasterFields("handle");
  }
  void Unlink() {
    for (auto* ds : {d.get(), e.get()}) {
      ds->SetMasterSource(nullptr);
      ds->SetMasterFields("");
      ds->SetIndexFieldNames("");
    }
  }
  std::unique_ptr<TClientDataSet> m, d, e;
  std::unique_ptr<TDataSource> mSource, dSource;
};

TEST_F(MasterDetail, DetailShowsTheRecordsOfTheCurrentMaster) {
  AddRecord(*m, {{"handle", "1"}});
  AddRecord(*m, {{"handle", "2"}});
  AddRecord(*d, {{"handle", "10"}, {"hM", "1"}, {"x", "a"}});
  AddRecord(*d, {{"handle", "11"}, {"hM", "2"}, {"x", "b"}});
  AddRecord(*d, {{"handle", "12"}, {"hM", "1"}, {"x", "c"}});
  AddRecord(*e, {{"handle", "100"}, {"hD", "12"}, {"x", "e12"}});
  AddRecord(*e, {{"handle", "101"}, {"hD", "11"}, {"x", "e11"}});
  Link();

  m->First();
  EXPECT_EQ(Column(*d, "x"), (Strings{"a", "c"}));
  d->Last();  // detail of the detail follows it
  EXPECT_EQ(Column(*e, "x"), (Strings{"e12"}));
  m->Next();
  EXPECT_EQ(Column(*d, "x"), (Strings{"b"}));
  EXPECT_EQ(Column(*e, "x"), (Strings{"e11"}));  // cascaded from M through D

  // A new master record shows no details; a detail appended now takes its key.
  m->Append();
  m->FieldByName("handle").SetAsString("3");
  EXPECT_EQ(d->RecordCount(), 0);
  d->Append();
  EXPECT_EQ(d->FieldByName("hM").AsString(), "3");
  d->FieldByName("handle").SetAsString("13");
  d->FieldByName("x").SetAsString("new");
  d->Post();
  m->Post();
  EXPECT_EQ(Column(*d, "x"), (Strings{"new"}));

  // Changing the master's link value moves the view.
  m->First();
  m->Edit();
  m->FieldByName("handle").SetAsString("2");
  EXPECT_EQ(Column(*d, "x"), (Strings{"b"}));
  m->Cancel();
  EXPECT_EQ(Column(*d, "x"), (Strings{"a", "c"}));

  Unlink();
  EXPECT_EQ(Column(*d, "x"), (Strings{"a", "b", "c", "new"}));
  EXPECT_EQ(e->RecordCount(), 2);
}

TEST_F(MasterDetail, PendingDetailIsPostedWhenTheMasterMovesAndDroppedWhenItIsCancelled) {
  Link();
  AddRecord(*m, {{"handle", "1"}});
  d->Append();
  d->FieldByName("x").SetAsString("kept");
  m->Append();  // the master moves to a new record: the detail's record is posted
  EXPECT_EQ(d->State(), TDataSetState::dsBrowse);
  m->FieldByName("handle").SetAsString("2");
  d->Append();
  d->FieldByName("x").SetAsString("dropped");
  m->Cancel();  // the master record is gone: so is the detail's
  EXPECT_EQ(d->State(), TDataSetState::dsBrowse);
  Unlink();
  EXPECT_EQ(Column(*d, "x"), (Strings{"kept"}));
}

TEST_F(MasterDetail, DisabledControlsDeferTheDetailUpdate) {
  AddRecord(*m, {{"handle", "1"}});
  AddRecord(*m, {{"handle", "2"}});
  AddRecord(*d, {{"hM", "1"}, {"x", "a"}});
  AddRecord(*d, {{"hM", "2"}, {"x", "b"}});
  Link();
  m->Last();
  EXPECT_EQ(Column(*d, "x"), (Strings{"b"}));
  m->DisableControls();
  m->First();
  EXPECT_EQ(Column(*d, "x"), (Strings{"b"}));
  m->EnableControls();
  EXPECT_EQ(Column(*d, "x"), (Strings{"a"}));
}

// The view is looked up by link value: every change to the detail's own
// records must reach it, whatever the master does in between.
TEST_F(MasterDetail, ViewFollowsEditsInsertsAndDeletesOfTheDetailRecords) {
  AddRecord(*m, {{"handle", "1"}});
  AddRecord(*m, {{"handle", "2"}});
  Link();
  m->First();
  AddRecord(*d, {{"x", "a"}});
  AddRecord(*d, {{"x", "b"}});
  m->Next();
  AddRecord(*d, {{"x", "c"}});

  // A key edited to the other master moves the record there, in record order.
  m->First();
  d->First();
  d->Edit();
  d->FieldByName("hM").SetAsString("2");
  d->Post();
  EXPECT_EQ(Column(*d, "x"), (Strings{"b"}));
  m->Next();
  EXPECT_EQ(Column(*d, "x"), (Strings{"a", "c"}));
  // An edit that keeps the key leaves the record where it is.
  d->Last();
  d->Edit();
  d->FieldByName("x").SetAsString("c2");
  d->Post();
  EXPECT_EQ(Column(*d, "x"), (Strings{"a", "c2"}));

  // Insert places the record before the current one; Delete takes it out.
  d->Last();
  d->Insert();
  d->FieldByName("x").SetAsString("mid");
  d->Post();
  EXPECT_EQ(Column(*d, "x"), (Strings{"a", "mid", "c2"}));
  d->First();
  d->Delete();
  EXPECT_EQ(Column(*d, "x"), (Strings{"mid", "c2"}));
  m->First();
  EXPECT_EQ(Column(*d, "x"), (Strings{"b"}));
  d->EmptyDataSet();
  m->Next();
  EXPECT_EQ(d->RecordCount(), 0);
  AddRecord(*d, {{"x", "after"}});
  EXPECT_EQ(Column(*d, "x"), (Strings{"after"}));
}

// A master walking its records leaves every detail on the first record of
// the master's current view, read in place without moving the detail, also
// when the walk comes back to where it started and the detail, or its own
// detail, had been moved on meanwhile.
TEST_F(MasterDetail, DetailsReadInPlaceFollowEveryMasterMove) {
  AddRecord(*m, {{"handle", "1"}});
  AddRecord(*m, {{"handle", "2"}});
  AddRecord(*d, {{"handle", "10"}, {"hM", "1"}, {"x", "a"}});
  AddRecord(*d, {{"handle", "11"}, {"hM", "2"}, {"x", "b"}});
  AddRecord(*d, {{"handle", "12"}, {"hM", "1"}, {"x", "c"}});
  AddRecord(*e, {{"handle", "100"}, {"hD", "10"}, {"x", "e1"}});
  AddRecord(*e, {{"handle", "101"}, {"hD", "10"}, {"x", "e2"}});
  Link();
  const struct {
    const char* moves;  // F first, N next of the master
    bool dLast, eLast;  // the detail, or its detail, moved to its last record first
    const char *dx, *ex;
    int eCount;
  } cases[] = {
      {"N", false, false, "b", "", 0},    {"NF", false, false, "a", "e1", 2},
      {"NF", true, false, "a", "e1", 2},  {"NF", false, true, "a", "e1", 2},
      {"FNNF", true, true, "a", "e1", 2}, {"", true, true, "c", "", 0},
  };
  for (const auto& c : cases) {
    m->First();
    d->First();
    e->First();
    if (c.dLast) d->Last();
    if (c.eLast) e->Last();
    for (const char* p = c.moves; *p; ++p) *p == 'F' ? m->First() : m->Next();
    EXPECT_EQ(d->FieldByName("x").AsString(), c.dx) << c.moves << c.dLast << c.eLast;
    EXPECT_EQ(e->FieldByName("x").AsString(), c.ex) << c.moves << c.dLast << c.eLast;
    EXPECT_EQ(e->RecordCount(), c.eCount) << c.moves << c.dLast << c.eLast;
    EXPECT_EQ(e->Bof(), true) << c.moves << c.dLast << c.eLast;
  }
}

// Details whose keys come in another order than the masters', some masters
// without any: each position of the master, reached forwards, backwards or
// by a jump, shows its own details, also after a detail is appended.
TEST_F(MasterDetail, EveryMasterPositionShowsItsDetailsInAnyWalk) {
  for (const char* h : {"1", "2", "3", "4", "5", "6"}) AddRecord(*m, {{"handle", h}});
  for (const auto& [hM, x] : {std::pair{"5", "d"}, {"1", "a"}, {"3", "b"}, {"1", "a2"}, {"3", "c"}})
    AddRecord(*d, {{"hM", hM}, {"x", x}});
  Link();
  const std::vector<Strings> views = {{"a", "a2"}, {}, {"b", "c"}, {}, {"d"}, {}};
  const std::vector<int> walks[] = {
      {1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}, {3, 1, 5, 5, 2, 6, 1}, {4, 5, 6, 1}};
  for (const auto& walk : walks) {
    for (int recNo : walk) {
      m->SetRecNo(recNo);
      EXPECT_EQ(Column(*d, "x"), views[recNo - 1]) << recNo;
    }
  }
  m->SetRecNo(2);
  AddRecord(*d, {{"x", "e"}});
  for (int recNo : {1, 2, 3, 2}) {
    m->SetRecNo(recNo);
    EXPECT_EQ(Column(*d, "x"), recNo == 2 ? Strings{"e"} : views[recNo - 1]) << recNo;
  }
}

// Detail keys in increasing order (shorter before longer: "9" before "10"),
// repeated, past every master's, or out of order: each master position
// shows its details in the order they came, walked either way, also for a
// detail appended after the walk.
TEST_F(MasterDetail, DetailKeysInAnyArrivalOrderAreFoundInTheOrderTheyCame) {
  for (int h = 1; h <= 12; ++h) AddRecord(*m, {{"handle", std::to_string(h)}});
  Link();
  const Strings arrivals[] = {
      {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
      {"9", "10", "9", "11", "2", "11"},
      {"10", "9", "10"},
      {"3", "3", "20", "5", "1", "20"},
      {},
  };
  for (const Strings& keys : arrivals) {
    d->EmptyDataSet();
    std::vector<Strings> views(13);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const int h = std::stoi(keys[i]);
      m->SetRecNo(h <= 12 ? h : 1);
      const std::string x = "r" + std::to_string(i);
      AddRecord(*d, {{"hM", keys[i]}, {"x", x}});
      if (h <= 12) views[static_cast<std::size_t>(h)].push_back(x);
    }
    for (int recNo : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 11, 9, 10, 3, 1}) {
      m->SetRecNo(recNo);
      EXPECT_EQ(Column(*d, "x"), views[static_cast<std::size_t>(recNo)]) << keys.size() << " " << recNo;
    }
    m->SetRecNo(12);
    AddRecord(*d, {{"x", "late"}});
    views[12].push_back("late");
    for (int recNo : {12, 2, 12}) {
      m->SetRecNo(recNo);
      EXPECT_EQ(Column(*d, "x"), views[static_cast<std::size_t>(recNo)]) << keys.size() << " " << recNo;
    }
  }
}

// A detail's own detail follows the record the detail shows once a record
// is posted: the posted one while it belongs to the current master, else
// the one the cursor falls back to.
TEST_F(MasterDetail, ADetailsDetailFollowsWhereThePostLeavesTheCursor) {
  AddRecord(*m, {{"handle", "1"}});
  AddRecord(*m, {{"handle", "2"}});
  Link();
  const struct {
    bool edit;          // the first record edited instead of a record appended
    const char* hM;     // the key posted; empty: the master's
    const char* shown;  // the detail's record after the post
    Strings eView;
  } cases[] = {
      {false, "", "12", {"e12"}},
      {false, "2", "10", {"e10"}},
      {true, "", "10", {"e10"}},
      {true, "2", "", {}},
  };
  for (const auto& c : cases) {
    for (auto* ds : {d.get(), e.get()}) ds->EmptyDataSet();
    m->First();
    AddRecord(*d, {{"handle", "10"}});
    for (const char* h : {"10", "11", "12"}) AddRecord(*e, {{"hD", h}, {"x", std::string("e") + h}});
    d->First();
    if (c.edit) {
      d->Edit();
    } else {
      d->Append();
      d->FieldByName("handle").SetAsString("12");
    }
    if (*c.hM) d->FieldByName("hM").SetAsString(c.hM);
    d->FieldByName("x").SetAsString("posted");
    EXPECT_EQ(Column(*e, "x"), c.edit ? Strings{"e10"} : Strings{"e12"}) << c.edit << c.hM;
    d->Post();
    EXPECT_EQ(d->FieldByName("handle").AsString(), c.shown) << c.edit << c.hM;
    EXPECT_EQ(Column(*e, "x"), c.eView) << c.edit << c.hM;
  }
}

TEST(MasterDetailKeys, TwoFieldKeysMatchFieldByField) {
  auto m = MakeDataSet("M", {"a", "b"});
  auto d = MakeDataSet("D", {"ka", "kb", "x"});
  TDataSource source(m.get());
  // Joined as plain text, "ab"+"c" and "a"+"bc" would be the same key.
  AddRecord(*m, {{"a", "ab"}, {"b", "c"}});
  AddRecord(*m, {{"a", "a"}, {"b", "bc"}});
  AddRecord(*m, {{"a", "a"}});
  AddRecord(*d, {{"ka", "a"}, {"kb", "bc"}, {"x", "second"}});
  AddRecord(*d, {{"ka", "ab"}, {"kb", "c"}, {"x", "first"}});
  AddRecord(*d, {{"ka", "a"}, {"x", "third"}});
  d->SetMasterSource(&source);
  d->SetIndexFieldNames("ka;kb");
  d->SetMasterFields("a;b");
  const std::vector<Strings> expected = {{"first"}, {"second"}, {"third"}};
  m->First();
  for (const auto& want : expected) {
    EXPECT_EQ(Column(*d, "x"), want);
    m->Next();
  }
}

TEST_F(MasterDetail, LinkErrorsAndMasterDestruction) {
  d->SetMasterSource(mSource.get());
  EXPECT_THROW(d->SetIndexFieldNames("nope"), EDatabaseError);
  d->SetIndexFieldNames("hM");
  EXPECT_THROW(d->SetMasterFields("nope"), EDatabaseError);
  EXPECT_FALSE(d->Linked());
  d->SetMasterFields("handle");
  EXPECT_TRUE(d->Linked());
  AddRecord(*d, {{"hM", "9"}, {"x", "orphan"}});
  EXPECT_EQ(d->RecordCount(), 0);
  mSource.reset();
  m.reset();  // the detail survives its master and shows everything again
  EXPECT_FALSE(d->Linked());
  EXPECT_EQ(Column(*d, "x"), (Strings{"orphan"}));
}

}  // namespace
}  // namespace kro
