// Two read paths of SELECT that answer from an index without reading every
// record: a LIKE with a constant prefix searched as a run of keys of the
// column's index, and COUNT per group taken from the keys of an index that
// the GROUP BY columns lead. Each gives the rows the plain way gives (a
// table without the index, the condition tested row by row, the records
// read), and the plan and the executor's state show the path was taken.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/cursor/filter/filter_optimizer.h"
#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace select_prefix_group_test {

class PrefixAndGroupPaths : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        UseOwnPrivateFolder();
    }

    static std::multiset<std::string> Bag(const SelectResult& r) { return {r.Rows.begin(), r.Rows.end()}; }

    struct Run {
        std::multiset<std::string> rows;
        std::string plan;
        std::string groupIndex;  // the index the groups were counted from
        bool bySkips = false;    // from the index's key counts, its leaves not walked
    };
    Run Select(const std::string& sql, bool indexGroups = true, bool countSkips = true) {
        auto s = Parse(sql);
        s->GeneratePlan = true;
        s->QueryManager->IndexGroupCounts = indexGroups;
        s->QueryManager->IndexGroupCountSkips = countSkips;
        const SelectResult r = RunSelect(*s);
        return {Bag(r), PlanWords(*s), s->QueryManager->GroupCountIndexName,
                s->QueryManager->GroupCountsBySkips};
    }

    // German words in the German collation, as table name with an index
    // on w (case-sensitive) or without one.
    void Words(const std::string& name, bool indexed) {
        ExecuteSql("CREATE TABLE " + name + " (id INTEGER, w VARCHAR(20), k INTEGER LOCALE CODE 1031)");
        if (indexed) ExecuteSql("CREATE INDEX ByWord ON " + name + " (w)");
        InsertRows(name, {{I(1), S("M\xFC" "ller"), I(1)},  {I(2), S("Muller"), I(1)},
                          {I(3), S("MULLER"), I(2)},           {I(4), S("muller"), I(2)},
                          {I(5), S("Stra\xDF" "e"), I(3)},     {I(6), S("Strasse"), I(3)},
                          {I(7), N, I(4)},                     {I(8), S("Schmidt"), I(4)},
                          {I(9), S("Sch%fer"), N},             {I(10), S("Sch_fer"), N},
                          {I(11), S("Sch\xE4" "fer"), I(5)},   {I(12), S("Zander"), I(5)},
                          {I(13), S("M"), I(6)},               {I(14), S("\xC4rger"), I(6)},
                          {I(15), S("Arger"), I(7)},           {I(16), S("Schmidt"), I(7)}});
    }

    // The school's pupils: counts per class, per grade and sex.
    void Pupils(const std::string& name, bool withRows = true, bool german = true) {
        ExecuteSql("CREATE TABLE " + name +
                   " (Nr INTEGER, Klasse VARCHAR(5), Jahrgang SMALLINT, Geschlecht VARCHAR(1), Nachname VARCHAR(20), "
                   "Geburt DATE" + (german ? " LOCALE CODE 1031" : "") + ")");
        ExecuteSql("CREATE INDEX ByClass ON " + name + " (Klasse)");
        ExecuteSql("CREATE INDEX ByGradeSex ON " + name + " (Jahrgang, Geschlecht, Nachname)");
        ExecuteSql("CREATE INDEX ByName ON " + name + " (Nachname)");
        if (!withRows) return;
        std::vector<SqlRow> rows;
        const char* classes[] = {"5a", "5b", "6a", "7c", "10a"};
        const char* names[] = {"Schmidt", "M\xFC" "ller", "Muller", "Stra\xDF" "e", "Strasse", "Abel"};
        for (int i = 1; i <= 240; ++i) {
            SqlValue klasse = i % 17 == 0 ? N : S(classes[i % 5]);
            SqlValue sex = i % 11 == 0 ? N : S(i % 3 == 0 ? "m" : (i % 3 == 1 ? "w" : "d"));
            rows.push_back({I(i), klasse, I(5 + i % 4), sex, S(names[i % 6]), N});
        }
        InsertRows(name, rows);
    }
};

// ---- LIKE with a constant prefix ------------------------------------------------------------

