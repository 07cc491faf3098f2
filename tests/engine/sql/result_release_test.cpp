// A statement's own result table goes with its last close: the pages it
// still holds are dropped unwritten and its files are deleted by the close
// itself, whether the result stayed in memory or moved to the private
// folder as it grew. Nothing of it is left: no file on the disk, no file in
// the engine's memory registry, no table in the private folder's database.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/sql/sql_exec_fixture.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/file.h"
#include "engine/storage/files/spill_file.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace result_release_test {

class ResultRelease : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        own_ = UseOwnPrivateFolder();
        std::vector<SqlRow> rows;
        for (int i = 1; i <= 2000; ++i)
            rows.push_back({I(i), S("Name " + std::to_string(i % 53)), (i % 7 == 0) ? N : I(i % 9)});
        MakeTable("t", {{"id", "I"}, {"n", "S20"}, {"k", "I"}}, rows, {IndexSpec("ByN", {2})});
        ExecuteSql("CREATE TABLE m (id INTEGER, txt MEMO)");
        for (const char* row : {"1, 'Zeugnis kommt nach'", "2, NULL", "3, 'Attest liegt vor'"})
            ExecuteSql(std::string("INSERT INTO m (id, txt) VALUES (") + row + ")");
        ExecuteSql("CREATE TABLE copy (id INTEGER, n VARCHAR(20), k INTEGER)");
    }

    // The private folder's database of the session (the one that is not
    // the test's own).
    TKXDBDatabaseManager* PrivateDatabase() const {
        std::uint32_t n = 0;
        TKXDBSessionDatabase* database = nullptr;
        while (session->GetNextDatabase(n, database))
            if (database != db) return static_cast<TKXDBDatabaseManager*>(database);
        return nullptr;
    }

    // Whatever of the result table `name` is still there, as text (empty:
    // nothing).
    std::string LeftOf(const std::string& name) const {
        std::string left;
        for (const auto& entry : std::filesystem::directory_iterator(own_))
            if (entry.path().filename().string().rfind(name + ".", 0) == 0)
                left += " disk:" + entry.path().filename().string();
        TKXDBDatabaseManager* folder = PrivateDatabase();
        if (folder == nullptr) return left + " no private database";
        for (int which : {KXDB_TABLE_DATA_FILE, KXDB_TABLE_INDEX_FILE, KXDB_TABLE_BLOB_FILE}) {
            const std::string file = folder->TableFileName(name, false, which);
            if (GetEngineManager().FileRegistered(file, false)) left += " registered:" + file;
        }
        if (folder->TableExists(name, true, false)) left += " table:" + name;
        return left;
    }

    SelectResult Run(const std::string& sql) {
        auto s = Parse(sql);
        return RunSelect(*s);
    }

    std::filesystem::path own_;
};

struct ReleaseCase {
    const char* what;
    const char* sql;
    bool moved;  // grown past the memory bound: moved to the private folder
    std::size_t rows;
};

TEST_F(ResultRelease, TheLastCloseDeletesTheResultWithoutWritingItOut) {
    const ReleaseCase cases[] = {
        {"one row", "SELECT id, n FROM t WHERE id = 17", false, 1},
        {"no row", "SELECT id, n FROM t WHERE id = -1", false, 0},
        {"ordered, in memory", "SELECT id, n FROM t WHERE k = 3 ORDER BY n DESC, id", false, 190},
        {"ordered, moved", "SELECT * FROM t ORDER BY n DESC, id", true, 2000},
        {"grouped, moved", "SELECT n, COUNT(*), SUM(k) FROM t GROUP BY n", true, 53},
        {"distinct, moved", "SELECT DISTINCT k FROM t", true, 10},
        {"memo column, in memory", "SELECT id, txt FROM m", false, 3},
        {"memo column, moved", "SELECT id, txt FROM m ORDER BY id DESC", true, 3},
        {"union, moved", "SELECT id FROM t WHERE id < 30 UNION SELECT id FROM t WHERE id > 1990", true, 39},
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t limit = c.moved ? SetSpillFileMemoryLimit(0) : 0;
        auto s = Parse(c.sql);
        const SelectResult result = RunSelect(*s);
        if (c.moved) SetSpillFileMemoryLimit(limit);
        EXPECT_EQ(result.Rows.size(), c.rows);
        const std::string name = s->QueryManager->ResultCursor->TableName();
        EXPECT_EQ(std::filesystem::exists(own_ / (name + ".dat")), c.moved);
        EXPECT_NE(LeftOf(name), "");

        std::vector<TKXDBFileEvent> events;
        SetFileEventHook([&](const TKXDBFileEvent& e) { events.push_back(e); });
        s.reset();
        SetFileEventHook({});
        // Its pages were not written out before the files went.
        for (const TKXDBFileEvent& e : events) {
            if (e.Name.find(name) == std::string::npos) continue;
            EXPECT_NE(e.Kind, TKXDBFileEvent::Write) << e.Name;
            EXPECT_NE(e.Kind, TKXDBFileEvent::Flush) << e.Name;
        }
        EXPECT_EQ(LeftOf(name), "");
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(own_)) files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"kxdb.lck"}));
}

// The rows a result gives are read before it goes: a statement run again
// (its result emptied and filled anew), a live result asked for,
// INSERT ... SELECT and a sub-query leave the same rows behind as before,
// and no result table.
TEST_F(ResultRelease, StatementsThatReadResultsGetTheirRowsAndLeaveNothing) {
    auto s = std::make_unique<TKXDBStatementManager>(db);
    s->Prepare("SELECT id FROM t WHERE id BETWEEN 5 AND 8 ORDER BY id DESC");
    std::string plan;
    TKXDBCursor* first = nullptr;
    s->Execute(first, 0, nullptr, nullptr, false, plan);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetRecordCount(), 4);
    const std::string name = first->TableName();
    TKXDBCursor* again = nullptr;
    s->Execute(again, 0, nullptr, nullptr, false, plan);
    ASSERT_EQ(again, first);
    EXPECT_EQ(again->GetRecordCount(), 4);
    s.reset();
    EXPECT_EQ(LeftOf(name), "");

    // A live result asked for is given as a result table of its own: it
    // goes, the table it read stays whole.
    auto live = std::make_unique<TKXDBStatementManager>(db);
    live->RequestLive = true;
    live->Prepare("SELECT id, n FROM t WHERE k = 2");
    TKXDBCursor* rows = nullptr;
    live->Execute(rows, 0, nullptr, nullptr, false, plan);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->GetRecordCount(), 192);
    const std::string liveName = rows->TableName();
    EXPECT_NE(liveName, "t");
    live.reset();
    EXPECT_EQ(LeftOf(liveName), "");
    EXPECT_EQ(Run("SELECT COUNT(*) FROM t").Rows, (std::vector<std::string>{"2000"}));

    const std::int64_t limit = SetSpillFileMemoryLimit(0);
    ExecuteSql("INSERT INTO copy SELECT id, n, k FROM t WHERE k = 4 ORDER BY id");
    SetSpillFileMemoryLimit(limit);
    EXPECT_EQ(Run("SELECT COUNT(*) FROM copy").Rows, (std::vector<std::string>{"191"}));
    EXPECT_EQ(Run("SELECT COUNT(*) FROM t WHERE id IN (SELECT id FROM copy)").Rows,
              (std::vector<std::string>{"191"}));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(own_)) files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"kxdb.lck"}));
}

}  // namespace result_release_test
}  // namespace
