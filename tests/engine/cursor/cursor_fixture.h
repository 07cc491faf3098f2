#pragma once
// Shared set-up of the cursor tests: a private database folder, a started
// engine of the test's own, one session with the database "Schule" on the
// folder, and a helper that creates a table from a short list of fields and
// indexes.
//
// Tables are made through the table manager directly (definition checked and
// completed by the definition checks first), so the cursor tests do not
// depend on the cursor's own table creation. After CreateTestTable the table
// is closed again and only its files remain.
//
// Usage:
//     class MyTest : public kxtest::CursorFixture {};
//     TEST_F(MyTest, X) {
//         CreateTestTable("Schueler", {{"Nr", kxftInteger}, {"Name", kxftString, 20}},
//                         {{"NachName", {2}}});
//         ...
//     }
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/base/field_types.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/maintenance/definition_checks.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/table_manager.h"
#include "support/temp_dir.h"

namespace kxtest {

// One field of a test table. Field numbers follow the list position (1..n).
struct FieldSpec {
    FieldSpec(std::string name, kxdb::EngineFieldType type, std::uint16_t size = 0,
              kxdb::EngineFieldSubtype subType = kxdb::kxstNone, bool required = false,
              std::string defaultValue = {})
        : Name(std::move(name)), Type(type), Size(size), SubType(subType), Required(required),
          DefaultValue(std::move(defaultValue)) {}
    std::string Name;
    kxdb::EngineFieldType Type = kxdb::kxftNone;
    std::uint16_t Size = 0;
    kxdb::EngineFieldSubtype SubType = kxdb::kxstNone;
    bool Required = false;
    std::string DefaultValue;
};

// One index of a test table: key field numbers (1-based positions, -1 for
// RecordID, -2 for RecordHash) and its flags.
struct IndexSpec {
    IndexSpec() = default;
    IndexSpec(std::string name, std::vector<std::int16_t> fields, bool unique = false, bool caseInsensitive = false,
              bool descending = false)
        : Name(std::move(name)), Fields(std::move(fields)), Unique(unique), CaseInsensitive(caseInsensitive),
          Descending(descending) {}
    std::string Name;
    std::vector<std::int16_t> Fields;
    bool Unique = false;
    bool CaseInsensitive = false;
    bool Descending = false;
};

// Field descriptors numbered by position, not yet checked.
inline std::vector<kxdb::TKXDBFieldDescriptor> MakeFieldDescs(const std::vector<FieldSpec>& fields) {
    std::vector<kxdb::TKXDBFieldDescriptor> descs;
    descs.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        kxdb::TKXDBFieldDescriptor d;
        d.FieldNo = static_cast<std::int16_t>(i + 1);
        d.Name = fields[i].Name;
        d.FieldType = fields[i].Type;
        d.SubType = fields[i].SubType;
        d.Size = fields[i].Size;
        d.Required = fields[i].Required;
        d.DefaultValue = fields[i].DefaultValue;
        descs.push_back(d);
    }
    return descs;
}

inline kxdb::TKXDBIndexDescriptor MakeIndexDesc(const IndexSpec& spec) {
    kxdb::TKXDBIndexDescriptor d;
    d.Name = spec.Name;
    d.Unique = spec.Unique;
    d.CaseInsensitive = spec.CaseInsensitive;
    d.Descending = spec.Descending;
    for (std::size_t i = 0; i < spec.Fields.size() && i < d.KeyFields.size(); ++i) d.KeyFields[i] = spec.Fields[i];
    d.KeyFieldCount = static_cast<std::uint8_t>(spec.Fields.size());
    return d;
}

// A table definition from the lists: the primary index (empty field list:
// the RecordID index) in slot 0, the secondary indexes in slots 1..n, the
// text index on textFields (none when empty). Not yet checked.
inline kxdb::TKXDBTableDefinition MakeTableDefinition(const std::vector<FieldSpec>& fields,
                                                      const std::vector<IndexSpec>& secondaries = {},
                                                      const IndexSpec& primary = {},
                                                      const std::vector<std::int16_t>& textFields = {}) {
    kxdb::TKXDBTableDefinition def;
    def.Fields = MakeFieldDescs(fields);
    if (!primary.Fields.empty()) {
        def.Indexes[kxdb::kPrimaryIndexSlot] = MakeIndexDesc(primary);
        def.Indexes[kxdb::kPrimaryIndexSlot].Unique = true;
    }
    for (std::size_t i = 0; i < secondaries.size(); ++i) def.Indexes[i + 1] = MakeIndexDesc(secondaries[i]);
    def.SecondaryIndexCount = static_cast<std::uint8_t>(secondaries.size());
    for (std::size_t i = 0; i < textFields.size(); ++i) def.Indexes[kxdb::kTextIndexSlot].KeyFields[i] = textFields[i];
    return def;
}

class CursorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        kxdb::SetPendingOSErrorCode(0);
        engine.Startup("kxdb.lck");
        session = engine.CreateSessionManager();
        kxdb::InstallDatabaseManagerFactory(*session);
        db = OpenDatabase(session);
    }

    void TearDown() override {
        for (kxdb::TKXDBCursor* c : openedCursors_) c->Destroy();
        openedCursors_.clear();
        engine.FreeAllSessionManagers();
        engine.Shutdown();
    }

    // An open cursor on table, destroyed when the test ends (or earlier by
    // CloseTableCursor).
    kxdb::TKXDBCursor* OpenTableCursor(const std::string& table, kxdb::TKXDBDatabaseManager* database = nullptr) {
        kxdb::TKXDBCursor* c = kxdb::TKXDBCursor::Create(database ? *database : *db);
        c->SetTableName(table);
        c->OpenCursor();
        openedCursors_.push_back(c);
        return c;
    }
    void CloseTableCursor(kxdb::TKXDBCursor* c) {
        std::erase(openedCursors_, c);
        c->Destroy();
    }

    // A database on the test folder for the given session (another session
    // gives a second, independent view of the same files).
    kxdb::TKXDBDatabaseManager* OpenDatabase(kxdb::TKXDBSessionManager* s, const std::string& name = "Schule",
                                             const std::string& directory = {}) {
        auto* database = static_cast<kxdb::TKXDBDatabaseManager*>(
            s->OpenDataDir(name, directory.empty() ? dir.path() : directory, false, false, false));
        database->TableManagerFactory = kxdb::TKXDBTableManager::Factory();
        return database;
    }

    // A second session of the same engine with its own database on the folder.
    kxdb::TKXDBDatabaseManager* OpenSecondSession() {
        kxdb::TKXDBSessionManager* other = engine.CreateSessionManager();
        kxdb::InstallDatabaseManagerFactory(*other);
        return OpenDatabase(other);
    }

    // Checks and completes the definition (offsets, key sizes, text index),
    // creates the table's files in the database and closes the table again.
    void CreateTable(const std::string& name, kxdb::TKXDBTableDefinition def,
                     kxdb::TKXDBDatabaseManager* database = nullptr) {
        if (database == nullptr) database = db;
        kxdb::TKXDBDefinitionChecks checks(database->GetDatabaseName(), name, engine);
        kxdb::TKXDBIndexDescriptorSlots slots = def.Indexes;
        checks.ValidateTableDefinition(def.LocaleID, def.Encrypted, def.Password, def.IndexPageSize,
                                       def.BlobBlockSize, def.LastAutoInc, def.Fields, def.SecondaryIndexCount,
                                       slots);
        def.Indexes = slots;
        kxdb::TKXDBDatabaseTable* table =
            database->CreateTableManager(name, true, false, [&](kxdb::TKXDBDatabaseTable& t) {
                static_cast<kxdb::TKXDBTableManager&>(t).CreateTable(def);
            });
        database->CloseTable(table, true, false, false, false);
    }

    // The short form: fields, secondary indexes, primary index.
    void CreateTestTable(const std::string& name, const std::vector<FieldSpec>& fields,
                         const std::vector<IndexSpec>& secondaries = {}, const IndexSpec& primary = {}) {
        CreateTable(name, MakeTableDefinition(fields, secondaries, primary));
    }

    // The table's manager, opened (counted) through the database.
    kxdb::TKXDBTableManager* OpenTableManager(const std::string& name, bool exclusive = false,
                                              kxdb::TKXDBDatabaseManager* database = nullptr) {
        if (database == nullptr) database = db;
        return static_cast<kxdb::TKXDBTableManager*>(
            database->OpenTable(name, "", exclusive, false, false, false, false, true));
    }
    void CloseTableManager(kxdb::TKXDBTableManager* table, kxdb::TKXDBDatabaseManager* database = nullptr) {
        if (database == nullptr) database = db;
        database->CloseTable(table, true, false, false, false);
    }

    bool FileExists(const std::string& fileName) const { return std::filesystem::exists(dir.file(fileName)); }

    // The engine error code an action raises (0 when it raises none).
    static std::uint16_t ErrorCodeOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const kxdb::EKXDBEngineError& e) {
            return e.ErrorCode();
        }
        return 0;
    }

    kxtest::TempDir dir;
    kxdb::TKXDBEngineManager engine;
    kxdb::TKXDBSessionManager* session = nullptr;
    kxdb::TKXDBDatabaseManager* db = nullptr;

private:
    std::vector<kxdb::TKXDBCursor*> openedCursors_;
};

}  // namespace kxtest
