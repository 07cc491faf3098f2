// The fast paths of SELECT give the answers the plain ones give: IN and NOT
// IN sub-queries searched through the ordered values of the sub-query,
// chains of set operations merged in one structure, single-table WHERE
// conditions handed to the cursor's filter, and result tables in the
// session's private folder written without journal or flush. Each path is
// also shown to be the one taken (a counter or a state the executor leaves).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "engine/base/errors.h"
#include "engine/base/os_services.h"
#include "engine/sql/sql_exec_fixture.h"
#include "engine/storage/files/spill_file.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace select_paths_test {

class SelectPaths : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        UseOwnPrivateFolder();
    }

    SelectResult Run(const std::string& sql) {
        auto s = Parse(sql);
        return RunSelect(*s);
    }

    static std::multiset<std::string> Bag(const SelectResult& r) { return {r.Rows.begin(), r.Rows.end()}; }

    // A table of German words in the German collation.
    void Words(const std::string& name, const std::vector<SqlRow>& rows) {
        TKXDBStatementManager create(db);
        create.Prepare("CREATE TABLE " + name + " (id INTEGER, w VARCHAR(20) LOCALE CODE 1031)");
        TKXDBCursor* none = nullptr;
        std::string plan;
        create.Execute(none, 0, nullptr, nullptr, false, plan);
        InsertRows(name, rows);
    }
};

// ---- IN and NOT IN sub-queries ----------------------------------------------------------

TEST_F(SelectPaths, InSubQueryAgreesWithTheJoinOnEqualValues) {
    // The same question asked as IN and as a join on "=": both use the
    // statement's comparison rules (the German collation of the tables).
    Words("t", {{I(1), S("M\xFC" "ller")}, {I(2), S("Muller")}, {I(3), S("MULLER")}, {I(4), S("Stra\xDF" "e")},
                {I(5), S("Strasse")}, {I(6), S("Zander")}, {I(7), N}, {I(8), S("\xC4pfel")}});
    Words("u", {{I(1), S("Muller")}, {I(2), S("Strasse")}, {I(3), S("Apfel")}, {I(4), N}, {I(5), S("Muller")},
                {I(6), S("Ypsilon")}});
    const SelectResult in = Run("SELECT id FROM t WHERE w IN (SELECT w FROM u)");
    const SelectResult join = Run("SELECT DISTINCT t.id FROM t, u WHERE t.w = u.w");
    EXPECT_EQ(Bag(in), Bag(join));
    EXPECT_FALSE(in.Rows.empty());
    // NOT IN takes the rest, NULL aside (a NULL matches a NULL of the
    // sub-query only).
    const SelectResult notIn = Run("SELECT id FROM t WHERE w NOT IN (SELECT w FROM u)");
    std::multiset<std::string> all = Bag(in);
    all.insert(notIn.Rows.begin(), notIn.Rows.end());
    EXPECT_EQ(all.size(), 8u);
    EXPECT_EQ(all.count("7"), 1u);
    EXPECT_EQ(Bag(in).count("7"), 1u) << "NULL IN a sub-query that holds NULL";
}

