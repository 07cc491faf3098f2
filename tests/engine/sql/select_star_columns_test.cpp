// The columns a star stands for are bound to their tables' fields as the
// star is expanded, by their place in the table's field list, instead of
// being looked up by name while the columns are typed. Both ways give the
// same result: the same column names, types and sizes and the same rows,
// over joins of tables with the same column names, qualified stars, and a
// table whose fields moved (a column dropped, another added).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace select_star_columns_test {

class StarColumns : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        UseOwnPrivateFolder();
    }
    void TearDown() override {
        TKXDBQueryManager::StarColumnsBoundByPositionByDefault() = true;
        SqlExecFixture::TearDown();
    }

    struct Run {
        std::vector<std::string> columns;  // name, type, size and scale of each visible column
        std::vector<std::string> rows;
        int bound = 0;  // columns bound as their star was expanded
    };

    Run Select(const std::string& sql, bool byPosition) {
        TKXDBQueryManager::StarColumnsBoundByPositionByDefault() = byPosition;
        auto s = Parse(sql);
        TKXDBQueryManager& qm = *s->QueryManager;
        qm.PrepareSelect();
        TKXDBCursor* out = nullptr;
        qm.ExecuteStatement(out);
        Run run;
        std::vector<std::int32_t> visible;
        for (const TKXDBResultField* f : qm.ResultFields) {
            if (f->BoundAtExpansion) ++run.bound;
            if (f->IsAggregatePart) continue;
            const TKXDBFieldDescriptor* d = out->GetFieldDesc(f->ResultFieldNo);
            run.columns.push_back(d->Name + ":" + std::to_string(d->FieldType) + "/" + std::to_string(d->SubType) +
                                  "/" + std::to_string(d->Size) + "/" + std::to_string(d->Scale));
            visible.push_back(f->ResultFieldNo);
        }
        std::vector<std::uint8_t> rec(out->RecordSize());
        out->SetToBegin();
        while (out->GetNextRecord(rec.data()) == 0) {
            std::string row;
            for (std::size_t i = 0; i < visible.size(); ++i)
                row += (i ? "|" : "") + FieldText(*out, visible[i], rec.data());
            run.rows.push_back(row);
        }
        return run;
    }

    void Tables() {
        ExecuteSql("CREATE TABLE k (Klasse VARCHAR(4), Lehrer VARCHAR(12), Raum SMALLINT, Schnitt DECIMAL(6,2))");
        ExecuteSql("INSERT INTO k VALUES ('5a', 'Berg', 101, 2.25)");
        ExecuteSql("INSERT INTO k VALUES ('6b', NULL, 7, NULL)");
        ExecuteSql("CREATE TABLE p (Nr INTEGER, KLASSE VARCHAR(4), Name VARCHAR(20), Raum INTEGER, Da BOOLEAN)");
        ExecuteSql("INSERT INTO p VALUES (1, '5a', 'Anna', 3, TRUE)");
        ExecuteSql("INSERT INTO p VALUES (2, '6b', 'Ben', NULL, FALSE)");
        ExecuteSql("INSERT INTO p VALUES (3, '5a', NULL, 9, NULL)");
        // Fields that moved: the second one dropped, a new one added, the
        // first one moved last.
        ExecuteSql("CREATE TABLE m (A INTEGER, B VARCHAR(6), C VARCHAR(6))");
        ExecuteSql("INSERT INTO m VALUES (1, 'b1', 'c1')");
        ExecuteSql("ALTER TABLE m DROP B");
        ExecuteSql("ALTER TABLE m ADD D SMALLINT");
        ExecuteSql("ALTER TABLE m REDEFINE A AT 99");
        ExecuteSql("INSERT INTO m VALUES ('c2', 22, 2)");
    }
};

TEST_F(StarColumns, BoundByPlaceAsByName) {
    Tables();
    const struct {
        const char* sql;
        std::vector<std::string> names;
        std::size_t rows;
    } cases[] = {
        {"SELECT * FROM k", {"Klasse", "Lehrer", "Raum", "Schnitt"}, 2},
        {"SELECT * FROM p, k WHERE p.KLASSE = k.Klasse ORDER BY Nr",
         {"Nr", "KLASSE", "Name", "Raum", "Da", "Klasse_1", "Lehrer", "Raum_1", "Schnitt"},
         3},
        {"SELECT k.*, x.Name, x.* FROM p x JOIN k ON x.KLASSE = k.Klasse WHERE x.Nr > 1",
         {"Klasse", "Lehrer", "Raum", "Schnitt", "Name", "Nr", "KLASSE_1", "Name_1", "Raum_1", "Da"},
         2},
        {"SELECT Raum AS Klasse, * FROM k", {"Klasse", "Klasse_1", "Lehrer", "Raum", "Schnitt"}, 2},
        {"SELECT * FROM m", {"C", "D", "A"}, 2},
        {"SELECT DISTINCT * FROM p UNION ALL SELECT * FROM p WHERE Nr = 2", {"Nr", "KLASSE", "Name", "Raum", "Da"}, 4},
        {"SELECT * FROM p WHERE Nr IN (SELECT Raum FROM k)", {"Nr", "KLASSE", "Name", "Raum", "Da"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const Run byName = Select(c.sql, false);
        const Run byPlace = Select(c.sql, true);
        std::vector<std::string> names;
        for (const std::string& column : byPlace.columns) names.push_back(column.substr(0, column.find(':')));
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(byPlace.rows.size(), c.rows);
        EXPECT_EQ(byName.bound, 0);
        EXPECT_GE(byPlace.bound, 3);
        EXPECT_EQ(byPlace.columns, byName.columns);
        EXPECT_EQ(byPlace.rows, byName.rows);
    }
}

TEST_F(StarColumns, RowsOfAMovedTableComeFromTheRightFields) {
    Tables();
    const Run r = Select("SELECT * FROM m ORDER BY A", true);
    EXPECT_EQ(r.rows, (std::vector<std::string>{"c1|NULL|1", "c2|22|2"}));
}

}  // namespace select_star_columns_test
}  // namespace
