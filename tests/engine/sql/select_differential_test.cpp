// Generated SELECTs over small random tables (NULLs, duplicates, mixed case)
// compared with a naive evaluator that follows the engine's rules: the
// empty string is NULL, NULL = NULL is true, grouping is case-sensitive,
// two rows are equal when every column is equal (NULL equal to NULL). Each
// statement runs with and without NOJOINOPTIMIZE, NOWHEREJOINS and
// JOINOPTIMIZECOSTS and must give the same multiset of rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace select_differential_test {

// A row of t1 or t2: k (integer), s (text), n (integer); nullopt is NULL.
struct Row {
    std::optional<int> k;
    // An empty text never stands here: MakeRandomTable leaves the field unset for it, so the
    // evaluator has one form of NULL.
    std::optional<std::string> s;
    std::optional<int> n;
};

// NULL becomes the word NULL, in the form the expected rows need to match the engine's rows as
// text. The generated words are x, X and y, so no stored text can be mistaken for it.
std::string Text(const std::optional<int>& v) { return v ? std::to_string(*v) : "NULL"; }
std::string Text(const std::optional<std::string>& v) { return v ? *v : "NULL"; }

// Two empty optionals compare equal and an empty one differs from a value, which is the engine's
// rule for NULL without further code.
template <class T>
bool Same(const std::optional<T>& a, const std::optional<T>& b) {
    return a == b;  // NULL = NULL is true in the engine
}

// NULL is tested first because a comparison with NULL must not hold. The optional's own operators
// would not do for Less: they order an empty optional below every number, so NULL < 2 would be
// true.
bool Greater(const std::optional<int>& v, int c) { return v && *v > c; }
bool Less(const std::optional<int>& v, int c) { return v && *v < c; }

using Joined = std::pair<const Row*, const Row*>;  // a side, b side (null: the empty row)

// Stands for the missing side of an outer join and for the b side when there is no second table.
// It has static lifetime, so the pointers kept in Joined stay valid.
const Row kNullRow{};

class SelectDifferential : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        session->SetPrivateDir(dir.path());
    }

    // Builds the same rows twice, as Row values for the evaluator and as a real table for the
    // engine, and returns the first. The table has 0 to 6 rows, so empty tables occur too.
    std::vector<Row> MakeRandomTable(const std::string& name, std::mt19937& rng, bool indexed) {
        std::vector<Row> rows;
        std::vector<SqlRow> sql;
        const int count = static_cast<int>(rng() % 7);
        const char* words[] = {"x", "X", "y", ""};
        for (int i = 0; i < count; ++i) {
            Row r;
            // Draws 0 to 4, where 4 leaves k NULL. So few different keys make matches, repeated
            // keys and NULL keys frequent in the joins.
            const int k = static_cast<int>(rng() % 5);
            if (k < 4) r.k = k;
            const std::string w = words[rng() % 4];
            if (!w.empty()) r.s = w;
            // Draws 0 to 6: 6 leaves n NULL, the others become -2 to 3. The thresholds used later
            // run from -1 to 2, so values can lie on both sides of them.
            const int n = static_cast<int>(rng() % 7);
            if (n < 6) r.n = n - 2;
            // Every third row repeats the one before: duplicates.
            if (i > 0 && rng() % 3 == 0) r = rows.back();
            rows.push_back(r);
            // A missing text is handed over as an empty string, not as NULL, so the comparison
            // also depends on the engine treating the two alike.
            sql.push_back({r.k ? I(*r.k) : N, r.s ? S(*r.s) : S(""), r.n ? I(*r.n) : N});
        }
        std::vector<IndexSpec> indexes;
        if (indexed) indexes.push_back({"ByK", {1}});
        MakeTable(name, {{"k", "I"}, {"s", "S5"}, {"n", "I"}}, sql, indexes);
        return rows;
    }

    // The multiset drops the order of the result but keeps how often a row occurs. An ORDER BY is
    // therefore checked only for leaving the rows themselves unchanged.
    std::multiset<std::string> Engine(const std::string& sql) {
        auto s = Parse(sql);
        const SelectResult r = RunSelect(*s);
        return {r.Rows.begin(), r.Rows.end()};
    }
};

