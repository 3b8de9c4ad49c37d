/*
 * Keeps records in memory, shows them through a view of record pointers and edits one at a time in
 * a buffer of cells. FRecords holds the order, FStore the record objects and FView the records
 * that fit the master link. Edit and BeginInsert fill the buffer, and Post packs it with Stored
 * into one block. A data source joins a master to its details: cursor moves reach them through
 * NotifyDetails, and a detail either marks itself stale or applies the link at once. Operations
 * call Sync before they rely on the cursor or the view.
 */
#include "platform/vcl/kroVclDataSet.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "platform/vcl/kroVclFormat.h"

namespace kro {

namespace {

bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// "a;b; c" -> {"a", "b", "c"}
std::vector<std::string> SplitNames(std::string_view s) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // The last name sets end to the size, so start passes it and the loop stops. Empty names, as
  // after a final semicolon, are dropped.
  while (start <= s.size()) {
    std::size_t end = s.find(';', start);
    if (end == std::string_view::npos) end = s.size();
    std::string name = Trim(s.substr(start, end - start));
    if (!name.empty()) names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

// A text given new bytes in the room it has: assign's general path weighs
// overlap and growth for every short value. A value read from the text
// itself takes that path still.
void SetText(std::string& aText, std::string_view aValue) {
  // The library's function object orders unrelated pointers too, which the built-in comparison
  // does not promise.
  const std::less_equal<const char*> before;
  const char* room = aText.data();
  // If the value lies inside this text, clear would overwrite its first byte before append could
  // read it.
  if (before(room, aValue.data()) && before(aValue.data(), room + aText.capacity())) {
    aText.assign(aValue.data(), aValue.size());
    return;
  }
  aText.clear();
  aText.append(aValue.data(), aValue.size());
}

}  // namespace

std::size_t TTextHash::operator()(std::string_view s) const noexcept {
  // Eight bytes at a time, each with bit 5 set: letters of either case hash
  // alike (a few other bytes do too, which the equality then tells apart).
  constexpr std::uint64_t kFold = 0x2020202020202020ull, kMul = 0x9E3779B97F4A7C15ull;
  // Starting from the size keeps texts of different length apart even where their padded last
  // words agree.
  std::uint64_t h = s.size() * kMul;
  const char* p = s.data();
  std::size_t n = s.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ (w | kFold)) * kMul;
    h ^= h >> 29;
  }
  if (n > 0) {
    std::uint64_t w = 0;
    // Reads back into bytes already hashed, so the whole text must have eight. With 11 bytes n is
    // 3: the load takes bytes 3 to 10 and the shift by 40 bits leaves bytes 8 to 10.
    if (std::endian::native == std::endian::little && s.size() >= 8) {
      // The last bytes: the word that ends with them, shifted down.
      std::memcpy(&w, p + n - 8, 8);
      w = (w >> 8 * (8 - n)) | (kFold >> 8 * (8 - n));
    } else {
      for (std::size_t i = 0; i < n; ++i)
        w |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]) | 0x20u) << (8 * i);
    }
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  h *= kMul;
  // The high half is folded into the low one, because the index takes its slot from the low bits
  // alone.
  return static_cast<std::size_t>(h ^ (h >> 32));
}

namespace {

// Names are mostly looked up as they were written: the bytes first.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0 || SameText(a, b));
}

}  // namespace

// Open addressing with linear probing. A name already present keeps its first value and the call
// returns false. Values must not be negative, as a negative one marks a free slot.
bool TTextIndex::Add(std::string_view aName, int aValue) {
  // At most half the slots are used: 16 slots take 8 names and the ninth doubles them to 32. That
  // leaves a free slot to end every probe, and the size stays a power of two, as the mask needs.
  if ((FCount + 1) * 2 > FSlots.size()) Grow(FSlots.empty() ? 16 : FSlots.size() * 2);
  const std::size_t hash = TTextHash{}(aName);
  const std::size_t mask = FSlots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    TSlot& slot = FSlots[i];
    if (slot.Value < 0) {
      slot = {hash, aName, aValue};
      ++FCount;
      return true;
    }
    if (slot.Hash == hash && SameName(slot.Name, aName)) return false;
  }
}

int TTextIndex::Find(std::string_view aName) const noexcept {
  if (FSlots.empty()) return -1;
  const std::size_t hash = TTextHash{}(aName);
  const std::size_t mask = FSlots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const TSlot& slot = FSlots[i];
    // A free slot proves the name absent, because Add would have put it here.
    if (slot.Value < 0) return -1;
    if (slot.Hash == hash && SameName(slot.Name, aName)) return slot.Value;
  }
}

// For 20 names the size goes 16, 32, 64, so that half the slots hold them. A smaller request
// leaves the table as it is.
void TTextIndex::Reserve(std::size_t aCount) {
  std::size_t size = 16;
  while (size < aCount * 2) size *= 2;
  if (size > FSlots.size()) Grow(size);
}

void TTextIndex::Grow(std::size_t aSize) {
  std::vector<TSlot> old = std::move(FSlots);
  FSlots.assign(aSize, TSlot{});
  const std::size_t mask = FSlots.size() - 1;
  for (const TSlot& slot : old) {
    if (slot.Value < 0) continue;
    // The stored hash places the entry anew. Names need no comparing, since the old table held
    // each one once.
    std::size_t i = slot.Hash & mask;
    while (FSlots[i].Value >= 0) i = (i + 1) & mask;
    FSlots[i] = slot;
  }
}

