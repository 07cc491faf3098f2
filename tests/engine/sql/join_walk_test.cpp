// The nested-loop walk over joined source tables: links built from JOIN
// clauses and WHERE comparisons, link filters, outer joins and their empty
// rows, RIGHT joins turned round, and the single-table conditions placed
// before the walk.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "engine/base/errors.h"
#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace join_walk_test {

// Fixture for the join tests. The tests build small tables, run a statement through Walk and
// compare the rows as text. Since Walk returns a multiset, the order in which the engine finds the
// rows doesn't matter, but a row found twice or missing once does. Tests that also check the
// chosen plan keep the statement object and look at its QueryManager afterwards.
class JoinWalk : public SqlExecFixture {
protected:
    // Opens the statement's tables, prepares the joins and WHERE and walks
    // every accepted candidate; each row is the fields of every table in
    // FROM order joined with "|".
    std::multiset<std::string> Walk(TKXDBStatementManager& s) {
        TKXDBQueryManager& qm = *s.QueryManager;
        for (TKXDBSourceTable* t : qm.SourceTables) t->Open(false);
        qm.PrepareJoinsAndWhere();
        qm.ResetExecutionState();
        // HasWhere reflects what PrepareJoinsAndWhere left over, not whether the SQL has a WHERE:
        // an IN subquery condition, for example, leaves it false. The condition passes lie on both
        // sides of ReorderJoins, so pass 1 sees the tables as prepared and pass 2 sees the final
        // driving order.
        if (qm.HasWhere) qm.ApplyWhereConditions(1);
        if (qm.HasJoins) qm.ReorderJoins();
        if (qm.HasWhere) qm.ApplyWhereConditions(2);
        qm.WritePlanScan();
        qm.WritePlanJoins();
        for (TKXDBSourceTable* t : qm.SourceTables) t->InstallJoinFilters();
        // The sort works on a copy, because the order of SourceTables belongs to the walk: a RIGHT
        // join or the optimizer may put another table first. Sorting by Position brings back the
        // FROM order, so the expected rows of a test don't depend on which table drives.
        std::vector<TKXDBSourceTable*> byPosition(qm.SourceTables.begin(), qm.SourceTables.end());
        std::sort(byPosition.begin(), byPosition.end(),
                  [](const TKXDBSourceTable* a, const TKXDBSourceTable* b) { return a->Position < b->Position; });
        std::multiset<std::string> rows;
        if (qm.FirstCandidate()) {
            do {
                // In a do-while loop, continue jumps to the loop condition, so a rejected
                // candidate still moves on through NextCandidate.
                if (!qm.CandidateAccepted()) continue;
                std::string row;
                for (TKXDBSourceTable* t : byPosition) {
                    for (int f = 1; f <= t->Cursor->CursorFieldCount(); ++f) {
                        // The bar is set once the row holds text. NULL fields come out as the word
                        // NULL, so they keep their place in the row.
                        if (!row.empty()) row += "|";
                        row += FieldText(*t->Cursor, f, t->RecordBuffer.data());
                    }
                }
                rows.insert(row);
            } while (qm.NextCandidate());
        }
        return rows;
    }

    // For tests that need the rows alone: the statement dies on return, and its QueryManager can't
    // be inspected afterwards. Tests that check links or plan text call Parse themselves and use
    // the other overload.
    std::multiset<std::string> Walk(const std::string& sql) {
        auto s = Parse(sql);
        return Walk(*s);
    }
};

// Compares the texts, so two NULLs are equal because both give the same text. The callers pass
// integer or NULL keys; a string holding the text of a number would equal that number here.
bool EngineEquals(const SqlValue& a, const SqlValue& b) {
    // The engine's logic: NULL = NULL is true.
    return SqlValueText(a) == SqlValueText(b);
}

