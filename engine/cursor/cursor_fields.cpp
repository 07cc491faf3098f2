// Field access on record buffers, field descriptor lookups, computed fields
// and bookmarks.
//
// A field in a record buffer is a NULL byte (1 = value present) at the
// field's offset followed by the value's physical size in bytes. Strings are
// zero-terminated inside that size; a BLOB field holds a 4-byte block
// reference and the 4-byte BLOB stamp. The two pseudo-fields live in the
// record header and are never NULL.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/cursor/expr/expr_convert.h"
#include "engine/cursor/expr/expr_eval.h"
#include "engine/storage/remote/remote_requests.h"

namespace kxdb {

namespace {

// Returns null for any number that is not a pseudo-field, and both callers rely on that:
// GetFieldData then looks the number up among the cursor's fields, while SetFieldData gives up on
// a non-null result, so these two fields can be read but not written by number.
const TKXDBFieldDescriptor* PseudoFieldDesc(std::int32_t n) {
    if (n == KXDB_RECORDID_FIELDNO) return &RecordIDFieldDescriptor();
    if (n == KXDB_RECORDHASH_FIELDNO) return &RecordHashFieldDescriptor();
    return nullptr;
}

// Reads a field by its descriptor (see GetFieldData).
void ReadField(const TKXDBFieldDescriptor& desc, const std::uint8_t* record, void* value, bool& isNull) {
    // A negative FieldNo marks a field of the record header. It has no NULL byte, so its value
    // starts at Offset itself and not one byte later.
    if (desc.FieldNo < 0) {
        isNull = false;
        if (value != nullptr) std::memcpy(value, record + desc.Offset, desc.PhysicalSize);
        return;
    }
    // The value is copied even when the field is NULL, so callers must go by isNull and not by the
    // bytes. A null value pointer asks for the NULL state alone, as ComputedColumnValue does
    // before it opens a BLOB.
    isNull = record[desc.Offset] == 0;
    if (value == nullptr) return;
    // For a BLOB only the block reference is handed out, not the stamp behind it, so a 4-byte
    // buffer is enough for the caller.
    const std::size_t size = desc.FieldType == kxftBLOB ? 4u : desc.PhysicalSize;
    std::memcpy(value, record + desc.Offset + 1, size);
}

// Length in bytes of a zero-terminated string value, at most limit bytes.
// Wide strings end at a 16-bit zero and keep an even length.
std::size_t StringValueLength(const std::uint8_t* value, std::size_t limit, bool wide) {
    // strnlen stops at limit, so a value that fills its space without a terminator is not read
    // past the end.
    if (!wide) return strnlen(reinterpret_cast<const char*>(value), limit);
    // An odd limit is rounded down so that value[n + 1] stays inside it: a limit of 7 becomes 6,
    // and the last pair looked at is bytes 4 and 5.
    limit &= ~std::size_t(1);
    std::size_t n = 0;
    while (n < limit && (value[n] != 0 || value[n + 1] != 0)) n += 2;
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Storing a value
// ---------------------------------------------------------------------------

namespace {

// Each option matters to some types only: keepTrailingBlanks to single-byte strings that are not
// fixed-char, locale to fields with a case rule, and blobIsNull to BLOBs stored with a negative
// block reference.
struct StoreOptions {
    bool keepTrailingBlanks = false;
    TKXDBLocaleID locale = 0;
    bool blobIsNull = false;
};

// Stores value (null: NULL) into the field of record under the store rules.
void StoreField(const TKXDBFieldDescriptor& desc, std::uint8_t* record, const void* value,
                const StoreOptions& options) {
    std::uint8_t* nullByte = record + desc.Offset;
    std::uint8_t* target = nullByte + 1;
    const std::size_t size = desc.PhysicalSize;
    const auto* bytes = static_cast<const std::uint8_t*>(value);

    // Storing NULL clears the value bytes too, so no old data stays in the record. A BLOB is the
    // exception: its block reference and stamp are kept and just the NULL byte changes.
    if (bytes == nullptr) {
        if (desc.FieldType != kxftBLOB) std::memset(target, 0, size);
        *nullByte = 0;
        return;
    }
    switch (desc.FieldType) {
        case kxftString: {
            // The whole field is cleared before the value is read. This supplies the terminator
            // and leaves no remains of a longer old string, but it also means that value must not
            // point into this same field.
            std::memset(target, 0, size);
            if (size == 0) {
                *nullByte = 0;
                return;
            }
            const bool wide = desc.SubType == kxstWideChar;
            // Room is kept for the terminator, and wide text gets an even number of bytes. With a
            // size of 22, a wide field takes 20 bytes, or ten 16-bit characters, while a
            // single-byte field takes 21. Longer values are cut off without an error.
            const std::size_t room = wide ? (size - 1) & ~std::size_t(1) : size - 1;
            std::size_t length = StringValueLength(bytes, room, wide);
            if (wide) {
                // Wide characters are stored as given.
                std::memcpy(target, bytes, length);
                *nullByte = length > 0 ? 1 : 0;
                return;
            }
            // Fixed-char fields keep their trailing blanks whatever the cursor's setting.
            // Elsewhere "ab" followed by two blanks shrinks from length 4 to 2, and a value of
            // blanks alone shrinks to 0. Since an empty string is stored as NULL, such a value
            // reads back as NULL.
            const bool trim = desc.SubType != kxstFixedChar && !options.keepTrailingBlanks;
            if (desc.CharCase != KXDB_CASE_UPPER && desc.CharCase != KXDB_CASE_LOWER) {
                // The text as it stands (it holds no terminator and fits
                // the room): no copy in between.
                if (trim)
                    while (length > 0 && bytes[length - 1] == ' ') --length;
                std::memcpy(target, bytes, length);
                *nullByte = length > 0 ? 1 : 0;
                return;
            }
            // Case conversion works in place on a std::string, so this path needs a copy; the
            // caller's value is const and must stay unchanged.
            std::string text(reinterpret_cast<const char*>(bytes), length);
            if (trim) {
                const std::size_t last = text.find_last_not_of(' ');
                text.erase(last == std::string::npos ? 0 : last + 1);
            }
            if (desc.CharCase == KXDB_CASE_UPPER)
                UpperCaseLocale(options.locale, text);
            else if (desc.CharCase == KXDB_CASE_LOWER)
                LowerCaseLocale(options.locale, text);
            // The length is checked again after the case conversion, so that a text which came out
            // longer cannot run over the field's end.
            if (text.size() > room) text.resize(room);
            // The length is taken up to the first zero byte, so the NULL byte agrees with what a
            // reader of a zero-terminated string will see.
            length = std::strlen(text.c_str());
            std::memcpy(target, text.data(), length);
            *nullByte = length > 0 ? 1 : 0;
            return;
        }
        case kxftBLOB: {
            // The block reference alone is written; the stamp in the next 4 bytes stays as it was.
            std::memcpy(target, bytes, 4);
            // The NULL byte is touched for a negative reference only, where blobIsNull decides it.
            // With a reference of zero or more the byte keeps its former state, so storing such a
            // reference does not by itself turn a NULL BLOB into a value.
            if (GetLEInt32(target) < 0) *nullByte = options.blobIsNull ? 0 : 1;
            return;
        }
        case kxftBoolean: {
            // A Boolean is handled as 16 bits whatever PhysicalSize says. It goes through memcpy
            // because neither the caller's value nor the field, which follows a single NULL byte,
            // need be aligned.
            std::uint16_t b = 0;
            std::memcpy(&b, bytes, sizeof b);
            b = NormalizeBoolean(b);
            std::memcpy(target, &b, sizeof b);
            *nullByte = 1;
            return;
        }
        // Other types are copied as they are, so value must point to at least PhysicalSize
        // readable bytes.
        default:
            std::memcpy(target, bytes, size);
            *nullByte = 1;
            return;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Field values
// ---------------------------------------------------------------------------

void TKXDBCursor::GetFieldData(std::int32_t n, const std::uint8_t* record, void* value, bool& isNull) {
    // Pseudo-fields are tried first because GetFieldDesc raises KXDB_OUTOFRANGE for a number it
    // does not find.
    const TKXDBFieldDescriptor* desc = PseudoFieldDesc(n);
    if (desc == nullptr) desc = GetFieldDesc(n);
    ReadField(*desc, record, value, isNull);
}

// Saves the lookup for callers that already hold a descriptor. The descriptor must belong to the
// layout of the record passed in, as its offset is used unchecked.
void TKXDBCursor::GetFieldDataByDesc(const TKXDBFieldDescriptor& desc, const std::uint8_t* record, void* value,
                                     bool& isNull) {
    ReadField(desc, record, value, isNull);
}

// Goes by the table's own descriptors from the table manager, which can differ from the cursor's,
// and has no special step for pseudo-field numbers.
void TKXDBCursor::GetTableFieldData(std::int32_t n, const std::uint8_t* record, void* value, bool& isNull) {
    ReadField(*GetTableFieldDesc(n), record, value, isNull);
}

// Writes to header fields, and to computed fields without allowComputed, are dropped silently; an
// unknown field number raises an error.
void TKXDBCursor::SetFieldData(std::int32_t n, std::uint8_t* record, const void* value, bool allowComputed,
                               bool blobIsNull) {
    if (PseudoFieldDesc(n) != nullptr) return;
    const TKXDBFieldDescriptor* desc = GetFieldDesc(n);
    if (desc->FieldNo < 0) return;
    if (desc->Computed && !allowComputed) return;
    StoreField(*desc, record, value,
               {.keepTrailingBlanks = keepTrailingBlanks_,
                .locale = static_cast<TKXDBLocaleID>(localeId_),
                .blobIsNull = blobIsNull});
    // CalcComputedFields stores its results through this method, so a store into a computed field
    // must not start another calculation, or the two would call each other without end.
    if (!desc->Computed) CalcComputedFields(record);
}

void TKXDBCursor::SetTableFieldData(std::int32_t n, std::uint8_t* record, const void* value, bool blobIsNull) {
    SetTableFieldData(*GetTableFieldDesc(n), record, value, blobIsNull);
}

// Stores by a table descriptor and then brings the cursor's computed fields in the same record up
// to date. Computed fields cannot be set this way, and there is no flag to allow it.
void TKXDBCursor::SetTableFieldData(const TKXDBFieldDescriptor& desc, std::uint8_t* record, const void* value,
                                    bool blobIsNull) {
    if (desc.FieldNo < 0 || desc.Computed) return;
    StoreField(desc, record, value,
               {.keepTrailingBlanks = keepTrailingBlanks_,
                .locale = static_cast<TKXDBLocaleID>(localeId_),
                .blobIsNull = blobIsNull});
    if (hasComputedFields_) CalcComputedFields(record);
}

// ---------------------------------------------------------------------------
// Computed fields
// ---------------------------------------------------------------------------

void TKXDBCursor::CalcComputedFields(std::uint8_t* record) {
    // computingFields_ is set while ComputedColumnValue fetches a column, so a field stored during
    // that fetch does not start a nested calculation.
    if (!hasComputedFields_ || computingFields_) return;
    // The evaluator calls this reader for the columns an expression names; the values come from
    // the row being calculated.
    const TKXDBExprColumnReader reader = [this](const void* row, TKXDBExprToken& column) {
        ComputedColumnValue(row, column);
    };
    for (std::int32_t n = 1; n <= cursorFieldCount_; ++n) {
        const TKXDBFieldDescriptor* desc = CursorFieldDesc(n);
        if (desc == nullptr || !desc->Computed || !desc->ComputedExpression) continue;
        // This is a reference to the token owned by the descriptor, so the result is written there
        // and overwritten by the next record's calculation. It has to be stored before the
        // expression is evaluated again.
        TKXDBExprToken& result = *desc->ComputedExpression;
        ExprEvaluate(result, record, static_cast<TKXDBLocaleID>(localeId_), reader);
        if (result.IsNull || !result.Data) {
            SetFieldData(n, record, nullptr, true, true);
            continue;
        }
        // The value is handed over in a buffer of the field's size, so that
        // a short result buffer is never read beyond its end.
        const std::size_t size = std::max<std::size_t>(desc->PhysicalSize, 4);
        // The larger of both sizes is used, zero-filled. A 20-byte field with an 8-byte result
        // gets 20 bytes, 8 copied and 12 zero; a 2-byte field with the same result gets 8, so that
        // a conversion can see the whole source. The minimum of 4 covers the block reference that
        // a BLOB store reads.
        std::vector<std::uint8_t> value(std::max<std::size_t>(size, result.DataCapacity), 0);
        std::memcpy(value.data(), result.Data.get(), std::min<std::size_t>(value.size(), result.DataCapacity));
        // Results without a type, and values meant for a BLOB field, are passed on as they are,
        // with no conversion.
        const bool sameType = result.DataType == desc->FieldType || result.DataType == kxftNone ||
                              desc->FieldType == kxftBLOB;
        // The conversion works in place in value. If it fails, the field becomes NULL and no error
        // is raised, so one bad result does not stop the remaining computed fields. A negative
        // DataSize is raised to 0 before it is narrowed to 16 bits.
        if (!sameType &&
            !ConvertFieldValue(result.DataType, static_cast<std::uint16_t>(std::max(result.DataSize, 0)),
                               result.Scale, desc->FieldType, desc->PhysicalSize, desc->PhysicalScale,
                               value.data())) {
            SetFieldData(n, record, nullptr, true, true);
            continue;
        }
        SetFieldData(n, record, value.data(), true, false);
    }
}

// Fills column with the value of the table field it names, in three ways: BLOBs through the
// cursor's BLOB calls, strings with a size fitted to the text, and other types as a plain copy. A
// nested call returns at once and leaves the column untouched.
void TKXDBCursor::ComputedColumnValue(const void* record, TKXDBExprToken& column) {
    if (computingFields_) return;
    // Clears the flag on every way out, exceptions from the BLOB calls included. If it stayed set,
    // computed fields would no longer be calculated on this cursor. Copying is disabled because a
    // copy's destructor would clear the flag too early.
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
    } guard(computingFields_);

    const auto* row = static_cast<const std::uint8_t*>(record);
    const TKXDBFieldDescriptor* desc = GetTableFieldDesc(column.FieldNo);
    bool isNull = false;
    if (desc->FieldType == kxftBLOB) {
        // Only the NULL state is asked for here, so a NULL BLOB is never opened.
        ReadField(*desc, row, nullptr, isNull);
        if (isNull) {
            // A memo carries one extra byte for its terminating zero, so a NULL memo has size 1
            // and any other NULL BLOB size 0.
            const bool memo = desc->SubType == kxstMemo;
            column.SetDataSize(memo ? 1 : 0);
            if (column.Data) std::memset(column.Data.get(), 0, column.DataCapacity);
            column.IsNull = true;
            return;
        }
        // The BLOB's bytes are read through the cursor's BLOB handles.
        std::uint32_t size = 0;
        OpenBlob(desc->FieldNo, const_cast<std::uint8_t*>(row), KXDB_BLOB_OPEN_READ, true, false, size);
        // Declared after OpenBlob has returned, so it frees only a BLOB that was really opened.
        // Exceptions are swallowed because one that leaves a destructor ends the program.
        struct BlobCloser {
            TKXDBCursor& cursor;
            std::int32_t field;
            std::uint8_t* row;
            ~BlobCloser() {
                try {
                    cursor.FreeBlob(field, row, true);
                } catch (...) {
                }
            }
        } closer{*this, desc->FieldNo, const_cast<std::uint8_t*>(row)};
        const bool memo = desc->SubType == kxstMemo;
        const auto length = static_cast<std::int32_t>(size);
        // A memo of 10 bytes gets a data size of 11. The buffer is cleared below and GetBlob is
        // asked for 10 bytes, so the last one stays zero as the terminator.
        column.SetDataSize(memo ? length + 1 : length);
        if (column.Data) std::memset(column.Data.get(), 0, column.DataCapacity);
        std::uint32_t read = 0;
        // An empty BLOB is not read at all, yet it counts as a value and not as NULL.
        if (length > 0) GetBlob(desc->FieldNo, const_cast<std::uint8_t*>(row), 0, column.Data.get(), size, read, true);
        column.IsNull = false;
        return;
    }
    if (desc->FieldType == kxftString) {
        // The spare zero byte makes sure strlen finds an end even when the text fills the field
        // completely. A single-byte "abc" gives length 3 and a data size of 4.
        std::vector<std::uint8_t> text(std::size_t(desc->PhysicalSize) + 1, 0);
        ReadField(*desc, row, text.data(), isNull);
        const std::size_t length = std::strlen(reinterpret_cast<const char*>(text.data()));
        column.SetDataSize(static_cast<std::int32_t>(length + 1));
        std::memset(column.Data.get(), 0, column.DataCapacity);
        std::memcpy(column.Data.get(), text.data(), length);
        column.IsNull = isNull;
        return;
    }
    const std::uint32_t size = desc->PhysicalSize;
    // The column's buffer is kept from call to call and replaced only when it is missing or too
    // small. ReadField copies PhysicalSize bytes even for a NULL field, so the size must be right
    // in either case.
    if (!column.Data || column.DataCapacity < size) column.AllocData(size);
    ReadField(*desc, row, column.Data.get(), isNull);
    column.IsNull = isNull;
}

// ---------------------------------------------------------------------------
// Field descriptors
// ---------------------------------------------------------------------------

TKXDBFieldDescriptor* TKXDBCursor::GetFieldDesc(std::int32_t n) {
    // On a local cursor with fieldsByNumber_ set, n is compared with each FieldNo; otherwise it
    // goes to CursorFieldDesc. With fields numbered 1, 2 and 5, n = 5 finds the third one. A
    // number that is not found raises an error, so callers may use the result without a null test.
    if (fieldsByNumber_ && !IsRemote()) {
        LoadAllFieldDescs();
        for (const auto& desc : fieldDescs_)
            if (desc && desc->FieldNo == n) return desc.get();
    } else if (TKXDBFieldDescriptor* desc = CursorFieldDesc(n)) {
        return desc;
    }
    kxdb::RaiseError(KXDB_OUTOFRANGE, {.Database = GetDatabaseName(),
                                       .Table = GetDisplayName(),
                                       .Field = std::to_string(n)});
}

// Goes straight to CursorFieldDesc whatever fieldsByNumber_ says, for callers that walk through
// the fields by position.
TKXDBFieldDescriptor* TKXDBCursor::GetFieldDescByIndex(std::int32_t n) {
    if (TKXDBFieldDescriptor* desc = CursorFieldDesc(n)) return desc;
    kxdb::RaiseError(KXDB_OUTOFRANGE, {.Database = GetDatabaseName(),
                                       .Table = GetDisplayName(),
                                       .Field = std::to_string(n)});
}

// Makes the same choice between number and position as GetFieldDesc, but on the table's fields. A
// cursor without a table manager ends in the same error as an unknown number.
TKXDBFieldDescriptor* TKXDBCursor::GetTableFieldDesc(std::int32_t n) {
    TKXDBFieldDescriptor* desc = nullptr;
    if (tableManager_ != nullptr)
        desc = fieldsByNumber_ ? tableManager_->FindFieldDesc(n) : tableManager_->GetFieldDesc(n);
    if (desc != nullptr) return desc;
    kxdb::RaiseError(KXDB_OUTOFRANGE, {.Database = GetDatabaseName(),
                                       .Table = GetDisplayName(),
                                       .Field = std::to_string(n)});
}

TKXDBFieldDescriptor* TKXDBCursor::GetTableFieldDescByIndex(std::int32_t n) {
    TKXDBFieldDescriptor* desc = tableManager_ != nullptr ? tableManager_->GetFieldDesc(n) : nullptr;
    if (desc != nullptr) return desc;
    kxdb::RaiseError(KXDB_OUTOFRANGE, {.Database = GetDatabaseName(),
                                       .Table = GetDisplayName(),
                                       .Field = std::to_string(n)});
}

// The descriptors are loaded first, as the list may still be incomplete. Names are compared
// without regard to case, and an unknown name gives false where FindFieldDesc raises an error.
bool TKXDBCursor::FieldExists(const std::string& name) const {
    LoadAllFieldDescs();
    return std::any_of(fieldDescs_.begin(), fieldDescs_.end(),
                       [&](const auto& desc) { return desc && CompareTextNoCase(desc->Name, name) == 0; });
}

TKXDBFieldDescriptor* TKXDBCursor::FindFieldDesc(const std::string& name) {
    LoadAllFieldDescs();
    for (std::size_t i = 0; i < fieldDescs_.size(); ++i) {
        TKXDBFieldDescriptor* desc = fieldDescs_[i].get();
        if (desc != nullptr && CompareTextNoCase(desc->Name, name) == 0) {
            // The position found is noted in the descriptor, counted from 1. If two fields share a
            // name, the first one is returned.
            desc->LookupPosition = static_cast<std::int32_t>(i + 1);
            return desc;
        }
    }
    kxdb::RaiseError(KXDB_OUTOFRANGE, {.Database = GetDatabaseName(), .Table = GetDisplayName(), .Field = name});
}

// Null means that the field exists but has no origin in the table, or that there is no table
// manager. An unknown name does not give null: FindFieldDesc raises an error for it.
TKXDBFieldDescriptor* TKXDBCursor::GetSourceFieldDesc(const std::string& name) {
    const TKXDBFieldDescriptor* desc = FindFieldDesc(name);
    if (desc->OriginFieldNo == 0 || tableManager_ == nullptr) return nullptr;
    return tableManager_->FindFieldDesc(desc->OriginFieldNo);
}

TKXDBFieldDescriptor* TKXDBCursor::FindTableFieldDescByName(const std::string& name) {
    return tableManager_ != nullptr ? tableManager_->FindFieldDescByName(name) : nullptr;
}

std::int32_t TKXDBCursor::GetTableFieldNoByName(const std::string& name) {
    return tableManager_ != nullptr ? tableManager_->GetFieldNoByName(name) : 0;
}

// The table manager is used without a test here and in GetIndexDesc, so both may be called only
// while the cursor has one.
void TKXDBCursor::UpdateTableFieldDesc(std::int32_t n, const TKXDBFieldDescriptor& desc) {
    tableManager_->UpdateFieldDesc(n, desc);
}

const TKXDBIndexDescriptor& TKXDBCursor::GetIndexDesc(std::uint8_t n) { return tableManager_->GetIndexDesc(n); }

void TKXDBCursor::DiscardBuffers(bool trim, bool rereadHeaders, bool rereadIndexDescs) {
    if (tableManager_ != nullptr) tableManager_->DiscardBuffers(trim, rereadHeaders, rereadIndexDescs);
}

// ---------------------------------------------------------------------------
// Bookmarks
// ---------------------------------------------------------------------------

std::uint32_t TKXDBCursor::GetBookmarkSize() const {
    // A bookmark is a 4-byte record number in record order and a whole index key otherwise. It
    // therefore makes sense only under the index that was active when it was taken, and buffers
    // have to be sized anew after a change of index.
    return activeIndex_ == KXDB_RECORD_ORDER_INDEX ? 4u : keySize_;
}

void TKXDBCursor::GetBookmark(std::uint8_t* bookmark) const {
    if (activeIndex_ == KXDB_RECORD_ORDER_INDEX) {
        PutLEInt32(bookmark, recordNumber_);
        return;
    }
    // The buffer is cleared first because fetching a key can end without writing anything, as
    // LocalGetBookmark does when there is no current key. The caller must provide
    // GetBookmarkSize() bytes.
    std::memset(bookmark, 0, keySize_);
    backend_->GetBookmark(bookmark);
}

void TKXDBCursor::LocalGetBookmark(std::uint8_t* bookmark) const {
    // Slots count from 1. Without a page, or with a slot outside 1 to the key count, the bookmark
    // is left as it was.
    if (pageBuffer_ == nullptr || pageSlot_ < 1 || pageSlot_ > pageBuffer_->GetKeyCount()) return;
    std::memcpy(bookmark, pageBuffer_->GetKeyAddress(static_cast<std::uint32_t>(pageSlot_)), keySize_);
}

void TKXDBCursor::ClearBookmark(std::uint8_t* bookmark) const { std::memset(bookmark, 0, GetBookmarkSize()); }

// Both bookmarks must come from the index that is active now, since it decides how their bytes are
// read. The result is brought to -1, 0 or 1 in both orders.
int TKXDBCursor::CompareBookmarks(const std::uint8_t* a, const std::uint8_t* b) const {
    if (activeIndex_ == KXDB_RECORD_ORDER_INDEX) {
        const std::int32_t x = GetLEInt32(a);
        const std::int32_t y = GetLEInt32(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const int r = CompareKeys(a, b, keySize_);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool TKXDBCursor::SetToBookmark(const std::uint8_t* bookmark, bool restoreEnds, bool skipAccess) {
    return backend_->SetToBookmark(bookmark, restoreEnds, skipAccess);
}

// Moves to the bookmark, then checks where the cursor really ended up. On false the cursor is not
// put back to its former position, so the caller has to deal with the new one.
bool TKXDBCursor::LocalSetToBookmark(const std::uint8_t* bookmark, bool restoreEnds, bool skipAccess) {
    // With skipAccess the caller's own read bracket (if any) stays open: the
    // release below only gives back a read lock taken outside any bracket.
    const bool endRead = !skipAccess || readDepth_ == 0;
    ReadBracket bracket(*this, !skipAccess, endRead);

    const bool recordOrder = activeIndex_ == KXDB_RECORD_ORDER_INDEX;
    const std::uint32_t size = GetBookmarkSize();
    // The bookmark is copied first: the caller may pass a buffer that the
    // positioning below overwrites.
    std::vector<std::uint8_t> wanted(bookmark, bookmark + size);
    if (recordOrder) {
        const std::int32_t n = GetLEInt32(wanted.data());
        // Record number 0, which ClearBookmark leaves in record order, means the start of the
        // cursor and not a record.
        if (n == 0) {
            SetToBegin();
        } else {
            SetToRecordNumber(n);
        }
    } else {
        GotoKey(wanted.data(), true, restoreEnds);
    }
    ReadCurrentRecord(rdForward);
    // This can move on to a later record when the wanted one is not visible, which is why the
    // position is compared with the bookmark below.
    SkipToVisible(rdForward);
    // With restoreEnds any position reached is accepted, the begin and end of the cursor included;
    // neither the bookmark nor the record status is checked.
    if (restoreEnds) return true;
    if (bof_ || eof_) return false;
    std::vector<std::uint8_t> now(size, 0);
    GetBookmark(now.data());
    // If record 7 was wanted and the cursor moved on to 8, the bookmarks differ and the result is
    // false.
    if (CompareBookmarks(now.data(), wanted.data()) != 0) return false;
    // In record-number order the slot must still hold a live record.
    if (recordOrder) return GetRecordStatus(RecordBuffer(KXDB_CURRENT_RECORD)->Data()) == KXDB_RECORD_LIVE;
    return true;
}

// ---------------------------------------------------------------------------
// Result-set fields
// ---------------------------------------------------------------------------

namespace {

// The cursor's fields as the definition checks see them.
TKXDBCursorFieldSet CurrentFieldSet(const std::vector<std::unique_ptr<TKXDBFieldDescriptor>>& descs,
                                    std::uint32_t recordSize, bool hasComputed) {
    TKXDBCursorFieldSet set;
    set.Fields.reserve(descs.size());
    // An empty slot becomes a default descriptor, so that positions in the set match those in the
    // cursor. The descriptors are copied, which lets the checks change the set while the cursor
    // keeps its fields.
    for (const auto& d : descs) set.Fields.push_back(d ? *d : TKXDBFieldDescriptor{});
    set.RecordSize = recordSize;
    set.HasComputedFields = hasComputed;
    return set;
}

}  // namespace

void TKXDBCursor::InstallFieldSet(TKXDBCursorFieldSet& set) {
    if (set.RecordSize > KXDB_MAX_RECORD_SIZE) kxdb::RaiseError(KXDB_RECTOOBIG, ErrorItems());
    std::vector<std::unique_ptr<TKXDBFieldDescriptor>> descs;
    descs.reserve(set.Fields.size());
    for (TKXDBFieldDescriptor& d : set.Fields) descs.push_back(std::make_unique<TKXDBFieldDescriptor>(std::move(d)));
    // The record buffers hold the computed values behind the record.
    for (auto& buffer : recordBuffers_)
        if (buffer && buffer->DataSize() < set.RecordSize) buffer->SetDataSize(set.RecordSize);
    // The buffer size only ever grows here, while recordSize_ follows the new set exactly, even
    // when that is smaller.
    recordBufferSize_ = std::max(recordBufferSize_, set.RecordSize);
    // The old descriptors are destroyed here, so pointers obtained earlier from GetFieldDesc or
    // FindFieldDesc are no longer valid.
    fieldDescs_ = std::move(descs);
    fieldDescsPending_ = false;
    cursorFieldCount_ = static_cast<std::uint16_t>(fieldDescs_.size());
    recordSize_ = static_cast<std::uint16_t>(set.RecordSize);
    hasComputedFields_ = set.HasComputedFields;
    // The active index's key layout points at the descriptors just replaced:
    // it is made again from the new ones, whichever index is active.
    LoadKeyLayout();
}

void TKXDBCursor::SetFieldDefinitions(std::int32_t count, const std::vector<TKXDBFieldDescriptor>& descs) {
    // The list may be longer than count: with 5 descriptors and a count of 3, the first 3 are
    // used. A negative count, one beyond the list or one above the field limit raises an error.
    if (count < 0 || static_cast<std::size_t>(count) > descs.size() || count > KXDB_MAX_FIELD_COUNT)
        kxdb::RaiseError(KXDB_FLDLIMIT, ErrorItems());
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());
    // The fields must be loaded before they are copied into the set, since InstallFieldSet
    // replaces the whole list with what the set holds.
    LoadAllFieldDescs();
    TKXDBCursorFieldSet set = CurrentFieldSet(fieldDescs_, recordSize_, hasComputedFields_);
    checks.SetFieldDefinitions(set, std::vector<TKXDBFieldDescriptor>(descs.begin(), descs.begin() + count));
    // Reached only if the checks raised nothing; until then the work was done on copies and the
    // cursor's fields are unchanged.
    InstallFieldSet(set);
}

// Follows the same steps as SetFieldDefinitions: load, copy, let the checks work on the copy,
// install. The key layout is thus rebuilt here too, and earlier descriptor pointers become
// invalid.
void TKXDBCursor::SetFieldOrigins() {
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());
    LoadAllFieldDescs();
    TKXDBCursorFieldSet set = CurrentFieldSet(fieldDescs_, recordSize_, hasComputedFields_);
    checks.SetFieldOrigins(set, tableName_, databaseManager_->Directory());
    InstallFieldSet(set);
}

// Works on the descriptors passed in and not on the cursor's own fields; the cursor supplies just
// the names and the engine manager for the checks.
std::int32_t TKXDBCursor::CalcIndexPageSize(const std::vector<TKXDBFieldDescriptor>& fieldDescs,
                                           TKXDBIndexDescriptorSlots& indexDescs, std::int32_t indexCount) {
    TKXDBDefinitionChecks checks(GetDatabaseName(), GetDisplayName(), EngineManager());
    return checks.CalcIndexPageSize(fieldDescs, indexDescs, indexCount);
}

}  // namespace kxdb
