// Fuzz target: SQL statement texts through the statement dispatch and the
// statement parsers, and the parsed tree through its text dump; a SELECT
// that parses is then prepared and executed against two small tables of
// the in-memory database:
//   t1 (k Integer, s String 5, n Integer), index ByK on k, 6 rows;
//   t2 (k Integer, s String 5, n Integer), no secondary index, 5 rows;
// both with NULLs and duplicates. Execution is left out for statements
// that read more than three tables in all (their row counts grow as the
// product of the tables' sizes) and for statements with parameters.
//
// Input: the statement text. Bad input must end in an engine error;
// anything else (a crash, a sanitizer report, another exception) is a
// finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/cursor/cursor.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "engine/storage/session/table_manager.h"

using namespace kxdb;

namespace {

struct State {
    TKXDBEngineManager engine;
    TKXDBDatabaseManager* db = nullptr;
};

void AddRow(TKXDBCursor& c, int k, const char* s, int n) {
    std::vector<std::uint8_t> r(c.RecordSize());
    c.InitRecord(r.data());
    if (k >= 0) c.SetFieldData(1, r.data(), &k);
    c.SetFieldData(2, r.data(), s);
    if (n >= 0) c.SetFieldData(3, r.data(), &n);
    c.AppendRecord(r.data(), false, true);
}

void MakeTable(TKXDBDatabaseManager& db, const char* name, bool indexed, int rows) {
    std::vector<TKXDBFieldDescriptor> fields(3);
    const char* names[3] = {"k", "s", "n"};
    const EngineFieldType types[3] = {kxftInteger, kxftString, kxftInteger};
    for (int i = 0; i < 3; ++i) {
        fields[static_cast<std::size_t>(i)].FieldNo = static_cast<std::int16_t>(i + 1);
        fields[static_cast<std::size_t>(i)].Name = names[i];
        fields[static_cast<std::size_t>(i)].FieldType = types[i];
    }
    fields[1].Size = 5;
    TKXDBIndexDescriptorSlots indexes{};
    if (indexed) {
        indexes[1].Name = "ByK";
        indexes[1].KeyFieldCount = 1;
        indexes[1].KeyFields[0] = 1;
    }
    TKXDBCursor* c = TKXDBCursor::Create(db);
    c->SetTableName(name);
    c->SetExclusive(true);
    c->CreateTable(0, 1, 0, false, "", "", 1024, 256, 0, nullptr, {}, {}, true, fields, indexed ? 1 : 0, indexes,
                   true);
    const char* words[] = {"x", "X", "", "y"};
    for (int i = 0; i < rows; ++i) AddRow(*c, i % 4 == 3 ? -1 : i % 3, words[i % 4], i % 5 == 4 ? -1 : i - 2);
    c->Destroy();
}

State& S() {
    static State* state = [] {
        auto* s = new State;  // lives until the process ends
        s->engine.Startup("kxdb.lck");
        TKXDBSessionManager* session = s->engine.CreateSessionManager();
        InstallDatabaseManagerFactory(*session);
        // Result tables go to a private folder of this process.
        std::string dir = (std::filesystem::temp_directory_path() / "fuzz_sql.XXXXXX").string();
        if (!mkdtemp(dir.data())) std::abort();
        session->SetPrivateDir(dir);
        static std::string privateDir = dir;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(privateDir, ignored);
        });
        s->db = static_cast<TKXDBDatabaseManager*>(session->OpenDataDir("Memory", "", false, false, false));
        s->db->TableManagerFactory = TKXDBTableManager::Factory();
        MakeTable(*s->db, "t1", true, 6);
        MakeTable(*s->db, "t2", false, 5);
        return s;
    }();
    return *state;
}

int TableCount(const TKXDBQueryManager& q) {
    int n = q.SourceTables.Count();
    for (int i = 0; i < q.SubQueries.Count(); ++i) n += TableCount(*q.SubQueries[i]);
    for (int i = 0; i < q.SetQueries.Count(); ++i) n += TableCount(*q.SetQueries[i]);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        TKXDBStatementManager statement("\\daten\\schule");
        try {
            statement.Parse(text);
        } catch (const EKXDBEngineError&) {
            return 0;
        }
        const std::string dump = statement.QueryManager->Dump();
        if (dump.empty()) __builtin_trap();
        if (statement.StatementKind != sqlkind::Select || statement.ParamCount > 0 ||
            TableCount(*statement.QueryManager) > 3)
            return 0;
    }
    TKXDBStatementManager statement(S().db);
    try {
        statement.Prepare(text);
        TKXDBCursor* result = nullptr;
        std::string plan;
        statement.Execute(result, 0, nullptr, nullptr, true, plan);
        if (result) {
            std::vector<std::uint8_t> record(result->RecordSize());
            result->SetToBegin();
            int rows = 0;
            while (rows++ < 10000 && result->GetNextRecord(record.data()) == KXDB_READ_OK) {
            }
        }
    } catch (const EKXDBEngineError&) {
    }
    return 0;
}
