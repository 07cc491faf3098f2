// The WHERE conditions of a statement placed on its tables in two passes
// around the join ordering: a condition an index answers is placed by the
// first pass (a filter on its table's cursor, or the test of every joined
// row for the target of an outer join) and left alone by the second, which
// places the others. Leaving them without rating them again gives the rows,
// the plan and the rows changed of rating them in both passes, in a first
// run and in a run again.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace where_placement_test {

class WherePlacement : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        std::vector<SqlRow> pupils;
        for (int i = 1; i <= 120; ++i)
            pupils.push_back({I(i), S("K" + std::to_string(i % 6)), S("Name " + std::to_string(i % 9)), I(i % 4)});
        MakeTable("p", {{"nr", "I"}, {"klasse", "S10"}, {"name", "S20"}, {"jahr", "I"}}, pupils,
                  {IndexSpec("ByNr", {1}, true), IndexSpec("ByKlasse", {2})});
        std::vector<SqlRow> absences;
        for (int i = 1; i <= 90; ++i) absences.push_back({I(i), I(i % 50), I(i % 3)});
        MakeTable("f", {{"id", "I"}, {"nr", "I"}, {"stunden", "I"}}, absences, {IndexSpec("ByPupil", {2})});
    }

    void TearDown() override {
        TKXDBQueryManager::SkipRatedConditionsByDefault() = true;
        TKXDBQueryManager::OneTableWhereByDefault() = true;
        SqlExecFixture::TearDown();
    }

    struct Run {
        std::vector<std::string> first;
        std::vector<std::string> again;
        std::string plan;
    };
    Run Select(const std::string& sql) {
        auto s = Parse(sql);
        s->GeneratePlan = true;
        Run run;
        run.first = RunSelect(*s).Rows;
        // The plan without the time the run took.
        run.plan = std::regex_replace(PlanWords(*s), std::regex("in [0-9.,]+ seconds"), "in _ seconds");
        TKXDBCursor* out = nullptr;
        EXPECT_TRUE(s->QueryManager->ExecuteStatement(out));
        if (out != nullptr) {
            std::vector<std::uint8_t> rec(out->RecordSize());
            out->SetToBegin();
            while (out->GetNextRecord(rec.data()) == 0) {
                std::string row;
                for (std::int32_t n = 1; n <= out->CursorFieldCount(); ++n)
                    row += (n > 1 ? "|" : "") + FieldText(*out, n, rec.data());
                run.again.push_back(row);
            }
        }
        return run;
    }
};

TEST_F(WherePlacement, ConditionsLeftByTheSecondPassGiveTheSameRowsAndPlan) {
    const char* statements[] = {
        // One table: an index answers all, some or none of the condition.
        "SELECT nr, name FROM p WHERE nr = 17",
        "SELECT nr FROM p WHERE klasse = 'K2' AND jahr = 1",
        "SELECT nr FROM p WHERE name = 'Name 3' AND jahr = 2",
        "SELECT nr FROM p WHERE nr = 200",
        // Joins: conditions on either table, across both, on the target of
        // an outer join.
        "SELECT p.nr, f.id FROM p, f WHERE p.nr = f.nr AND p.klasse = 'K1' AND f.stunden = 2",
        "SELECT p.nr, f.id FROM p INNER JOIN f ON f.nr = p.nr WHERE p.nr = 8 AND f.id > 5",
        "SELECT p.nr, f.id FROM p LEFT OUTER JOIN f ON f.nr = p.nr WHERE p.nr < 5 AND f.stunden = 1",
        "SELECT p.nr, f.id FROM p LEFT OUTER JOIN f ON f.nr = p.nr WHERE p.klasse = 'K3' AND f.nr = 9",
        "SELECT p.nr, f.id FROM p, f WHERE p.nr = f.nr AND (p.jahr = 1 OR f.stunden = 0) AND p.nr <= 20",
        // Partners of a UNION and a sub-query.
        "SELECT nr FROM p WHERE nr = 4 UNION SELECT nr FROM p WHERE nr = 5 UNION SELECT nr FROM p WHERE name = "
        "'Name 1'",
        "SELECT nr FROM p WHERE klasse = 'K4' AND nr IN (SELECT nr FROM f WHERE stunden = 1)",
    };
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        std::vector<Run> runs;
        for (const bool skip : {false, true}) {
            TKXDBQueryManager::SkipRatedConditionsByDefault() = skip;
            runs.push_back(Select(sql));
        }
        EXPECT_EQ(runs[1].first, runs[0].first);
        EXPECT_EQ(runs[1].again, runs[0].again);
        EXPECT_EQ(std::multiset<std::string>(runs[1].again.begin(), runs[1].again.end()),
                  std::multiset<std::string>(runs[1].first.begin(), runs[1].first.end()));
        EXPECT_EQ(runs[1].plan, runs[0].plan);
    }
    TKXDBQueryManager::SkipRatedConditionsByDefault() = true;
    EXPECT_EQ(Select("SELECT nr, name FROM p WHERE nr = 17").first, (std::vector<std::string>{"17|Name 8"}));
}