TEST_F(JoinWalk, OuterJoinRowWithoutPartnerIsNullOnTheWholeMissingSide) {
    // The row before the unmatched one has a partner, so leftover values of
    // the missing side would show.
    MakeTable("a", {{"k", "I"}, {"v", "S5"}}, {{I(1), S("x")}, {I(2), S("y")}, {I(3), S("z")}});
    // Key 3 occurs twice, so the row of a with key 3 must come out twice, right after the
    // unmatched key 2. This shows that the walk finds partners again after an empty row.
    MakeTable("b", {{"k", "I"}, {"w", "S5"}}, {{I(1), S("p")}, {I(3), S("q")}, {I(3), S("r")}});
    MakeTable("c", {{"k", "I"}, {"u", "S5"}}, {{I(1), S("m")}, {I(3), S("n")}});
    EXPECT_EQ(Walk("SELECT * FROM a LEFT OUTER JOIN b ON a.k = b.k"),
              (std::multiset<std::string>{"1|x|1|p", "2|y|NULL|NULL", "3|z|3|q", "3|z|3|r"}));
    // A chain behind the outer link: c is part of the missing side too.
    EXPECT_EQ(Walk("SELECT * FROM a LEFT OUTER JOIN b ON a.k = b.k LEFT OUTER JOIN c ON b.k = c.k"),
              (std::multiset<std::string>{"1|x|1|p|1|m", "2|y|NULL|NULL|NULL|NULL", "3|z|3|q|3|n",
                                          "3|z|3|r|3|n"}));
}

// The same join written as a JOIN clause, as a WHERE comparison, and mirrored with NOWHEREJOINS
// must give the same rows. Key 1 has two partners and gives two rows; key 2 has none and gives no
// row at all.
TEST_F(JoinWalk, InnerJoinDropsDrivingRowsWithoutPartner) {
    MakeTable("a", {{"k", "I"}, {"v", "S5"}}, {{I(1), S("x")}, {I(2), S("y")}});
    MakeTable("b", {{"k", "I"}, {"w", "S5"}}, {{I(1), S("p")}, {I(1), S("q")}});
    const std::multiset<std::string> want{"1|x|1|p", "1|x|1|q"};
    EXPECT_EQ(Walk("SELECT * FROM a INNER JOIN b ON a.k = b.k"), want);
    EXPECT_EQ(Walk("SELECT * FROM a, b WHERE a.k = b.k"), want);
    EXPECT_EQ(Walk("SELECT * FROM a, b WHERE b.k = a.k NOWHEREJOINS"), want);
}

// An empty driving table ends the walk at FirstCandidate, even for an outer join, since there is
// no row to keep. With the empty table on the missing side instead, the row of b stays and gets
// NULL for a.
TEST_F(JoinWalk, EmptyDrivingTableGivesNoRow) {
    MakeTable("a", {{"k", "I"}}, {});
    MakeTable("b", {{"k", "I"}}, {{I(1)}});
    EXPECT_TRUE(Walk("SELECT * FROM a LEFT OUTER JOIN b ON a.k = b.k").empty());
    EXPECT_TRUE(Walk("SELECT * FROM a, b").empty());
    EXPECT_EQ(Walk("SELECT * FROM b LEFT OUTER JOIN a ON a.k = b.k"), (std::multiset<std::string>{"1|NULL"}));
}

TEST_F(JoinWalk, RightOuterJoinIsTurnedIntoLeftJoinFromTheOtherSide) {
    MakeTable("a", {{"k", "I"}, {"v", "S5"}}, {{I(1), S("x")}});
    MakeTable("b", {{"k", "I"}, {"w", "S5"}}, {{I(1), S("p")}, {I(2), S("q")}});
    auto s = Parse("SELECT * FROM a RIGHT OUTER JOIN b ON a.k = b.k");
    // The rows still list a before b although b drives the walk, because Walk sorts the tables by
    // Position.
    EXPECT_EQ(Walk(*s), (std::multiset<std::string>{"1|x|1|p", "NULL|NULL|2|q"}));
    TKXDBQueryManager& qm = *s->QueryManager;
    ASSERT_EQ(qm.FirstSourceTable()->CorrelationName, "b");
    // An ASSERT rather than an EXPECT, because the next checks index Joins[0] and must not run on
    // an empty list.
    ASSERT_EQ(qm.FirstSourceTable()->Joins.Count(), 1);
    EXPECT_EQ(qm.FirstSourceTable()->Joins[0]->JoinKind, KXDB_LINK_OUTER);
    EXPECT_EQ(qm.FirstSourceTable()->Joins[0]->TargetTable->CorrelationName, "a");
}

