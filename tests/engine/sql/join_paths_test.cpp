// The join paths and the sub-query collection give the answers of the plain
// ways: a pupil office's tables in small (pupils, absences, classes and
// reasons of absence, keyed and indexed as the program keys them), each
// statement run once on the path the optimizer chooses and once with that
// path shut off, and the plan text naming the path that was taken.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {

class JoinPaths : public SqlExecFixture {
protected:
    // pupils (Nr unique; Klasse and Nachname indexed), absences (Nr unique,
    // SchuelerNr indexed with duplicates), classes and reasons (keyed by
    // their text). Absences of pupil 4 and of no pupil (99, NULL) included;
    // pupil 3 has none.
    void School() {
        CreateTestTable("s",
                        {{"Nr", kxftInteger}, {"Nachname", kxftString, 20}, {"Klasse", kxftString, 5},
                         {"Jahrgang", kxftInteger}, {"Geschlecht", kxftString, 2}},
                        {{"NachKlasse", {3}}, {"NachName", {2}}}, {"", {1}});
        InsertRows("s", {{I(1), S("Schmidt"), S("7c"), I(7), S("w")},
                         {I(2), S("M\xFC" "ller"), S("7c"), I(7), S("m")},
                         {I(3), S("Abel"), S("7c"), I(7), N},
                         {I(4), S("Zander"), S("8a"), I(8), S("w")},
                         {I(5), S("Muller"), N, I(8), S("m")},
                         {I(6), S("\xC4rger"), S("8a"), N, S("w")}});
        CreateTestTable("f",
                        {{"Nr", kxftInteger}, {"SchuelerNr", kxftInteger}, {"Stunden", kxftInteger},
                         {"Grund", kxftString, 20}},
                        {{"NachSchueler", {2}}}, {"", {1}});
        InsertRows("f", {{I(1), I(1), I(2), S("Krankheit")},
                         {I(2), I(1), I(3), S("Arzttermin")},
                         {I(3), I(2), I(1), S("Krankheit")},
                         {I(4), I(4), I(6), S("Sportfest")},
                         {I(5), I(1), N, S("unbekannt")},
                         {I(6), I(99), I(2), S("Krankheit")},
                         {I(7), N, I(1), N},
                         {I(8), I(4), I(2), S("Arzttermin")}});
        ClassesAndReasons();
    }

    // The classes and the reasons of absence (keyed by their text).
    void ClassesAndReasons() {
        CreateTestTable("k", {{"Klasse", kxftString, 5}, {"Lehrer", kxftString, 20}}, {}, {"", {1}});
        InsertRows("k", {{S("7c"), S("Frau Abs")}, {S("8a"), S("Herr Bo")}, {S("9b"), S("Frau Cy")}});
        CreateTestTable("g", {{"Grund", kxftString, 20}, {"Art", kxftString, 20}}, {}, {"", {1}});
        InsertRows("g", {{S("Krankheit"), S("entschuldigt")},
                         {S("Arzttermin"), S("entschuldigt")},
                         {S("Sportfest"), S("Schulveranstaltung")}});
    }

    static std::multiset<std::string> Bag(const SelectResult& r) { return {r.Rows.begin(), r.Rows.end()}; }

    // Runs the prepared statement again: the first column of its rows.
    static std::multiset<std::string> RunAgain(TKXDBStatementManager& s) {
        TKXDBCursor* out = nullptr;
        EXPECT_TRUE(s.QueryManager->ExecuteStatement(out));
        std::multiset<std::string> got;
        if (out == nullptr) return got;
        std::vector<std::uint8_t> rec(out->RecordSize());
        out->SetToBegin();
        while (out->GetNextRecord(rec.data()) == 0) got.insert(FieldText(*out, 1, rec.data()));
        return got;
    }

    static std::string PlanText(const TKXDBStatementManager& s) { return PlanWords(s); }

    struct Run {
        std::multiset<std::string> rows;
        std::string plan;
    };
    // chunks: whether a hash join reads its table in chunks from the file;
    // lookups: whether partners are looked up among an index's equal keys.
    Run Select(const std::string& sql, std::size_t budget = 0, bool chunks = true,
               TKXDBQueryManager::DuplicateKeyLookup lookups = TKXDBQueryManager::DuplicateKeyLookup::BySize) {
        auto s = Parse(sql);
        s->GeneratePlan = true;
        if (budget != 0) s->MemoryBudget = budget;
        s->QueryManager->HashReadsInChunks = chunks;
        s->QueryManager->DuplicateKeyLookups = lookups;
        const SelectResult r = RunSelect(*s);
        return {Bag(r), PlanText(*s)};
    }
};

// ---- IN sub-queries collected while their rows are made ---------------------------------

TEST_F(JoinPaths, InSubQueryValuesAreTakenWithoutTheResultTable) {
    School();
    // German words in the German collation: Müller, Muller and MULLER, and
    // Straße and Strasse compare as the statement's rules have them.
    ExecuteSql("CREATE TABLE w (id INTEGER, wort VARCHAR(20) LOCALE CODE 1031)");
    InsertRows("w", {{I(1), S("Muller")}, {I(2), S("Stra\xDF" "e")}, {I(3), N}, {I(4), S("Abel")}, {I(5), S("Muller")}});
    // Each sub-query once as it is (its values collected while its rows are
    // made) and once with an empty UNION ALL partner, which keeps its rows
    // in its result table for the merge.
    struct Case {
        const char* sql;
        const char* emptyPartner;  // the same column from the same table, no row
    };
    const char* const number = "SELECT SchuelerNr FROM f WHERE Nr < 0";
    const Case cases[] = {
        {"SELECT Nr FROM s WHERE Nr NOT IN (SELECT SchuelerNr FROM f)", number},
        {"SELECT Nr FROM s WHERE Nr IN (SELECT SchuelerNr FROM f)", number},
        {"SELECT Nr FROM s WHERE Klasse = '7c' AND Nr NOT IN (SELECT SchuelerNr FROM f WHERE SchuelerNr IS NOT "
         "NULL)",
         number},
        {"SELECT Nr FROM s WHERE Nr IN (SELECT SchuelerNr FROM f WHERE Stunden > 100)", number},
        {"SELECT Nr FROM s WHERE Nr NOT IN (SELECT SchuelerNr FROM f WHERE Stunden > 100)", number},
        {"SELECT Nr FROM s WHERE Nr IN (SELECT DISTINCT SchuelerNr FROM f)", number},
        {"SELECT Nr FROM s WHERE Nr IN (SELECT SchuelerNr FROM f GROUP BY SchuelerNr)", number},
        {"SELECT Nr FROM s WHERE Nr IN (SELECT MAX(SchuelerNr) FROM f)", number},
        {"SELECT Nr FROM s WHERE Nr * 1.0 IN (SELECT SchuelerNr FROM f)", number},
        {"SELECT Nr FROM s WHERE Nr IN (SELECT f.SchuelerNr FROM f, g WHERE f.Grund = g.Grund AND g.Art = "
         "'entschuldigt')",
         number},
        {"SELECT Nr FROM s WHERE Klasse IN (SELECT Klasse FROM k WHERE Lehrer LIKE 'Frau%')",
         "SELECT Klasse FROM k WHERE Klasse = ''"},
        {"SELECT Nr FROM s WHERE Nachname IN (SELECT wort FROM w)", "SELECT wort FROM w WHERE id < 0"},
        {"SELECT Nr FROM s WHERE Nachname NOT IN (SELECT wort FROM w WHERE id <> 3)",
         "SELECT wort FROM w WHERE id < 0"},
        {"SELECT id FROM w WHERE wort IN (SELECT Nachname FROM s)", "SELECT Nachname FROM s WHERE Nr < 0"},
        {"SELECT id FROM w WHERE wort NOT IN (SELECT Nachname FROM s WHERE Klasse = '7c')",
         "SELECT Nachname FROM s WHERE Nr < 0"},
    };
    for (const Case& c : cases) {
        const std::string sql = c.sql;
        SCOPED_TRACE(sql);
        auto direct = Parse(sql);
        direct->GeneratePlan = true;
        const SelectResult got = RunSelect(*direct);
        ASSERT_EQ(direct->QueryManager->SubQueries.Count(), 1);
        TKXDBQueryManager& sub = *direct->QueryManager->SubQueries[0];
        EXPECT_TRUE(sub.SubQueryCollecting);
        EXPECT_EQ(sub.ResultCursor->GetRecordCount(), 0) << "the values go straight to the lookups";

        std::string kept = sql;
        kept.insert(kept.size() - 1, std::string(" UNION ALL ") + c.emptyPartner);
        auto table = Parse(kept);
        table->GeneratePlan = true;
        const SelectResult want = RunSelect(*table);
        EXPECT_FALSE(table->QueryManager->SubQueries[0]->SubQueryCollecting);
        EXPECT_EQ(Bag(got), Bag(want));
    }
    // Spot checks of the answers themselves.
    EXPECT_EQ(Select("SELECT Nr FROM s WHERE Nr NOT IN (SELECT SchuelerNr FROM f WHERE SchuelerNr IS NOT NULL)").rows,
              (std::multiset<std::string>{"3", "5", "6"}));
    EXPECT_EQ(Select("SELECT Nr FROM s WHERE Nr IN (SELECT SchuelerNr FROM f GROUP BY SchuelerNr)").rows,
              (std::multiset<std::string>{"1", "2", "4"}));
    EXPECT_EQ(Select("SELECT Nr FROM s WHERE Nachname IN (SELECT wort FROM w)").rows,
              (std::multiset<std::string>{"3", "5"}));
}

