// A WHERE handed to the table's filter makes the walk pass every key of the
// index it follows to find the visible records. Where that index's keys
// refer to the records in rising record numbers, the walk goes in record
// order instead: the same rows in the same order, the plan says so. Each
// case runs with the path and with it switched off (the index walk), and
// a change that takes the keys out of record order (this session's or
// another session's) is seen by the next statement.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace select_record_order_walk_test {

const char* const kPlanLine = "are read in record order: the keys of the index";

// The switch back on whatever a test did.
struct RecordWalksOn {
    ~RecordWalksOn() { TKXDBCursor::SetKeyOrderRecordWalks(true); }
};

class FilteredRecordOrderWalk : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        UseOwnPrivateFolder();
    }

    struct Run {
        std::vector<std::string> rows;  // in result order
        std::string plan;
    };
    Run Select(const std::string& sql, bool recordWalks) {
        TKXDBCursor::SetKeyOrderRecordWalks(recordWalks);
        auto s = Parse(sql);
        s->GeneratePlan = true;
        const SelectResult r = RunSelect(*s);
        TKXDBCursor::SetKeyOrderRecordWalks(true);
        return {r.Rows, PlanWords(*s)};
    }
    bool TakesRecordOrder(const std::string& sql) {
        return Select(sql, true).plan.find(kPlanLine) != std::string::npos;
    }
    // Both paths give the same rows in the same order; the plan names the
    // record order where it was taken.
    // recordOrder: 1 taken, 0 not, -1 either.
    void ExpectSameRows(const std::string& sql, int recordOrder) {
        SCOPED_TRACE(sql);
        const Run fast = Select(sql, true);
        const Run walked = Select(sql, false);
        EXPECT_EQ(fast.rows, walked.rows);
        if (recordOrder >= 0) {
            EXPECT_EQ(fast.plan.find(kPlanLine) != std::string::npos, recordOrder == 1) << fast.plan;
        }
        EXPECT_EQ(walked.plan.find(kPlanLine), std::string::npos);
    }

    // Pupils in the German collation: a primary key on Nr (ascending or
    // descending), indexes on the class and on the surname; rows appended
    // in the order of nrs.
    void Pupils(const std::string& name, const std::vector<int>& nrs, bool descendingKey = false) {
        ExecuteSql("CREATE TABLE " + name + " (Nr INTEGER, Klasse VARCHAR(5), Nachname VARCHAR(20), PRIMARY KEY (Nr" +
                   (descendingKey ? " DESC" : "") + ") LOCALE CODE 1031)");
        ExecuteSql("CREATE INDEX ByClass ON " + name + " (Klasse)");
        ExecuteSql("CREATE INDEX ByName ON " + name + " (Nachname)");
        InsertRows(name, Rows(nrs));
    }
    static std::vector<SqlRow> Rows(const std::vector<int>& nrs) {
        const char* classes[] = {"5a", "7c", "7C", "10a", "7c"};
        const char* names[] = {"Schmidt", "M\xFC" "ller", "Sch\xE4" "fer", "Stra\xDF" "er", "schulz", "Abel", "SCHOLL"};
        std::vector<SqlRow> rows;
        for (const int nr : nrs)
            rows.push_back({I(nr), nr % 13 == 0 ? N : S(classes[nr % 5]), nr % 11 == 0 ? N : S(names[nr % 7])});
        return rows;
    }
    static std::vector<int> Range(int from, int to) {
        std::vector<int> nrs;
        for (int i = from; i <= to; ++i) nrs.push_back(i);
        return nrs;
    }
};

// ---- The same rows in the same order ------------------------------------------------------------

TEST_F(FilteredRecordOrderWalk, FilteredWalksGiveTheRowsOfTheIndexWalk) {
    RecordWalksOn on;
    std::vector<int> shuffled = Range(1, 400);
    std::reverse(shuffled.begin() + 100, shuffled.begin() + 300);
    Pupils("inorder", Range(1, 400));
    Pupils("shuffled", shuffled);
    Pupils("falling", Range(1, 400), true);
    struct Case {
        std::string where;
        int path;  // the filter takes the condition: the record order where the keys follow the records
    };
    const Case cases[] = {
        {"Klasse = '7c'", 1},                       // equality on an index (7C is another class)
        {"Klasse >= '7' AND Klasse < '8'", 1},      // both cases of 7c
        {"Nachname LIKE 'Sch%'", 1},                // a prefix of the surname's index: Schmidt, Schäfer
        {"Nachname LIKE 'M\xFC%'", 1},             // an umlaut in the prefix
        {"Nachname = 'Stra\xDF" "er'", 1},         // sharp s
        {"Klasse = 'zz'", 1},                       // an empty range
        {"Nr > 395", 1},                            // a range across the end
        {"Nr >= 1 AND Nr <= 3", 0},                 // across the start (few rows: a key list)
        {"Nr = 17", 0},                             // one row by its key
        {"Klasse = '7c' AND Nr > 100", 1},          // two filters
        {"Klasse = '7c' AND Nachname LIKE 'S%'", 1},
        {"UPPER(Nachname) = 'SCHULZ'", 0},          // tested row by row: no filter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        ExpectSameRows("SELECT Nr, Klasse, Nachname FROM inorder WHERE " + c.where, c.path);
        // Keys out of record order and a falling key: the index walk.
        ExpectSameRows("SELECT Nr, Klasse, Nachname FROM shuffled WHERE " + c.where, 0);
        ExpectSameRows("SELECT Nr, Klasse, Nachname FROM falling WHERE " + c.where, 0);
    }
    // The order is the key's, written out for one.
    EXPECT_EQ(Select("SELECT Nr FROM inorder WHERE Nr > 397", true).rows,
              (std::vector<std::string>{"398", "399", "400"}));
    EXPECT_EQ(Select("SELECT Nr FROM falling WHERE Nr > 397", true).rows,
              (std::vector<std::string>{"400", "399", "398"}));
    // No filter, or an ORDER BY over an index whose keys do not follow the
    // records: the walk keeps its index.
    EXPECT_FALSE(TakesRecordOrder("SELECT Nr FROM inorder"));
    // ORDER BY an index out of record order, one the primary index serves,
    // a TOP.
    ExpectSameRows("SELECT Nr, Nachname FROM inorder WHERE Klasse = '7c' ORDER BY Nachname", 0);
    ExpectSameRows("SELECT Nr, Nachname FROM inorder WHERE Klasse = '7c' ORDER BY Nachname DESC", -1);
    ExpectSameRows("SELECT Nr FROM inorder WHERE Klasse = '7c' ORDER BY Nr", 1);
    ExpectSameRows("SELECT Nr FROM inorder WHERE Klasse = '7c' TOP 5", 1);
    ExpectSameRows("SELECT Nr FROM falling WHERE Klasse = '7c' TOP 5", 0);
}

