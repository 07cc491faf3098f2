// INSERT ... SELECT with the selected columns copied straight from the row
// and with every value evaluated as an expression: on a table of cases both
// leave the same records byte for byte, report the same rows and fail the
// same way; the trigger handler sees every row in order on both; the plan
// names how many columns were copied; the repair tool's check finds the
// target whole afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/sql/sql_exec_fixture.h"
#include "support/engine_errors.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace insert_select_paths_test {

// What a statement left: rows affected, the engine error (0: none), the
// target's records (fields as text and the whole record image) and the plan.
struct Outcome {
    std::int32_t affected = 0;
    std::uint16_t error = 0;
    std::vector<std::string> rows;
    std::vector<std::string> images;
    std::string plan;
};

class InsertSelectPaths : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        session->SetPrivateDir(dir.path());
    }

    // Runs the set-up statements, then sql on the chosen path.
    Outcome Run(const std::vector<std::string>& setup, const std::string& sql, const std::string& target,
                bool direct) {
        for (const std::string& statement : setup) ExecuteSql(statement);
        Outcome out;
        TKXDBStatementManager s(db);
        s.Prepare(sql);
        s.QueryManager->DirectColumnCopy = direct;
        TKXDBCursor* result = nullptr;
        try {
            s.Execute(result, 0, nullptr, nullptr, true, out.plan);
        } catch (const EKXDBEngineError& e) {
            out.error = e.ErrorCode();
        }
        out.affected = s.RowsAffected;
        Records(target, out);
        return out;
    }

    // The live records of a table in record order.
    void Records(const std::string& table, Outcome& out) { out.rows = RecordRows(*db, table, &out.images); }

    // The lines of a VERIFY TABLE log other than its start and end.
    std::vector<std::string> VerifyDamage(const std::string& table) {
        TKXDBStatementManager s(db);
        std::vector<std::string> damage;
        s.OnLog = [&](const std::string& line) {
            if (line.rfind("Verification of table", 0) != 0) damage.push_back(line);
        };
        s.Prepare("VERIFY TABLE " + table);
        TKXDBCursor* none = nullptr;
        std::string plan;
        s.Execute(none, 0, nullptr, nullptr, false, plan);
        return damage;
    }
};

// The source s of most cases: every simple type, NULLs and empty strings.
const std::vector<std::string> kTypedSource = {
    "CREATE TABLE s (ID INTEGER, Name VARCHAR(20), Kurz CHAR(6), Wert FLOAT, Tag DATE, Ja BOOLEAN, "
    "Betrag NUMERIC(10,2), Klein SMALLINT, PRIMARY KEY (ID))",
    "INSERT INTO s VALUES (1, 'Anna', 'ab  ', 1.5, '2024-03-01', TRUE, 12.34, 7)",
    "INSERT INTO s VALUES (2, '', '', NULL, NULL, FALSE, NULL, NULL)",
    "INSERT INTO s VALUES (3, NULL, NULL, -2.25, '1999-12-31', NULL, -0.5, -3)",
    "INSERT INTO s VALUES (4, 'Ölmann', 'Üx', 0, '2024-02-29', TRUE, 0, 0)",
    "INSERT INTO s VALUES (5, 'Zöe', 'z', 1e10, '2000-01-01', FALSE, 99999999.99, 32767)",
};

