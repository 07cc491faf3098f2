// Generated SELECTs run on the engine and on SQLite 3 over the same random
// tables must give the same multiset of rows. The statements cover joins
// (comma, inner, left and right outer, three tables), WHERE with AND, OR,
// NOT, comparisons, BETWEEN, IN lists, LIKE, IS NULL and IN sub-queries,
// GROUP BY with HAVING, aggregates over no rows, DISTINCT, ORDER BY (the
// order of the sort keys is compared too), TOP and the set operations.
//
// The SQLite text is written so that it follows the engine's rules:
//   - the empty string is NULL (SQLite's tables hold NULL where the
//     engine's hold an empty string);
//   - the logic is two-valued: a comparison with NULL is false, NOT of it
//     true (SQLite: COALESCE(comparison, 0));
//   - NULL = NULL is true, in WHERE, ON and IN sub-queries (SQLite: IS,
//     IS NOT, and EXISTS for IN (SELECT ...));
//   - an ordering comparison of texts reads NULL as the empty text;
//   - AVG of an integer column is the integer quotient, truncated;
//   - INTERSECT ALL and EXCEPT ALL (which SQLite lacks) through row numbers
//     within each group of equal rows.
// Texts compared by order (LIKE, <, MIN, MAX, ORDER BY) hold lower-case
// letters only, where the engine's collation and SQLite's byte order agree;
// the mixed-case column s is compared for equality and grouped only.
//
// KX_SQLDIFF_SEED and KX_SQLDIFF_ROUNDS run other or more cases.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/sql/sql_exec_fixture.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace sqlite_differential_test {

// One SQLite connection on an in-memory database.
class SqliteDb {
public:
    SqliteDb() {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
    }
    ~SqliteDb() { sqlite3_close(db_); }
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    void Exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(sql + ": " + text);
        }
    }

    // The rows of a query, fields joined by "|", in result order.
    std::vector<std::string> Rows(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
        std::vector<std::string> rows;
        int rc = 0;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                if (i) row += "|";
                if (sqlite3_column_type(stmt, i) == SQLITE_NULL)
                    row += "NULL";
                else
                    row += reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            }
            rows.push_back(row);
        }
        const std::string error = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        if (!error.empty()) throw std::runtime_error(sql + ": " + error);
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
};

// A piece of a statement in both dialects.
struct Text2 {
    std::string Engine;
    std::string Sqlite;
};

Text2 Same(const std::string& text) { return {text, text}; }

