// Where the optimizer's choice of driving tables decides how much of a
// table is read, on a small school: the classes with a plain index on the
// class stay reached from the pupils, a table that picks few rows starts
// its tree when only a cartesian link reaches the big table before it, and
// text groups of about one row each come from the keys of their index.
// Every statement gives the rows SQLite gives on the same data, and the
// rows the declared order (NOJOINOPTIMIZE) gives.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace join_order_cost_test {

class SqliteMemory {
public:
    SqliteMemory() {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
    }
    ~SqliteMemory() { sqlite3_close(db_); }
    SqliteMemory(const SqliteMemory&) = delete;
    SqliteMemory& operator=(const SqliteMemory&) = delete;

    void Exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(sql + ": " + text);
        }
    }

    // The rows, fields joined by "|", sorted.
    std::vector<std::string> Rows(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
        std::vector<std::string> rows;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                if (i) row += "|";
                const unsigned char* text = sqlite3_column_text(stmt, i);
                row += text ? reinterpret_cast<const char*>(text) : "NULL";
            }
            rows.push_back(row);
        }
        sqlite3_finalize(stmt);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
};

constexpr int kPupils = 400;
constexpr int kClassCount = 8;

std::string ClassOf(int nr) { return std::to_string(5 + (nr % kClassCount) / 2) + (nr % 2 ? "a" : "b"); }

class JoinOrderCost : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        std::vector<SqlRow> pupils;
        for (int nr = 1; nr <= kPupils; ++nr)
            pupils.push_back({I(nr), S(ClassOf(nr)), S("K" + std::to_string(100000 + nr * 7))});
        Both("Schueler", {{"Nr", "I"}, {"Klasse", "S5"}, {"Kennung", "S12"}}, pupils, {{"NachKlasse", {2}}},
             IndexSpec("", {1}));
        // One absence for every other pupil, a few pupils with two.
        std::vector<SqlRow> absences;
        for (int nr = 1; nr <= kPupils / 2; ++nr)
            absences.push_back({I(nr), I(1 + (nr * 37) % kPupils), I(1 + nr % 6)});
        Both("Fehlzeiten", {{"Nr", "I"}, {"SchuelerNr", "I"}, {"Stunden", "I"}}, absences,
             {{"NachSchueler", {2}}}, IndexSpec("", {1}));
        std::vector<SqlRow> classes;
        for (int k = 0; k < kClassCount; ++k) classes.push_back({S(ClassOf(k)), S("Lehrkraft " + std::to_string(k))});
        // The classes once with a key, once with a plain index on the class
        // (as a school's own table may have it), once with two teachers per
        // class.
        Both("KlassenSchluessel", {{"Klasse", "S5"}, {"Lehrer", "S20"}}, classes, {}, IndexSpec("", {1}));
        Both("Klassen", {{"Klasse", "S5"}, {"Lehrer", "S20"}}, classes, {{"NachKlasse", {1}}});
        std::vector<SqlRow> doubled = classes;
        for (int k = 0; k < kClassCount; ++k) doubled.push_back({S(ClassOf(k)), S("Vertretung " + std::to_string(k))});
        Both("KlassenDoppelt", {{"Klasse", "S5"}, {"Lehrer", "S20"}}, doubled, {{"NachKlasse", {1}}});
    }

    // The table in the engine and in SQLite.
    void Both(const std::string& name, const std::vector<std::pair<std::string, std::string>>& columns,
              const std::vector<SqlRow>& rows, const std::vector<IndexSpec>& indexes, const IndexSpec& primary = {}) {
        std::vector<FieldSpec> fields;
        for (const auto& [col, type] : columns) {
            if (type == "I")
                fields.emplace_back(col, kxftInteger);
            else
                fields.emplace_back(col, kxftString, static_cast<std::uint16_t>(std::stoi(type.substr(1))));
        }
        CreateTestTable(name, fields, indexes, primary);
        InsertRows(name, rows);
        std::string create = "CREATE TABLE " + name + " (";
        for (std::size_t i = 0; i < columns.size(); ++i)
            create += (i ? ", " : "") + columns[i].first + (columns[i].second == "I" ? " INTEGER" : " TEXT");
        sqlite_.Exec(create + ")");
        for (const SqlRow& r : rows) {
            std::string values;
            for (const SqlValue& v : r) {
                const bool text = v && std::holds_alternative<std::string>(*v);
                values += (values.empty() ? "" : ", ") + (text ? "'" + SqlValueText(v) + "'" : SqlValueText(v));
            }
            sqlite_.Exec("INSERT INTO " + name + " VALUES (" + values + ")");
        }
    }

    struct Run {
        std::vector<std::string> Rows;
        std::vector<std::string> Walk;  // the tables in walk order
    };

    Run Engine(const std::string& sql) {
        auto s = Parse(sql);
        Run r;
        r.Rows = RunSelect(*s).Rows;
        std::sort(r.Rows.begin(), r.Rows.end());
        for (const TKXDBSourceTable* t : s->QueryManager->SourceTables) r.Walk.push_back(t->CorrelationName);
        return r;
    }

    static bool Before(const std::vector<std::string>& walk, const std::string& a, const std::string& b) {
        const auto ia = std::find(walk.begin(), walk.end(), a);
        const auto ib = std::find(walk.begin(), walk.end(), b);
        return ia != walk.end() && ib != walk.end() && ia < ib;
    }

    SqliteMemory sqlite_;
};

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
}