TEST_F(JoinPaths, ASubQueryRunTwiceCollectsAfresh) {
    School();
    auto s = Parse("SELECT Nr FROM s WHERE Nr NOT IN (SELECT SchuelerNr FROM f WHERE SchuelerNr IS NOT NULL)");
    const SelectResult first = RunSelect(*s);
    InsertRows("f", {{I(9), I(3), I(1), S("Krankheit")}});
    const std::multiset<std::string> second = RunAgain(*s);
    EXPECT_EQ(Bag(first), (std::multiset<std::string>{"3", "5", "6"}));
    EXPECT_EQ(second, (std::multiset<std::string>{"5", "6"}));
}

// The WHERE clause's placement belongs to one execution: a prepared
// statement run again drops the filters and per-row conditions of the run
// before and places them afresh, so the plan holds what the first run's
// held and the rows stay the same.
TEST_F(JoinPaths, EachExecutionPlacesTheWhereClauseAfresh) {
    School();
    struct Case {
        const char* sql;
        std::multiset<std::string> rows;
    };
    const Case cases[] = {
        // one table: its condition becomes the cursor's filter
        {"SELECT Nr FROM s WHERE Nr > 3", {"4", "5", "6"}},
        // the target of an outer join: tested on each candidate row
        {"SELECT s.Nr FROM s LEFT JOIN f ON f.SchuelerNr = s.Nr WHERE f.Grund = 'Krankheit'", {"1", "2"}},
        // an OR over two tables: tested on each joined row
        {"SELECT s.Nr FROM s, f WHERE f.SchuelerNr = s.Nr AND (s.Klasse = '8a' OR f.Stunden = 3)", {"1", "4", "4"}},
        // a filter on the driving table and one on the joined table
        {"SELECT s.Nr FROM s, f WHERE f.SchuelerNr = s.Nr AND s.Nr < 4 AND f.Stunden > 1", {"1", "1"}},
    };
    for (const Case& c : cases) {
        auto s = Parse(c.sql);
        EXPECT_EQ(Bag(RunSelect(*s)), c.rows) << c.sql;
        const TKXDBQueryManager::TKXDBJoinPlan& plan = s->QueryManager->JoinPlan();
        const std::size_t filters = plan.TableFilters.size();
        const bool postJoin = plan.HasPostJoinCondition;
        const bool scan = plan.HasScanCondition;
        for (int run = 2; run <= 3; ++run) {
            EXPECT_EQ(RunAgain(*s), c.rows) << c.sql << " run " << run;
            EXPECT_EQ(plan.TableFilters.size(), filters) << c.sql << " run " << run;
            EXPECT_EQ(plan.HasPostJoinCondition, postJoin) << c.sql << " run " << run;
            EXPECT_EQ(plan.HasScanCondition, scan) << c.sql << " run " << run;
        }
        // Each filter of the plan is one the table's cursor still holds.
        for (const auto& [table, handle] : plan.TableFilters)
            EXPECT_NE(table->Cursor->GetFilter(handle), nullptr) << c.sql;
    }
}

}  // namespace
namespace {

// ---- the join paths ---------------------------------------------------------------------

// Copies of the pupils and absences with and without their indexes, and an
// empty pupil table of each kind: {S}, {F} and {E} in a statement name them.
class JoinPathCases : public JoinPaths {
protected:
    void Tables() {
        School();
        const std::vector<FieldSpec> pupil = {{"Nr", kxftInteger}, {"Nachname", kxftString, 20},
                                              {"Klasse", kxftString, 5}};
        const std::vector<FieldSpec> absence = {{"Nr", kxftInteger}, {"SchuelerNr", kxftInteger},
                                                {"Stunden", kxftInteger}};
        const std::vector<SqlRow> pupils = {{I(1), S("Schmidt"), S("7c")}, {I(2), S("M\xFC" "ller"), S("7c")},
                                            {I(3), S("Abel"), S("7c")},    {I(4), S("Zander"), S("8a")},
                                            {I(5), S("Muller"), N},        {N, S("Niemand"), S("8a")}};
        const std::vector<SqlRow> absences = {{I(1), I(1), I(2)}, {I(2), I(1), I(3)}, {I(3), I(2), I(1)},
                                              {I(4), I(4), I(6)}, {I(5), I(1), N},    {I(6), I(99), I(2)},
                                              {I(7), N, I(1)},    {I(8), I(4), I(2)}};
        CreateTestTable("si", pupil, {{"NachKlasse", {3}}}, {"", {1}});
        InsertRows("si", {pupils.begin(), pupils.end() - 1});  // a key holds no NULL twice
        CreateTestTable("sh", pupil);
        InsertRows("sh", {pupils.begin(), pupils.end() - 1});
        CreateTestTable("fi", absence, {{"NachSchueler", {2}}}, {"", {1}});
        InsertRows("fi", absences);
        CreateTestTable("fh", absence);
        InsertRows("fh", absences);
        CreateTestTable("ei", pupil, {}, {"", {1}});
        CreateTestTable("eh", pupil);
    }

    struct Variant {
        const char* s;
        const char* f;
        const char* e;
        std::size_t budget;  // 0: the statement's default
    };