std::vector<std::string> With(std::vector<std::string> first, const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

TEST_F(InsertSelectPaths, BothPathsLeaveTheSameRecords) {
    const std::string typedTarget =
        "CREATE TABLE t (ID INTEGER, Name VARCHAR(20), Kurz CHAR(6), Wert FLOAT, Tag DATE, Ja BOOLEAN, "
        "Betrag NUMERIC(10,2), Klein SMALLINT, PRIMARY KEY (ID))";
    struct Case {
        const char* name;
        std::vector<std::string> setup;
        std::string sql;
        std::string target;
        std::int32_t affected;
        std::uint16_t error;
        const char* copied;  // the plan's count on the direct path
    };
    const Case cases[] = {
        {"every simple type with NULLs", With(kTypedSource, {typedTarget}), "INSERT INTO t SELECT * FROM s", "t", 5, 0,
         "8 of 8"},
        {"a WHERE on the source", With(kTypedSource, {typedTarget}), "INSERT INTO t SELECT * FROM s WHERE ID > 2",
         "t", 3, 0, "8 of 8"},
        {"letter case and trailing blanks of the target",
         With(kTypedSource, {"CREATE TABLE t (Name VARCHAR(20) CHARCASE UPPER, Kurz CHAR(6) CHARCASE LOWER)"}),
         "INSERT INTO t SELECT Name, Kurz FROM s", "t", 5, 0, "2 of 2"},
        {"other types and sizes are converted",
         With(kTypedSource, {"CREATE TABLE t (ID FLOAT, Name VARCHAR(30), Klein INTEGER, Wert NUMERIC(12,4))"}),
         "INSERT INTO t SELECT ID, Name, Klein, Wert FROM s", "t", 5, 0, "0 of 4"},
        {"expressions beside columns", With(kTypedSource, {"CREATE TABLE t (ID INTEGER, Name VARCHAR(20))"}),
         "INSERT INTO t SELECT ID * 10, UPPER(Name) FROM s", "t", 5, 0, "2 of 2"},
        {"a named column list, the rest defaults",
         With(kTypedSource, {"CREATE TABLE t (ID INTEGER, Name VARCHAR(20) DEFAULT 'leer', Ja BOOLEAN)"}),
         "INSERT INTO t (Ja, ID) SELECT Ja, ID FROM s", "t", 5, 0, "2 of 2"},
        {"autoinc assigned", With(kTypedSource, {"CREATE TABLE t (Nr AUTOINC, ID INTEGER, Name VARCHAR(20))"}),
         "INSERT INTO t (ID, Name) SELECT ID, Name FROM s", "t", 5, 0, "2 of 2"},
        {"autoinc given", With(kTypedSource, {"CREATE TABLE t (Nr AUTOINC, ID INTEGER, Name VARCHAR(20))"}),
         "INSERT INTO t SELECT ID + 40, ID, Name FROM s", "t", 5, 0, "2 of 3"},
        {"several indexes on the target",
         With(kTypedSource,
              {typedTarget, "CREATE UNIQUE INDEX ByName ON t (Name)", "CREATE INDEX ByTag ON t (Tag, Kurz)",
               "INSERT INTO t (ID, Name) VALUES (100, 'Zzz')"}),
         "INSERT INTO t SELECT * FROM s WHERE ID <> 3", "t", 4, 0, "8 of 8"},
        {"the target read by its own SELECT", kTypedSource,
         "INSERT INTO s SELECT ID + 10, Name, Kurz, Wert, Tag, Ja, Betrag, Klein FROM s", "s", 5, 0, "8 of 8"},
        {"sorted and distinct rows", With(kTypedSource, {"CREATE TABLE t (Ja BOOLEAN, Kurz CHAR(6))"}),
         "INSERT INTO t SELECT DISTINCT Ja, Kurz FROM s ORDER BY Kurz DESC", "t", 5, 0, "2 of 2"},
        {"a MEMO beside plain columns",
         {"CREATE TABLE s (ID INTEGER, Notiz MEMO)", "INSERT INTO s VALUES (1, 'eins')",
          "INSERT INTO s VALUES (2, NULL)", "INSERT INTO s VALUES (3, 'drei drei')",
          "CREATE TABLE t (ID INTEGER, Notiz MEMO)"},
         "INSERT INTO t SELECT * FROM s", "t", 3, 0, "1 of 2"},
        {"no row selected", With(kTypedSource, {typedTarget}), "INSERT INTO t SELECT * FROM s WHERE ID > 99", "t", 0,
         0, "8 of 8"},
        {"a unique violation halfway changes nothing",
         With(kTypedSource, {typedTarget, "INSERT INTO t (ID, Name) VALUES (3, 'da')"}),
         "INSERT INTO t SELECT * FROM s", "t", 0, KXDB_KEYVIOL, "8 of 8"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.sql);
        const Outcome direct = Run(c.setup, c.sql, c.target, true);
        // The other path on tables made the same way afresh.
        const std::vector<std::string> drops = {"DROP TABLE IF EXISTS s", "DROP TABLE IF EXISTS t"};
        for (const std::string& drop : drops) ExecuteSql(drop);
        const Outcome evaluated = Run(c.setup, c.sql, c.target, false);
        for (const std::string& drop : drops) ExecuteSql(drop);
        EXPECT_EQ(direct.error, c.error);
        EXPECT_EQ(evaluated.error, c.error);
        EXPECT_EQ(direct.affected, c.affected);
        EXPECT_EQ(evaluated.affected, c.affected);
        EXPECT_EQ(direct.rows, evaluated.rows);
        EXPECT_EQ(direct.images, evaluated.images);
        if (c.error == 0) {
            EXPECT_NE(direct.plan.find(std::string("Columns copied from the selected rows as they stand: ") + c.copied),
                      std::string::npos)
                << direct.plan;
            EXPECT_NE(evaluated.plan.find("Columns copied from the selected rows as they stand: 0 of"),
                      std::string::npos)
                << evaluated.plan;
        }
        ++i;
    }
    EXPECT_EQ(i, static_cast<int>(std::size(cases)));
}

TEST_F(InsertSelectPaths, StoredValuesFollowTheTargetsRules) {
    // The direct copy still hands each value to the target's store rules.
    const Outcome out = Run(With(kTypedSource, {"CREATE TABLE t (Name VARCHAR(20) CHARCASE UPPER, Kurz CHAR(6))"}),
                            "INSERT INTO t SELECT Name, Kurz FROM s", "t", true);
    ASSERT_EQ(out.rows.size(), 5u);
    EXPECT_EQ(out.rows[0], "ANNA|ab  ");
    EXPECT_EQ(out.rows[1], "NULL|NULL");
    EXPECT_EQ(out.rows[2], "NULL|NULL");
}

TEST_F(InsertSelectPaths, TheTriggerHandlerSeesEveryRowInOrderOnBothPaths) {
    for (const bool direct : {true, false}) {
        for (const std::string& statement : With(kTypedSource, {"CREATE TABLE t (ID INTEGER, Name VARCHAR(20))"}))
            ExecuteSql(statement);
        std::vector<std::string> seen;
        engine.OnRecordTrigger = [&](const TKXDBRecordTriggerCall& call) {
            if (call.Kind != rtAfterInsert) return;
            seen.push_back(FieldText(*call.Cursor, 1, call.NewRecord) + "|" +
                           FieldText(*call.Cursor, 2, call.NewRecord));
        };
        const Outcome out = Run({}, "INSERT INTO t SELECT ID, Name FROM s WHERE ID <> 2", "t", direct);
        engine.OnRecordTrigger = nullptr;
        EXPECT_EQ(out.affected, 4) << direct;
        EXPECT_EQ(seen, (std::vector<std::string>{"1|Anna", "3|NULL", "4|Ölmann", "5|Zöe"})) << direct;
        for (const char* drop : {"DROP TABLE s", "DROP TABLE t"}) ExecuteSql(drop);
    }
}

TEST_F(InsertSelectPaths, TheRepairCheckFindsTheTargetWhole) {
    // Many rows over several pages and indexes, copied in two commit
    // intervals, and a statement stopped by a key violation afterwards.
    std::vector<std::string> setup = {
        "CREATE TABLE s (ID INTEGER, Name VARCHAR(20), Klasse CHAR(3), PRIMARY KEY (ID))",
        "CREATE TABLE t (ID INTEGER, Name VARCHAR(20), Klasse CHAR(3), PRIMARY KEY (ID))",
        "CREATE UNIQUE INDEX ByName ON t (Name)", "CREATE INDEX ByKlasse ON t (Klasse, Name)"};
    for (const std::string& statement : setup) ExecuteSql(statement);
    std::vector<SqlRow> rows;
    for (int i = 1; i <= 3000; ++i)
        rows.push_back({I(i), S("Name " + std::to_string(7919 * i % 3001)), S(std::to_string(5 + i % 8) + "a")});
    InsertRows("s", rows);
    Outcome out = Run({}, "INSERT INTO t SELECT * FROM s WHERE ID <= 2000 COMMIT INTERVAL 1200", "t", true);
    EXPECT_EQ(out.error, 0);
    EXPECT_EQ(out.affected, 2000);
    EXPECT_EQ(VerifyDamage("t"), std::vector<std::string>{});
    out = Run({}, "INSERT INTO t SELECT * FROM s WHERE ID >= 1500", "t", true);
    EXPECT_EQ(out.error, KXDB_KEYVIOL);
    EXPECT_EQ(out.rows.size(), 2000u);
    EXPECT_EQ(VerifyDamage("t"), std::vector<std::string>{});
}

}  // namespace insert_select_paths_test
}  // namespace
