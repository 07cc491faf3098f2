#pragma once
// The base of the engine's datasets, the record buffer they share, the value
// conversion between record images and the dataset layer's values, and the
// single-record dataset that trigger and error handlers work on.
//
// Record buffer: TKXDBRecordBuffer is one row of the dataset layer. Its record
// image is exactly the cursor's record (the 25-byte record header, then per
// field a NULL byte and the value); the dataset layer's own parts (calculated
// values, bookmark and bookmark flag) live in the TRecordData it derives from,
// and the logical record number beside the image. The image is either owned
// (cursor-backed datasets: zero-filled at allocation) or the engine's own
// buffer (the trigger record).
//
// Field numbering: a data field's FieldNo is the position of its descriptor
// among the cursor's fields (the numbering GetFieldData takes); the table
// field numbers of the descriptors stay in the engine definitions only.
//
// Invariants:
//  1. Values travel as TVariant: strings as Windows-1252 bytes, dates and
//     times as days since 1899-12-30, BCD as currency (ten-thousandths),
//     BLOBs as their whole content.
//  2. Reading never changes a buffer; writing goes through the cursor's
//     SetFieldData, which trims, applies the character case and sets the NULL
//     byte.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/sync.h"
#include "engine/components/field_index_defs.h"
#include "platform/dataset/db_dataset.h"

namespace kxdb {

class TKXDBCursor;
struct TKXDBFieldDescriptor;

using kxplatform::TDataSetState;
using kxplatform::TField;
using kxplatform::TRecordData;
using kxplatform::TVariant;

// Texts of the dataset components' misuse errors (EDatabaseError).
namespace dsmsg {
inline constexpr const char* NoTableHandle = "Error creating table handle";
inline constexpr const char* NotInIndex = "Field '%s' is not in the current index";
inline constexpr const char* MissingTableName = "Missing table name";
inline constexpr const char* OnePrimaryIndex = "Only one primary index allowed per table";
inline constexpr const char* NoCursorBound = "Kein Datensatz gebunden";
inline constexpr const char* TooManyFieldDefs = "Zu viele Felddefinitionen (h\xf6" "chstens %s)";
inline constexpr const char* TooManyIndexDefs = "Zu viele Indexdefinitionen (h\xf6" "chstens %s)";
inline constexpr const char* BadDelimiter =
    "Das Zeichen %s kann nicht als Trennzeichen dienen: Anf\xfchrungszeichen, Zeilenenden, das Leerzeichen, das "
    "Nullzeichen, das Dezimaltrennzeichen und die Zeichen des Datums- und Zeitformats sind nicht erlaubt";
}  // namespace dsmsg

// One row of an engine dataset.
struct TKXDBRecordBuffer : TRecordData {
    explicit TKXDBRecordBuffer(std::size_t size) : Image(size, 0) {}
    explicit TKXDBRecordBuffer(std::uint8_t* external) : External(external) {}
    std::uint8_t* Data() { return External != nullptr ? External : Image.data(); }
    const std::uint8_t* Data() const { return External != nullptr ? External : Image.data(); }

    std::vector<std::uint8_t> Image;
    std::uint8_t* External = nullptr;
    std::int32_t RecNo = 0;
};

// Reads field n (cursor numbering, or the table's with tableField) of the
// record image as a value of the field's kind; false when it is NULL. BLOB
// contents are read through a handle that is released again.
bool ReadRecordValue(TKXDBCursor& cursor, std::int32_t n, std::uint8_t* record, bool tableField, TVariant& value);
// Writes the value (NULL: an empty value) into field n of the record image.
// A BLOB field gets a write handle holding the new content; it stays open
// until the record is posted or cancelled.
void WriteRecordValue(TKXDBCursor& cursor, std::int32_t n, std::uint8_t* record, bool tableField,
                      const TVariant& value);
// The 34-byte BCD of a currency value with the given decimal places and
// precision 32 (the native form of a BCD field's value).
void CurrencyToNativeBCD(std::int64_t currency, int decimals, std::uint8_t out[34]);

// ---------------------------------------------------------------------------
// Base dataset
// ---------------------------------------------------------------------------

class TKXDBBaseDataSet : public kxplatform::TDataSet {
public:
    using TDataSet::GetActiveRecBuf;

    // The record image of the current state's buffer; false when there is
    // none.
    virtual bool GetActiveRecBuf(std::uint8_t*& buffer) = 0;
    // Adds one field definition (the dataset layer's) from a descriptor's
    // values; accessNo is the number the dataset reads the field by. Unknown
    // types are left out; an auto-increment field is never required.
    virtual void AddFieldDesc(const TKXDBFieldDescription& description, std::int32_t accessNo);