// ASCII letters, digits and underscore, with no digit first; an empty text is no identifier, so
// callers that allow an empty name test for it themselves.
bool IsValidIdent(std::string_view s) {
  if (s.empty() || !IsIdentStart(s[0])) return false;
  return std::all_of(s.begin(), s.end(), IsIdentChar);
}

// ---- TField ------------------------------------------------------------------

TField::TField() = default;
TField::~TField() = default;

void TField::SetFieldName(std::string name) {
  // The dataset's name index was filled with the present name and would go on finding the field
  // under it.
  if (FDataSet) throw EDatabaseError(Format("Cannot rename field '%s' of an existing dataset", {FFieldName}));
  FFieldName = std::move(name);
}

void TField::SetName(std::string name) {
  if (!name.empty() && !IsValidIdent(name))
    throw EComponentError(Format("'%s' is not a valid component name", {name}));
  FName = std::move(name);
}

// Null and the empty text are one state: a cell has no separate null mark.
bool TField::IsNull() const { return AsStringView().empty(); }

// The cell comes from the dataset's edit buffer, so the stored record changes only at Post.
// FieldChanged is called last, once the new value is in place, and is not reached when the length
// check throws.
void TField::SetAsString(std::string_view value) {
  if (!FDataSet) throw EDatabaseError(Format("Field '%s' belongs to no dataset", {FFieldName}));
  auto& cell = FDataSet->EditCell(*this);
  // Bytes never undercount characters, so only long texts need counting.
  if (FDataType == TFieldType::ftString && value.size() > static_cast<std::size_t>(std::max(FSize, 0)))
    SetLongString(value, cell.Value);
  else
    SetText(cell.Value, value);
  FDataSet->FieldChanged(*this);
}

void TField::SetLongString(std::string_view value, std::string& aText) {
  const auto size = static_cast<std::size_t>(std::max(FSize, 0));
  // Sizes count characters, not bytes: 12 bytes holding three two-byte letters and six plain ones
  // are 9 characters and fit a field of 10.
  const std::size_t length = Utf8Length(value);
  if (length <= size) {
    SetText(aText, value);
  } else if (FCutToSize) {
    SetText(aText, Utf8Copy(value, 0, size));
  } else {
    // Error throws, so the cell keeps its former text.
    FDataSet->Error(Format("Value of field '%s' is %d characters long; the field holds %d",
                           {FFieldName, static_cast<long long>(length), FSize}));
  }
}

void TField::SetAsAnsiString(std::string_view value) { SetAsString(ToUtf8(value)); }

int TField::AsInteger() const { return StrToInt(AsStringView()); }

// ---- TClientDataSet ------------------------------------------------------------

TClientDataSet::TClientDataSet() = default;

TClientDataSet::~TClientDataSet() {
  // Details lose their link while this dataset's fields still exist.
  for (TDataSource* source : FDataSources) {
    // Cleared before the details are told, so that their ApplyLink finds no master and does not
    // call back into this dataset.
    source->FDataSet = nullptr;
    for (std::size_t i = 0; i < source->FDetails.size(); ++i) source->FDetails[i]->MasterGone();
  }
  FDataSources.clear();
  // This dataset as a detail: it gives back its use counts on the master's fields, then leaves the
  // source's list so that no pointer to it remains there.
  UnresolveLink();
  if (FMasterSource) {
    auto& details = FMasterSource->FDetails;
    details.erase(std::remove(details.begin(), details.end(), this), details.end());
    FMasterSource = nullptr;
  }
}

void TClientDataSet::SetName(std::string name) {
  if (!name.empty() && !IsValidIdent(name))
    throw EComponentError(Format("'%s' is not a valid component name", {name}));
  FName = std::move(name);
}

// Does not return; callers rely on this and go on without a check of their own, as FieldByName
// does before it dereferences the field.
void TClientDataSet::Error(const std::string& message) const {
  throw EDatabaseError(FName.empty() ? message : FName + ": " + message);
}

void TClientDataSet::CheckActive() const {
  if (!FActive) Error("Cannot perform this operation on a closed dataset");
}

TField& TClientDataSet::AddField(std::unique_ptr<TField> field) {
  if (!field) Error("No field to add");
  if (FActive) Error("Cannot add fields to an open dataset");
  if (field->FDataSet) Error(Format("Field '%s' already belongs to a dataset", {field->FieldName()}));
  if (field->FieldName().empty()) Error("Field name missing");
  if (FFieldIndex.Find(field->FieldName()) >= 0)
    Error(Format("Duplicate field name '%s'", {field->FieldName()}));
  // Reached only after all checks have passed. A refused field is destroyed with the argument and
  // the dataset stays unchanged.
  field->FDataSet = this;
  field->FIndex = static_cast<int>(FFields.size());
  TField* raw = field.get();
  // The index maps the name to the position in FFields, so it has to be the position the next
  // push_back fills.
  FFieldIndex.Add(raw->FieldName(), raw->FIndex);
  FFields.push_back(std::move(field));
  return *raw;
}

TField* TClientDataSet::FindField(std::string_view name) const noexcept {
  const int index = FFieldIndex.Find(name);
  return index < 0 ? nullptr : FFields[static_cast<std::size_t>(index)].get();
}

TField& TClientDataSet::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (!field) Error(Format("Field '%s' not found", {std::string(name)}));
  return *field;
}

