// A SELECT's walk in record order over its one table, without a filter, a
// range or a join, reads the records in large chunks straight from the
// table's file instead of one by one through the cache. The rows and their
// order are those of the walk through the cache: over a table larger than
// its cache and than one read bracket's share of records, with deleted
// records and freed slots used again, and with changes of this session that
// only the cache holds. Statements the chunks do not serve keep their walk.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace select_chunked_walk_test {

class ChunkedWalk : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        UseOwnPrivateFolder();
    }

    struct Outcome {
        std::vector<std::string> rows;
        bool chunked = false;
        std::string plan;
    };
    Outcome Select(const std::string& sql, bool chunks) {
        auto s = Parse(sql);
        s->GeneratePlan = true;
        s->QueryManager->RecordWalksInChunks = chunks;
        const SelectResult r = RunSelect(*s);
        return {r.Rows, s->QueryManager->WalkedInChunks, PlanWords(*s)};
    }

    // More rows than one read bracket's share (4096) with long notes, so
    // that the table is many chunks and far larger than its cache; pupils
    // entered out of key order, some deleted and the freed slots taken by
    // later ones.
    void Pupils(int rows) {
        CreateTestTable("p",
                        {{"Nr", kxftInteger},
                         {"Ort", kxftString, 20},
                         {"Geb", kxftInteger},
                         {"Notiz", kxftString, 250}},
                        {}, {"", {1}});
        const char* towns[] = {"Bonn", "Aachen", "K\xF6ln", "Essen", "", "Bonn "};
        std::vector<SqlRow> pupils;
        for (int i = 0; i < rows; ++i) {
            const int nr = (i * 7919) % rows + 1;
            pupils.push_back({I(nr), nr % 13 == 0 ? N : S(towns[nr % 6]), nr % 11 == 0 ? N : I(nr % 17),
                              S(std::string(60 + nr % 180, 'n'))});
        }
        InsertRows("p", pupils);
        ExecuteSql("DELETE FROM p WHERE Nr > 1000 AND Nr < 1300");
        ExecuteSql("DELETE FROM p WHERE Nr = 1");
        InsertRows("p", {{I(rows + 1), S("Zwickau"), I(3), S("z")}, {I(rows + 2), N, N, N}});
    }
};

constexpr const char* kPlanLine = "are read in record order in large chunks straight from its file";

TEST_F(ChunkedWalk, ChunksGiveTheRowsAndOrderOfTheWalkThroughTheCache) {
    constexpr int kRows = 5000;
    Pupils(kRows);
    struct Case {
        const char* sql;
        bool chunked;
    };
    const Case cases[] = {
        // DISTINCT and a sort over a unique key read the table in record order.
        {"SELECT DISTINCT Ort FROM p", true},
        {"SELECT DISTINCT Ort FROM p TOP 2", true},
        {"SELECT Nr, Ort, Geb FROM p ORDER BY Geb, Nr", true},
        {"SELECT Nr, Geb FROM p ORDER BY Geb DESC, Nr TOP 7", true},
        {"SELECT Nr + 1, UPPER(Ort), Geb, Nr FROM p ORDER BY Geb, Nr", true},
        // A filter picks the records: its own walk.
        {"SELECT Nr, Ort, Geb FROM p WHERE Geb = 3 ORDER BY Geb, Nr", false},
        {"SELECT DISTINCT Ort FROM p WHERE Notiz LIKE "
         "'nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn%'",
         false},
        // Along the index (walk order decides ties), groups, joins.
        {"SELECT Nr, Ort FROM p ORDER BY Ort", false},
        {"SELECT Ort, COUNT(*) FROM p GROUP BY Ort", false},
        {"SELECT DISTINCT a.Ort FROM p a, p b WHERE a.Nr = b.Nr", false},
    };
    const auto check = [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.sql);
            const Outcome cache = Select(c.sql, false);
            const Outcome chunks = Select(c.sql, true);
            EXPECT_FALSE(cache.chunked);
            EXPECT_EQ(cache.plan.find(kPlanLine), std::string::npos);
            EXPECT_EQ(chunks.chunked, c.chunked);
            EXPECT_EQ(chunks.plan.find(kPlanLine) != std::string::npos, c.chunked) << chunks.plan;
            EXPECT_EQ(chunks.rows, cache.rows);
            EXPECT_FALSE(chunks.rows.empty());
        }
    };
    check();
    // Every live pupil once, deleted ones not.
    const Outcome all = Select("SELECT Nr, Geb FROM p ORDER BY Geb, Nr", true);
    EXPECT_EQ(all.rows.size(), static_cast<std::size_t>(kRows - 299 - 1 + 2));
    EXPECT_EQ(std::count(all.rows.begin(), all.rows.end(), "1|1"), 0);
    EXPECT_EQ(std::count(all.rows.begin(), all.rows.end(), "1101|13"), 0);
    EXPECT_EQ(std::count(all.rows.begin(), all.rows.end(), "4999|1"), 1);

    // Changes of this session inside a transaction live in the cache: the
    // chunks take the cache's copy.
    db->StartTransaction();
    ExecuteSql("UPDATE p SET Ort = 'Ulm', Geb = 99 WHERE Nr = 2500");
    ExecuteSql("DELETE FROM p WHERE Nr = 2501");
    ExecuteSql("INSERT INTO p (Nr, Ort, Geb) VALUES (9000, 'Trier', 0)");
    const Outcome changed = Select("SELECT Nr, Ort, Geb FROM p ORDER BY Geb, Nr", true);
    ASSERT_TRUE(changed.chunked);
    EXPECT_EQ(std::count(changed.rows.begin(), changed.rows.end(), "2500|Ulm|99"), 1);
    EXPECT_EQ(std::count_if(changed.rows.begin(), changed.rows.end(),
                            [](const std::string& r) { return r.rfind("2501|", 0) == 0; }),
              0);
    EXPECT_EQ(std::count(changed.rows.begin(), changed.rows.end(), "9000|Trier|0"), 1);
    EXPECT_EQ(changed.rows.size(), all.rows.size());
    const Outcome towns = Select("SELECT DISTINCT Ort FROM p", true);
    EXPECT_EQ(std::count(towns.rows.begin(), towns.rows.end(), "Trier"), 1);
    check();
    db->Rollback();
    EXPECT_EQ(Select("SELECT Nr, Geb FROM p ORDER BY Geb, Nr", true).rows, all.rows);
}

