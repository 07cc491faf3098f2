// The text index (index slot 31, "Sys Text"): one key per distinct word of a
// text-indexed field's value and record, kept up to date by the record
// writer, checked and rebuilt by repair, and searched by TEXTSEARCH filters
// (through key ranges) and by the per-record TEXTSEARCH and TEXTOCCURS.
//
// The index search and the per-record search must find the same records, so
// both compare words the way the keys do: upper-cased with the table's locale
// and compared by the locale (diacritics ignored). Stop words have no keys;
// they are neither searched nor found by either form.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/expr/expr_types.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/field_types.h"

namespace kxdb {

namespace {

// Layout of a text-index key.
constexpr std::uint32_t kFieldNoOffset = 1;
// Byte 0 stands before the field number, which takes bytes 1 and 2, so the word starts at byte 3.
constexpr std::uint32_t kWordOffset = 3;
// Word bytes up to the RecordID: 60 characters and at least one zero byte.
constexpr std::uint32_t kWordBytes = 61;
// Follows from the layout: 3 + 61 = 64. The field size below is 2 + 61 = 63, because it covers the
// field number and the word but not byte 0. These values must be changed together.
constexpr std::uint32_t kRecordIDOffset = 64;
// Key bytes of the field number and the word (the key's "field").
constexpr std::uint16_t kTextFieldKeySize = 63;

// The word part of a key: upper-cased, cut to 60 characters, zero-filled.
void PutKeyWord(const std::string& word, TKXDBLocaleID locale, std::uint8_t* out) {
    // The whole area is cleared first, so a short word is followed by zeros and equal words give
    // equal bytes. The word is cut to the limit before it is copied, which leaves at least one
    // zero at the end; this relies on upper-casing not making the word longer.
    std::memset(out, 0, kWordBytes);
    std::string upper = word.substr(0, std::min<std::size_t>(word.size(), KXDB_MAX_TEXT_WORD));
    UpperCaseLocale(locale, upper);
    // A zero byte inside the word ends it, as it ends the stored key word.
    std::memcpy(out, upper.data(), upper.size());
}

// Compares two key words (61-byte zero-terminated areas) as the index does.
int CompareKeyWords(TKXDBLocaleID locale, const std::uint8_t* a, const std::uint8_t* b) {
    // The length limit matters as well as the terminator: the upper bound of a prefix search may
    // be filled to the last byte with non-zero values, and the comparison then has to stop after
    // 61 bytes.
    return CompareStringsLocale(locale, reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), false,
                                static_cast<int>(kWordBytes));
}

// A lone asterisk also counts as a prefix word. Once the asterisk is taken off, its prefix is
// empty and matches any word of the field.
bool IsPrefixWord(const std::string& word) { return !word.empty() && word.back() == '*'; }

// Sets the cursor's active index for a scope and restores the previous one
// at its end (whatever way it ends).
class ActiveIndexScope {
public:
    // The index is switched only if it differs from the current one, which avoids a needless
    // change of index.
    ActiveIndexScope(TKXDBCursor& cursor, std::uint8_t index) : cursor_(cursor), saved_(cursor.ActiveIndex()) {
        if (saved_ != index) cursor_.SetActiveIndex(index);
    }
    // Exceptions are swallowed because the destructor can run while another one is unwinding, and
    // a second would end the program. The current index is compared again, since code inside the
    // scope may have changed it.
    ~ActiveIndexScope() {
        try {
            if (cursor_.ActiveIndex() != saved_) cursor_.SetActiveIndex(saved_);
        } catch (...) {
        }
    }
    // A copy would restore the index a second time, at the end of its own scope.
    ActiveIndexScope(const ActiveIndexScope&) = delete;
    ActiveIndexScope& operator=(const ActiveIndexScope&) = delete;

private:
    // Held by reference, so the cursor must outlive the scope.
    TKXDBCursor& cursor_;
    std::uint8_t saved_;
};

using AccessScope = TKXDBCursor::ReadBracket;

// The access of filter and Locate expressions to the filtering cursor's
// table: the per-value text searches and the last auto-increment value.
class CursorTableAccess final : public TKXDBExprTableAccess {
public:
    // The object is created by ExprTableAccess and kept by the cursor it refers to, so the
    // reference stays valid for as long as the object is in use there.
    explicit CursorTableAccess(TKXDBCursor& cursor) : cursor_(cursor) {}