TEST_F(JoinOrderCost, TablesWalkedInTheCheaperOrderGiveTheRowsOfSqliteAndOfTheDeclaredOrder) {
    struct Case {
        const char* Sql;
        const char* First;  // walked before Then
        const char* Then;
    };
    const Case cases[] = {
        // The classes with a plain index whose values do not repeat stay
        // reached from the pupils: as the driver they would reach every
        // pupil through the class and every absence through the pupil.
        {"SELECT k.Lehrer, COUNT(*), SUM(f.Stunden) FROM Fehlzeiten f, Schueler s, Klassen k "
         "WHERE s.Nr = f.SchuelerNr AND k.Klasse = s.Klasse GROUP BY k.Lehrer",
         "f", "k"},
        {"SELECT k.Lehrer, COUNT(*), SUM(f.Stunden) FROM Fehlzeiten f, Schueler s, KlassenSchluessel k "
         "WHERE s.Nr = f.SchuelerNr AND k.Klasse = s.Klasse GROUP BY k.Lehrer",
         "f", "k"},
        // A class picked by its teacher still drives: it narrows the pupils.
        {"SELECT k.Lehrer, s.Nr, f.Stunden FROM Fehlzeiten f, Schueler s, Klassen k "
         "WHERE s.Nr = f.SchuelerNr AND k.Klasse = s.Klasse AND k.Lehrer = 'Lehrkraft 3'",
         "k", "f"},
        // Two teachers per class: the rows are each absence twice.
        {"SELECT k.Lehrer, COUNT(*), SUM(f.Stunden) FROM Fehlzeiten f, Schueler s, KlassenDoppelt k "
         "WHERE s.Nr = f.SchuelerNr AND k.Klasse = s.Klasse GROUP BY k.Lehrer",
         nullptr, nullptr},
        // The pupils reached only through a cartesian link from one class,
        // before the one absence that picks one of them: the absence starts
        // that tree and finds its pupil by the key.
        {"SELECT k.Lehrer, s.Nr, s.Klasse, f.Nr, f.Stunden FROM KlassenSchluessel k, Schueler s, Fehlzeiten f "
         "WHERE k.Klasse = '7a' AND s.Nr = f.SchuelerNr AND f.Nr = 17",
         "f", "s"},
        // The same through a plain index: one pupil picks its absences.
        {"SELECT k.Lehrer, s.Nr, f.Nr, f.Stunden FROM KlassenSchluessel k, Fehlzeiten f, Schueler s "
         "WHERE k.Klasse = '7a' AND f.SchuelerNr = s.Nr AND s.Nr = 38",
         "s", "f"},
        // A pupil without absences: no row.
        {"SELECT k.Lehrer, s.Nr, f.Nr FROM KlassenSchluessel k, Fehlzeiten f, Schueler s "
         "WHERE k.Klasse = '7a' AND f.SchuelerNr = s.Nr AND s.Nr = 2",
         "s", "f"},
        // Nothing picks the absences: the pupils keep starting their tree.
        {"SELECT k.Lehrer, s.Nr, f.Nr FROM KlassenSchluessel k, Schueler s, Fehlzeiten f "
         "WHERE k.Klasse = '7a' AND s.Nr = f.SchuelerNr",
         "s", "f"},
        // Two trees behind the class, each started by its one-row table.
        {"SELECT s.Nr, f.Stunden, s2.Klasse, f2.Nr FROM KlassenSchluessel k, Schueler s, Fehlzeiten f, "
         "Schueler s2, Fehlzeiten f2 WHERE k.Klasse = '6b' AND s.Nr = f.SchuelerNr AND f.Nr = 5 AND "
         "s2.Nr = f2.SchuelerNr AND f2.Nr = 120",
         "f2", "s2"},
        // An outer join keeps its order.
        {"SELECT k.Lehrer, s.Nr, f.Nr FROM KlassenSchluessel k, Schueler s LEFT OUTER JOIN Fehlzeiten f ON "
         "f.SchuelerNr = s.Nr WHERE k.Klasse = '7a' AND s.Nr = 38",
         nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Sql);
        const std::vector<std::string> want = sqlite_.Rows(c.Sql);
        ASSERT_FALSE(want.empty() && std::string(c.Sql).find("s.Nr = 2") == std::string::npos);
        const Run optimized = Engine(c.Sql);
        EXPECT_EQ(optimized.Rows, want);
        EXPECT_EQ(Engine(std::string(c.Sql) + " NOJOINOPTIMIZE").Rows, want);
        if (c.First != nullptr) {
            EXPECT_TRUE(Before(optimized.Walk, c.First, c.Then)) << Joined(optimized.Walk);
        }
    }
}

