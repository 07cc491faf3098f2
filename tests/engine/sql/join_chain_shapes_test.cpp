// Join shapes that once answered wrongly, pinned on four small tables: an
// ON of a join comparison and two one-table conditions (any order, with or
// without parentheses), an INNER JOIN or a comma table hanging off two
// chained LEFT OUTER JOINs, and an INNER JOIN whose one-table condition
// belongs inside a RIGHT OUTER JOIN's missing side. Each statement runs
// twice by one prepared statement; the rows, COUNT(*) and the rows a DELETE
// leaves are the ones worked out by hand below.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace join_chain_shapes_test {

// p (id, x, y): 1 1 0 | 2 2 0 | 3 3 0
// q (id, x, y): 1 1 5 | 2 2 1 | 3 1 5 | 4 3 1
// r (id, x):    1 1   | 2 2   | 3 5
// s (id, x):    1 1
// t: a copy of p that the DELETEs change.
class JoinChainShapes : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        const std::vector<std::pair<std::string, std::string>> pq = {{"id", "I"}, {"x", "I"}, {"y", "I"}};
        MakeTable("p", pq, {{I(1), I(1), I(0)}, {I(2), I(2), I(0)}, {I(3), I(3), I(0)}});
        MakeTable("q", pq, {{I(1), I(1), I(5)}, {I(2), I(2), I(1)}, {I(3), I(1), I(5)}, {I(4), I(3), I(1)}});
        MakeTable("r", {{"id", "I"}, {"x", "I"}}, {{I(1), I(1)}, {I(2), I(2)}, {I(3), I(5)}});
        MakeTable("s", {{"id", "I"}, {"x", "I"}}, {{I(1), I(1)}});
        MakeTable("t", pq, {});
    }

    // The rows of a SELECT, sorted; each of two runs must give them.
    std::vector<std::string> Select(const std::string& sql) {
        auto s = Parse(sql);
        TKXDBQueryManager& qm = *s->QueryManager;
        qm.PrepareSelect();
        std::vector<std::string> first;
        for (int run = 0; run < 2; ++run) {
            TKXDBCursor* out = nullptr;
            qm.ExecuteStatement(out);
            std::vector<std::string> rows;
            std::vector<std::uint8_t> rec(out->RecordSize());
            out->SetToBegin();
            while (out->GetNextRecord(rec.data()) == 0) {
                std::string row;
                int column = 0;
                for (const TKXDBResultField* f : qm.ResultFields) {
                    if (f->IsAggregatePart) continue;
                    row += (column++ ? "|" : "") + FieldText(*out, f->ResultFieldNo, rec.data());
                }
                rows.push_back(row);
            }
            std::sort(rows.begin(), rows.end());
            if (run == 0) first = rows;
            EXPECT_EQ(rows, first) << "second run of " << sql;
        }
        return first;
    }

    // A DELETE of t (filled anew from p) run twice: the rows it deleted the
    // first time, and the ids of t left (the second run deletes none).
    std::pair<int, std::vector<std::string>> Delete(const std::string& sql) {
        ExecuteSql("DELETE FROM t");
        ExecuteSql("INSERT INTO t SELECT id, x, y FROM p");
        TKXDBStatementManager s(db);
        s.Prepare(sql);
        int deleted = -1;
        for (int run = 0; run < 2; ++run) {
            TKXDBCursor* none = nullptr;
            std::string plan;
            s.Execute(none, 0, nullptr, nullptr, false, plan);
            if (run == 0) deleted = s.RowsAffected;
            else EXPECT_EQ(s.RowsAffected, 0) << "second run of " << sql;
        }
        std::vector<std::string> ids;
        for (const std::string& row : RecordRows(*db, "t")) ids.push_back(row.substr(0, row.find('|')));
        std::sort(ids.begin(), ids.end());
        return {deleted, ids};
    }
};

struct SelectCase {
    const char* sql;
    std::vector<std::string> rows;
};

// An ON of a join comparison and two one-table conditions: only (p1, q1)
// passes all three, however they are written.
const SelectCase kOnConditions[] = {
    {"SELECT p.id, q.id FROM p JOIN q ON q.x = p.x AND q.y > 2 AND q.id < 3", {"1|1"}},
    {"SELECT p.id, q.id FROM p INNER JOIN q ON q.y > 2 AND q.x = p.x AND q.id < 3", {"1|1"}},
    {"SELECT p.id, q.id FROM p INNER JOIN q ON q.y > 2 AND q.id < 3 AND q.x = p.x", {"1|1"}},
    {"SELECT p.id, q.id FROM p INNER JOIN q ON (q.y > 2 AND q.id < 3) AND q.x = p.x", {"1|1"}},
    {"SELECT p.id, q.id FROM p INNER JOIN q ON q.y > 2 AND (q.x = p.x AND q.id < 3)", {"1|1"}},
    {"SELECT p.id, q.id FROM p INNER JOIN q ON q.x = p.x AND p.y = 0 AND q.y > 2 AND q.id < 3", {"1|1"}},
    {"SELECT COUNT(*) FROM p JOIN q ON q.x = p.x AND q.y > 2 AND q.id < 3", {"1"}},
    // The same ON of a LEFT OUTER JOIN keeps p2 and p3 without partner.
    {"SELECT p.id, q.id FROM p LEFT OUTER JOIN q ON q.x = p.x AND q.y > 2 AND q.id < 3",
     {"1|1", "2|NULL", "3|NULL"}},
    {"SELECT p.id, q.id FROM p LEFT OUTER JOIN q ON q.y > 2 AND (q.id < 3 AND q.x = p.x)",
     {"1|1", "2|NULL", "3|NULL"}},
};

