// Reading a SELECT's one table in record order instead of along its index:
// an ORDER BY sort whose columns hold a unique key of the table (no two rows
// tie, so the walk order decides nothing) and a DISTINCT (each distinct row
// goes out at the place of its first record in the index's order). Both
// give the rows, in their order, that the walk along the index gives, on
// tables whose record order differs from their key order; the plan and the
// executor's state show which path was taken.
#include <gtest/gtest.h>

#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace select_record_walk_test {

using Kind = TKXDBQueryManager::RecordWalkKind;

class RecordWalk : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        UseOwnPrivateFolder();
    }

    struct Outcome {
        std::vector<std::string> rows;
        Kind kind = Kind::None;
        std::string plan;
    };
    Outcome Select(const std::string& sql, bool recordWalks, std::size_t budget = 64u << 20) {
        auto s = Parse(sql);
        s->GeneratePlan = true;
        s->MemoryBudget = budget;
        s->QueryManager->RecordOrderWalks = recordWalks;
        const SelectResult r = RunSelect(*s);
        return {r.Rows, s->QueryManager->RecordWalk, PlanWords(*s)};
    }

    // Places under the German collation (spellings it makes equal, NULLs,
    // trailing blanks), entered out of key order, some deleted and others
    // entered after that into the freed record slots: record order, key
    // order and the order of first occurrences all differ.
    void Places(const std::string& name, const std::string& keys, bool withRows = true) {
        ExecuteSql("CREATE TABLE " + name + " (Nr INTEGER, Ort VARCHAR(20), Plz VARCHAR(5), Geb DATE" + keys +
                   " LOCALE CODE 1031)");
        if (!withRows) return;
        const char* towns[] = {"Stra\xDF" "e", "Strasse", "M\xFCller", "Muller", "MULLER", "K\xF6ln ", "K\xF6ln", ""};
        std::vector<SqlRow> rows;
        for (int i = 0; i < 40; ++i) {
            const int nr = (i * 17) % 40 + 1;
            SqlValue ort = nr % 9 == 0 ? N : S(towns[(nr * 5) % 8]);
            SqlValue plz = nr % 7 == 0 ? N : S(std::to_string(10000 + nr % 3));
            // Birthdays (day numbers) with many ties, NULLs among them.
            SqlValue geb = nr % 5 == 0 ? N : I(734500 + nr % 4);
            rows.push_back({I(nr), ort, plz, geb});
        }
        InsertRows(name, rows);
        ExecuteSql("DELETE FROM " + name + " WHERE Nr IN (3, 11, 12, 30)");
        InsertRows(name, {{I(43), S("Aachen"), S("52062"), I(734501)},
                          {I(3), S("Strasse"), N, I(734501)},
                          {I(41), N, S("1"), N}});
    }
};