    bool TextSearchValue(const TKXDBExprToken& column, const std::string& words) override {
        // The text is kept in a local string because the search receives a bare pointer and
        // length, which must stay valid during the call.
        const std::string text = ColumnText(column);
        return cursor_.TextSearchRecord(column.ColumnName, static_cast<std::uint32_t>(text.size()), text.data(),
                                        static_cast<std::uint32_t>(words.size()), words.data());
    }

    std::int32_t TextOccursValue(const TKXDBExprToken& column, const std::string& words) override {
        const std::string text = ColumnText(column);
        return cursor_.TextOccurs(column.ColumnName, static_cast<std::uint32_t>(text.size()), text.data(),
                                  static_cast<std::uint32_t>(words.size()), words.data());
    }

    // The cursor's own table; a function naming another table gives 0.
    std::int32_t LastAutoInc(const TKXDBExprToken& function) override {
        const TKXDBExprToken* name = function.GetArg(0);
        // A missing, empty or NULL-data argument skips the name test, and the function then
        // answers for the cursor's own table.
        if (name != nullptr && name->Data && name->DataSize > 0) {
            const char* p = reinterpret_cast<const char*>(name->Data.get());
            // strnlen bounds the scan by DataSize, so a name that fills its buffer without a
            // terminator is still read correctly.
            const std::string table(p, strnlen(p, static_cast<std::size_t>(name->DataSize)));
            if (!table.empty() && CompareTextNoCase(table, cursor_.TableName()) != 0) return 0;
        }
        return cursor_.GetLastAutoInc();
    }

private:
    // The column's current value as text: a string up to its terminator, a
    // memo's whole content; nothing for NULL.
    static std::string ColumnText(const TKXDBExprToken& column) {
        // Empty text has no words, so a NULL column fails a text search and counts zero
        // occurrences instead of raising an error.
        if (column.IsNull || !column.Data || column.DataSize <= 0) return {};
        const auto size = static_cast<std::size_t>(column.DataSize);
        const char* p = reinterpret_cast<const char*>(column.Data.get());
        // A memo is taken by its size because it may contain zero bytes, which would cut it short
        // in the string branch below.
        if (column.DataType == exprtype::Blob) return std::string(p, size);
        return std::string(p, strnlen(p, size));
    }

