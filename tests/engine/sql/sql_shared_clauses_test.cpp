// The clauses the statement parsers share: the FROM list of SELECT, UPDATE ...
// FROM and DELETE, their WHERE, and the keywords every statement reads. Each
// statement keeps what it accepts and its own errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/sql/sql_test_support.h"

using kxtest::SqlDump;
using kxtest::SqlError;

namespace {
namespace sql_shared_clauses_test {

using TreeCase = kxtest::SqlTreeCase;
using ErrorCase = kxtest::SqlErrorCase;

// Runs a statement that must parse and checks its whole dump. The class adds no state, so each
// case stands alone and a new one is just another TreeCase in the FromList or OptionalKeywords
// list. GoogleTest registers suites by the plain class name and ignores the namespaces around it,
// so another fixture with this name linked into the same test program would clash when the tests
// are registered.
class SharedClauseTrees : public ::testing::TestWithParam<TreeCase> {};
// The body runs once for each TreeCase of both lists. GoogleTest numbers the cases by their place
// in Values, giving names such as FromList/SharedClauseTrees.ParseIntoTree/0, so a case inserted
// in the middle shifts the numbers of those after it, and a test filter that names one by number
// then picks a different statement.
TEST_P(SharedClauseTrees, ParseIntoTree) {
    // The dump is compared as one text, so a case pins more than the clause it was written for: an
    // extra flag, a shifted column, another line order or a missing final newline fails it too.
    // Parts with nothing to show must be left out of the expected text: "SELECT a FROM t UNION
    // DISTINCT ..." has no flags line for its outer SELECT, while the set members below it print
    // "flags: live".
    EXPECT_EQ(SqlDump(GetParam().sql), GetParam().dump);
}

// Counterpart of SharedClauseTrees for statements that must be refused. Its lists are FromList,
// Where and MissingKeywords. FromList is also the name of a list for the tree fixture, which works
// because GoogleTest puts the list name in front of the suite name, so FromList/SharedClauseTrees
// and FromList/SharedClauseErrors remain distinct. A second FromList for this same fixture would
// collide.
class SharedClauseErrors : public ::testing::TestWithParam<ErrorCase> {};
// Every case expects exactly one error line: the number, what was wanted, what was found if there
// was something, the statement kind and the position as @line:column. Statements that parse belong
// in the tree lists, because nothing here describes a tree.
TEST_P(SharedClauseErrors, RaiseParseError) {
    // The column counts from 1. With a wrong word it is where that word starts: in "SELECT * FROM
    // a LEFT OUTER b" the b is character 28, hence @1:28. When the text simply ends, it is one
    // past the last character: "DELETE FROM a JOIN b" has 20 characters, hence @1:21. Editing a
    // statement in front of the error therefore means recounting its column.
    EXPECT_EQ(SqlError(GetParam().sql), GetParam().error);
}

// Table positions are columns in the full statement text. In the first case "SELECT * FROM ("
// takes 15 characters, so a is at 1:16. The same holds for a set member: in "SELECT * FROM t x
// UNION SELECT * FROM u COMMIT" the second SELECT starts at column 25, so u is at 1:39, although
// the member's own text line begins at SELECT. The "joins" flag also appears for a plain comma
// list such as "FROM t, u", which has no "join" line because there is no JOIN condition to print.
INSTANTIATE_TEST_SUITE_P(
    FromList, SharedClauseTrees,
    ::testing::Values(
        // The same FROM list in SELECT, DELETE and UPDATE: parentheses, outer joins, AS and plain
        // correlation names, a "," after a join. DELETE's references carry no position (JOIN tables
        // keep theirs); UPDATE's first reference is the target again, not a table of its own.
        TreeCase{"SELECT * FROM (a x LEFT OUTER JOIN b ON b.id = x.id), c AS z RIGHT JOIN d ON d.k = z.k, e",
                 "SELECT\n"
                 "text: SELECT * FROM (a x LEFT OUTER JOIN b ON b.id = x.id), c AS z RIGHT JOIN d ON d.k = z.k, e\n"
                 "flags: select-star joins\n"
                 "field 1: column * name= \"*\"\n"
                 "table 1: a in \\daten\\schule as x at 1:16\n"
                 "table 2: b in \\daten\\schule at 1:36\n"
                 "table 3: c in \\daten\\schule as z at 1:55\n"
                 "table 4: d in \\daten\\schule at 1:73\n"
                 "table 5: e in \\daten\\schule at 1:89\n"
                 "join left b on =(b.id,x.id)\n"
                 "join right d on =(d.k,z.k)\n"},
        TreeCase{"DELETE FROM (a x LEFT OUTER JOIN b ON b.id = x.id), c AS z RIGHT JOIN d ON d.k = z.k, e",
                 "DELETE\n"
                 "text: DELETE FROM (a x LEFT OUTER JOIN b ON b.id = x.id), c AS z RIGHT JOIN d ON d.k = z.k, e\n"
                 "flags: live joins\n"
                 "table 1: a in \\daten\\schule as x at 0:0\n"
                 "table 2: b in \\daten\\schule at 1:34\n"
                 "table 3: c in \\daten\\schule as z at 0:0\n"
                 "table 4: d in \\daten\\schule at 1:71\n"
                 "table 5: e in \\daten\\schule at 0:0\n"
                 "join left b on =(b.id,x.id)\n"
                 "join right d on =(d.k,z.k)\n"},
        TreeCase{"UPDATE a x SET v = 1 FROM (a x LEFT OUTER JOIN b ON b.id = x.id), c AS z RIGHT JOIN d ON "
                 "d.k = z.k, e",
                 "UPDATE\n"
                 "text: UPDATE a x SET v = 1 FROM (a x LEFT OUTER JOIN b ON b.id = x.id), c AS z RIGHT JOIN "
                 "d ON d.k = z.k, e\n"
                 "flags: live joins\n"
                 "table 1: a in \\daten\\schule as x at 1:8\n"
                 "table 2: b in \\daten\\schule at 1:48\n"
                 "table 3: c in \\daten\\schule as z at 1:67\n"
                 "table 4: d in \\daten\\schule at 1:85\n"
                 "table 5: e in \\daten\\schule at 1:101\n"
                 "join left b on =(b.id,x.id)\n"
                 "join right d on =(d.k,z.k)\n"
                 "column 1: v\n"
                 "value 1: 1 \"1\"\n"},
        // Words that end a reference in one statement name its correlation in another: COMMIT in a
        // SELECT (outside the source of an INSERT), ORDER, TOP and UNION after UPDATE and DELETE.
        TreeCase{"SELECT * FROM t COMMIT",
                 "SELECT\n"
                 "text: SELECT * FROM t COMMIT\n"
                 "flags: select-star\n"
                 "field 1: column * name= \"*\"\n"
                 "table 1: t in \\daten\\schule as COMMIT at 1:15\n"},
        TreeCase{"DELETE FROM t ORDER",
                 "DELETE\n"
                 "text: DELETE FROM t ORDER\n"
                 "flags: live\n"
                 "table 1: t in \\daten\\schule as ORDER at 0:0\n"},
        TreeCase{"DELETE FROM t TOP",
                 "DELETE\n"
                 "text: DELETE FROM t TOP\n"
                 "flags: live\n"
                 "table 1: t in \\daten\\schule as TOP at 0:0\n"},
        TreeCase{"UPDATE t SET a = 1 FROM t, u UNION",
                 "UPDATE\n"
                 "text: UPDATE t SET a = 1 FROM t, u UNION\n"
                 "flags: live joins\n"
                 "table 1: t in \\daten\\schule at 1:8\n"
                 "table 2: u in \\daten\\schule as UNION at 1:28\n"
                 "column 1: a\n"
                 "value 1: 1 \"1\"\n"},
        // ... and the same words where they end the reference.
        TreeCase{"SELECT * FROM t TOP 5",
                 "SELECT\n"
                 "text: SELECT * FROM t TOP 5\n"
                 "flags: select-star\n"
                 "field 1: column * name= \"*\"\n"
                 "table 1: t in \\daten\\schule at 1:15\n"
                 "top: 5\n"},
        TreeCase{"DELETE FROM t COMMIT FLUSH",
                 "DELETE\n"
                 "text: DELETE FROM t COMMIT FLUSH\n"
                 "flags: live flush\n"
                 "table 1: t in \\daten\\schule at 0:0\n"},
        TreeCase{"SELECT * FROM t x UNION SELECT * FROM u COMMIT",
                 "SELECT\n"
                 "text: SELECT * FROM t x UNION SELECT * FROM u COMMIT\n"
                 "flags: select-star\n"
                 "field 1: column * name= \"*\"\n"
                 "table 1: t in \\daten\\schule as x at 1:15\n"
                 "set 1:\n"
                 "  UNION SELECT\n"
                 "  text: SELECT * FROM u COMMIT\n"
                 "  flags: live select-star\n"
                 "  field 1: column * name= \"*\"\n"
                 "  table 1: u in \\daten\\schule as COMMIT at 1:39\n"},
        // UPDATE's first FROM reference is compared by its table name alone: a table of the same
        // name in another database is taken as the target (kept as it is).
        TreeCase{"UPDATE t SET a = 1 FROM Memory\\t",
                 "UPDATE\n"
                 "text: UPDATE t SET a = 1 FROM Memory\\t\n"
                 "flags: live\n"
                 "table 1: t in \\daten\\schule at 1:8\n"
                 "column 1: a\n"
                 "value 1: 1 \"1\"\n"},
        // The target again in parentheses with its joins; its EXCLUSIVE applies to the target.
        TreeCase{"UPDATE t SET a = 1 FROM (T AS t EXCLUSIVE LEFT JOIN u ON u.id = t.id)",
                 "UPDATE\n"
                 "text: UPDATE t SET a = 1 FROM (T AS t EXCLUSIVE LEFT JOIN u ON u.id = t.id)\n"
                 "flags: live joins\n"
                 "table 1: t in \\daten\\schule exclusive at 1:8\n"
                 "table 2: u in \\daten\\schule at 1:53\n"
                 "join left u on =(u.id,t.id)\n"
                 "column 1: a\n"
                 "value 1: 1 \"1\"\n"},
        // An empty bracketed name is taken as an empty correlation name by SELECT, DELETE and
        // UPDATE's target, but left unread after UPDATE's first FROM reference (kept as they are).
        TreeCase{"SELECT * FROM t []",
                 "SELECT\n"
                 "text: SELECT * FROM t []\n"
                 "flags: select-star\n"
                 "field 1: column * name= \"*\"\n"
                 "table 1: t in \\daten\\schule as  at 1:15\n"},
        TreeCase{"DELETE FROM t AS []",
                 "DELETE\n"
                 "text: DELETE FROM t AS []\n"
                 "flags: live\n"
                 "table 1: t in \\daten\\schule as  at 0:0\n"},
        TreeCase{"UPDATE t [] SET a = 1",
                 "UPDATE\n"
                 "text: UPDATE t [] SET a = 1\n"
                 "flags: live\n"
                 "table 1: t in \\daten\\schule as  at 1:8\n"
                 "column 1: a\n"
                 "value 1: 1 \"1\"\n"},
        TreeCase{"UPDATE t x SET a = 1 FROM t x, u",
                 "UPDATE\n"
                 "text: UPDATE t x SET a = 1 FROM t x, u\n"
                 "flags: live joins\n"
                 "table 1: t in \\daten\\schule as x at 1:8\n"
                 "table 2: u in \\daten\\schule at 1:32\n"
                 "column 1: a\n"
                 "value 1: 1 \"1\"\n"}));

// The same WHERE with nested sub-queries and a parameter after the head of
// each statement: the sub-query trees are alike, their positions shifted by
// the head's length.
constexpr const char* kWhere = " WHERE x.v IN (SELECT s.id FROM s WHERE s.k NOT IN (SELECT k FROM q)) AND x.w > ?";

// Builds the end of the expected dump, from the "where:" line to the last line, for kWhere placed
// after a head of headLength characters. Only the positions of the tables s and q depend on the
// head; all the rest is fixed text. Any change to kWhere has to be carried over here by hand: the
// printed condition, both sub-query texts, and the column offsets 33 and 67.
std::string WhereDump(std::size_t headLength) {
    // Turns a column counted from 1 within kWhere into a position in the whole statement by adding
    // the head's length. With the 17 characters of "SELECT * FROM a x", s at column 33 becomes
    // 1:50 and q at column 67 becomes 1:84. The line number is fixed at 1, so neither the head nor
    // kWhere may contain a line break.
    const auto at = [&](std::size_t column) { return "1:" + std::to_string(headLength + column); };
    // Neighbouring literals without a + are joined by the compiler first; each + then has a
    // std::string on one side, because at() returns one. Sub-query numbers restart inside each
    // sub-query, so the inner one is again "subquery 1", indented two more spaces per level. Both
    // sub-queries expect "order-by implicit-order" and an order by position 1 although neither
    // text contains ORDER BY. The single ? is expected as ?1.
    return "where: AND(IN(x.v,subquery 1),>(x.w,?1))\n"
           "subquery 1:\n"
           "  SELECT (in sub-query)\n"
           "  text: SELECT s.id FROM s WHERE s.k NOT IN (SELECT k FROM q)\n"
           "  flags: live where order-by implicit-order\n"
           "  field 1: column s.id name=id \"s.id\"\n"
           "  table 1: s in \\daten\\schule at " + at(33) + "\n"
           "  where: NOT IN(s.k,subquery 1)\n"
           "  order 1: position 1 \"1\"\n"
           "  subquery 1:\n"
           "    SELECT (in sub-query)\n"
           "    text: SELECT k FROM q\n"
           "    flags: live order-by implicit-order\n"
           "    field 1: column k name=k \"k\"\n"
           "    table 1: q in \\daten\\schule at " + at(67) + "\n"
           "    order 1: position 1 \"1\"\n";
}

// One statement for the shared WHERE, split into the pieces that differ between statement kinds.
// The test joins head and kWhere into the SQL, and builds the expected dump from kind, the echoed
// text, lines and WhereDump, so the long sub-query part exists once and no case has to spell out
// shifted columns.
struct WhereCase {
    // The statement up to its WHERE, on one line and without a trailing space, since kWhere begins
    // with one; a second space would still be counted in the length but would also show up in the
    // echoed text. It should give its table the correlation name x, because the conditions of
    // kWhere refer to x.v and x.w.
    const char* head;
    // First line of the expected dump, written without a newline because the test adds it together
    // with the "text: " label. It names the outer statement only; the sub-queries print their own
    // SELECT lines from WhereDump.
    const char* kind;
    // Each line needs its own final newline, the last one included, because WhereDump's text is
    // appended directly after it. The flags must list "where": "DELETE FROM a x" with this clause
    // expects "live where", while the DELETE trees in FromList, which have no WHERE, show "live"
    // without it.
    const char* lines;  // the dump's lines between the text and the WHERE
};
// GoogleTest calls this to show the parameter of a case, for instance when it fails. It is found
// through the namespace of its argument, so it has to stay in the same namespace as WhereCase.
// Without it GoogleTest would fall back to printing the bytes of the struct, which here are three
// pointers and say nothing about the statement.
void PrintTo(const WhereCase& c, std::ostream* os) { *os << c.head; }

// Needs a fixture of its own because TestWithParam is tied to one parameter type, and these cases
// are WhereCase pieces and not finished pairs of SQL and dump. The test may still be called
// ParseIntoTree as in SharedClauseTrees, since the suite name keeps the two apart.
class SharedWhereTrees : public ::testing::TestWithParam<WhereCase> {};
// Checks that the same WHERE gives the same tree behind SELECT, UPDATE and DELETE. Since all cases
// take their ending from WhereDump, a failure in only one of them points to that statement's own
// handling, while a failure in all of them points to the shared clause or to WhereDump itself.
TEST_P(SharedWhereTrees, ParseIntoTree) {
    const WhereCase& c = GetParam();
    // The conversion to std::string is required, as two const char* values cannot be added. The
    // joined text is kept in a variable because it is used twice: as the input and as the expected
    // "text:" line, which repeats the complete statement including the WHERE.
    const std::string sql = std::string(c.head) + kWhere;
    // The pieces follow the order of the dump: kind, text, the head's own lines, then the
    // condition and its sub-queries. The length passed on is that of the head alone, not of sql,
    // because WhereDump's offsets already count from the start of kWhere, its leading space
    // included. strlen leaves out the terminating zero, so the 15 characters of "DELETE FROM a x"
    // put s at 15 + 33 = 48, that is 1:48.
    EXPECT_EQ(SqlDump(sql), std::string(c.kind) + "\ntext: " + sql + "\n" + c.lines + WhereDump(std::strlen(c.head)));
}

// The heads have different lengths on purpose-relevant columns: 17 characters for SELECT, 20 for
// UPDATE and 15 for DELETE, so s is expected at 1:50, 1:53 and 1:48, and a position not counted
// from the start of the whole statement would show. DELETE's own table has position 0:0, yet the
// tables of its sub-queries carry real positions, because those are read as SELECTs. A new
// statement kind needs one more WhereCase and no change to WhereDump.
INSTANTIATE_TEST_SUITE_P(
    Statements, SharedWhereTrees,
    ::testing::Values(WhereCase{"SELECT * FROM a x", "SELECT",
                                "flags: select-star where\n"
                                "field 1: column * name= \"*\"\n"
                                "table 1: a in \\daten\\schule as x at 1:15\n"},
                      WhereCase{"UPDATE a x SET v = 1", "UPDATE",
                                "flags: live where\n"
                                "table 1: a in \\daten\\schule as x at 1:8\n"
                                "column 1: v\n"
                                "value 1: 1 \"1\"\n"},
                      WhereCase{"DELETE FROM a x", "DELETE",
                                "flags: live where\n"
                                "table 1: a in \\daten\\schule as x at 0:0\n"}));

// Every optional keyword taken where it is written, in every statement kind.
INSTANTIATE_TEST_SUITE_P(
    OptionalKeywords, SharedClauseTrees,
    ::testing::Values(
        TreeCase{"select distinct a from t where a > 1 group by a having count(a) > 1 order by a descending "
                 "nocase top 3",
                 "SELECT\n"
                 "text: select distinct a from t where a > 1 group by a having count(a) > 1 order by a "
                 "descending nocase top 3\n"
                 "flags: distinct where group-by having order-by order-nocase\n"
                 "field 1: column a name=a \"a\"\n"
                 "table 1: t in \\daten\\schule at 1:24\n"
                 "where: >(a,1)\n"
                 "group 1: column a \"a\"\n"
                 "having: >(COUNT(a),1)\n"
                 "order 1: column a desc \"a descending\"\n"
                 "top: 3\n"},
        TreeCase{"SELECT a FROM t UNION DISTINCT SELECT a FROM u EXCEPT ALL SELECT a FROM v",
                 "SELECT\n"
                 "text: SELECT a FROM t UNION DISTINCT SELECT a FROM u EXCEPT ALL SELECT a FROM v\n"
                 "field 1: column a name=a \"a\"\n"
                 "table 1: t in \\daten\\schule at 1:15\n"
                 "set 1:\n"
                 "  UNION SELECT\n"
                 "  text: SELECT a FROM u\n"
                 "  flags: live\n"
                 "  field 1: column a name=a \"a\"\n"
                 "  table 1: u in \\daten\\schule at 1:46\n"
                 "set 2:\n"
                 "  EXCEPT ALL SELECT\n"
                 "  text: SELECT a FROM v\n"
                 "  flags: live\n"
                 "  field 1: column a name=a \"a\"\n"
                 "  table 1: v in \\daten\\schule at 1:73\n"},
        TreeCase{"SELECT a FROM t LOCALE CODE 0 ENCRYPTED WITH 'x' NOJOINOPTIMIZE JOINOPTIMIZECOSTS "
                 "NOWHEREJOINS",
                 "SELECT\n"
                 "text: SELECT a FROM t LOCALE CODE 0 ENCRYPTED WITH 'x' NOJOINOPTIMIZE JOINOPTIMIZECOSTS "
                 "NOWHEREJOINS\n"
                 "flags: nojoinoptimize joinoptimizecosts nowherejoins\n"
                 "field 1: column a name=a \"a\"\n"
                 "table 1: t in \\daten\\schule at 1:15\n"
                 "locale: 0\n"
                 "encrypted: with password\n"},
        TreeCase{"INSERT INTO t (a, b) VALUES (1, 2) COMMIT FLUSH",
                 "INSERT\n"
                 "text: INSERT INTO t (a, b) VALUES (1, 2) COMMIT FLUSH\n"
                 "flags: live flush\n"
                 "table 1: t in \\daten\\schule at 1:13\n"
                 "column 1: a\n"
                 "column 2: b\n"
                 "value 1: 1 \"1\"\n"
                 "value 2: 2 \"2\"\n"},
        TreeCase{"CREATE TABLE t (a VARCHAR(10) DESCRIPTION 'x' NOT NULL DEFAULT 'y' CHARCASE lower "
                 "COMPRESS 3, UNIQUE NOCASE PRIMARY KEY (a DESC) COMPRESS trailbyte NOKEYSTATS TEXT INDEX "
                 "(a) STOP WORDS 'der die' SPACE CHARS ' ' INCLUDE CHARS 'a' INDEX PAGE SIZE 8192 BLOB "
                 "BLOCK SIZE 512 USER MINOR VERSION 2 LAST AUTOINC 7)",
                 "CREATE TABLE\n"
                 "text: CREATE TABLE t (a VARCHAR(10) DESCRIPTION 'x' NOT NULL DEFAULT 'y' CHARCASE lower "
                 "COMPRESS 3, UNIQUE NOCASE PRIMARY KEY (a DESC) COMPRESS trailbyte NOKEYSTATS TEXT INDEX "
                 "(a) STOP WORDS 'der die' SPACE CHARS ' ' INCLUDE CHARS 'a' INDEX PAGE SIZE 8192 BLOB "
                 "BLOCK SIZE 512 USER MINOR VERSION 2 LAST AUTOINC 7)\n"
                 "flags: live alter-required\n"
                 "target: t\n"
                 "column 1: a type 1/0 size 10 description 'x' not-null default 'y' charcase lower compress 3\n"
                 "index 1: (no name) unique nocase keys(a desc) compress trailbyte nokeystats at 1:95\n"
                 "text index: (no name) keys(a) at 1:165\n"
                 "stop words: der|die\n"
                 "space chars: ' '\n"
                 "include chars: 'a'\n"
                 "index page size: 8192\n"
                 "blob block size: 512\n"
                 "user minor version: 2\n"
                 "last autoinc: 7\n"},
        TreeCase{"ALTER TABLE IF EXISTS t ADD COLUMN IF NOT EXISTS a INTEGER AT 1, REDEFINE b c VARCHAR(5), "
                 "DROP COLUMN IF EXISTS d, DROP CONSTRAINT k PRIMARY KEY NOBACKUP",
                 "ALTER TABLE\n"
                 "text: ALTER TABLE IF EXISTS t ADD COLUMN IF NOT EXISTS a INTEGER AT 1, REDEFINE b c "
                 "VARCHAR(5), DROP COLUMN IF EXISTS d, DROP CONSTRAINT k PRIMARY KEY NOBACKUP\n"
                 "flags: live if-exists nobackup\n"
                 "target: t\n"
                 "column 1: a add if-not-exists type 6/0 at 1\n"
                 "column 2: b -> c redefine type 1/0 size 5\n"
                 "column 3: d drop if-exists\n"
                 "index 1: (no name) drop keys() at 1:121\n"},
        TreeCase{"CREATE UNIQUE NOCASE INDEX IF NOT EXISTS ix ON t (a ASCENDING, b DESC) COMPRESS none "
                 "NOKEYSTATS",
                 "CREATE INDEX\n"
                 "text: CREATE UNIQUE NOCASE INDEX IF NOT EXISTS ix ON t (a ASCENDING, b DESC) COMPRESS "
                 "none NOKEYSTATS\n"
                 "flags: live create-unique if-not-exists\n"
                 "target: t\n"
                 "index 1: ix unique nocase keys(a, b desc) nokeystats at 1:15\n"},
        TreeCase{"EXPORT TABLE IF EXISTS t EXCLUSIVE TO x DELIMITER ';' WITH HEADERS COLUMNS (a, b) DATE "
                 "'yyyy' TIME 'hh' DECIMAL ','",
                 "EXPORT TABLE\n"
                 "text: EXPORT TABLE IF EXISTS t EXCLUSIVE TO x DELIMITER ';' WITH HEADERS COLUMNS (a, b) "
                 "DATE 'yyyy' TIME 'hh' DECIMAL ','\n"
                 "flags: live if-exists exclusive headers\n"
                 "target: t\n"
                 "file: x\n"
                 "delimiter: ';'\n"
                 "columns: a, b\n"
                 "formats: date 'yyyy' time 'hh' decimal ','\n"},
        TreeCase{"IMPORT TABLE t FROM x",
                 "IMPORT TABLE\n"
                 "text: IMPORT TABLE t FROM x\n"
                 "flags: live\n"
                 "target: t\n"
                 "file: x\n"
                 "delimiter: ','\n"
                 "formats: date 'yyyy-mm-dd' time 'hh:mm:ss.zzz ampm' decimal '.'\n"},
        TreeCase{"OPTIMIZE TABLE t ON ix NOBACKUP",
                 "OPTIMIZE TABLE\n"
                 "text: OPTIMIZE TABLE t ON ix NOBACKUP\n"
                 "flags: live nobackup\n"
                 "target: t\n"
                 "index name: ix\n"},
        TreeCase{"REPAIR TABLE t FORCEINDEXREBUILD",
                 "REPAIR TABLE\n"
                 "text: REPAIR TABLE t FORCEINDEXREBUILD\n"
                 "flags: live forceindexrebuild\n"
                 "target: t\n"},
        TreeCase{"START TRANSACTION WITH a, Memory\\b",
                 "START TRANSACTION\n"
                 "text: START TRANSACTION WITH a, Memory\\b\n"
                 "flags: live\n"
                 "with tables: a, Memory\\b\n"},
        TreeCase{"COMMIT WORK FLUSH",
                 "COMMIT\n"
                 "text: COMMIT WORK FLUSH\n"
                 "flags: live flush\n"},
        TreeCase{"ROLLBACK WORK",
                 "ROLLBACK\n"
                 "text: ROLLBACK WORK\n"
                 "flags: live\n"},
        TreeCase{"SELECT @@IDENTITY",
                 "SELECT\n"
                 "text: SELECT @@IDENTITY\n"
                 "flags: identity\n"}));

// Most errors are repeated per statement because the statement kind and the column differ even
// where the clause is the same. FULL is refused after a finished ON condition, as an invalid
// expression and not as the start of another join. For UPDATE, a correlation name after the first
// FROM reference must agree with the target: "UPDATE a ... FROM a x" fails at x since the target
// has no such name, while the tree case "FROM (T AS t ..." passes for target t. In "FROM a, a" the
// first a is the target again, so the second one collides with the target at 1:8.
INSTANTIATE_TEST_SUITE_P(
    FromList, SharedClauseErrors,
    ::testing::Values(
        // Each JOIN clause error in SELECT, DELETE and UPDATE ... FROM.
        ErrorCase{"SELECT * FROM a LEFT OUTER b",
                  "11949 Expected JOIN but instead found b in SELECT SQL statement @1:28"},
        ErrorCase{"DELETE FROM a LEFT OUTER b",
                  "11949 Expected JOIN but instead found b in DELETE SQL statement @1:26"},
        ErrorCase{"UPDATE a SET v = 1 FROM a LEFT OUTER b",
                  "11949 Expected JOIN but instead found b in UPDATE SQL statement @1:38"},
        ErrorCase{"SELECT * FROM a INNER b",
                  "11949 Expected JOIN but instead found b in SELECT SQL statement @1:23"},
        ErrorCase{"DELETE FROM a JOIN b",
                  "11949 Missing ON in DELETE SQL statement @1:21"},
        ErrorCase{"UPDATE a SET v = 1 FROM a JOIN b x WHERE",
                  "11949 Expected ON but instead found WHERE in UPDATE SQL statement @1:36"},
        ErrorCase{"SELECT * FROM a JOIN b ON a.x = b.x FULL",
                  "11949 Invalid expression FULL found in SELECT SQL statement @1:37"},
        ErrorCase{"DELETE FROM a JOIN b ON a.x = b.x FULL JOIN c ON 1 = 1",
                  "11949 Invalid expression FULL found in DELETE SQL statement @1:35"},
        ErrorCase{"UPDATE a SET v = 1 FROM a JOIN b ON a.x = b.x FULL",
                  "11949 Invalid expression FULL found in UPDATE SQL statement @1:47"},
        ErrorCase{"SELECT * FROM ((a JOIN b ON a.x = b.x)",
                  "11949 Missing ) in SELECT SQL statement @1:39"},
        ErrorCase{"DELETE FROM ((a JOIN b ON a.x = b.x)",
                  "11949 Missing ) in DELETE SQL statement @1:37"},
        ErrorCase{"UPDATE a SET v = 1 FROM ((a JOIN b ON a.x = b.x)",
                  "11949 Missing ) in UPDATE SQL statement @1:49"},
        // Parentheses around a single table stay open: the ")" ends the statement.
        ErrorCase{"SELECT * FROM (a), b",
                  "11949 Expected end of statement but instead found ) in SELECT SQL statement @1:17"},
        ErrorCase{"DELETE FROM (a), b",
                  "11949 Expected end of statement but instead found ) in DELETE SQL statement @1:15"},
        ErrorCase{"UPDATE a SET v = 1 FROM (a), b",
                  "11949 Expected end of statement but instead found ) in UPDATE SQL statement @1:27"},
        ErrorCase{"SELECT * FROM a, b AS",
                  "11949 Missing table correlation name in SELECT SQL statement @1:22"},
        ErrorCase{"DELETE FROM a, b AS",
                  "11949 Missing table correlation name in DELETE SQL statement @1:20"},
        ErrorCase{"UPDATE a SET v = 1 FROM a AS",
                  "11949 Missing table correlation name in UPDATE SQL statement @1:29"},
        ErrorCase{"UPDATE a SET v = 1 FROM a, b AS 'x'",
                  "11949 Expected table correlation name but instead found 'x' in UPDATE SQL statement @1:33"},
        // Duplicate names: at the other reference's position (a JOIN table keeps its own in DELETE).
        ErrorCase{"SELECT * FROM a JOIN b x ON 1 = 1, c x",
                  "11949 Duplicate table or table correlation name x in SELECT SQL statement @1:22"},
        ErrorCase{"DELETE FROM a JOIN b x ON 1 = 1, c x",
                  "11949 Duplicate table or table correlation name x in DELETE SQL statement @1:20"},
        ErrorCase{"UPDATE a SET v = 1 FROM a JOIN b x ON 1 = 1, c x",
                  "11949 Duplicate table or table correlation name x in UPDATE SQL statement @1:32"},
        ErrorCase{"UPDATE a SET v = 1 FROM a, a",
                  "11949 Duplicate table or table correlation name a in UPDATE SQL statement @1:8"},
        // UPDATE's first FROM reference must be the target; the error shows the name's first word.
        ErrorCase{"UPDATE a SET v = 1 FROM Memory\\b",
                  "11949 Expected UPDATE table name but instead found Memory in UPDATE SQL statement @1:25"},
        ErrorCase{"UPDATE t SET a = 1 FROM t AS []",
                  "11949 Expected end of statement but instead found [] in UPDATE SQL statement @1:30"},
        ErrorCase{"UPDATE a SET v = 1 FROM a x",
                  "11949 Expected UPDATE table correlation name but instead found x in UPDATE SQL statement "
                  "@1:27"},
        ErrorCase{"UPDATE a SET v = 1 FROM a AS x",
                  "11949 Expected UPDATE table correlation name but instead found x in UPDATE SQL statement "
                  "@1:30"},
        // No sub-query in an ON condition, in any statement.
        ErrorCase{"SELECT * FROM a JOIN b ON a.x IN (SELECT y FROM c)",
                  "11949 Invalid expression SELECT found in SELECT SQL statement @1:35"},
        ErrorCase{"DELETE FROM a JOIN b ON a.x IN (SELECT y FROM c)",
                  "11949 Invalid expression SELECT found in DELETE SQL statement @1:33"},
        // A word that names a correlation in one statement is a clause in another.
        ErrorCase{"SELECT * FROM a ORDER",
                  "11949 Missing BY in SELECT SQL statement @1:22"},
        ErrorCase{"DELETE FROM a ORDER BY a",
                  "11949 Expected end of statement but instead found BY in DELETE SQL statement @1:21"},
        ErrorCase{"DELETE FROM a GROUP BY a",
                  "11949 Expected end of statement but instead found BY in DELETE SQL statement @1:21"},
        ErrorCase{"SELECT * FROM a COMMIT FLUSH",
                  "11949 Expected end of statement but instead found FLUSH in SELECT SQL statement @1:24"}));

// Columns inside sub-queries still count from the start of the outer statement. The three nested
// cases differ only in their heads of 15, 18 and 13 characters, so the same ")" is reported at
// 1:70, 1:73 and 1:68, each time in a SELECT statement, whatever the outer kind is. The UPDATE
// case ending in COMMIT is the one that proves the context is restored: its error comes after the
// sub-query has closed and must say UPDATE again. The SELECT case ending in GROUP cannot show
// this, as both levels have the same name.
INSTANTIATE_TEST_SUITE_P(
    Where, SharedClauseErrors,
    ::testing::Values(
        // WHERE: a missing condition, an error inside a nested sub-query (named by the sub-query),
        // the statement's own context back after the sub-query, one WHERE only.
        ErrorCase{"SELECT * FROM a WHERE",
                  "11949 Missing expression in SELECT SQL statement @1:22"},
        ErrorCase{"UPDATE a SET v = 1 WHERE",
                  "11949 Missing expression in UPDATE SQL statement @1:25"},
        ErrorCase{"DELETE FROM a WHERE",
                  "11949 Missing expression in DELETE SQL statement @1:20"},
        ErrorCase{"SELECT * FROM a WHERE x IN (SELECT y FROM b WHERE z IN (SELECT w FROM))",
                  "11949 Expected table name but instead found ) in SELECT SQL statement @1:70"},
        ErrorCase{"UPDATE a SET v = 1 WHERE x IN (SELECT y FROM b WHERE z IN (SELECT w FROM))",
                  "11949 Expected table name but instead found ) in SELECT SQL statement @1:73"},
        ErrorCase{"DELETE FROM a WHERE x IN (SELECT y FROM b WHERE z IN (SELECT w FROM))",
                  "11949 Expected table name but instead found ) in SELECT SQL statement @1:68"},
        ErrorCase{"SELECT * FROM a WHERE x IN (SELECT y FROM b) GROUP",
                  "11949 Missing BY in SELECT SQL statement @1:51"},
        ErrorCase{"UPDATE a SET v = 1 WHERE x IN (SELECT y FROM b) COMMIT",
                  "11949 Missing INTERVAL and/or FLUSH in UPDATE SQL statement @1:55"},
        ErrorCase{"DELETE FROM a WHERE x IN (SELECT y FROM b WHERE SUM(y) > 1)",
                  "11949 Invalid expression SUM found in SELECT SQL statement @1:49"},
        ErrorCase{"UPDATE a SET v = 1 WHERE x = 1 WHERE y = 2",
                  "11949 Expected end of statement but instead found WHERE in UPDATE SQL statement @1:32"}));

// The statement named in the error depends on how much has been read. INSERT, UPDATE and DELETE
// are named from their first word on, but CREATE, DROP, START and EMPTY give only "SQL statement"
// until their second word is known; "CREATE UNIQUE NOCASE ix" is reported as CREATE UNIQUE. Where
// several words would fit, the message lists them all, as in "TABLE or INDEX". Some cases check
// the opposite, that nothing may follow a complete statement: WORK is taken once after COMMIT or
// ROLLBACK, so the second WORK is what the error names.
INSTANTIATE_TEST_SUITE_P(
    MissingKeywords, SharedClauseErrors,
    ::testing::Values(
        // A missing keyword or symbol, per statement kind: the statement's own words and context, at
        // the end of the text the "Missing" form.
        ErrorCase{"SELECT @",
                  "11949 Missing @ in SELECT SQL statement @1:9"},
        ErrorCase{"SELECT @@",
                  "11949 Missing IDENTITY in SELECT SQL statement @1:10"},
        ErrorCase{"SELECT a FROM t UNION ALL a",
                  "11949 Expected SELECT but instead found a in SELECT SQL statement @1:27"},
        ErrorCase{"SELECT a FROM t ENCRYPTED WITH",
                  "11949 Missing String in SELECT SQL statement @1:31"},
        ErrorCase{"SELECT a FROM t LOCALE CODE",
                  "11949 Missing locale code in SELECT SQL statement @1:28"},
        ErrorCase{"SELECT a FROM t ORDER",
                  "11949 Missing BY in SELECT SQL statement @1:22"},
        ErrorCase{"SELECT a FROM t GROUP",
                  "11949 Missing BY in SELECT SQL statement @1:22"},
        ErrorCase{"(SELECT a FROM t) x",
                  "11949 Expected end of statement but instead found x in SELECT SQL statement @1:19"},
        ErrorCase{"INSERT",
                  "11949 Missing INTO in INSERT SQL statement @1:7"},
        ErrorCase{"INSERT INTO",
                  "11949 Missing table name in INSERT SQL statement @1:12"},
        ErrorCase{"INSERT INTO t (a",
                  "11949 Missing ) in INSERT SQL statement @1:17"},
        ErrorCase{"INSERT INTO t VALUES (1",
                  "11949 Missing ) in INSERT SQL statement @1:24"},
        ErrorCase{"INSERT INTO t VALUES (1) COMMIT INTERVAL",
                  "11949 Missing Integer in INSERT SQL statement @1:41"},
        ErrorCase{"UPDATE",
                  "11949 Missing table name in UPDATE SQL statement @1:7"},
        ErrorCase{"UPDATE t",
                  "11949 Missing SET in UPDATE SQL statement @1:9"},
        ErrorCase{"UPDATE t SET a",
                  "11949 Missing = in UPDATE SQL statement @1:15"},
        ErrorCase{"UPDATE t SET a = 1 FROM",
                  "11949 Missing table name in UPDATE SQL statement @1:24"},
        ErrorCase{"DELETE",
                  "11949 Missing FROM in DELETE SQL statement @1:7"},
        ErrorCase{"DELETE FROM",
                  "11949 Missing table name in DELETE SQL statement @1:12"},
        ErrorCase{"DELETE FROM t COMMIT INTERVAL 1 FLUSH NOJOINOPTIMIZE x",
                  "11949 Expected end of statement but instead found x in DELETE SQL statement @1:54"},
        ErrorCase{"CREATE",
                  "11949 Missing TABLE, INDEX, UNIQUE, or NOCASE in SQL statement @1:7"},
        ErrorCase{"CREATE TABLE IF NOT t (a INTEGER)",
                  "11949 Expected EXISTS but instead found t in CREATE TABLE SQL statement @1:21"},
        ErrorCase{"CREATE TABLE t (a INTEGER BLOB BLOCK 512)",
                  "11949 Expected SIZE but instead found 512 in CREATE TABLE SQL statement @1:38"},
        ErrorCase{"CREATE TABLE t (a INTEGER INDEX PAGE 512)",
                  "11949 Expected SIZE but instead found 512 in CREATE TABLE SQL statement @1:38"},
        ErrorCase{"CREATE TABLE t (a INTEGER USER MINOR 2)",
                  "11949 Expected VERSION but instead found 2 in CREATE TABLE SQL statement @1:38"},
        ErrorCase{"CREATE TABLE t (a INTEGER LAST AUTOINC x)",
                  "11949 Expected Integer but instead found x in CREATE TABLE SQL statement @1:40"},
        ErrorCase{"CREATE TABLE t (a INTEGER TEXT INDEX (a) INCLUDE 'x')",
                  "11949 Expected CHARS but instead found 'x' in CREATE TABLE SQL statement @1:50"},
        ErrorCase{"CREATE TABLE t (a INTEGER TEXT INDEX a)",
                  "11949 Expected ( but instead found a in CREATE TABLE SQL statement @1:38"},
        ErrorCase{"CREATE TABLE t (a INTEGER CHARCASE",
                  "11949 Missing UPPER, LOWER, or NOCHANGE in CREATE TABLE SQL statement @1:35"},
        ErrorCase{"CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS",
                  "11949 Missing FULL, DUPBYTE, TRAILBYTE, or NONE in CREATE TABLE SQL statement @1:52"},
        ErrorCase{"CREATE TABLE t (a INTEGER, CONSTRAINT k KEY (a))",
                  "11949 Expected PRIMARY but instead found KEY in CREATE TABLE SQL statement @1:41"},
        ErrorCase{"CREATE TABLE t (a INTEGER ENCRYPTED 'x')",
                  "11949 Expected WITH but instead found 'x' in CREATE TABLE SQL statement @1:37"},
        ErrorCase{"CREATE UNIQUE NOCASE ix ON t (a)",
                  "11949 Expected INDEX but instead found ix in CREATE UNIQUE SQL statement @1:22"},
        ErrorCase{"CREATE INDEX IF EXISTS ix ON t (a)",
                  "11949 Expected NOT but instead found EXISTS in CREATE INDEX SQL statement @1:17"},
        ErrorCase{"CREATE INDEX ix ON t a",
                  "11949 Expected ( but instead found a in CREATE INDEX SQL statement @1:22"},
        ErrorCase{"CREATE INDEX ix ON t (a",
                  "11949 Missing ) in CREATE INDEX SQL statement @1:24"},
        ErrorCase{"ALTER TABLE t ADD COLUMN IF NOT a INTEGER",
                  "11949 Expected EXISTS but instead found a in ALTER TABLE SQL statement @1:33"},
        ErrorCase{"ALTER TABLE t DROP CONSTRAINT k KEY",
                  "11949 Expected PRIMARY but instead found KEY in ALTER TABLE SQL statement @1:33"},
        ErrorCase{"ALTER TABLE t DROP PRIMARY",
                  "11949 Missing KEY in ALTER TABLE SQL statement @1:27"},
        ErrorCase{"ALTER TABLE t REDEFINE IF a INTEGER",
                  "11949 Expected EXISTS but instead found a in ALTER TABLE SQL statement @1:27"},
        ErrorCase{"DROP",
                  "11949 Missing TABLE or INDEX in SQL statement @1:5"},
        ErrorCase{"DROP INDEX IF NOT EXISTS t.i",
                  "11949 Expected EXISTS but instead found NOT in DROP INDEX SQL statement @1:15"},
        ErrorCase{"RENAME TABLE a TO",
                  "11949 Missing table name in RENAME TABLE SQL statement @1:18"},
        ErrorCase{"EMPTY t",
                  "11949 Expected TABLE but instead found t in SQL statement @1:7"},
        ErrorCase{"OPTIMIZE TABLE a ON",
                  "11949 Missing index name in OPTIMIZE TABLE SQL statement @1:20"},
        ErrorCase{"EXPORT TABLE a EXCLUSIVE 'x'",
                  "11949 Expected TO but instead found 'x' in EXPORT TABLE SQL statement @1:26"},
        ErrorCase{"EXPORT TABLE a TO x WITH",
                  "11949 Missing HEADERS in EXPORT TABLE SQL statement @1:25"},
        ErrorCase{"IMPORT TABLE a FROM x COLUMNS a",
                  "11949 Expected ( but instead found a in IMPORT TABLE SQL statement @1:31"},
        ErrorCase{"IMPORT TABLE a FROM x COLUMNS (a",
                  "11949 Missing ) in IMPORT TABLE SQL statement @1:33"},
        ErrorCase{"VERIFY TABLE IF a",
                  "11949 Expected EXISTS but instead found a in VERIFY TABLE SQL statement @1:17"},
        ErrorCase{"UPGRADE TABLE a b",
                  "11949 Expected end of statement but instead found b in UPGRADE TABLE SQL statement @1:17"},
        ErrorCase{"START",
                  "11949 Missing TRANSACTION in SQL statement @1:6"},
        ErrorCase{"START TRANSACTION WITH a,",
                  "11949 Missing table name in START TRANSACTION SQL statement @1:26"},
        ErrorCase{"ROLLBACK WORK WORK",
                  "11949 Expected end of statement but instead found WORK in ROLLBACK SQL statement @1:15"},
        ErrorCase{"COMMIT WORK WORK",
                  "11949 Expected end of statement but instead found WORK in COMMIT SQL statement @1:13"}));

}  // namespace sql_shared_clauses_test
}  // namespace