int TClientDataSet::IndexOfField(std::string_view name) const noexcept { return FFieldIndex.Find(name); }

// ---- state -------------------------------------------------------------------

void TClientDataSet::Open() {
  if (FActive) return;
  // The master has to be current before TakeMasterValues reads its fields.
  if (FMasterSource && FMasterSource->FDataSet) FMasterSource->FDataSet->Sync();
  FLinkIndexValid = false;
  FActive = true;
  FState = TDataSetState::dsBrowse;
  FModified = false;
  FEditing = nullptr;
  // ComputeLinked tests FActive, so that is set above. The link decides which values are taken,
  // and these decide the view.
  FLinked = ComputeLinked();
  TakeMasterValues();
  RebuildView();
  FCursor = FView.empty() ? -1 : 0;
  FBof = true;
  FEof = FView.empty();
  NotifyDetails(false);
}

// Hides the records but keeps them: FRecords and FStore are untouched, so Open shows them again. A
// pending edit or insert is dropped, not posted.
void TClientDataSet::Close() {
  if (!FActive) return;
  Sync();
  FEditing = nullptr;
  FActive = false;
  FState = TDataSetState::dsInactive;
  FModified = false;
  FView.clear();
  FCursor = -1;
  FBof = FEof = true;
  FLinked = false;
  FLinkValues.clear();
  NotifyDetails(true);
}

char* TClientDataSet::TArena::Allocate(std::size_t aBytes) {
  // A large block gets a chunk of its own; the current one stays in use.
  constexpr std::size_t kLarge = 4096, kMaxChunk = 64 * 1024;
  if (aBytes > kLarge) {
    FChunks.push_back(std::make_unique_for_overwrite<char[]>(aBytes));
    FUsed += aBytes;
    return FChunks.back().get();
  }
  // Chunks start at 1024 bytes and double to 65536; a block larger than the next step sets the
  // chunk's size instead. What was left of the former chunk is not used again.
  if (static_cast<std::size_t>(FEnd - FNext) < aBytes) {
    // Chunks double up to a size the allocator still serves from its heap.
    FChunkSize = std::max(FChunkSize ? std::min(FChunkSize * 2, kMaxChunk) : 1024, aBytes);
    FChunks.push_back(std::make_unique_for_overwrite<char[]>(FChunkSize));
    FChunk = FNext = FChunks.back().get();
    FEnd = FNext + FChunkSize;
  }
  char* block = FNext;
  FNext += aBytes;
  // Counts bytes handed out, not chunk sizes, which is the figure Stored weighs against the
  // dropped bytes.
  FUsed += aBytes;
  return block;
}

// Every block handed out becomes invalid, so the records that refer to them must be gone first;
// EmptyDataSet clears its store before calling this.
void TClientDataSet::TArena::Clear() noexcept {
  // A dataset refilled with a note like the last one then takes no chunk.
  constexpr std::size_t kKept = 16 * 1024;
  std::unique_ptr<char[]> kept;
  if (FChunk && FChunkSize <= kKept)
    for (auto& chunk : FChunks)
      if (chunk.get() == FChunk) kept = std::move(chunk);
  // The chunk to keep was moved out above, since this frees all the others.
  FChunks.clear();
  FUsed = 0;
  if (kept) {
    FNext = FChunk;
    FEnd = FChunk + FChunkSize;
    FChunks.push_back(std::move(kept));
  } else {
    FChunk = FNext = FEnd = nullptr;
    FChunkSize = 0;
  }
}

// Returns how many cells were filled, which Edit takes as the buffer's high mark. Cells beyond
// that are not cleared here, so the buffer must be reset first.
std::size_t TClientDataSet::TRecord::Thaw(std::vector<TCell>& aCells) const {
  const std::size_t count = std::min<std::size_t>(FCount, aCells.size());
  for (std::size_t i = 0; i < count; ++i) SetText(aCells[i].Value, Value(i));
  return count;
}

// Packs the buffer into one block: a 32-bit end offset per value, then the texts without gaps. The
// values ab, empty and c give the ends 2, 2, 3 and the text abc, 15 bytes in all.
TClientDataSet::TRecord TClientDataSet::Stored(bool aArena) {
  // Empty values at the end are left out: they read as null.
  std::size_t count = 0, bytes = 0;
  for (std::size_t i = 0; i < FBufferHigh; ++i) {
    const std::size_t size = FBuffer[i].Value.size();
    if (size == 0) continue;
    bytes += size;
    count = i + 1;
  }
  // The end offsets have 32 bits, so the texts together must fit that range.
  if (bytes > UINT32_MAX) Error("Record too large");
  if (count == 0) return TRecord();
  const std::size_t size = count * sizeof(std::uint32_t) + bytes;
  // The blocks of deleted and replaced records stay in the arena until
  // EmptyDataSet: once they outweigh the rest, records get blocks of their
  // own, freed with them.
  const bool arena = aArena && FArenaDropped <= FArena.Used() - FArenaDropped + 64 * 1024;
  char* data = arena ? FArena.Allocate(size) : new char[size];
  char* text = data + count * sizeof(std::uint32_t);
  std::uint32_t end = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& value = FBuffer[i].Value;
    if (!value.empty()) std::memcpy(text + end, value.data(), value.size());
    end += static_cast<std::uint32_t>(value.size());
    // Copied bytewise because the arena hands out blocks without any alignment.
    std::memcpy(data + i * sizeof end, &end, sizeof end);
  }
  return TRecord(data, count, !arena);
}

