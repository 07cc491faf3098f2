// Fuzz target: delimited import of text from other programs.
//
// At start-up the target creates table "T" in the in-memory database: Nr
// (Integer, unique primary), Name (String 20), Note (Float), Geburt (Date),
// Akte (memo BLOB). Each input is one file's text: the first byte chooses
// the delimiter (',' ';' tab '|') and whether the first line is a header;
// the rest is written to a temporary file and imported through
// TKXDBCursor::ImportTable. The table is emptied again after each input.
// Bad text must end in an engine error; a crash, a sanitizer report, a hang
// or another exception is a finding.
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
    char name[] = "/tmp/kx_fuzz_import_XXXXXX";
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
    const char delimiters[4] = {',', ';', '\t', '|'};
    const char delimiter = delimiters[data[0] & 3];
    const bool header = (data[0] & 4) != 0;
    std::FILE* f = std::fopen(s.file.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    std::vector<TKXDBFieldDescriptor> columns;
    if (!header)
        for (int n = 1; n <= 4; ++n) columns.push_back(*s.cursor->CursorFieldDesc(n));
    try {
        s.cursor->ImportTable(s.file, delimiter, columns, "dd.mm.yyyy", "hh:mm:ss", ',', header);
    } catch (const EKXDBEngineError&) {
        // Refused with an engine error: the expected end of bad text.
    }
    try {
        if (s.cursor->GetRecordCount() > 0) s.cursor->EmptyTable();
    } catch (const EKXDBEngineError&) {
        std::fprintf(stderr, "finding: the table cannot be emptied after an import\n");
        std::abort();
    }
    return 0;
}
