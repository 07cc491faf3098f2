// How result rows leave the walk: INSERT ... SELECT hands the rows of a plain
// source straight to the insert instead of a result table first, DISTINCT
// finds rows it has seen without building a key per row, and result rows go
// into the result table without a key search. Each path gives the rows the
// other way gives; the streamed path is shown to be taken (the rows the
// source handed on) and not taken where the source needs all its rows first.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {

class RowOutput : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        UseOwnPrivateFolder();
    }

    // Runs a statement; answers the rows the INSERT source streamed (-1: the
    // statement has no INSERT source).
    std::int32_t Exec(const std::string& sql, std::int32_t* affected = nullptr,
                      const std::function<void(int, bool&)>& progress = nullptr, bool* completed = nullptr,
                      std::string* plan = nullptr) {
        TKXDBStatementManager s(db);
        s.OnQueryProgress = progress;
        s.Prepare(sql);
        TKXDBCursor* result = nullptr;
        std::string text;
        const bool done = s.Execute(result, 0, nullptr, nullptr, plan != nullptr, text);
        if (plan) *plan = text;
        if (completed) *completed = done;
        if (affected) *affected = s.RowsAffected;
        for (TKXDBQueryManager* sub : s.QueryManager->SubQueries)
            if (sub->QueryRole == KXDB_ROLE_INSERT_SOURCE) return sub->RowsStreamed;
        return -1;
    }

    SelectResult Select(const std::string& sql) {
        auto s = Parse(sql);
        return RunSelect(*s);
    }

    // The pupils: German names in the German collation, NULLs, equal
    // values, and absences for a join.
    void Pupils() {
        TKXDBStatementManager create(db);
        create.Prepare("CREATE TABLE p (id INTEGER, klasse VARCHAR(5), note INTEGER, name VARCHAR(20) LOCALE CODE 1031)");
        TKXDBCursor* none = nullptr;
        std::string plan;
        create.Execute(none, 0, nullptr, nullptr, false, plan);
        InsertRows("p", {{I(1), S("5a"), I(2), S("M\xFC" "ller")},
                         {I(2), S("5a"), N, S("Muller")},
                         {I(3), S("5b"), I(1), S("Stra\xDF" "e")},
                         {I(4), N, I(4), S("Strasse")},
                         {I(5), S("5b"), I(2), N},
                         {I(6), S("6a"), I(3), S("\xC4" "rger")},
                         {I(7), S("6a"), I(2), S("Zander")}});
        MakeTable("f", {{"pid", "I"}, {"stunden", "I"}}, {{I(1), I(2)}, {I(1), I(3)}, {I(3), I(1)}, {I(9), I(4)}});
    }
    // An empty copy of p's columns (no key, so that repeats are kept).
    void Target(const std::string& name) {
        MakeTable(name, {{"id", "I"}, {"klasse", "S5"}, {"note", "I"}, {"name", "S20"}}, {});
    }
    std::vector<std::string> TableRows(const std::string& table) {
        return Select("SELECT * FROM " + table).Rows;
    }
};

// ---- INSERT ... SELECT -----------------------------------------------------------------------------

TEST_F(RowOutput, InsertSelectStreamsAPlainSourceAndInsertsWhatTheSelectAnswers) {
    Pupils();
    struct Case {
        std::string select;  // the source, as a SELECT of its own
        bool streams;        // the rows go straight to the insert
    };
    const Case cases[] = {
        {"SELECT * FROM p", true},
        {"SELECT id, klasse, note, name FROM p WHERE note >= 2", true},
        {"SELECT id + 100, klasse, note * 2, UPPER(name) FROM p WHERE klasse = '5a' OR note IS NULL", true},
        {"SELECT id, klasse, note, name FROM p WHERE name LIKE 'Str%'", true},
        {"SELECT p.id, p.klasse, f.stunden, p.name FROM p, f WHERE p.id = f.pid", true},
        {"SELECT p.id, p.klasse, f.stunden, p.name FROM p LEFT OUTER JOIN f ON p.id = f.pid", true},
        {"SELECT id, klasse, note, name FROM p WHERE id > 100", true},
        // Needing every row first: the result table is filled, then read.
        {"SELECT DISTINCT 0, klasse, 0, klasse FROM p", false},
        {"SELECT id, klasse, note, name FROM p ORDER BY name", false},
        {"SELECT COUNT(*), klasse, SUM(note), MAX(name) FROM p GROUP BY klasse", false},
        {"SELECT id, klasse, note, name FROM p TOP 2", false},
        {"SELECT id, klasse, note, name FROM p WHERE id IN (SELECT pid FROM f)", false},
        {"SELECT id, klasse, note, name FROM p UNION ALL SELECT id, klasse, note, name FROM p", false},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string t = "t" + std::to_string(++i);
        Target(t);
        const std::vector<std::string> expected = Select(c.select).Rows;
        std::int32_t affected = -1;
        std::string plan;
        const std::int32_t streamed = Exec("INSERT INTO " + t + " " + c.select, &affected, nullptr, nullptr, &plan);
        EXPECT_EQ(affected, static_cast<std::int32_t>(expected.size())) << c.select;
        if (c.streams)
            EXPECT_EQ(streamed, affected) << c.select;
        else
            EXPECT_EQ(streamed, 0) << c.select;
        // The plan names the path.
        EXPECT_EQ(plan.find("inserted as they are generated") != std::string::npos, c.streams) << plan;
        // The same rows in the same order as the SELECT gives them.
        EXPECT_EQ(TableRows(t), expected) << c.select;
    }
}

