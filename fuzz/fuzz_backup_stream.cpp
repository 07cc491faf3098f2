// Fuzz target: table streams and backup files that were damaged on their
// way (a stick, a mail, another program).
//
// At start-up the target creates table "T" in the in-memory database: Nr
// (Integer, unique primary), Name (String 20), Note (Float), Geburt (Date),
// Akte (memo BLOB). Each input starts with a selector byte:
//   bits 0-1 = 0, 1, 2  the rest is a table stream loaded into "T" in that
//                       mode (TKXDBCursor::LoadFromStream); the table is
//                       emptied again afterwards
//   bits 0-1 = 3        the rest is a backup file, written to a temporary
//                       file and restored into the database for table "R"
//                       only (the seed table is never replaced)
// A stream or backup whose digest does not match must change nothing; a
// damaged file must end in an engine error or a failed restore. A crash, a
// sanitizer report, a hang or another exception is a finding; so is a
// stream that fails and still left records in "T".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/base/errors.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/table_manager.h"

using namespace kxdb;

namespace {

struct State {
    TKXDBEngineManager engine;
    TKXDBDatabaseManager* db = nullptr;
    TKXDBCursor* cursor = nullptr;
    std::string file;
};

State& S() {
    static State* state = new State;  // lives until the process ends
    return *state;
}

void Setup() {
    State& s = S();
    s.engine.Startup("kxdb.lck");
    TKXDBSessionManager* session = s.engine.CreateSessionManager();
    InstallDatabaseManagerFactory(*session);
    s.db = static_cast<TKXDBDatabaseManager*>(session->OpenDataDir("Memory", "", false, false, false));
    s.db->TableManagerFactory = TKXDBTableManager::Factory();
    std::vector<TKXDBFieldDescriptor> fields(5);
    const char* names[5] = {"Nr", "Name", "Note", "Geburt", "Akte"};
    const EngineFieldType types[5] = {kxftInteger, kxftString, kxftFloat, kxftDate, kxftBLOB};
    for (int i = 0; i < 5; ++i) {
        fields[static_cast<std::size_t>(i)].FieldNo = static_cast<std::int16_t>(i + 1);
        fields[static_cast<std::size_t>(i)].Name = names[i];
        fields[static_cast<std::size_t>(i)].FieldType = types[i];
    }
    fields[1].Size = 20;
    fields[4].SubType = kxstMemo;
    TKXDBIndexDescriptorSlots indexes{};
    indexes[0].Unique = true;
    indexes[0].KeyFieldCount = 1;
    indexes[0].KeyFields[0] = 1;
    s.cursor = TKXDBCursor::Create(*s.db);
    s.cursor->SetTableName("T");
    s.cursor->SetExclusive(true);
    s.cursor->CreateTable(0, 1, 0, false, "", "Fuzz", 1024, 256, 0, nullptr, {}, {}, true, fields, 0, indexes, true);
    char name[] = "/tmp/kx_fuzz_backup_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    s.file = name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (Setup(), true);
    (void)ready;
    if (size == 0 || size > (1u << 20)) return 0;
    State& s = S();
    const int selector = data[0] & 3;
    if (selector == 3) {
        std::FILE* f = std::fopen(s.file.c_str(), "wb");
        if (f == nullptr) std::abort();
        if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
        try {
            std::string description;
            std::vector<std::string> names;
            double created = 0;
            s.db->GetBackupInfo(s.file, description, names, created);
            s.db->Restore(s.file, {"R"}, false, false);
        } catch (const EKXDBEngineError&) {
        }
        return 0;
    }
    bool failed = false;
    try {
        s.cursor->LoadFromStream(data + 1, static_cast<std::int64_t>(size - 1), false, false,
                                 static_cast<std::uint8_t>(selector));
    } catch (const EKXDBEngineError& e) {
        failed = true;
        // A malformed stream is refused before the first record is applied.
        if (e.ErrorCode() == KXDB_LOADSTREAMERROR && s.cursor->GetRecordCount() > 0) {
            std::fprintf(stderr, "finding: a refused stream left records in the table\n");
            std::abort();
        }
    }
    (void)failed;
    try {
        if (s.cursor->GetRecordCount() > 0) s.cursor->EmptyTable();
    } catch (const EKXDBEngineError&) {
        std::fprintf(stderr, "finding: the table cannot be emptied after a load\n");
        std::abort();
    }
    return 0;
}
