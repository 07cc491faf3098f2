// Keys of the active index and the searches built on them: building,
// comparing and padding keys, GotoKey, Find, FindRecord, FindNearestKey,
// KeyExists and Locate.
//
// A key is KeySize bytes: for each key field a presence byte (0 NULL,
// 1 value) followed by the field's sortable key bytes, and for a non-unique
// index the record's RecordID (4 bytes). Keys are always built ascending;
// descending fields are applied by the comparison.
//
// Stepping from key to key along the leaf chain is done here by small
// helpers (KeyStepForward, KeyStepBackward, ...) that honour the range and
// the visible records; the descents and the steps themselves are the tree's
// iterator's.
//
// On a remote session Find and Locate are requests: the server searches with
// its cursor and answers with the result, its cursor state and, when the
// caller wants it, the record it stands on. The key layout (BuildKey,
// CompareKeys, the descriptors) works locally on the server's descriptors.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/cursor/expr/expr_eval.h"
#include "engine/cursor/expr/expr_token.h"
#include "engine/storage/btree/index_iterator.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/field_types.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/remote/remote_requests.h"

namespace kxdb {

namespace {

constexpr std::uint16_t kRecordIDKeyField = 0xFFFF;
constexpr std::uint16_t kRecordHashKeyField = 0xFFFE;
constexpr std::uint32_t kTextWordOffset = 3;
constexpr std::uint32_t kTextWordLength = 61;
constexpr std::uint32_t kTextTailOffset = 64;

// A page fetch asked for a restart in the middle of a multi-page step.
struct KeyRestart {};

// Unsigned byte order, as memcmp compares; -1, 0 or 1.
int CompareBytes(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
    if (n == 0) return 0;
    const int r = std::memcmp(a, b, n);
    return (r > 0) - (r < 0);
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

// ---- key layout ----------------------------------------------------------------

const TKXDBFieldDescriptor* TKXDBCursor::KeyFieldDescriptor(std::uint16_t fieldNo) const {
    if (fieldNo == kRecordIDKeyField) return &RecordIDFieldDescriptor();
    if (fieldNo == kRecordHashKeyField) return &RecordHashFieldDescriptor();
    return CursorFieldDesc(fieldNo);
}

void TKXDBCursor::LoadKeyLayout() {
    // Entries past the key field count are always clear: only those of the
    // layout before are cleared here (the write paths load a layout per
    // index on every record).
    const auto used = static_cast<std::size_t>(keyFieldCount_);
    std::fill_n(keyFields_.begin(), used, std::uint16_t{0});
    std::fill_n(keyFieldDescs_.begin(), used, nullptr);
    std::fill_n(keyFieldDescending_.begin(), used, false);
    std::fill_n(keyFieldKeySizes_.begin(), used, std::uint16_t{0});
    indexName_.clear();
    keySize_ = 0;
    keyFieldCount_ = 0;
    keyCompression_ = 0;
    keyDescending_ = false;
    keyUnique_ = false;
    keyCaseInsensitive_ = false;
    keyBytewise_ = false;
    noKeyStatistics_ = false;
    if (tableManager_ == nullptr || activeIndex_ >= kIndexSlotCount) return;

    const TKXDBIndexDescriptor& d = tableManager_->GetIndexDesc(activeIndex_);
    indexName_ = d.Name;
    keySize_ = d.KeySize;
    keyFieldCount_ = std::min<std::uint8_t>(d.KeyFieldCount, static_cast<std::uint8_t>(kMaxIndexKeyFields));
    keyCompression_ = d.Compression;
    keyDescending_ = d.Descending;
    keyUnique_ = d.Unique;
    keyCaseInsensitive_ = d.CaseInsensitive;
    noKeyStatistics_ = d.NoKeyStatistics;
    for (int i = 0; i < keyFieldCount_; ++i) {
        const auto idx = static_cast<std::size_t>(i);
        keyFields_[idx] = static_cast<std::uint16_t>(d.KeyFields[idx]);
        keyFieldDescs_[idx] = const_cast<TKXDBFieldDescriptor*>(KeyFieldDescriptor(keyFields_[idx]));
        keyFieldDescending_[idx] = d.FieldDescending[idx] != 0;
        if (keyFieldDescs_[idx] != nullptr) {
            keyFieldTypes_[idx] = keyFieldDescs_[idx]->TypeInfo();
            keyFieldKeySizes_[idx] = GetFieldKeySize(keyFieldTypes_[idx]);
            keyFieldCollated_[idx] = keyFieldDescs_[idx]->FieldType == kxftString && localeId_ != 0;
        }
    }
    keyBytewise_ = !keyDescending_;
    for (int i = 0; i < keyFieldCount_; ++i) {
        const auto idx = static_cast<std::size_t>(i);
        if (keyFieldDescs_[idx] == nullptr || keyFieldCollated_[idx] || keyFieldDescending_[idx]) keyBytewise_ = false;
    }
}

void TKXDBCursor::SelectKeyIndex(std::uint8_t index) {
    if (index == activeIndex_) return;
    if (index >= kIndexSlotCount || tableManager_->GetIndexDesc(index).KeySize == 0)
        kxdb::RaiseError(KXDB_OUTOFRANGE, ErrorItems());
    activeIndex_ = index;
    LoadKeyLayout();
    keyIndexSelected_ = true;
}

void TKXDBCursor::EndKeyIndexSelection(std::uint8_t index) {
    const bool selected = keyIndexSelected_ || index != activeIndex_;
    keyIndexSelected_ = false;
    if (!selected) return;
    // As SetActiveIndex leaves the cursor after a switch.
    activeIndex_ = index;
    LoadKeyLayout();
    UpdateFilterState();
    if (pageBuffer_) pageBuffer_->Initialize(index);
    pageSlot_ = 0;
    position_ = 0;
}

void TKXDBCursor::SetIndexDesc(int slot, const TKXDBIndexDescriptor& desc) {
    tableManager_->SetIndexDesc(slot, desc);
    if (slot == activeIndex_) LoadKeyLayout();
}

void TKXDBCursor::UpdateIndexDescFields(int slot, const TKXDBIndexDescriptor& desc) {
    tableManager_->UpdateIndexDescFields(slot, desc);
    if (slot == activeIndex_) LoadKeyLayout();
}

bool TKXDBCursor::IsKeyFieldDescending(int i) const {
    return keyDescending_ || keyFieldDescending_[static_cast<std::size_t>(i)];
}

// ---- building, comparing, padding ---------------------------------------------------

void TKXDBCursor::BuildKey(const std::uint8_t* record, std::uint8_t* key) {
    std::memset(key, 0, keySize_);
    // Text-index keys are made per word by the text index, not per record.
    if (activeIndex_ == kTextIndexSlot) return;
    std::uint32_t pos = 0;
    for (int i = 0; i < keyFieldCount_; ++i) {
        const auto idx = static_cast<std::size_t>(i);
        const TKXDBFieldDescriptor* desc = keyFieldDescs_[idx];
        if (desc == nullptr) kxdb::RaiseError(KXDB_INDEXCORRUPT, {.Table = tableName_});
        const TKXDBFieldTypeInfo& info = keyFieldTypes_[idx];
        const std::uint32_t width = keyFieldKeySizes_[idx] + 1u;
        // A descriptor whose fields do not fit its key size is corrupt; never
        // write past the key.
        if (pos + width > keySize_) kxdb::RaiseError(KXDB_INDEXCORRUPT, {.Table = tableName_});
        const bool pseudo = desc->FieldNo < 0;
        const std::uint8_t* value = pseudo ? record + desc->Offset : record + desc->Offset + 1;
        const bool present = pseudo || record[desc->Offset] != 0;
        if (present) {
            key[pos] = 1;
            FieldValueToKey(info, value, key + pos, localeId_, keyCaseInsensitive_);
        }
        pos += width;
    }
    if (!keyUnique_ && pos + 4 <= keySize_) {
        EncodeIntegerKey(static_cast<std::int32_t>(GetRecordIDValue(record)), key + pos);
    }
}

namespace {
std::atomic<bool> keysOfChangedFieldsOnly{true};
}  // namespace

void TKXDBCursor::SetKeysOfChangedFieldsOnly(bool on) { keysOfChangedFieldsOnly = on; }

bool TKXDBCursor::KeysOfChangedFieldsOnly() { return keysOfChangedFieldsOnly; }

bool TKXDBCursor::SameKeySource(std::uint8_t index, const std::uint8_t* a, const std::uint8_t* b) const {
    if (!KeysOfChangedFieldsOnly() || tableManager_ == nullptr || index >= kIndexSlotCount) return false;
    // Text-index keys are made per word by the text index: BuildKey makes
    // none for a record.
    if (index == kTextIndexSlot) return true;
    const TKXDBIndexDescriptor& d = tableManager_->GetIndexDesc(index);
    const int count = std::min<int>(d.KeyFieldCount, static_cast<int>(kMaxIndexKeyFields));
    // The same walk over the fields as BuildKey's, without the key.
    std::uint32_t pos = 0;
    for (int i = 0; i < count; ++i) {
        const auto fieldNo = static_cast<std::uint16_t>(d.KeyFields[static_cast<std::size_t>(i)]);
        const TKXDBFieldDescriptor* desc = KeyFieldDescriptor(fieldNo);
        if (desc == nullptr) return false;
        const std::uint32_t width = GetFieldKeySize(desc->TypeInfo()) + 1u;
        if (pos + width > d.KeySize) return false;
        pos += width;
        // A pseudo-field (RecordID, record hash) is its value alone, a
        // field its NULL byte and value.
        const bool pseudo = desc->FieldNo < 0;
        const std::uint32_t start = desc->Offset;
        const std::uint32_t end = start + desc->PhysicalSize + (pseudo ? 0u : 1u);
        if (end > recordSize_ || std::memcmp(a + start, b + start, end - start) != 0) return false;
    }
    return d.Unique || GetRecordIDValue(a) == GetRecordIDValue(b);
}

int TKXDBCursor::CompareKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t length) const {
    if (activeIndex_ == kTextIndexSlot) {
        int r = CompareBytes(a, b, kTextWordOffset);
        if (r != 0) return r;
        r = Sign(CompareStringsLocale(localeId_, reinterpret_cast<const char*>(a + kTextWordOffset),
                                      reinterpret_cast<const char*>(b + kTextWordOffset), false,
                                      static_cast<int>(kTextWordLength)));
        if (r != 0) return r;
        return CompareBytes(a + kTextTailOffset, b + kTextTailOffset, kTextIndexKeySize - kTextTailOffset);
    }
    length = std::min<std::uint32_t>(length, keySize_);
    // Fields in plain ascending byte order one after the other compare as
    // one run of bytes.
    if (keyBytewise_) return CompareBytes(a, b, length);
    std::uint32_t off = 0;
    for (int i = 0; i < keyFieldCount_ && off < length; ++i) {
        const TKXDBFieldDescriptor* desc = keyFieldDescs_[static_cast<std::size_t>(i)];
        if (desc == nullptr) kxdb::RaiseError(KXDB_INDEXCORRUPT, {.Table = tableName_});
        const std::uint32_t ks = keyFieldKeySizes_[static_cast<std::size_t>(i)];
        const bool descending = IsKeyFieldDescending(i);
        int r = 0;
        if (keyFieldCollated_[static_cast<std::size_t>(i)]) {
            if (a[off] != b[off]) {
                r = a[off] < b[off] ? -1 : 1;
                return descending ? -r : r;
            }
            // Only the characters within length take part; a length that
            // ends at the presence byte compares no characters.
            const std::uint32_t m = std::min<std::uint32_t>(ks, length - off - 1);
            // The keys of a case-insensitive index are upper-cased already;
            // their comparison still ignores the case level, since letters
            // without an upper-case form (the sharp s) would otherwise make
            // "STRAßE" and "STRASSE" two keys where a case-sensitive index
            // has one.
            if (m > 0) {
                r = Sign(CompareStringsLocale(localeId_, reinterpret_cast<const char*>(a + off + 1),
                                              reinterpret_cast<const char*>(b + off + 1), keyCaseInsensitive_,
                                              static_cast<int>(m)));
            }
            if (r != 0) return descending ? -r : r;
            off += m + 1;
        } else {
            const std::uint32_t n = std::min<std::uint32_t>(ks + 1, length - off);
            r = CompareBytes(a + off, b + off, n);
            if (r != 0) return descending ? -r : r;
            off += n;
        }
    }
    if (off < length) return CompareBytes(a + off, b + off, length - off);
    return 0;
}

namespace {

// Fills key[from, to) with value.
void FillRange(std::uint8_t* key, std::uint32_t from, std::uint32_t to, std::uint8_t value) {
    if (from < to) std::memset(key + from, value, to - from);
}

}  // namespace

void TKXDBCursor::FillKeyBound(std::uint8_t* key, std::uint32_t k, bool high) const {
    // The lowest and highest string characters in the table's sort order.
    const std::uint8_t first = sortTable_ != nullptr ? (*sortTable_)[0] : 0x00;
    const std::uint8_t last = sortTable_ != nullptr ? (*sortTable_)[255] : 0xFF;
    const std::uint8_t plainLow = high ? 0xFF : 0x00;
    if (activeIndex_ == kTextIndexSlot) {
        FillRange(key, k, kTextWordOffset, plainLow);
        FillRange(key, std::max(k, kTextWordOffset), kTextTailOffset, high ? last : first);
        FillRange(key, std::max(k, kTextTailOffset), kTextIndexKeySize, plainLow);
        return;
    }
    std::uint32_t off = 0;
    for (int i = 0; i < keyFieldCount_; ++i) {
        const TKXDBFieldDescriptor* desc = keyFieldDescs_[static_cast<std::size_t>(i)];
        if (desc == nullptr) break;
        const std::uint32_t end = off + GetFieldKeySize(desc->TypeInfo()) + 1;
        const bool str = desc->FieldType == kxftString;
        // A descending field's lowest bytes sort last, and the other way round.
        const bool towardsHigh = high != IsKeyFieldDescending(i);
        const std::uint8_t fill = str ? (towardsHigh ? last : first) : (towardsHigh ? 0xFF : 0x00);
        FillRange(key, std::max(k, off), std::min<std::uint32_t>(end, keySize_), fill);
        off = end;
    }
    FillRange(key, std::max(k, off), keySize_, plainLow);
}

std::uint32_t TKXDBCursor::PartialKeyLength(std::uint32_t fieldCount, std::uint16_t partialLength) const {
    std::uint32_t length = 0;
    for (std::uint32_t i = 0; i < fieldCount && i < keyFieldCount_; ++i) {
        const TKXDBFieldDescriptor* desc = keyFieldDescs_[i];
        if (desc == nullptr) break;
        length += GetFieldKeySize(desc->TypeInfo()) + 1u;
    }
    if (partialLength != 0) length += partialLength + 1u;
    return std::min<std::uint32_t>(length, keySize_);
}

// ---- page searches and descents ---------------------------------------------------

struct TKXDBCursor::KeyPageSearch {
    std::uint32_t Slot = 1;
    bool Found = false;
};


bool TKXDBCursor::KeyEntryVisible(std::uint32_t recordNo) const {
    return !useRecordSets_ || visibleRecords_.GetBit(recordNo);
}

// One pass of the descent of GotoKey (steps 4 to 6); restart is set when a
// page fetch asked for one.
bool TKXDBCursor::GotoKeyPass(const std::uint8_t* key, bool nearest, bool& restart) {
    restart = false;
    TKXDBIndexTree tree = IndexTree();
    const std::uint32_t keySize = keySize_;

    if (rangeActive_) {
        // Reversed bounds hold no key (and would send the clamping below
        // back and forth between them).
        if (CompareKeys(rangeStartKey_.data(), rangeEndKey_.data(), keySize) > 0) {
            SetEmpty();
            return false;
        }
        if (CompareKeys(key, rangeStartKey_.data(), keySize) < 0) {
            GotoKeyPass(rangeStartKey_.data(), true, restart);
            return false;
        }
        if (CompareKeys(key, rangeEndKey_.data(), keySize) > 0) {
            GotoKeyPass(rangeEndKey_.data(), true, restart);
            if (!restart && !(bof_ && eof_)) {
                const std::uint8_t* e = pageBuffer_->GetKeyAddress(static_cast<std::uint32_t>(pageSlot_));
                if (CompareKeys(e, rangeEndKey_.data(), keySize) > 0 && !KeyStepBackward()) SetEmpty();
            }
            return false;
        }
    }

    TKXDBIndexIterator it(tree);
    KeyPageSearch s;
    const bool reached = it.Descend([&](const TKXDBPage& page) -> std::uint32_t {
        const std::uint32_t count = page.GetKeyCount();
        const bool leaf = page.IsLeaf();
        s = KeyPageSearch{};
        if (!rangeActive_) {
            std::uint32_t lo = 1;
            std::uint32_t hi = count;
            while (lo <= hi) {
                const std::uint32_t mid = (lo + hi) / 2;
                const int c = CompareKeys(page.GetKeyAddress(mid), key, keySize);
                if (c == 0) {
                    s.Slot = mid;
                    s.Found = true;
                    break;
                }
                if (c < 0)
                    lo = mid + 1;
                else
                    hi = mid - 1;
            }
            if (!s.Found) {
                if (leaf && nearest)
                    s.Slot = lo <= count ? lo : count;
                else
                    s.Slot = std::max<std::uint32_t>(hi, 1);
            }
        } else {
            // Linear scan bounded by the range end.
            s.Slot = count;
            for (std::uint32_t i = 1; i <= count; ++i) {
                const std::uint8_t* e = page.GetKeyAddress(i);
                const int c = CompareKeys(e, key, keySize);
                if (c == 0) {
                    s.Slot = i;
                    s.Found = true;
                    break;
                }
                if (c < 0 && CompareKeys(e, rangeEndKey_.data(), keySize) <= 0) continue;
                // Above the search key or above the range end.
                const bool aboveEnd = CompareKeys(e, rangeEndKey_.data(), keySize) > 0;
                if (leaf && !aboveEnd && (nearest || i == 1))
                    s.Slot = i;
                else
                    s.Slot = i > 1 ? i - 1 : 1;
                break;
            }
        }
        return s.Slot;
    });
    if (!reached) {
        if (it.Restarted()) {
            restart = true;
            return false;
        }
        SetEmpty();
        return false;
    }
    const auto position = static_cast<std::int32_t>(it.Ordinal());

    const std::uint32_t recordNo = it.Reference();
    bool found = s.Found && KeyEntryVisible(recordNo);
    if (!found && !nearest) return false;

    pageBuffer_->Assign(it.Page());
    it.Release();
    pageSlot_ = static_cast<std::int32_t>(s.Slot);
    position_ = position;
    bof_ = false;
    eof_ = false;
    if (found) return true;

    // Nearest: onto the first visible key not below the search key; when
    // none follows, the last visible key with Eof.
    const std::uint8_t* e = pageBuffer_->GetKeyAddress(s.Slot);
    const bool below = CompareKeys(e, key, keySize) < 0;
    const bool outside = rangeActive_ && CompareKeys(e, rangeEndKey_.data(), keySize) > 0;
    if (!below && !outside && KeyEntryVisible(recordNo)) return false;
    if (KeyStepForward()) return false;
    const bool currentValid = !outside && KeyEntryVisible(recordNo);
    if (currentValid || KeyStepBackward())
        eof_ = true;
    else
        SetEmpty();
    return false;
}

bool TKXDBCursor::SearchKeyListFor(const std::uint8_t* key, bool nearest) {
    std::size_t lo = 0;
    std::size_t hi = keyList_.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const int c = CompareKeys(keyList_[mid].Key.data(), key, keySize_);
        if (c == 0) {
            keyListPos_ = static_cast<std::int32_t>(mid);
            SeekKeyListEntry(keyList_[mid].Key.data());
            bof_ = false;
            eof_ = false;
            return true;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (!nearest) return false;
    bool atEnd = false;
    if (lo >= keyList_.size()) {
        lo = keyList_.size() - 1;
        atEnd = true;
    }
    keyListPos_ = static_cast<std::int32_t>(lo);
    SeekKeyListEntry(keyList_[lo].Key.data());
    if (!(bof_ && eof_)) {
        bof_ = false;
        eof_ = atEnd;
    }
    return false;
}

bool TKXDBCursor::ExactDescent(const std::uint8_t* key, std::uint32_t length, bool& restart) {
    restart = false;
    TKXDBIndexTree tree = IndexTree();
    TKXDBIndexIterator it(tree);
    bool hit = false;
    const bool reached = it.Descend([&](const TKXDBPage& page) -> std::uint32_t {
        std::uint32_t lo = 1;
        std::uint32_t hi = page.GetKeyCount();
        std::uint32_t slot = 0;
        while (lo <= hi) {
            const std::uint32_t mid = (lo + hi) / 2;
            const int c = CompareKeys(page.GetKeyAddress(mid), key, length);
            if (c == 0) {
                slot = mid;
                break;
            }
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        if (page.IsLeaf()) hit = slot != 0;
        return slot != 0 ? slot : std::max<std::uint32_t>(hi, 1);
    });
    if (!reached) {
        restart = it.Restarted();
        return false;
    }
    if (!hit) return false;
    pageBuffer_->Assign(it.Page());
    pageSlot_ = static_cast<std::int32_t>(it.Slot());
    return true;
}

namespace {
std::atomic<bool> keyListSeatKept{true};
}  // namespace

void TKXDBCursor::SetKeyListSeatKeptByDefault(bool on) { keyListSeatKept = on; }

bool TKXDBCursor::KeyListSeatKeptByDefault() { return keyListSeatKept; }

bool TKXDBCursor::StillSeatedOn(const std::uint8_t* key) {
    const KeyListSeat& seat = keyListSeat_;
    if (!seat.Valid || !keyListSeatKept || (bof_ && eof_) || pageBuffer_ == nullptr) return false;
    if (seat.Index != activeIndex_ || seat.PageNo != pageBuffer_->BufferNo() || seat.Slot != pageSlot_ ||
        seat.Position != position_)
        return false;
    if (pageSlot_ < 1 || pageSlot_ > pageBuffer_->GetKeyCount()) return false;
    if (tableManager_->GetIndexChangeCount() != seat.IndexChanges ||
        tableManager_->GetDataChangeCount() != seat.DataChanges)
        return false;
    const auto slot = static_cast<std::uint32_t>(pageSlot_);
    return CompareKeys(pageBuffer_->GetKeyAddress(slot), key, keySize_) == 0 &&
           KeyEntryVisible(pageBuffer_->GetKeyReference(slot));
}

bool TKXDBCursor::SeekKeyListEntry(const std::uint8_t* key) {
    if (GetRecordCount() == 0) {
        SetEmpty();
        return false;
    }
    // The steps of one positioning (onto the first entry, then before it)
    // often land where the cursor stands: the index page it holds still
    // shows the key at its slot.
    if (StillSeatedOn(key)) {
        bof_ = false;
        eof_ = false;
        return true;
    }
    keyListSeat_.Valid = false;
    int restarts = 0;
    for (;;) {
        CountIndexRestart(restarts);
        bool restart = false;
        // The exact descent over the full key, keeping the ordinal position.
        if (GotoKeyPass(key, false, restart)) {
            bof_ = false;
            eof_ = false;
            keyListSeat_ = KeyListSeat{true,
                                       activeIndex_,
                                       tableManager_->GetIndexChangeCount(),
                                       tableManager_->GetDataChangeCount(),
                                       pageBuffer_->BufferNo(),
                                       pageSlot_,
                                       position_};
            return true;
        }
        if (!restart) return false;
    }
}

// ---- stepping along the leaves (index order) ------------------------------------

bool TKXDBCursor::KeyStepForward() {
    TKXDBIndexTree tree = IndexTree();
    TKXDBIndexIterator it(tree);
    it.StartAt(*pageBuffer_, static_cast<std::uint32_t>(std::max<std::int32_t>(pageSlot_, 0)), position_);
    for (;;) {
        if (!it.Next()) {
            if (it.Restarted()) throw KeyRestart{};
            return false;
        }
        if (rangeActive_ && CompareKeys(it.Key(), rangeEndKey_.data(), keySize_) > 0) return false;
        if (KeyEntryVisible(it.Reference())) {
            TakeKeyStep(it);
            return true;
        }
    }
}

bool TKXDBCursor::KeyStepBackward() {
    TKXDBIndexTree tree = IndexTree();
    TKXDBIndexIterator it(tree);
    it.StartAt(*pageBuffer_, static_cast<std::uint32_t>(std::max<std::int32_t>(pageSlot_, 0)), position_);
    for (;;) {
        if (!it.Prior()) {
            if (it.Restarted()) throw KeyRestart{};
            return false;
        }
        if (rangeActive_ && CompareKeys(it.Key(), rangeStartKey_.data(), keySize_) < 0) return false;
        if (KeyEntryVisible(it.Reference())) {
            TakeKeyStep(it);
            return true;
        }
    }
}

void TKXDBCursor::TakeKeyStep(const TKXDBIndexIterator& it) {
    if (&it.Page() != pageBuffer_.get()) pageBuffer_->Assign(it.Page());
    pageSlot_ = static_cast<std::int32_t>(it.Slot());
    position_ = static_cast<std::int32_t>(it.Ordinal());
}

bool TKXDBCursor::KeyMoveToLast() {
    // Onto the last visible key (of the range): a descent to the highest key.
    TKXDBKeyBuffer high{};
    FillKeyHigh(high.data(), 0);
    const bool savedRange = rangeActive_;
    bool restart = false;
    int restarts = 0;
    do {
        CountIndexRestart(restarts);
        if (savedRange) {
            GotoKeyPass(rangeEndKey_.data(), true, restart);
        } else {
            GotoKeyPass(high.data(), true, restart);
        }
    } while (restart);
    if (bof_ && eof_) return false;
    const std::uint8_t* e = pageBuffer_->GetKeyAddress(static_cast<std::uint32_t>(pageSlot_));
    const bool past = savedRange ? CompareKeys(e, rangeEndKey_.data(), keySize_) > 0 : false;
    if (past || !KeyEntryVisible(pageBuffer_->GetKeyReference(static_cast<std::uint32_t>(pageSlot_)))) {
        if (!KeyStepBackward()) {
            SetEmpty();
            return false;
        }
    }
    return true;
}

void TKXDBCursor::KeyReadCurrent(TKXDBReadDirection direction) {
    if (bof_ && eof_) return;
    const auto recordNo = static_cast<std::int32_t>(pageBuffer_->GetKeyReference(static_cast<std::uint32_t>(pageSlot_)));
    TKXDBRecord* current = RecordBuffer(KXDB_CURRENT_RECORD);
    ReadRecordCopy(recordNo, direction == rdNone ? rdForward : direction, true, current->Data(),
                   direction != rdNone);
}

void TKXDBCursor::KeySkipToVisible(TKXDBReadDirection direction) {
    if (!useRecordSets_ || (bof_ && eof_)) return;
    if (KeyEntryVisible(pageBuffer_->GetKeyReference(static_cast<std::uint32_t>(pageSlot_)))) return;
    const bool moved = direction == rdBackward ? KeyStepBackward() : KeyStepForward();
    if (!moved) {
        if (direction == rdBackward)
            bof_ = true;
        else
            eof_ = true;
        return;
    }
    KeyReadCurrent(direction);
}

namespace {
// A search that lands at most this many records behind the one before reads
// ahead (SearchReadDirection). A read ahead copies the records that follow
// the one found (often a hundred or more); it pays for itself when the
// searches that follow find theirs among them, and a read call saved is
// worth the copy of about 20 records.
constexpr std::uint32_t kNearSearchGap = 16;
}  // namespace

// How the record a search found is read. A search is mostly a single lookup:
// its record is read alone (a walk that follows reads ahead from its first
// step on). A search that lands a little behind the one before, as when a
// program goes through the table by key and changes every few records, reads
// ahead as a walk does: the records of the searches to come are then read in
// the same call.
TKXDBReadDirection TKXDBCursor::SearchReadDirection() {
    const auto recordNo =
        static_cast<std::uint32_t>(pageBuffer_->GetKeyReference(static_cast<std::uint32_t>(pageSlot_)));
    const std::uint32_t last = lastSearchRecord_;
    lastSearchRecord_ = recordNo;
    return last != 0 && recordNo > last && recordNo - last <= kNearSearchGap ? rdForward : rdNone;
}

// After a search: read the record at the position and settle on a visible
// one; at the end, the last visible record read backward.
void TKXDBCursor::KeySettleAfterSearch() {
    if (bof_ && eof_) return;
    if (!eof_) {
        KeyReadCurrent(SearchReadDirection());
        KeySkipToVisible(rdForward);
        if (!eof_) return;
    }
    if (!KeyMoveToLast()) return;
    eof_ = true;
    KeyReadCurrent(rdBackward);
    KeySkipToVisible(rdBackward);
}

// ---- GotoKey -------------------------------------------------------------------------

bool TKXDBCursor::GotoKey(const std::uint8_t* key, bool nearest, bool restoreEnds) {
    if (tableManager_ == nullptr || key == nullptr || activeIndex_ >= kIndexSlotCount) return false;
    int restarts = 0;
    for (;;) {
        CountIndexRestart(restarts);
        try {
            if (GetRecordCount() == 0) {
                SetEmpty();
                return false;
            }
            const bool wasBof = bof_;
            const bool wasEof = eof_;
            bool found = false;
            if (useRecordSets_ && !keyList_.empty() && keyListIndex_ == activeIndex_) {
                found = SearchKeyListFor(key, nearest);
            } else {
                bool restart = false;
                found = GotoKeyPass(key, nearest, restart);
                if (restart) continue;
            }
            if (restoreEnds && !(bof_ && eof_)) {
                if (wasBof) {
                    if (KeyStepBackward()) {
                        KeyStepForward();
                        bof_ = false;
                    } else {
                        bof_ = true;
                    }
                } else {
                    bof_ = false;
                }
                if (wasEof) {
                    if (KeyStepForward()) {
                        KeyStepBackward();
                        eof_ = false;
                    } else {
                        eof_ = true;
                    }
                } else {
                    eof_ = false;
                }
            }
            return found;
        } catch (const KeyRestart&) {
            continue;
        }
    }
}

bool TKXDBCursor::KeyExists(const std::uint8_t* key) {
    if (tableManager_ == nullptr || activeIndex_ >= kIndexSlotCount) return false;
    if (tableManager_->GetIndexRootPage(activeIndex_) == 0) return false;
    TKXDBIndexTree tree = IndexTree();
    return tree.SearchKeyExact(key);
}

bool TKXDBCursor::CompareCurrentKey(const std::uint8_t* key, std::uint32_t length) {
    TKXDBKeyBuffer current{};
    BuildKey(RecordBuffer(KXDB_CURRENT_RECORD)->Data(), current.data());
    return CompareKeys(current.data(), key, length) == 0;
}

// ---- Find, FindRecord, FindNearestKey ------------------------------------------------

bool TKXDBCursor::Find(bool keyIsBuilt, const std::uint8_t* recordOrKey, std::uint8_t fieldCount, bool nearest,
                       std::uint16_t partialLength, std::uint8_t* outRecord) {
    // Nothing to search with, or no open table to search in.
    if (recordOrKey == nullptr || tableManager_ == nullptr || activeIndex_ >= kIndexSlotCount) return false;
    return backend_->Find(keyIsBuilt, recordOrKey, fieldCount, nearest, partialLength, outRecord);
}

bool TKXDBCursor::LocalFind(bool keyIsBuilt, const std::uint8_t* recordOrKey, std::uint8_t fieldCount, bool nearest,
                            std::uint16_t partialLength, std::uint8_t* outRecord) {
    ReadBracket bracket(*this);

    // A page fetch that asks for a restart while stepping repeats the search.
    auto attempt = [&]() -> bool {
        TKXDBKeyBuffer key{};
        if (keyIsBuilt)
            std::memcpy(key.data(), recordOrKey, keySize_);
        else
            BuildKey(recordOrKey, key.data());

        bool found = false;
        std::uint32_t length = keySize_;
        if ((fieldCount > 0 && fieldCount < keyFieldCount_) || !keyUnique_ || (fieldCount == 0 && partialLength != 0)) {
            std::uint32_t fields = fieldCount;
            if (!keyUnique_ && fieldCount == 0 && partialLength == 0) fields = keyFieldCount_;
            length = PartialKeyLength(fields, partialLength);
            FillKeyLow(key.data(), length);
            GotoKey(key.data(), true, false);
            found = GetRecordCount() > 0 && !(bof_ && eof_) &&
                    CompareKeys(pageBuffer_->GetKeyAddress(static_cast<std::uint32_t>(pageSlot_)), key.data(), length) ==
                        0;
        } else {
            found = GotoKey(key.data(), nearest, false);
        }
        KeySettleAfterSearch();
        if (found && !nearest) found = CompareCurrentKey(key.data(), length);
        if (outRecord != nullptr && !(bof_ && eof_)) std::memcpy(outRecord, RecordBuffer(KXDB_CURRENT_RECORD)->Data(), recordSize_);
        return found;
    };
    int restarts = 0;
    for (;;) {
        CountIndexRestart(restarts);
        try {
            const bool found = attempt();
            bracket.End();
            return found;
        } catch (const KeyRestart&) {
        }
    }
}

bool TKXDBCursor::FindRecord(const std::uint8_t* record, std::uint8_t* outRecord) {
    if (record == nullptr || tableManager_ == nullptr || activeIndex_ >= kIndexSlotCount) return false;
    // Only a server's own statements search this way; a remote cursor has no
    // index files to descend.
    return backend_->FindRecord(record, outRecord);
}

bool TKXDBCursor::LocalFindRecord(const std::uint8_t* record, std::uint8_t* outRecord) {
    TKXDBKeyBuffer key{};
    BuildKey(record, key.data());
    const std::uint32_t length = keyUnique_ ? keySize_ : static_cast<std::uint32_t>(keySize_ - 4);
    for (int restarts = 0;;) {
        CountIndexRestart(restarts);
        bool restart = false;
        if (ExactDescent(key.data(), length, restart)) break;
        if (!restart) return false;
    }
    bof_ = false;
    eof_ = false;
    KeyReadCurrent(rdNone);
    if (outRecord != nullptr) std::memcpy(outRecord, RecordBuffer(KXDB_CURRENT_RECORD)->Data(), recordSize_);
    return true;
}

bool TKXDBCursor::FindNearestKey(const std::uint8_t* record, std::uint8_t fieldCount) {
    if (record == nullptr || tableManager_ == nullptr || activeIndex_ >= kIndexSlotCount) return false;
    return backend_->FindNearestKey(record, fieldCount);
}

bool TKXDBCursor::LocalFindNearestKey(const std::uint8_t* record, std::uint8_t fieldCount) {
    auto attempt = [&]() -> bool {
        TKXDBKeyBuffer key{};
        BuildKey(record, key.data());
        bool result = false;
        if (fieldCount > 0 && fieldCount < keyFieldCount_) {
            const std::uint32_t length = PartialKeyLength(fieldCount, 0);
            FillKeyLow(key.data(), length);
            GotoKey(key.data(), true, false);
            result = GetRecordCount() > 0 && !(bof_ && eof_) &&
                     CompareKeys(pageBuffer_->GetKeyAddress(static_cast<std::uint32_t>(pageSlot_)), key.data(), length) <=
                         0;
        } else {
            result = GotoKey(key.data(), true, false);
        }
        if (bof_ && eof_) return result;
        if (eof_) KeyMoveToLast();
        KeyReadCurrent(rdNone);
        return result;
    };
    int restarts = 0;
    for (;;) {
        CountIndexRestart(restarts);
        try {
            return attempt();
        } catch (const KeyRestart&) {
        }
    }
}

// ---- Locate ----------------------------------------------------------------------------

bool TKXDBCursor::IndexMatchesFields(const TKXDBIndexDescriptor& wanted, const TKXDBIndexDescriptor& index,
                                     bool matchOptions, bool allowLonger) {
    if (!allowLonger && wanted.KeyFieldCount != index.KeyFieldCount) return false;
    if (matchOptions && wanted.Descending != index.Descending) return false;
    bool hasString = false;
    for (int i = 0; i < kMaxIndexKeyFields && wanted.KeyFields[static_cast<std::size_t>(i)] != 0; ++i) {
        const TKXDBFieldDescriptor* d =
            KeyFieldDescriptor(static_cast<std::uint16_t>(wanted.KeyFields[static_cast<std::size_t>(i)]));
        if (d != nullptr && d->FieldType == kxftString) hasString = true;
    }
    if (hasString && wanted.CaseInsensitive != index.CaseInsensitive) return false;
    for (int i = 0; i < kMaxIndexKeyFields; ++i) {
        const auto p = static_cast<std::size_t>(i);
        if (wanted.KeyFields[p] == 0) break;
        if (wanted.KeyFields[p] != index.KeyFields[p]) return false;
        if (matchOptions && wanted.FieldDescending[p] != index.FieldDescending[p]) return false;
    }
    return true;
}

bool TKXDBCursor::FindIndexForFields(std::uint8_t fieldCount, const std::uint16_t* fieldNumbers, bool caseInsensitive,
                                     bool matchOptions, std::uint8_t& index) {
    TKXDBIndexDescriptor wanted;
    wanted.KeyFieldCount = std::min<std::uint8_t>(fieldCount, static_cast<std::uint8_t>(kMaxIndexKeyFields));
    for (int i = 0; i < wanted.KeyFieldCount; ++i)
        wanted.KeyFields[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(fieldNumbers[i]);
    wanted.CaseInsensitive = caseInsensitive;
    if (wanted.KeyFieldCount == 0 || tableManager_ == nullptr) return false;
    const int count = tableManager_->GetSecondaryIndexCount();
    for (int slot = 0; slot <= count && slot <= kMaxSecondaryIndexes; ++slot) {
        const TKXDBIndexDescriptor& d = tableManager_->GetIndexDesc(slot);
        if (d.KeyFieldCount == 0) continue;
        if (IndexMatchesFields(wanted, d, matchOptions, true)) {
            index = static_cast<std::uint8_t>(slot);
            return true;
        }
    }
    return false;
}

bool TKXDBCursor::IndexNameExists(const std::string& name) {
    return tableManager_ != nullptr && tableManager_->IndexNameExists(name);
}

bool TKXDBCursor::Locate(std::uint8_t fieldCount, const std::uint16_t* fieldNumbers, const std::uint8_t* searchRecord,
                         bool caseInsensitive, std::uint16_t partialLength, std::uint8_t* outRecord) {
    if (searchRecord == nullptr || fieldNumbers == nullptr || fieldCount == 0 || tableManager_ == nullptr) return false;
    return backend_->Locate(fieldCount, fieldNumbers, searchRecord, caseInsensitive, partialLength, outRecord);
}

bool TKXDBCursor::LocalLocate(std::uint8_t fieldCount, const std::uint16_t* fieldNumbers, const std::uint8_t* searchRecord,
                              bool caseInsensitive, std::uint16_t partialLength, std::uint8_t* outRecord) {
    ReadBracket bracket(*this);

    std::uint8_t index = 0;
    if (FindIndexForFields(fieldCount, fieldNumbers, caseInsensitive, false, index) &&
        (!rangeActive_ || index == activeIndex_)) {
        const std::uint8_t whole =
            partialLength == 0 ? fieldCount : static_cast<std::uint8_t>(fieldCount - 1);
        // A page fetch that asks for a restart while stepping repeats the
        // search (the active index is restored first).
        int restarts = 0;
        for (;;) {
            CountIndexRestart(restarts);
            try {
                const bool found = LocateByIndex(index, searchRecord, outRecord, partialLength, whole);
                bracket.End();
                return found;
            } catch (const KeyRestart&) {
            }
        }
    }
    const bool found = LocateByFilter(fieldCount, fieldNumbers, searchRecord, caseInsensitive, partialLength, outRecord);
    bracket.End();
    return found;
}

bool TKXDBCursor::LocateByIndex(std::uint8_t index, const std::uint8_t* searchRecord, std::uint8_t* outRecord,
                                std::uint16_t partialLength, std::uint8_t wholeFields) {
    const std::uint8_t previous = activeIndex_;
    bool found = false;
    std::uint32_t length = 0;
    TKXDBKeyBuffer key{};
    // Switching the index drops the position in the active one: the place to
    // return to when the key is not there.
    std::vector<std::uint8_t> bookmark;
    if (index != previous) {
        bookmark.assign(GetBookmarkSize(), 0);
        GetBookmark(bookmark.data());
    }
    bool positioned = true;
    try {
        if (index != previous) SetActiveIndex(index);
        BuildKey(searchRecord, key.data());
        const std::uint16_t p = partialLength;
        const std::uint8_t w = wholeFields;
        if ((w > 0 && w < keyFieldCount_) || !keyUnique_ || (w == 0 && p != 0)) {
            std::uint32_t fields = w;
            if (!keyUnique_ && w == 0 && p == 0) fields = keyFieldCount_;
            length = PartialKeyLength(fields, p);
            FillKeyLow(key.data(), length);
            GotoKey(key.data(), true, false);
            found = GetRecordCount() > 0 && !(bof_ && eof_) &&
                    CompareKeys(pageBuffer_->GetKeyAddress(static_cast<std::uint32_t>(pageSlot_)), key.data(),
                                length) == 0;
        } else {
            length = keySize_;
            found = GotoKey(key.data(), false, false);
            // An exact search that misses leaves the position untouched,
            // which after an index switch is no position at all.
            positioned = found;
        }
        if (positioned) KeySettleAfterSearch();
        if (index != previous) {
            SetActiveIndex(previous);
            if (!found) SetToBookmark(bookmark.data(), false, true);
            if (found && activeIndex_ != KXDB_RECORD_ORDER_INDEX) {
                // Back onto the located record in the restored index's order.
                TKXDBKeyBuffer own{};
                BuildKey(RecordBuffer(KXDB_CURRENT_RECORD)->Data(), own.data());
                GotoKey(own.data(), true, false);
                KeyReadCurrent(rdNone);
                found = CompareCurrentKey(own.data(), keySize_);
            } else if (found) {
                recordNumber_ = GetRecordNumber(RecordBuffer(KXDB_CURRENT_RECORD)->Data());
                position_ = 0;
                bof_ = false;
                eof_ = false;
            }
        } else if (found) {
            found = CompareCurrentKey(key.data(), length);
        }
    } catch (...) {
        if (activeIndex_ != previous) SetActiveIndex(previous);
        throw;
    }
    if (found && outRecord != nullptr) std::memcpy(outRecord, RecordBuffer(KXDB_CURRENT_RECORD)->Data(), recordSize_);
    return found;
}

namespace {

// Attaches a fresh token as *slot (owned by the tree from then on).
TKXDBExprToken* Attach(TKXDBExprToken*& slot, TKXDBExprToken* parent) {
    slot = NewExprToken().release();
    slot->Parent = parent;
    return slot;
}

void MakeBooleanResult(TKXDBExprToken& t) {
    t.DataType = kxftBoolean;
    t.DataSize = 2;
    t.AllocData(2);
}

}  // namespace

bool TKXDBCursor::LocateByFilter(std::uint8_t fieldCount, const std::uint16_t* fieldNumbers,
                                 const std::uint8_t* searchRecord, bool caseInsensitive, std::uint16_t partialLength,
                                 std::uint8_t* outRecord) {
    // The position to return to when nothing matches.
    std::vector<std::uint8_t> bookmark(GetBookmarkSize(), 0);
    GetBookmark(bookmark.data());

    // field1 = value1 AND field2 = value2 AND ...
    TKXDBExprTreePtr root;
    for (int i = 0; i < fieldCount; ++i) {
        const TKXDBFieldDescriptor* desc = KeyFieldDescriptor(fieldNumbers[i]);
        if (desc == nullptr) kxdb::RaiseError(KXDB_OUTOFRANGE, {.Table = tableName_, .Message = std::to_string(fieldNumbers[i])});
        TKXDBExprTreePtr cmp = NewExprToken();
        cmp->Kind = KXDB_EXPR_COMPARE;
        cmp->Code = exprcode::Equal;
        cmp->CaseInsensitive = caseInsensitive;
        MakeBooleanResult(*cmp);
        if (i == fieldCount - 1 && desc->FieldType == kxftString) cmp->CompareLength = partialLength;

        TKXDBExprToken* column = Attach(cmp->Left, cmp.get());
        column->Kind = KXDB_EXPR_COLUMN;
        column->ColumnName = desc->Name;
        column->FieldNo = desc->FieldNo;
        column->DataType = desc->FieldType;
        column->SubType = desc->SubType;
        column->DataSize = desc->PhysicalSize;
        column->Scale = desc->PhysicalScale;
        column->AllocData(std::max<std::uint32_t>(desc->PhysicalSize + 1u, 1u));

        TKXDBExprToken* constant = Attach(cmp->Right, cmp.get());
        constant->Kind = KXDB_EXPR_CONSTANT;
        constant->DataType = desc->FieldType;
        constant->SubType = desc->SubType;
        constant->DataSize = desc->PhysicalSize;
        constant->Scale = desc->PhysicalScale;
        constant->AllocData(desc->PhysicalSize + 1u);
        const bool pseudo = desc->FieldNo < 0;
        if (pseudo || searchRecord[desc->Offset] != 0) {
            std::memcpy(constant->Data.get(), searchRecord + desc->Offset + (pseudo ? 0 : 1), desc->PhysicalSize);
            constant->IsNull = false;
            if (desc->FieldType == kxftString && constant->Data[0] == 0) ExprSetNull(*constant);
        } else {
            ExprSetNull(*constant);
        }

        if (!root) {
            root = std::move(cmp);
        } else {
            TKXDBExprTreePtr andNode = NewExprToken();
            andNode->Kind = KXDB_EXPR_BINARY;
            andNode->Code = exprcode::And;
            MakeBooleanResult(*andNode);
            andNode->Left = root.release();
            andNode->Left->Parent = andNode.get();
            andNode->Right = cmp.release();
            andNode->Right->Parent = andNode.get();
            root = std::move(andNode);
        }
    }

    // The comparisons become a temporary filter of the cursor: its record
    // set is built with whatever indexes help, it combines with the range
    // and the cursor's own filters, and the per-record tests of positioning
    // apply to it as to any filter.
    const std::uint32_t handle =
        AddFilter(std::string(), root.release(), true, nullptr, TKXDBFilterCallback{}, false, false, caseInsensitive,
                  false);
    bool found = false;
    std::vector<std::uint8_t> located;
    // The temporary filter only narrows what the cursor shows now.
    const bool narrowed = useRecordSets_;
    TKXDBSparseBitmap shown;
    if (narrowed) shown.Assign(visibleRecords_);
    try {
        ActivateFilter(handle);
        if (narrowed && useRecordSets_) {
            shown.SetSize(visibleRecords_.Size());
            visibleRecords_.Intersect(shown);
            filteredCount_ = static_cast<std::int32_t>(
                std::min<std::int64_t>(filteredCount_, static_cast<std::int64_t>(visibleRecords_.Count())));
            BuildKeyList();
        }
        if (GetRecordCount() > 0) {
            MoveToFirst();
            bof_ = false;
            eof_ = false;
            ReadCurrentRecord(rdForward);
            SkipToVisible(rdForward);
            found = GetRecordCount() > 0 && !eof_ && !(bof_ && eof_);
        }
        if (found) {
            const std::uint8_t* current = RecordBuffer(KXDB_CURRENT_RECORD)->Data();
            located.assign(current, current + recordSize_);
        }
    } catch (...) {
        try {
            DropFilter(handle);
        } catch (...) {
        }
        throw;
    }
    // Dropping the filter finds the current record again among the records
    // the cursor shows without it.
    DropFilter(handle);
    if (!found) {
        SetToBookmark(bookmark.data(), false, true);
        return false;
    }
    bof_ = false;
    eof_ = false;
    if (outRecord != nullptr) std::memcpy(outRecord, located.data(), recordSize_);
    return true;
}

}  // namespace kxdb