    // The cursor whose record images the dataset shows (null when none).
    virtual TKXDBCursor* RecordCursor() const = 0;
    // BLOB fields written in the current edit (their handles stay open until
    // the record is posted or cancelled).
    bool BlobModified(std::int32_t fieldNo) const;
    void SetBlobModified(std::int32_t fieldNo);
    void ClearBlobModified() { modifiedBlobs_.clear(); }
    const std::vector<std::int32_t>& ModifiedBlobs() const { return modifiedBlobs_; }
    // A stream wrote the field: the data links are told; an exception there
    // goes to the dataset's exception handling.
    void BlobFieldChanged(const TField& field);

protected:
    // Field definitions of every descriptor 1..count that is not hidden.
    void AddFieldDescs(TKXDBCursor& cursor, bool tableFields);

private:
    std::vector<std::int32_t> modifiedBlobs_;
};

// ---------------------------------------------------------------------------
// Trigger record
// ---------------------------------------------------------------------------

// A dataset of exactly one record: the record the engine is inserting,
// updating or deleting, read and written in the engine's own buffers.
class TKXDBRecordDataSet : public TKXDBBaseDataSet {
public:
    TKXDBRecordDataSet() = default;
    ~TKXDBRecordDataSet() override;

    // REQUIRES: the buffers are the cursor's record size and outlive the
    // binding.
    void Bind(TKXDBCursor* cursor, std::int32_t recordNumber, std::uint8_t* current, std::uint8_t* old);
    TKXDBCursor* Cursor() const { return cursor_; }
    TKXDBCursor* RecordCursor() const override { return cursor_; }

    bool GetActiveRecBuf(std::uint8_t*& buffer) override;
    int RecordCount() const override { return 1; }
    int RecNo() const override { return recordNumber_; }
    bool CanModify() const override { return true; }
    // Only in edit, insert or set-key state; ignored in every other state.
    void SetFieldValue(TField& field, const TVariant& value) override;
    // Whether the field is a key field of the cursor's active index.
    bool IsIndexField(const TField& field) const;
    // Clears the dataset layer's field definitions.
    virtual void ClearFieldDescs();

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return cursor_ != nullptr; }
    void InternalInitFieldDefs() override;
    std::unique_ptr<TRecordData> AllocRecordBuffer() override;
    kxplatform::TGetResult GetRecord(TRecordData& buffer, kxplatform::TGetMode mode, bool doCheck) override;
    void InternalFirst() override { position_ = 0; }
    void InternalLast() override { position_ = 2; }
    bool GetFieldData(const TField& field, const TRecordData& buffer, TVariant& value) override;
    void SetFieldData(const TField& field, TRecordData& buffer, const TVariant& value) override;
    void InternalInitRecord(TRecordData&) override {}
    void InternalPost() override {}
    void InternalDelete() override {}
    void InternalGotoBookmark(const kxplatform::TBookmark&) override {}
    void InternalHandleException(const std::exception&) override {}
    TRecordData* GetOldValueBuffer() override { return oldBuffer_.get(); }

private:
    TKXDBCursor* cursor_ = nullptr;
    std::int32_t recordNumber_ = 0;
    std::uint8_t* current_ = nullptr;
    std::uint8_t* old_ = nullptr;
    std::unique_ptr<TKXDBRecordBuffer> oldBuffer_;
    int position_ = 0;  // 0 before the record, 1 on it, 2 after it
    std::vector<std::int32_t> keyFields_;
    std::uint16_t keyLength_ = 0;
    bool keyCaseInsensitive_ = false;
};

// What a trigger or error handler gets: the record and its dataset. It lives
// in a namespace of its own because the storage layer's record buffer
// carries the same name.
namespace components {
class TKXDBRecord : public TKXDBBaseObject {
public:
    TKXDBRecord() : dataSet_(std::make_unique<TKXDBRecordDataSet>()) {}

    // Binds the dataset to the record (opened when closed, refreshed when
    // open).
    void BindToRecord(TKXDBCursor* cursor, std::int32_t recordNumber, std::uint8_t* current, std::uint8_t* old);
    void BeginEdit();
    // Posts a modified edit, cancels an unmodified one.
    void EndEdit();
    bool IsEditing() const;
    TKXDBRecordDataSet& DataSet() const { return *dataSet_; }

private:
    std::unique_ptr<TKXDBRecordDataSet> dataSet_;
};
}  // namespace components

}  // namespace kxdb
