#pragma once
// Records written straight through a table manager, as another session (or
// a later writer) would leave them in the files: used by the cursor tests to
// set up and change tables without the cursor's own write path.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/storage/files/record_format.h"
#include "engine/storage/session/table_manager.h"

namespace kxtest {

// The test table "Schueler": Nr (Integer), Name (String 20).
inline void PutRecordFields(kxdb::TKXDBTableManager& t, std::uint8_t* data, std::int32_t nr,
                            const std::string& name) {
    const kxdb::TKXDBFieldDescriptor* nrDesc = t.GetFieldDesc(1);
    const kxdb::TKXDBFieldDescriptor* nameDesc = t.GetFieldDesc(2);
    std::memset(data + nrDesc->Offset, 0, 1u + nrDesc->PhysicalSize);
    std::memset(data + nameDesc->Offset, 0, 1u + nameDesc->PhysicalSize);
    data[nrDesc->Offset] = 1;
    kxdb::PutLEInt32(data + nrDesc->Offset + 1, nr);
    data[nameDesc->Offset] = 1;
    std::memcpy(data + nameDesc->Offset + 1, name.data(), name.size());
    std::uint8_t hash[16];
    kxdb::ComputeRecordHash(data, t.GetRecordSize(), t.DataFile().FieldDescs(), hash);
    kxdb::SetRecordHashValue(data, hash);
}

// Appends a live record under the table's write lock and flushes, so that
// other sessions see the change through the header counters. Returns the
// record's slot number.
inline std::uint32_t WriteRecord(kxdb::TKXDBTableManager& t, std::int32_t nr, const std::string& name) {
    t.Locks().WriteLock();
    kxdb::TKXDBRecord* rec = nullptr;
    if (!t.DataFile().AllocateRecordSlot(nullptr, rec)) {
        t.Locks().WriteUnlock();
        return 0;
    }
    PutRecordFields(t, rec->Data(), nr, name);
    rec->SetRecordID(static_cast<std::uint32_t>(t.NextRecordID()));
    rec->SetModified(true);
    t.IncRecordCount();
    const std::uint32_t n = rec->BufferNo();
    t.ReleaseRecordBuffer(rec);
    t.FlushBuffers(false, false);
    t.Locks().WriteUnlock();
    return n;
}

// Rewrites record n with new values (new RecordHash) under the write lock.
inline void UpdateRecord(kxdb::TKXDBTableManager& t, std::uint32_t n, std::int32_t nr, const std::string& name) {
    t.Locks().WriteLock();
    kxdb::TKXDBRecord* rec = nullptr;
    while (!t.GetRecordBuffer(nullptr, n, false, kxdb::rdNone, rec)) {
    }
    PutRecordFields(t, rec->Data(), nr, name);
    rec->SetModified(true);
    t.ReleaseRecordBuffer(rec);
    t.MarkHeadersChanged(true, false, false);
    t.FlushBuffers(false, false);
    t.Locks().WriteUnlock();
}

// The Nr and Name of a record image of the test table.
inline std::int32_t RecordNr(kxdb::TKXDBTableManager& t, const std::uint8_t* data) {
    return kxdb::GetLEInt32(data + t.GetFieldDesc(1)->Offset + 1);
}
inline std::string RecordName(kxdb::TKXDBTableManager& t, const std::uint8_t* data) {
    return std::string(reinterpret_cast<const char*>(data + t.GetFieldDesc(2)->Offset + 1));
}

}  // namespace kxtest