TEST_F(RowOutput, InsertSelectIntoATableItReadsInsertsEachSourceRowOnce) {
    Pupils();
    const std::vector<std::string> before = TableRows("p");
    // The source reads the target itself: each of its rows once.
    std::int32_t affected = -1;
    EXPECT_EQ(Exec("INSERT INTO p SELECT id + 10, klasse, note, name FROM p", &affected), 0);
    EXPECT_EQ(affected, 7);
    EXPECT_EQ(TableRows("p").size(), 2 * before.size());
    // Through a join on the target as well.
    EXPECT_EQ(Exec("INSERT INTO f SELECT f.pid + 100, p.note FROM f, p WHERE f.pid = p.id", &affected), 0);
    EXPECT_EQ(affected, 3);
    EXPECT_EQ(TableRows("f").size(), 7u);
}

TEST_F(RowOutput, StreamedInsertFailingOnARowRollsBackAndACancelStopsIt) {
    // A key violation in the middle: the statement's own transaction takes
    // back every row, as when the rows came from a result table.
    MakeTable("u", {{"id", "I"}, {"name", "S20"}}, {});
    std::vector<SqlRow> rows;
    for (int k = 1; k <= 400; ++k) rows.push_back({I(k), S("r" + std::to_string(k))});
    InsertRows("u", rows);
    MakeTable("t", {{"id", "I"}, {"name", "S20"}}, {{I(50), S("alt")}}, {IndexSpec("IDIdx", {1}, true)});
    try {
        Exec("INSERT INTO t SELECT * FROM u COMMIT INTERVAL 0");
        ADD_FAILURE() << "no key violation";
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), KXDB_KEYVIOL);
    }
    EXPECT_EQ(TableRows("t"), std::vector<std::string>{"50|alt"});
    EXPECT_FALSE(db->InTransaction());

    // A cancel at half the source's rows keeps the intervals committed.
    session->SetProgressSteps(100);
    MakeTable("v", {{"id", "I"}, {"name", "S20"}}, {});
    std::int32_t affected = -1;
    bool completed = true;
    const std::int32_t streamed = Exec(
        "INSERT INTO v SELECT * FROM u COMMIT INTERVAL 60", &affected,
        [](int percent, bool& abort) { abort = percent >= 50; }, &completed);
    EXPECT_FALSE(completed);
    EXPECT_EQ(streamed, 200);
    EXPECT_EQ(affected, 180);
    EXPECT_EQ(TableRows("v").size(), 180u);
    EXPECT_FALSE(db->InTransaction());
}

// ---- DISTINCT and ORDER BY rows --------------------------------------------------------------------