    TKXDBCursor& cursor_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Word list
// ---------------------------------------------------------------------------

std::size_t TKXDBCursor::WordList::LowerBound(const std::string& text, bool& equal) const {
    // Binary search over entries sorted by the same locale comparison. Entries before low compare
    // less than the text, and those from high on do not. With cat, dog, fox and the text "cow",
    // the range shrinks from 0..3 to 0..1 to 1..1; the result is 1 with equal false, which is
    // where "cow" belongs.
    std::size_t low = 0;
    std::size_t high = entries_.size();
    while (low < high) {
        // Written this way, the middle cannot overflow as low + high could.
        const std::size_t middle = low + (high - low) / 2;
        if (CompareStringsLocale(locale_, entries_[middle].Word, text, true) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    // The bounds test comes first because low equals the size when the text sorts after the last
    // entry or the list is empty.
    equal = low < entries_.size() && CompareStringsLocale(locale_, entries_[low].Word, text, true) == 0;
    return low;
}

// Keeps the list sorted and free of duplicates. If the word is already there, its old value stays
// and the new value is dropped; the returned index lets the caller update the existing entry, for
// example to count it.
std::size_t TKXDBCursor::WordList::AddWord(const std::string& word, std::int64_t value) {
    bool equal = false;
    const std::size_t index = LowerBound(word, equal);
    if (!equal) entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(index), Entry{word, value});
    return index;
}

// Returns -1 for a word not in the list. Equality is that of the locale comparison, so the entry
// found may differ in its bytes from the text.
std::int64_t TKXDBCursor::WordList::IndexOf(const std::string& text) const {
    bool equal = false;
    const std::size_t index = LowerBound(text, equal);
    return equal ? static_cast<std::int64_t>(index) : -1;
}

// ---------------------------------------------------------------------------
// Fields, words and keys
// ---------------------------------------------------------------------------

bool TKXDBCursor::HasTextIndex() {
    // Without a table manager there is no descriptor to look at, so a closed cursor reports no
    // text index.
    if (tableManager_ == nullptr) return false;
    return tableManager_->GetIndexDesc(kTextIndexSlot).KeyFieldCount > 0;
}

bool TKXDBCursor::IsTextIndexField(std::int32_t tableFieldNo) {
    if (tableManager_ == nullptr) return false;
    const TKXDBIndexDescriptor& text = tableManager_->GetIndexDesc(kTextIndexSlot);
    // The stored count is limited to the size of the array, so the loop cannot run past KeyFields.
    const std::size_t count = std::min<std::size_t>(text.KeyFieldCount, text.KeyFields.size());
    for (std::size_t i = 0; i < count; ++i)
        if (text.KeyFields[i] == tableFieldNo) return true;
    return false;
}

// Collects for each indexed field its descriptor, its position and the number used in its keys. A
// field with FieldNo 7 in position 3 normally gets key number 7, but 3 when fieldsByNumber_ is
// set. Keys built with the wrong number would not be found again.
std::vector<TKXDBCursor::TextIndexField> TKXDBCursor::TextIndexFields() {
    std::vector<TextIndexField> fields;
    if (tableManager_ == nullptr) return fields;
    const TKXDBIndexDescriptor& text = tableManager_->GetIndexDesc(kTextIndexSlot);
    const std::size_t count = std::min<std::size_t>(text.KeyFieldCount, text.KeyFields.size());
    const std::int32_t fieldCount = tableManager_->GetFieldCount();
    for (std::size_t i = 0; i < count; ++i) {
        TextIndexField field;
        field.Desc = GetTableFieldDesc(text.KeyFields[i]);
        for (std::int32_t n = 1; n <= fieldCount; ++n) {
            // Descriptors are compared by address, so this finds the very object that
            // GetTableFieldDesc returned, not one with equal content. Positions start at 1.
            if (tableManager_->GetFieldDesc(n) == field.Desc) {
                field.Position = n;
                break;
            }
        }
        // Position 0 means that the index names a field the table's list does not contain, so no
        // usable key could be built for it.
        if (field.Position == 0) kxdb::RaiseError(KXDB_INDEXCORRUPT, ErrorItems());
        // Restructuring numbers the keys by the field's place in the table.
        field.KeyFieldNo = static_cast<std::uint16_t>(fieldsByNumber_ ? field.Position : field.Desc->FieldNo);
        fields.push_back(field);
    }
    return fields;
}

// Search text passes wildcard as true, so that a trailing asterisk can survive as a prefix mark;
// record text passes false. With counting set, the value of a list entry is used as its number of
// occurrences.
void TKXDBCursor::ExtractWords(const std::string& tableName, const std::string& fieldName, bool wildcard,
                               bool counting, TKXDBWordList& words, std::uint32_t length, const char* text) {
    // Must come before the extraction, which uses the space and include characters as word
    // boundaries.
    LoadTextIndexParams();
    if (text == nullptr) length = 0;
    EngineManager().ExtractTextIndexWords(tableName, fieldName, text, length, words, spaceChars_, includeChars_,
                                          counting, wildcard);
}

// Runs record text through the engine's text filter before splitting it. Search text goes straight
// to ExtractWords, since it is already a list of words and not stored content.
void TKXDBCursor::FieldTextWords(const TKXDBFieldDescriptor& desc, const char* text, std::uint32_t length,
                                 WordList& words) {
    const std::string filtered = EngineManager().DoTextIndexFilter(
        tableName_, desc.Name, std::string_view(text != nullptr ? text : "", text != nullptr ? length : 0));
    ExtractWords(tableName_, desc.Name, false, false, words, static_cast<std::uint32_t>(filtered.size()),
                 filtered.data());
}

bool TKXDBCursor::IsStopWord(const std::string& word) { return GetStopWords().IndexOf(word) >= 0; }

// For field 2, word "cat" and record 5, byte 0 is 1, bytes 1 and 2 hold the encoded field number,
// bytes 3 to 5 hold CAT, bytes 6 to 63 are zero and the encoded record ID starts at byte 64. The
// ID at the end keeps keys of the same word in different records apart.
void TKXDBCursor::BuildTextIndexKey(std::uint16_t fieldNo, const std::string& word, std::int32_t recordId,
                                    std::uint8_t* key) {
    std::memset(key, 0, kTextIndexKeySize);
    // TextSearch puts the same value in the first byte of its range; the two must agree or no key
    // would fall inside the range.
    key[0] = 1;
    EncodeWordKey(fieldNo, key + kFieldNoOffset);
    PutKeyWord(word, static_cast<TKXDBLocaleID>(localeId_), key + kWordOffset);
    EncodeIntegerKey(recordId, key + kRecordIDOffset);
}

std::string TKXDBCursor::StringFieldText(const TKXDBFieldDescriptor& desc, const std::uint8_t* record) {
    // The byte at the field's offset tells whether there is a value, and the characters start one
    // byte later. With offset 20 the flag is byte 20 and the text begins at byte 21.
    if (record[desc.Offset] == 0) return {};
    const char* value = reinterpret_cast<const char*>(record + desc.Offset + 1);
    // A value that fills the whole field may have no terminator, so the length is bounded by the
    // field's physical size.
    return std::string(value, strnlen(value, desc.PhysicalSize));
}

// Returns the open blobs of one field that carry changes. The pointers still belong to the
// cursor's handle list and must not be freed by the caller. An unmodified memo yields no handle,
// so its words are left alone.
std::vector<TKXDBBlobBuffer*> TKXDBCursor::ModifiedFieldBlobs(const TKXDBFieldDescriptor& desc) {
    std::vector<TKXDBBlobBuffer*> handles;
    if (!blobHandles_) return handles;
    std::uint32_t n = 0;
    TKXDBHandleObject* object = nullptr;
    while (blobHandles_->GetNext(n, object)) {
        auto* handle = static_cast<TKXDBBlobBuffer*>(object);
        // Trigger copies are passed over even when modified, so their content does not reach the
        // index.
        if (handle->OpenMode() == KXDB_BLOB_OPEN_TRIGGER_COPY || !handle->Modified()) continue;
        if (handle->FieldDesc() == nullptr || handle->FieldDesc()->FieldNo != desc.FieldNo) continue;
        handles.push_back(handle);
    }
    return handles;
}

std::string TKXDBCursor::StoredMemoText(const TextIndexField& field, const std::uint8_t* record) {
    // The blob is opened and freed through a private copy of the record, so whatever the open
    // writes into the record buffer does not reach the caller's const record.
    std::vector<std::uint8_t> copy(record, record + recordSize_);
    std::uint32_t size = 0;
    // The open stands outside the try block: if it fails, there is no opened blob to free.
    OpenBlob(field.Position, copy.data(), KXDB_BLOB_OPEN_WRITE, true, true, size);
    std::string text;
    try {
        TKXDBBlobBuffer* handle = FieldBlobHandle(*field.Desc, copy.data());
        text.assign(handle->Content().begin(), handle->Content().end());
    } catch (...) {
        // The blob must be freed on the error path too, or its handle would stay open after the
        // copy of the record is gone.
        FreeBlob(field.Position, copy.data(), true);
        throw;
    }
    FreeBlob(field.Position, copy.data(), true);
    return text;
}

// ---------------------------------------------------------------------------
// Maintenance
// ---------------------------------------------------------------------------

void TKXDBCursor::AddFieldWords(const TextIndexField& field, std::int32_t recordNo, std::int32_t recordId,
                                const std::string& text) {
    // The list holds distinct words, so a word repeated in the text gives one key. The text index
    // must be active before the call, because InsertKey is not told which index to use.
    WordList words(static_cast<TKXDBLocaleID>(localeId_));
    FieldTextWords(*field.Desc, text.data(), static_cast<std::uint32_t>(text.size()), words);
    TKXDBKeyBuffer key{};
    for (std::size_t i = 0; i < words.Count(); ++i) {
        if (IsStopWord(words.Word(i))) continue;
        BuildTextIndexKey(field.KeyFieldNo, words.Word(i), recordId, key.data());
        InsertKey(key.data(), static_cast<std::uint32_t>(recordNo));
    }
}

// Changes just the keys that differ. With an unchanged record ID, going from "red cat" to "red
// dog" drops "red" from both lists, deletes the key for CAT and inserts the one for DOG. The
// result tells whether a key was touched.
bool TKXDBCursor::UpdateFieldWords(const TextIndexField& field, std::int32_t recordNo, const std::string& oldText,
                                   std::int32_t oldRecordId, const std::string& newText,
                                   std::int32_t newRecordId) {
    WordList oldWords(static_cast<TKXDBLocaleID>(localeId_));
    WordList newWords(static_cast<TKXDBLocaleID>(localeId_));
    FieldTextWords(*field.Desc, oldText.data(), static_cast<std::uint32_t>(oldText.size()), oldWords);
    FieldTextWords(*field.Desc, newText.data(), static_cast<std::uint32_t>(newText.size()), newWords);
    // The record ID is part of the key, so if it changed, the keys of words common to both texts
    // must be replaced as well.
    if (oldRecordId == newRecordId) {
        // A word in both texts keeps its key.
        for (std::size_t i = oldWords.Count(); i-- > 0;) {
            const std::int64_t j = newWords.IndexOf(oldWords.Word(i));
            // The locale may treat words of different length as equal although their key bytes
            // differ. Such a pair is not kept but rewritten. Walking the old list backwards means
            // that a removal does not shift entries still to be visited.
            if (j < 0 || newWords.Word(static_cast<std::size_t>(j)).size() != oldWords.Word(i).size()) continue;
            newWords.Remove(static_cast<std::size_t>(j));
            oldWords.Remove(i);
        }
    }
    bool changed = false;
    TKXDBKeyBuffer key{};
    // Old keys go before new ones are inserted, so a new key that the index compares as equal to
    // an old one does not meet it there.
    for (std::size_t i = 0; i < oldWords.Count(); ++i) {
        // Stop words have no key to delete. A change that affects nothing but stop words therefore
        // returns false.
        if (IsStopWord(oldWords.Word(i))) continue;
        BuildTextIndexKey(field.KeyFieldNo, oldWords.Word(i), oldRecordId, key.data());
        DeleteKey(key.data());  // KXDB_INDEXCORRUPT when the key is missing
        changed = true;
    }
    for (std::size_t i = 0; i < newWords.Count(); ++i) {
        if (IsStopWord(newWords.Word(i))) continue;
        BuildTextIndexKey(field.KeyFieldNo, newWords.Word(i), newRecordId, key.data());
        InsertKey(key.data(), static_cast<std::uint32_t>(recordNo));
        changed = true;
    }
    return changed;
}

// Takes no record number, since the key alone identifies the entry to delete. UpdateFieldWords, in
// contrast, treats a missing key as an error.
void TKXDBCursor::RemoveFieldWords(const TextIndexField& field, std::int32_t recordId, const std::string& text) {
    WordList words(static_cast<TKXDBLocaleID>(localeId_));
    FieldTextWords(*field.Desc, text.data(), static_cast<std::uint32_t>(text.size()), words);
    TKXDBKeyBuffer key{};
    for (std::size_t i = 0; i < words.Count(); ++i) {
        if (IsStopWord(words.Word(i))) continue;
        BuildTextIndexKey(field.KeyFieldNo, words.Word(i), recordId, key.data());
        // A key that is not there is skipped: the record goes anyway.
        if (KeyExists(key.data())) DeleteKey(key.data());
    }
}

// Looks for the keys the text requires and stops at the first that is missing. Surplus keys in the
// index go unnoticed, so true means complete, not exact.
bool TKXDBCursor::CheckFieldWords(const TextIndexField& field, std::int32_t recordNo, std::int32_t recordId,
                                  const std::string& text) {
    WordList words(static_cast<TKXDBLocaleID>(localeId_));
    FieldTextWords(*field.Desc, text.data(), static_cast<std::uint32_t>(text.size()), words);
    TKXDBKeyBuffer key{};
    for (std::size_t i = 0; i < words.Count(); ++i) {
        if (IsStopWord(words.Word(i))) continue;
        BuildTextIndexKey(field.KeyFieldNo, words.Word(i), recordId, key.data());
        if (!CheckIndexEntry(key.data(), static_cast<std::uint32_t>(recordNo))) return false;
    }
    return true;
}

// For a record being written: string fields come from the record buffer, memos from the blobs
// still open with changes. AddTextIndexEntries does the same job for a record whose memos have to
// be read from storage.
void TKXDBCursor::AddNewTextIndexEntries(const std::uint8_t* record) {
    const std::vector<TextIndexField> fields = TextIndexFields();
    if (fields.empty()) return;
    LoadTextIndexParams();
    // One switch is enough here because the loop reads memos from open handles and opens no blob.
    SetActiveIndex(kTextIndexSlot);
    // The two numbers have different roles: the record ID becomes part of the key, the record
    // number is what the key points to.
    const std::int32_t recordNo = GetRecordNumber(record);
    const std::int32_t recordId = GetRecordID(record);
    for (const TextIndexField& field : fields) {
        if (field.Desc->FieldType == kxftString) {
            if (record[field.Desc->Offset] != 0)
                AddFieldWords(field, recordNo, recordId, StringFieldText(*field.Desc, record));
        } else {
            for (TKXDBBlobBuffer* handle : ModifiedFieldBlobs(*field.Desc)) {
                const std::string text(handle->Content().begin(), handle->Content().end());
                AddFieldWords(field, recordNo, recordId, text);
            }
        }
    }
}

// Indexes a stored record from scratch, whether or not its memos have been changed. The memo text
// is fetched by opening the blob, which is why this version takes more care with the active index.
void TKXDBCursor::AddTextIndexEntries(const std::uint8_t* record) {
    const std::vector<TextIndexField> fields = TextIndexFields();
    if (fields.empty()) return;
    LoadTextIndexParams();
    const std::int32_t recordNo = GetRecordNumber(record);
    const std::int32_t recordId = GetRecordID(record);
    for (const TextIndexField& field : fields) {
        if (field.Desc->FieldType == kxftString) {
            if (record[field.Desc->Offset] == 0) continue;
            SetActiveIndex(kTextIndexSlot);
            AddFieldWords(field, recordNo, recordId, StringFieldText(*field.Desc, record));
        } else {
            const std::string text = StoredMemoText(field, record);
            // Set after the memo has been read, not before, so that the insert does not depend on
            // which index is active once the blob has been opened and freed.
            SetActiveIndex(kTextIndexSlot);
            AddFieldWords(field, recordNo, recordId, text);
        }
    }
    // Leaves the text index active even when the loop skipped its fields because they had no
    // value.
    SetActiveIndex(kTextIndexSlot);
}

// Compares the old and new record field by field and returns whether the index changed. The record
// number is taken from the new record, while each side supplies its own record ID.
bool TKXDBCursor::UpdateTextIndexEntries(const std::uint8_t* newRecord, const std::uint8_t* oldRecord) {
    const std::vector<TextIndexField> fields = TextIndexFields();
    if (fields.empty()) return false;
    LoadTextIndexParams();
    SetActiveIndex(kTextIndexSlot);
    const std::int32_t recordNo = GetRecordNumber(newRecord);
    const std::int32_t newId = GetRecordID(newRecord);
    const std::int32_t oldId = GetRecordID(oldRecord);
    bool changed = false;
    for (const TextIndexField& field : fields) {
        if (field.Desc->FieldType == kxftString) {
            // With no value on either side there is nothing to compare. If just one side is NULL,
            // its text is empty, and the words of the other side are then deleted or inserted in
            // full.
            if (newRecord[field.Desc->Offset] == 0 && oldRecord[field.Desc->Offset] == 0) continue;
            // The |= operator still calls the update when changed is already true. A
            // short-circuiting || in its place would skip the remaining fields.
            changed |= UpdateFieldWords(field, recordNo, StringFieldText(*field.Desc, oldRecord), oldId,
                                        StringFieldText(*field.Desc, newRecord), newId);
        } else {
            for (TKXDBBlobBuffer* handle : ModifiedFieldBlobs(*field.Desc)) {
                // The before image holds the text whose words are in the index now, and the
                // content holds the text to be indexed.
                const std::string before(handle->BeforeImage().begin(), handle->BeforeImage().end());
                const std::string after(handle->Content().begin(), handle->Content().end());
                changed |= UpdateFieldWords(field, recordNo, before, oldId, after, newId);
            }
        }
    }
    return changed;
}

void TKXDBCursor::RemoveTextIndexEntries(const std::uint8_t* record) {
    const std::vector<TextIndexField> fields = TextIndexFields();
    if (fields.empty()) return;
    LoadTextIndexParams();
    SetActiveIndex(kTextIndexSlot);
    const std::int32_t recordId = GetRecordID(record);
    for (const TextIndexField& field : fields) {
        if (field.Desc->FieldType == kxftString) {
            if (record[field.Desc->Offset] != 0)
                RemoveFieldWords(field, recordId, StringFieldText(*field.Desc, record));
        } else {
            // The words to remove are those of the before image, as the current content of a
            // modified blob may never have been indexed.
            for (TKXDBBlobBuffer* handle : ModifiedFieldBlobs(*field.Desc)) {
                const std::string before(handle->BeforeImage().begin(), handle->BeforeImage().end());
                RemoveFieldWords(field, recordId, before);
            }
        }
    }
}

// A table without text-indexed fields counts as complete. The memo text is read from storage, and
// the text index is made active after that read, as in AddTextIndexEntries.
bool TKXDBCursor::CheckTextIndexEntries(const std::uint8_t* record) {
    const std::vector<TextIndexField> fields = TextIndexFields();
    if (fields.empty()) return true;
    LoadTextIndexParams();
    const std::int32_t recordNo = GetRecordNumber(record);
    const std::int32_t recordId = GetRecordID(record);
    bool complete = true;
    for (const TextIndexField& field : fields) {
        std::string text;
        if (field.Desc->FieldType == kxftString) {
            // A NULL string has no words and so no keys to look for.
            if (record[field.Desc->Offset] == 0) continue;
            text = StringFieldText(*field.Desc, record);
        } else {
            text = StoredMemoText(field, record);
        }
        SetActiveIndex(kTextIndexSlot);
        if (!CheckFieldWords(field, recordNo, recordId, text)) {
            complete = false;
            break;
        }
    }
    // Covers the case where the fields were skipped, so the caller finds the text index active
    // whatever the record held.
    SetActiveIndex(kTextIndexSlot);
    return complete;
}

// ---------------------------------------------------------------------------
// Index search
// ---------------------------------------------------------------------------

void TKXDBFilter::TextSearch(TKXDBSparseBitmap& set, std::uint16_t fieldNo, std::uint32_t searchLength,
                             const char* searchText, const std::string& fieldName) {
    // Finds the records that contain every searched word. Each word's key range is collected into
    // a bitmap and the bitmaps are intersected: if "red" gives records 1, 4 and 7 and "cat" gives
    // 4 and 9, the result is record 4.
    TKXDBCursor& cursor = Cursor();
    TKXDBCursor::WordList words(static_cast<TKXDBLocaleID>(cursor.LocaleId()));
    cursor.ExtractWords(cursor.TableName(), fieldName, true, false, words, searchLength, searchText);

    // Declared before the index scope, so it is destroyed after it: the previous index is restored
    // while read access is still held. The slot count below is also read under this access.
    AccessScope access(cursor);
    ActiveIndexScope index(cursor, static_cast<std::uint8_t>(kTextIndexSlot));
    const std::uint32_t slots = cursor.TableManager()->GetRecordSlotCount();
    // A set that already has a size keeps it. The scratch bitmap takes the larger of that size and
    // the slot count, so it has room for both.
    if (set.Size() == 0) set.SetSize(slots);
    const std::uint32_t size = std::max(set.Size(), slots);

    bool first = true;
    TKXDBKeyBuffer low{};
    TKXDBKeyBuffer high{};
    TKXDBSparseBitmap scratch;
    scratch.SetSize(size);
    for (std::size_t i = 0; i < words.Count(); ++i) {
        std::string word = words.Word(i);
        // A stop word has no keys, so its range would be empty and the intersection would wrongly
        // remove the records found for the other words.
        if (cursor.GetStopWords().IndexOf(word) >= 0) continue;
        const bool prefix = IsPrefixWord(word);
        // The asterisk is a mark and not part of the stored words, so it must be gone before the
        // key word is built.
        if (prefix) word.pop_back();
        // The word's key goes into high; the "=" range keeps the field number
        // and the word (a prefix: its characters) and spans the rest. The
        // compare length of a prefix counts the field number's two bytes.
        std::memset(high.data(), 0, high.size());
        std::memset(low.data(), 0, low.size());
        high[0] = 1;
        EncodeWordKey(fieldNo, high.data() + kFieldNoOffset);
        PutKeyWord(word, static_cast<TKXDBLocaleID>(cursor.LocaleId()), high.data() + kWordOffset);
        // For "cat*" this gives 3 - 1 + 3 = 5, the two bytes of the field number and three
        // characters. A whole word passes 0, which asks for no shortened comparison.
        const std::int32_t compareLength =
            prefix ? static_cast<std::int32_t>(kWordOffset - kFieldNoOffset + std::min(word.size(), KXDB_MAX_TEXT_WORD))
                   : 0;
        cursor.BuildComparisonRange(exprcode::Equal, kxftString, false, false, low.data(), high.data(),
                                    compareLength, kTextFieldKeySize);

        // The bitmap is reused from word to word, and bits left from the previous word would count
        // as matches of this one.
        scratch.Clear();
        scratch.SetSize(size);
        cursor.CollectKeyRange(low.data(), high.data(), scratch);
        // The first word searched must replace the set, because intersecting with its initial
        // content could lose matches. The flag and not i == 0 decides, as leading stop words are
        // skipped.
        if (first) {
            set.Assign(scratch);
            first = false;
        } else {
            set.Intersect(scratch);
        }
    }
    // No word was searched, because the text was empty or held stop words alone. Such a search
    // finds nothing, which agrees with the result of MatchRecordWords.
    if (first) set.Clear();
}

// ---------------------------------------------------------------------------
// Per-record search
// ---------------------------------------------------------------------------

std::int64_t TKXDBCursor::MatchRecordWords(const std::string& fieldName, std::uint32_t recordLength,
                                           const char* recordText, std::uint32_t searchLength,
                                           const char* searchText, bool counting) {
    // Does for one text what TextSearch does through the index, by building the same key words in
    // memory. Without counting it returns 1 if every searched word occurs and 0 otherwise; with
    // counting it returns the sum of the occurrences.
    const auto locale = static_cast<TKXDBLocaleID>(localeId_);
    WordList search(locale);
    ExtractWords(tableName_, fieldName, true, false, search, searchLength, searchText);

    // The record's words as the index would hold them.
    const std::string filtered = EngineManager().DoTextIndexFilter(
        tableName_, fieldName,
        std::string_view(recordText != nullptr ? recordText : "", recordText != nullptr ? recordLength : 0));
    WordList record(locale);
    ExtractWords(tableName_, fieldName, false, counting, record, static_cast<std::uint32_t>(filtered.size()),
                 filtered.data());
    // The word in its key form with its number of occurrences. The form matters: words are cut and
    // upper-cased exactly as BuildTextIndexKey does it, so a long word matches here when it
    // matches in the index.
    struct KeyWord {
        std::array<std::uint8_t, kWordBytes> Bytes{};
        std::int64_t Count = 0;
    };
    std::vector<KeyWord> keyWords;
    keyWords.reserve(record.Count());
    for (std::size_t i = 0; i < record.Count(); ++i) {
        if (IsStopWord(record.Word(i))) continue;
        KeyWord w;
        PutKeyWord(record.Word(i), locale, w.Bytes.data());
        // Without counting, any non-zero number will do, since the result then depends just on
        // whether a word was found.
        w.Count = counting ? record.WordValue(i) : 1;
        keyWords.push_back(w);
    }

    // The fill bytes for the two ends of a prefix range: the first and last entries of the sort
    // table if there is one, otherwise the smallest and largest byte values.
    const std::uint8_t lowest = sortTable_ != nullptr ? (*sortTable_)[0] : 0x00;
    const std::uint8_t highest = sortTable_ != nullptr ? (*sortTable_)[255] : 0xFF;
    bool searched = false;
    bool all = true;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < search.Count(); ++i) {
        std::string word = search.Word(i);
        if (IsStopWord(word)) continue;
        searched = true;
        const bool prefix = IsPrefixWord(word);
        if (prefix) word.pop_back();
        // The word's range as the index search builds it.
        std::array<std::uint8_t, kWordBytes> low{};
        PutKeyWord(word, locale, low.data());
        std::array<std::uint8_t, kWordBytes> high = low;
        // For "cat*", both bounds keep CAT, and the remaining 58 of the 61 bytes are filled with
        // the lowest value in low and the highest in high. For a whole word the two bounds stay
        // equal, so the range test below becomes a test for equality.
        if (prefix) {
            const std::size_t from = std::min(word.size(), KXDB_MAX_TEXT_WORD);
            std::fill(low.begin() + static_cast<std::ptrdiff_t>(from), low.end(), lowest);
            std::fill(high.begin() + static_cast<std::ptrdiff_t>(from), high.end(), highest);
        }
        std::int64_t found = 0;
        // Goes through the full list because a prefix can match several words, and their counts
        // have to be added up.
        for (const KeyWord& w : keyWords) {
            if (CompareKeyWords(locale, w.Bytes.data(), low.data()) >= 0 &&
                CompareKeyWords(locale, w.Bytes.data(), high.data()) <= 0)
                found += w.Count;
        }
        if (found == 0) all = false;
        total += found;
        // When searching, one missing word settles the result. Counting goes on: for the text "red
        // cat red" and the search "red dog" the total is 2 + 0 = 2, although the same search would
        // not match.
        if (!counting && !all) break;
    }
    if (counting) return total;
    // The searched flag makes a search without usable words fail; all alone would still be true in
    // that case.
    return searched && all ? 1 : 0;
}

bool TKXDBCursor::TextSearchRecord(const std::string& fieldName, std::uint32_t recordLength,
                                   const char* recordText, std::uint32_t searchLength, const char* searchText) {
    return MatchRecordWords(fieldName, recordLength, recordText, searchLength, searchText, false) != 0;
}

std::int32_t TKXDBCursor::TextOccurs(const std::string& fieldName, std::uint32_t recordLength,
                                     const char* recordText, std::uint32_t searchLength, const char* searchText) {
    const std::int64_t n = MatchRecordWords(fieldName, recordLength, recordText, searchLength, searchText, true);
    // The count is kept in 64 bits and limited to the largest 32-bit value, so a huge total does
    // not turn negative in the cast.
    return static_cast<std::int32_t>(std::min<std::int64_t>(n, 2147483647));
}

// Created on first use and then reused, so the returned reference stays valid while the cursor
// keeps the object. The caller does not own it.
TKXDBExprTableAccess& TKXDBCursor::ExprTableAccess() {
    if (!exprTableAccess_) exprTableAccess_ = std::make_unique<CursorTableAccess>(*this);
    return *exprTableAccess_;
}

}  // namespace kxdb
