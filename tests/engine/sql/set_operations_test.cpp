// UNION, INTERSECT and EXCEPT on a table of cases: the same rows as SQLite
// gives on the same tables (duplicates, NULLs, German words, empty partners,
// ORDER BY and TOP over the combined rows, long chains of partners), and
// the same rows whether a partner hands its rows straight to the merge or
// goes through a result table of its own. Which of the two a partner takes
// shows in the plan and in the partner's state.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace set_operations_test {

// An in-memory SQLite database: statements run through sqlite3_exec, whose
// callback gathers the rows (fields joined by "|", NULL as "NULL").
class Sqlite {
public:
    std::vector<std::string> Rows(const std::string& sql) {
        std::vector<std::string> rows;
        auto gather = [](void* to, int count, char** values, char**) {
            std::string row;
            for (int i = 0; i < count; ++i) row += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
            static_cast<std::vector<std::string>*>(to)->push_back(row);
            return 0;
        };
        char* error = nullptr;
        if (sqlite3_exec(db_.get(), sql.c_str(), gather, &rows, &error) != SQLITE_OK) {
            const std::string text = sql + ": " + (error ? error : "?");
            sqlite3_free(error);
            throw std::runtime_error(text);
        }
        return rows;
    }

private:
    static sqlite3* Open() {
        sqlite3* db = nullptr;
        if (sqlite3_open(":memory:", &db) != SQLITE_OK) throw std::runtime_error("no SQLite database");
        return db;
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db_{Open(), sqlite3_close};
};

std::multiset<std::string> Bag(const std::vector<std::string>& rows) { return {rows.begin(), rows.end()}; }

// Ids, numbers with duplicates and NULLs, and German words that differ in
// case, umlaut and sharp s only (distinct rows to a set operation).
const std::vector<SqlRow> kRowsA = {
    {I(1), I(1), S("M\xFC" "ller")}, {I(2), I(1), S("M\xFC" "ller")}, {I(3), I(2), S("muller")},
    {I(4), N, S("Stra\xDF" "e")},   {I(5), N, N},                    {I(6), I(3), S("Strasse")},
    {I(7), I(2), S("muller")},      {I(8), I(5), S("Zander")},
};
const std::vector<SqlRow> kRowsB = {
    {I(1), I(1), S("M\xFC" "ller")}, {I(2), I(2), S("Muller")}, {I(3), N, N},
    {I(4), N, N},                   {I(5), I(4), S("\xC4pfel")}, {I(6), I(3), S("Strasse")},
    {I(7), I(2), S("muller")},
};

class SetOperations : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        UseOwnPrivateFolder();
        Table("a", kRowsA);
        Table("b", kRowsB);
        Table("e", {});
    }

    // The same table on both sides; words in the German collation.
    void Table(const std::string& name, const std::vector<SqlRow>& rows) {
        ExecuteSql("CREATE TABLE " + name + " (id INTEGER, n INTEGER, s VARCHAR(20) LOCALE CODE 1031)");
        InsertRows(name, rows);
        sqlite_.Rows("CREATE TABLE " + name + " (id INTEGER, n INTEGER, s TEXT)");
        for (const SqlRow& r : rows)
            sqlite_.Rows("INSERT INTO " + name + " VALUES (" + Literal(r[0]) + ", " + Literal(r[1]) + ", " +
                         Literal(r[2]) + ")");
    }

    static std::string Literal(const SqlValue& v) {
        if (!v) return "NULL";
        if (const auto* i = std::get_if<std::int32_t>(&*v)) return std::to_string(*i);
        return "'" + std::get<std::string>(*v) + "'";
    }

    SelectResult Run(const std::string& sql) {
        auto s = Parse(sql);
        return RunSelect(*s);
    }

    // The partners of a prepared statement that hand their rows straight to
    // the merge, and the plan of its run.
    struct Paths {
        int Shared = 0;
        int Own = 0;
        std::vector<std::string> Plan;
        SelectResult Result;
    };
    Paths RunWithPaths(const std::string& sql) {
        auto s = Parse(sql);
        s->GeneratePlan = true;
        Paths p;
        p.Result = RunSelect(*s);
        for (TKXDBQueryManager* partner : s->QueryManager->SetQueries) (partner->ResultShared ? p.Shared : p.Own)++;
        p.Plan = s->Plan;
        return p;
    }

    Sqlite sqlite_;
};

// A SELECT of the columns from a table, as a partner or the first query.
std::string From(const std::string& table, const std::string& columns = "n, s") {
    return "SELECT " + columns + " FROM " + table;
}

struct Case {
    const char* Name;
    std::string Engine;
    std::string Sqlite;  // empty: the engine's text
    bool Ordered;        // the row order counts (ORDER BY)
};