TEST_F(SelectPaths, InSubQueryCases) {
    MakeTable("t", {{"id", "I"}, {"x", "I"}}, {{I(1), I(1)}, {I(2), I(2)}, {I(3), N}, {I(4), I(4)}, {I(5), I(-7)}});
    MakeTable("v", {{"y", "I"}, {"k", "I"}},
              {{I(1), I(1)}, {I(1), I(1)}, {I(4), I(1)}, {N, I(2)}, {I(-7), I(3)}, {I(9), I(3)}});
    struct Case {
        std::string sql;
        std::multiset<std::string> rows;
    };
    const Case cases[] = {
        {"SELECT id FROM t WHERE x IN (SELECT y FROM v)", {"1", "3", "4", "5"}},
        {"SELECT id FROM t WHERE x NOT IN (SELECT y FROM v)", {"2"}},
        {"SELECT id FROM t WHERE x IN (SELECT y FROM v WHERE k = 1)", {"1", "4"}},
        {"SELECT id FROM t WHERE x NOT IN (SELECT y FROM v WHERE k = 1)", {"2", "3", "5"}},
        {"SELECT id FROM t WHERE x IN (SELECT y FROM v WHERE k = 99)", {}},
        {"SELECT id FROM t WHERE x NOT IN (SELECT y FROM v WHERE k = 99)", {"1", "2", "3", "4", "5"}},
        {"SELECT id FROM t WHERE x IN (SELECT y FROM v WHERE k = 2)", {"3"}},
        // Values of another type than the sub-query's column; a NULL stays
        // NULL through the arithmetic.
        {"SELECT id FROM t WHERE x + 0.5 IN (SELECT y FROM v)", {"3"}},
        {"SELECT id FROM t WHERE x * 1.0 IN (SELECT y FROM v)", {"1", "3", "4", "5"}},
        {"SELECT id FROM t WHERE x IN (SELECT y * 1.0 FROM v)", {"1", "3", "4", "5"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Bag(Run(c.sql)), c.rows) << c.sql;
}

TEST_F(SelectPaths, InSubQuerySearchesInsteadOfComparingEveryValue) {
    std::vector<SqlRow> outer;
    std::vector<SqlRow> inner;
    for (int i = 1; i <= 2000; ++i) {
        outer.push_back({I(i)});
        if (i % 2 == 0) inner.push_back({I(i)});
    }
    MakeTable("t", {{"x", "I"}}, outer);
    MakeTable("v", {{"y", "I"}}, inner);
    auto s = Parse("SELECT x FROM t WHERE x NOT IN (SELECT y FROM v)");
    const SelectResult r = RunSelect(*s);
    EXPECT_EQ(r.Rows.size(), 1000u);
    EXPECT_EQ(r.Rows.front(), "1");
    ASSERT_EQ(s->QueryManager->SubQueries.Count(), 1);
    // 2,000 lookups in 1,000 values: a search each, not a walk over all.
    EXPECT_LT(s->QueryManager->SubQueries[0]->SubQueryComparisons, 2000u * 16u);
}

TEST_F(SelectPaths, WholeNumberSubQueryAnswersAsTheValueRulesDo) {
    // The sub-query's whole numbers are searched as numbers; the same column
    // as decimals goes through the statement's comparison of values. Both
    // give the same rows for outer values of every kind, NULLs included.
    MakeTable("t", {{"x", "I"}, {"s", "S5"}}, {{I(1), S("1")}, {I(2), S("2")}, {I(3), S("x")}, {N, N}, {I(-7), S("7")}});
    MakeTable("v", {{"y", "I"}}, {{I(2)}, {I(3)}, {I(3)}, {I(-7)}});
    MakeTable("w", {{"y", "I"}}, {{I(2)}, {N}});
    MakeTable("e", {{"y", "I"}}, {});
    const char* conditions[] = {
        "x IN (SELECT y FROM S)",
        "x NOT IN (SELECT y FROM S)",
        "x * 1.0 IN (SELECT y FROM S)",
        "x + 0.5 NOT IN (SELECT y FROM S)",
        "CAST(x AS SMALLINT) IN (SELECT y FROM S)",
        "CAST(x AS LARGEINT) NOT IN (SELECT y FROM S)",
        "NULL IN (SELECT y FROM S)",
    };
    for (const char* sub : {"v", "w", "e"}) {
        for (const char* condition : conditions) {
            std::string whole = condition;
            whole.replace(whole.find(" S)"), 3, std::string(" ") + sub + ")");
            std::string decimal = whole;
            decimal.replace(decimal.find("SELECT y"), 8, "SELECT y * 1.0");
            SCOPED_TRACE(whole);
            auto s = Parse("SELECT x FROM t WHERE " + whole);
            const SelectResult r = RunSelect(*s);
            EXPECT_EQ(Bag(r), Bag(Run("SELECT x FROM t WHERE " + decimal)));
            ASSERT_EQ(s->QueryManager->SubQueries.Count(), 1);
            EXPECT_TRUE(s->QueryManager->SubQueries[0]->SubQueryWhole);
        }
    }
    EXPECT_EQ(Bag(Run("SELECT x FROM t WHERE x IN (SELECT y FROM v)")), (std::multiset<std::string>{"-7", "2", "3"}));
    EXPECT_EQ(Bag(Run("SELECT x FROM t WHERE x NOT IN (SELECT y FROM v)")), (std::multiset<std::string>{"1", "NULL"}));
    EXPECT_EQ(Bag(Run("SELECT x FROM t WHERE x * 1.0 IN (SELECT y FROM v)")),
              (std::multiset<std::string>{"-7", "2", "3"}));
}

// ---- set operations ---------------------------------------------------------------------

TEST_F(SelectPaths, LongSetOperationChainsMergeInOneStructure) {
    std::vector<SqlRow> rows;
    for (int i = 1; i <= 60; ++i) rows.push_back({I(i), I(i % 20)});
    MakeTable("t", {{"id", "I"}, {"x", "I"}}, rows);
    auto chain = [](const std::string& op, int from, int to) {
        std::string sql;
        for (int i = from; i <= to; ++i) {
            if (!sql.empty()) sql += " " + op + " ";
            sql += "SELECT x FROM t WHERE id = " + std::to_string(i);
        }
        return sql;
    };
    std::multiset<std::string> distinct;
    for (int i = 0; i < 20; ++i) distinct.insert(std::to_string(i));
    std::multiset<std::string> twice = distinct;
    twice.insert(distinct.begin(), distinct.end());
    EXPECT_EQ(Bag(Run(chain("UNION", 1, 60))), distinct);
    EXPECT_EQ(Bag(Run(chain("UNION ALL", 1, 40))), twice);
    // The duplicates UNION ALL brought go at the next UNION; the UNION ALL
    // partners after it bring theirs again.
    EXPECT_EQ(Bag(Run(chain("UNION ALL", 1, 40) + " UNION SELECT x FROM t WHERE id = 41")), distinct);
    std::multiset<std::string> again = distinct;
    again.insert("2");
    again.insert("3");
    EXPECT_EQ(Bag(Run(chain("UNION ALL", 1, 40) + " UNION " + chain("UNION ALL", 41, 43))), again);
    // After the UNIONs: EXCEPT takes one value away, INTERSECT keeps one.
    EXPECT_EQ(Run(chain("UNION", 1, 40) + " EXCEPT SELECT x FROM t WHERE x <> 7").Rows,
              (std::vector<std::string>{"7"}));
    EXPECT_EQ(Run(chain("UNION", 1, 40) + " INTERSECT SELECT x FROM t WHERE id = 3").Rows,
              (std::vector<std::string>{"3"}));
    // The ALL forms count: ids 1..40 hold each x twice, ids 1..20 once.
    EXPECT_EQ(Bag(Run(chain("UNION ALL", 1, 40) + " EXCEPT ALL SELECT x FROM t WHERE id <= 20")), distinct);
    EXPECT_EQ(Bag(Run(chain("UNION ALL", 1, 40) + " INTERSECT ALL SELECT x FROM t WHERE id <= 20")), distinct);
}

// A table named with a folder: the statement's own folder (written with
// the other slash) is read through the statement's database, which gets its
// use back with the statement; another folder is read through a database of
// its own.
TEST_F(SelectPaths, TablesNamedWithAFolderAreReadFromThatFolder) {
    MakeTable("t", {{"id", "I"}}, {{I(1)}, {I(2)}});
    const std::filesystem::path other = std::filesystem::path(dir.path()) / "anders";
    std::filesystem::create_directories(other);
    const std::string elsewhere = (other / "x").string();
    ExecuteSql("CREATE TABLE \"" + elsewhere + "\" (id INTEGER)");
    ExecuteSql("INSERT INTO \"" + elsewhere + "\" VALUES (7)");
    TKXDBSessionDatabase& own = *db;
    const std::uint16_t before = own.UseCount();
    {
        auto s = Parse("SELECT id FROM \"" + (std::filesystem::path(dir.path()) / "t").string() + "\" WHERE id = 2");
        EXPECT_EQ(RunSelect(*s).Rows, (std::vector<std::string>{"2"}));
        EXPECT_EQ(own.UseCount(), before + 1);
        EXPECT_EQ(s->QueryManager->FirstSourceTable()->Database, db);
    }
    EXPECT_EQ(own.UseCount(), before);
    auto s = Parse("SELECT id FROM \"" + elsewhere + "\"");
    EXPECT_EQ(RunSelect(*s).Rows, (std::vector<std::string>{"7"}));
    EXPECT_NE(s->QueryManager->FirstSourceTable()->Database, db);
    EXPECT_EQ(own.UseCount(), before);
}

}  // namespace select_paths_test
}  // namespace