// Two chained LEFT OUTER JOINs: p1 reaches r1 through q1 and q3, p2 r2
// through q2, p3 has q4 and no r. An INNER JOIN of s (or s as a comma table
// linked in the WHERE) after them keeps only the rows whose r has an s:
// neither p3, whose r is missing, nor p2, whose r2 has no s.
const SelectCase kChainedLeft[] = {
    {"SELECT p.id, q.id, r.id FROM p LEFT OUTER JOIN q ON q.x = p.x LEFT OUTER JOIN r ON r.x = q.x",
     {"1|1|1", "1|3|1", "2|2|2", "3|4|NULL"}},
    {"SELECT p.id, q.id, r.id, s.id FROM p LEFT OUTER JOIN q ON q.x = p.x LEFT OUTER JOIN r ON r.x = q.x "
     "INNER JOIN s ON s.x = r.x",
     {"1|1|1|1", "1|3|1|1"}},
    {"SELECT COUNT(*) FROM p LEFT OUTER JOIN q ON q.x = p.x LEFT OUTER JOIN r ON r.x = q.x INNER JOIN s ON s.x = r.x",
     {"2"}},
    {"SELECT p.id, q.id, r.id, s.id FROM p LEFT OUTER JOIN q ON q.x = p.x LEFT OUTER JOIN r ON r.x = q.x, s "
     "WHERE s.x = r.x",
     {"1|1|1|1", "1|3|1|1"}},
    // A comma table not linked pairs with every joined row, the missing
    // ones included.
    {"SELECT p.id, q.id, r.id, s.id FROM p LEFT OUTER JOIN q ON q.x = p.x LEFT OUTER JOIN r ON r.x = q.x, s",
     {"1|1|1|1", "1|3|1|1", "2|2|2|1", "3|4|NULL|1"}},
};

// An INNER JOIN with a one-table condition, then a RIGHT OUTER JOIN: the
// condition belongs to the inner join, so r keeps every row; r1 finds
// (p1, q1) and (p1, q3), r2 and r3 find nothing.
const SelectCase kInsideRight[] = {
    {"SELECT p.id, q.id, r.id FROM p JOIN q ON q.x = p.x AND q.y > 3 RIGHT JOIN r ON r.x = q.x",
     {"1|1|1", "1|3|1", "NULL|NULL|2", "NULL|NULL|3"}},
    {"SELECT p.id, q.id, r.id FROM p INNER JOIN q ON q.y > 3 AND q.x = p.x RIGHT OUTER JOIN r ON r.x = q.x "
     "NOJOINOPTIMIZE",
     {"1|1|1", "1|3|1", "NULL|NULL|2", "NULL|NULL|3"}},
    {"SELECT COUNT(*) FROM p JOIN q ON q.x = p.x AND q.y > 3 RIGHT JOIN r ON r.x = q.x", {"4"}},
    // A condition of the WHERE clause still applies to the joined rows.
    {"SELECT p.id, q.id, r.id FROM p JOIN q ON q.x = p.x AND q.y > 3 RIGHT JOIN r ON r.x = q.x WHERE q.id = 3",
     {"1|3|1"}},
};

TEST_F(JoinChainShapes, AnOnKeepsItsJoinComparisonBesideOneTableConditions) {
    for (const SelectCase& c : kOnConditions) EXPECT_EQ(Select(c.sql), c.rows) << c.sql;
}

TEST_F(JoinChainShapes, AJoinAfterTwoChainedLeftJoinsDropsTheRowsWithoutPartner) {
    for (const SelectCase& c : kChainedLeft) EXPECT_EQ(Select(c.sql), c.rows) << c.sql;
}

TEST_F(JoinChainShapes, ARightJoinKeepsEveryRowOfItsRightSide) {
    for (const SelectCase& c : kInsideRight) EXPECT_EQ(Select(c.sql), c.rows) << c.sql;
}

TEST_F(JoinChainShapes, DeletesRemoveOnlyTheRowsTheJoinKeeps) {
    struct DeleteCase {
        const char* sql;
        int deleted;
        std::vector<std::string> left;
    };
    const DeleteCase cases[] = {
        {"DELETE FROM t WHERE id IN (SELECT p.id FROM p JOIN q ON q.x = p.x AND q.y > 2 AND q.id < 3)", 1, {"2", "3"}},
        {"DELETE FROM t WHERE id IN (SELECT p.id FROM p LEFT OUTER JOIN q ON q.x = p.x LEFT OUTER JOIN r ON "
         "r.x = q.x INNER JOIN s ON s.x = r.x)",
         1,
         {"2", "3"}},
        {"DELETE FROM t LEFT OUTER JOIN q ON q.x = t.x LEFT OUTER JOIN r ON r.x = q.x INNER JOIN s ON s.x = r.x", 1,
         {"2", "3"}},
        {"DELETE FROM t LEFT OUTER JOIN q ON q.x = t.x LEFT OUTER JOIN r ON r.x = q.x, s WHERE s.x = r.x", 1,
         {"2", "3"}},
        {"DELETE FROM t INNER JOIN q ON q.y > 2 AND (q.id < 3 AND q.x = t.x)", 1, {"2", "3"}},
        {"DELETE FROM t WHERE id IN (SELECT p.id FROM p JOIN q ON q.x = p.x AND q.y > 3 RIGHT JOIN r ON r.x = q.x)",
         1,
         {"2", "3"}},
    };
    for (const DeleteCase& c : cases) {
        const auto [deleted, left] = Delete(c.sql);
        EXPECT_EQ(deleted, c.deleted) << c.sql;
        EXPECT_EQ(left, c.left) << c.sql;
    }
}

}  // namespace join_chain_shapes_test
}  // namespace