TEST_F(ChunkedWalk, AConditionFalseForEveryRowReadsNothing) {
    Pupils(50);
    for (const char* sql :
         {"SELECT DISTINCT Ort FROM p WHERE 1 = 2", "SELECT Nr, Geb FROM p WHERE 1 = 2 ORDER BY Geb, Nr"}) {
        SCOPED_TRACE(sql);
        EXPECT_TRUE(Select(sql, true).rows.empty());
        EXPECT_TRUE(Select(sql, false).rows.empty());
    }
}

// Tables without a key of their own, in the database folder and in memory:
// a DISTINCT reads them in record order, in chunks; the walks along their
// index keep the cache.
TEST_F(ChunkedWalk, TablesWithoutAKeyOnDiskAndInMemory) {
    Pupils(3000);
    TKXDBStatementManager into(db);
    into.Parse("SELECT Nr, Ort, Geb, Notiz INTO \"\\Memory\\M\" FROM p WHERE Geb <> 5 OR Geb IS NULL");
    RunSelect(into);
    into.QueryManager->CloseResult();
    CreateTestTable("h", {{"Nr", kxftInteger}, {"Ort", kxftString, 20}, {"Notiz", kxftString, 250}});
    std::vector<SqlRow> rows;
    for (int i = 1; i <= 3000; ++i)
        rows.push_back({I(i), i % 5 == 0 ? N : S("Ort " + std::to_string(i % 23)), S(std::string(i % 250, 'h'))});
    InsertRows("h", rows);
    ExecuteSql("DELETE FROM h WHERE Nr > 100 AND Nr < 700");
    struct Case {
        const char* sql;
        bool chunked;
    };
    const Case cases[] = {
        {"SELECT DISTINCT Ort FROM h", true},
        {"SELECT DISTINCT Ort, Geb FROM \"\\Memory\\M\"", true},
        {"SELECT * FROM h", false},
        {"SELECT Nr, Ort FROM h ORDER BY Ort, Nr", false},
        {"SELECT * FROM \"\\Memory\\M\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const Outcome cache = Select(c.sql, false);
        const Outcome chunks = Select(c.sql, true);
        EXPECT_EQ(chunks.chunked, c.chunked) << chunks.plan;
        EXPECT_EQ(chunks.rows, cache.rows);
        EXPECT_FALSE(chunks.rows.empty());
    }
    EXPECT_EQ(Select("SELECT DISTINCT Nr FROM h", true).rows.size(), 3000u - 599u);
    ExecuteSql("DROP TABLE \"\\Memory\\M\"");
}

}  // namespace select_chunked_walk_test
}  // namespace