// Fields of a row by position ("|"-separated).
std::vector<std::string> Split(const std::string& row) {
    std::vector<std::string> out;
    std::string cur;
    for (char ch : row) {
        if (ch == '|') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    out.push_back(cur);
    return out;
}

// The sort-key fields of each row, in order.
std::vector<std::string> Keys(const std::vector<std::string>& rows, const std::vector<int>& positions) {
    std::vector<std::string> out;
    for (const std::string& row : rows) {
        const std::vector<std::string> f = Split(row);
        std::string key;
        for (int p : positions) key += (key.empty() ? "" : "|") + (p - 1 < static_cast<int>(f.size()) ? f[p - 1] : "?");
        out.push_back(key);
    }
    return out;
}

// The tables of one round: t1, t2 and t3, each (k integer, s text with
// mixed case, n integer, w lower-case text).
constexpr int kTables = 3;

class SqliteDifferential : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        // The tables and the result tables (one per statement) go to a
        // folder in memory when the system has one: creating them on disk
        // waits for the disk several times a statement.
        std::string shm = "/dev/shm/kx_sqldiff.XXXXXX";
        if (std::filesystem::is_directory("/dev/shm") && mkdtemp(shm.data())) {
            privateDir_ = shm;
            std::filesystem::create_directory(privateDir_ + "/tables");
            db = OpenDatabase(session, "Vergleich", privateDir_ + "/tables");
        }
        session->SetPrivateDir(privateDir_.empty() ? dir.path() : privateDir_);
    }
    void TearDown() override {
        SqlExecFixture::TearDown();
        std::error_code ignored;
        if (!privateDir_.empty()) std::filesystem::remove_all(privateDir_, ignored);
    }

    std::string Name(int t) const { return "d" + std::to_string(round_) + "t" + std::to_string(t + 1); }

    void MakeTables() {
        const char* words[] = {"x", "X", "y", ""};
        const char* lower[] = {"a", "ab", "b", "ba", ""};
        for (int t = 0; t < kTables; ++t) {
            std::vector<SqlRow> rows;
            std::string values;
            const int count = static_cast<int>(rng_() % 11);
            for (int i = 0; i < count; ++i) {
                SqlRow r;
                if (i > 0 && rng_() % 4 == 0) {
                    r = rows.back();  // a duplicate row
                } else {
                    const int k = static_cast<int>(rng_() % 6);
                    const int n = static_cast<int>(rng_() % 7);
                    r = {k < 5 ? I(k) : N, S(words[rng_() % 4]), n < 6 ? I(n - 2) : N, S(lower[rng_() % 5])};
                }
                rows.push_back(r);
                std::string v;
                for (const SqlValue& x : r) {
                    if (!v.empty()) v += ", ";
                    const std::string text = SqlValueText(x);
                    const bool isText = x && std::holds_alternative<std::string>(*x);
                    v += text == "NULL" ? "NULL" : isText ? "'" + text + "'" : text;
                }
                values += (values.empty() ? "" : ", ") + ("(" + v + ")");
            }
            std::vector<IndexSpec> indexes;
            if (rng_() % 2) indexes.push_back({"ByK", {1}});
            if (rng_() % 3 == 0) indexes.push_back({"ByNW", {3, 4}});
            MakeTable(Name(t), {{"k", "I"}, {"s", "S5"}, {"n", "I"}, {"w", "S5"}}, rows, indexes);
            sqlite_.Exec("CREATE TABLE " + Name(t) + " (k INTEGER, s TEXT, n INTEGER, w TEXT)");
            if (!values.empty()) sqlite_.Exec("INSERT INTO " + Name(t) + " VALUES " + values);
            rows_[t] = rows;
            values_[t] = values;
        }
    }

    // The table a DELETE changes: a copy of table t of the round, made
    // anew in both databases.
    std::string DeleteTarget() const { return "d" + std::to_string(round_) + "x"; }
    void CopyForDelete(int t) {
        const std::string target = DeleteTarget();
        if (!deleteTargetMade_) {
            MakeTable(target, {{"k", "I"}, {"s", "S5"}, {"n", "I"}, {"w", "S5"}}, {}, {{"ByK", {1}}});
            sqlite_.Exec("CREATE TABLE " + target + " (k INTEGER, s TEXT, n INTEGER, w TEXT)");
            deleteTargetMade_ = true;
        }
        ExecuteSql("DELETE FROM " + target);
        InsertRows(target, rows_[t]);
        sqlite_.Exec("DELETE FROM " + target);
        if (!values_[t].empty()) sqlite_.Exec("INSERT INTO " + target + " VALUES " + values_[t]);
    }

    int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    std::string Const() { return std::to_string(Pick(5) - 2); }

    // A condition over the correlation names in scope (subqueries allowed in
    // WHERE only).
    Text2 Atom(const std::vector<std::string>& scope, bool subqueries) {
        const std::string x = scope[static_cast<std::size_t>(Pick(static_cast<int>(scope.size())))];
        const std::string y = scope[static_cast<std::size_t>(Pick(static_cast<int>(scope.size())))];
        const char* ordering[] = {">", "<", ">=", "<="};
        switch (Pick(subqueries ? 12 : 10)) {
            case 0: {
                const std::string e = x + ".n " + ordering[Pick(4)] + " " + Const();
                return {e, "COALESCE(" + e + ", 0)"};
            }
            case 1: {
                const bool eq = Pick(2) == 0;
                const std::string c = Const();
                return {x + ".n " + (eq ? "= " : "<> ") + c, x + ".n " + (eq ? "IS " : "IS NOT ") + c};
            }
            case 2: {
                const bool eq = Pick(2) == 0;
                const std::string c = Pick(2) ? "'x'" : "'X'";
                return {x + ".s " + (eq ? "= " : "<> ") + c, x + ".s " + (eq ? "IS " : "IS NOT ") + c};
            }
            case 3: {
                const char* col = Pick(2) ? ".n" : ".s";
                const std::string e = x + col + (Pick(2) ? " IS NULL" : " IS NOT NULL");
                return Same(e);
            }
            case 4: {
                const std::string op = ordering[Pick(4)];
                const std::string c = Pick(2) ? "'ab'" : "'b'";
                return {x + ".w " + op + " " + c, "(COALESCE(" + x + ".w, '') " + op + " " + c + ")"};
            }
            case 5: {
                const int lo = Pick(4) - 2;
                const std::string e = x + ".n BETWEEN " + std::to_string(lo) + " AND " + std::to_string(lo + Pick(3));
                return {e, "COALESCE(" + e + ", 0)"};
            }
            case 6: {
                const std::string e = x + ".k IN (" + Const() + ", " + Const() + ")";
                return {e, "COALESCE(" + e + ", 0)"};
            }
            case 7: {
                const std::string e = x + ".w LIKE '" + (Pick(2) ? "a%" : "%a") + "'";
                return {e, "COALESCE(" + e + ", 0)"};
            }
            case 8: {
                // Column against column, possibly of two tables.
                if (Pick(2)) return {x + ".k = " + y + ".n", x + ".k IS " + y + ".n"};
                const std::string e = x + ".n " + ordering[Pick(4)] + " " + y + ".k";
                return {e, "COALESCE(" + e + ", 0)"};
            }
            case 9: {
                const std::string e = x + ".n + " + y + ".k > " + Const();
                return {e, "COALESCE(" + e + ", 0)"};
            }
            default: {
                // IN (SELECT ...), NULL matching NULL.
                const bool negated = Pick(2) == 0;
                const std::string inner = Name(Pick(kTables));
                const std::string c = Const();
                const std::string e = x + ".k " + (negated ? "NOT IN" : "IN") + " (SELECT k FROM " + inner +
                                      " WHERE n > " + c + ")";
                const std::string s = std::string(negated ? "NOT " : "") + "EXISTS (SELECT 1 FROM " + inner +
                                      " q WHERE COALESCE(q.n > " + c + ", 0) AND q.k IS " + x + ".k)";
                return {e, s};
            }
        }
    }

    Text2 Condition(const std::vector<std::string>& scope, bool subqueries, int depth) {
        const int shape = depth > 0 ? Pick(6) : 0;
        if (shape <= 2) return Atom(scope, subqueries);
        if (shape == 5) {
            const Text2 a = Condition(scope, subqueries, depth - 1);
            return {"NOT (" + a.Engine + ")", "NOT (" + a.Sqlite + ")"};
        }
        const Text2 a = Condition(scope, subqueries, depth - 1);
        const Text2 b = Condition(scope, subqueries, depth - 1);
        const std::string op = shape == 3 ? " AND " : " OR ";
        return {"(" + a.Engine + op + b.Engine + ")", "(" + a.Sqlite + op + b.Sqlite + ")"};
    }

    // FROM with its join conditions; scope receives the correlation names.
    // A comma join may need a WHERE part, returned in joinWhere.
    Text2 From(std::vector<std::string>& scope, Text2& joinWhere) {
        const int kind = Pick(7);  // 0 single, 1 comma, 2 inner, 3 left, 4 right, 5 and 6 three tables
        auto on = [&](const std::string& x, const std::string& y) -> Text2 {
            Text2 c;
            switch (Pick(4)) {
                case 0:
                case 1: c = {x + ".k = " + y + ".k", x + ".k IS " + y + ".k"}; break;
                case 2: c = {y + ".n = " + x + ".k", y + ".n IS " + x + ".k"}; break;
                default: {
                    const std::string e = x + ".n < " + y + ".n";
                    c = {e, "COALESCE(" + e + ", 0)"};
                    break;
                }
            }
            if (Pick(3) == 0) {
                const Text2 extra = Atom({y}, false);
                c = {c.Engine + " AND " + extra.Engine, c.Sqlite + " AND " + extra.Sqlite};
            }
            return c;
        };
        const std::string t1 = Name(Pick(kTables));
        const std::string t2 = Name(Pick(kTables));
        const std::string t3 = Name(Pick(kTables));
        switch (kind) {
            case 0: scope = {"a"}; return Same(" FROM " + t1 + " a");
            case 1: {
                scope = {"a", "b"};
                if (Pick(4)) joinWhere = on("a", "b");
                return Same(" FROM " + t1 + " a, " + t2 + " b");
            }
            case 2:
            case 3:
            case 4: {
                scope = {"a", "b"};
                const char* words[] = {" INNER JOIN ", " LEFT OUTER JOIN ", " RIGHT OUTER JOIN "};
                const char* sqliteWords[] = {" INNER JOIN ", " LEFT JOIN ", " RIGHT JOIN "};
                const Text2 c = on("a", "b");
                return {" FROM " + t1 + " a" + words[kind - 2] + t2 + " b ON " + c.Engine,
                        " FROM " + t1 + " a" + sqliteWords[kind - 2] + t2 + " b ON " + c.Sqlite};
            }
            default: {
                scope = {"a", "b", "c"};
                const bool left = kind == 6;
                const Text2 c1 = on("a", "b");
                const Text2 c2 = on(Pick(2) ? "a" : "b", "c");
                return {" FROM " + t1 + " a INNER JOIN " + t2 + " b ON " + c1.Engine +
                            (left ? " LEFT OUTER JOIN " : " INNER JOIN ") + t3 + " c ON " + c2.Engine,
                        " FROM " + t1 + " a INNER JOIN " + t2 + " b ON " + c1.Sqlite +
                            (left ? " LEFT JOIN " : " INNER JOIN ") + t3 + " c ON " + c2.Sqlite};
            }
        }
    }

    struct Case {
        Text2 Sql;
        std::vector<int> OrderKeys;  // result positions whose order is compared
        bool Top = false;            // only the order keys are compared
    };

    // SELECT [DISTINCT] columns, or grouped with aggregates.
    Case SelectCase() {
        std::vector<std::string> scope;
        Text2 joinWhere;
        const Text2 from = From(scope, joinWhere);
        auto col = [&] { return scope[static_cast<std::size_t>(Pick(static_cast<int>(scope.size())))]; };
        Text2 where = joinWhere;
        if (Pick(4)) {
            const Text2 c = Condition(scope, true, 2);
            where = where.Engine.empty() ? c
                                         : Text2{where.Engine + " AND " + c.Engine, where.Sqlite + " AND " + c.Sqlite};
        }
        const std::string whereE = where.Engine.empty() ? "" : " WHERE " + where.Engine;
        const std::string whereS = where.Sqlite.empty() ? "" : " WHERE " + where.Sqlite;

        Case out;
        std::vector<Text2> items;
        std::vector<bool> orderable;  // integer or lower-case text column
        const int shape = Pick(3);    // 0 plain, 1 grouped, 2 single grouped row
        std::string groupBy;
        Text2 having;
        const bool distinct = shape == 0 && Pick(3) == 0;
        if (shape == 0) {
            const int count = 1 + Pick(4);
            for (int i = 0; i < count; ++i) {
                const std::string x = col();
                switch (Pick(6)) {
                    case 0: items.push_back(Same(x + ".k")); orderable.push_back(true); break;
                    case 1: items.push_back(Same(x + ".s")); orderable.push_back(false); break;
                    case 2: items.push_back(Same(x + ".n")); orderable.push_back(true); break;
                    case 3: items.push_back(Same(x + ".w")); orderable.push_back(true); break;
                    case 4: items.push_back(Same(x + ".n * 2 - " + col() + ".k")); orderable.push_back(true); break;
                    default: items.push_back(Same(x + ".k + 1")); orderable.push_back(true); break;
                }
            }
        } else {
            if (shape == 1) {
                const int keys = 1 + Pick(2);
                const char* columns[] = {".s", ".k", ".w", ".n"};
                for (int i = 0; i < keys; ++i) {
                    const std::string g = col() + columns[Pick(4)];
                    if (groupBy.find(g) != std::string::npos) continue;
                    groupBy += (groupBy.empty() ? "" : ", ") + g;
                    items.push_back(Same(g));
                    orderable.push_back(g.back() != 's');
                }
            }
            const int count = 1 + Pick(3);
            for (int i = 0; i < count; ++i) {
                const std::string x = col();
                switch (Pick(8)) {
                    case 0: items.push_back(Same("COUNT(*)")); break;
                    case 1: items.push_back(Same("COUNT(" + x + (Pick(2) ? ".s)" : ".n)"))); break;
                    case 2: items.push_back(Same("SUM(" + x + ".n)")); break;
                    case 3: items.push_back(Same("MIN(" + x + ".n)")); break;
                    case 4: items.push_back(Same("MAX(" + x + ".n)")); break;
                    case 5: items.push_back({"AVG(" + x + ".n)", "CAST(AVG(" + x + ".n) AS INTEGER)"}); break;
                    case 6: items.push_back(Same(std::string(Pick(2) ? "MIN(" : "MAX(") + x + ".w)")); break;
                    default: items.push_back(Same("SUM(" + x + ".k) + COUNT(*)")); break;
                }
                orderable.push_back(true);
            }
            if (shape == 1 && Pick(2)) {
                // HAVING names aggregates of the select list.
                const std::string x = col();
                std::string aggregate;
                switch (Pick(3)) {
                    case 0:
                        aggregate = "COUNT(*)";
                        having = Same(aggregate + " > " + std::to_string(Pick(3)));
                        break;
                    case 1: {
                        aggregate = "SUM(" + x + ".n)";
                        const std::string e = aggregate + " > " + Const();
                        having = {e, "COALESCE(" + e + ", 0)"};
                        break;
                    }
                    default: {
                        aggregate = "MIN(" + x + ".n)";
                        const std::string c = Const();
                        having = {aggregate + " = " + c, aggregate + " IS " + c};
                        break;
                    }
                }
                bool listed = false;
                for (const Text2& item : items) listed = listed || item.Engine == aggregate;
                if (!listed) {
                    items.push_back(Same(aggregate));
                    orderable.push_back(true);
                }
            }
        }

        // ORDER BY result positions of orderable columns.
        std::string orderBy;
        std::string orderBySqlite;
        if (shape != 2 && Pick(2)) {
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (!orderable[i] || Pick(2)) continue;
                const bool desc = Pick(3) == 0;
                const std::string p = std::to_string(i + 1) + (desc ? " DESC" : "");
                orderBy += (orderBy.empty() ? "" : ", ") + p;
                out.OrderKeys.push_back(static_cast<int>(i + 1));
            }
        }
        out.Top = !orderBy.empty() && Pick(4) == 0;
        const int top = 1 + Pick(4);

        std::string listE;
        std::string listS;
        for (const Text2& item : items) {
            listE += (listE.empty() ? "" : ", ") + item.Engine;
            listS += (listS.empty() ? "" : ", ") + item.Sqlite;
        }
        const char* tails[] = {"", " NOJOINOPTIMIZE", " NOWHEREJOINS", " JOINOPTIMIZECOSTS"};
        std::string e = std::string("SELECT ") + (distinct ? "DISTINCT " : "") + listE + from.Engine + whereE;
        std::string s = std::string("SELECT ") + (distinct ? "DISTINCT " : "") + listS + from.Sqlite + whereS;
        if (!groupBy.empty()) {
            e += " GROUP BY " + groupBy;
            s += " GROUP BY " + groupBy;
        }
        if (!having.Engine.empty()) {
            e += " HAVING " + having.Engine;
            s += " HAVING " + having.Sqlite;
        }
        if (!orderBy.empty()) {
            e += " ORDER BY " + orderBy;
            s += " ORDER BY " + orderBy;
        }
        if (out.Top) {
            e += " TOP " + std::to_string(top);
            s += " LIMIT " + std::to_string(top);
        }
        e += tails[Pick(4)];
        out.Sql = {e, s};
        return out;
    }

    // Two or three SELECTs joined by set operations.
    Case SetCase() {
        const char* pairs[][2] = {{"k", "s"}, {"n", "w"}, {"k", "w"}, {"n", "s"}};
        const int shape = Pick(4);  // columns of every part: the pair's types stay aligned
        auto part = [&](const std::string& c1, const std::string& c2) -> Text2 {
            const std::string t = Name(Pick(kTables));
            std::string e = "SELECT " + c1 + ", " + c2 + " FROM " + t + " a";
            std::string s = "SELECT a." + c1 + " AS c1, a." + c2 + " AS c2 FROM " + t + " a";
            if (Pick(3)) {
                const Text2 c = Condition({"a"}, false, 1);
                e += " WHERE " + c.Engine;
                s += " WHERE " + c.Sqlite;
            }
            return {e, s};
        };
        const char* ops[] = {"UNION", "UNION ALL", "INTERSECT", "EXCEPT", "INTERSECT ALL", "EXCEPT ALL"};
        Case out;
        const int op = Pick(6);
        const Text2 a = part(pairs[shape][0], pairs[shape][1]);
        const int other = Pick(2) ? shape : (shape ^ 2);  // same column types
        const Text2 b = part(pairs[other][0], pairs[other][1]);
        if (op >= 4) {
            // SQLite numbers the copies of each row and compares them as rows.
            auto numbered = [](const std::string& sql) {
                return "SELECT c1, c2, ROW_NUMBER() OVER (PARTITION BY c1, c2) AS r FROM (" + sql + ")";
            };
            out.Sql = {a.Engine + " " + ops[op] + " " + b.Engine,
                       "SELECT c1, c2 FROM (" + numbered(a.Sqlite) + (op == 4 ? " INTERSECT " : " EXCEPT ") +
                           numbered(b.Sqlite) + ")"};
            return out;
        }
        out.Sql = {a.Engine + " " + ops[op] + " " + b.Engine, a.Sqlite + " " + ops[op] + " " + b.Sqlite};
        if (Pick(2)) {
            const int op2 = Pick(4);
            const Text2 c = part(pairs[shape][0], pairs[shape][1]);
            out.Sql.Engine += std::string(" ") + ops[op2] + " " + c.Engine;
            out.Sql.Sqlite += std::string(" ") + ops[op2] + " " + c.Sqlite;
        }
        if (Pick(2)) {
            out.Sql.Engine += " ORDER BY 1";
            out.Sql.Sqlite += " ORDER BY 1";
            out.OrderKeys = {1};
        }
        return out;
    }

    std::vector<std::string> Engine(const std::string& sql) {
        auto s = Parse(sql);
        return RunSelect(*s).Rows;
    }

    // A join comparison of table y with the earlier table x. In an ON, a
    // row of x that an outer join left missing matches nothing (a NULL
    // stored in x matches NULL).
    Text2 JoinComparison(const std::string& x, const std::string& y, bool on = true) {
        const std::string present = on ? " AND " + x + ".rowid IS NOT NULL)" : ")";
        switch (Pick(4)) {
            case 0:
            case 1: return {y + ".k = " + x + ".k", "(" + y + ".k IS " + x + ".k" + present};
            case 2: return {y + ".n = " + x + ".k", "(" + y + ".n IS " + x + ".k" + present};
            default: {
                const std::string e = x + ".n < " + y + ".n";
                return {e, "COALESCE(" + e + ", 0)"};
            }
        }
    }

    // Conditions joined by AND, grouped at random with or without
    // parentheses.
    static Text2 AndAll(std::vector<Text2> parts, std::mt19937& rng) {
        while (parts.size() > 1) {
            const std::size_t i = rng() % (parts.size() - 1);
            const bool paren = parts.size() > 2 && rng() % 2 == 0;
            const std::string open = paren ? "(" : "";
            const std::string close = paren ? ")" : "";
            parts[i] = {open + parts[i].Engine + " AND " + parts[i + 1].Engine + close,
                        open + parts[i].Sqlite + " AND " + parts[i + 1].Sqlite + close};
            parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        }
        return parts.empty() ? Text2{} : parts.front();
    }

    // The ON of table y joined to the tables in scope: a join comparison
    // with one of them (now and then a second one), and up to two
    // one-table conditions on either side, in any order.
    Text2 OnCondition(const std::vector<std::string>& scope, const std::string& y) {
        const std::string x = scope[static_cast<std::size_t>(Pick(static_cast<int>(scope.size())))];
        std::vector<Text2> parts{JoinComparison(x, y)};
        if (Pick(6) == 0) {
            const std::string z = scope[static_cast<std::size_t>(Pick(static_cast<int>(scope.size())))];
            parts.push_back(JoinComparison(z, y));
        }
        const int singles = Pick(3);
        for (int i = 0; i < singles; ++i) parts.push_back(Atom({Pick(2) ? x : y}, false));
        std::shuffle(parts.begin(), parts.end(), rng_);
        return AndAll(parts, rng_);
    }

    // FROM of three or four tables, the first one given, joined by any mix
    // of commas (linked in WHERE or not), INNER, LEFT OUTER and RIGHT OUTER
    // joins; scope receives the correlation names, joinWhere the WHERE
    // comparisons that link comma tables.
    // Seldom more than one RIGHT OUTER JOIN, none without right (a
    // DELETE's target may not stand on the missing side of a RIGHT OUTER
    // JOIN, which is every table before it).
    Text2 JoinChain(const std::string& first, std::vector<std::string>& scope, Text2& joinWhere, bool right = true) {
        const char* aliases[] = {"a", "b", "c", "d"};
        const int count = 3 + Pick(2);
        Text2 from = Same(" FROM " + first + " a");
        scope = {"a"};
        std::vector<Text2> links;
        for (int i = 1; i < count; ++i) {
            const std::string y = aliases[i];
            const std::string table = Name(Pick(kTables));
            // A second RIGHT OUTER JOIN now and then (refused).
            const int op = Pick(right ? 4 : 3);
            if (op == 3 && Pick(4)) right = false;
            if (op == 0) {
                from.Engine += ", " + table + " " + y;
                from.Sqlite += ", " + table + " " + y;
                if (Pick(3))
                    links.push_back(JoinComparison(
                        scope[static_cast<std::size_t>(Pick(static_cast<int>(scope.size())))], y, false));
            } else {
                const char* words[] = {" INNER JOIN ", " LEFT OUTER JOIN ", " RIGHT OUTER JOIN "};
                const char* sqliteWords[] = {" INNER JOIN ", " LEFT JOIN ", " RIGHT JOIN "};
                const Text2 on = OnCondition(scope, y);
                from.Engine += words[op - 1] + table + " " + y + " ON " + on.Engine;
                from.Sqlite += sqliteWords[op - 1] + table + " " + y + " ON " + on.Sqlite;
            }
            scope.push_back(y);
        }
        joinWhere = AndAll(links, rng_);
        return from;
    }

    // WHERE of a join chain: its links and now and then a condition.
    Text2 ChainWhere(const std::vector<std::string>& scope, const Text2& joinWhere) {
        std::vector<Text2> parts;
        if (!joinWhere.Engine.empty()) parts.push_back(joinWhere);
        if (Pick(3) == 0) parts.push_back(Condition(scope, true, 1));
        const Text2 all = AndAll(parts, rng_);
        if (all.Engine.empty()) return {};
        return {" WHERE " + all.Engine, " WHERE " + all.Sqlite};
    }

    const char* Tail() {
        const char* tails[] = {"", "", " NOJOINOPTIMIZE", " NOWHEREJOINS"};
        return tails[Pick(4)];
    }

    // A SELECT of columns or of COUNT(*) over a join chain.
    Text2 ChainSelect(bool count) {
        std::vector<std::string> scope;
        Text2 joinWhere;
        const Text2 from = JoinChain(Name(Pick(kTables)), scope, joinWhere);
        const Text2 where = ChainWhere(scope, joinWhere);
        std::string list;
        if (count) {
            list = "COUNT(*)";
        } else {
            const char* columns[] = {".k", ".n", ".s", ".w"};
            for (const std::string& x : scope)
                if (Pick(3)) list += (list.empty() ? "" : ", ") + x + columns[Pick(4)];
            if (list.empty()) list = scope.back() + ".k";
        }
        return {"SELECT " + list + from.Engine + where.Engine + Tail(),
                "SELECT " + list + from.Sqlite + where.Sqlite};
    }

    // A DELETE of the copy table: of its rows that a join chain starting
    // at it keeps, or of the rows whose k the chain's rows hold (an IN
    // sub-query; NULL matches NULL).
    Text2 ChainDelete() {
        const std::string target = DeleteTarget();
        std::vector<std::string> scope;
        Text2 joinWhere;
        if (Pick(2)) {
            const Text2 from = JoinChain(target, scope, joinWhere, false);
            const Text2 where = ChainWhere(scope, joinWhere);
            // DELETE FROM names the target first; "FROM target a" names it a.
            return {"DELETE" + from.Engine + where.Engine + Tail(),
                    "DELETE FROM " + target + " WHERE rowid IN (SELECT a.rowid" + from.Sqlite + where.Sqlite + ")"};
        }
        const Text2 from = JoinChain(Name(Pick(kTables)), scope, joinWhere);
        const Text2 where = ChainWhere(scope, joinWhere);
        const std::string x = scope[static_cast<std::size_t>(Pick(static_cast<int>(scope.size())))];
        const std::string whereS =
            where.Sqlite.empty() ? " WHERE " + x + ".k IS " + target + ".k" : where.Sqlite + " AND " + x + ".k IS " + target + ".k";
        return {"DELETE FROM " + target + " WHERE k IN (SELECT " + x + ".k" + from.Engine + where.Engine + ")" + Tail(),
                "DELETE FROM " + target + " WHERE EXISTS (SELECT 1" + from.Sqlite + whereS + ")"};
    }

    // Whether the engine refused a statement that is outside what it joins:
    // a table joined from two driving tables through WHERE comparisons, or
    // a RIGHT OUTER JOIN whose left side the links cannot nest under it
    // (one after an outer join and a comma table it names) or that follows
    // another RIGHT OUTER JOIN.
    static bool Refused(const std::string& sql, const EKXDBEngineError& e) {
        const std::string text = e.what();
        if (text.find("is the target of multiple join conditions") != std::string::npos) return true;
        return sql.find("RIGHT OUTER JOIN") != std::string::npos &&
               text.find("JOIN clause expression for table") != std::string::npos;
    }

    // With KX_SQLDIFF_DUMP set, the round's tables as statements for both
    // databases (to repeat a failure by hand).
    std::string Dump() const {
        if (std::getenv("KX_SQLDIFF_DUMP") == nullptr) return {};
        std::string out;
        for (int t = 0; t < kTables; ++t) {
            out += "\n!CREATE TABLE " + Name(t) + " (k INTEGER, s VARCHAR(5), n INTEGER, w VARCHAR(5))";
            if (!values_[t].empty()) out += "\n!INSERT INTO " + Name(t) + " VALUES " + values_[t];
        }
        return out;
    }

    // The rows sorted, at most 12 of them, and their number.
    static std::string Listed(std::vector<std::string> rows) {
        std::sort(rows.begin(), rows.end());
        std::string out = " " + std::to_string(rows.size());
        for (std::size_t i = 0; i < rows.size() && i < 12; ++i) out += "\n    " + rows[i];
        if (rows.size() > 12) out += "\n    ...";
        return out;
    }

    static bool SameRows(std::vector<std::string> a, std::vector<std::string> b) {
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        return a == b;
    }

    // Runs generated join-chain statements: each SELECT executed twice by
    // one prepared statement, each DELETE twice on a fresh copy; every
    // result against SQLite's (kind 0 rows, 1 COUNT(*), 2 DELETE).
    void RunChains(unsigned seed, int rounds, int perRound, int kind) {
        rng_.seed(seed);
        int statements = 0;
        int withRows = 0;
        int refused = 0;
        int failures = 0;
        for (round_ = 0; round_ < rounds && failures < 10; ++round_) {
            deleteTargetMade_ = false;
            MakeTables();
            for (int q = 0; q < perRound && failures < 10; ++q) {
                if (kind == 2) {
                    const int copied = Pick(kTables);
                    CopyForDelete(copied);
                    const Text2 sql = ChainDelete();
                    const std::string target = DeleteTarget();
                    const std::string all = "SELECT k, s, n, w FROM " + target;
                    try {
                        kxdb::TKXDBStatementManager s(db);
                        s.Prepare(sql.Engine);
                        for (int run = 0; run < 2 && failures < 10; ++run) {
                            kxdb::TKXDBCursor* none = nullptr;
                            std::string plan;
                            s.Execute(none, 0, nullptr, nullptr, false, plan);
                            sqlite_.Exec(sql.Sqlite);
                            const std::vector<std::string> mine = RecordRows(*db, target);
                            const std::vector<std::string> theirs = sqlite_.Rows(all);
                            if (!SameRows(mine, theirs)) {
                                ++failures;
                                ADD_FAILURE() << sql.Engine << "\n  SQLite: " << sql.Sqlite << "\n  run " << run + 1
                                              << ", engine rows left:" << Listed(mine)
                                              << "\n  SQLite rows left:" << Listed(theirs) << Dump();
                            }
                            if (run == 0 && theirs.size() != rows_[copied].size()) ++withRows;
                        }
                        ++statements;
                    } catch (const EKXDBEngineError& e) {
                        if (Refused(sql.Engine, e)) {
                            ++refused;
                            continue;
                        }
                        ++failures;
                        ADD_FAILURE() << sql.Engine << "\n  engine error " << e.ErrorCode() << ": " << e.what();
                    }
                    continue;
                }
                const Text2 sql = ChainSelect(kind == 1);
                std::vector<std::string> theirs;
                try {
                    theirs = sqlite_.Rows(sql.Sqlite);
                } catch (const std::exception& e) {
                    ++failures;
                    ADD_FAILURE() << "SQLite refused the translation: " << e.what();
                    continue;
                }
                try {
                    auto s = Parse(sql.Engine);
                    kxdb::TKXDBQueryManager& qm = *s->QueryManager;
                    qm.PrepareSelect();
                    for (int run = 0; run < 2; ++run) {
                        kxdb::TKXDBCursor* out = nullptr;
                        qm.ExecuteStatement(out);
                        std::vector<std::string> mine;
                        std::vector<std::uint8_t> rec(out->RecordSize());
                        out->SetToBegin();
                        while (out->GetNextRecord(rec.data()) == 0) {
                            std::string row;
                            int column = 0;
                            for (const kxdb::TKXDBResultField* f : qm.ResultFields) {
                                if (f->IsAggregatePart) continue;
                                row += (column++ ? "|" : "") + FieldText(*out, f->ResultFieldNo, rec.data());
                            }
                            mine.push_back(row);
                        }
                        if (!SameRows(mine, theirs)) {
                            ++failures;
                            ADD_FAILURE() << sql.Engine << "\n  SQLite: " << sql.Sqlite << "\n  run " << run + 1
                                          << ", engine rows:" << Listed(mine) << "\n  SQLite rows:" << Listed(theirs) << Dump();
                            break;
                        }
                    }
                    ++statements;
                    if (kind == 1 ? theirs != std::vector<std::string>{"0"} : !theirs.empty()) ++withRows;
                } catch (const EKXDBEngineError& e) {
                    if (Refused(sql.Engine, e)) {
                        ++refused;
                        continue;
                    }
                    ++failures;
                    ADD_FAILURE() << sql.Engine << "\n  engine error " << e.ErrorCode() << ": " << e.what();
                }
            }
        }
        EXPECT_EQ(failures, 0);
        // Nearly every statement is answered, not refused.
        EXPECT_GE(statements, rounds * perRound * 85 / 100) << refused << " refused";
        // Most statements have rows to compare (a DELETE: rows it deletes).
        EXPECT_GT(withRows, statements / (kind == 2 ? 5 : 3)) << withRows << " of " << statements;
    }

    std::mt19937 rng_;
    int round_ = 0;
    std::vector<SqlRow> rows_[kTables];
    std::string values_[kTables];
    bool deleteTargetMade_ = false;
    std::string privateDir_;
    SqliteDb sqlite_;
};