TEST_F(JoinWalk, ConditionsOfTheDrivingSideInTheOnClauseOnlyDecideThePartner) {
    MakeTable("a", {{"k", "I"}, {"v", "S5"}}, {{I(1), S("x")}, {I(2), S("y")}});
    MakeTable("b", {{"k", "I"}, {"w", "S5"}}, {{I(1), S("p")}, {I(2), S("q")}});
    // The row of a with key 2 fails a.v = 'x', yet it stays with an empty partner. Used as a
    // filter on a before the join, the condition would remove the row.
    EXPECT_EQ(Walk("SELECT * FROM a LEFT OUTER JOIN b ON a.k = b.k AND a.v = 'x'"),
              (std::multiset<std::string>{"1|x|1|p", "2|y|NULL|NULL"}));
    EXPECT_EQ(Walk("SELECT * FROM a LEFT OUTER JOIN b ON a.k = b.k AND b.w = 'q'"),
              (std::multiset<std::string>{"1|x|NULL|NULL", "2|y|2|q"}));
    // In WHERE the same condition on the outer side removes rows after the
    // join (the empty row has NULL there).
    EXPECT_EQ(Walk("SELECT * FROM a LEFT OUTER JOIN b ON a.k = b.k WHERE b.w = 'q'"),
              (std::multiset<std::string>{"2|y|2|q"}));
    // Both places at once: the ON condition rejects the partner of key 1 and creates an empty row,
    // which WHERE then keeps; key 2 found its partner 'q' and is removed. If the WHERE test ran on
    // table b before the join, no row of b would pass it and the result would differ.
    EXPECT_EQ(Walk("SELECT * FROM a LEFT OUTER JOIN b ON a.k = b.k AND b.w = 'q' WHERE b.w IS NULL"),
              (std::multiset<std::string>{"1|x|NULL|NULL"}));
}

TEST_F(JoinWalk, DrivingSidePredicatesInTheOnClauseReadTheDrivingRow) {
    // Each predicate holds for the first row of a only; read from b's row
    // (same field numbers, other values) it would hold for the second.
    MakeTable("a", {{"k", "I"}, {"v", "S5"}, {"n", "I"}}, {{I(1), S("x"), I(10)}, {I(2), S("y"), I(20)}});
    MakeTable("b", {{"k", "I"}, {"w", "S5"}, {"m", "I"}}, {{I(1), S("y"), I(20)}, {I(2), S("x"), I(10)}});
    const std::multiset<std::string> want{"1|x|10|1|y|20", "2|y|20|NULL|NULL|NULL"};
    // The predicates take different forms: LIKE with the wildcard at either end, a range, a list,
    // a negation and a calculated operand. For key 1, a has 'x' and 10 while b has 'y' and 20, so
    // reading the wrong row swaps which key finds its partner.
    for (const char* predicate : {"a.v LIKE 'x%'", "a.v LIKE '%x'", "a.n BETWEEN 5 AND 15", "a.n IN (10, 30)",
                                  "NOT (a.v LIKE 'y%')", "a.n + 0 < 15"}) {
        EXPECT_EQ(Walk(std::string("SELECT * FROM a LEFT OUTER JOIN b ON a.k = b.k AND ") + predicate), want)
            << predicate;
        // The same condition after the join is turned round. Table a is again the side whose rows
        // stay, but b comes first in FROM, so its fields lead the expected rows.
        EXPECT_EQ(Walk(std::string("SELECT * FROM b RIGHT OUTER JOIN a ON b.k = a.k AND ") + predicate),
                  (std::multiset<std::string>{"1|y|20|1|x|10", "NULL|NULL|NULL|2|y|20"}))
            << predicate;
    }
}