TEST_F(PrefixAndGroupPaths, LikePrefixRunsOfTheIndexGiveTheRowsOfThePlainTest) {
    Words("wi", true);
    Words("wp", false);
    ExecuteSql("CREATE TABLE none (id INTEGER)");
    struct Case {
        std::string like;
        bool prefixRun;  // the index answers it as a run of keys
    };
    const Case cases[] = {
        {"'M%'", true},
        {"'Mu%'", true},
        {"'M\xFC%'", true},          // an umlaut in the prefix
        {"'MU%'", true},             // case counts
        {"'mu%'", true},
        {"'Stra\xDF%'", true},       // sharp s
        {"'Strass%'", true},
        {"'Sch%'", true},
        {"'Sch\xE4%'", true},
        {"'Sch\\%%' ESCAPE '\\'", true},  // an escaped wildcard is a letter of the prefix
        {"'Sch\\_%' ESCAPE '\\'", false},  // any "_" keeps the pattern test
        {"'Sch_fer'", false},        // one character anywhere
        {"'Sch%fer'", false},        // a wildcard in the middle
        {"'%er'", false},
        {"'%'", false},              // every value but NULL
        {"'Zander%'", true},         // the last key
        {"'Zz%'", true},             // past every key
        {"'A%'", true},              // before the first key but the empty one
        {"'M'", false},              // no wildcard: equality
        {"'Mu_ler'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.like);
        const Run indexed = Select("SELECT id FROM wi WHERE w LIKE " + c.like);
        const Run plain = Select("SELECT id FROM wp WHERE w LIKE " + c.like);
        const Run walked = Select("SELECT id FROM wi WHERE w LIKE " + c.like + " OR id IN (SELECT id FROM none)");
        EXPECT_EQ(indexed.rows, plain.rows);
        EXPECT_EQ(indexed.rows, walked.rows);
        EXPECT_FALSE(indexed.rows.count("7")) << "NULL is like no pattern";
        EXPECT_EQ(indexed.plan.find("The LIKE prefix is searched as a range of keys of the index ByWord of the wi "
                                    "table (wi)") != std::string::npos,
                  c.prefixRun)
            << indexed.plan;
        EXPECT_EQ(plain.plan.find("The LIKE prefix"), std::string::npos);
        // NOT LIKE takes the other rows, NULL aside.
        const Run negated = Select("SELECT id FROM wi WHERE NOT (w LIKE " + c.like + ")");
        EXPECT_EQ(negated.rows, Select("SELECT id FROM wp WHERE NOT (w LIKE " + c.like + ")").rows);
        std::multiset<std::string> both = indexed.rows;
        both.insert(negated.rows.begin(), negated.rows.end());
        EXPECT_EQ(both.size() + (negated.rows.count("7") ? 0u : 1u), 16u);
    }
    // The rows the prefixes name, written out for a few.
    EXPECT_EQ(Select("SELECT id FROM wi WHERE w LIKE 'Sch%'").rows,
              (std::multiset<std::string>{"8", "9", "10", "11", "16"}));
    EXPECT_EQ(Select("SELECT id FROM wi WHERE w LIKE 'Sch\\%%' ESCAPE '\\'").rows, (std::multiset<std::string>{"9"}));
    // The German collation tells u from ü by accent only: a prefix and
    // the pattern test both take Müller for Mu, not MULLER or muller.
    EXPECT_EQ(Select("SELECT id FROM wi WHERE w LIKE 'Mu%'").rows, (std::multiset<std::string>{"1", "2"}));
    EXPECT_EQ(Select("SELECT id FROM wi WHERE w LIKE 'Mu_ler'").rows, (std::multiset<std::string>{"1", "2"}));
    EXPECT_TRUE(Select("SELECT id FROM wi WHERE w LIKE 'Zz%'").rows.empty());
    // The prefix with another condition on the same table.
    EXPECT_EQ(Select("SELECT id FROM wi WHERE w LIKE 'Sch%' AND k = 4").rows,
              Select("SELECT id FROM wp WHERE w LIKE 'Sch%' AND k = 4").rows);
}

// Under the German collation the run of a prefix holds more than its
// matches (u and ü, case). Over a case-sensitive index the texts of the
// run's keys are compared; the records are read and tested where the keys
// cannot tell (a NOCASE index holds upper-cased texts). Both ways give the
// rows of the table without an index, with the keys' way switched on and
// off.
TEST_F(PrefixAndGroupPaths, PrefixRunsComparedByKeysGiveTheRowsOfTheRecordTest) {
    struct KeysSwitch {
        ~KeysSwitch() { TKXDBFilterOptimizer::SetPrefixKeysAnswer(true); }
    } restore;
    Words("wi", true);
    Words("wn", false);
    ExecuteSql("CREATE NOCASE INDEX ByWordNoCase ON wn (w)");
    Words("wp", false);
    const std::string likes[] = {"'M%'",      "'Mu%'",       "'M\xFC%'",  "'MU%'",     "'mu%'",    "'Stra\xDF%'",
                                 "'Strass%'", "'Sch%'",      "'Sch\xE4%'", "'sch%'",    "'\xC4%'", "'A%'",
                                 "'Zander%'", "'Zz%'",       "'Sch\\%%' ESCAPE '\\'"};
    struct Form {
        std::string before, after;
        bool keysOverCaseIndex;  // the keys of ByWord answer it when switched on
    };
    const Form forms[] = {
        {"w LIKE ", "", true},
        {"NOT (w LIKE ", ")", true},
        {"w NOT LIKE ", "", false},            // <> of the prefix: records tested
        {"UPPER(w) LIKE UPPER(", ")", false},  // ignores case: ByWordNoCase, records tested
        {"w LIKE ", " AND k > 2", true},
    };
    for (const Form& f : forms) {
        for (const std::string& like : likes) {
            // UPPER takes the pattern alone, without its ESCAPE.
            if (f.before.find("UPPER") != std::string::npos && like.find("ESCAPE") != std::string::npos) continue;
            const std::string where = " WHERE " + f.before + like + f.after;
            SCOPED_TRACE(where);
            const std::multiset<std::string> plain = Select("SELECT id FROM wp" + where).rows;
            for (const bool keys : {true, false}) {
                SCOPED_TRACE(keys ? "keys compared" : "records tested");
                TKXDBFilterOptimizer::SetPrefixKeysAnswer(keys);
                const Run cased = Select("SELECT id FROM wi" + where);
                const Run nocase = Select("SELECT id FROM wn" + where);
                EXPECT_EQ(cased.rows, plain);
                EXPECT_EQ(nocase.rows, plain);
                const bool keyWords = cased.plan.find("the texts of the run's keys are compared") != std::string::npos;
                EXPECT_EQ(keyWords, keys && f.keysOverCaseIndex) << cased.plan;
                EXPECT_EQ(nocase.plan.find("the texts of the run's keys are compared"), std::string::npos)
                    << nocase.plan;
            }
        }
    }
    // The rows named for a few: ü is u with an accent, which the prefix
    // ignores; case it does not.
    TKXDBFilterOptimizer::SetPrefixKeysAnswer(true);
    EXPECT_EQ(Select("SELECT id FROM wi WHERE w LIKE 'M\xFC%'").rows, (std::multiset<std::string>{"1", "2"}));
    EXPECT_EQ(Select("SELECT id FROM wi WHERE w LIKE 'Stra\xDF%'").rows, (std::multiset<std::string>{"5"}));
    EXPECT_EQ(Select("SELECT id FROM wi WHERE w LIKE 'sch%'").rows, (std::multiset<std::string>{}));
    EXPECT_EQ(Select("SELECT id FROM wn WHERE UPPER(w) LIKE UPPER('mu%')").rows,
              (std::multiset<std::string>{"1", "2", "3", "4"}));
}

TEST_F(PrefixAndGroupPaths, LikeOnAnEmptyTableAndOnUpperCasedValues) {
    Words("wi", true);
    ExecuteSql("CREATE TABLE empty (id INTEGER, w VARCHAR(20) LOCALE CODE 1031)");
    ExecuteSql("CREATE INDEX ByW ON empty (w)");
    EXPECT_TRUE(Select("SELECT id FROM empty WHERE w LIKE 'M%'").rows.empty());
    // UPPER on both sides ignores case: the case-sensitive index cannot
    // answer it, the rows are those of the plain test.
    ExecuteSql("CREATE TABLE wp (id INTEGER, w VARCHAR(20), k INTEGER LOCALE CODE 1031)");
    EXPECT_EQ(Select("SELECT id FROM wi WHERE UPPER(w) LIKE UPPER('mu%')").rows,
              (std::multiset<std::string>{"1", "2", "3", "4"}));
}

// ---- Sets answered from keys, not tested again ----------------------------------------------

// Words with the cases where index keys and the record test could part:
// umlauts and sharp s under the German collation, case, trailing and
// leading blanks, NULL; on a case-sensitive, a case-insensitive and a
// descending index and without one.
class KeyAnsweredSets : public PrefixAndGroupPaths {
protected:
    void TearDown() override {
        TKXDBFilterOptimizer::SetTrustKeyAnsweredSets(true);
        PrefixAndGroupPaths::TearDown();
    }

    void Table(const std::string& name, const std::string& index) {
        Words(name, false);
        if (!index.empty()) ExecuteSql(index);
        InsertRows(name, {{I(17), S("Schmidt "), I(8)},
                          {I(18), S("  Abel"), I(8)},
                          {I(19), S("Sch"), I(9)},
                          {I(20), S("STRASSE"), I(9)},
                          {I(21), S("m\xFC" "ller"), N}});
    }

    // The ids of the rows the cursor walks through the filter in the
    // order of the index.
    static std::multiset<std::string> Walk(TKXDBCursor& c) {
        std::multiset<std::string> ids;
        std::vector<std::uint8_t> r(c.RecordSize());
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) ids.insert(FieldText(c, 1, r.data()));
        return ids;
    }

    // Changes the word of the row with that id through a cursor of the
    // database (another session's or this one's).
    static void SetWord(TKXDBDatabaseManager& database, std::int32_t id, const std::string& word) {
        TKXDBCursor* c = TKXDBCursor::Create(database);
        c->SetTableName("wi");
        c->OpenCursor();
        std::vector<std::uint8_t> r(c->RecordSize());
        bool found = false;
        while (!found && c->GetNextRecord(r.data()) == 0) found = FieldText(*c, 1, r.data()) == std::to_string(id);
        ASSERT_TRUE(found);
        ASSERT_EQ(c->GetCurRecord(r.data(), true), KXDB_READ_OK);
        c->SetFieldData(2, r.data(), word.c_str());
        c->ModifyRecord(r.data(), true, true);
        c->CloseCursor();
        c->Destroy();
    }
};