void TClientDataSet::DropRecord(TRecord& aRecord) noexcept {
  // An arena block cannot be freed alone, so its size is only added up, and read before the record
  // is emptied.
  if (!aRecord.Owned()) FArenaDropped += aRecord.Bytes();
  aRecord = TRecord();
}

void TClientDataSet::NotEditing() const { Error("Dataset not in edit or insert mode"); }

// ---- cursor ------------------------------------------------------------------

void TClientDataSet::MoveTo(int cursor) {
  // Details are told only of a real move, so going to the current record leaves them alone.
  if (cursor == FCursor) return;
  FCursor = cursor;
  NotifyDetails(false);
}

void TClientDataSet::First() {
  CheckBrowseMode();
  // Both ends are reported at once for an empty view, with the cursor at -1.
  MoveTo(FView.empty() ? -1 : 0);
  FBof = true;
  FEof = FView.empty();
}

void TClientDataSet::Last() {
  CheckBrowseMode();
  MoveTo(static_cast<int>(FView.size()) - 1);
  FEof = true;
  FBof = FView.empty();
}

// On the last record the cursor stays and only FEof is set. With two records the first call moves
// to the second, and the next one reports the end there.
void TClientDataSet::Next() {
  CheckBrowseMode();
  if (FEof) return;
  FBof = false;
  if (FCursor + 1 < static_cast<int>(FView.size()))
    MoveTo(FCursor + 1);
  else
    FEof = true;
}

void TClientDataSet::Prior() {
  CheckBrowseMode();
  if (FBof) return;
  FEof = false;
  // The mirror of Next: at the first record the cursor stays and only FBof is set.
  if (FCursor > 0)
    MoveTo(FCursor - 1);
  else
    FBof = true;
}

// Counts from 1 within the view; an empty view gives 0 and a record being inserted -1.
int TClientDataSet::RecNo() const {
  Sync();
  if (FState == TDataSetState::dsInsert) return -1;
  return FCursor + 1;
}

void TClientDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  // A number outside the view is ignored, but a pending record has by then been posted or
  // cancelled.
  if (value < 1 || value > static_cast<int>(FView.size())) return;
  MoveTo(value - 1);
  FBof = FEof = false;
}

// ---- editing -----------------------------------------------------------------

void TClientDataSet::ResetBuffer() {
  // Only the cells written since the last reset can hold a value.
  for (std::size_t i = 0; i < FBufferHigh; ++i) FBuffer[i].Value.clear();
  FBufferHigh = 0;
  FBuffer.resize(FFields.size());
}

void TClientDataSet::BeginInsert(bool append) {
  CheckBrowseMode();
  if (BeforeInsert) {
    BeforeInsert(*this);
    // The handler may have begun an edit of its own, which is settled before the new record
    // starts.
    CheckBrowseMode();
  }
  if (append || FCursor < 0) {
    FInsertAt = FRecords.size();
  } else {
    TRecord* current = FView[static_cast<std::size_t>(FCursor)];
    // Searched in FRecords, not FView, as a linked view holds only part of the records and its
    // positions differ.
    auto it = std::find(FRecords.begin(), FRecords.end(), current);
    FInsertAt = static_cast<std::size_t>(it - FRecords.begin());
  }
  // Cancel returns the cursor here.
  FSavedCursor = FCursor;
  ResetBuffer();
  // The key fields take the master's values, so the new record belongs to the master record it is
  // made under.
  if (FLinked) {
    for (std::size_t i = 0; i < FKeyIndexes.size() && i < FLinkValues.size(); ++i) {
      const auto k = static_cast<std::size_t>(FKeyIndexes[i]);
      FBufferHigh = std::max(FBufferHigh, k + 1);
      SetText(FBuffer[k].Value, FLinkValues[i]);
    }
  }
  FState = TDataSetState::dsInsert;
  // The key values just filled in do not count as a change, so CheckBrowseMode cancels an insert
  // nobody wrote to.
  FModified = false;
  FBof = FEof = false;
  NotifyDetails(false);
  if (AfterInsert) AfterInsert(*this);
}

void TClientDataSet::Append() { BeginInsert(true); }
void TClientDataSet::Insert() { BeginInsert(false); }

void TClientDataSet::Edit() {
  CheckActive();
  Sync();
  if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) return;
  // With no record to edit, editing turns into inserting.
  if (FView.empty() || FCursor < 0) {
    Insert();
    return;
  }
  // The record itself stays as it is until Post; only its copy in the buffer changes.
  FEditing = FView[static_cast<std::size_t>(FCursor)];
  ResetBuffer();
  FBufferHigh = FEditing->Thaw(FBuffer);
  FState = TDataSetState::dsEdit;
  FModified = false;
}