// The condition of a query of one table goes to that table without the
// names of the tables it references being gathered: the rows, the run again
// and the plan are those of the way with the names, for conditions of every
// shape (constants alone, OR and NOT, functions, IN lists and IN sub-queries,
// whose names decide), in partners and sub-queries, and a DELETE removes
// the same rows.
TEST_F(WherePlacement, AOneTableConditionGivesTheSameRowsAndPlanWithoutTheNames) {
    const char* statements[] = {
        "SELECT nr FROM p WHERE nr = 17",
        "SELECT nr FROM p WHERE 1 = 1 AND nr < 4",
        "SELECT nr FROM p WHERE 1 = 0",
        "SELECT nr FROM p WHERE nr = 3 OR klasse = 'K5' AND jahr = 2",
        "SELECT nr FROM p WHERE NOT (jahr = 1 OR nr > 10)",
        "SELECT nr FROM p WHERE UPPER(name) = 'NAME 4' AND nr BETWEEN 10 AND 60",
        "SELECT nr FROM p WHERE klasse IN ('K1', 'K2') AND jahr <> 0",
        "SELECT nr FROM p WHERE nr IN (SELECT nr FROM f WHERE stunden = 2)",
        "SELECT nr FROM p WHERE jahr = 1 AND nr NOT IN (SELECT nr FROM f)",
        "SELECT nr FROM p x WHERE x.nr < 9 AND x.jahr = 1",
        "SELECT f.id FROM f WHERE f.stunden = 1 AND f.nr IN (SELECT p.nr FROM p WHERE p.klasse = 'K2')",
        "SELECT nr FROM p WHERE nr = 4 UNION SELECT nr FROM p WHERE name = 'Name 1' AND jahr = 3",
    };
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        std::vector<Run> runs;
        for (const bool oneTable : {false, true}) {
            TKXDBQueryManager::OneTableWhereByDefault() = oneTable;
            runs.push_back(Select(sql));
        }
        EXPECT_EQ(runs[1].first, runs[0].first);
        EXPECT_EQ(runs[1].again, runs[0].again);
        EXPECT_EQ(runs[1].plan, runs[0].plan);
    }
    std::vector<std::vector<std::string>> tables;
    for (const bool oneTable : {false, true}) {
        TKXDBQueryManager::OneTableWhereByDefault() = oneTable;
        const std::string copy = oneTable ? "d2" : "d1";
        ExecuteSql("CREATE TABLE " + copy + " (nr INTEGER, jahr INTEGER, PRIMARY KEY (nr))");
        ExecuteSql("INSERT INTO " + copy + " SELECT nr, jahr FROM p");
        ExecuteSql("DELETE FROM " + copy + " WHERE nr IN (SELECT nr FROM f WHERE stunden = 1) OR jahr = 2");
        tables.push_back(RecordRows(*db, copy));
    }
    EXPECT_EQ(tables[1], tables[0]);
    TKXDBQueryManager::OneTableWhereByDefault() = true;
    EXPECT_EQ(Select("SELECT nr FROM p WHERE nr IN (SELECT nr FROM f WHERE stunden = 2) AND nr < 6").first,
              (std::vector<std::string>{"2", "3", "5"}));
}

// UPDATE and DELETE place their WHERE the same way.
TEST_F(WherePlacement, UpdatesAndDeletesChangeTheSameRows) {
    std::vector<std::vector<std::string>> tables;
    for (const bool skip : {false, true}) {
        TKXDBQueryManager::SkipRatedConditionsByDefault() = skip;
        const std::string copy = skip ? "p2" : "p1";
        ExecuteSql("CREATE TABLE " + copy + " (nr INTEGER, klasse VARCHAR(10), jahr INTEGER, PRIMARY KEY (nr))");
        ExecuteSql("INSERT INTO " + copy + " SELECT nr, klasse, jahr FROM p");
        ExecuteSql("UPDATE " + copy + " SET jahr = 9 WHERE nr = 33");
        ExecuteSql("UPDATE " + copy + " SET jahr = 8 WHERE klasse = 'K5' AND jahr = 1");
        ExecuteSql("DELETE FROM " + copy + " WHERE nr = 40 OR jahr = 3");
        tables.push_back(RecordRows(*db, copy));
    }
    EXPECT_EQ(tables[1], tables[0]);
    EXPECT_NE(std::find(tables[1].begin(), tables[1].end(), "33|K3|9"), tables[1].end());
}

}  // namespace where_placement_test
}  // namespace