TEST_F(SelectDifferential, GeneratedStatementsMatchTheNaiveEvaluator) {
    // The fixed seed and the plain remainders give the same statements on every run. The draws
    // share one sequence, so adding, removing or moving one changes all tables and statements
    // after it.
    std::mt19937 rng(20261214);
    const char* tails[] = {"", " NOJOINOPTIMIZE", " NOWHEREJOINS", " JOINOPTIMIZECOSTS"};
    int statements = 0;
    int withRows = 0;
    for (int round = 0; round < 8; ++round) {
        const std::string n1 = "t1r" + std::to_string(round);
        const std::string n2 = "t2r" + std::to_string(round);
        // Over the eight rounds the index on k exists on both tables (0, 6), only on the first (2,
        // 4), only on the second (3) and on neither (1, 5, 7).
        const std::vector<Row> t1 = MakeRandomTable(n1, rng, round % 2 == 0);
        const std::vector<Row> t2 = MakeRandomTable(n2, rng, round % 3 == 0);

        for (int q = 0; q < 10; ++q) {
            const int c = static_cast<int>(rng() % 4) - 1;
            const std::string cs = std::to_string(c);
            const int shape = static_cast<int>(rng() % 3);  // 0 plain, 1 grouped, 2 set operation

            if (shape == 2) {
                // The position in this list is the case number in the switch below; the two must
                // stay in step.
                const char* ops[] = {"UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL"};
                const int op = static_cast<int>(rng() % 6);
                const int c2 = static_cast<int>(rng() % 4) - 1;
                const std::string sql = "SELECT k, s FROM " + n1 + " WHERE n > " + cs + " " + ops[op] +
                                        " SELECT k, s FROM " + n2 + " WHERE n > " + std::to_string(c2);
                std::vector<std::string> a;
                std::vector<std::string> b;
                for (const Row& r : t1)
                    if (Greater(r.n, c)) a.push_back(Text(r.k) + "|" + Text(r.s));
                for (const Row& r : t2)
                    if (Greater(r.n, c2)) b.push_back(Text(r.k) + "|" + Text(r.s));
                std::multiset<std::string> want;
                // The sets hold the distinct rows and the multisets the number of copies. Within
                // this block db is the distinct rows of b and hides the fixture's database.
                const std::set<std::string> da(a.begin(), a.end());
                const std::set<std::string> db(b.begin(), b.end());
                const std::multiset<std::string> ma(a.begin(), a.end());
                const std::multiset<std::string> mb(b.begin(), b.end());
                switch (op) {
                    case 0:
                        want.insert(da.begin(), da.end());
                        for (const std::string& r : db)
                            if (!da.count(r)) want.insert(r);
                        break;
                    case 1:
                        want.insert(a.begin(), a.end());
                        want.insert(b.begin(), b.end());
                        break;
                    case 2:
                        for (const std::string& r : da)
                            if (db.count(r)) want.insert(r);
                        break;
                    case 3:
                        // A row occurs as often as in the side that has fewer copies: three in a
                        // and two in b give two.
                        for (const std::string& r : da)
                            for (std::size_t i = 0; i < std::min(ma.count(r), mb.count(r)); ++i) want.insert(r);
                        break;
                    case 4:
                        for (const std::string& r : da)
                            if (!db.count(r)) want.insert(r);
                        break;
                    default:
                        // Each copy in b takes away one copy in a: three in a and one in b leave
                        // two. With as many or more in b the loop does not run.
                        for (const std::string& r : da)
                            for (std::size_t i = mb.count(r); i < ma.count(r); ++i) want.insert(r);
                        break;
                }
                // A set operation runs once, without the option tails, and counts as one
                // statement.
                ++statements;
                if (!want.empty()) ++withRows;
                EXPECT_EQ(Engine(sql), want) << sql;
                continue;
            }

            // FROM and the join.
            const int join = static_cast<int>(rng() % 5);  // 0 single table, 1 comma, 2 inner, 3 left, 4 right
            std::string from;
            std::string where;
            switch (join) {
                case 0: from = " FROM " + n1 + " a"; break;
                case 1:
                    // The comma join has its condition in WHERE, so a predicate drawn later must
                    // be added with AND, not replace it.
                    from = " FROM " + n1 + " a, " + n2 + " b";
                    where = "a.k = b.k";
                    break;
                case 2: from = " FROM " + n1 + " a INNER JOIN " + n2 + " b ON a.k = b.k"; break;
                case 3: from = " FROM " + n1 + " a LEFT OUTER JOIN " + n2 + " b ON a.k = b.k"; break;
                default: from = " FROM " + n1 + " a RIGHT OUTER JOIN " + n2 + " b ON b.k = a.k"; break;
            }
            // The pairs point into t1 and t2, which stay unchanged for the whole round.
            std::vector<Joined> rows;
            if (join == 0) {
                for (const Row& a : t1) rows.emplace_back(&a, &kNullRow);
            } else {
                // The nested loop gives the matches for all four joins, NULL keys matching each
                // other. A row of a without a partner is kept only for the left join.
                for (const Row& a : t1) {
                    bool any = false;
                    for (const Row& b : t2)
                        if (Same(a.k, b.k)) {
                            rows.emplace_back(&a, &b);
                            any = true;
                        }
                    if (!any && join == 3) rows.emplace_back(&a, &kNullRow);
                }
                // The right join needs a second pass: only after looking at all of t1 is it known
                // that a row of b has no partner.
                if (join == 4)
                    for (const Row& b : t2) {
                        bool any = false;
                        for (const Row& a : t1) any = any || Same(a.k, b.k);
                        if (!any) rows.emplace_back(&kNullRow, &b);
                    }
            }
            // WHERE.
            const int predicate = static_cast<int>(rng() % (join == 0 ? 5 : 8));
            std::function<bool(const Joined&)> holds = [](const Joined&) { return true; };
            // A NULL key is found when the subquery yields a NULL. NOT IN is thus the exact
            // opposite of IN, without the unknown result of standard SQL.
            auto inSub = [&](const std::optional<int>& k) {
                for (const Row& r : t2)
                    if (Greater(r.n, c) && Same(r.k, k)) return true;
                return false;
            };
            std::string p;
            switch (predicate) {
                case 0: break;
                case 1:
                    p = "a.n > " + cs;
                    holds = [c](const Joined& j) { return Greater(j.first->n, c); };
                    break;
                case 2:
                    p = "a.s = 'x'";
                    holds = [](const Joined& j) { return j.first->s == std::optional<std::string>("x"); };
                    break;
                case 3:
                    p = "a.k IN (SELECT k FROM " + n2 + " WHERE n > " + cs + ")";
                    holds = [&](const Joined& j) { return inSub(j.first->k); };
                    break;
                case 4:
                    p = "a.k NOT IN (SELECT k FROM " + n2 + " WHERE n > " + cs + ")";
                    holds = [&](const Joined& j) { return !inSub(j.first->k); };
                    break;
                case 5:
                    p = "b.n IS NULL";
                    // True for a stored NULL and also for the empty row of a left join.
                    holds = [](const Joined& j) { return !j.second->n; };
                    break;
                case 6:
                    // The parentheses keep the OR together when the comma join's condition is put
                    // before it with AND.
                    p = "(a.s = 'x' OR b.n < " + cs + ")";
                    holds = [c](const Joined& j) {
                        return j.first->s == std::optional<std::string>("x") || Less(j.second->n, c);
                    };
                    break;
                default:
                    p = "a.n > " + cs + " AND b.s = 'X'";
                    holds = [c](const Joined& j) {
                        return Greater(j.first->n, c) && j.second->s == std::optional<std::string>("X");
                    };
                    break;
            }
            if (!p.empty()) where = where.empty() ? p : where + " AND " + p;
            std::vector<Joined> kept;
            // The filter runs on the joined pairs, after the outer joins have added their empty
            // rows, so it can remove those as well.
            for (const Joined& j : rows)
                if (holds(j)) kept.push_back(j);
            // With a single table the columns otherwise taken from b come from a, in the statement
            // text here and through the pointer right in the evaluator.
            const std::string b = join == 0 ? "a" : "b";
            const std::string whereText = where.empty() ? std::string() : " WHERE " + where;

            std::string select;
            std::string tailClause;
            std::multiset<std::string> want;
            if (shape == 0) {
                const bool distinct = rng() % 2 == 0;
                select = std::string("SELECT ") + (distinct ? "DISTINCT " : "") + "a.k, a.s, " + b + ".n";
                if (rng() % 2 == 0) tailClause = " ORDER BY 2, 1 DESC";
                std::set<std::string> seen;
                for (const Joined& j : kept) {
                    const Row* right = join == 0 ? j.first : j.second;
                    const std::string r = Text(j.first->k) + "|" + Text(j.first->s) + "|" + Text(right->n);
                    // The first occurrence enters the set and is kept; later equal rows are
                    // skipped.
                    if (distinct && !seen.insert(r).second) continue;
                    want.insert(r);
                }
            } else {
                const bool single = rng() % 4 == 0;
                const bool having = !single && rng() % 2 == 0;
                select = std::string("SELECT ") + (single ? "" : "a.s, ") + "COUNT(*), COUNT(" + b +
                         ".n), SUM(a.n), MIN(a.n), MAX(" + b + ".n), AVG(a.n)";
                if (!single) tailClause = " GROUP BY a.s" + std::string(having ? " HAVING COUNT(*) > 1" : "");
                // sumCount counts the non-NULL a.n. It is the divisor of AVG and also decides
                // whether SUM and AVG are NULL; countB does the counting for COUNT over the other
                // column.
                struct Acc {
                    long long count = 0, countB = 0, sum = 0, sumCount = 0;
                    std::optional<int> min, max;
                };
                std::map<std::string, Acc> groups;
                // Aggregates without GROUP BY give one row even when no record is left:
                // 0|0|NULL|NULL|NULL|NULL. With GROUP BY no group is created in advance, so empty
                // input gives no rows.
                if (single) groups[""];
                for (const Joined& j : kept) {
                    const Row* right = join == 0 ? j.first : j.second;
                    // All NULL texts share the group NULL, while x and X remain two groups.
                    Acc& g = groups[single ? std::string() : Text(j.first->s)];
                    ++g.count;
                    if (right->n) {
                        ++g.countB;
                        if (!g.max || *right->n > *g.max) g.max = right->n;
                    }
                    if (j.first->n) {
                        g.sum += *j.first->n;
                        ++g.sumCount;
                        if (!g.min || *j.first->n < *g.min) g.min = j.first->n;
                    }
                }
                for (const auto& [key, g] : groups) {
                    if (having && g.count <= 1) continue;
                    std::string r = single ? std::string() : key + "|";
                    // AVG is an integer division that cuts toward zero: -2 and -1 give -3 / 2 =
                    // -1. A group with only NULLs in a.n shows NULL for SUM and AVG, not 0.
                    r += std::to_string(g.count) + "|" + std::to_string(g.countB) + "|" +
                         (g.sumCount ? std::to_string(g.sum) : "NULL") + "|" + Text(g.min) + "|" + Text(g.max) + "|" +
                         (g.sumCount ? std::to_string(g.sum / g.sumCount) : "NULL");
                    want.insert(r);
                }
            }
            // The options may change how the engine finds the rows but not which ones, so all four
            // variants are held against the same expected rows.
            for (const char* tail : tails) {
                const std::string sql = select + from + whereText + tailClause + tail;
                ++statements;
                if (!want.empty()) ++withRows;
                EXPECT_EQ(Engine(sql), want) << sql;
            }
        }
    }
    // Of the 80 generated queries a set operation counts once and the others four times, so this
    // holds with at most 39 set operations: 39 + 4 * 41 = 203.
    EXPECT_GT(statements, 200);
    // Most statements must have rows to compare, not only empty results.
    EXPECT_GT(withRows, statements / 3) << withRows << " of " << statements;
}

}  // namespace select_differential_test
}  // namespace