void TClientDataSet::Post() {
  CheckActive();
  if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert) return;
  // The handler may post or cancel the record itself, so the state is tested again below.
  if (BeforePost) BeforePost(*this);
  TRecord* posted = nullptr;
  if (FState == TDataSetState::dsEdit) {
    posted = FEditing;
    // A replacement gets its own block, so repeated edits do not fill the arena.
    TRecord updated = Stored(false);
    // Only a changed key moves the record.
    std::string before, after;
    // Compared before the old record is dropped, while its values can still be read. Each key has
    // its own scratch text, since a joined key is a view into it.
    const bool moved = !FKeyIndexes.empty() && KeyOf(*posted, before) != KeyOf(updated, after);
    DropRecord(*posted);
    *posted = std::move(updated);
    FEditing = nullptr;
    FState = TDataSetState::dsBrowse;
    FModified = false;
    if (moved) {
      // The record object keeps its address, so FRecords and FView still point to it; only its
      // place in the link index is out of date.
      FLinkIndexValid = false;
      if (FLinked) RebuildView();
    }
  } else if (FState == TDataSetState::dsInsert) {
    TRecord record = Stored(true);
    // Objects left by Delete are used first. FRecords and FView hold bare pointers, so FStore must
    // not move its elements as it grows.
    if (FFreeRecords.empty()) {
      FStore.push_back(std::move(record));
      posted = &FStore.back();
    } else {
      posted = FFreeRecords.back();
      FFreeRecords.pop_back();
      *posted = std::move(record);
    }
    // The place was noted when the insert began and is limited to the present count, so the
    // insertion stays within the list.
    FInsertAt = std::min(FInsertAt, FRecords.size());
    FRecords.insert(FRecords.begin() + static_cast<std::ptrdiff_t>(FInsertAt), posted);
    FState = TDataSetState::dsBrowse;
    FModified = false;
    bool atEnd = FInsertAt + 1 == FRecords.size();
    // The index lists the records of a key in record order. One added at the end can just be
    // appended, while one in the middle needs a rebuild.
    if (!atEnd)
      FLinkIndexValid = false;
    else if (FLinkIndexValid)
      AddToLinkIndex(posted);
    if (atEnd && (!FLinked || Matches(*posted)))
      FView.push_back(posted);
    else
      RebuildView();
  } else {
    return;  // the handler settled the record itself
  }
  // Mostly the record under the cursor or the one just appended.
  auto it = FCursor >= 0 && FCursor < static_cast<int>(FView.size()) && FView[FCursor] == posted
                ? FView.begin() + FCursor
            : !FView.empty() && FView.back() == posted ? FView.end() - 1
                                                       : std::find(FView.begin(), FView.end(), posted);
  // False when the record was posted with a key other than the master's: it is stored but left the
  // view, and the cursor is limited to what remains.
  const bool stays = it != FView.end();
  if (stays)
    FCursor = static_cast<int>(it - FView.begin());
  else
    FCursor = std::min(FCursor, static_cast<int>(FView.size()) - 1);
  FBof = FEof = FView.empty();
  // The details have followed the pending record's values; they change only
  // when the cursor leaves the record.
  if (!stays) NotifyDetails(false);
}

void TClientDataSet::Cancel() {
  if (!FActive) return;
  if (FState == TDataSetState::dsEdit) {
    // Nothing to undo: the changes were in the buffer only.
    FEditing = nullptr;
  } else if (FState == TDataSetState::dsInsert) {
    FCursor = std::min(FSavedCursor, static_cast<int>(FView.size()) - 1);
    // The insert began on an empty view, which has records by now, so the cursor goes to the
    // first.
    if (FCursor < 0 && !FView.empty()) FCursor = 0;
  } else {
    return;
  }
  FState = TDataSetState::dsBrowse;
  FModified = false;
  FBof = FEof = FView.empty();
  NotifyDetails(true);
}

void TClientDataSet::Delete() {
  CheckActive();
  Sync();
  if (FState == TDataSetState::dsInsert) {
    // A record not yet posted is in no list, so cancelling is all there is to delete.
    Cancel();
    return;
  }
  if (FView.empty() || FCursor < 0) Error("Cannot perform this operation on an empty dataset");
  TRecord* victim = FState == TDataSetState::dsEdit ? FEditing : FView[static_cast<std::size_t>(FCursor)];
  FEditing = nullptr;
  FState = TDataSetState::dsBrowse;
  FModified = false;
  auto inView = std::find(FView.begin(), FView.end(), victim);
  int position = static_cast<int>(inView - FView.begin());
  if (inView != FView.end()) FView.erase(inView);
  // The index may still point to the record, whose object is about to be reused.
  FLinkIndexValid = false;
  FRecords.erase(std::find(FRecords.begin(), FRecords.end(), victim));
  DropRecord(*victim);
  FFreeRecords.push_back(victim);
  // The next record moves up under the cursor. Deleting the third of three gives position 2 with
  // two left, so the cursor goes to 1 and FEof is set.
  bool wasLast = position >= static_cast<int>(FView.size());
  FCursor = std::min(position, static_cast<int>(FView.size()) - 1);
  FBof = FView.empty();
  FEof = FView.empty() || wasLast;
  NotifyDetails(true);
}

void TClientDataSet::EmptyDataSet() {
  CheckActive();
  Sync();
  FEditing = nullptr;
  FState = TDataSetState::dsBrowse;
  FModified = false;
  FRecords.clear();
  // The records go before the arena, as their blocks may lie in it.
  FStore.clear();
  FFreeRecords.clear();
  FArena.Clear();
  FArenaDropped = 0;
  ClearLinkIndex();
  // An empty index is right for no records, so records appended from here on extend it one by one
  // without a rebuild.
  FLinkIndexValid = true;
  FView.clear();
  FCursor = -1;
  FBof = FEof = true;
  NotifyDetails(true);
}

// Settles a pending record before the cursor moves: a changed one is posted, an untouched one
// cancelled. Post may throw from a handler, and then the move does not happen.
void TClientDataSet::CheckBrowseMode() {
  CheckActive();
  Sync();
  if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) {
    if (FModified)
      Post();
    else
      Cancel();
  }
}