TEST_F(SetOperations, EqualToSqliteOnATableOfCases) {
    std::string chain;
    std::string chainAll;
    for (int i = 1; i <= 120; ++i) {
        const std::string one = From("a") + " WHERE id = " + std::to_string(1 + i % 8);
        chain += (chain.empty() ? "" : " UNION ") + one;
        chainAll += (chainAll.empty() ? "" : " UNION ALL ") + one;
    }
    const std::vector<Case> cases = {
        {"union", From("a") + " UNION " + From("b"), "", false},
        {"union all", From("a") + " UNION ALL " + From("b"), "", false},
        {"intersect", From("a") + " INTERSECT " + From("b"), "", false},
        {"except", From("a") + " EXCEPT " + From("b"), "", false},
        {"except the other way", From("b") + " EXCEPT " + From("a"), "", false},
        {"union of a table with itself", From("a") + " UNION " + From("a"), "", false},
        {"three partners", From("a") + " UNION " + From("b") + " EXCEPT " + From("b", "n, s") + " WHERE n IS NULL", "",
         false},
        {"union then intersect", From("a") + " UNION ALL " + From("b") + " INTERSECT " + From("b"), "", false},
        {"empty partner, union", From("a") + " UNION " + From("e"), "", false},
        {"empty partner, union all", From("e") + " UNION ALL " + From("a"), "", false},
        {"empty partner, intersect", From("a") + " INTERSECT " + From("e"), "", false},
        {"empty partner, except", From("a") + " EXCEPT " + From("e"), "", false},
        {"empty first query, except", From("e") + " EXCEPT " + From("a"), "", false},
        {"partner of no rows by WHERE", From("a") + " UNION " + From("b") + " WHERE id > 100", "", false},
        {"distinct partner", "SELECT DISTINCT n FROM a UNION ALL SELECT DISTINCT n FROM b", "", false},
        {"grouped partners", "SELECT n, COUNT(*) FROM a GROUP BY n UNION SELECT n, COUNT(*) FROM b GROUP BY n", "",
         false},
        {"a partner of another type", "SELECT s FROM a UNION SELECT n FROM b", "", false},
        {"order by over the union", From("a", "id, n") + " UNION " + From("b", "id, n") + " ORDER BY 2, 1", "", true},
        {"order by descending", From("a", "id, n") + " UNION ALL " + From("b", "id, n") + " ORDER BY 1 DESC, 2", "",
         true},
        {"top over the union", From("a", "id, n") + " UNION " + From("b", "id, n") + " ORDER BY 1, 2 TOP 4",
         From("a", "id, n") + " UNION " + From("b", "id, n") + " ORDER BY 1, 2 LIMIT 4", true},
        {"union in an IN sub-query",
         "SELECT id FROM b WHERE n IN (SELECT n FROM a WHERE n > 1 UNION SELECT n FROM b WHERE n > 3)", "", false},
        {"many partners", chain, "", false},
        {"many partners, all", chainAll, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<std::string> engine = Run(c.Engine).Rows;
        const std::vector<std::string> expected = sqlite_.Rows(c.Sqlite.empty() ? c.Engine : c.Sqlite);
        if (c.Ordered)
            EXPECT_EQ(engine, expected);
        else
            EXPECT_EQ(Bag(engine), Bag(expected));
    }
}

// A TOP past the rows of its partner changes none of them but keeps the
// partner on a result table of its own: the rows of the two ways agree,
// also for the ALL forms of INTERSECT and EXCEPT, which SQLite lacks, and
// for the German order of words.
TEST_F(SetOperations, StraightToTheMergeEqualsThroughATableOfItsOwn) {
    const std::string own = " TOP 1000";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {From("a") + " UNION ", From("b")},
        {From("a") + " UNION ALL ", From("b")},
        {From("a") + " INTERSECT ALL ", From("b")},
        {From("a") + " UNION ALL " + From("a") + " INTERSECT ALL ", From("b")},
        {From("a") + " EXCEPT ALL ", From("b")},
        {From("a") + " UNION ALL " + From("a") + " EXCEPT ALL ", From("b")},
        {From("b") + " EXCEPT ALL ", From("a")},
        {From("e") + " UNION ALL ", From("b")},
        {From("a") + " EXCEPT ALL ", From("e")},
    };
    for (const auto& [head, partner] : cases) {
        SCOPED_TRACE(head + partner);
        const Paths straight = RunWithPaths(head + partner);
        const Paths table = RunWithPaths(head + partner + own);
        EXPECT_EQ(Bag(straight.Result.Rows), Bag(table.Result.Rows));
        EXPECT_EQ(table.Own, 1);
        EXPECT_EQ(straight.Own, 0);
    }
    // Ordered by the words: the German collation puts the umlaut and the
    // sharp s beside their plain letters, the same either way.
    const std::string words = "SELECT s FROM a UNION SELECT s FROM b";
    const Paths straight = RunWithPaths(words + " ORDER BY 1");
    const Paths table = RunWithPaths("SELECT s FROM a UNION SELECT s FROM b TOP 1000 ORDER BY 1");
    EXPECT_EQ(straight.Result.Rows, table.Result.Rows);
    EXPECT_EQ(straight.Result.Rows,
              (std::vector<std::string>{"NULL", "\xC4pfel", "muller", "M\xFC" "ller", "Muller", "Stra\xDF" "e",
                                        "Strasse", "Zander"}));
}