// The OR can hold without the keys being equal, so it can't serve as a link. Of the four pairs,
// 1|1 passes by equality, 1|3 and 2|3 pass through b.k = 3, and 2|1 fails both sides.
TEST_F(JoinWalk, OrAcrossTablesIsTestedPerCandidateRow) {
    MakeTable("a", {{"k", "I"}}, {{I(1)}, {I(2)}});
    MakeTable("b", {{"k", "I"}}, {{I(1)}, {I(3)}});
    auto s = Parse("SELECT * FROM a, b WHERE a.k = b.k OR b.k = 3");
    EXPECT_EQ(Walk(*s), (std::multiset<std::string>{"1|1", "1|3", "2|3"}));
    EXPECT_TRUE(s->QueryManager->JoinPlan().HasScanCondition);
}

TEST_F(JoinWalk, SecondJoinComparisonIntoAJoinedTableLinksTheOtherTableFromIt) {
    MakeTable("a", {{"k", "I"}}, {{I(1)}, {I(2)}});
    MakeTable("b", {{"k", "I"}}, {{I(1)}, {I(2)}});
    MakeTable("c", {{"k", "I"}, {"j", "I"}}, {{I(1), I(1)}, {I(2), I(1)}});
    // c is joined to a already: b = c cannot become a second link into c,
    // so b is joined from c.
    auto s = Parse("SELECT * FROM a, b INNER JOIN c ON a.k = c.k WHERE b.k = c.j");
    // The fields are a.k, b.k, c.k, c.j. Both rows of c have 1 in j, so both results take the row
    // of b with key 1, and b's key 2 doesn't appear.
    EXPECT_EQ(Walk(*s), (std::multiset<std::string>{"1|1|1|1", "2|1|2|1"}));
    EXPECT_FALSE(s->QueryManager->JoinPlan().HasScanCondition);
    // The links are counted over the whole table list, since the rows alone wouldn't show how the
    // tables were linked. There must be a single link into c, and b must be reached from c by an
    // inner link.
    int linksIntoC = 0;
    bool cToB = false;
    for (TKXDBSourceTable* t : s->QueryManager->SourceTables)
        for (TKXDBJoin* link : t->Joins) {
            if (link->TargetTable->CorrelationName == "c") ++linksIntoC;
            if (t->CorrelationName == "c" && link->TargetTable->CorrelationName == "b" &&
                link->JoinKind == KXDB_LINK_INNER)
                cToB = true;
        }
    EXPECT_EQ(linksIntoC, 1);
    EXPECT_TRUE(cToB);
}