// ---- master/detail -------------------------------------------------------------

bool TClientDataSet::Matches(const TRecord& record) const {
  for (std::size_t i = 0; i < FKeyIndexes.size(); ++i) {
    const std::string_view value = record.Value(static_cast<std::size_t>(FKeyIndexes[i]));
    // Values are compared byte for byte, and a key field without a link value matches nothing.
    if (i >= FLinkValues.size() || value != FLinkValues[i]) return false;
  }
  return true;
}

// The length before each value keeps the borders apart: ab and c give 2:ab1:c, while a and bc give
// 1:a2:bc. The result is a view of aScratch and lasts until that is changed.
std::string_view TClientDataSet::JoinedKeyOf(const TRecord& record, std::string& aScratch) const {
  aScratch.clear();
  for (int index : FKeyIndexes) {
    const std::string_view value = record.Value(static_cast<std::size_t>(index));
    aScratch += std::to_string(value.size()) + ':';
    aScratch += value;
  }
  return aScratch;
}

// Has to build the same text as JoinedKeyOf for several fields, or no entry would be found; a
// single field is its bare value.
std::string TClientDataSet::LinkKey() const {
  std::string key;
  for (std::size_t i = 0; i < FKeyIndexes.size(); ++i) {
    const std::string value = i < FLinkValues.size() ? FLinkValues[i] : std::string();
    if (FKeyIndexes.size() > 1) key += std::to_string(value.size()) + ':';
    key += value;
  }
  return key;
}

void TClientDataSet::RebuildView() {
  FView.clear();
  if (!FLinked) {
    // Without a link all records show, in their own order.
    FView = FRecords;
    return;
  }
  // The index is built only when a linked view needs it, so several changes in a row cost one
  // rebuild.
  if (!FLinkIndexValid) {
    ClearLinkIndex();
    for (TRecord* record : FRecords) AddToLinkIndex(record);
    FLinkIndexValid = true;
  }
  if (FLinkValues.size() < FKeyIndexes.size() || FLinkEntries.empty()) return;
  // One key field: its value is the key, looked up without a copy.
  const TLinkEntry* entry = FindLinkEntry(FKeyIndexes.size() == 1 ? FLinkValues[0] : LinkKey());
  if (!entry) return;
  FView.push_back(entry->First);
  // More counts from 1, with 0 for none, so a key with a single record needs no list.
  if (entry->More) {
    const std::vector<TRecord*>& more = FLinkMore[entry->More - 1];
    FView.insert(FView.end(), more.begin(), more.end());
  }
  // A master walking its records asks for the next key next: the next
  // entry's first record is brought into the cache meanwhile, whose value
  // ends came with the step before, and the ends of the one after it.
  if (FLinkSlot + 1 < FLinkEntries.size()) FLinkEntries[FLinkSlot + 1].First->Prefetch(true);
  if (FLinkSlot + 2 < FLinkEntries.size()) FLinkEntries[FLinkSlot + 2].First->Prefetch(false);
}

