/*
 * Converts field values between an engine cursor's record bytes and the dataset layer's variants,
 * and presents one engine record as a dataset with a single row. Bind supplies the cursor and the
 * current and old buffers; opening then builds the field definitions and the key-field list from
 * the cursor. Reads and writes pass through ReadRecordValue and WriteRecordValue, which choose the
 * byte layout by the field's type and handle blobs through the cursor's blob calls. Fields are
 * addressed throughout by their 1-based position in the cursor, which is stored as each
 * definition's field number. A cursor must be bound before the dataset is opened.
 */
#include "engine/components/base_dataset.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/base/bcd.h"
#include "engine/base/datetime_text.h"
#include "engine/cursor/cursor.h"

namespace kxdb {

using kxplatform::EDatabaseError;
using kxplatform::TGetMode;
using kxplatform::TGetResult;

namespace {

// tableField chooses which of the cursor's two field lists n counts in: the table's own fields or
// the cursor's fields. The same flag must go with n through every later call for that field.
TKXDBFieldDescriptor& FieldDescriptor(TKXDBCursor& cursor, std::int32_t n, bool tableField) {
    TKXDBFieldDescriptor* d = tableField ? cursor.GetTableFieldDesc(n) : cursor.GetFieldDesc(n);
    return *d;  // both raise KXDB_OUTOFRANGE for an unknown field
}

void SetValueBytes(TKXDBCursor& cursor, std::int32_t n, std::uint8_t* record, bool tableField, const void* value) {
    if (tableField) cursor.SetTableFieldData(n, record, value);
    else cursor.SetFieldData(n, record, value);
}

// Opens the blob for reading, copies it whole and releases it again. An empty blob skips the read
// and gives an empty string.
std::string ReadBlobContent(TKXDBCursor& cursor, std::int32_t n, std::uint8_t* record, bool tableField) {
    std::uint32_t size = 0;
    cursor.OpenBlob(n, record, KXDB_BLOB_OPEN_READ, tableField, false, size);
    std::string content;
    try {
        if (size > 0) {
            content.resize(size);
            std::uint32_t read = 0;
            cursor.GetBlob(n, record, 0, content.data(), size, read, tableField);
            // The string is cut to the count GetBlob reported, so no filler zeros remain if fewer
            // bytes arrived than the open announced.
            content.resize(read);
        }
    } catch (...) {
        // The blob opened above must be released on the failure path too, before the error travels
        // on.
        cursor.FreeBlob(n, record, tableField);
        throw;
    }
    cursor.FreeBlob(n, record, tableField);
    return content;
}

void WriteBlobContent(TKXDBCursor& cursor, std::int32_t n, std::uint8_t* record, bool tableField,
                      const std::string& content) {
    std::uint32_t size = 0;
    cursor.OpenBlob(n, record, KXDB_BLOB_OPEN_WRITE, tableField, false, size);
    // Truncating first removes the old content: writing 3 bytes over a 10-byte blob would
    // otherwise leave 7 old bytes behind them. With empty content this is the whole write.
    cursor.TruncateBlob(n, record, 0, tableField);
    if (!content.empty())
        cursor.PutBlob(n, record, 0, content.data(), static_cast<std::uint32_t>(content.size()), tableField);
}

}  // namespace

// Goes through the unpacked TKXDBBCD form, built with the given number of decimals. out must have
// room for kBCDValueSize bytes, as all of them are cleared first.
void CurrencyToNativeBCD(std::int64_t currency, int decimals, std::uint8_t out[34]) {
    std::memset(out, 0, kBCDValueSize);
    TKXDBBCD bcd;
    CurrencyToBCD(static_cast<std::uint8_t>(decimals), bcd, currency);
    BCDToBytes(bcd, out);
}

// Returns false with a Null variant when the field is NULL or its type has no conversion here,
// otherwise true with the converted value. Plain string fields take a short path; the others are
// fetched into a zeroed scratch buffer and decoded by type.
bool ReadRecordValue(TKXDBCursor& cursor, std::int32_t n, std::uint8_t* record, bool tableField, TVariant& value) {
    const TKXDBFieldDescriptor& d = FieldDescriptor(cursor, n, tableField);
    if (d.FieldType == kxftString && d.FieldNo >= 0) {
        // Text is taken from the record itself: behind the NULL flag, up to
        // its first zero or the field's end.
        if (record[d.Offset] == 0) {
            value = TVariant::Null();
            return false;
        }
        // With Offset 10 and PhysicalSize 5, byte 10 is the NULL flag and the text lies in bytes
        // 11 to 15. strnlen keeps the scan inside the field when the text fills it and no zero
        // follows.
        const char* text = reinterpret_cast<const char*>(record + d.Offset + 1);
        value = TVariant(std::string(text, strnlen(text, d.PhysicalSize)));
        return true;
    }
    // The value's bytes, zero-terminated: on the stack unless the field is
    // long (every field of every row a window shows passes here).
    const std::size_t size = std::max<std::size_t>(d.PhysicalSize, 8) + 1;
    std::array<std::uint8_t, 256> small;
    std::vector<std::uint8_t> large;
    std::uint8_t* bytes = small.data();
    // A field of 255 bytes needs 256 with its terminator and still fits the stack array; one of
    // 256 bytes needs 257 and moves to the vector. The minimum of 8 plus 1 leaves room for the
    // widest number decoded below.
    if (size > small.size()) {
        large.resize(size);
        bytes = large.data();
    }
    std::memset(bytes, 0, size);
    bool isNull = true;
    // The descriptor found above is the one GetFieldData would look up again.
    TKXDBCursor::GetFieldDataByDesc(d, record, bytes, isNull);
    if (isNull) {
        value = TVariant::Null();
        return false;
    }
    // The argument only selects the type and width to read. Copying with memcpy avoids reading the
    // byte buffer through a pointer of another type, which alignment and aliasing rules forbid.
    auto as = [bytes](auto v) {
        std::memcpy(&v, bytes, sizeof(v));
        return v;
    };
    switch (d.FieldType) {
        case kxftString:
            value = TVariant(std::string(reinterpret_cast<const char*>(bytes),
                                         strnlen(reinterpret_cast<const char*>(bytes), size)));
            break;
        case kxftDate: value = TVariant::Date(DayNumberToDateTime(as(std::int32_t{}))); break;
        case kxftTime: value = TVariant::Date(TimeMSecsToDateTime(as(std::int32_t{}))); break;
        case kxftTimestamp: value = TVariant::Date(TimestampMSecsToDateTime(as(double{}))); break;
        case kxftBoolean: value = TVariant(as(std::uint16_t{}) != 0); break;
        case kxftSmallInt: value = TVariant::Smallint(as(std::int16_t{})); break;
        case kxftInteger: value = TVariant(static_cast<int>(as(std::int32_t{}))); break;
        case kxftWord: value = TVariant::Word(as(std::uint16_t{})); break;
        case kxftLargeInt: value = TVariant(static_cast<long long>(as(std::int64_t{}))); break;
        case kxftFloat: value = TVariant(as(double{})); break;
        case kxftBCD: value = TVariant::Currency(BCDToCurrency(bytes)); break;
        case kxftBytes:
        case kxftVarBytes:
            value = TVariant::Bytes(std::string(reinterpret_cast<const char*>(bytes), d.PhysicalSize));
            break;
        case kxftBLOB: {
            // The bytes fetched above only settled whether the field is NULL; the content itself
            // comes from the cursor's blob calls. A memo becomes text, any other subtype a byte
            // string.
            std::string content = ReadBlobContent(cursor, n, record, tableField);
            if (d.SubType == kxstMemo) value = TVariant(std::move(content));
            else value = TVariant::Bytes(std::move(content));
            break;
        }
        default: value = TVariant::Null(); return false;
    }
    return true;
}

// The counterpart of ReadRecordValue: encodes the variant into a zeroed scratch buffer and hands
// that to the cursor. Blobs are handled before the null test because a null value is written to
// them as empty content, while other fields receive a null pointer.
void WriteRecordValue(TKXDBCursor& cursor, std::int32_t n, std::uint8_t* record, bool tableField,
                      const TVariant& value) {
    const TKXDBFieldDescriptor& d = FieldDescriptor(cursor, n, tableField);
    if (d.FieldType == kxftBLOB) {
        WriteBlobContent(cursor, n, record, tableField, value.IsNull() ? std::string() : value.AsString());
        return;
    }
    if (value.IsNull()) {
        SetValueBytes(cursor, n, record, tableField, nullptr);
        return;
    }
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(d.PhysicalSize, 8) + 1, 0);
    auto put = [&bytes](auto v) { std::memcpy(bytes.data(), &v, sizeof(v)); };
    switch (d.FieldType) {
        case kxftString: {
            std::string text = value.AsString();
            // Text longer than the field enlarges the scratch buffer, so the copy fits and a
            // terminating zero always follows it.
            if (text.size() >= bytes.size()) bytes.resize(text.size() + 1, 0);
            std::memcpy(bytes.data(), text.data(), text.size());
            break;
        }
        case kxftDate: put(DateTimeToDayNumber(value.AsDateTime())); break;
        case kxftTime: put(DateTimeToTimeMSecs(value.AsDateTime())); break;
        case kxftTimestamp: put(DateTimeToTimestampMSecs(value.AsDateTime())); break;
        case kxftBoolean: put(static_cast<std::uint16_t>(value.AsBoolean() ? 1 : 0)); break;
        case kxftSmallInt: put(static_cast<std::int16_t>(value.AsInt64())); break;
        case kxftInteger: put(static_cast<std::int32_t>(value.AsInt64())); break;
        case kxftWord: put(static_cast<std::uint16_t>(value.AsInt64())); break;
        case kxftLargeInt: put(static_cast<std::int64_t>(value.AsInt64())); break;
        case kxftFloat: put(value.AsFloat()); break;
        case kxftBCD: CurrencyToNativeBCD(value.AsCurrency(), d.Scale, bytes.data()); break;
        case kxftBytes:
        case kxftVarBytes: {
            const std::string& raw = value.RawBytes();
            // Longer input is cut to the field's size and shorter input keeps the buffer's zeros
            // behind it: 2 bytes for a 4-byte field are stored followed by two zeros.
            std::memcpy(bytes.data(), raw.data(), std::min<std::size_t>(raw.size(), d.PhysicalSize));
            break;
        }
        // A type without an encoding leaves the record untouched.
        default: return;
    }
    SetValueBytes(cursor, n, record, tableField, bytes.data());
}

