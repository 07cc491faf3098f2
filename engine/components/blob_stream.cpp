/*
 * Moves the bytes of a BLOB field between callers and the cursor's BLOB handle for the record
 * image that is active at construction. The constructor opens a handle, or joins the one that an
 * earlier writing stream of the same edit left open. Read, Write, Seek and the sizing calls then
 * share position_ on that handle, and successful changes set written_. The destructor uses
 * written_ to decide whether the handle is released or stays open for the edit, and whether the
 * dataset is notified.
 */
#include "engine/components/blob_stream.h"

#include <algorithm>
#include <limits>

#include "engine/components/dataset_core.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/files/blob_file.h"

namespace kxdb {

using kxplatform::EDatabaseError;
using kxplatform::FormatMessage;

namespace {
// The dataset's list of modified BLOBs belongs to the current edit, so it does not apply to the
// rows shown in these states.
bool ReadOnlyState(TDataSetState s) { return s == TDataSetState::dsFilter || s == TDataSetState::dsOldValue; }

// Positions are 64-bit but the cursor takes 32-bit offsets. Values out of range are pinned, so
// 4294967296 becomes 4294967295 instead of wrapping to 0.
std::uint32_t Offset(std::int64_t position) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(position, 0, std::numeric_limits<std::uint32_t>::max()));
}
}  // namespace

TKXDBBlobStream::TKXDBBlobStream(TField& field, TBlobStreamMode mode) : field_(field) {
    // 1.
    dataSet_ = dynamic_cast<TKXDBBaseDataSet*>(field.DataSet());
    if (dataSet_ == nullptr || !field.IsBlob()) throw EDatabaseError(FormatMessage(kxplatform::msg::FieldReadOnly, {field.DisplayName()}));
    cursor_ = dataSet_->RecordCursor();
    fieldNo_ = field.FieldNo();
    // The stream stays unopened here without raising, and the destructor then has nothing to
    // release.
    if (cursor_ == nullptr || fieldNo_ <= 0 || !dataSet_->GetActiveRecBuf(record_)) return;
    // 2.
    const TDataSetState state = dataSet_->State();
    const bool modified = Modified();
    writable_ = mode != TBlobStreamMode::bmRead;
    // A field already written in this edit skips this block, because its open handle holds the new
    // content.
    if (ReadOnlyState(state) || !modified) {
        std::uint8_t openMode = KXDB_BLOB_OPEN_READ;
        if (writable_) {
            if (field.ReadOnly())
                throw EDatabaseError(FormatMessage(kxplatform::msg::FieldReadOnly, {field.DisplayName()}));
            const bool editing = state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
            if (!editing && dynamic_cast<TKXDBDataSet*>(dataSet_) != nullptr)
                throw EDatabaseError(kxplatform::msg::NotEditing);
            if (editing) openMode = KXDB_BLOB_OPEN_WRITE;
            else writable_ = false;  // a trigger's record outside an edit reads only
        }
        std::uint32_t size = 0;
        cursor_->OpenBlob(fieldNo_, record_, openMode, false, false, size);
    }
    // 3.
    opened_ = true;
    // Emptying counts as writing, so a bmWrite stream closed without any Write still leaves the
    // field changed.
    if (mode == TBlobStreamMode::bmWrite && writable_) {
        cursor_->TruncateBlob(fieldNo_, record_, 0, false);
        written_ = true;
    }
}

TKXDBBlobStream::~TKXDBBlobStream() {
    if (!opened_) return;
    try {
        // The mark must come before the test below: Modified() then keeps a written handle open
        // outside the read-only states, while a stream that only read frees its own.
        if (written_) dataSet_->SetBlobModified(fieldNo_);
        if (ReadOnlyState(dataSet_->State()) || !Modified()) cursor_->FreeBlob(fieldNo_, record_, false);
    } catch (...) {
    }
    if (written_) dataSet_->BlobFieldChanged(field_);
}

bool TKXDBBlobStream::Modified() const {
    return !ReadOnlyState(dataSet_->State()) && dataSet_->BlobModified(fieldNo_);
}

std::int32_t TKXDBBlobStream::Read(void* buffer, std::int32_t count) {
    if (!opened_ || count <= 0) return 0;
    std::uint32_t read = 0;
    cursor_->GetBlob(fieldNo_, record_, Offset(position_), buffer, static_cast<std::uint32_t>(count), read, false);
    position_ += read;
    return static_cast<std::int32_t>(read);
}

std::int32_t TKXDBBlobStream::Write(const void* buffer, std::int32_t count) {
    if (!opened_ || !writable_ || count < 0) return 0;
    cursor_->PutBlob(fieldNo_, record_, Offset(position_), buffer, static_cast<std::uint32_t>(count), false);
    position_ += count;
    written_ = true;
    return count;
}

// With soEnd the offset is added to the size, so -4 on a 10-byte BLOB gives 6. Results below zero
// become 0, but a position past the end is kept.
std::int64_t TKXDBBlobStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    if (!opened_) return 0;
    switch (origin) {
        case TSeekOrigin::soBeginning: position_ = offset; break;
        case TSeekOrigin::soCurrent: position_ += offset; break;
        case TSeekOrigin::soEnd: position_ = Size() + offset; break;
    }
    if (position_ < 0) position_ = 0;
    return position_;
}

void TKXDBBlobStream::SetSize(std::int64_t size) {
    if (!opened_ || !writable_ || size < 0) return;
    const std::int64_t current = Size();
    // The cursor cuts or extends with zeros.
    if (size != current) cursor_->TruncateBlob(fieldNo_, record_, Offset(size), false);
    // Set even when the size already matches, so the field counts as modified either way.
    written_ = true;
}

void TKXDBBlobStream::Truncate() {
    if (!opened_ || !writable_) return;
    cursor_->TruncateBlob(fieldNo_, record_, Offset(position_), false);
    written_ = true;
}

std::int64_t TKXDBBlobStream::Size() {
    if (!opened_) return 0;
    std::uint32_t size = 0;
    cursor_->GetBlobSize(fieldNo_, record_, size, false);
    return size;
}

std::string TKXDBBlobStream::ReadRest() {
    std::string out;
    const std::int64_t rest = Size() - position_;
    if (rest <= 0) return out;
    out.resize(static_cast<std::size_t>(rest));
    // Read may deliver fewer bytes than asked for, so the string is cut to the count it returns.
    out.resize(static_cast<std::size_t>(Read(out.data(), static_cast<std::int32_t>(rest))));
    return out;
}

}  // namespace kxdb