namespace {

// The order the link keys of appended records mostly come in: handles.
bool KeyBefore(std::string_view a, std::string_view b) noexcept {
  // The shorter key comes first, then byte order, so decimal numbers without leading zeros sort by
  // value: 9 before 10, where plain text order has 10 first.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

void TClientDataSet::ClearLinkIndex() noexcept {
  FLinkEntries.clear();
  FLinkMore.clear();
  FLinkSlots.clear();
  FLinkOrdered = true;
  FLinkLast.clear();
  FLinkSlot = 0;
}

// Works only while FLinkOrdered holds, as it searches by halves. The number of entries stands for
// not found.
std::size_t TClientDataSet::FindOrdered(std::string_view key) const {
  auto it = std::lower_bound(
      FLinkEntries.begin(), FLinkEntries.end(), key,
      [this](const TLinkEntry& entry, std::string_view k) { return KeyBefore(EntryKey(entry), k); });
  return it != FLinkEntries.end() && EntryKey(*it) == key
             ? static_cast<std::size_t>(it - FLinkEntries.begin())
             : FLinkEntries.size();
}

void TClientDataSet::AddToEntry(TLinkEntry& entry, TRecord* record) {
  // The first extra record of a key creates its list; storing the size after the append gives the
  // position counted from 1.
  if (!entry.More) {
    FLinkMore.emplace_back();
    entry.More = static_cast<std::uint32_t>(FLinkMore.size());
  }
  FLinkMore[entry.More - 1].push_back(record);
}

void TClientDataSet::AddToLinkIndex(TRecord* record) {
  const std::string_view key = KeyOf(*record, FKeyScratch);
  if (FLinkOrdered) {
    // A key beyond the last goes to the end without a search, so keys that come in rising order
    // cost one comparison each.
    if (FLinkEntries.empty() || KeyBefore(FLinkLast, key)) {
      FLinkEntries.push_back({record});
      SetText(FLinkLast, key);
      return;
    }
    if (const std::size_t slot = FindOrdered(key); slot < FLinkEntries.size()) {
      AddToEntry(FLinkEntries[slot], record);
      return;
    }
    // A new key before the last: from here on the keys are hashed.
    FLinkOrdered = false;
    // Keys 1, 2, 4 followed by 3 lead here: the entries keep their places and the hash map learns
    // them. Ordered mode returns only with ClearLinkIndex.
    for (std::size_t i = 0; i < FLinkEntries.size(); ++i) FLinkSlots.emplace(EntryKey(FLinkEntries[i]), i);
  }
  // The number of entries is the place a new entry takes when pushed below.
  auto [it, added] = FLinkSlots.try_emplace(std::string(key), FLinkEntries.size());
  if (added)
    FLinkEntries.push_back({record});
  else
    AddToEntry(FLinkEntries[it->second], record);
}

const TClientDataSet::TLinkEntry* TClientDataSet::FindLinkEntry(std::string_view key) {
  if (FLinkEntries.empty()) return nullptr;
  // The entry after the last one found is tried first, which is the right one for a master read
  // record by record in key order.
  const std::size_t next = FLinkSlot + 1;
  if (next < FLinkEntries.size() && EntryKey(FLinkEntries[next]) == key) {
    FLinkSlot = next;
    return &FLinkEntries[next];
  }
  // Past the last key (a master's new record asks for its own): absent. The
  // entry of that record, when it comes, is then the one last found.
  if (FLinkOrdered && KeyBefore(FLinkLast, key)) {
    FLinkSlot = FLinkEntries.size();
    return nullptr;
  }
  if (FLinkSlot < FLinkEntries.size() && EntryKey(FLinkEntries[FLinkSlot]) == key)
    return &FLinkEntries[FLinkSlot];
  std::size_t slot = FLinkEntries.size();
  if (FLinkOrdered) {
    slot = FindOrdered(key);
  } else if (auto it = FLinkSlots.find(std::string(key)); it != FLinkSlots.end()) {
    slot = it->second;
  }
  // A failed search leaves FLinkSlot as it was, so the next guess still starts from the last hit.
  if (slot >= FLinkEntries.size()) return nullptr;
  FLinkSlot = slot;
  return &FLinkEntries[slot];
}

void TClientDataSet::NotifyDetails(bool lost) {
  if (FDataSources.empty()) return;
  if (FDisableCount > 0) {
    FPendingNotify = true;
    // One lost notice among those held back makes the combined one lost, so pending detail records
    // are cancelled rather than posted.
    FPendingLost = FPendingLost || lost;
    return;
  }
  // Indexes, not iterators: a detail's handler may link or unlink datasets.
  for (std::size_t i = 0; i < FDataSources.size(); ++i) {
    TDataSource* source = FDataSources[i];
    for (std::size_t j = 0; j < source->FDetails.size(); ++j) source->FDetails[j]->MasterChanged(lost);
  }
}

void TClientDataSet::EnableControls() {
  // Done while the count is still 1, so that any notice it causes is held back and joined with the
  // others. Calls without a matching disable do nothing.
  if (FDisableCount == 1) Sync();
  if (FDisableCount == 0 || --FDisableCount > 0 || !FPendingNotify) return;
  bool lost = FPendingLost;
  // Cleared before the details hear of it, so that notices raised by their handlers are not wiped
  // out afterwards.
  FPendingNotify = FPendingLost = false;
  NotifyDetails(lost);
}

void TClientDataSet::TakeMasterValues() {
  if (!FLinked) {
    FLinkValues.clear();
    return;
  }
  // In place: the texts keep their room from one master record to the next.
  FLinkValues.resize(FMasterLinkFields.size());
  for (std::size_t i = 0; i < FMasterLinkFields.size(); ++i)
    SetText(FLinkValues[i], FMasterLinkFields[i]->AsStringView());
}

// Both datasets must be open and at least one field pair resolved; otherwise the detail shows all
// its records.
bool TClientDataSet::ComputeLinked() const {
  return FActive && FMasterSource && FMasterSource->FDataSet && FMasterSource->FDataSet->FActive &&
         !FMasterLinkFields.empty();
}

// Brings the view in line with the master's present values. With lost set, a pending record is
// cancelled instead of posted; handlePending false leaves it alone.
void TClientDataSet::ApplyLink(bool lost, bool handlePending) {
  // The master first: following it may tell this dataset again.
  if (FMasterSource && FMasterSource->FDataSet) FMasterSource->FDataSet->Sync();
  FStale = FStaleLost = false;
  bool linked = ComputeLinked();
  if (linked == FLinked) {
    if (!linked) return;
    bool same = FLinkValues.size() == FMasterLinkFields.size();
    for (std::size_t i = 0; same && i < FMasterLinkFields.size(); ++i)
      same = FMasterLinkFields[i]->AsStringView() == FLinkValues[i];
    // The master moved to a record with the same key values, so the view and the cursor stay.
    if (same) return;
  }
  // A pending record belongs to the master record it was made under.
  if (handlePending && FActive && (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert)) {
    if (lost)
      Cancel();
    else
      CheckBrowseMode();
    linked = ComputeLinked();  // its handlers may have changed the link
  }
  FLinked = linked;
  TakeMasterValues();
  if (!FActive) return;
  RebuildView();
  // Each new set of records starts at its first, the state AtFirst tests for.
  FCursor = FView.empty() ? -1 : 0;
  FBof = true;
  FEof = FView.empty();
  NotifyDetails(lost);
}

bool TClientDataSet::AtFirst() const {
  // True when cursor and flags are just as ApplyLink would leave them, so putting that work off
  // loses no position.
  return FCursor == (FView.empty() ? -1 : 0) && FBof && FEof == FView.empty();
}

void TClientDataSet::MasterChanged(bool lost) {
  if (FActive && FState == TDataSetState::dsBrowse && AtFirst()) {
    // Still waiting: nothing below was used since, so it is waiting too.
    if (FStale && (FStaleLost || !lost)) return;
    // Only noted here and carried out at the next Sync: a master stepping through many records
    // does not rebuild details nobody reads. Details below are told at once, as their values may
    // change too.
    FStale = true;
    FStaleLost = FStaleLost || lost;
    NotifyDetails(lost);
    return;
  }
  ApplyLink(lost, true);
}

void TClientDataSet::MasterGone() {
  // Gives back the use counts while the master's fields still exist, so it must come before they
  // are destroyed.
  UnresolveLink();
  ApplyLink(true, false);
}

// Takes back exactly the counts ResolveLink added. FLinked and the view keep their old state until
// ApplyLink runs, which is why the setters call it afterwards.
void TClientDataSet::UnresolveLink() {
  for (TField* field : FMasterLinkFields) --field->FLinkUses;
  FMasterLinkFields.clear();
  FKeyIndexes.clear();
  FLinkIndexValid = false;
}

void TClientDataSet::ResolveLink() {
  UnresolveLink();
  if (!FMasterSource || !FMasterSource->FDataSet) return;
  auto masterNames = SplitNames(FMasterFields);
  auto keyNames = SplitNames(FIndexFieldNames);
  // Names pair up by position and surplus ones are ignored: a;b against x links a with x only.
  std::size_t count = std::min(masterNames.size(), keyNames.size());
  if (count == 0) return;
  // Gathered in locals because FieldByName throws on an unknown name; the members and use counts
  // then stay empty instead of half filled.
  std::vector<TField*> masterFields;
  std::vector<int> keys;
  for (std::size_t i = 0; i < count; ++i) {
    masterFields.push_back(&FMasterSource->FDataSet->FieldByName(masterNames[i]));
    keys.push_back(FieldByName(keyNames[i]).FIndex);
  }
  FMasterLinkFields = std::move(masterFields);
  FKeyIndexes = std::move(keys);
  FLinkIndexValid = false;
  for (TField* field : FMasterLinkFields) ++field->FLinkUses;
}

void TClientDataSet::SetMasterSource(TDataSource* source) {
  if (source == FMasterSource) return;
  UnresolveLink();
  if (FMasterSource) {
    auto& details = FMasterSource->FDetails;
    details.erase(std::remove(details.begin(), details.end(), this), details.end());
  }
  FMasterSource = source;
  if (source) source->FDetails.push_back(this);
  try {
    ResolveLink();
  } catch (...) {
    // The new source remains set but unlinked, and the view has to show that before the error goes
    // on.
    ApplyLink(false, false);
    throw;
  }
  ApplyLink(false, false);
}

void TClientDataSet::SetMasterFields(std::string names) {
  // The same names on a resolved link: nothing to look up again.
  if (names == FMasterFields && !FMasterLinkFields.empty()) {
    ApplyLink(false, false);
    return;
  }
  FMasterFields = std::move(names);
  try {
    ResolveLink();
  } catch (...) {
    ApplyLink(false, false);
    throw;
  }
  ApplyLink(false, false);
}

void TClientDataSet::SetIndexFieldNames(std::string names) {
  if (names == FIndexFieldNames && !FKeyIndexes.empty()) {
    ApplyLink(false, false);
    return;
  }
  // Looked up only for the error: an unknown name throws here, before the old names are replaced.
  for (const auto& name : SplitNames(names)) FieldByName(name);
  FIndexFieldNames = std::move(names);
  try {
    ResolveLink();
  } catch (...) {
    ApplyLink(false, false);
    throw;
  }
  ApplyLink(false, false);
}

// ---- TDataSource ---------------------------------------------------------------

TDataSource::TDataSource(TClientDataSet* dataSet) { SetDataSet(dataSet); }

TDataSource::~TDataSource() {
  if (FDataSet) {
    auto& sources = FDataSet->FDataSources;
    sources.erase(std::remove(sources.begin(), sources.end(), this), sources.end());
  }
  // Taken out first, so that handlers run by ApplyLink do not change the list being walked.
  auto details = std::move(FDetails);
  FDetails.clear();
  for (TClientDataSet* detail : details) {
    detail->UnresolveLink();
    // With the source gone ComputeLinked gives false, so an open detail falls back to all its
    // records.
    detail->FMasterSource = nullptr;
    detail->ApplyLink(true, false);
  }
}

void TDataSource::SetDataSet(TClientDataSet* dataSet) {
  if (dataSet == FDataSet) return;
  // Done before the switch, while the old dataset's fields are there to give their use counts back
  // to.
  for (TClientDataSet* detail : FDetails) detail->UnresolveLink();
  if (FDataSet) {
    auto& sources = FDataSet->FDataSources;
    sources.erase(std::remove(sources.begin(), sources.end(), this), sources.end());
  }
  FDataSet = dataSet;
  if (dataSet) dataSet->FDataSources.push_back(this);
  // Goes by index, since ApplyLink can reach handlers that link or unlink details. Each detail
  // looks up its fields in the new dataset and then follows it.
  for (std::size_t i = 0; i < FDetails.size(); ++i) {
    TClientDataSet* detail = FDetails[i];
    try {
      detail->ResolveLink();
    } catch (...) {
      detail->ApplyLink(true, false);
      throw;
    }
    detail->ApplyLink(true, false);
  }
}

}  // namespace kro
