// In-memory client dataset with string fields and master/detail links: the
// table behind every NF-e group and print dataset.
//
// Records stay in the order they were added (Insert places one before the
// current record). A dataset runs in the states inactive, browse, edit and
// insert; field values are written into an edit buffer that Post stores and
// Cancel drops. Navigating, appending or inserting while a record is pending
// posts it when it was modified and cancels it otherwise, as the class
// library does.
//
// A detail dataset names a master through a TDataSource, the master's link
// fields (MasterFields) and its own key fields (IndexFieldNames, ";" between
// names). While linked it shows only the records whose keys equal the link
// values of the master's current record; the view follows the master when it
// moves, appends, posts, cancels or changes a link value, and cascades to the
// detail's own details. A new detail record gets the master's link values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

// Errors of the table itself: a missing field, a value longer than its field,
// a write outside edit or insert state.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EDatabaseError"; }
};

// A component name that is not an identifier.
class EComponentError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EComponentError"; }
};

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// ftString holds at most Size characters; ftMemo holds long text of any length
// (its Size is only declared).
enum class TFieldType { ftString, ftMemo };

// ASCII case-insensitive hash and equality, for heterogeneous lookup.
struct TTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept;
};
struct TTextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return SameText(a, b); }
};
template <class T>
using TTextMap = std::unordered_map<std::string, T, TTextHash, TTextEqual>;

// Numbers by name, letter case ignored, in one flat table: a lookup hashes the
// name once and compares only names of the same hash. The names are kept as
// views: they must outlive the index or its Clear.
class TTextIndex {
 public:
  // False, keeping the first number, when the name is there already.
  bool Add(std::string_view aName, int aValue);
  // -1 when absent.
  int Find(std::string_view aName) const noexcept;
  // Room for aCount names without growing.
  void Reserve(std::size_t aCount);
  void Clear() noexcept {
    FSlots.clear();
    FCount = 0;
  }
  std::size_t Size() const noexcept { return FCount; }

 private:
  struct TSlot {
    std::size_t Hash = 0;
    std::string_view Name;
    int Value = -1;  // -1: empty
  };
  void Grow(std::size_t aSize);
  std::vector<TSlot> FSlots;  // a power of two of them, at most half full
  std::size_t FCount = 0;
};

// True for a letter or "_" followed by letters, digits and "_".
bool IsValidIdent(std::string_view s);

class TClientDataSet;
class TDataSource;

// A string field. Values are UTF-8 text sized in characters (code points);
// assigning an empty text makes the field null.
class TField {
 public:
  TField();
  virtual ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(std::string name);  // only before the field joins a dataset
  // Component name; empty or an identifier.
  const std::string& Name() const { return FName; }
  void SetName(std::string name);
  const std::string& DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(std::string label) { FDisplayLabel = std::move(label); }
  bool Required() const { return FRequired; }
  void SetRequired(bool value) { FRequired = value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { FVisible = value; }
  // Largest value in characters.
  int Size() const { return FSize; }
  void SetSize(int size) { FSize = size; }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType value) { FDataType = value; }
  // A text longer than Size is cut at Size characters instead of refused.
  bool CutToSize() const { return FCutToSize; }
  void SetCutToSize(bool value) { FCutToSize = value; }

  TClientDataSet* DataSet() const { return FDataSet; }
  int Index() const { return FIndex; }

  // The value of the dataset's active record: the edit buffer while editing
  // or inserting, otherwise the current record; empty when there is none.
  bool IsNull() const;
  std::string AsString() const { return std::string(AsStringView()); }
  // Valid until the record or its value changes.
  std::string_view AsStringView() const;
  // Raises EDatabaseError outside edit or insert state and, for an ftString
  // field that does not CutToSize, for a value longer than Size characters.
  void SetAsString(std::string_view value);
  // 8-bit text: UTF-8 is kept, anything else is read as Windows-1252.
  std::string AsAnsiString() const { return AsString(); }
  void SetAsAnsiString(std::string_view value);
  int AsInteger() const;  // EConvertError for text that is no integer
  void SetAsInteger(int value) { SetAsString(IntToStr(value)); }
  void Clear() { SetAsString({}); }

 private:
  friend class TClientDataSet;
  // A value longer in bytes than Size characters into the edit buffer's text.
  void SetLongString(std::string_view value, std::string& aText);
  std::string FFieldName;
  std::string FName;
  std::string FDisplayLabel;
  bool FRequired = false;
  bool FVisible = true;
  int FSize = 20;
  TFieldType FDataType = TFieldType::ftString;
  bool FCutToSize = false;
  TClientDataSet* FDataSet = nullptr;
  int FIndex = -1;
  int FLinkUses = 0;  // details that link to this field
};