// ---------------------------------------------------------------------------
// TKXDBBaseDataSet
// ---------------------------------------------------------------------------

void TKXDBBaseDataSet::AddFieldDesc(const TKXDBFieldDescription& d, std::int32_t accessNo) {
    // A field whose type has no dataset counterpart gets no definition, so it does not appear in
    // the dataset.
    if (d.DataType == TFieldType::ftUnknown) return;
    kxplatform::TFieldDefs& defs = FieldDefs();
    defs.BeginUpdate();
    try {
        kxplatform::TFieldDef& def = defs.AddFieldDef();
        def.SetName(d.Name);
        def.SetDataType(d.DataType);
        def.SetSize(d.Size);
        // An auto-increment field is never marked required, even when its description says so.
        def.SetRequired(d.Required && d.DataType != TFieldType::ftAutoInc);
        def.SetFieldNo(accessNo);
    } catch (...) {
        // BeginUpdate must be matched by EndUpdate on the failure path as well, or the definitions
        // would stay in their updating state.
        defs.EndUpdate();
        throw;
    }
    defs.EndUpdate();
}

void TKXDBBaseDataSet::AddFieldDescs(TKXDBCursor& cursor, bool tableFields) {
    const std::int32_t count = tableFields ? cursor.GetTableFieldCount() : cursor.CursorFieldCount();
    FieldDefs().Reserve(FieldDefs().Count() + count);
    for (std::int32_t n = 1; n <= count; ++n) {
        const TKXDBFieldDescriptor& d = tableFields ? *cursor.GetTableFieldDesc(n) : *cursor.GetFieldDescByIndex(n);
        // Skipped fields still use up their number: if the second of three fields is hidden, the
        // definitions carry numbers 1 and 3. Those numbers must remain cursor positions, because
        // the value routines pass them straight back to the cursor.
        if (d.Hidden) continue;
        AddFieldDesc(DescribeField(d), n);
    }
}