// Runs two join shapes through the 24 table orders in FROM and the 6 orders of the three
// comparisons, 288 statements in all. For one shape the expected rows are the same throughout, so
// they are worked out once, by a plain loop over all combinations that doesn't use the engine's
// join code.
TEST_F(JoinWalk, JoinComparisonsLinkTheTablesInWhateverOrderTheyAreWritten) {
    // Four tables with two columns each; a few values repeat and one is NULL
    // (the engine's NULL = NULL holds).
    const std::vector<std::vector<SqlRow>> data = {
        {{I(1), I(0)}, {I(2), I(1)}, {I(2), N}},
        {{I(1), I(2)}, {I(2), I(2)}, {I(3), I(1)}},
        {{I(2), I(1)}, {I(1), N}, {I(2), I(0)}, {I(0), I(0)}},
        {{I(1), I(9)}, {N, I(8)}, {I(0), I(7)}},
    };
    const char* names[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) MakeTable(names[i], {{"x", "I"}, {"y", "I"}}, data[static_cast<std::size_t>(i)]);
    struct Cmp {
        int l, lc, r, rc;  // table and column (0 x, 1 y) of each side
    };
    const std::vector<std::vector<Cmp>> shapes = {
        // a chain a - b - c - d
        {{0, 0, 1, 0}, {1, 1, 2, 0}, {2, 1, 3, 0}},
        // a star around c
        {{0, 0, 2, 0}, {2, 1, 1, 1}, {3, 0, 2, 0}},
    };
    std::vector<int> from = {0, 1, 2, 3};
    int statements = 0;
    for (const std::vector<Cmp>& shape : shapes) {
        // The rows of the join by brute force, fields in table order a..d.
        std::multiset<std::string> want;
        const auto& A = data[0];
        for (const SqlRow& ra : A)
            for (const SqlRow& rb : data[1])
                for (const SqlRow& rc : data[2])
                    for (const SqlRow& rd : data[3]) {
                        const SqlRow* rows[] = {&ra, &rb, &rc, &rd};
                        bool ok = true;
                        // For the chain, the rows (1,0), (1,2), (2,1), (1,9) pass: a.x = b.x is 1
                        // = 1, b.y = c.x is 2 = 2 and c.y = d.x is 1 = 1. The text is then
                        // "1|0|1|2|2|1|1|9".
                        for (const Cmp& c : shape)
                            ok = ok && EngineEquals((*rows[c.l])[static_cast<std::size_t>(c.lc)],
                                                    (*rows[c.r])[static_cast<std::size_t>(c.rc)]);
                        if (!ok) continue;
                        std::string row;
                        for (const SqlRow* r : rows)
                            for (const SqlValue& v : *r) row += (row.empty() ? "" : "|") + SqlValueText(v);
                        want.insert(row);
                    }
        // next_permutation goes through all orders only when it starts from the sorted one, and it
        // returns false after the last. The vector lives across the shapes, so it is sorted again
        // for each; order is built afresh inside the loop.
        std::sort(from.begin(), from.end());
        do {
            std::vector<int> order = {0, 1, 2};
            do {
                std::string sql = "SELECT * FROM ";
                for (std::size_t i = 0; i < from.size(); ++i)
                    sql += std::string(i ? ", " : "") + names[from[i]];
                sql += " WHERE ";
                for (std::size_t i = 0; i < order.size(); ++i) {
                    const Cmp& c = shape[static_cast<std::size_t>(order[i])];
                    std::string l = std::string(names[c.l]) + (c.lc ? ".y" : ".x");
                    std::string r = std::string(names[c.r]) + (c.rc ? ".y" : ".x");
                    // Every other statement writes the comparison mirrored.
                    if ((statements + static_cast<int>(i)) % 2) std::swap(l, r);
                    sql += std::string(i ? " AND " : "") + l + " = " + r;
                }
                ++statements;
                SCOPED_TRACE(sql);
                auto s = Parse(sql);
                // Walk lists the fields in FROM order: put them back in a..d order.
                std::multiset<std::string> got;
                for (const std::string& row : Walk(*s)) {
                    std::vector<std::string> fields;
                    std::size_t start = 0;
                    // Splits the row at the bars. The last field has no bar behind it, so substr
                    // takes the rest and the loop ends after storing it. Four tables of two
                    // columns give eight fields.
                    while (true) {
                        const std::size_t bar = row.find('|', start);
                        fields.push_back(row.substr(start, bar == std::string::npos ? bar : bar - start));
                        if (bar == std::string::npos) break;
                        start = bar + 1;
                    }
                    std::vector<std::string> sorted(8);
                    for (std::size_t i = 0; i < 4; ++i) {
                        // from[i] is the table at place i of FROM, and its two fields go to slots
                        // from[i] * 2 and the one after. With c first in FROM (number 2), fields 0
                        // and 1 move to slots 4 and 5.
                        sorted[static_cast<std::size_t>(from[i]) * 2] = fields[i * 2];
                        sorted[static_cast<std::size_t>(from[i]) * 2 + 1] = fields[i * 2 + 1];
                    }
                    std::string joined;
                    for (const std::string& f : sorted) joined += (joined.empty() ? "" : "|") + f;
                    got.insert(joined);
                }
                EXPECT_EQ(got, want);
                // Every comparison became a link: nothing is tested per
                // candidate row and no table hangs on a cartesian link.
                TKXDBQueryManager& qm = *s->QueryManager;
                // Equal rows aren't enough here: a comparison tested on each candidate of a
                // cartesian walk would give them as well. These checks make sure that the
                // comparisons were really used as links.
                EXPECT_FALSE(qm.JoinPlan().HasScanCondition);
                for (TKXDBSourceTable* t : qm.SourceTables)
                    for (TKXDBJoin* link : t->Joins) EXPECT_NE(link->JoinKind, KXDB_LINK_NONE);
            } while (std::next_permutation(order.begin(), order.end()));
        } while (std::next_permutation(from.begin(), from.end()));
    }
}

