#pragma once
// The reference and stamp a BLOB field carries in a record: after the NULL
// byte, a record's field names its BLOB by a positive reference (the block
// in the BLOB file) or, while open in the cursor, by a negated handle
// number; the stamp tells which version of the BLOB the record saw.
#include <cstdint>

#include "engine/storage/files/blob_file.h"
#include "engine/storage/files/record_format.h"

namespace kxdb {

// Offsets inside a BLOB field's data: NULL byte, reference, stamp.
constexpr std::uint32_t kBlobRefOffset = 1;
constexpr std::uint32_t kBlobStampOffset = 5;

inline std::int32_t FieldReference(const TKXDBFieldDescriptor& desc, const std::uint8_t* record) {
    return GetLEInt32(record + desc.Offset + kBlobRefOffset);
}

inline void SetFieldReference(const TKXDBFieldDescriptor& desc, std::uint8_t* record, std::int32_t ref) {
    PutLEInt32(record + desc.Offset + kBlobRefOffset, ref);
}

inline std::int32_t FieldStamp(const TKXDBFieldDescriptor& desc, const std::uint8_t* record) {
    return GetLEInt32(record + desc.Offset + kBlobStampOffset);
}

inline void SetFieldStamp(const TKXDBFieldDescriptor& desc, std::uint8_t* record, std::int32_t stamp) {
    PutLEInt32(record + desc.Offset + kBlobStampOffset, stamp);
}

// The field refers to the handle: negated number, NULL byte from the content.
inline void ReferToHandle(const TKXDBFieldDescriptor& desc, std::uint8_t* record, const TKXDBBlobBuffer& handle) {
    SetFieldReference(desc, record, -static_cast<std::int32_t>(handle.Handle()));
    record[desc.Offset] = handle.Size() > 0 ? 1 : 0;
}

}  // namespace kxdb