// ---------------------------------------------------------------------------
// TKXDBRecordDataSet
// ---------------------------------------------------------------------------

TKXDBRecordDataSet::~TKXDBRecordDataSet() {
    // Closing here, while the object is still of this class, lets virtual calls reach its own
    // overrides. Exceptions are swallowed because one leaving a destructor would end the program.
    try {
        Close();
    } catch (...) {
    }
}

// Keeps the buffer pointers as given, so both buffers must stay valid while this binding is used.
// Blob modification marks belong to the previous record and are dropped.
void TKXDBRecordDataSet::Bind(TKXDBCursor* cursor, std::int32_t recordNumber, std::uint8_t* current,
                              std::uint8_t* old) {
    cursor_ = cursor;
    recordNumber_ = recordNumber;
    ClearBlobModified();
    current_ = current;
    old_ = old;
    // This object serves as a marker: GetFieldData recognises a request for old values by its
    // address.
    oldBuffer_ = std::make_unique<TKXDBRecordBuffer>(old);
}

bool TKXDBRecordDataSet::GetActiveRecBuf(std::uint8_t*& buffer) {
    buffer = State() == TDataSetState::dsOldValue ? old_ : current_;
    return true;
}

void TKXDBRecordDataSet::SetFieldValue(TField& field, const TVariant& value) {
    switch (State()) {
        case TDataSetState::dsEdit:
        case TDataSetState::dsInsert:
        case TDataSetState::dsSetKey: TKXDBBaseDataSet::SetFieldValue(field, value); break;
        default: break;  // old values are read-only; browsing writes nothing
    }
}