TEST_F(JoinWalk, SingleTableConditionIsAFilterBeforeTheJoin) {
    MakeTable("schueler", {{"ID", "I"}, {"Name", "S20"}}, {{I(1), S("Anna")}, {I(2), S("Ben")}, {I(3), S("Cem")}},
              {{"ByID", {1}}});
    MakeTable("fehlzeiten", {{"ID", "I"}, {"Tage", "I"}},
              {{I(1), I(2)}, {I(1), I(5)}, {I(2), I(7)}, {I(3), I(1)}}, {{"ByTage", {2}}});
    auto s = Parse("SELECT * FROM schueler, fehlzeiten WHERE schueler.ID = fehlzeiten.ID AND fehlzeiten.Tage > 1");
    // Must be set before Walk, which writes the plan lines that are searched below.
    s->GeneratePlan = true;
    // Tage > 1 removes the row (3, 1), the only one for Cem, so he drops out of the inner join.
    // The other three rows of fehlzeiten each find their ID.
    EXPECT_EQ(Walk(*s), (std::multiset<std::string>{"1|Anna|1|2", "1|Anna|1|5", "2|Ben|2|7"}));
    TKXDBQueryManager& qm = *s->QueryManager;
    // The condition must appear in one place only: as a filter on fehlzeiten, and neither as a
    // test per candidate nor as one after the join. Otherwise the rows would be right but the
    // filter would come too late.
    EXPECT_FALSE(qm.JoinPlan().HasScanCondition);
    EXPECT_FALSE(qm.JoinPlan().HasPostJoinCondition);
    ASSERT_EQ(qm.JoinPlan().TableFilters.size(), 1u);
    EXPECT_EQ(qm.JoinPlan().TableFilters[0].first->TableName, "fehlzeiten");
    std::string plan;
    // The text searched for may run across a wrap, so the wraps inside the entries are taken out
    // first. The entries themselves are joined with a plain "\n", which this removal doesn't
    // touch.
    for (const std::string& line : s->Plan) plan += line + "\n";
    // Long lines are wrapped inside their entry.
    for (std::size_t at; (at = plan.find("\r\n")) != std::string::npos;) plan.erase(at, 2);
    EXPECT_NE(plan.find("will be applied to the fehlzeiten table (fehlzeiten) before any joins"), std::string::npos)
        << plan;
}


TEST_F(JoinWalk, JoinClauseErrors) {
    MakeTable("a", {{"k", "I"}}, {{I(1)}});
    MakeTable("b", {{"k", "I"}}, {{I(1)}});
    MakeTable("c", {{"k", "I"}}, {{I(1)}});
    // In the first case the ON expression names no table, so it can't link b to anything. In the
    // second, b's ON clause names c, which is joined only by the clause after it.
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT * FROM a INNER JOIN b ON 1 = 1", "JOIN clause expression for table b is invalid"},
        {"SELECT * FROM a INNER JOIN b ON b.k = c.k INNER JOIN c ON c.k = a.k",
         "Table correlation name c in JOIN clause expression is invalid"},
    };
    for (const auto& [sql, message] : cases) {
        // This start value makes a statement that raises no error fail the check below with a
        // readable message. An exception of another type isn't caught here and fails the test by
        // itself.
        std::string got = "no error";
        try {
            Walk(sql);
        } catch (const EKXDBEngineError& e) {
            got = e.Message();
        }
        EXPECT_NE(got.find(message), std::string::npos) << sql << ": " << got;
    }
}

// Prepares the statement without walking it, since only the placement of the condition is checked.
// The subquery test must go to the candidate rows and leave HasWhere false, so that Walk would
// skip both ApplyWhereConditions passes.
TEST_F(JoinWalk, InSubQueryOnOneTableIsTestedPerCandidateRow) {
    MakeTable("a", {{"k", "I"}}, {{I(1)}, {I(2)}});
    MakeTable("b", {{"k", "I"}}, {{I(2)}});
    auto s = Parse("SELECT * FROM a WHERE k IN (SELECT k FROM b)");
    TKXDBQueryManager& qm = *s->QueryManager;
    for (TKXDBSourceTable* t : qm.SourceTables) t->Open(false);
    qm.PrepareJoinsAndWhere();
    EXPECT_TRUE(qm.JoinPlan().HasScanCondition);
    EXPECT_FALSE(qm.HasWhere);
}