TEST_F(FilteredRecordOrderWalk, AnIndexInTheGermanCollationFollowingTheRecordsIsWalkedInRecordOrder) {
    RecordWalksOn on;
    // Surnames appended in the order of the case-insensitive German index:
    // umlauts and sharp s between their neighbours, cases mixed.
    ExecuteSql("CREATE TABLE names (Nr INTEGER, Nachname VARCHAR(20), PRIMARY KEY (Nr) LOCALE CODE 1031)");
    ExecuteSql("CREATE NOCASE INDEX ByName ON names (Nachname)");
    const char* sorted[] = {"Abel", "\xC4" "rger", "Arndt", "M\xFC" "ller", "Muller", "Schmidt", "SCHOLL", "Stra\xDF" "e",
                            "Strassen", "Zander"};
    std::vector<SqlRow> rows;
    for (int i = 0; i < 10; ++i) rows.push_back({I(100 - i), S(sorted[i])});
    InsertRows("names", rows);
    const std::string sql = "SELECT Nr, Nachname FROM names WHERE Nr > 90 ORDER BY Nachname";
    const Run walked = Select(sql, false);
    ExpectSameRows(sql, -1);
    // Whichever way the collation puts Ärger and Arndt, both ways agree; the
    // walk without a filter on the name index gives the same order.
    EXPECT_EQ(walked.rows, Select("SELECT Nr, Nachname FROM names ORDER BY Nachname", false).rows);
    ASSERT_EQ(walked.rows.size(), 10u);
    EXPECT_EQ(walked.rows.front(), "100|Abel");
    EXPECT_EQ(walked.rows.back(), "91|Zander");
}

// ---- Changes that take the keys out of record order ---------------------------------------------

TEST_F(FilteredRecordOrderWalk, AChangeOutOfRecordOrderIsSeenByTheNextStatement) {
    RecordWalksOn on;
    struct Case {
        std::string name;
        std::vector<std::string> change;  // statements of this session
        bool otherSession;                // the row 0 appended by another session instead
        int stillInOrder;                 // -1: either (where the table puts the new record)
    };
    const Case cases[] = {
        {"own insert below", {"INSERT INTO t VALUES (0, '7c', 'Neu')"}, false, false},
        {"other session's insert below", {}, true, false},
        {"own insert above", {"INSERT INTO t VALUES (1000, '7c', 'Neu')"}, false, true},
        {"deletes inside a batch", {"DELETE FROM t WHERE Nr > 100 AND Nr < 140"}, false, true},
        {"key changed", {"UPDATE t SET Nr = 2000 WHERE Nr = 7"}, false, false},
        {"class changed", {"UPDATE t SET Klasse = '7c' WHERE Nr < 50"}, false, true},
        {"slot used again", {"DELETE FROM t WHERE Nr = 12", "INSERT INTO t VALUES (5000, '7c', 'Neu')"}, false,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExecuteSql("CREATE TABLE t (Nr INTEGER, Klasse VARCHAR(5), Nachname VARCHAR(20), PRIMARY KEY (Nr) "
                   "LOCALE CODE 1031)");
        ExecuteSql("CREATE INDEX ByClass ON t (Klasse)");
        InsertRows("t", Rows(Range(1, 300)));
        const std::string sql = "SELECT Nr, Nachname FROM t WHERE Klasse = '7c'";
        ExpectSameRows(sql, 1);
        for (const std::string& change : c.change) ExecuteSql(change);
        if (c.otherSession) {
            TKXDBDatabaseManager* other = OpenSecondSession();
            TKXDBCursor* w = TKXDBCursor::Create(*other);
            w->SetTableName("t");
            w->OpenCursor();
            std::vector<std::uint8_t> buf(w->RecordSize());
            w->InitRecord(buf.data());
            const std::int32_t nr = 0;
            w->SetFieldData(1, buf.data(), &nr);
            w->SetFieldData(2, buf.data(), "7c");
            w->AppendRecord(buf.data(), false, true);
            w->CloseCursor();
            w->Destroy();
        }
        ExpectSameRows(sql, c.stillInOrder);
        if (!c.change.empty() && c.change.front().rfind("INSERT", 0) == 0 && c.stillInOrder == 0) {
            EXPECT_EQ(Select(sql, true).rows.front(), "0|Neu");
        }
        if (c.otherSession) {
            EXPECT_EQ(Select(sql, true).rows.front(), "0|NULL");
        }
        ExecuteSql("DROP TABLE t");
    }
}

}  // namespace select_record_order_walk_test
}  // namespace