TEST_F(KeyAnsweredSets, RowsTakenFromKeysEqualThoseTestedRecordByRecord) {
    Table("wi", "CREATE INDEX ByWord ON wi (w)");
    Table("wn", "CREATE NOCASE INDEX ByWordNoCase ON wn (w)");
    Table("wd", "CREATE INDEX ByWordDesc ON wd (w DESC)");
    Table("wp", "");
    const std::string conditions[] = {
        "w LIKE 'Sch%'",          "w LIKE 'M\xFC%'",      "w LIKE 'Mu%'",
        "w LIKE 'Stra\xDF%'",     "w LIKE 'sch%'",        "w LIKE 'Schmidt %'",
        "w LIKE '  A%'",          "w NOT LIKE 'Sch%'",    "NOT (w LIKE 'M%')",
        "w = 'Schmidt'",          "w = 'Schmidt '",       "w = 'M\xFC" "ller'",
        "w = 'Muller'",           "w = 'STRASSE'",        "w = 'Stra\xDF" "e'",
        "w = 'Sch'",              "w <> 'Schmidt'",       "NOT (w = 'Muller')",
        "w > 'M'",                "w >= 'Sch'",           "w < 'Sch'",
        "w <= 'M\xFC" "ller'",    "w BETWEEN 'M' AND 'Sch'", "w NOT BETWEEN 'M' AND 'Sch'",
        "w IN ('Schmidt', 'Muller', 'Strasse')",           "w NOT IN ('Schmidt', 'M')",
        "w = 'Schmidt' OR k = 5", "w > 'M' AND k < 5",    "w LIKE 'Sch%' AND w <> 'Sch'",
        "UPPER(w) = 'MULLER'",    "UPPER(w) LIKE 'SCH%'", "w IS NULL",
        "w < 'A'",                "k = 8",
    };
    for (const std::string& condition : conditions) {
        SCOPED_TRACE(condition);
        TKXDBFilterOptimizer::SetTrustKeyAnsweredSets(true);
        const std::multiset<std::string> plain = Select("SELECT id FROM wp WHERE " + condition).rows;
        for (const std::string table : {"wi", "wn", "wd"}) {
            SCOPED_TRACE(table);
            TKXDBFilterOptimizer::SetTrustKeyAnsweredSets(true);
            const Run trusted = Select("SELECT id FROM " + table + " WHERE " + condition);
            TKXDBFilterOptimizer::SetTrustKeyAnsweredSets(false);
            const Run tested = Select("SELECT id FROM " + table + " WHERE " + condition);
            EXPECT_EQ(trusted.rows, tested.rows);
            EXPECT_EQ(trusted.rows, plain);
            EXPECT_EQ(tested.plan.find("without a second test"), std::string::npos) << tested.plan;
        }
    }
    // The plan names the path where a LIKE prefix is answered from keys
    // alone, and only there.
    TKXDBFilterOptimizer::SetTrustKeyAnsweredSets(true);
    const auto named = [&](const std::string& sql) {
        return Select(sql).plan.find("without a second test of their records") != std::string::npos;
    };
    EXPECT_TRUE(named("SELECT id FROM wi WHERE w LIKE 'Sch%'"));
    EXPECT_TRUE(named("SELECT id FROM wi WHERE w LIKE 'Sch%' OR w LIKE 'M%'"));
    // A NOCASE index holds upper-cased texts: its run is tested.
    EXPECT_FALSE(named("SELECT id FROM wn WHERE UPPER(w) LIKE 'SCH%'"));
    // A condition without an index beside it: tested.
    EXPECT_FALSE(named("SELECT id FROM wi WHERE w LIKE 'Sch%' AND k = 4"));
}

