// Result columns that are plain columns of a source table, of the same type
// and size in the result, are copied from the table's record into the
// result row instead of being evaluated and stored. The result rows are
// the same bytes either way (NULL flags, an empty string as NULL, trimmed
// blanks, the padding behind a text), for every column type, for the
// missing side of an outer join, DISTINCT, ORDER BY and set operations;
// expressions, decimal and byte columns are evaluated.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace select_direct_columns_cases_test {

class DirectColumnCases : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        UseOwnPrivateFolder();
    }
    void TearDown() override {
        TKXDBQueryManager::DirectColumnCopiesByDefault() = true;
        SqlExecFixture::TearDown();
    }

    struct Run {
        std::vector<std::string> records;  // the result records' field bytes, in result order
        std::vector<std::string> rows;     // as text
        std::int32_t direct = 0;           // result columns copied from a table's record
    };

    Run Select(const std::string& sql, bool direct) {
        TKXDBQueryManager::DirectColumnCopiesByDefault() = direct;
        auto s = Parse(sql);
        Run run;
        TKXDBQueryManager& qm = *s->QueryManager;
        qm.PrepareSelect();
        TKXDBCursor* out = nullptr;
        qm.ExecuteStatement(out);
        run.direct = qm.DirectColumnCount;
        std::uint16_t first = out->RecordSize();
        for (std::int32_t n = 1; n <= out->CursorFieldCount(); ++n)
            first = std::min<std::uint16_t>(first, out->CursorFieldDesc(n)->Offset);
        std::vector<std::uint8_t> rec(out->RecordSize());
        out->SetToBegin();
        while (out->GetNextRecord(rec.data()) == 0) {
            run.records.emplace_back(reinterpret_cast<const char*>(rec.data()) + first, rec.size() - first);
            std::string row;
            for (std::int32_t n = 1; n <= out->CursorFieldCount(); ++n)
                row += (n > 1 ? "|" : "") + FieldText(*out, n, rec.data());
            run.rows.push_back(row);
        }
        return run;
    }

    // Every column type, NULLs, empty and blank-ended texts, a text that
    // fills its column, and a partner table for the joins.
    void Values() {
        ExecuteSql("CREATE TABLE v (id INTEGER, klein SMALLINT, wort WORD, gross LARGEINT, wert FLOAT, ja BOOLEAN, "
                   "betrag DECIMAL(10,4), tag DATE, zeit TIME, stempel TIMESTAMP, roh BYTES(3), fest CHAR(6), "
                   "name VARCHAR(8), kurz VARCHAR(4) LOCALE CODE 1031)");
        ExecuteSql("INSERT INTO v VALUES (1, -3, 7, 5000000000, 2.5, TRUE, 12.3456, '2024-02-29', '13:45:00', "
                   "'2024-02-29 13:45:00', NULL, 'ab  ', 'M\xFC" "ller  ', 'abcd')");
        ExecuteSql("INSERT INTO v VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
                   "NULL)");
        ExecuteSql("INSERT INTO v VALUES (3, 32000, 0, -1, -0.125, FALSE, -0.0001, '1999-12-31', '00:00:00', "
                   "'1999-12-31 00:00:00', NULL, '', '', '')");
        ExecuteSql("INSERT INTO v VALUES (4, 0, 65535, 0, 0, TRUE, 0, '0001-01-01', '23:59:59', "
                   "'0001-01-01 00:00:01', NULL, '   ', 'Zw\xF6lfzei', ' x ')");
        ExecuteSql("INSERT INTO v VALUES (5, 1, 1, 1, 1, FALSE, 1, '2000-01-01', '12:00:00', '2000-01-01 12:00:00', "
                   "NULL, 'sechs6', '   ', 'M')");
        MakeTable("w", {{"id", "I"}, {"name", "S12"}}, {{I(1), S("eins")}, {I(3), S("")}, {I(3), S("drei")}, {I(9), N}});
    }

    // The statement gives the same result records both ways; answers the
    // columns it copied.
    std::int32_t SameBothWays(const std::string& sql) {
        SCOPED_TRACE(sql);
        const Run evaluated = Select(sql, false);
        const Run copied = Select(sql, true);
        EXPECT_EQ(evaluated.direct, 0);
        EXPECT_EQ(copied.rows, evaluated.rows);
        EXPECT_EQ(copied.records, evaluated.records);
        return copied.direct;
    }
};

TEST_F(DirectColumnCases, CopiedColumnsGiveTheRecordsOfTheEvaluatedOnes) {
    Values();
    const std::string all = "SELECT id, klein, wort, gross, wert, ja, betrag, tag, zeit, stempel, roh, fest, name, kurz FROM v";
    struct Case {
        std::string sql;
        std::int32_t direct;  // columns copied
    };
    const Case cases[] = {
        // The decimal and the byte column are evaluated.
        {all, 12},
        {"SELECT * FROM v", 12},
        {all + " WHERE id > 1 ORDER BY name DESC, id", 12},
        {"SELECT DISTINCT ja, fest FROM v", 2},
        {"SELECT name AS n, id + 1, UPPER(kurz), kurz FROM v WHERE kurz LIKE 'a%' OR kurz IS NULL", 2},
        {"SELECT v.id, v.name, w.name FROM v LEFT OUTER JOIN w ON w.id = v.id ORDER BY v.id, w.name", 3},
        {"SELECT w.name, v.kurz FROM w RIGHT OUTER JOIN v ON v.id = w.id", 2},
        {"SELECT id, name FROM v WHERE id IN (SELECT id FROM w)", 2},
        {"SELECT id FROM v WHERE id = 42", 1},
        // Each partner copies into rows of its own columns' types; the
        // union converts them to the first partner's.
        {"SELECT id FROM v UNION SELECT klein FROM v", 1},
        {"SELECT kurz FROM v UNION ALL SELECT name FROM v", 1},
        {"SELECT name FROM v EXCEPT SELECT fest FROM v", 1},
        // A grouped row takes its group column from the first record of
        // the group; the count is evaluated.
        {"SELECT ja, COUNT(*) FROM v GROUP BY ja", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(SameBothWays(c.sql), c.direct) << c.sql;
}

}  // namespace select_direct_columns_cases_test
}  // namespace
