#pragma once
// A small pupil table for the tests of the storage layer, and the plain record
// access they use before the cursor exists: Nr integer (data at 26), Name
// string 20 (data at 31), optionally a BLOB field Foto; one secondary index on
// Name. Used by test programs and by the helper programs they start.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/table_manager.h"

namespace kxtest {

inline kxdb::TKXDBFieldDescriptor Field(const std::string& name, kxdb::EngineFieldType type,
                                        std::uint16_t size = 0, kxdb::EngineFieldSubtype sub = 0) {
    kxdb::TKXDBFieldDescriptor d;
    d.Name = name;
    d.FieldType = type;
    d.SubType = sub;
    d.Size = size;
    d.DerivePhysical();
    return d;
}

// Numbers the fields and lays them out one after the other behind the record header.
inline std::vector<kxdb::TKXDBFieldDescriptor> Layout(std::vector<kxdb::TKXDBFieldDescriptor> descs) {
    std::uint32_t offset = kxdb::KXDB_RECORD_HEADER_SIZE;
    for (std::size_t i = 0; i < descs.size(); ++i) {
        descs[i].FieldNo = static_cast<std::int16_t>(i + 1);
        descs[i].Offset = static_cast<std::uint16_t>(offset);
        offset += descs[i].PhysicalSize + 1u;
    }
    return descs;
}

inline kxdb::TKXDBTableDefinition SchoolTable(bool withBlob) {
    kxdb::TKXDBTableDefinition def;
    def.UserMajorVersion = 3;
    def.UserMinorVersion = 7;
    def.Description = "Sch\xFClerdaten";
    def.IndexPageSize = 1024;
    def.BlobBlockSize = 512;
    def.LastAutoInc = 41;
    std::vector<kxdb::TKXDBFieldDescriptor> fields = {Field("Nr", kxdb::kxftInteger),
                                                      Field("Name", kxdb::kxftString, 20)};
    if (withBlob) fields.push_back(Field("Foto", kxdb::kxftBLOB, 0, kxdb::kxstGraphic));
    def.Fields = Layout(fields);
    kxdb::TKXDBIndexDescriptor byName;
    byName.Name = "NachName";
    byName.KeyFieldCount = 1;
    byName.KeyFields[0] = 2;
    byName.KeySize = 26;
    def.Indexes[1] = byName;
    def.SecondaryIndexCount = 1;
    return def;
}

// Opens the database on directory through the session, with real table managers.
inline kxdb::TKXDBDatabaseManager* OpenSchoolDatabase(kxdb::TKXDBSessionManager* session,
                                                      const std::string& directory, bool keepTablesOpen = false) {
    auto* db = static_cast<kxdb::TKXDBDatabaseManager*>(
        session->OpenDataDir("Schule", directory, keepTablesOpen, false, false));
    db->TableManagerFactory = kxdb::TKXDBTableManager::Factory();
    return db;
}

inline kxdb::TKXDBTableManager* OpenSchoolTable(kxdb::TKXDBDatabaseManager* db, bool exclusive = false,
                                                const std::string& name = "Schueler", bool temporary = false) {
    return static_cast<kxdb::TKXDBTableManager*>(
        db->OpenTable(name, "", exclusive, temporary, false, false, false, true));
}

// Appends a record (Nr, Name) and writes it out; returns its slot.
inline std::uint32_t AddSchoolRecord(kxdb::TKXDBTableManager& t, std::int32_t nr, const std::string& name) {
    kxdb::TKXDBRecord* rec = nullptr;
    if (!t.DataFile().AllocateRecordSlot(nullptr, rec)) return 0;
    std::uint8_t* data = rec->Data();
    data[25] = 1;
    std::memcpy(data + 26, &nr, 4);
    data[30] = 1;
    std::memcpy(data + 31, name.data(), name.size());
    rec->SetRecordID(static_cast<std::uint32_t>(t.NextRecordID()));
    rec->SetModified(true);
    t.IncRecordCount();
    const std::uint32_t n = rec->BufferNo();
    t.ReleaseRecordBuffer(rec);
    t.FlushBuffers(false, false);
    return n;
}

// The Name of the record in slot n ("" when the slot cannot be read).
inline std::string SchoolRecordName(kxdb::TKXDBTableManager& t, std::uint32_t n) {
    kxdb::TKXDBRecord* rec = nullptr;
    if (!t.GetRecordBuffer(nullptr, n, false, kxdb::rdNone, rec)) return "";
    std::string name(reinterpret_cast<const char*>(rec->Data() + 31));
    t.ReleaseRecordBuffer(rec);
    return name;
}

}  // namespace kxtest