TEST_F(JoinWalk, SmallerTableBecomesTheDriverUnlessNoJoinOptimize) {
    std::vector<SqlRow> big;
    for (int i = 0; i < 20; ++i) big.push_back({I(i % 5)});
    MakeTable("big", {{"k", "I"}}, big, {{"ByK", {1}}});
    MakeTable("small", {{"k", "I"}}, {{I(1)}, {I(3)}});
    // Keys 0 to 4 occur four times each in big, and small holds 1 and 3, so eight rows are
    // expected: "1|1" four times and "3|3" four times. The fields of big come first even when
    // small drives.
    std::multiset<std::string> want;
    for (int i = 0; i < 20; ++i)
        if (i % 5 == 1 || i % 5 == 3) want.insert(std::to_string(i % 5) + "|" + std::to_string(i % 5));

    auto s = Parse("SELECT * FROM big, small WHERE big.k = small.k");
    s->GeneratePlan = true;
    EXPECT_EQ(Walk(*s), want);
    EXPECT_EQ(s->QueryManager->FirstSourceTable()->TableName, "small");
    std::string plan;
    for (const std::string& line : s->Plan) plan += line + "\n";
    EXPECT_NE(plan.find("Optimized Join Ordering"), std::string::npos) << plan;

    // The counterpart: NOJOINOPTIMIZE must keep big, the first table in FROM, as the driver and
    // change nothing about the rows.
    auto fixed = Parse("SELECT * FROM big, small WHERE big.k = small.k NOJOINOPTIMIZE");
    fixed->GeneratePlan = true;
    EXPECT_EQ(Walk(*fixed), want);
    EXPECT_EQ(fixed->QueryManager->FirstSourceTable()->TableName, "big");
    plan.clear();
    for (const std::string& line : fixed->Plan) plan += line + "\n";
    // Wrapped at the last blank before column 80.
    EXPECT_NE(plan.find("The joins have not been attempted to be optimized due to the inclusion of the \r\n"
                        "NOJOINOPTIMIZE clause"),
              std::string::npos)
        << plan;
}


// Key 3 is the telling one: b has it but a doesn't, so the inner pair doesn't exist and both sides
// must be empty. "NULL|3|3" would mean that c was joined to b alone, with a treated as optional.
// Key 4 is missing from both tables.
TEST_F(JoinWalk, RightJoinAfterAnInnerJoinKeepsTheInnerPairTogether) {
    MakeTable("a", {{"k", "I"}}, {{I(1)}, {I(2)}});
    MakeTable("b", {{"k", "I"}}, {{I(1)}, {I(3)}});
    MakeTable("c", {{"k", "I"}}, {{I(1)}, {I(3)}, {I(4)}});
    auto s = Parse("SELECT * FROM a INNER JOIN b ON a.k = b.k RIGHT OUTER JOIN c ON b.k = c.k");
    EXPECT_EQ(Walk(*s), (std::multiset<std::string>{"1|1|1", "NULL|NULL|3", "NULL|NULL|4"}));
    EXPECT_EQ(s->QueryManager->FirstSourceTable()->CorrelationName, "c");
}

// ---- differential check against nested loops --------------------------------------------

struct Row2 {
    SqlValue k;
    SqlValue v;
};

// Builds the text in the same form as Walk for two tables of two columns. A null pointer stands
// for the missing side of an outer join and gives NULL for both of its fields.
std::string RowText(const Row2* a, const Row2* b) {
    auto f = [](const Row2* r, bool second) {
        if (!r) return std::string("NULL|NULL");
        return SqlValueText(r->k) + "|" + SqlValueText(r->v);
        (void)second;
    };
    return f(a, false) + "|" + f(b, true);
}