TEST_F(JoinOrderCost, TheSecondRunOfAPreparedStatementGivesTheSameRows) {
    // The turned tree is the plan of one run: the next run plans again on
    // the same links.
    const std::string sql =
        "SELECT k.Lehrer, s.Nr, f.Nr, f.Stunden FROM KlassenSchluessel k, Schueler s, Fehlzeiten f "
        "WHERE k.Klasse = '7a' AND s.Nr = f.SchuelerNr AND f.Nr = 17";
    const std::vector<std::string> want = sqlite_.Rows(sql);
    auto s = Parse(sql);
    TKXDBQueryManager& qm = *s->QueryManager;
    qm.PrepareSelect();
    for (int run = 0; run < 2; ++run) {
        TKXDBCursor* out = nullptr;
        ASSERT_TRUE(qm.ExecuteStatement(out));
        std::vector<std::string> rows;
        std::vector<std::uint8_t> rec(out->RecordSize());
        out->SetToBegin();
        while (out->GetNextRecord(rec.data()) == 0) {
            std::string row;
            for (int f = 1; f <= 4; ++f) row += (f > 1 ? "|" : "") + FieldText(*out, f, rec.data());
            rows.push_back(row);
        }
        EXPECT_EQ(rows, want) << "run " << run;
    }
}

// GROUP BY a text column with about one group per row, counted from the
// keys of an index on it, against the same statement read from the
// records.
class TextGroupsFromKeys : public SqlExecFixture {
protected:
    struct Result {
        std::vector<std::string> Rows;
        std::string Index;
        bool FromKeys = false;
    };
    Result Group(const std::string& sql, bool fromIndex) {
        auto s = Parse(sql);
        s->QueryManager->IndexGroupCounts = fromIndex;
        Result r;
        r.Rows = RunSelect(*s).Rows;
        r.Index = s->QueryManager->GroupCountIndexName;
        r.FromKeys = s->QueryManager->KeyRowsWritten;
        return r;
    }