// keyFields_ holds cursor positions, the same numbering as the field definitions, so the two
// compare directly. Fields numbered 0 or below are never index fields.
bool TKXDBRecordDataSet::IsIndexField(const TField& field) const {
    if (field.FieldNo() <= 0) return false;
    for (std::int32_t k : keyFields_)
        if (k == field.FieldNo()) return true;
    return false;
}

void TKXDBRecordDataSet::ClearFieldDescs() { FieldDefs().Clear(); }

void TKXDBRecordDataSet::InternalOpen() {
    if (cursor_ == nullptr) throw EDatabaseError(dsmsg::NoCursorBound);
    FieldDefs().SetUpdated(false);
    // Key information of the active index (the primary one without).
    const std::uint8_t active = cursor_->ActiveIndex();
    const TKXDBIndexDescriptor& index =
        cursor_->GetIndexDesc(active <= kTextIndexSlot ? active : static_cast<std::uint8_t>(kPrimaryIndexSlot));
    keyFields_.clear();
    for (int i = 0; i < index.KeyFieldCount; ++i) {
        // The index names its fields by FieldNo, which need not equal their position. If the index
        // lists 7 and the third table field has FieldNo 7, then 3 is stored. Entries of 0 or below
        // are skipped.
        const std::int16_t no = index.KeyFields[static_cast<std::size_t>(i)];
        if (no <= 0) continue;
        for (std::int32_t n = 1; n <= cursor_->GetTableFieldCount(); ++n)
            if (cursor_->GetTableFieldDesc(n)->FieldNo == no) keyFields_.push_back(n);
    }
    keyLength_ = index.KeySize;
    keyCaseInsensitive_ = index.CaseInsensitive;
    // Places the dataset before its only row, so the first gmNext delivers it.
    position_ = 0;
}

void TKXDBRecordDataSet::InternalClose() {
    keyFields_.clear();
    keyLength_ = 0;
    keyCaseInsensitive_ = false;
}

void TKXDBRecordDataSet::InternalInitFieldDefs() {
    ClearFieldDescs();
    AddFieldDescs(*cursor_, true);
}