    static std::string Named(std::string sql, const Variant& v) {
        for (const auto& [mark, name] : {std::pair<std::string, std::string>{"{S}", v.s}, {"{F}", v.f}, {"{E}", v.e}})
            for (std::size_t at = sql.find(mark); at != std::string::npos; at = sql.find(mark))
                sql.replace(at, mark.size(), name);
        return sql;
    }
};

TEST_F(JoinPathCases, EveryPathGivesTheRowsOfTheLinkFilter) {
    Tables();
    // The indexed tables (index lookup where a unique key serves), the
    // tables without indexes (hash join) and the same without memory for a
    // hash table (the link filter's record set for every driving row).
    const Variant indexed{"si", "fi", "ei", 0};
    const Variant hashed{"sh", "fh", "eh", 0};
    const Variant filtered{"sh", "fh", "eh", 1};
    struct Case {
        const char* sql;
        const char* indexedPath;  // the plan's words for the indexed tables
        bool hashes = true;       // an equi-join of whole numbers alone
        bool emptyTarget = false; // an empty hash table fits any budget
    };
    const char* const lookup = "looking up the key of each driving row in the index";
    const Case cases[] = {
        {"SELECT f.Nr, s.Nachname FROM {F} f INNER JOIN {S} s ON s.Nr = f.SchuelerNr NOJOINOPTIMIZE", lookup},
        {"SELECT f.Nr, s.Nachname FROM {F} f LEFT OUTER JOIN {S} s ON s.Nr = f.SchuelerNr NOJOINOPTIMIZE", lookup},
        {"SELECT f.Nr, s.Nachname FROM {F} f LEFT OUTER JOIN {S} s ON f.SchuelerNr = s.Nr AND s.Klasse = '7c' "
         "NOJOINOPTIMIZE",
         nullptr, false},
        // Duplicate keys on the joined side; pupils without absences.
        {"SELECT s.Nr, f.Nr, f.Stunden FROM {S} s LEFT OUTER JOIN {F} f ON f.SchuelerNr = s.Nr NOJOINOPTIMIZE",
         nullptr},
        {"SELECT s.Nr, f.Nr FROM {S} s INNER JOIN {F} f ON f.SchuelerNr = s.Nr NOJOINOPTIMIZE", nullptr},
        // The absence overview of a class.
        {"SELECT s.Nr, s.Nachname, SUM(f.Stunden), COUNT(*) FROM {S} s INNER JOIN {F} f ON f.SchuelerNr = s.Nr "
         "WHERE s.Klasse = '7c' GROUP BY s.Nr, s.Nachname",
         nullptr},
        // Comparisons in the WHERE, out of FROM order.
        {"SELECT s.Nachname, k.Lehrer, f.Nr FROM {F} f, k, {S} s WHERE k.Klasse = s.Klasse AND s.Nr = f.SchuelerNr",
         nullptr},
        // Empty sides.
        {"SELECT f.Nr, s.Nr FROM {F} f LEFT OUTER JOIN {E} s ON s.Nr = f.SchuelerNr NOJOINOPTIMIZE", lookup, true,
         true},
        {"SELECT f.Nr, s.Nr FROM {F} f INNER JOIN {E} s ON s.Nr = f.SchuelerNr NOJOINOPTIMIZE", lookup, true, true},
        {"SELECT s.Nr, f.Nr FROM {E} s LEFT OUTER JOIN {F} f ON f.SchuelerNr = s.Nr NOJOINOPTIMIZE", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const Run byLink = Select(Named(c.sql, filtered), filtered.budget);
        const Run byHash = Select(Named(c.sql, hashed));
        const Run byHashedRecords = Select(Named(c.sql, hashed), 0, false);
        const Run byIndex = Select(Named(c.sql, indexed));
        EXPECT_EQ(byHash.rows, byLink.rows);
        EXPECT_EQ(byHashedRecords.rows, byLink.rows);
        EXPECT_EQ(byHash.plan.find("read in large chunks") != std::string::npos,
                  byHash.plan.find("hash table") != std::string::npos);
        EXPECT_EQ(byHashedRecords.plan.find("read in large chunks"), std::string::npos);
        EXPECT_EQ(byIndex.rows, byLink.rows);
        if (!c.emptyTarget) {
            EXPECT_EQ(byLink.plan.find("hash table"), std::string::npos);
        }
        EXPECT_EQ(byLink.plan.find(lookup), std::string::npos);
        EXPECT_EQ(byHash.plan.find("hash table") != std::string::npos, c.hashes);
        if (c.indexedPath) {
            EXPECT_NE(byIndex.plan.find(c.indexedPath), std::string::npos);
        }
    }
    // The answers themselves, once: pupil 3 has no absence, 5 none either,
    // the absences of 99 and NULL have no pupil.
    EXPECT_EQ(Select(Named(cases[3].sql, indexed)).rows,
              (std::multiset<std::string>{"1|1|2", "1|2|3", "1|5|NULL", "2|3|1", "3|NULL|NULL", "4|4|6", "4|8|2",
                                          "5|NULL|NULL"}));
    EXPECT_EQ(Select(Named(cases[5].sql, hashed)).rows,
              (std::multiset<std::string>{"1|Schmidt|5|3", "2|M\xFC" "ller|1|1"}));
}

}  // namespace
namespace {

// ---- trees joined by cartesian links only ---------------------------------------------------

// Tables (or trees of linked tables) that only cartesian links join are
// walked with the one that shows the fewest rows after its filters first:
// each tree after it is walked again for every row before it. The rows are
// those of the FROM order.
TEST_F(JoinPaths, TreesJoinedOnlyCartesianlyAreWalkedSmallestFirst) {
    School();
    struct Case {
        const char* sql;
        const char* driver;  // the correlation name of the class table that drives afterwards
        std::size_t rows;
    };
    const Case cases[] = {
        {"SELECT s.Nr, k.Lehrer, g.Art FROM s, k, g WHERE k.Klasse = '8a' AND g.Grund = 'Krankheit'", "k", 6},
        {"SELECT s.Nr, f.Nr, k.Lehrer FROM s, f, k WHERE f.SchuelerNr = s.Nr AND k.Klasse = '7c'", "k", 6},
        {"SELECT f.Nr, s.Nachname, k.Lehrer FROM f, s, k WHERE s.Nr = f.SchuelerNr AND k.Klasse = '9b' AND "
         "s.Klasse = '7c'",
         "k", 4},
        {"SELECT s.Nr, k.Lehrer FROM s, k WHERE k.Klasse = 'xx'", "k", 0},
        {"SELECT s.Nr, k2.Lehrer, COUNT(*) FROM s, k, k k2 WHERE k2.Klasse = '8a' GROUP BY s.Nr, k2.Lehrer", "k2",
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const Run reordered = Select(c.sql);
        const Run declared = Select(std::string(c.sql) + " NOJOINOPTIMIZE");
        EXPECT_EQ(reordered.rows, declared.rows);
        EXPECT_EQ(reordered.rows.size(), c.rows);
        const std::size_t optimized = reordered.plan.find("Optimized Join Ordering");
        ASSERT_NE(optimized, std::string::npos) << reordered.plan;
        EXPECT_NE(reordered.plan.find(std::string("The driver table is the k table (") + c.driver + ")", optimized),
                  std::string::npos)
            << reordered.plan;
        EXPECT_EQ(declared.plan.find("Optimized Join Ordering"), std::string::npos);
    }
    // An ORDER BY keeps the declared order (the walk may serve it).
    const Run ordered = Select("SELECT s.Nr, k.Lehrer FROM s, k WHERE k.Klasse = '8a' ORDER BY s.Nr");
    EXPECT_EQ(ordered.plan.find("Optimized Join Ordering"), std::string::npos);
    EXPECT_EQ(ordered.rows.size(), 6u);
}

// ---- one pass over a large target ---------------------------------------------------------

// A target table larger than its cache, joined to many driving rows, is read
// once into a hash table although an index would serve the join; a few
// driving rows search the index. Rows that would not fit the budget whole
// keep the fields the statement reads.
TEST_F(JoinPaths, ALargeTargetIsHashedOnceWhenItsSearchesWouldCostMore) {
    constexpr int kPupils = 3000;
    // Whole pupil rows (a long note each) do not fit, the fields read do.
    constexpr std::size_t kNarrowBudget = 600 * 1024;
    CreateTestTable("gs",
                    {{"Nr", kxftInteger}, {"Klasse", kxftString, 5}, {"Name", kxftString, 40},
                     {"Notiz", kxftString, 250}},
                    {{"NachKlasse", {2}}}, {"", {1}});
    CreateTestTable("ga", {{"Nr", kxftInteger}, {"SchuelerNr", kxftInteger}, {"Stunden", kxftInteger}},
                    {{"NachSchueler", {2}}}, {"", {1}});
    std::vector<SqlRow> pupils;
    std::vector<SqlRow> absences;
    for (int i = 1; i <= kPupils; ++i) {
        pupils.push_back({I(i), S("K" + std::to_string(i % 40)), S("Name " + std::to_string(i)),
                          i % 7 == 0 ? N : S(std::string(100 + i % 100, 'n'))});
        // Two absences of every third pupil, one of no pupil, one of NULL.
        if (i % 3 == 0) {
            absences.push_back({I(2 * i), I(i), I(i % 6)});
            absences.push_back({I(2 * i + 1), I(i), N});
        }
    }
    absences.push_back({I(1), I(kPupils + 5), I(1)});
    absences.push_back({I(3), N, I(2)});
    InsertRows("gs", pupils);
    InsertRows("ga", absences);
    struct Case {
        const char* sql;
        bool hashed;  // many driving rows: one pass into a hash table
        bool narrow;  // hashed also when only the fields read fit the budget
    };
    const Case cases[] = {
        {"SELECT a.Nr, s.Name FROM ga a INNER JOIN gs s ON s.Nr = a.SchuelerNr NOJOINOPTIMIZE", true, true},
        {"SELECT a.Nr, s.Name FROM ga a LEFT OUTER JOIN gs s ON s.Nr = a.SchuelerNr NOJOINOPTIMIZE", true, true},
        {"SELECT a.Nr, s.Name FROM ga a INNER JOIN gs s ON s.Nr = a.SchuelerNr WHERE a.Nr = 300 NOJOINOPTIMIZE",
         false, false},
        // Every column of the hashed rows, by * and by name; columns of the
        // hashed table in a condition after the join and before it.
        {"SELECT * FROM ga a INNER JOIN gs s ON s.Nr = a.SchuelerNr NOJOINOPTIMIZE", true, false},
        {"SELECT a.Nr, s.* FROM ga a LEFT OUTER JOIN gs s ON s.Nr = a.SchuelerNr NOJOINOPTIMIZE", true, false},
        {"SELECT a.Nr, s.Klasse FROM ga a INNER JOIN gs s ON s.Nr = a.SchuelerNr WHERE s.Name LIKE '%7' OR "
         "a.Stunden = 1 ORDER BY Klasse, Nr NOJOINOPTIMIZE",
         true, true},
        {"SELECT a.Nr, s.Name FROM ga a INNER JOIN gs s ON s.Nr = a.SchuelerNr WHERE s.Klasse IN (SELECT Klasse "
         "FROM gs WHERE Nr < 6) NOJOINOPTIMIZE",
         true, true},
        {"SELECT a.Nr, s.Notiz FROM ga a INNER JOIN gs s ON s.Nr = a.SchuelerNr NOJOINOPTIMIZE", true, false},
        // Duplicate keys in the target's index, a NULL key among them.
        {"SELECT s.Nr, a.Nr, a.Stunden FROM gs s LEFT OUTER JOIN ga a ON a.SchuelerNr = s.Nr NOJOINOPTIMIZE", true,
         true},
        {"SELECT s.Nr, a.Nr FROM gs s LEFT OUTER JOIN ga a ON a.SchuelerNr = s.Nr WHERE s.Nr < 30 NOJOINOPTIMIZE",
         true, true},
        {"SELECT s.Klasse, COUNT(*), SUM(a.Stunden) FROM gs s INNER JOIN ga a ON a.SchuelerNr = s.Nr GROUP BY "
         "s.Klasse",
         true, true},
        // A chain of a few pupils joined to themselves by the unique key:
        // each table gives no more rows than the first, so every link
        // searches the key (the partner is the driving row).
        {"SELECT a.Nr, b.Name, c.Klasse, d.Notiz FROM gs a, gs b, gs c, gs d WHERE a.Nr < 20 AND b.Nr = a.Nr "
         "AND c.Nr = b.Nr AND d.Nr = c.Nr",
         false, false},
        {"SELECT a.Nr, b.Name, c.Notiz FROM gs a INNER JOIN gs b ON b.Nr = a.Nr INNER JOIN gs c ON c.Nr = b.Nr "
         "WHERE a.Nr < 20 NOJOINOPTIMIZE",
         false, false},
        // All pupils: one pass into a hash table still costs less.
        {"SELECT a.Nr, b.Name FROM ga f INNER JOIN gs a ON a.Nr = f.SchuelerNr INNER JOIN gs b ON b.Nr = a.Nr "
         "NOJOINOPTIMIZE",
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const Run whole = Select(c.sql);
        const Run narrow = Select(c.sql, kNarrowBudget);
        const Run searched = Select(c.sql, 1);  // no memory for a hash table
        EXPECT_EQ(whole.rows, searched.rows);
        EXPECT_EQ(narrow.rows, searched.rows);
        EXPECT_EQ(whole.plan.find("hash table") != std::string::npos, c.hashed) << whole.plan;
        EXPECT_EQ(narrow.plan.find("hash table") != std::string::npos, c.narrow) << narrow.plan;
        EXPECT_EQ(searched.plan.find("hash table"), std::string::npos);
    }
    EXPECT_EQ(Select(cases[2].sql).rows, (std::multiset<std::string>{"300|Name 150"}));
    EXPECT_EQ(Select(cases[0].sql, kNarrowBudget).rows.size(), static_cast<std::size_t>(2 * (kPupils / 3)));
}

}  // namespace
namespace {

// ---- IN sub-query values from an index's keys --------------------------------------------

// A sub-query that reads one whole-number column of one table takes its
// values from the keys of an index that leads with the column; the same
// statement with that path switched off walks the rows. Whole numbers of
// each width, negative ones, NULLs, duplicates, a descending index, an index
// of two fields, deleted rows and an empty table.
TEST_F(JoinPaths, SubQueryValuesFromIndexKeysEqualTheWalk) {
    School();
    ExecuteSql("CREATE TABLE n (id INTEGER, kl SMALLINT, gr LARGEINT, ab INTEGER, frei INTEGER)");
    ExecuteSql("CREATE INDEX nachKl ON n (kl DESC)");
    ExecuteSql("CREATE INDEX nachGr ON n (gr)");
    ExecuteSql("CREATE INDEX nachAbId ON n (ab, id)");
    for (const char* row : {"1, -3, -5000000000, 4, 1", "2, 7, 5000000000, NULL, 2", "3, NULL, NULL, -2147483647, 3",
                            "4, 7, 3, 4, NULL", "5, -32768, 1, 2147483647, 4", "6, 32767, 2, 1, 6",
                            "7, 2, -1, 99, 99"})
        ExecuteSql(std::string("INSERT INTO n VALUES (") + row + ")");
    ExecuteSql("DELETE FROM n WHERE id = 7");
    ExecuteSql("CREATE TABLE leer (id INTEGER, kl SMALLINT)");
    ExecuteSql("CREATE INDEX nachKl ON leer (kl)");
    ExecuteSql("CREATE TABLE o (x INTEGER, y LARGEINT, z SMALLINT)");
    for (const char* row : {"-3, -5000000000, 7", "7, 5000000000, -32768", "1, 3, 2", "2, -1, 99", "4, 2, 32767",
                            "99, 0, -3", "NULL, NULL, NULL"})
        ExecuteSql(std::string("INSERT INTO o VALUES (") + row + ")");
    struct Case {
        const char* sql;
        bool fromKeys;  // the path applies
    };
    const Case cases[] = {
        {"SELECT x FROM o WHERE x IN (SELECT kl FROM n)", true},
        {"SELECT x FROM o WHERE x NOT IN (SELECT kl FROM n)", true},
        {"SELECT z FROM o WHERE z IN (SELECT kl FROM n)", true},
        {"SELECT y FROM o WHERE y IN (SELECT gr FROM n)", true},
        {"SELECT y FROM o WHERE y NOT IN (SELECT gr FROM n)", true},
        {"SELECT x FROM o WHERE x IN (SELECT ab FROM n)", true},
        {"SELECT x FROM o WHERE x NOT IN (SELECT ab FROM n)", true},
        {"SELECT y FROM o WHERE y IN (SELECT ab FROM n)", true},
        {"SELECT x FROM o WHERE x IN (SELECT DISTINCT kl FROM n)", true},
        {"SELECT x FROM o WHERE x * 1.0 IN (SELECT kl FROM n)", true},
        {"SELECT x FROM o WHERE x IN (SELECT kl FROM leer)", true},
        {"SELECT x FROM o WHERE x NOT IN (SELECT kl FROM leer)", true},
        {"SELECT Nr FROM s WHERE Klasse = '7c' AND Nr NOT IN (SELECT SchuelerNr FROM f)", true},
        // Not from keys: no index leads with the column, a condition, an
        // expression, an aggregate.
        {"SELECT x FROM o WHERE x IN (SELECT frei FROM n)", false},
        {"SELECT x FROM o WHERE x IN (SELECT id FROM n)", false},
        {"SELECT x FROM o WHERE x IN (SELECT kl FROM n WHERE id < 5)", false},
        {"SELECT x FROM o WHERE x IN (SELECT kl + 0 FROM n)", false},
        {"SELECT x FROM o WHERE x IN (SELECT MAX(kl) FROM n)", false},
    };
    const std::string words = "will be read from the keys of the index";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto keys = Parse(c.sql);
        keys->GeneratePlan = true;
        const SelectResult byKeys = RunSelect(*keys);
        auto walk = Parse(c.sql);
        walk->GeneratePlan = true;
        ASSERT_EQ(walk->QueryManager->SubQueries.Count(), 1);
        walk->QueryManager->SubQueries[0]->SubQueryKeysAllowed = false;
        const SelectResult byWalk = RunSelect(*walk);
        EXPECT_EQ(Bag(byKeys), Bag(byWalk));
        EXPECT_EQ(PlanText(*keys).find(words) != std::string::npos, c.fromKeys) << PlanText(*keys);
        EXPECT_EQ(PlanText(*walk).find(words), std::string::npos);
    }
    // The answers themselves: NULL matches the sub-query's NULL; the
    // deleted row's 2 and -1 are no values.
    EXPECT_EQ(Select(cases[0].sql).rows, (std::multiset<std::string>{"-3", "7", "NULL"}));
    EXPECT_EQ(Select(cases[1].sql).rows, (std::multiset<std::string>{"1", "2", "4", "99"}));
    EXPECT_EQ(Select(cases[2].sql).rows, (std::multiset<std::string>{"-3", "-32768", "32767", "7", "NULL"}));
    EXPECT_EQ(Select(cases[3].sql).rows,
              (std::multiset<std::string>{"-5000000000", "5000000000", "3", "2", "NULL"}));
    EXPECT_EQ(Select(cases[12].sql).rows, (std::multiset<std::string>{"3"}));
}

// Values taken from the keys follow the table: a row added or deleted
// between two runs of the same statement is seen by the second.
TEST_F(JoinPaths, SubQueryKeysOfARepeatedStatementAreFresh) {
    School();
    auto s = Parse("SELECT Nr FROM s WHERE Nr NOT IN (SELECT SchuelerNr FROM f)");
    const auto rows = [&] { return RunAgain(*s); };
    EXPECT_EQ(rows(), (std::multiset<std::string>{"3", "5", "6"}));
    ExecuteSql("DELETE FROM f WHERE SchuelerNr = 2");
    EXPECT_EQ(rows(), (std::multiset<std::string>{"2", "3", "5", "6"}));
    InsertRows("f", {{I(9), I(3), I(1), S("Krankheit")}});
    EXPECT_EQ(rows(), (std::multiset<std::string>{"2", "5", "6"}));
}

}  // namespace
namespace {

// ---- a hash table read in chunks ------------------------------------------------------------

// The hashed table's visible records come in chunks straight from its file:
// a table of several chunks with deleted rows, a condition on the hashed
// table, and a change of this session not yet committed (the cache's copy
// wins), each against the record-by-record read and the link filter.
TEST_F(JoinPaths, AHashTableReadInChunksHasTheRowsOfTheRecordWalk) {
    constexpr int kRows = 4000;
    CreateTestTable("ca", {{"Nr", kxftInteger}, {"SchuelerNr", kxftInteger}, {"Notiz", kxftString, 300}});
    CreateTestTable("cs", {{"Nr", kxftInteger}, {"Name", kxftString, 20}}, {}, {"", {1}});
    std::vector<SqlRow> absences;
    std::vector<SqlRow> pupils;
    for (int i = 1; i <= kRows; ++i) {
        absences.push_back({I(i), i % 11 == 0 ? N : I(i % 500), S(std::string(50 + i % 200, 'x'))});
        if (i <= 600) pupils.push_back({I(i), S("Name " + std::to_string(i))});
    }
    InsertRows("ca", absences);
    InsertRows("cs", pupils);
    ExecuteSql("DELETE FROM ca WHERE Nr > 1000 AND Nr < 1400");
    ExecuteSql("DELETE FROM ca WHERE Nr = 1 OR Nr = 4000");
    const char* const cases[] = {
        "SELECT s.Nr, a.Nr FROM cs s INNER JOIN ca a ON a.SchuelerNr = s.Nr NOJOINOPTIMIZE",
        "SELECT s.Nr, a.Nr, a.Notiz FROM cs s LEFT OUTER JOIN ca a ON a.SchuelerNr = s.Nr NOJOINOPTIMIZE",
        "SELECT s.Nr, a.Nr FROM cs s INNER JOIN ca a ON a.SchuelerNr = s.Nr WHERE a.Nr > 3000 NOJOINOPTIMIZE",
        "SELECT s.Nr, COUNT(*) FROM cs s INNER JOIN ca a ON a.SchuelerNr = s.Nr WHERE a.Notiz LIKE 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx%' GROUP BY s.Nr "
        "NOJOINOPTIMIZE",
    };
    const auto check = [&] {
        for (const char* sql : cases) {
            SCOPED_TRACE(sql);
            const Run chunks = Select(sql);
            const Run records = Select(sql, 0, false);
            const Run linked = Select(sql, 1);
            EXPECT_NE(chunks.plan.find("read in large chunks"), std::string::npos) << chunks.plan;
            EXPECT_EQ(records.plan.find("read in large chunks"), std::string::npos);
            EXPECT_NE(records.plan.find("hash table"), std::string::npos);
            EXPECT_EQ(chunks.rows, linked.rows);
            EXPECT_EQ(records.rows, linked.rows);
        }
    };
    check();
    std::size_t partners = 0;
    for (int i = 2; i < kRows; ++i)
        if (i % 11 != 0 && i % 500 != 0 && (i <= 1000 || i >= 1400)) ++partners;
    EXPECT_EQ(Select(cases[0]).rows.size(), partners) << "every live absence with a pupil";
    // A change of this session inside a transaction lives in the cache.
    db->StartTransaction();
    ExecuteSql("UPDATE ca SET SchuelerNr = 7 WHERE Nr = 2500");
    ExecuteSql("DELETE FROM ca WHERE Nr = 2501");
    const Run inTransaction = Select("SELECT a.Nr FROM cs s INNER JOIN ca a ON a.SchuelerNr = s.Nr WHERE s.Nr = 7 "
                                     "NOJOINOPTIMIZE");
    EXPECT_EQ(inTransaction.rows.count("2500"), 1u);
    check();
    db->Rollback();
}

}  // namespace
namespace {

// ---- partners kept per set of driving values ------------------------------------------------

// A link filter over a small table keeps the partners it showed for each set
// of driving values and serves the driving rows that follow with the same
// values from them. Text keys under the German rules, NULLs, outer joins,
// ranges and ORs, an empty target and a table behind the kept one, each
// against the filter alone. The driving tables (f and s here) have enough
// rows for the partners to be kept; with a few the filter alone serves.
TEST_F(JoinPaths, PartnersKeptPerDrivingValueEqualTheLinkFilter) {
    CreateTestTable("s", {{"Nr", kxftInteger}, {"Nachname", kxftString, 20}, {"Klasse", kxftString, 5}}, {},
                    {"", {1}});
    CreateTestTable("f", {{"Nr", kxftInteger}, {"SchuelerNr", kxftInteger}, {"Grund", kxftString, 20}});
    const SqlValue names[] = {S("Schmidt"), S("M\xFC" "ller"), S("Abel"), S("Muller"), N, S("\xC4rger"), S("MULLER")};
    const SqlValue classes[] = {S("7c"), S("8a"), N, S("9b"), S("5x")};
    const SqlValue reasons[] = {S("Krankheit"), S("Arzttermin"), S("unbekannt"), N, S("Sportfest"), S("krankheit")};
    std::vector<SqlRow> pupils;
    std::vector<SqlRow> absences;
    for (int i = 1; i <= 90; ++i) pupils.push_back({I(i), names[i % 7], classes[i % 5]});
    for (int i = 1; i <= 150; ++i) absences.push_back({I(i), I(i % 95), reasons[i % 6]});
    InsertRows("s", pupils);
    InsertRows("f", absences);
    ClassesAndReasons();
    ExecuteSql("CREATE TABLE w (id INTEGER, wort VARCHAR(20) LOCALE CODE 1031)");
    InsertRows("w", {{I(1), S("Muller")}, {I(2), S("M\xDCLLER")}, {I(3), N}, {I(4), S("Abel")}, {I(5), S("muller")}});
    ExecuteSql("CREATE TABLE leer (Grund VARCHAR(20))");
    struct Case {
        const char* sql;
        bool kept;  // the plan names the kept partners
    };
    const Case cases[] = {
        {"SELECT f.Nr, g.Art FROM f INNER JOIN g ON g.Grund = f.Grund NOJOINOPTIMIZE", true},
        {"SELECT f.Nr, g.Art FROM f LEFT OUTER JOIN g ON g.Grund = f.Grund NOJOINOPTIMIZE", true},
        {"SELECT s.Nr, k.Lehrer FROM s LEFT OUTER JOIN k ON k.Klasse = s.Klasse NOJOINOPTIMIZE", true},
        {"SELECT s.Nr, w.id FROM s INNER JOIN w ON w.wort = s.Nachname NOJOINOPTIMIZE", true},
        {"SELECT s.Nr, w.id FROM s LEFT OUTER JOIN w ON w.wort = s.Nachname NOJOINOPTIMIZE", true},
        {"SELECT s.Nr, k.Klasse FROM s INNER JOIN k ON k.Klasse >= s.Klasse NOJOINOPTIMIZE", true},
        {"SELECT f.Nr, g.Grund FROM f INNER JOIN g ON g.Grund = f.Grund OR g.Art = 'Schulveranstaltung' "
         "NOJOINOPTIMIZE",
         true},
        {"SELECT f.Nr, l.Grund FROM f LEFT OUTER JOIN leer l ON l.Grund = f.Grund NOJOINOPTIMIZE", true},
        {"SELECT f.Nr, g.Art, s.Nachname FROM f INNER JOIN g ON g.Grund = f.Grund INNER JOIN s ON s.Nr = "
         "f.SchuelerNr NOJOINOPTIMIZE",
         true},
        {"SELECT f.Nr, g.Art FROM f INNER JOIN g ON g.Grund = UPPER(f.Grund) NOJOINOPTIMIZE", false},
    };
    const std::string words = "will be kept for the driving rows that follow";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const Run kept = Select(c.sql);
        auto s = Parse(c.sql);
        s->GeneratePlan = true;
        s->QueryManager->LinkPartnerMemo = false;
        const SelectResult filtered = RunSelect(*s);
        EXPECT_EQ(kept.rows, Bag(filtered));
        EXPECT_EQ(kept.plan.find(words) != std::string::npos, c.kept) << kept.plan;
        EXPECT_EQ(PlanText(*s).find(words), std::string::npos);
    }
    // The answers themselves: absences without a known reason keep their
    // NULL row; the filter alone with a few driving rows.
    const std::multiset<std::string> reasonRows = Select(cases[1].sql).rows;
    EXPECT_EQ(reasonRows.size(), 150u);
    for (const char* row : {"1|entschuldigt", "2|NULL", "3|NULL", "4|Schulveranstaltung", "6|entschuldigt"})
        EXPECT_EQ(reasonRows.count(row), 1u) << row;
    EXPECT_EQ(Select("SELECT f.Nr FROM f INNER JOIN g ON g.Grund = f.Grund WHERE f.Nr < 10 NOJOINOPTIMIZE")
                  .plan.find(words),
              std::string::npos);
}

}  // namespace
namespace {

// ---- partners looked up through an index with duplicate keys --------------------------------

// A few driving rows look their partners up in the target's index with
// duplicate keys (a key search and the equal keys' records each) instead of
// hashing the whole target. Each statement runs on that path (forced), with
// the path shut off (a hash table or the link filter) and with no memory for
// a hash table (the link filter), and the rows must agree.
class DuplicateKeyLookups : public JoinPathCases {
protected:
    using Choice = TKXDBQueryManager::DuplicateKeyLookup;