    void MakeCodes(std::uint32_t locale, const std::vector<std::string>& codes, bool unique) {
        kxdb::TKXDBTableDefinition def = MakeTableDefinition(
            {{"Nr", kxftInteger}, {"Kennung", kxftString, 12}}, {IndexSpec("NachKennung", {2}, unique)},
            IndexSpec("", {1}));
        def.LocaleID = locale;
        CreateTable("Codes", def);
        std::vector<SqlRow> rows;
        for (std::size_t i = 0; i < codes.size(); ++i)
            rows.push_back({I(static_cast<std::int32_t>(i + 1)), codes[i].empty() ? N : S(codes[i])});
        InsertRows("Codes", rows);
    }
};

TEST_F(TextGroupsFromKeys, OneGroupPerCodeInByteOrderAsSqliteCountsThem) {
    std::vector<std::string> codes;
    for (int i = 0; i < 300; ++i) codes.push_back("K" + std::to_string(7000 - i * 13));
    // Repeats, an empty code (NULL), upper and lower case apart, a code at
    // the column's full width and one with a blank at its end.
    codes.insert(codes.end(), {"K6987", "K6987", "", "", "abc", "ABC", "Zwoelf12345X", "mit blank "});
    MakeCodes(0, codes, false);
    SqliteMemory sqlite;
    sqlite.Exec("CREATE TABLE Codes (Nr INTEGER, Kennung TEXT)");
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // The engine stores an empty text as NULL and cuts blanks at the end
        // of a text it gives out.
        std::string code = codes[i];
        while (!code.empty() && code.back() == ' ') code.pop_back();
        sqlite.Exec("INSERT INTO Codes VALUES (" + std::to_string(i + 1) + ", " +
                    (code.empty() ? std::string("NULL") : "'" + code + "'") + ")");
    }
    for (const char* sql : {"SELECT Kennung, COUNT(*) FROM Codes GROUP BY Kennung",
                            "SELECT COUNT(Kennung), Kennung FROM Codes GROUP BY Kennung",
                            "SELECT Kennung FROM Codes GROUP BY Kennung"}) {
        SCOPED_TRACE(sql);
        const Result keys = Group(sql, true);
        EXPECT_EQ(keys.Index, "NachKennung");
        EXPECT_TRUE(keys.FromKeys);
        const Result records = Group(sql, false);
        EXPECT_TRUE(records.Index.empty());
        EXPECT_EQ(keys.Rows, records.Rows);
        std::vector<std::string> mine = keys.Rows;
        std::sort(mine.begin(), mine.end());
        EXPECT_EQ(mine, sqlite.Rows(sql));
    }
}

TEST_F(TextGroupsFromKeys, CodesEqualUnderTheCollationAreOneGroup) {
    // Under the German collation "Straße" and "Strasse" are one group; the
    // keys differ in their bytes, so the records tell which one the group
    // shows (the first in record order).
    const std::string sharp = "Stra\xdf" "e";  // Windows-1252
    std::vector<std::string> codes = {"Weg", sharp, "Gasse", "Strasse", sharp, "Allee"};
    MakeCodes(1031, codes, false);
    const std::string sql = "SELECT Kennung, COUNT(*) FROM Codes GROUP BY Kennung";
    const Result keys = Group(sql, true);
    const Result records = Group(sql, false);
    EXPECT_EQ(keys.Rows, records.Rows);
    EXPECT_EQ(keys.Rows, (std::vector<std::string>{"Allee|1", "Gasse|1", sharp + "|3", "Weg|1"}));
    EXPECT_FALSE(keys.FromKeys);

    // Without such a pair the groups come from the keys, in the
    // collation's order.
    ExecuteSql("DROP TABLE Codes");
    MakeCodes(1031, {"weg", sharp, "Birke", "Zaun", "apfel", "Apfel"}, true);
    const Result german = Group(sql, true);
    EXPECT_TRUE(german.FromKeys);
    EXPECT_EQ(german.Rows, Group(sql, false).Rows);
    EXPECT_EQ(german.Rows.size(), 6u);
}

}  // namespace join_order_cost_test
}  // namespace