std::unique_ptr<TRecordData> TKXDBRecordDataSet::AllocRecordBuffer() {
    return std::make_unique<TKXDBRecordBuffer>(current_);
}

// position_ is 0 before the row, 1 on it and above 1 after it. From 0, gmNext gives 1 and grOK, a
// second gmNext gives 2 and grEOF, gmPrior returns to 1 with grOK, and another gmPrior gives 0 and
// grBOF. The row buffer is not filled, since GetFieldData reads the bound buffers directly.
TGetResult TKXDBRecordDataSet::GetRecord(TRecordData&, TGetMode mode, bool) {
    if (cursor_ == nullptr) return TGetResult::grError;
    switch (mode) {
        case TGetMode::gmCurrent:
            if (position_ == 1) return TGetResult::grOK;
            return position_ == 0 ? TGetResult::grBOF : TGetResult::grEOF;
        case TGetMode::gmNext:
            ++position_;
            return position_ == 1 ? TGetResult::grOK : TGetResult::grEOF;
        case TGetMode::gmPrior:
            --position_;
            if (position_ < 1) {
                position_ = 0;
                return TGetResult::grBOF;
            }
            return TGetResult::grOK;
    }
    return TGetResult::grError;
}

bool TKXDBRecordDataSet::GetFieldData(const TField& field, const TRecordData& buffer, TVariant& value) {
    if (field.FieldNo() <= 0) return false;
    // The rows of the dataset layer stand for the engine's buffers of the
    // current binding (a new binding may bring other buffers).
    std::uint8_t* record = &buffer == oldBuffer_.get() ? old_ : current_;
    return ReadRecordValue(*cursor_, field.FieldNo(), record, true, value);
}

// Writes go to the bound current buffer whichever row buffer is passed, so the old values are
// never changed from here.
void TKXDBRecordDataSet::SetFieldData(const TField& field, TRecordData&, const TVariant& value) {
    if (field.FieldNo() <= 0) return;
    WriteRecordValue(*cursor_, field.FieldNo(), current_, true, value);
}

// ---------------------------------------------------------------------------
// TKXDBRecord
// ---------------------------------------------------------------------------

namespace components {

// Bind comes first in both cases: InternalOpen throws without a cursor, and Refresh must already
// see the new buffers.
void TKXDBRecord::BindToRecord(TKXDBCursor* cursor, std::int32_t recordNumber, std::uint8_t* current,
                               std::uint8_t* old) {
    if (dataSet_->Active()) {
        dataSet_->Bind(cursor, recordNumber, current, old);
        dataSet_->Refresh();
    } else {
        dataSet_->Bind(cursor, recordNumber, current, old);
        dataSet_->Open();
    }
}

void TKXDBRecord::BeginEdit() { dataSet_->Edit(); }

// Does nothing outside dsEdit. An edit that changed nothing is cancelled instead of posted.
void TKXDBRecord::EndEdit() {
    if (dataSet_->State() != TDataSetState::dsEdit) return;
    if (dataSet_->Modified()) dataSet_->Post();
    else dataSet_->Cancel();
}

bool TKXDBRecord::IsEditing() const { return dataSet_->State() == TDataSetState::dsEdit; }

}  // namespace components

bool TKXDBBaseDataSet::BlobModified(std::int32_t fieldNo) const {
    for (std::int32_t n : modifiedBlobs_)
        if (n == fieldNo) return true;
    return false;
}

void TKXDBBaseDataSet::SetBlobModified(std::int32_t fieldNo) {
    // The check keeps each field number in the list once, however often its blob changes.
    if (!BlobModified(fieldNo)) modifiedBlobs_.push_back(fieldNo);
}

// Announces the change to the dataset layer. A standard exception raised by that notification goes
// to InternalHandleException instead of straight to the code that changed the blob.
void TKXDBBaseDataSet::BlobFieldChanged(const TField& field) {
    try {
        DataEvent(kxplatform::TDataEvent::deFieldChange, &field);
    } catch (const std::exception& e) {
        InternalHandleException(e);
    }
}

}  // namespace kxdb