TEST_F(JoinWalk, MatchesNestedLoopsOverRandomTables) {
    // The fixed seed makes a failure repeatable. All values come from this one generator in
    // sequence, so adding, removing or moving a draw changes the data of everything after it.
    std::mt19937 rng(4711);
    for (int round = 0; round < 6; ++round) {
        auto randomRows = [&](int n) {
            std::vector<Row2> rows;
            std::vector<SqlRow> sql;
            for (int i = 0; i < n; ++i) {
                Row2 r;
                const int k = static_cast<int>(rng() % 5);
                // Keys are 0 to 3 or NULL, a range small enough for repeated keys and NULL pairs
                // to turn up among a few rows. The same values are kept twice, as Row2 for the
                // expected rows and as SqlRow for MakeTable, and must stay in step.
                r.k = k == 4 ? N : I(k);
                const char* words[] = {"x", "X", "y", ""};
                // The empty word is stored as NULL. 'x' and 'X' are both drawn, so the comparison
                // a.v = 'x' is also checked for telling upper from lower case.
                const std::string w = words[rng() % 4];
                r.v = w.empty() ? N : S(w);
                rows.push_back(r);
                sql.push_back({r.k, r.v});
            }
            return std::make_pair(rows, sql);
        };
        // The round number keeps the table names apart, as all rounds run inside one test. The
        // statements give the tables the aliases a and b, so the conditions read the same in every
        // round.
        const std::string ta = "a" + std::to_string(round);
        const std::string tb = "b" + std::to_string(round);
        // Zero to six rows, so a table may be empty. ra must be drawn before rb to keep the
        // sequence of random values.
        auto [ra, sa] = randomRows(static_cast<int>(rng() % 7));
        auto [rb, sb] = randomRows(static_cast<int>(rng() % 7));
        // Even rounds have an index on the join column and odd rounds have none, so the links are
        // walked in both situations.
        const bool indexed = round % 2 == 0;
        MakeTable(ta, {{"k", "I"}, {"v", "S5"}}, sa, indexed ? std::vector<IndexSpec>{{"ByK", {1}}} : std::vector<IndexSpec>{});
        MakeTable(tb, {{"k", "I"}, {"v", "S5"}}, sb, indexed ? std::vector<IndexSpec>{{"ByK", {1}}} : std::vector<IndexSpec>{});

        std::multiset<std::string> inner, left, right, filtered;
        for (const Row2& x : ra) {
            bool any = false;
            for (const Row2& y : rb) {
                // NULL keys match each other here as in the engine: two NULL keys in a and three
                // in b give six rows.
                if (!EngineEquals(x.k, y.k)) continue;
                any = true;
                inner.insert(RowText(&x, &y));
                left.insert(RowText(&x, &y));
                if (SqlValueText(x.v) == "x") filtered.insert(RowText(&x, &y));
            }
            if (!any) left.insert(RowText(&x, nullptr));
        }
        // The RIGHT join needs its own pass with b outside, because only after trying all rows of
        // a is it known that a row of b has no partner. The fields are still written with a first.
        for (const Row2& y : rb) {
            bool any = false;
            for (const Row2& x : ra)
                if (EngineEquals(x.k, y.k)) {
                    any = true;
                    right.insert(RowText(&x, &y));
                }
            if (!any) right.insert(RowText(nullptr, &y));
        }
        const std::string from = " FROM " + ta + " a, " + tb + " b";
        // The clauses at the end may change how the engine finds the rows but not which rows it
        // finds, so all four variants are held against the same expected sets.
        for (const char* tail : {"", " NOJOINOPTIMIZE", " NOWHEREJOINS", " JOINOPTIMIZECOSTS"}) {
            SCOPED_TRACE(std::string("round ") + std::to_string(round) + tail);
            EXPECT_EQ(Walk("SELECT *" + from + " WHERE a.k = b.k" + tail), inner);
            EXPECT_EQ(Walk("SELECT *" + from + " WHERE b.k = a.k AND a.v = 'x'" + tail), filtered);
            EXPECT_EQ(Walk("SELECT * FROM " + ta + " a LEFT OUTER JOIN " + tb + " b ON a.k = b.k" + tail), left);
            EXPECT_EQ(Walk("SELECT * FROM " + ta + " a RIGHT OUTER JOIN " + tb + " b ON a.k = b.k" + tail), right);
            EXPECT_EQ(Walk("SELECT * FROM " + ta + " a INNER JOIN " + tb + " b ON b.k = a.k" + tail), inner);
        }
    }
}

}  // namespace join_walk_test
}  // namespace