TEST_F(RowOutput, DistinctKeepsTheFirstOfEachRowAsTheRowsSay) {
    Pupils();
    struct Case {
        std::string distinct;
        std::string plain;  // the same rows with their repeats
    };
    const Case cases[] = {
        {"SELECT DISTINCT klasse FROM p", "SELECT klasse FROM p"},
        {"SELECT DISTINCT name FROM p", "SELECT name FROM p"},
        {"SELECT DISTINCT note, klasse FROM p", "SELECT note, klasse FROM p"},
        {"SELECT DISTINCT f.pid FROM f LEFT OUTER JOIN p ON f.pid = p.id", "SELECT f.pid FROM f LEFT OUTER JOIN p ON f.pid = p.id"},
        {"SELECT DISTINCT klasse FROM p WHERE id > 100", "SELECT klasse FROM p WHERE id > 100"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected;
        std::set<std::string> seen;
        for (const std::string& r : Select(c.plain).Rows)
            if (seen.insert(r).second) expected.push_back(r);
        EXPECT_EQ(Select(c.distinct).Rows, expected) << c.distinct;
    }
}

TEST_F(RowOutput, OrderedRowsWithEqualKeysAreAllKept) {
    // Many rows share each ORDER BY value (and NULL): the result table's
    // keys stay apart by the rows' own ids, in memory and in sorted runs.
    std::vector<SqlRow> rows;
    for (int k = 1; k <= 300; ++k) rows.push_back({I(k), k % 7 == 0 ? N : S(k % 2 ? "B\xE4r" : "Baer"), I(k % 3)});
    MakeTable("w", {{"id", "I"}, {"name", "S10"}, {"g", "I"}}, rows);
    const std::vector<std::string> inMemory = Select("SELECT name, g, id FROM w ORDER BY name, g").Rows;
    ASSERT_EQ(inMemory.size(), 300u);
    auto s = Parse("SELECT name, g, id FROM w ORDER BY name, g");
    s->MemoryBudget = 512;
    const SelectResult runs = RunSelect(*s);
    EXPECT_GT(s->QueryManager->SortRuns, 1u);
    EXPECT_EQ(runs.Rows, inMemory);
    // Equal keys keep the walk's order (ascending id).
    std::multiset<std::string> all(inMemory.begin(), inMemory.end());
    EXPECT_EQ(all.size(), 300u);
    EXPECT_TRUE(std::is_sorted(inMemory.begin(), inMemory.begin() + 10, [](const std::string& a, const std::string& b) {
        return std::stoi(a.substr(a.rfind('|') + 1)) < std::stoi(b.substr(b.rfind('|') + 1));
    }));
}

TEST_F(RowOutput, ResultColumnsHoldTheSourceValuesShortLongAndComputed) {
    // Texts short and as long as a column holds, NULLs, numbers, and values
    // computed per row.
    const std::string longText = std::string(490, 'x') + "Ende";
    MakeTable("t", {{"id", "I"}, {"kurz", "S6"}, {"lang", "S500"}, {"zahl", "I"}},
              {{I(1), S("B\xE4r"), S(longText), I(-7)},
               {I(2), N, S("Stra\xDF" "e"), N},
               {I(3), S("Zwerg"), N, I(41)}});
    struct Case {
        std::string sql;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"SELECT id, kurz, lang, zahl FROM t",
         {"1|B\xE4r|" + longText + "|-7", "2|NULL|Stra\xDF" "e|NULL", "3|Zwerg|NULL|41"}},
        // A NULL text joins as an empty one, as the engine has always done.
        {"SELECT id, kurz || 'ab', zahl + 1 FROM t ORDER BY id DESC",
         {"3|Zwergab|42", "2|ab|NULL", "1|B\xE4rab|-6"}},
        {"SELECT lang FROM t WHERE id = 1", {longText}},
    };
    for (const Case& c : cases) EXPECT_EQ(Select(c.sql).Rows, c.rows) << c.sql;
}