// The set of a filter is trusted only while the table is as it was when
// the set was made: a write of another session or of this one between the
// activation and the walk has the walk test its records as before.
TEST_F(KeyAnsweredSets, WritesBetweenActivationAndWalkAreSeen) {
    Table("wi", "CREATE INDEX ByWord ON wi (w)");
    TKXDBDatabaseManager* other = OpenSecondSession();
    struct Case {
        std::string filter;
        bool fromKeys;  // the set comes from the keys alone
        std::multiset<std::string> before;
    };
    const Case cases[] = {
        {"w = 'Schmidt'", true, {"8", "16", "17"}},
        {"w BETWEEN 'Schmidt' AND 'Schmidz'", true, {"8", "16", "17"}},
        {"w LIKE '%midt%'", false, {"8", "16", "17"}},
    };
    for (const Case& k : cases) {
        for (const bool trust : {true, false}) {
            for (TKXDBDatabaseManager* writer : {other, db}) {
                SCOPED_TRACE(k.filter + (trust ? ", trusted" : ", tested") +
                             (writer == db ? ", own write" : ", other session"));
                TKXDBFilterOptimizer::SetTrustKeyAnsweredSets(trust);
                TKXDBCursor* c = TKXDBCursor::Create(*db);
                c->SetTableName("wi");
                c->OpenCursor();
                c->SetIndexName("ByWord");
                const std::uint32_t h = c->AddFilter(k.filter, nullptr, true, nullptr, {}, false, true, false, true);
                c->ActivateFilter(h);
                EXPECT_EQ(c->GetFilter(h)->KeysAnswered, k.fromKeys);
                EXPECT_EQ(Walk(*c), k.before);
                // Pupil 16 is renamed, pupil 2 takes the name.
                SetWord(*writer, 16, "Zander");
                SetWord(*writer, 2, "Schmidt");
                std::multiset<std::string> after = k.before;
                after.erase("16");
                after.insert("2");
                // The walk that follows the write shows it at once, by
                // whichever session it was made.
                EXPECT_EQ(Walk(*c), after);
                EXPECT_EQ(Walk(*c), after);
                SetWord(*writer, 16, "Schmidt");
                SetWord(*writer, 2, "Muller");
                EXPECT_EQ(Walk(*c), k.before);
                c->CloseCursor();
                c->Destroy();
            }
        }
    }
}