using TStringField = TField;

using TDataSetNotifyEvent = std::function<void(TClientDataSet& dataSet)>;

class TClientDataSet {
 public:
  TClientDataSet();
  virtual ~TClientDataSet();
  TClientDataSet(const TClientDataSet&) = delete;
  TClientDataSet& operator=(const TClientDataSet&) = delete;

  // Component name; empty or an identifier (EComponentError otherwise).
  const std::string& Name() const { return FName; }
  void SetName(std::string name);

  // ---- structure -----------------------------------------------------------
  // Adds a field while the dataset is inactive; a second field of the same
  // name (letter case ignored) raises EDatabaseError.
  TField& AddField(std::unique_ptr<TField> field);
  // Room for aCount fields, added without growing.
  void ReserveFields(std::size_t aCount) {
    FFields.reserve(aCount);
    FFieldIndex.Reserve(aCount);
  }
  // Opens the dataset with the fields added so far.
  void CreateDataSet() { Open(); }
  int FieldCount() const { return static_cast<int>(FFields.size()); }
  TField& Fields(int index) const { return *FFields.at(static_cast<std::size_t>(index)); }
  const std::vector<std::unique_ptr<TField>>& FieldList() const { return FFields; }
  // Field lookup without regard to letter case, by hash.
  TField* FindField(std::string_view name) const noexcept;
  TField& FieldByName(std::string_view name) const;        // EDatabaseError when absent
  int IndexOfField(std::string_view name) const noexcept;  // -1 when absent

  // ---- state ---------------------------------------------------------------
  bool Active() const { return FActive; }
  void SetActive(bool value) { value ? Open() : Close(); }
  void Open();
  // Drops a pending edit; the records stay until EmptyDataSet.
  void Close();
  TDataSetState State() const { return FState; }
  bool Modified() const { return FModified; }

  // ---- cursor --------------------------------------------------------------
  void First();
  void Next();
  void Prior();
  void Last();
  bool Eof() const {
    Sync();
    return FEof;
  }
  bool Bof() const {
    Sync();
    return FBof;
  }
  bool IsEmpty() const {
    Sync();
    return FView.empty() && FState != TDataSetState::dsInsert;
  }
  // Records in view: all of them, or the current master's while linked.
  int RecordCount() const {
    Sync();
    return static_cast<int>(FView.size());
  }
  // Position of the current record from 1; 0 when empty, -1 while inserting.
  int RecNo() const;
  void SetRecNo(int value);
  // All records, whatever the link shows.
  int TotalRecordCount() const { return static_cast<int>(FRecords.size()); }

  // ---- editing -------------------------------------------------------------
  void Append();
  void Insert();
  // Edits the current record; on an empty dataset inserts one.
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  void EmptyDataSet();
  // Posts a pending record that was modified, cancels one that was not.
  void CheckBrowseMode();

  // Events: a handler may read and write this dataset's pending record and
  // any other dataset. An exception from BeforePost leaves the record pending.
  TDataSetNotifyEvent BeforePost;
  TDataSetNotifyEvent BeforeInsert;
  TDataSetNotifyEvent AfterInsert;

  // ---- master/detail -------------------------------------------------------
  TDataSource* MasterSource() const { return FMasterSource; }
  void SetMasterSource(TDataSource* source);
  const std::string& MasterFields() const { return FMasterFields; }
  void SetMasterFields(std::string names);
  const std::string& IndexFieldNames() const { return FIndexFieldNames; }
  void SetIndexFieldNames(std::string names);
  bool Linked() const {
    Sync();
    return FLinked;
  }