TEST_F(RowOutput, ValuesOfTheColumnsOwnTypeStoredDirectlyMatchTheCopiedValues) {
    // A value of its column's own type goes into the result row from the
    // expression's buffer; every other value through a zeroed copy. Both
    // ways give the same rows for each type, NULLs, converted values
    // (a UNION of other types, arithmetic) and sorted rows.
    TKXDBStatementManager create(db);
    create.Prepare("CREATE TABLE v (id INTEGER, klein SMALLINT, gross LARGEINT, wert FLOAT, ja BOOLEAN, "
                   "betrag DECIMAL(10,4), tag DATE, name VARCHAR(12) LOCALE CODE 1031)");
    TKXDBCursor* none = nullptr;
    std::string plan;
    create.Execute(none, 0, nullptr, nullptr, false, plan);
    Exec("INSERT INTO v VALUES (1, -3, 5000000000, 2.5, TRUE, 12.3456, '2024-02-29', 'M\xFCller')");
    Exec("INSERT INTO v VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    Exec("INSERT INTO v VALUES (3, 32000, -1, -0.125, FALSE, -0.0001, '1999-12-31', '')");
    const std::string all = "SELECT id, klein, gross, wert, ja, betrag, tag, name FROM v";
    const std::string statements[] = {
        all,
        all + " ORDER BY tag DESC, id",
        all + " WHERE id = 9",  // no row
        "SELECT id + 0.5, klein * 2, gross + klein, wert * 2, betrag + 1, tag + 1 FROM v ORDER BY 1",
        "SELECT wert FROM v UNION SELECT id FROM v",
        "SELECT id FROM v UNION SELECT klein FROM v",
        "SELECT gross FROM v UNION SELECT klein FROM v",
        "SELECT DISTINCT ja, klein FROM v",
    };
    bool& direct = TKXDBQueryManager::DirectResultValuesByDefault();
    for (const std::string& sql : statements) {
        SCOPED_TRACE(sql);
        direct = false;
        const std::vector<std::string> copied = Select(sql).Rows;
        direct = true;
        EXPECT_EQ(Select(sql).Rows, copied);
    }
    direct = true;
    EXPECT_EQ(Select(all + " WHERE id <> 2 ORDER BY id").Rows,
              (std::vector<std::string>{Select(all + " WHERE id = 1").Rows.at(0), Select(all + " WHERE id = 3").Rows.at(0)}));
}

// ---- a prefix LIKE -------------------------------------------------------------------------------

TEST_F(RowOutput, PrefixLikeSearchesAnIndexRangeAndAnswersAsTheScanDoes) {
    // The same German words with and without an index on the searched
    // column: the prefix is searched as a range of the index, and every
    // word the pattern takes is found (case, umlauts and a sharp s count).
    const char* words[] = {"Stra\xDF" "e", "Strasse", "stra\xDF" "e", "Strom", "Str", "St", "M\xFC" "ller",
                           "Muller", "M\xFC" "nster", "\xC4" "rger", "Arg", "Schmidt", "Schulz", "SCHULZ", "Sch"};
    for (const char* name : {"ohne", "mit"}) {
        TKXDBStatementManager create(db);
        create.Prepare(std::string("CREATE TABLE ") + name + " (id INTEGER, w VARCHAR(20) LOCALE CODE 1031)");
        TKXDBCursor* none = nullptr;
        std::string plan;
        create.Execute(none, 0, nullptr, nullptr, false, plan);
        std::vector<SqlRow> rows;
        int id = 0;
        for (const char* w : words) rows.push_back({I(++id), S(w)});
        rows.push_back({I(++id), N});
        InsertRows(name, rows);
    }
    {
        TKXDBStatementManager index(db);
        index.Prepare("CREATE INDEX NachW ON mit (w)");
        TKXDBCursor* none = nullptr;
        std::string plan;
        index.Execute(none, 0, nullptr, nullptr, false, plan);
    }
    for (const char* pattern : {"Str%", "Stra%", "Stras%", "Stra\xDF%", "M\xFC%", "Mu%", "Sch%", "SCH%", "\xC4%", "S%",
                                "Strom%%", "Zz%"}) {
        const std::string where = std::string(" WHERE w LIKE '") + pattern + "'";
        const SelectResult scan = Select("SELECT id FROM ohne" + where);
        const SelectResult ranged = Select("SELECT id FROM mit" + where);
        EXPECT_EQ(std::multiset<std::string>(ranged.Rows.begin(), ranged.Rows.end()),
                  std::multiset<std::string>(scan.Rows.begin(), scan.Rows.end()))
            << pattern;
        EXPECT_EQ(ranged.Rows.size(), scan.Rows.size()) << pattern;
    }
    // Case counts, accents do not (the collation's own LIKE), NULL never
    // matches.
    EXPECT_EQ(Select("SELECT id FROM mit WHERE w LIKE 'Sch%'").Rows, (std::vector<std::string>{"12", "13", "15"}));
    EXPECT_EQ(Select("SELECT id FROM mit WHERE w LIKE 'SCH%'").Rows, (std::vector<std::string>{"14"}));
    EXPECT_EQ(Select("SELECT id FROM mit WHERE w LIKE 'Mu%'").Rows, (std::vector<std::string>{"7", "8", "9"}));
    // The plan shows the pattern answered by the index.
    TKXDBStatementManager s(db);
    s.Prepare("SELECT id FROM mit WHERE w LIKE 'Str%'");
    TKXDBCursor* result = nullptr;
    std::string plan;
    s.Execute(result, 0, nullptr, nullptr, true, plan);
    EXPECT_NE(plan.find("OPTIMIZED, covers"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("UN-OPTIMIZED"), std::string::npos) << plan;
}

}  // namespace