// ---- COUNT per group from an index -----------------------------------------------------------

TEST_F(PrefixAndGroupPaths, GroupCountsFromIndexKeysEqualThoseFromTheRecords) {
    Pupils("p");
    struct Case {
        std::string sql;
        std::string index;  // the index that counts, empty: the records are read
    };
    const Case cases[] = {
        {"SELECT Klasse, COUNT(*) FROM p GROUP BY Klasse", "ByClass"},
        {"SELECT COUNT(*), Klasse FROM p GROUP BY Klasse", "ByClass"},
        {"SELECT Klasse, COUNT(Klasse), COUNT(*) FROM p GROUP BY Klasse", "ByClass"},  // the NULL group counts 0
        {"SELECT Jahrgang, Geschlecht, COUNT(*) FROM p GROUP BY Jahrgang, Geschlecht", "ByGradeSex"},
        {"SELECT Geschlecht, Jahrgang, COUNT(Geschlecht) FROM p GROUP BY Geschlecht, Jahrgang", "ByGradeSex"},
        {"SELECT Klasse, COUNT(*) FROM p GROUP BY Klasse HAVING COUNT(*) > 45", "ByClass"},
        {"SELECT Jahrgang, COUNT(*) FROM p GROUP BY Jahrgang", "ByGradeSex"},
        // Straße and Strasse are one group in the German collation: which
        // spelling it shows depends on the record read first, so the
        // records are read.
        {"SELECT Nachname, COUNT(*) FROM p GROUP BY Nachname", ""},
        // What the keys cannot answer.
        {"SELECT Geschlecht, COUNT(*) FROM p GROUP BY Geschlecht", ""},
        {"SELECT Klasse, COUNT(*) FROM p WHERE Jahrgang > 6 GROUP BY Klasse", ""},
        {"SELECT Klasse, SUM(Jahrgang) FROM p GROUP BY Klasse", ""},
        {"SELECT Klasse, COUNT(Geburt) FROM p GROUP BY Klasse", ""},
        {"SELECT Klasse, COUNT(*) FROM p GROUP BY Klasse ORDER BY 2", ""},
        {"SELECT UPPER(Klasse), COUNT(*) FROM p GROUP BY 1", ""},
        {"SELECT Klasse, COUNT(*) FROM p GROUP BY Klasse TOP 2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const Run keys = Select(c.sql);
        const Run records = Select(c.sql, false);
        EXPECT_EQ(keys.rows, records.rows);
        EXPECT_FALSE(keys.rows.empty());
        EXPECT_EQ(keys.groupIndex, c.index);
        EXPECT_TRUE(records.groupIndex.empty());
        const bool named = keys.plan.find("The counts per group are taken from the keys of the index " + c.index +
                                          " of the p table (p)") != std::string::npos;
        EXPECT_EQ(named, !c.index.empty()) << keys.plan;
    }
    // A table larger than its cache with about as many groups as rows: the
    // groups of texts and of whole numbers take their values from the keys
    // (no record is read), in one pass over the index; with few groups the
    // keys are counted from the index's key counts.
    ExecuteSql("CREATE TABLE q (Nr INTEGER, Code VARCHAR(8), Gruppe VARCHAR(4), Notiz VARCHAR(250))");
    ExecuteSql("CREATE INDEX ByNr ON q (Nr)");
    ExecuteSql("CREATE INDEX ByCode ON q (Code)");
    ExecuteSql("CREATE INDEX ByGroup ON q (Gruppe)");
    std::vector<SqlRow> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back({i % 97 == 0 ? N : I(i / 2), S("c" + std::to_string(i / 2)), S("g" + std::to_string(i % 10)),
                        S(std::string(200 + i % 50, 'n'))});
    InsertRows("q", many);
    struct Many {
        const char* sql;
        std::string index;
        const char* planned;
        std::size_t groups;
    };
    const Many manyCases[] = {
        {"SELECT Code, COUNT(*) FROM q GROUP BY Code", "ByCode",
         "The counts per group are taken from the keys of the index ByCode of the q table (q), the groups' values "
         "from the keys too",
         1500},
        {"SELECT COUNT(Code), Code FROM q GROUP BY Code", "ByCode", "the groups' values from the keys too", 1500},
        {"SELECT Gruppe, COUNT(*) FROM q GROUP BY Gruppe", "ByGroup", "the groups' values from the keys too", 10},
        {"SELECT Nr, COUNT(*) FROM q GROUP BY Nr", "ByNr", "the groups' values from the keys too", 1501},
        {"SELECT COUNT(Nr), Nr FROM q GROUP BY Nr", "ByNr", "the groups' values from the keys too", 1501},
    };
    for (const Many& c : manyCases) {
        SCOPED_TRACE(c.sql);
        const Run keys = Select(c.sql);
        const Run records = Select(c.sql, false);
        EXPECT_EQ(keys.rows, records.rows);
        EXPECT_EQ(keys.rows.size(), c.groups);
        EXPECT_EQ(keys.groupIndex, c.index);
        EXPECT_NE(keys.plan.find(c.planned), std::string::npos) << keys.plan;
    }
    const Run numbers = Select("SELECT Nr, COUNT(*) FROM q GROUP BY Nr");
    EXPECT_EQ(numbers.rows.count("17|2"), 1u);
    EXPECT_EQ(numbers.rows.count("NULL|31"), 1u);
    // The counts written out: 240 pupils, every 17th without a class.
    const Run classes = Select("SELECT Klasse, COUNT(Klasse), COUNT(*) FROM p GROUP BY Klasse");
    EXPECT_EQ(classes.groupIndex, "ByClass");
    EXPECT_EQ(classes.rows, (std::multiset<std::string>{"NULL|0|14", "5a|46|46", "5b|45|45", "6a|45|45", "7c|45|45",
                                                        "10a|45|45"}));
}

// Groups of whole numbers and dates counted from the keys go out as they
// are counted, written from the keys: the rows, in the result's order, are
// those built from the select list and those of the walk over the records,
// with HAVING, a NULL group, negative numbers (whose key order differs from
// their bytes' order) and as the values of an IN sub-query.
TEST_F(PrefixAndGroupPaths, GroupsCountedFromWholeNumberKeysAreTheRowsOfTheWalk) {
    ExecuteSql("CREATE TABLE z (Nr INTEGER, Jahrgang SMALLINT, Tag DATE)");
    ExecuteSql("CREATE INDEX ByGradeNr ON z (Jahrgang, Nr)");
    ExecuteSql("CREATE INDEX ByDay ON z (Tag)");
    ExecuteSql("CREATE INDEX ByNr ON z (Nr)");
    const char* days[] = {"'2024-03-01'", "'1999-12-31'", "NULL", "'2024-02-29'"};
    for (int i = 0; i < 400; ++i) {
        const std::string nr = i % 53 == 0 ? "NULL" : std::to_string(i / 3 - 40);
        const std::string grade = i % 71 == 0 ? "NULL" : std::to_string(i % 5 - 2);
        ExecuteSql("INSERT INTO z VALUES (" + nr + ", " + grade + ", " + days[i % 4] + ")");
    }
    struct Case {
        std::string sql;
        std::string index;
    };
    const Case cases[] = {
        {"SELECT Jahrgang, Nr, COUNT(*) FROM z GROUP BY Jahrgang, Nr", "ByGradeNr"},
        {"SELECT Nr, Jahrgang, COUNT(Nr), COUNT(*) FROM z GROUP BY Jahrgang, Nr", "ByGradeNr"},
        {"SELECT Jahrgang, COUNT(*) FROM z GROUP BY Jahrgang HAVING COUNT(*) > 78", "ByGradeNr"},
        {"SELECT Jahrgang, Nr, COUNT(*) FROM z GROUP BY Jahrgang, Nr HAVING COUNT(*) < 2", "ByGradeNr"},
        {"SELECT Jahrgang, COUNT(Jahrgang) FROM z GROUP BY Jahrgang HAVING COUNT(Jahrgang) > 1000", "ByGradeNr"},
        {"SELECT Tag, COUNT(*), COUNT(Tag) FROM z GROUP BY Tag", "ByDay"},
        {"SELECT COUNT(*), Nr FROM z GROUP BY Nr HAVING COUNT(*) = 3", "ByNr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto keys = Parse(c.sql);
        keys->GeneratePlan = true;
        const SelectResult fromKeys = RunSelect(*keys);
        // The rows built and finished as any group's, from the same keys.
        auto built = Parse(c.sql);
        built->QueryManager->KeyRowsWrittenDirectly = false;
        const SelectResult builtRows = RunSelect(*built);
        auto walk = Parse(c.sql);
        walk->QueryManager->IndexGroupCounts = false;
        const SelectResult walked = RunSelect(*walk);
        EXPECT_EQ(fromKeys.Rows, walked.Rows);
        EXPECT_EQ(builtRows.Rows, walked.Rows);
        EXPECT_EQ(fromKeys.Names, walked.Names);
        EXPECT_TRUE(keys->QueryManager->KeyRowsWritten);
        EXPECT_FALSE(built->QueryManager->KeyRowsWritten);
        EXPECT_EQ(built->QueryManager->GroupCountIndexName, c.index);
        EXPECT_EQ(keys->QueryManager->GroupCountIndexName, c.index);
        EXPECT_NE(PlanWords(*keys).find("the groups' values from the keys too"), std::string::npos)
            << PlanWords(*keys);
    }
    // The counts as the rows give them: each grade has every fifth row, 80
    // of them, less the rows without a grade (the multiples of 71: two of
    // grade -2, one of each other grade).
    EXPECT_EQ(Select("SELECT Jahrgang, COUNT(*) FROM z GROUP BY Jahrgang HAVING COUNT(*) > 78").rows,
              (std::multiset<std::string>{"-1|79", "0|79", "1|79", "2|79"}));
    EXPECT_EQ(Select("SELECT Jahrgang, COUNT(Jahrgang), COUNT(*) FROM z GROUP BY Jahrgang HAVING COUNT(*) < 10").rows,
              (std::multiset<std::string>{"NULL|0|6"}));
    // The numbers held by fewer than three rows: the three rows of a
    // number lose the one that has a multiple of 53, and the last number
    // has one row (row 399).
    std::multiset<std::string> few;
    for (int k = -40; k <= 93; ++k) {
        int rows = 0;
        for (int i = 3 * (k + 40); i < 3 * (k + 40) + 3 && i < 400; ++i) rows += i % 53 != 0 ? 1 : 0;
        if (rows < 3) few.insert(std::to_string(k) + "|" + std::to_string(rows));
    }
    ASSERT_EQ(few.size(), 9u);
    const Run fewer = Select("SELECT Nr, COUNT(*) FROM z GROUP BY Nr HAVING COUNT(*) < 3");
    EXPECT_EQ(fewer.rows, few);
    EXPECT_EQ(fewer.groupIndex, "ByNr");
    // An IN sub-query collects the grades counted from the keys as it
    // collects those of a copy of the table without indexes.
    ExecuteSql("CREATE TABLE zw (Nr INTEGER, Jahrgang SMALLINT, Tag DATE)");
    ExecuteSql("INSERT INTO zw SELECT * FROM z");
    EXPECT_EQ(Select("SELECT Jahrgang FROM z GROUP BY Jahrgang").groupIndex, "ByGradeNr");
    const Run inKeys = Select("SELECT COUNT(*) FROM z WHERE Nr IN (SELECT Jahrgang FROM z GROUP BY Jahrgang)");
    EXPECT_EQ(inKeys.rows, Select("SELECT COUNT(*) FROM z WHERE Nr IN (SELECT Jahrgang FROM zw GROUP BY Jahrgang)").rows);
    EXPECT_EQ(inKeys.rows, Select("SELECT COUNT(*) FROM zw WHERE Nr IN (SELECT Jahrgang FROM zw GROUP BY Jahrgang)").rows);
    EXPECT_EQ(Select("SELECT COUNT(*) FROM z WHERE Nr IN (SELECT Jahrgang FROM z GROUP BY Jahrgang) AND Nr IS NOT NULL")
                  .rows,
              (std::multiset<std::string>{"15"}));  // the numbers -2 to 2 have three rows each
}

// The keys of each group counted from the index's key counts give the
// counts of the walk over its leaves and of the records; texts under a
// collation are walked (keys equal there need not be equal bytes).
TEST_F(PrefixAndGroupPaths, GroupCountsFromKeyCountsEqualThoseOfTheWalk) {
    Pupils("p");
    Pupils("b", true, false);
    // Many keys per group, so that the groups span leaves.
    std::vector<SqlRow> more;
    for (int i = 241; i <= 3000; ++i)
        more.push_back({I(i), i % 13 == 0 ? N : S(i % 7 == 0 ? "5a" : "7c"), I(5 + i % 3), N, S("Abel"), N});
    InsertRows("b", more);
    InsertRows("p", more);
    struct Case {
        std::string sql;
        bool skips;  // counted from the key counts
    };
    const Case cases[] = {
        {"SELECT Klasse, COUNT(*) FROM b GROUP BY Klasse", true},
        {"SELECT Klasse, COUNT(Klasse), COUNT(*) FROM b GROUP BY Klasse", true},
        {"SELECT Jahrgang, COUNT(*) FROM b GROUP BY Jahrgang", true},
        {"SELECT Jahrgang, Geschlecht, COUNT(*) FROM b GROUP BY Jahrgang, Geschlecht", true},
        {"SELECT Klasse, COUNT(*) FROM b GROUP BY Klasse HAVING COUNT(*) > 45", true},
        {"SELECT Jahrgang, COUNT(*) FROM p GROUP BY Jahrgang", true},
        {"SELECT Klasse, COUNT(*) FROM p GROUP BY Klasse", false},
        {"SELECT Jahrgang, Geschlecht, COUNT(*) FROM p GROUP BY Jahrgang, Geschlecht", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const Run skips = Select(c.sql);
        const Run walked = Select(c.sql, true, false);
        const Run records = Select(c.sql, false);
        EXPECT_EQ(skips.rows, walked.rows);
        EXPECT_EQ(skips.rows, records.rows);
        EXPECT_FALSE(skips.groupIndex.empty());
        EXPECT_EQ(skips.bySkips, c.skips);
        EXPECT_FALSE(walked.bySkips);
        EXPECT_EQ(skips.plan.find("counted from the index's key counts") != std::string::npos, c.skips) << skips.plan;
    }
    // A deleted pupil is counted no more; an emptied table has no group.
    ExecuteSql("DELETE FROM b WHERE Nr = 7");
    EXPECT_EQ(Select("SELECT Klasse, COUNT(*) FROM b GROUP BY Klasse").rows,
              Select("SELECT Klasse, COUNT(*) FROM b GROUP BY Klasse", false).rows);
    ExecuteSql("DELETE FROM b");
    const Run none = Select("SELECT Klasse, COUNT(*) FROM b GROUP BY Klasse");
    EXPECT_TRUE(none.rows.empty());
    EXPECT_TRUE(none.bySkips);
}

TEST_F(PrefixAndGroupPaths, GroupCountsOfAnEmptyTableAndOfOneGroup) {
    Pupils("e", false);
    const Run empty = Select("SELECT Klasse, COUNT(*) FROM e GROUP BY Klasse");
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_EQ(empty.groupIndex, "ByClass");
    InsertRows("e", {{I(1), S("5a"), I(5), S("w"), S("Abel"), N}, {I(2), S("5a"), I(5), S("w"), S("Abel"), N}});
    const Run one = Select("SELECT Jahrgang, Geschlecht, COUNT(*) FROM e GROUP BY Jahrgang, Geschlecht");
    EXPECT_EQ(one.rows, (std::multiset<std::string>{"5|w|2"}));
    EXPECT_EQ(one.groupIndex, "ByGradeSex");
    // A deleted pupil is counted no more.
    ExecuteSql("DELETE FROM e WHERE Nr = 2");
    EXPECT_EQ(Select("SELECT Klasse, COUNT(*) FROM e GROUP BY Klasse").rows, (std::multiset<std::string>{"5a|1"}));
}

}  // namespace select_prefix_group_test
}  // namespace