unsigned EnvNumber(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    return text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
}

TEST_F(SqliteDifferential, GeneratedStatementsGiveTheSameRowsAsSqlite) {
    rng_.seed(EnvNumber("KX_SQLDIFF_SEED", 20261214));
    const int rounds = static_cast<int>(EnvNumber("KX_SQLDIFF_ROUNDS", 6));
    int statements = 0;
    int withRows = 0;
    int failures = 0;
    int refused = 0;
    for (round_ = 0; round_ < rounds && failures < 10; ++round_) {
        MakeTables();
        for (int q = 0; q < 40 && failures < 10; ++q) {
            const Case c = Pick(4) == 0 ? SetCase() : SelectCase();
            std::vector<std::string> mine;
            std::vector<std::string> theirs;
            try {
                theirs = sqlite_.Rows(c.Sql.Sqlite);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "SQLite refused the translation: " << e.what();
                ++failures;
                continue;
            }
            try {
                mine = Engine(c.Sql.Engine);
            } catch (const EKXDBEngineError& e) {
                // The engine refuses a table joined from two driving tables
                // through WHERE comparisons; that statement is outside what
                // both engines share.
                if (std::string(e.what()).find("is the target of multiple join conditions") != std::string::npos) {
                    ++refused;
                    continue;
                }
                ADD_FAILURE() << c.Sql.Engine << "\n  engine error " << e.ErrorCode() << ": " << e.what();
                ++failures;
                continue;
            }
            ++statements;
            if (!theirs.empty()) ++withRows;
            const std::vector<std::string> myKeys = Keys(mine, c.OrderKeys);
            const std::vector<std::string> theirKeys = Keys(theirs, c.OrderKeys);
            bool same = myKeys == theirKeys;
            if (!c.Top) same = same && std::multiset<std::string>(mine.begin(), mine.end()) ==
                                           std::multiset<std::string>(theirs.begin(), theirs.end());
            if (!same) {
                ++failures;
                std::string a;
                std::string b;
                for (const std::string& r : mine) a += "\n    " + r;
                for (const std::string& r : theirs) b += "\n    " + r;
                ADD_FAILURE() << c.Sql.Engine << "\n  SQLite: " << c.Sql.Sqlite << "\n  engine rows:" << a
                              << "\n  SQLite rows:" << b;
            }
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GE(statements, rounds * 30) << refused << " refused";
    // Most statements must have rows to compare, not only empty results.
    EXPECT_GT(withRows, statements / 2) << withRows << " of " << statements;
}

// Chains of three or four tables with any mix of comma, INNER, LEFT OUTER
// and RIGHT OUTER joins, ONs of a join comparison and one-table conditions
// on either side in any order and grouping: the rows, COUNT(*), and the
// rows a DELETE leaves, each statement run twice.
TEST_F(SqliteDifferential, JoinChainsGiveTheRowsOfSqlite) {
    RunChains(EnvNumber("KX_SQLDIFF_SEED", 20261218), static_cast<int>(EnvNumber("KX_SQLDIFF_ROUNDS", 5)), 40, 0);
}

TEST_F(SqliteDifferential, JoinChainsCountAsSqlite) {
    RunChains(EnvNumber("KX_SQLDIFF_SEED", 20261219), static_cast<int>(EnvNumber("KX_SQLDIFF_ROUNDS", 5)), 40, 1);
}

TEST_F(SqliteDifferential, JoinChainsDeleteTheRowsOfSqlite) {
    RunChains(EnvNumber("KX_SQLDIFF_SEED", 20261220), static_cast<int>(EnvNumber("KX_SQLDIFF_ROUNDS", 4)), 30, 2);
}

}  // namespace sqlite_differential_test
}  // namespace