namespace {
namespace select_paths_test {

// ---- single-table WHERE through the cursor's filter ---------------------------------------

TEST_F(SelectPaths, UnindexedWhereOfOneTableIsTheCursorsFilter) {
    Words("tw", {{I(1), S("M\xFC" "ller")}, {I(2), S("Muller")}, {I(3), N}, {I(4), S("Stra\xDF" "e")},
                 {I(5), S("Strasse")}, {I(6), S("Abel")}, {I(7), S("")}, {I(8), S("muller")}});
    Words("none", {});
    struct Case {
        std::string where;
        std::multiset<std::string> rows;
    };
    // The same condition as the cursor's filter and, OR-ed with a sub-query
    // that holds no row, tested row by row during the walk: the same rows.
    const Case cases[] = {
        {"w = 'Muller'", {"1", "2"}},
        {"w = 'Strasse'", {"4", "5"}},
        {"w < 'M'", {"3", "6", "7"}},
        {"w IS NULL", {"3", "7"}},
        {"w LIKE 'M%' AND id > 1", {"2"}},
        {"NOT (w = 'Muller') OR id = 1", {"1", "3", "4", "5", "6", "7", "8"}},
        {"UPPER(w) = 'MULLER'", {"1", "2", "8"}},
        {"id > 100", {}},
    };
    for (const Case& c : cases) {
        auto s = Parse("SELECT id FROM tw WHERE " + c.where);
        const SelectResult r = RunSelect(*s);
        EXPECT_EQ(Bag(r), c.rows) << c.where;
        // The condition was the driving cursor's filter, not a test of every
        // row above it.
        EXPECT_FALSE(s->QueryManager->JoinPlan().HasPostJoinCondition) << c.where;
        EXPECT_EQ(s->QueryManager->JoinPlan().TableFilters.size(), 1u) << c.where;
        auto walked = Parse("SELECT id FROM tw WHERE (" + c.where + ") OR id IN (SELECT id FROM none)");
        EXPECT_EQ(Bag(RunSelect(*walked)), Bag(r)) << c.where;
        EXPECT_TRUE(walked->QueryManager->JoinPlan().TableFilters.empty()) << c.where;
    }
    // An empty table.
    EXPECT_TRUE(Run("SELECT id FROM none WHERE w = 'x'").Rows.empty());
}

TEST_F(SelectPaths, ConditionsTheFilterCannotTakeStayWithTheWalk) {
    MakeTable("t", {{"id", "I"}, {"x", "I"}}, {{I(1), I(1)}, {I(2), I(2)}, {I(3), N}});
    MakeTable("v", {{"y", "I"}}, {{I(2)}});
    auto s = Parse("SELECT id FROM t WHERE x IN (SELECT y FROM v) OR id = 3");
    EXPECT_EQ(Bag(RunSelect(*s)), (std::multiset<std::string>{"2", "3"}));
    EXPECT_TRUE(s->QueryManager->JoinPlan().TableFilters.empty());
}

// ---- the private folder -----------------------------------------------------------------

TEST_F(SelectPaths, ResultTablesInThePrivateFolderAreNeitherJournaledNorFlushed) {
    std::vector<SqlRow> rows;
    for (int i = 1; i <= 500; ++i) rows.push_back({I(i), S("Name " + std::to_string(i % 37))});
    MakeTable("t", {{"id", "I"}, {"n", "S20"}}, rows);
    session->SetForceBufferFlush(true);
    // The first statement makes the private folder's lock file (once).
    EXPECT_EQ(Run("SELECT id FROM t WHERE id = 1").Rows.size(), 1u);
    std::vector<TKXDBFileEvent> events;
    SetFileEventHook([&](const TKXDBFileEvent& e) { events.push_back(e); });
    struct HookOff {
        ~HookOff() { SetFileEventHook({}); }
    } off;
    auto countOf = [&](TKXDBFileEvent::TKind kind, const std::string& ending) {
        return std::count_if(events.begin(), events.end(), [&](const TKXDBFileEvent& e) {
            return e.Kind == kind && e.Name.size() >= ending.size() &&
                   e.Name.compare(e.Name.size() - ending.size(), ending.size(), ending) == 0;
        });
    };
    for (const char* sql : {"SELECT n, COUNT(*) FROM t GROUP BY n", "SELECT * FROM t ORDER BY n, id",
                            "SELECT DISTINCT n FROM t WHERE id > 10"}) {
        events.clear();
        EXPECT_FALSE(Run(sql).Rows.empty()) << sql;
        // Small results stay in memory: the disk sees nothing of them.
        EXPECT_EQ(countOf(TKXDBFileEvent::Write, ""), 0) << sql;
        EXPECT_EQ(countOf(TKXDBFileEvent::Flush, ""), 0) << sql;
        EXPECT_EQ(countOf(TKXDBFileEvent::FlushDirectory, ""), 0) << sql;
        EXPECT_EQ(countOf(TKXDBFileEvent::Create, ".jnl"), 0) << sql;
    }
    // A change of a school table in the same folder setting is flushed as
    // the session asks (the private folder is another one).
    TKXDBStatementManager insert(db);
    events.clear();
    std::string plan;
    TKXDBCursor* none = nullptr;
    insert.Prepare("INSERT INTO t (id, n) VALUES (1000, 'x')");
    insert.Execute(none, 0, nullptr, nullptr, false, plan);
    EXPECT_GT(countOf(TKXDBFileEvent::Flush, ""), 0);
    session->SetForceBufferFlush(false);
}

// ---- result tables: made in place, the folder's database kept ------------------------------

namespace {

// The last part of a logical or system path.
std::string FileName(const std::string& path) {
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Each result made under a name of its own, none in a dropped one's place
// (spare result tables are tested in result_release_test.cpp).
class NoSpareResults {
public:
    NoSpareResults() : was_(TKXDBDatabaseManager::ReuseResultTablesByDefault()) {
        TKXDBDatabaseManager::SetReuseResultTablesByDefault(false);
    }
    ~NoSpareResults() { TKXDBDatabaseManager::SetReuseResultTablesByDefault(was_); }
    NoSpareResults(const NoSpareResults&) = delete;
    NoSpareResults& operator=(const NoSpareResults&) = delete;

private:
    bool was_;
};

}  // namespace

TEST_F(SelectPaths, AResultTableIsMadeUnderItsOwnNameAndGoesWithItsStatement) {
    const NoSpareResults fresh;
    MakeTable("t", {{"id", "I"}, {"n", "S20"}}, {{I(1), S("a")}, {I(2), S("b")}, {I(3), S("b")}});
    const std::filesystem::path own = std::filesystem::path(dir.path()) / "privat";
    // The first statement makes the private folder's lock file (once).
    EXPECT_EQ(Run("SELECT id FROM t WHERE id = 1").Rows.size(), 1u);
    std::vector<TKXDBFileEvent> events;
    SetFileEventHook([&](const TKXDBFileEvent& e) { events.push_back(e); });
    struct HookOff {
        ~HookOff() { SetFileEventHook({}); }
    } off;
    std::string previous;
    for (const char* sql : {"SELECT id FROM t", "SELECT n, COUNT(*) FROM t GROUP BY n",
                            "SELECT * FROM t ORDER BY n DESC, id", "SELECT DISTINCT n FROM t"}) {
        events.clear();
        auto s = Parse(sql);
        EXPECT_FALSE(RunSelect(*s).Rows.empty()) << sql;
        const std::string name = s->QueryManager->ResultCursor->TableName();
        EXPECT_EQ(name.rfind("q" + TKXDBDatabaseManager::TempTableNamePrefix() + "0", 0), 0u) << name;
        EXPECT_NE(name, previous) << sql;
        EXPECT_EQ(s->QueryManager->ResultCursor->GetDisplayName(), "query (" + name + ")");
        // Only the result table's own files are made; nothing is renamed.
        std::set<std::string> created;
        for (const TKXDBFileEvent& e : events) {
            EXPECT_NE(e.Kind, TKXDBFileEvent::Rename) << sql << ": " << e.Name;
            if (e.Kind == TKXDBFileEvent::Create) created.insert(FileName(e.Name));
        }
        // A small result's files are kept in memory: the disk has none.
        EXPECT_TRUE(created.empty()) << sql;
        EXPECT_FALSE(std::filesystem::exists(own / (name + ".dat"))) << sql;
        s.reset();
        EXPECT_FALSE(std::filesystem::exists(own / (name + ".dat"))) << sql;
        EXPECT_FALSE(std::filesystem::exists(own / (name + ".idx"))) << sql;
        previous = name;
    }
    // Nothing but the folder's lock file is left behind.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(own)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, (std::vector<std::string>{"kxdb.lck"}));
}

TEST_F(SelectPaths, AFileLeftUnderTheNextResultNameIsKept) {
    const NoSpareResults fresh;
    MakeTable("t", {{"id", "I"}}, {{I(1)}, {I(2)}});
    const std::filesystem::path own = std::filesystem::path(dir.path()) / "privat";
    std::string name;
    {
        auto s = Parse("SELECT id FROM t");
        RunSelect(*s);
        name = s->QueryManager->ResultCursor->TableName();
    }
    // The names go on by number: the next two are taken by files of
    // somebody else (a process that ended without cleaning up).
    const std::string stem = "q" + TKXDBDatabaseManager::TempTableNamePrefix() + "0";
    const std::string digits = name.substr(stem.size());
    const std::uint64_t number = digits.empty() ? 0 : std::stoull(digits);
    std::vector<std::filesystem::path> foreign;
    for (std::uint64_t next : {number + 1, number + 2}) {
        foreign.push_back(own / (stem + std::to_string(next) + ".dat"));
        std::FILE* f = std::fopen(foreign.back().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("nicht anfassen", f);
        std::fclose(f);
    }
    // The next result takes the next name in memory; its move to the disk
    // (forced by a limit of nothing) finds the name taken there and keeps
    // the rows in memory instead.
    const std::int64_t limit = SetSpillFileMemoryLimit(0);
    auto s = Parse("SELECT id FROM t WHERE id > 1");
    EXPECT_EQ(RunSelect(*s).Rows, (std::vector<std::string>{"2"}));
    SetSpillFileMemoryLimit(limit);
    EXPECT_EQ(s->QueryManager->ResultCursor->TableName(), stem + std::to_string(number + 1));
    s.reset();
    for (const auto& path : foreign) {
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(std::filesystem::file_size(path), std::string("nicht anfassen").size()) << path;
    }
}

// The same rows whether the result tables (sub-queries and set partners
// included) stay in memory or move to the private folder as they grow; a
// moved result lies there under its own name while it is open and goes
// with its statement.
TEST_F(SelectPaths, ResultsMovedToThePrivateFolderGiveTheRowsOfResultsInMemory) {
    std::vector<SqlRow> rows;
    for (int i = 1; i <= 3000; ++i)
        rows.push_back({I(i), S("Name " + std::to_string(i % 97)), (i % 11 == 0) ? N : I(i % 13)});
    MakeTable("t", {{"id", "I"}, {"n", "S20"}, {"k", "I"}}, rows, {IndexSpec("ByN", {2})});
    MakeTable("u", {{"k", "I"}, {"w", "S20"}}, {{I(1), S("eins")}, {I(3), S("drei")}, {N, S("leer")}, {I(12), S("zw")}},
              {IndexSpec("ByK", {1})});
    const std::filesystem::path own = std::filesystem::path(dir.path()) / "privat";
    const char* statements[] = {
        "SELECT * FROM t ORDER BY n DESC, id",
        "SELECT n, COUNT(*), SUM(k) FROM t GROUP BY n",
        "SELECT DISTINCT k FROM t",
        "SELECT id FROM t WHERE k NOT IN (SELECT k FROM u WHERE k IS NOT NULL) AND id < 500",
        "SELECT id, n FROM t WHERE id < 1500 UNION SELECT id, n FROM t WHERE id > 1400",
        "SELECT t.id, u.w FROM t, u WHERE t.k = u.k ORDER BY t.id",
    };
    for (const char* sql : statements) {
        const SelectResult inMemory = Run(sql);
        const std::int64_t limit = SetSpillFileMemoryLimit(0);
        auto s = Parse(sql);
        const SelectResult moved = RunSelect(*s);
        SetSpillFileMemoryLimit(limit);
        EXPECT_EQ(moved.Rows, inMemory.Rows) << sql;
        EXPECT_FALSE(moved.Rows.empty()) << sql;
        const std::string name = s->QueryManager->ResultCursor->TableName();
        EXPECT_TRUE(std::filesystem::exists(own / (name + ".dat"))) << sql;
        s.reset();
        EXPECT_FALSE(std::filesystem::exists(own / (name + ".dat"))) << sql;
        EXPECT_FALSE(std::filesystem::exists(own / (name + ".idx"))) << sql;
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(own)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, (std::vector<std::string>{"kxdb.lck"}));
}

TEST_F(SelectPaths, ThePrivateFoldersDatabaseStaysOpenFromStatementToStatementUntilTheFolderChanges) {
    MakeTable("t", {{"id", "I"}}, {{I(1)}, {I(2)}});
    const std::uint32_t before = session->DatabaseCount();
    auto privateDatabase = [&]() -> TKXDBSessionDatabase* {
        std::uint32_t n = 0;
        TKXDBSessionDatabase* database = nullptr;
        while (session->GetNextDatabase(n, database))
            if (database != db) return database;
        return nullptr;
    };
    EXPECT_EQ(Run("SELECT id FROM t").Rows.size(), 2u);
    ASSERT_EQ(session->DatabaseCount(), before + 1);
    TKXDBSessionDatabase* kept = privateDatabase();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->UseCount(), 1) << "the session's own use";
    std::vector<TKXDBFileEvent> events;
    SetFileEventHook([&](const TKXDBFileEvent& e) { events.push_back(e); });
    struct HookOff {
        ~HookOff() { SetFileEventHook({}); }
    } off;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Run("SELECT id FROM t WHERE id = 2").Rows.size(), 1u);
    EXPECT_EQ(privateDatabase(), kept);
    EXPECT_EQ(session->DatabaseCount(), before + 1);
    for (const TKXDBFileEvent& e : events) EXPECT_NE(FileName(e.Name), "kxdb.lck") << e.Kind;
    // Another private folder: the old one's database is given back.
    const std::filesystem::path other = std::filesystem::path(dir.path()) / "anders";
    std::filesystem::create_directories(other);
    session->SetPrivateDir(other.string());
    EXPECT_EQ(session->DatabaseCount(), before);
    EXPECT_EQ(Run("SELECT id FROM t").Rows.size(), 2u);
    EXPECT_EQ(session->DatabaseCount(), before + 1);
    TKXDBSessionDatabase* now = privateDatabase();
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(std::filesystem::exists(other / "kxdb.lck"));
}

// A statement reading tables of its own folder holds one use of its
// database for each table it reads until it is freed, and gives every use
// back then: the database stays open for the session as before.
TEST_F(SelectPaths, AStatementHoldsOneUseOfItsOwnDatabasePerTableReadUntilFreed) {
    MakeTable("t", {{"id", "I"}}, {{I(1)}, {I(2)}});
    MakeTable("u", {{"id", "I"}}, {{I(2)}});
    TKXDBSessionDatabase& own = *db;
    const std::uint16_t before = own.UseCount();
    struct Case {
        const char* sql;
        std::uint16_t tables;
        std::size_t rows;
    };
    const Case cases[] = {
        {"SELECT id FROM t WHERE id = 2", 1, 1},
        {"SELECT t.id FROM t, u WHERE t.id = u.id", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto s = Parse(c.sql);
        EXPECT_EQ(RunSelect(*s).Rows.size(), c.rows);
        EXPECT_EQ(own.UseCount(), before + c.tables);
        s.reset();
        EXPECT_EQ(own.UseCount(), before);
    }
}

}  // namespace select_paths_test
}  // namespace