    Run SelectBy(const std::string& sql, Choice choice, std::size_t budget = 0) {
        return Select(sql, budget, true, choice);
    }

    static constexpr const char* kWalk = "and walking its equal keys";

    // A table of 3,000 pupils (Nr, Klasse indexed by NachKlasse) in the
    // classes 5a, 6b, 7c and fourthClass, and one of 12,000 absences (Nr,
    // SchuelerNr indexed by NachSchueler, Stunden) scattered over them:
    // pupils whose number ends in 7 have none, a few absences belong to no
    // pupil. Gives the absences' rows.
    static constexpr int kPupils = 3000;
    std::vector<SqlRow> PupilsAndAbsences(const std::string& pupilTable, const std::string& absenceTable,
                                          const SqlValue& fourthClass) {
        CreateTestTable(pupilTable, {{"Nr", kxftInteger}, {"Klasse", kxftString, 5}}, {{"NachKlasse", {2}}},
                        {"", {1}});
        CreateTestTable(absenceTable,
                        {{"Nr", kxftInteger}, {"SchuelerNr", kxftInteger}, {"Stunden", kxftInteger}},
                        {{"NachSchueler", {2}}}, {"", {1}});
        const SqlValue classes[] = {S("5a"), S("6b"), S("7c"), fourthClass};
        constexpr int kAbsences = 12000;
        std::vector<SqlRow> pupils;
        for (int i = 1; i <= kPupils; ++i) pupils.push_back({I(i), classes[i % 4]});
        std::vector<SqlRow> absences;
        for (int i = 1; absences.size() < static_cast<std::size_t>(kAbsences); ++i) {
            const int pupil = 1 + (i * 7) % (kPupils + 50);
            if (pupil % 10 == 7) continue;
            absences.push_back({I(i), i % 97 == 0 ? N : I(pupil), I(i % 6)});
        }
        db->StartTransaction();
        InsertRows(pupilTable, pupils);
        InsertRows(absenceTable, absences);
        db->Commit(false);
        return absences;
    }
};

TEST_F(DuplicateKeyLookups, EqualKeysLookedUpGiveTheRowsOfTheOtherPaths) {
    Tables();
    // An empty absence table with the index, and absences whose pupil
    // numbers repeat across more keys than one leaf holds.
    CreateTestTable("fe", {{"Nr", kxftInteger}, {"SchuelerNr", kxftInteger}, {"Stunden", kxftInteger}},
                    {{"NachSchueler", {2}}}, {"", {1}});
    CreateTestTable("fm", {{"Nr", kxftInteger}, {"SchuelerNr", kxftInteger}, {"Stunden", kxftInteger}},
                    {{"NachSchueler", {2}}}, {"", {1}});
    std::vector<SqlRow> many;
    for (int i = 1; i <= 1500; ++i) many.push_back({I(i), i % 9 == 0 ? N : I(i % 3 == 0 ? 4 : i % 7), I(i % 5)});
    InsertRows("fm", many);
    struct Case {
        const char* sql;
        bool walks;  // the forced path walks equal keys (the link qualifies)
    };
    const Case cases[] = {
        // Duplicate keys; pupils without absences dropped or kept as NULL.
        {"SELECT s.Nr, f.Nr, f.Stunden FROM si s INNER JOIN fi f ON f.SchuelerNr = s.Nr", true},
        {"SELECT s.Nr, f.Nr, f.Stunden FROM si s LEFT OUTER JOIN fi f ON f.SchuelerNr = s.Nr", true},
        // The absence overview of a class.
        {"SELECT s.Nr, s.Nachname, SUM(f.Stunden), COUNT(*) FROM si s INNER JOIN fi f ON f.SchuelerNr = s.Nr "
         "WHERE s.Klasse = '7c' GROUP BY s.Nr, s.Nachname",
         true},
        // A driving filter that keeps nothing, and one that keeps everything.
        {"SELECT s.Nr, f.Nr FROM si s LEFT OUTER JOIN fi f ON f.SchuelerNr = s.Nr WHERE s.Klasse = '9z'", true},
        {"SELECT s.Nr, f.Nr FROM si s LEFT OUTER JOIN fi f ON f.SchuelerNr = s.Nr WHERE s.Nr > 0", true},
        // NULL join keys on both sides (a table joined to itself).
        {"SELECT a.Nr, b.Nr FROM fi a LEFT OUTER JOIN fi b ON b.SchuelerNr = a.SchuelerNr NOJOINOPTIMIZE", true},
        {"SELECT a.Nr, b.Nr FROM fi a INNER JOIN fm b ON b.SchuelerNr = a.SchuelerNr NOJOINOPTIMIZE", true},
        // Empty sides.
        {"SELECT s.Nr, f.Nr FROM si s LEFT OUTER JOIN fe f ON f.SchuelerNr = s.Nr NOJOINOPTIMIZE", true},
        {"SELECT s.Nr, f.Nr FROM ei s INNER JOIN fi f ON f.SchuelerNr = s.Nr NOJOINOPTIMIZE", true},
        // A condition on the target: its filter decides which records the
        // equal keys show.
        {"SELECT s.Nr, f.Nr FROM si s INNER JOIN fm f ON f.SchuelerNr = s.Nr WHERE f.Stunden >= 2 NOJOINOPTIMIZE",
         true},
        // Equal keys across leaves, against a driving row of each value.
        {"SELECT a.Nr, b.Nr FROM fm a INNER JOIN fm b ON b.SchuelerNr = a.SchuelerNr WHERE a.Nr <= 20 "
         "NOJOINOPTIMIZE",
         true},
        {"SELECT s.Nr, COUNT(*), SUM(f.Stunden) FROM si s INNER JOIN fm f ON f.SchuelerNr = s.Nr GROUP BY s.Nr "
         "NOJOINOPTIMIZE",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const Run looked = SelectBy(c.sql, Choice::Always);
        const Run hashed = SelectBy(c.sql, Choice::Never);
        const Run linked = SelectBy(c.sql, Choice::Never, 1);
        EXPECT_EQ(looked.rows, linked.rows);
        EXPECT_EQ(hashed.rows, linked.rows);
        EXPECT_EQ(looked.plan.find(kWalk) != std::string::npos, c.walks) << looked.plan;
        EXPECT_EQ(hashed.plan.find(kWalk), std::string::npos);
        EXPECT_EQ(linked.plan.find(kWalk), std::string::npos);
    }
    // The answers themselves, once: pupil 1 has three absences, 4 two, 3
    // and 5 none.
    EXPECT_EQ(SelectBy(cases[1].sql, Choice::Always).rows,
              (std::multiset<std::string>{"1|1|2", "1|2|3", "1|5|NULL", "2|3|1", "3|NULL|NULL", "4|4|6", "4|8|2",
                                          "5|NULL|NULL"}));
    const std::multiset<std::string> perPupil = SelectBy(cases[11].sql, Choice::Always).rows;
    std::map<int, std::pair<int, int>> expected;  // pupil: count, sum
    for (int i = 1; i <= 1500; ++i) {
        if (i % 9 == 0) continue;
        const int pupil = i % 3 == 0 ? 4 : i % 7;
        if (pupil < 1 || pupil > 5) continue;
        ++expected[pupil].first;
        expected[pupil].second += i % 5;
    }
    std::multiset<std::string> want;
    for (const auto& [pupil, cs] : expected)
        want.insert(std::to_string(pupil) + "|" + std::to_string(cs.first) + "|" + std::to_string(cs.second));
    EXPECT_EQ(perPupil, want);
}

// The path is chosen by the sizes: a few driving rows against a large
// target look up; many driving rows, or a small target, hash the target as
// before.
TEST_F(DuplicateKeyLookups, TheSizesChooseBetweenLookupAndHashTable) {
    Tables();
    CreateTestTable("fm", {{"Nr", kxftInteger}, {"SchuelerNr", kxftInteger}, {"Stunden", kxftInteger}},
                    {{"NachSchueler", {2}}}, {"", {1}});
    std::vector<SqlRow> some;
    for (int i = 1; i <= 9; ++i) some.push_back({I(i), I(i % 6), I(i % 5)});
    InsertRows("fm", some);
    const std::string few = "SELECT s.Nr, f.Nr FROM si s INNER JOIN fm f ON f.SchuelerNr = s.Nr WHERE s.Klasse = "
                            "'8a' NOJOINOPTIMIZE";
    EXPECT_EQ(SelectBy(few, Choice::BySize).plan.find(kWalk), std::string::npos) << "a small target";
    // 9 * 2^10 absences, the copies of other pupils (numbers 9 and more).
    for (int n = 9; n < 9000; n *= 2) {
        const std::string shift = std::to_string(n);
        ExecuteSql("INSERT INTO fm SELECT Nr + " + shift + ", SchuelerNr + " + shift + ", Stunden FROM fm");
    }
    const Run looked = SelectBy(few, Choice::BySize);
    EXPECT_NE(looked.plan.find(kWalk), std::string::npos) << looked.plan;
    EXPECT_EQ(looked.rows, (std::multiset<std::string>{"4|4"}));
    EXPECT_EQ(looked.rows, SelectBy(few, Choice::Never).rows);
    // Every absence drives: as many driving rows as target rows.
    const std::string all = "SELECT a.Nr, COUNT(*) FROM fm a INNER JOIN fm b ON b.SchuelerNr = a.SchuelerNr "
                            "WHERE a.Nr <= 9000 GROUP BY a.Nr NOJOINOPTIMIZE";
    const Run hashed = SelectBy(all, Choice::BySize);
    EXPECT_EQ(hashed.plan.find(kWalk), std::string::npos) << hashed.plan;
    EXPECT_EQ(hashed.rows, SelectBy(all, Choice::Always).rows);
}

// A link from a table that is itself reached through a link cannot know its
// driving rows before the walk: it looks its partners up and hands over to a
// hash table of the target once the searches would cost what building it
// does. Either way, and where the table does not fit the budget (the
// lookups go on), the rows are those of the path without the hand-over.
TEST_F(DuplicateKeyLookups, LookupsFromALinkedTableHandOverToAHashTable) {
    CreateTestTable("kl", {{"Klasse", kxftString, 5}, {"Lehrer", kxftString, 20}}, {}, {"", {1}});
    InsertRows("kl", {{S("5a"), S("Frau Abs")}, {S("6b"), S("Herr Bo")}, {S("7c"), S("Frau Cy")},
                      {S("9z"), S("Herr Dy")}});
    // 12,000 absences: a lookup limit of 1500 searches.
    const std::vector<SqlRow> absences = PupilsAndAbsences("sp", "fb", N);

    // The limit counts the searches alone unless readsCount (the target is
    // far larger than its cache: the reads of its records would hand over
    // sooner).
    auto run = [&](const std::string& sql, bool lookupsFirst, std::size_t budget, bool readsCount = false) {
        auto s = Parse(sql);
        s->GeneratePlan = true;
        if (budget != 0) s->MemoryBudget = budget;
        s->QueryManager->LookupsBeforeHash = lookupsFirst;
        s->QueryManager->ReadsHastenHandOver = readsCount;
        const SelectResult r = RunSelect(*s);
        return Run{Bag(r), PlanText(*s)};
    };
    const std::string limit = "driving rows the rest will be joined through a hash table of the fb table (f)";
    const std::string handedOver = "driving rows the fb table (f) is joined through a hash table";
    struct Case {
        const char* sql;
        bool handsOver;  // more driving rows than the limit
    };
    const Case cases[] = {
        // One class: fewer driving rows than the limit.
        {"SELECT k.Lehrer, s.Nr, f.Nr, f.Stunden FROM kl k INNER JOIN sp s ON s.Klasse = k.Klasse INNER JOIN fb f "
         "ON f.SchuelerNr = s.Nr WHERE k.Klasse = '7c' NOJOINOPTIMIZE",
         false},
        // Every class: the hash table takes over in the middle of the walk;
        // pupils without absences dropped, or kept with NULLs on both sides
        // of the hand-over.
        {"SELECT k.Lehrer, s.Nr, f.Nr, f.Stunden FROM kl k INNER JOIN sp s ON s.Klasse = k.Klasse INNER JOIN fb f "
         "ON f.SchuelerNr = s.Nr NOJOINOPTIMIZE",
         true},
        {"SELECT k.Lehrer, s.Nr, f.Nr FROM kl k LEFT OUTER JOIN sp s ON s.Klasse = k.Klasse LEFT OUTER JOIN fb f "
         "ON f.SchuelerNr = s.Nr NOJOINOPTIMIZE",
         true},
        // A condition on the target (its 10,000 rows count) and sums per
        // pupil.
        {"SELECT s.Nr, COUNT(*), SUM(f.Stunden) FROM kl k INNER JOIN sp s ON s.Klasse = k.Klasse INNER JOIN fb f "
         "ON f.SchuelerNr = s.Nr WHERE f.Stunden <> 3 GROUP BY s.Nr NOJOINOPTIMIZE",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const Run adaptive = run(c.sql, true, 0);
        const Run before = run(c.sql, false, 0);
        const Run linked = SelectBy(c.sql, Choice::Never, 1);
        EXPECT_EQ(adaptive.rows, linked.rows);
        EXPECT_EQ(before.rows, linked.rows);
        EXPECT_NE(adaptive.plan.find(kWalk), std::string::npos) << adaptive.plan;
        EXPECT_NE(adaptive.plan.find(limit), std::string::npos) << adaptive.plan;
        EXPECT_EQ(adaptive.plan.find(handedOver) != std::string::npos, c.handsOver) << adaptive.plan;
        EXPECT_EQ(before.plan.find(kWalk), std::string::npos) << before.plan;
        // No room for the hash table: the lookups serve the whole walk.
        const Run narrow = run(c.sql, true, 4096);
        EXPECT_EQ(narrow.rows, linked.rows);
        EXPECT_EQ(narrow.plan.find(handedOver), std::string::npos) << narrow.plan;
        // The reads counted: the hand-over comes sooner, or where the
        // budget has no room for the hash table never.
        const Run hastened = run(c.sql, true, 0, true);
        EXPECT_EQ(hastened.rows, linked.rows);
        EXPECT_NE(hastened.plan.find(limit), std::string::npos) << hastened.plan;
        EXPECT_NE(hastened.plan.find(handedOver), std::string::npos) << hastened.plan;
        const Run hastenedNarrow = run(c.sql, true, 4096, true);
        EXPECT_EQ(hastenedNarrow.rows, linked.rows);
        EXPECT_EQ(hastenedNarrow.plan.find(handedOver), std::string::npos) << hastenedNarrow.plan;
    }
    // The answer of the outer join, counted: every pupil of a class with
    // each of its absences or once with NULL, and the class without pupils.
    std::map<int, int> perPupil;
    for (const SqlRow& a : absences)
        if (a[1]) ++perPupil[std::get<std::int32_t>(*a[1])];
    std::size_t expected = 1;
    for (int i = 1; i <= kPupils; ++i)
        if (i % 4 != 3) expected += static_cast<std::size_t>(std::max(perPupil[i], 1));
    const Run outer = run(cases[2].sql, true, 0);
    EXPECT_NE(outer.plan.find("After 1500 driving rows"), std::string::npos) << outer.plan;
    EXPECT_EQ(outer.rows.size(), expected);
    EXPECT_EQ(outer.rows.count("Herr Dy|NULL|NULL"), 1u);
    EXPECT_EQ(outer.rows.count("Frau Abs|7|NULL"), 0u);
    EXPECT_EQ(outer.rows.count("Herr Bo|17|NULL"), 1u);
}

// A link from the first table of the walk whose driving rows are few
// against the target's looks its partners up; where those searches keep
// reading the target's records from the file (far more of them than its
// cache holds, each pupil's absences scattered over the file), the rest of
// the walk takes them from a hash table of the target. Few driving rows
// search to the end however much they read; with the file reads not counted
// nothing hands over. The rows are those of the link filter every time.
TEST_F(DuplicateKeyLookups, SearchesThatReadTheFilesHandOverToAHashTable) {
    // 12,000 absences: past 1500 searches a hash table costs less.
    const std::vector<SqlRow> absences = PupilsAndAbsences("sr", "fr", S("8d"));

    auto run = [&](const std::string& sql, bool readsCount) {
        auto s = Parse(sql);
        s->GeneratePlan = true;
        s->QueryManager->ReadsHastenHandOver = readsCount;
        const SelectResult r = RunSelect(*s);
        return Run{Bag(r), PlanText(*s)};
    };
    const std::string handedOver = "driving rows the fr table (f) is joined through a hash table";
    struct Case {
        const char* sql;
        bool handsOver;
    };
    const Case cases[] = {
        // One class (750 pupils), pupils without absences dropped or kept
        // with NULLs on both sides of the hand-over, and sums per pupil.
        {"SELECT s.Nr, f.Nr, f.Stunden FROM sr s INNER JOIN fr f ON f.SchuelerNr = s.Nr WHERE s.Klasse = '7c' "
         "NOJOINOPTIMIZE",
         true},
        {"SELECT s.Nr, f.Nr FROM sr s LEFT OUTER JOIN fr f ON f.SchuelerNr = s.Nr WHERE s.Klasse = '6b' "
         "NOJOINOPTIMIZE",
         true},
        {"SELECT s.Nr, SUM(f.Stunden), COUNT(*) FROM sr s INNER JOIN fr f ON f.SchuelerNr = s.Nr WHERE s.Klasse "
         "= '8d' GROUP BY s.Nr NOJOINOPTIMIZE",
         true},
        // Twenty pupils: the searches cost less than the hash table.
        {"SELECT s.Nr, f.Nr FROM sr s LEFT OUTER JOIN fr f ON f.SchuelerNr = s.Nr WHERE s.Nr <= 20 "
         "NOJOINOPTIMIZE",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const Run counted = run(c.sql, true);
        const Run searchesOnly = run(c.sql, false);
        const Run linked = SelectBy(c.sql, Choice::Never, 1);
        EXPECT_FALSE(linked.rows.empty());
        EXPECT_EQ(counted.rows, linked.rows);
        EXPECT_EQ(searchesOnly.rows, linked.rows);
        EXPECT_NE(counted.plan.find(kWalk), std::string::npos) << counted.plan;
        EXPECT_EQ(counted.plan.find(handedOver) != std::string::npos, c.handsOver) << counted.plan;
        // The plan promises no limit where the driving rows are known.
        EXPECT_EQ(counted.plan.find("Past "), std::string::npos) << counted.plan;
        EXPECT_NE(searchesOnly.plan.find(kWalk), std::string::npos) << searchesOnly.plan;
        EXPECT_EQ(searchesOnly.plan.find(handedOver), std::string::npos) << searchesOnly.plan;
    }
    // The outer join's answer, counted: every pupil of 6b with each of its
    // absences or once with NULL.
    std::map<int, int> perPupil;
    for (const SqlRow& a : absences)
        if (a[1]) ++perPupil[std::get<std::int32_t>(*a[1])];
    std::size_t expected = 0;
    for (int i = 1; i <= kPupils; ++i)
        if (i % 4 == 1) expected += static_cast<std::size_t>(std::max(perPupil[i], 1));
    const Run outer = run(cases[1].sql, true);
    EXPECT_EQ(outer.rows.size(), expected);
    EXPECT_EQ(outer.rows.count("17|NULL"), 1u);
    EXPECT_EQ(outer.rows.count("1|NULL"), 0u);
}

// Another session's writes between the statement's preparation and its run
// are seen by the lookup: an absence added, one moved to another pupil, one
// deleted.
TEST_F(DuplicateKeyLookups, AnotherSessionsWritesBeforeTheRunAreSeen) {
    Tables();
    TKXDBDatabaseManager* other = OpenSecondSession();
    const std::string sql = "SELECT s.Nr, f.Nr FROM si s LEFT OUTER JOIN fi f ON f.SchuelerNr = s.Nr";
    auto s = Parse(sql);
    s->GeneratePlan = true;
    s->QueryManager->DuplicateKeyLookups = Choice::Always;
    for (const char* write : {"INSERT INTO fi VALUES (9, 3, 4)", "UPDATE fi SET SchuelerNr = 5 WHERE Nr = 2",
                              "DELETE FROM fi WHERE Nr = 8"})
        ExecuteSql(write, other);
    const SelectResult r = RunSelect(*s);
    EXPECT_NE(PlanText(*s).find(kWalk), std::string::npos);
    EXPECT_EQ(Bag(r), (std::multiset<std::string>{"1|1", "1|5", "2|3", "3|9", "4|4", "5|2"}));
    EXPECT_EQ(Bag(r), SelectBy(sql, Choice::Never, 1).rows);
}

}  // namespace