TEST_F(SetOperations, PlanNamesThePathOfEachPartner) {
    const std::string line = "Result set rows will be merged as they are generated, without a temporary table";
    auto lines = [&](const Paths& p) {
        int n = 0;
        for (const std::string& l : p.Plan) n += l == line ? 1 : 0;
        return n;
    };
    // Partners of the first query's layout: no table of their own.
    const Paths same = RunWithPaths(From("a") + " UNION " + From("b") + " UNION ALL " + From("e"));
    EXPECT_EQ(same.Shared, 2);
    EXPECT_EQ(lines(same), 2);
    // A partner of other column types, or one with TOP, writes a table.
    const Paths other = RunWithPaths("SELECT s FROM a UNION SELECT n FROM b UNION SELECT s FROM b TOP 3");
    EXPECT_EQ(other.Shared, 0);
    EXPECT_EQ(other.Own, 2);
    EXPECT_EQ(lines(other), 0);
    // A partner with hidden aggregate columns the first query lacks.
    const Paths grouped = RunWithPaths("SELECT n, n FROM a UNION SELECT n, AVG(id) FROM b GROUP BY n");
    EXPECT_EQ(grouped.Own, 1);
    // Hidden columns on both sides alike: still a table of its own.
    const Paths averages =
        RunWithPaths("SELECT n, AVG(id) FROM a GROUP BY n UNION SELECT n, AVG(id) FROM b GROUP BY n");
    EXPECT_EQ(averages.Own, 1);
    EXPECT_EQ(Bag(averages.Result.Rows),
              Bag(sqlite_.Rows("SELECT n, CAST(AVG(id) AS INTEGER) FROM a GROUP BY n UNION "
                               "SELECT n, CAST(AVG(id) AS INTEGER) FROM b GROUP BY n")));  // AVG of whole numbers is one
}

// INSERT ... SELECT takes the combined rows.
TEST_F(SetOperations, InsertTakesTheCombinedRows) {
    const std::string insert = "INSERT INTO e " + std::string("SELECT id, n, s FROM a UNION SELECT id, n, s FROM b EXCEPT ") +
                               "SELECT id, n, s FROM a WHERE n IS NULL";
    ExecuteSql(insert);
    sqlite_.Rows(insert);
    const std::string all = "SELECT id, n, s FROM e";
    const std::vector<std::string> rows = Run(all).Rows;
    EXPECT_EQ(Bag(rows), Bag(sqlite_.Rows(all)));
    EXPECT_EQ(rows.size(), 10u);  // 12 distinct rows, two of a with n NULL taken away
}

// The same prepared statement run twice gives the same rows: the partners'
// rows of the first run are gone before the second.
TEST_F(SetOperations, ARunAgainGivesTheSameRows) {
    auto s = Parse(From("a") + " UNION ALL " + From("b") + " EXCEPT ALL " + From("a") + " WHERE id <= 2");
    const SelectResult first = RunSelect(*s);
    TKXDBCursor* out = nullptr;
    s->QueryManager->ExecuteStatement(out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetRecordCount(), static_cast<std::int32_t>(first.Rows.size()));
    EXPECT_EQ(first.Rows.size(), kRowsA.size() + kRowsB.size() - 2);
}

// Partners that hand their rows to the merge keep nothing of their scans
// once their rows are taken (a long UNION held every partner's kept rows
// at once), and the statement run again after another session's change
// gives that session's rows, partner by partner.
TEST_F(SetOperations, PartnersLetGoOfTheirScansAndARunAgainSeesAnotherSession) {
    std::string chain;
    for (int i = 0; i < 40; ++i)
        chain += (chain.empty() ? "" : (i % 3 ? " UNION " : " UNION ALL ")) + From("a", "id, n, s") +
                 " WHERE n = " + std::to_string(1 + i % 5) + " OR s = 'Zander'";
    auto s = Parse(chain);
    EXPECT_EQ(Bag(RunSelect(*s).Rows), Bag(sqlite_.Rows(chain)));
    int shared = 0;
    for (TKXDBQueryManager* partner : s->QueryManager->SetQueries) {
        if (!partner->ResultShared) continue;
        ++shared;
        for (TKXDBSourceTable* t : partner->SourceTables) EXPECT_EQ(t->Cursor->KeptRecordCount(), 0u);
    }
    EXPECT_EQ(shared, 39);

    TKXDBDatabaseManager* other = OpenSecondSession();
    const std::vector<std::string> changes = {
        "UPDATE a SET s = 'Zander' WHERE id = 5",
        "UPDATE a SET n = 4 WHERE id = 1",
        "DELETE FROM a WHERE id = 2",
        "INSERT INTO a (id, n, s) VALUES (9, 3, 'Neu')",
    };
    for (const std::string& change : changes) {
        SCOPED_TRACE(change);
        TKXDBStatementManager write(other);
        write.Prepare(change);
        TKXDBCursor* none = nullptr;
        std::string plan;
        write.Execute(none, 0, nullptr, nullptr, false, plan);
        EXPECT_EQ(write.RowsAffected, 1);
        sqlite_.Rows(change);
        EXPECT_EQ(Bag(RunSelect(*s).Rows), Bag(sqlite_.Rows(chain)));
    }
}

}  // namespace set_operations_test
}  // namespace
