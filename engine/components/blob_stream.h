#pragma once
// TKXDBBlobStream: the stream through which a BLOB or memo field of an engine
// dataset is read and written in place, through the cursor's BLOB handles.
//
// Invariants:
//  1. A stream works on the record buffer that was active when it was made
//     (the edited row, the filter or old-value row, a trigger's record).
//  2. The first writing stream of an edit opens the field's BLOB handle;
//     once it wrote, the field counts as modified and its handle stays open
//     until the record is posted or cancelled, so later streams of the same
//     edit (reading or writing) use that handle and see what was written.
//  3. A stream that could not be opened reads and writes nothing (0).
#include <cstdint>
#include <string>

#include "engine/components/base_dataset.h"

namespace kxdb {

enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };
enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TKXDBBlobStream {
public:
    // REQUIRES: field is a BLOB field of an engine dataset. Writing modes
    // raise "Field '%s' cannot be modified" for a read-only field and, on a
    // cursor-backed dataset outside edit and insert, "Dataset is not in edit
    // or insert mode"; the record dataset of a trigger then reads only. A
    // write-mode stream starts empty.
    TKXDBBlobStream(TField& field, TBlobStreamMode mode);
    ~TKXDBBlobStream();
    TKXDBBlobStream(const TKXDBBlobStream&) = delete;
    TKXDBBlobStream& operator=(const TKXDBBlobStream&) = delete;

    // Bytes read from the position on; the position moves on by them.
    std::int32_t Read(void* buffer, std::int32_t count);
    // Writes at the position, growing the BLOB as needed.
    std::int32_t Write(const void* buffer, std::int32_t count);
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin);
    // Larger: extended with zeros; smaller: cut.
    void SetSize(std::int64_t size);
    // Cuts the BLOB at the position.
    void Truncate();
    std::int64_t Size();
    std::int64_t Position() const { return position_; }
    bool Opened() const { return opened_; }
    // The rest of the BLOB from the position on.
    std::string ReadRest();

private:
    bool Modified() const;

    TField& field_;
    TKXDBBaseDataSet* dataSet_ = nullptr;
    TKXDBCursor* cursor_ = nullptr;
    std::uint8_t* record_ = nullptr;
    std::int32_t fieldNo_ = 0;
    bool opened_ = false;
    bool written_ = false;
    bool writable_ = false;
    std::int64_t position_ = 0;
};

}  // namespace kxdb