TEST_F(RecordWalk, RecordOrderGivesTheRowsAndTheOrderOfTheIndexWalk) {
    Places("pk", ", PRIMARY KEY (Nr)");
    Places("uk", "");
    ExecuteSql("CREATE UNIQUE INDEX ByNr ON uk (Nr)");
    Places("plain", "");
    Places("none", ", PRIMARY KEY (Nr)", false);
    struct Case {
        const char* select;  // {} stands for the table
        Kind pk;             // the path on the tables with a unique Nr
        Kind plain;          // on the table without
    };
    const Case cases[] = {
        {"SELECT DISTINCT Ort FROM {}", Kind::Distinct, Kind::Distinct},
        {"SELECT DISTINCT Ort, Plz FROM {}", Kind::Distinct, Kind::Distinct},
        // Under a WHERE, which may pick a few records, the index walk stays.
        {"SELECT DISTINCT Plz FROM {} WHERE Nr > 5", Kind::None, Kind::None},
        {"SELECT DISTINCT Ort FROM {} WHERE Ort LIKE 'M%' OR Ort IS NULL", Kind::None, Kind::None},
        {"SELECT DISTINCT UPPER(Ort) FROM {}", Kind::Distinct, Kind::Distinct},
        // Rows equal under the collation tie in the sort: walk order.
        {"SELECT DISTINCT Ort FROM {} ORDER BY Ort", Kind::Distinct, Kind::Distinct},
        {"SELECT DISTINCT Ort FROM {} ORDER BY Ort NOCASE", Kind::Distinct, Kind::Distinct},
        {"SELECT DISTINCT Ort FROM {} TOP 3", Kind::Distinct, Kind::Distinct},
        {"SELECT Nr, Ort, Geb FROM {} ORDER BY Geb, Nr", Kind::Sort, Kind::None},
        {"SELECT Nr, Ort, Geb FROM {} ORDER BY Geb DESC, Nr", Kind::Sort, Kind::None},
        {"SELECT Ort, Nr FROM {} ORDER BY Ort, Nr DESC", Kind::Sort, Kind::None},
        {"SELECT Nr, Ort, Geb FROM {} WHERE Plz <> '10001' ORDER BY Geb, Nr TOP 5", Kind::Sort, Kind::None},
        {"SELECT DISTINCT Nr, Geb FROM {} ORDER BY Geb, Nr", Kind::Sort, Kind::Distinct},
        // Walk order decides ties: the index walk stays.
        {"SELECT Ort, Nr FROM {} ORDER BY Ort", Kind::None, Kind::None},
        {"SELECT Nr + 0 AS n, Geb FROM {} ORDER BY Geb, n", Kind::None, Kind::None},
        {"SELECT Nr, Ort FROM {}", Kind::None, Kind::None},
        // Groups, joins and sub-queries keep their own ways.
        {"SELECT Ort, COUNT(*) FROM {} GROUP BY Ort", Kind::None, Kind::None},
        {"SELECT DISTINCT a.Ort FROM {} a, {} b WHERE a.Nr = b.Nr", Kind::None, Kind::None},
    };
    for (const char* table : {"pk", "uk", "plain", "none"}) {
        for (const Case& c : cases) {
            std::string sql = c.select;
            for (std::size_t at; (at = sql.find("{}")) != std::string::npos;) sql.replace(at, 2, table);
            SCOPED_TRACE(sql);
            const Outcome walk = Select(sql, false);
            EXPECT_EQ(walk.kind, Kind::None);
            EXPECT_EQ(walk.plan.find("The rows are read in record order"), std::string::npos);
            const Outcome records = Select(sql, true);
            EXPECT_EQ(records.rows, walk.rows);
            const Kind want = std::string(table) == "plain" ? c.plain : c.pk;
            EXPECT_EQ(records.kind, want);
            EXPECT_EQ(records.plan.find("The rows are read in record order") != std::string::npos, want != Kind::None)
                << records.plan;
            // Sorted runs forced by a budget smaller than one row.
            EXPECT_EQ(Select(sql, true, 1).rows, walk.rows);
            if (std::string(table) == "none") {
                EXPECT_TRUE(walk.rows.empty());
            }
        }
    }
}

TEST_F(RecordWalk, DistinctRowsComeInTheOrderOfTheirFirstRecordsByKey) {
    // Entered 3, 1, 2, 5, 4: the first occurrences along the key Nr are
    // Nr 1 (Muller), 2 (Straße), 3 (NULL), 4 (Müller); record order would
    // give NULL first.
    ExecuteSql("CREATE TABLE t (Nr INTEGER, Ort VARCHAR(20), PRIMARY KEY (Nr) LOCALE CODE 1031)");
    InsertRows("t", {{I(3), N}, {I(1), S("Muller")}, {I(2), S("Stra\xDF" "e")}, {I(5), S("Muller")},
                     {I(4), S("M\xFCller")}});
    const Outcome o = Select("SELECT DISTINCT Ort FROM t", true);
    EXPECT_EQ(o.kind, Kind::Distinct);
    EXPECT_EQ(o.rows, (std::vector<std::string>{"Muller", "Stra\xDF" "e", "NULL", "M\xFCller"}));
    EXPECT_NE(o.plan.find("The rows are read in record order: the distinct rows keep the order of their first "
                          "records in the index the table would be read by"),
              std::string::npos)
        << o.plan;
    const Outcome sorted = Select("SELECT Nr, Ort FROM t ORDER BY Ort DESC, Nr", true);
    EXPECT_EQ(sorted.kind, Kind::Sort);
    // Muller and Müller are equal under the collation: Nr decides.
    EXPECT_EQ(sorted.rows,
              (std::vector<std::string>{"2|Stra\xDF" "e", "1|Muller", "4|M\xFCller", "5|Muller", "3|NULL"}));
    EXPECT_NE(sorted.plan.find("The rows are read in record order: the ORDER BY columns hold a unique key of the "
                               "table, so the sort alone decides their order"),
              std::string::npos)
        << sorted.plan;
}

}  // namespace select_record_walk_test
}  // namespace