  // While disabled, details are not told about changes; they catch up when
  // the last EnableControls runs.
  void DisableControls() { ++FDisableCount; }
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount > 0; }

 private:
  friend class TField;
  friend class TDataSource;

  // A value of the edit buffer; null exactly when empty.
  struct TCell {
    std::string Value;
  };
  // A stored record: its values one after another in one block, after their
  // end offsets. A value past its last (a field added since, or an empty
  // value at the end) reads as null. The block comes from the dataset's
  // arena, or is the record's own.
  class TRecord {
   public:
    TRecord() = default;
    TRecord(char* aData, std::size_t aCount, bool aOwned) noexcept
        : FData(aData), FCount(static_cast<std::uint32_t>(aCount)), FOwned(aOwned) {}
    ~TRecord() { Release(); }
    TRecord(TRecord&& aOther) noexcept : FData(aOther.FData), FCount(aOther.FCount), FOwned(aOther.FOwned) {
      aOther.FData = nullptr;
      aOther.FCount = 0;
      aOther.FOwned = false;
    }
    TRecord& operator=(TRecord&& aOther) noexcept {
      if (this != &aOther) {
        Release();
        FData = aOther.FData;
        FCount = aOther.FCount;
        FOwned = aOther.FOwned;
        aOther.FData = nullptr;
        aOther.FCount = 0;
        aOther.FOwned = false;
      }
      return *this;
    }
    std::string_view Value(std::size_t i) const noexcept {
      if (i >= FCount) return {};
      const std::uint32_t begin = i ? End(i - 1) : 0;
      return {FData + FCount * sizeof(std::uint32_t) + begin, End(i) - begin};
    }
    // The values into an emptied edit buffer; the number of cells written.
    std::size_t Thaw(std::vector<TCell>& aCells) const;
    // Bytes of the block.
    std::size_t Bytes() const noexcept {
      return FCount ? FCount * sizeof(std::uint32_t) + End(FCount - 1) : 0;
    }
    bool Owned() const noexcept { return FOwned; }
    // Brings the record into the cache ahead of its reading: its value ends,
    // or, with aAll once those are there, all of it.
    void Prefetch(bool aAll) const noexcept {
      const std::size_t size = aAll ? Bytes() : FCount * sizeof(std::uint32_t);
      for (std::size_t i = 0; i < size; i += 64) __builtin_prefetch(FData + i);
    }

   private:
    void Release() noexcept {
      if (FOwned) delete[] FData;
    }
    std::uint32_t End(std::size_t i) const noexcept {
      std::uint32_t end;
      std::memcpy(&end, FData + i * sizeof end, sizeof end);
      return end;
    }
    char* FData = nullptr;
    std::uint32_t FCount = 0;
    bool FOwned = false;
  };
  // Blocks for the records one dataset stores, in chunks freed together at
  // EmptyDataSet: no allocation and no freeing per record.
  class TArena {
   public:
    char* Allocate(std::size_t aBytes);
    // Frees every block; a small last chunk is kept for the next records.
    void Clear() noexcept;
    std::size_t Used() const noexcept { return FUsed; }

   private:
    std::vector<std::unique_ptr<char[]>> FChunks;
    char* FChunk = nullptr;  // the chunk blocks are taken from, of FChunkSize bytes
    char* FNext = nullptr;
    char* FEnd = nullptr;
    std::size_t FChunkSize = 0;
    std::size_t FUsed = 0;
  };

  void CheckActive() const;
  [[noreturn]] void Error(const std::string& message) const;
  // The value of a field in the active record: empty when null or when there
  // is no active record.
  std::string_view ActiveValue(int fieldIndex) const {
    if (fieldIndex < 0) return {};
    Sync();
    const auto i = static_cast<std::size_t>(fieldIndex);
    switch (FState) {
      case TDataSetState::dsEdit:
      case TDataSetState::dsInsert:
        return i < FBuffer.size() ? std::string_view(FBuffer[i].Value) : std::string_view();
      case TDataSetState::dsBrowse:
        if (FCursor >= 0 && static_cast<std::size_t>(FCursor) < FView.size())
          return FView[static_cast<std::size_t>(FCursor)]->Value(i);
        return {};
      default:
        return {};
    }
  }
  // The edit buffer as a record to store: in the arena, or in a block of
  // its own.
  TRecord Stored(bool aArena);
  // Frees a record's block, or counts it as dropped from the arena.
  void DropRecord(TRecord& aRecord) noexcept;
  TCell& EditCell(const TField& field) {
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert) NotEditing();
    const auto i = static_cast<std::size_t>(field.FIndex);
    FBufferHigh = std::max(FBufferHigh, i + 1);
    return FBuffer[i];
  }
  [[noreturn]] void NotEditing() const;
  void FieldChanged(const TField& field) {
    FModified = true;
    if (field.FLinkUses > 0) NotifyDetails(false);
  }
  void BeginInsert(bool append);
  void ResetBuffer();
  bool Matches(const TRecord& record) const;
  // The link key of a record (one key field: its value; aScratch holds a
  // key of more), and of the current link values.
  std::string_view KeyOf(const TRecord& record, std::string& aScratch) const {
    if (FKeyIndexes.size() == 1) return record.Value(static_cast<std::size_t>(FKeyIndexes[0]));
    return JoinedKeyOf(record, aScratch);
  }
  std::string_view JoinedKeyOf(const TRecord& record, std::string& aScratch) const;
  std::string LinkKey() const;
  void RebuildView();
  void SetCursor(int cursor);
  void MoveTo(int cursor);
  // Tells the details that the current record or a link value changed;
  // lost: the pending details are to be dropped rather than posted.
  void NotifyDetails(bool lost);
  void MasterChanged(bool lost);
  // A detail told that its master changed while it showed its first record
  // untouched follows the master when it is next used: that is what
  // following at once would show, and a master walking its records then
  // costs nothing for the details nobody reads.
  void Sync() const {
    if (FStale) const_cast<TClientDataSet*>(this)->ApplyLink(FStaleLost, true);
  }
  bool AtFirst() const;
  void MasterGone();
  void ResolveLink();
  void UnresolveLink();
  // FLinkValues from the master's current record; cleared while unlinked.
  void TakeMasterValues();
  bool ComputeLinked() const;
  void ApplyLink(bool lost, bool handlePending);

  std::string FName;
  std::vector<std::unique_ptr<TField>> FFields;
  TTextIndex FFieldIndex;  // positions in FFields

  // Every record made since the last EmptyDataSet: their addresses never
  // change. A deleted one is emptied in place and its place taken again.
  std::deque<TRecord> FStore;
  std::vector<TRecord*> FFreeRecords;
  TArena FArena;
  std::size_t FArenaDropped = 0;   // arena bytes of records deleted or replaced
  std::vector<TRecord*> FRecords;  // insertion order
  std::vector<TRecord*> FView;     // what the cursor walks
  int FCursor = -1;
  std::vector<TCell> FBuffer;
  std::size_t FBufferHigh = 0;  // the cells from here on are empty
  TRecord* FEditing = nullptr;
  std::size_t FInsertAt = 0;
  int FSavedCursor = -1;
  bool FActive = false;
  TDataSetState FState = TDataSetState::dsInactive;
  bool FModified = false;
  bool FBof = true;
  bool FEof = true;

  TDataSource* FMasterSource = nullptr;
  std::string FMasterFields;
  std::string FIndexFieldNames;
  std::vector<TField*> FMasterLinkFields;
  std::vector<int> FKeyIndexes;
  std::vector<std::string> FLinkValues;
  bool FLinked = false;
  // Records by link key, in insertion order: a master's move looks up its
  // details instead of scanning every record. Rebuilt on the next lookup
  // after a change other than an append. The keys are kept in the order
  // they first came: a master walking its records asks for the key after
  // the last one, which is found without hashing. While the keys come in
  // increasing order (shorter first, then by bytes), as handles do, they
  // are found by that order and no hash table is built. An entry's key is
  // read from its first record: an edit that changes it rebuilds the index.
  struct TLinkEntry {
    TRecord* First;          // mostly the only one: no second place to read
    std::uint32_t More = 0;  // 1 + the index of the entry's other records in FLinkMore; 0: none
  };
  void AddToLinkIndex(TRecord* record);
  const TLinkEntry* FindLinkEntry(std::string_view key);
  std::string_view EntryKey(const TLinkEntry& entry) const { return KeyOf(*entry.First, FEntryScratch); }
  // The entry of a key while the keys are in order; FLinkEntries.size() when
  // absent.
  std::size_t FindOrdered(std::string_view key) const;
  void AddToEntry(TLinkEntry& entry, TRecord* record);
  void ClearLinkIndex() noexcept;
  std::vector<TLinkEntry> FLinkEntries;
  std::vector<std::vector<TRecord*>> FLinkMore;
  std::unordered_map<std::string, std::size_t> FLinkSlots;  // key -> entry, once out of order
  bool FLinkOrdered = true;
  std::size_t FLinkSlot = 0;  // the last entry found, or the size once past the last key
  bool FLinkIndexValid = false;
  std::string FLinkLast;  // the last entry's key while they are in order
  std::string FKeyScratch;
  mutable std::string FEntryScratch;
  std::vector<TDataSource*> FDataSources;  // sources bound to this dataset

  bool FStale = false;
  bool FStaleLost = false;

  int FDisableCount = 0;
  bool FPendingNotify = false;
  bool FPendingLost = false;
};

inline std::string_view TField::AsStringView() const {
  return FDataSet ? FDataSet->ActiveValue(FIndex) : std::string_view();
}

// Binds a dataset so that details can name it as their master.
class TDataSource {
 public:
  explicit TDataSource(TClientDataSet* dataSet = nullptr);
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TClientDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TClientDataSet* dataSet);

 private:
  friend class TClientDataSet;
  TClientDataSet* FDataSet = nullptr;
  std::vector<TClientDataSet*> FDetails;
};

}  // namespace kro
