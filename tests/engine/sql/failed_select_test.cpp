// A SELECT whose result table cannot be made (a column name the table
// refuses) fails with the engine's error and leaves nothing behind: its
// result table, the table's files in memory and its cursor go with the
// statement, so that a session that runs failing and succeeding statements
// by turns does not grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/sql/sql_exec_fixture.h"
#include "engine/storage/core/engine_manager.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace failed_select_test {

class FailedSelect : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        UseOwnPrivateFolder();
        MakeTable("t", {{"id", "I"}, {"n", "S20"}}, {{I(1), S("Anna")}, {I(2), S("Bert")}, {I(3), S("Dora")}});
    }

    // The private folder's database of the session (the one that is not the
    // test's own).
    TKXDBDatabaseManager* PrivateDatabase() const {
        std::uint32_t n = 0;
        TKXDBSessionDatabase* database = nullptr;
        while (session->GetNextDatabase(n, database))
            if (database != db) return static_cast<TKXDBDatabaseManager*>(database);
        return nullptr;
    }

    // What the session holds: its databases with their tables and cursors.
    std::string SessionTables() const {
        std::string out;
        std::uint32_t n = 0;
        TKXDBSessionDatabase* database = nullptr;
        while (session->GetNextDatabase(n, database)) {
            auto* d = static_cast<TKXDBDatabaseManager*>(database);
            std::vector<std::string> names;
            d->GetTableNames(names);
            std::sort(names.begin(), names.end());
            out += "[" + d->GetDatabaseName() + " cursors:" + std::to_string(d->CursorCount());
            for (const std::string& name : names) out += " " + name;
            out += "]";
        }
        return out;
    }

    std::vector<std::string> Succeeding() {
        TKXDBStatementManager s(db);
        s.Prepare("SELECT id, n FROM t WHERE id > 1 ORDER BY n DESC");
        TKXDBCursor* out = nullptr;
        std::string plan;
        s.Execute(out, 0, nullptr, nullptr, false, plan);
        std::vector<std::string> rows;
        if (out == nullptr) return rows;
        std::vector<std::uint8_t> rec(out->RecordSize());
        out->SetToBegin();
        while (out->GetNextRecord(rec.data()) == 0) rows.push_back(FieldText(*out, 2, rec.data()));
        return rows;
    }

    // The error of the failing statement (0: none) and its text.
    std::pair<int, std::string> Failing(const std::string& sql) {
        TKXDBStatementManager s(db);
        try {
            s.Prepare(sql);
            TKXDBCursor* out = nullptr;
            std::string plan;
            s.Execute(out, 0, nullptr, nullptr, false, plan);
        } catch (const EKXDBEngineError& e) {
            return {e.ErrorCode(), e.what()};
        }
        return {0, std::string()};
    }

    // 61 characters: the result column keeps the last 60, which start with
    // a digit, a name no table takes.
    static std::string LongAlias() { return "S1" + std::string(59, 'x'); }
};

TEST_F(FailedSelect, TheErrorNamesTheColumnByItsAlias) {
    const std::string alias = LongAlias();
    ASSERT_EQ(alias.size(), 61u);
    const auto [code, text] = Failing("SELECT id AS " + alias + " FROM t");
    EXPECT_EQ(code, KXDB_INVALIDFIELDNAME) << text;
    EXPECT_NE(text.find(alias), std::string::npos) << text;
}

// By turns, the failing statement takes the spare result table the
// succeeding one left (to make its own result in its place), fails, and
// must give it back; and a failing statement with no spare to take must
// leave no table of its own behind.
TEST_F(FailedSelect, FailingAndSucceedingByTurnsLeaveTheSessionAsItWas) {
    const std::string failing = "SELECT id AS " + LongAlias() + ", n FROM t";
    ASSERT_EQ(Failing(failing).first, KXDB_INVALIDFIELDNAME);
    // The private folder's database stays open in the session, empty.
    ASSERT_NE(PrivateDatabase(), nullptr);
    std::vector<std::string> left;
    PrivateDatabase()->GetTableNames(left);
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_EQ(PrivateDatabase()->CursorCount(), 0);

    EXPECT_EQ(Succeeding(), (std::vector<std::string>{"Dora", "Bert"}));
    const std::string before = SessionTables();
    for (int i = 0; i < 1000; ++i) {
        const auto [code, text] = Failing(failing);
        ASSERT_EQ(code, KXDB_INVALIDFIELDNAME) << i << ": " << text;
        ASSERT_EQ(SessionTables(), before) << i;
        ASSERT_EQ(Succeeding(), (std::vector<std::string>{"Dora", "Bert"})) << i;
        ASSERT_EQ(SessionTables(), before) << i;
    }
}

}  // namespace failed_select_test
}  // namespace
