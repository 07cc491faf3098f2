// The merged rows of UNION, INTERSECT and EXCEPT go into the result table as
// one run of appends: the result (its rows, their order, ORDER BY and TOP
// over them, a run again) is that of one append per row, also for words
// that differ in case or umlaut only and for rows with NULLs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/query_manager.h"
#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace set_merge_run_test {

class SetMergeRun : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        std::vector<SqlRow> rows;
        for (int i = 1; i <= 40; ++i)
            rows.push_back({I(i), i % 6 == 0 ? N : I(i % 4), S(i % 3 == 0 ? "M\xFC" "ller" : i % 3 == 1 ? "m\xFC" "ller" : "Muller")});
        MakeTable("a", {{"id", "I"}, {"n", "I"}, {"w", "S20"}}, rows, {IndexSpec("AById", {1}, true)});
    }
    void TearDown() override {
        TKXDBQueryManager::MergedRowsInOneRunByDefault() = true;
        SqlExecFixture::TearDown();
    }
};

TEST_F(SetMergeRun, MergedRowsAreThoseOfOneAppendEach) {
    const char* statements[] = {
        "SELECT n, w FROM a WHERE id < 10 UNION SELECT n, w FROM a WHERE id > 30",
        "SELECT w FROM a UNION SELECT w FROM a WHERE id = 2",
        "SELECT n FROM a WHERE id = 1 UNION SELECT n FROM a WHERE id = 2 UNION SELECT n FROM a WHERE id = 6",
        "SELECT n, w FROM a WHERE id < 5 UNION ALL SELECT n, w FROM a WHERE id < 3",
        "SELECT n, w FROM a INTERSECT SELECT n, w FROM a WHERE id > 20",
        "SELECT n, w FROM a WHERE id < 20 EXCEPT SELECT n, w FROM a WHERE id > 30",
        "SELECT n, w FROM a WHERE id < 20 EXCEPT ALL SELECT n, w FROM a WHERE id > 36",
        "SELECT id, w FROM a WHERE id > 35 UNION SELECT id, w FROM a WHERE id < 4 ORDER BY w, id",
        "SELECT id FROM a WHERE id > 35 UNION SELECT id FROM a WHERE id < 4 ORDER BY id DESC TOP 3",
        "SELECT id FROM a WHERE id = 99 UNION SELECT id FROM a WHERE id = 98",
    };
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        std::vector<std::vector<std::string>> ways;
        for (const bool oneRun : {false, true}) {
            TKXDBQueryManager::MergedRowsInOneRunByDefault() = oneRun;
            auto s = Parse(sql);
            const SelectResult first = RunSelect(*s);
            EXPECT_EQ(RunSelect(*s).Rows, first.Rows) << "run again";
            ways.push_back(first.Rows);
        }
        EXPECT_EQ(ways[1], ways[0]);
    }
}

}  // namespace set_merge_run_test
}  // namespace
