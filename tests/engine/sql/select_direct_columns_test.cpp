// A result column that is a source table's column of the same type and size
// is copied from the source record into the result row instead of being
// evaluated and stored. The result rows are the same to the byte as the
// evaluated ones: NULLs, empty texts, texts with blanks at their end (cut
// where the store cuts them, kept in fixed-length ones), every number and
// date type, the empty side of an outer join and DISTINCT over such texts;
// columns the copy does not serve (case rules, other types, expressions)
// keep the evaluation.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/sql/sql_exec_fixture.h"
#include "engine/storage/files/record_format.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace select_direct_columns_test {

class DirectColumns : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        UseOwnPrivateFolder();
        ExecuteSql(
            "CREATE TABLE s (ID INTEGER, Name VARCHAR(12), Kurz CHAR(6), Gross VARCHAR(8) CHARCASE UPPER, Wert FLOAT, "
            "Tag DATE, Zeit TIME, Stempel TIMESTAMP, Ja BOOLEAN, Betrag NUMERIC(10,2), Klein SMALLINT, "
            "PRIMARY KEY (ID))");
        ExecuteSql(
            "INSERT INTO s VALUES (1, 'Anna', 'ab  ', 'x', 1.5, '2024-03-01', '08:15:00', "
            "'2024-03-01 08:15:00', TRUE, 12.34, 7)");
        ExecuteSql("INSERT INTO s VALUES (2, '', '', '', NULL, NULL, NULL, NULL, FALSE, NULL, NULL)");
        ExecuteSql("INSERT INTO s VALUES (3, NULL, NULL, NULL, -2.25, '1999-12-31', '23:59:59', NULL, NULL, -0.5, -3)");
        ExecuteSql(
            "INSERT INTO s VALUES (4, '\xD6lmann', '\xDCx', 'gro\xDF', 0, '2024-02-29', '00:00:00', "
            "'2000-01-01 00:00:00', TRUE, 0, 0)");
        // Texts with blanks at their end, stored as they are by a cursor that keeps them.
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName("s");
        c->OpenCursor();
        c->SetKeepTrailingBlanks(true);
        std::vector<std::uint8_t> record(c->RecordSize());
        for (const auto& [id, name] :
             {std::pair<std::int32_t, const char*>{5, "Anna "}, {6, "Anna"}, {7, "   "}, {8, "Bonn  x "}}) {
            c->InitRecord(record.data());
            c->SetFieldData(1, record.data(), &id);
            c->SetFieldData(2, record.data(), name);
            c->SetFieldData(3, record.data(), name);
            c->AppendRecord(record.data(), false, true);
        }
        c->CloseCursor();
        c->Destroy();
        ExecuteSql("CREATE TABLE f (Nr INTEGER, SID INTEGER, Grund VARCHAR(12))");
        ExecuteSql("INSERT INTO f VALUES (1, 1, 'krank')");
        ExecuteSql("INSERT INTO f VALUES (2, 4, NULL)");
        ExecuteSql("INSERT INTO f VALUES (3, 99, 'Arzt ')");
    }

    struct Outcome {
        std::vector<std::string> rows;
        // The result records' bytes after their headers.
        std::vector<std::string> images;
        int copied = 0;
    };
    Outcome Select(const std::string& sql, bool direct) {
        auto s = Parse(sql);
        TKXDBQueryManager& qm = *s->QueryManager;
        qm.DirectColumnCopies = direct;
        qm.PrepareSelect();
        TKXDBCursor* out = nullptr;
        qm.ExecuteStatement(out);
        Outcome o;
        o.copied = qm.DirectColumnCount;
        std::vector<std::uint8_t> record(out->RecordSize());
        out->SetToBegin();
        while (out->GetNextRecord(record.data()) == 0) {
            std::string row;
            bool first = true;
            for (const TKXDBResultField* f : qm.ResultFields) {
                if (f->IsAggregatePart) continue;
                row += (first ? "" : "|") + FieldText(*out, f->ResultFieldNo, record.data());
                first = false;
            }
            o.rows.push_back(row);
            o.images.emplace_back(reinterpret_cast<const char*>(record.data()) + KXDB_RECORD_HEADER_SIZE,
                                  record.size() - KXDB_RECORD_HEADER_SIZE);
        }
        return o;
    }
};

TEST_F(DirectColumns, CopiedColumnsEqualTheEvaluatedOnesToTheByte) {
    struct Case {
        const char* sql;
        int copied;  // result columns copied
    };
    const Case cases[] = {
        // Every column but the upper-case text and the decimal.
        {"SELECT * FROM s", 9},
        {"SELECT Name, Kurz, ID FROM s ORDER BY Name, ID", 3},
        {"SELECT DISTINCT Name FROM s", 1},
        {"SELECT DISTINCT Kurz FROM s", 1},
        {"SELECT Name, COUNT(*) FROM s GROUP BY Name", 1},
        // Expressions and converted values are evaluated.
        {"SELECT ID + 1, UPPER(Name), Name || '.', Gross, Betrag FROM s", 0},
        {"SELECT DISTINCT Ja FROM s", 1},
        {"SELECT Name AS n, Tag FROM s WHERE Wert > 0 OR Name IS NULL", 2},
        // The empty side of an outer join is NULL in every column.
        {"SELECT f.Nr, s.Name, s.Tag, f.Grund FROM f LEFT OUTER JOIN s ON s.ID = f.SID", 4},
        {"SELECT s.ID, f.Grund FROM s LEFT OUTER JOIN f ON f.SID = s.ID ORDER BY s.ID", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const Outcome evaluated = Select(c.sql, false);
        const Outcome copied = Select(c.sql, true);
        EXPECT_EQ(evaluated.copied, 0);
        EXPECT_EQ(copied.copied, c.copied);
        EXPECT_EQ(copied.rows, evaluated.rows);
        EXPECT_EQ(copied.images, evaluated.images);
        EXPECT_FALSE(copied.rows.empty());
    }
    // Blanks at the end of a text are cut as the store cuts them, and the
    // texts that then are equal are one distinct row; a fixed-length text
    // keeps them.
    const Outcome names = Select("SELECT DISTINCT Name FROM s WHERE ID >= 5", true);
    EXPECT_EQ(names.rows, (std::vector<std::string>{"Anna", "NULL", "Bonn  x"}));
    const Outcome shorts = Select("SELECT DISTINCT Kurz FROM s WHERE ID >= 5", true);
    EXPECT_EQ(shorts.rows.size(), 4u);
}

}  // namespace select_direct_columns_test
}  // namespace
