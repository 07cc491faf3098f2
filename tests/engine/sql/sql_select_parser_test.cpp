/*
 * Parses mainly SELECT statements and compares the complete result, either the text dump of the
 * tree or the error with its position. Tables of cases run through two parameterized suites, one
 * for statements that parse and one for those that are refused, so a new case usually needs no new
 * code. Separate tests cover what those tables cannot set up: the locale list, the start position
 * given to the parser, and the two ways of reading short operands. The tests for locales and short
 * operands change state shared by the whole process and undo it at their end, so that later tests
 * do not depend on them.
 */
#include <gtest/gtest.h>

#include "engine/cursor/expr/expr_parser.h"
#include "engine/sql/sql_test_support.h"
#include "engine/storage/core/engine_manager.h"

using kxtest::SqlDump;
using kxtest::SqlError;

namespace {
namespace sql_select_parser_test {

// The dump has to match in full, so an added flag, a shifted column or a new kind of dump line
// fails the case.
struct SelectCase {
    const char* sql;
    // A line is printed where the statement gives it something to say: SELECT a FROM t ENCRYPTED
    // WITH '' has no flags line, and SELECT @@IDENTITY has no field or table. The last line ends
    // with a break too.
    const char* dump;
};
void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.sql; }

struct SelectErrorCase {
    const char* sql;
    // Code, message and position as SqlError joins them, with line and column counted from 1.
    // SELECT * FROM has 13 characters, and the missing table name is reported one past them, at
    // 1:14; an unexpected word is reported at its own first character, as FETCH at 1:1.
    const char* error;
};
void PrintTo(const SelectErrorCase& c, std::ostream* os) { *os << c.sql; }

// Shared by several instantiations, whose prefixes (SelectList, Clauses and so on) tell them apart
// in the test names; a prefix must not be used twice for this suite.
class SelectTrees : public ::testing::TestWithParam<SelectCase> {};
TEST_P(SelectTrees, ParseIntoTree) {
    EXPECT_EQ(SqlDump(GetParam().sql), GetParam().dump);
}

class SelectErrors : public ::testing::TestWithParam<SelectErrorCase> {};
TEST_P(SelectErrors, RaiseParseError) {
    // A statement that parses gives the text "no error" here, so an expected error that no longer
    // occurs shows up as a mismatch rather than passing unnoticed.
    EXPECT_EQ(SqlError(GetParam().sql), GetParam().error);
}

// Shows how a select item is named and classified. A plain column carries name=, an item with an
// alias carries alias=, with or without AS, and a star or a computed item without alias has an
// empty name=. SUM(a) s is itself an aggregate field, while SUM(a)/COUNT(a) is an expression field
// whose two calls are listed below it as aggregate 1 and 2. Positions count from the statement's
// start: SELECT * FROM and a blank take 14 characters, so t is at 1:15.
INSTANTIATE_TEST_SUITE_P(
    SelectList, SelectTrees,
    ::testing::Values(
        SelectCase{"SELECT * FROM t",
                 "SELECT\n"
                 "text: SELECT * FROM t\n"
                 "flags: select-star\n"
                 "field 1: column * name= \"*\"\n"
                 "table 1: t in \\daten\\schule at 1:15\n"},
        // Keywords in any case; ALL is ignored; t.* is a column too.
        SelectCase{"select all t.*, a AS b, c d, 1+2 AS [Drei x] from t",
                 "SELECT\n"
                 "text: select all t.*, a AS b, c d, 1+2 AS [Drei x] from t\n"
                 "flags: expressions\n"
                 "field 1: column t.* name= \"t.*\"\n"
                 "field 2: column a alias=b \"a AS b\"\n"
                 "field 3: column c alias=d \"c d\"\n"
                 "field 4: expr +(1,2) alias=Drei x \"1+2 AS [Drei x]\"\n"
                 "table 1: t in \\daten\\schule at 1:51\n"},
        SelectCase{"SELECT DISTINCT Name FROM schueler",
                 "SELECT\n"
                 "text: SELECT DISTINCT Name FROM schueler\n"
                 "flags: distinct\n"
                 "field 1: column Name name=Name \"Name\"\n"
                 "table 1: schueler in \\daten\\schule at 1:27\n"},
        // Aggregates: over a column the item names the column; an expression
        // over aggregates gets one aggregate part per call.
        SelectCase{"SELECT COUNT(*), SUM(a) s, AVG(a+b), RUNSUM(c), STDDEV(d), MIN(e), MAX(f), LIST(g, '; ') "
                 "FROM t",
                 "SELECT\n"
                 "text: SELECT COUNT(*), SUM(a) s, AVG(a+b), RUNSUM(c), STDDEV(d), MIN(e), MAX(f), LIST(g, '; ') "
                 "FROM t\n"
                 "flags: aggregates runsum avg stddev expressions\n"
                 "field 1: COUNT of column * name= \"COUNT(*)\"\n"
                 "field 2: SUM of column a alias=s \"SUM(a) s\"\n"
                 "field 3: AVG of expr +(a,b) name= \"AVG(a+b)\"\n"
                 "field 4: RUNSUM of column c name= \"RUNSUM(c)\"\n"
                 "field 5: STDDEV of column d name= \"STDDEV(d)\"\n"
                 "field 6: MIN of column e name= \"MIN(e)\"\n"
                 "field 7: MAX of column f name= \"MAX(f)\"\n"
                 "field 8: LIST of column g separator '; ' name= \"LIST(g, '; ')\"\n"
                 "table 1: t in \\daten\\schule at 1:95\n"},
        SelectCase{"SELECT SUM(a)/COUNT(a) AS q FROM t",
                 "SELECT\n"
                 "text: SELECT SUM(a)/COUNT(a) AS q FROM t\n"
                 "flags: aggregates expressions\n"
                 "field 1: expr /(SUM(a),COUNT(a)) with aggregates alias=q \"SUM(a)/COUNT(a) AS q\"\n"
                 "aggregate 1: SUM of column a name= \"SUM(a)\"\n"
                 "aggregate 2: COUNT of column a name= \"COUNT(a)\"\n"
                 "table 1: t in \\daten\\schule at 1:34\n"},
        SelectCase{"SELECT @@IDENTITY",
                 "SELECT\n"
                 "text: SELECT @@IDENTITY\n"
                 "flags: identity\n"}));

INSTANTIATE_TEST_SUITE_P(
    FromAndJoins, SelectTrees,
    ::testing::Values(
        // Paths, quoted file names and the in-memory database.
        SelectCase{"SELECT a INTO Memory\\TMP FROM \"C:\\Daten\\schueler.dat\" s, [\\Memory\\Klassen] k, [x.dat]",
                 "SELECT\n"
                 "text: SELECT a INTO Memory\\TMP FROM \"C:\\Daten\\schueler.dat\" s, [\\Memory\\Klassen] k, [x.dat]\n"
                 "flags: joins\n"
                 "target: Memory\\TMP\n"
                 "field 1: column a name=a \"a\"\n"
                 "table 1: schueler in C:\\Daten as s at 1:31\n"
                 "table 2: Klassen in Memory as k at 1:58\n"
                 "table 3: x in \\daten\\schule at 1:79\n"},
        SelectCase{"SELECT a.x FROM (a LEFT OUTER JOIN b ON a.id = b.id) RIGHT JOIN c AS cc EXCLUSIVE ON cc.k = a.k "
                 "INNER JOIN d ON d.z = ? JOIN e ON e.y BETWEEN 1 AND 2",
                 "SELECT\n"
                 "text: SELECT a.x FROM (a LEFT OUTER JOIN b ON a.id = b.id) RIGHT JOIN c AS cc EXCLUSIVE ON cc.k = "
                 "a.k INNER JOIN d ON d.z = ? JOIN e ON e.y BETWEEN 1 AND 2\n"
                 "flags: joins\n"
                 "field 1: column a.x name=x \"a.x\"\n"
                 "table 1: a in \\daten\\schule at 1:18\n"
                 "table 2: b in \\daten\\schule at 1:36\n"
                 "table 3: c in \\daten\\schule as cc exclusive at 1:65\n"
                 "table 4: d in \\daten\\schule at 1:108\n"
                 "table 5: e in \\daten\\schule at 1:126\n"
                 "join left b on =(a.id,b.id)\n"
                 "join right cc on =(cc.k,a.k)\n"
                 "join inner d on =(d.z,?1)\n"
                 "join inner e on BETWEEN(e.y,1,2)\n"},
        // FULL directly after a table is its correlation name.
        SelectCase{"SELECT * FROM a FULL JOIN b ON FULL.x = b.x",
                 "SELECT\n"
                 "text: SELECT * FROM a FULL JOIN b ON FULL.x = b.x\n"
                 "flags: select-star joins\n"
                 "field 1: column * name= \"*\"\n"
                 "table 1: a in \\daten\\schule as FULL at 1:15\n"
                 "table 2: b in \\daten\\schule at 1:27\n"
                 "join inner b on =(FULL.x,b.x)\n"},
        // Comments and line breaks separate tokens; positions count lines.
        SelectCase{"SELECT a -- first\r\nFROM /* the\ntable */ t\nWHERE a = 1",
                 "SELECT\n"
                 "text: SELECT a -- first\\nFROM /* the\\ntable */ t\\nWHERE a = 1\n"
                 "flags: where\n"
                 "field 1: column a name=a \"a\"\n"
                 "table 1: t in \\daten\\schule at 3:10\n"
                 "where: =(a,1)\n"}));

// A number in GROUP BY or ORDER BY is a position in the select list, not a constant. The sub-query
// after IN has no ORDER BY in its text, yet its dump shows order 1 as position 1 with the flag
// implicit-order, since the parser adds an order on the first column. Its table position 1:109
// counts from the start of the outer statement. ASC is the default and leaves no mark, where DESC
// prints desc.
INSTANTIATE_TEST_SUITE_P(
    Clauses, SelectTrees,
    ::testing::Values(
        SelectCase{"SELECT Klasse, COUNT(Name) AS Anzahl FROM schueler WHERE (Zugangdatum<=?) AND Klasse IN "
                 "(SELECT Klasse FROM k) GROUP BY Klasse, 2 HAVING COUNT(Name) > 1 ORDER BY 2 DESC, Klasse ASC "
                 "NOCASE TOP 10 LOCALE CODE 0 ENCRYPTED WITH 'geheim' NOJOINOPTIMIZE JOINOPTIMIZECOSTS NOWHEREJOINS",
                 "SELECT\n"
                 "text: SELECT Klasse, COUNT(Name) AS Anzahl FROM schueler WHERE (Zugangdatum<=?) AND Klasse IN "
                 "(SELECT Klasse FROM k) GROUP BY Klasse, 2 HAVING COUNT(Name) > 1 ORDER BY 2 DESC, Klasse ASC "
                 "NOCASE TOP 10 LOCALE CODE 0 ENCRYPTED WITH 'geheim' NOJOINOPTIMIZE JOINOPTIMIZECOSTS NOWHEREJOINS\n"
                 "flags: where group-by having order-by order-nocase aggregates nojoinoptimize joinoptimizecosts "
                 "nowherejoins\n"
                 "field 1: column Klasse name=Klasse \"Klasse\"\n"
                 "field 2: COUNT of column Name alias=Anzahl \"COUNT(Name) AS Anzahl\"\n"
                 "table 1: schueler in \\daten\\schule at 1:43\n"
                 "where: AND(<=(Zugangdatum,?1),IN(Klasse,subquery 1))\n"
                 "group 1: column Klasse \"Klasse\"\n"
                 "group 2: position 2 \"2\"\n"
                 "having: >(COUNT(Name),1)\n"
                 "order 1: position 2 desc \"2 DESC\"\n"
                 "order 2: column Klasse \"Klasse ASC\"\n"
                 "top: 10\n"
                 "locale: 0\n"
                 "encrypted: with password\n"
                 "subquery 1:\n"
                 "  SELECT (in sub-query)\n"
                 "  text: SELECT Klasse FROM k\n"
                 "  flags: live order-by implicit-order\n"
                 "  field 1: column Klasse name=Klasse \"Klasse\"\n"
                 "  table 1: k in \\daten\\schule at 1:109\n"
                 "  order 1: position 1 \"1\"\n"},
        // An empty password clears the encryption it asks for.
        SelectCase{"SELECT a FROM t ENCRYPTED WITH ''",
                 "SELECT\n"
                 "text: SELECT a FROM t ENCRYPTED WITH ''\n"
                 "field 1: column a name=a \"a\"\n"
                 "table 1: t in \\daten\\schule at 1:15\n"
                 "encrypted: no\n"},
        // TOP stands after ORDER BY.
        SelectCase{"SELECT * FROM t ORDER BY a TOP 10",
                 "SELECT\n"
                 "text: SELECT * FROM t ORDER BY a TOP 10\n"
                 "flags: select-star order-by\n"
                 "field 1: column * name= \"*\"\n"
                 "table 1: t in \\daten\\schule at 1:15\n"
                 "order 1: column a \"a\"\n"
                 "top: 10\n"}));

// Partners form a flat list under the first SELECT, in the order they are written; DISTINCT prints
// like the plain operator, while ALL is shown. The final ORDER BY 1 appears with the first
// statement and not under set 4. TOP 3 in the second case is different: the partner takes it, so
// top: 3 stands under set 1. The text of a parenthesized SELECT starts after its opening
// parenthesis, but positions still count that character, which moves t from 1:15 to 1:16.
INSTANTIATE_TEST_SUITE_P(
    SetOperations, SelectTrees,
    ::testing::Values(
        // ORDER BY after the last partner orders the combined result; the
        // partners read their own trailing clauses.
        SelectCase{"SELECT a FROM t UNION SELECT b FROM u UNION ALL (SELECT c FROM v) INTERSECT DISTINCT SELECT d "
                 "FROM w EXCEPT ALL SELECT e FROM x ORDER BY 1",
                 "SELECT\n"
                 "text: SELECT a FROM t UNION SELECT b FROM u UNION ALL (SELECT c FROM v) INTERSECT DISTINCT "
                 "SELECT d FROM w EXCEPT ALL SELECT e FROM x ORDER BY 1\n"
                 "flags: order-by\n"
                 "field 1: column a name=a \"a\"\n"
                 "table 1: t in \\daten\\schule at 1:15\n"
                 "order 1: position 1 \"1\"\n"
                 "set 1:\n"
                 "  UNION SELECT\n"
                 "  text: SELECT b FROM u\n"
                 "  flags: live\n"
                 "  field 1: column b name=b \"b\"\n"
                 "  table 1: u in \\daten\\schule at 1:37\n"
                 "set 2:\n"
                 "  UNION ALL SELECT\n"
                 "  text: SELECT c FROM v)\n"
                 "  flags: live parenthesized\n"
                 "  field 1: column c name=c \"c\"\n"
                 "  table 1: v in \\daten\\schule at 1:64\n"
                 "set 3:\n"
                 "  INTERSECT SELECT\n"
                 "  text: SELECT d FROM w\n"
                 "  flags: live\n"
                 "  field 1: column d name=d \"d\"\n"
                 "  table 1: w in \\daten\\schule at 1:100\n"
                 "set 4:\n"
                 "  EXCEPT ALL SELECT\n"
                 "  text: SELECT e FROM x\n"
                 "  flags: live\n"
                 "  field 1: column e name=e \"e\"\n"
                 "  table 1: x in \\daten\\schule at 1:127\n"},
        SelectCase{"(SELECT a FROM t) UNION SELECT a FROM u TOP 3",
                 "SELECT\n"
                 "text: SELECT a FROM t) UNION SELECT a FROM u TOP 3\n"
                 "flags: parenthesized\n"
                 "field 1: column a name=a \"a\"\n"
                 "table 1: t in \\daten\\schule at 1:16\n"
                 "set 1:\n"
                 "  UNION SELECT\n"
                 "  text: SELECT a FROM u TOP 3\n"
                 "  flags: live\n"
                 "  field 1: column a name=a \"a\"\n"
                 "  table 1: u in \\daten\\schule at 1:39\n"
                 "  top: 3\n"}));

// The position tells which part is blamed. For a duplicate name it is the start of the table list:
// in SELECT a FROM t x, u X that is 1:15, where t stands; x and X clash because case is ignored.
// In 1 + SUM(MAX(b)) it is the outer call, at 1:12. Missing is used when the text has ended,
// Expected when something else stands there. A clause the parser does not take at that place falls
// through to the check for the end of the statement, as RANGE and the second TOP show.
INSTANTIATE_TEST_SUITE_P(
    Errors, SelectErrors,
    ::testing::Values(
        SelectErrorCase{"SELECT * FROM", "11949 Missing table name in SELECT SQL statement @1:14"},
        SelectErrorCase{"SELECT a t", "11949 Missing FROM in SELECT SQL statement @1:11"},
        SelectErrorCase{"SELECT a WHERE", "11949 Missing FROM in SELECT SQL statement @1:15"},
        // No word is reserved: FROM here is a column named FROM with the alias t.
        SelectErrorCase{"SELECT a, FROM t", "11949 Missing FROM in SELECT SQL statement @1:17"},
        SelectErrorCase{"FETCH a FROM t",
                  "11949 Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, "
                  "EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT but instead found FETCH in "
                  "SQL statement @1:1"},
        SelectErrorCase{"", "11949 Missing SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, "
                      "EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT in SQL statement @1:1"},
        SelectErrorCase{"(INSERT INTO t VALUES (1))", "11949 Expected SELECT but instead found INSERT in SQL statement @1:2"},
        SelectErrorCase{"SELECT @IDENTITY", "11949 Expected @ but instead found IDENTITY in SELECT SQL statement @1:9"},
        SelectErrorCase{"SELECT @@ROWCOUNT", "11949 Expected IDENTITY but instead found ROWCOUNT in SELECT SQL statement @1:10"},
        SelectErrorCase{"SELECT @@IDENTITY FROM t",
                  "11949 Expected end of statement but instead found FROM in SELECT SQL statement @1:19"},
        SelectErrorCase{"SELECT a FROM t x, u X",
                  "11949 Duplicate table or table correlation name X in SELECT SQL statement @1:15"},
        SelectErrorCase{"SELECT a FROM t, t", "11949 Duplicate table or table correlation name t in SELECT SQL statement @1:15"},
        SelectErrorCase{"SELECT a FROM t AS", "11949 Missing table correlation name in SELECT SQL statement @1:19"},
        SelectErrorCase{"SELECT a FROM t AS 'x'",
                  "11949 Expected table correlation name but instead found 'x' in SELECT SQL statement @1:20"},
        SelectErrorCase{"SELECT a + SUM(b) FROM t",
                  "11949 Invalid use of non-aggregated column in expression in SELECT SQL statement @1:8"},
        SelectErrorCase{"SELECT SUM(COUNT(b)) FROM t",
                  "11949 Invalid nesting of aggregate functions in SELECT SQL statement @1:8"},
        SelectErrorCase{"SELECT 1 + SUM(MAX(b)) FROM t",
                  "11949 Invalid nesting of aggregate functions in SELECT SQL statement @1:12"},
        SelectErrorCase{"SELECT a AS 'x' FROM t",
                  "11949 Expected column name but instead found 'x' in SELECT SQL statement @1:13"},
        SelectErrorCase{"SELECT ? FROM t", "11949 Invalid expression ? found in SELECT SQL statement @1:8"},
        SelectErrorCase{"SELECT a FROM t GROUP BY a HAVING COUNT(a) > ?",
                  "11949 Invalid expression ? found in SELECT SQL statement @1:46"},
        SelectErrorCase{"SELECT a FROM t GROUP a", "11949 Expected BY but instead found a in SELECT SQL statement @1:23"},
        SelectErrorCase{"SELECT a FROM t ORDER a", "11949 Expected BY but instead found a in SELECT SQL statement @1:23"},
        SelectErrorCase{"SELECT a FROM t ORDER BY a+1",
                  "11949 Expected end of statement but instead found + in SELECT SQL statement @1:27"},
        SelectErrorCase{"SELECT a FROM t ORDER BY 'x'",
                  "11949 Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found 'x' in "
                  "SELECT SQL statement @1:26"},
        SelectErrorCase{"SELECT a FROM t ORDER BY UPPER(a)",
                  "11949 Expected column name, or constant value but instead found UPPER in SELECT SQL statement "
                  "@1:26"},
        SelectErrorCase{"SELECT a FROM t ORDER BY a UNION SELECT a FROM u",
                  "11949 Expected end of statement but instead found UNION in SELECT SQL statement @1:28"},
        SelectErrorCase{"SELECT a FROM t UNION DELETE FROM u",
                  "11949 Expected SELECT but instead found DELETE in SELECT SQL statement @1:23"},
        SelectErrorCase{"SELECT a FROM t RANGE 1 TO 2",
                  "11949 Expected end of statement but instead found RANGE in SELECT SQL statement @1:17"},
        SelectErrorCase{"SELECT a FROM t TOP x", "11949 Expected Integer but instead found x in SELECT SQL statement @1:21"},
        SelectErrorCase{"SELECT a FROM t TOP 99999999999",
                  "11949 Expected Integer but instead found 99999999999 in SELECT SQL statement @1:21"},
        SelectErrorCase{"SELECT a FROM t LOCALE CODE 77777",
                  "11949 Expected locale code but instead found 77777 in SELECT SQL statement @1:29"},
        SelectErrorCase{"SELECT a FROM t LOCALE \"Klingonisch\"",
                  "11949 Expected locale constant but instead found \"Klingonisch\" in SELECT SQL statement @1:24"},
        SelectErrorCase{"SELECT a FROM t ENCRYPTED 'x'",
                  "11949 Expected WITH but instead found 'x' in SELECT SQL statement @1:27"},
        SelectErrorCase{"SELECT a FROM t ENCRYPTED WITH geheim",
                  "11949 Expected String but instead found geheim in SELECT SQL statement @1:32"},
        SelectErrorCase{"SELECT a FROM t TOP 1 LOCALE CODE 0 TOP 2",
                  "11949 Expected end of statement but instead found TOP in SELECT SQL statement @1:37"},
        SelectErrorCase{"SELECT a FROM a JOIN b ON a.x = b.x FULL JOIN c ON c.x = a.x",
                  "11949 Invalid expression FULL found in SELECT SQL statement @1:37"},
        SelectErrorCase{"SELECT a FROM a LEFT b", "11949 Expected JOIN but instead found b in SELECT SQL statement @1:22"},
        SelectErrorCase{"SELECT a FROM a INNER JOIN b", "11949 Missing ON in SELECT SQL statement @1:29"},
        SelectErrorCase{"SELECT a FROM ((a JOIN b ON a.x = b.x)", "11949 Missing ) in SELECT SQL statement @1:39"},
        SelectErrorCase{"SELECT a FROM (a) JOIN b ON a.x = b.x",
                  "11949 Expected end of statement but instead found ) in SELECT SQL statement @1:17"},
        SelectErrorCase{"SELECT a FROM a JOIN b ON a.x IN (SELECT y FROM c)",
                  "11949 Invalid expression SELECT found in SELECT SQL statement @1:35"},
        SelectErrorCase{"(SELECT a FROM t", "11949 Missing ) in SELECT SQL statement @1:17"},
        SelectErrorCase{"SELECT a FROM t WHERE a IN (SELECT b INTO x FROM u)",
                  "11949 Invalid expression INTO found in SELECT SQL statement @1:38"},
        // A second statement in one text is refused, not dropped.
        SelectErrorCase{"SELECT a FROM t; DELETE FROM t",
                  "11949 Expected end of statement but instead found DELETE in SELECT SQL statement @1:18"},
        // The context holds the keywords as written (comments included), in
        // upper case, with line breaks deleted.
        SelectErrorCase{"drop /* x */ table t x",
                  "11949 Expected end of statement but instead found x in DROP /* X */ TABLE SQL statement @1:22"},
        SelectErrorCase{"CREATE\nTABLE t", "11949 Missing ( in CREATETABLE SQL statement @2:8"}));

// The locale clause names a locale of the engine's list.
TEST(SelectLocale, NamedLocale) {
    // Locale names are looked up in the engine manager's list, so it has to be filled before a
    // statement that uses a name is parsed.
    kxdb::GetEngineManager().LoadLocales();
    const std::string dump = SqlDump("SELECT a FROM t LOCALE \"German (Germany)\"");
    // 1031 is the Windows identifier of German (Germany): sublanguage 1 times 1024 plus language
    // 7. The line break in the searched text keeps a longer number such as 10310 from matching.
    EXPECT_NE(dump.find("locale: 1031\n"), std::string::npos) << dump;
    EXPECT_NE(SqlDump("SELECT a FROM t LOCALE CODE 1031").find("locale: 1031\n"), std::string::npos);
    // Reached even if a check above fails, because EXPECT_NE records the failure and goes on; with
    // ASSERT_NE the list would stay filled for the tests that run later.
    kxdb::GetEngineManager().ClearLocales();
}

// Parse errors carry the whole message form of code 11949.
TEST(SelectErrorText, FullMessage) {
    kxdb::TKXDBStatementManager statement("Memory");
    try {
        // 10 and 5 are the line and column at which the text is taken to start. The missing
        // expression is on the text's second line, so the line is 10 + 1 = 11. That line has 9
        // characters, two blanks included, which puts the end at column 10; the start column 5 is
        // not added, as the position is no longer on the first line.
        statement.Parse("SELECT * FROM\n  t WHERE", 10, 5);
        // Without this the test would pass if Parse raised nothing, since the checks stand in the
        // handler.
        FAIL() << "no error";
    } catch (const kxdb::EKXDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), kxdb::KXDB_SQLPARSE);
        EXPECT_EQ(e.Database(), "Memory");
        EXPECT_EQ(e.Line(), 11);
        EXPECT_EQ(e.Column(), 10);
        // Searches for a part of the text, so what precedes "SQL parsing error" is left open,
        // while message, statement name and position are fixed together.
        EXPECT_NE(std::string(e.what()).find(
                      "SQL parsing error - Missing expression in SELECT SQL statement at line 11, column 10"),
                  std::string::npos)
            << e.what();
    }
}


// Statements read the same whether an operand that is one primary is taken
// at once or through every operator level: the same tree, texts, positions
// and errors, for select items, conditions, set partners and sub-queries.
TEST(SelectShortOperands, StatementsReadTheSameEitherWay) {
    // Mixes operands that are a single name or constant with ones where an operator follows, as in
    // c + 1 or c MOD 3, since taking a primary at once must still notice the operator behind it.
    // The refused statements matter as much: both ways have to stop at the same place with the
    // same words.
    const char* const statements[] = {
        "SELECT Nr, Klasse FROM Schueler WHERE Nr = 17",
        "SELECT Nr, Klasse FROM Schueler WHERE Nr = 17 UNION SELECT Nr, Klasse FROM Schueler WHERE Nr = 18 "
        "UNION ALL SELECT Nr, Klasse FROM Schueler WHERE Nr = 19",
        "SELECT a AS x, b y, c + 1, -d, NOT e, f || 'z' FROM t ORDER BY 1 DESC",
        "SELECT COUNT(*), SUM(a * 2), MAX(b) + MIN(c) FROM t GROUP BY d HAVING COUNT(*) > 1",
        "SELECT T.a, T.* FROM t T WHERE T.a BETWEEN 1 AND 2 OR T.b IN (1, 2, 3) AND NOT T.c LIKE 'x%'",
        "SELECT a FROM t WHERE b IN (SELECT c FROM u WHERE d = ? AND e IS NOT NULL)",
        "SELECT a FROM t WHERE (a = 1) AND ((b)) = c MOD 3",
        "SELECT CASE WHEN a = 1 THEN 'x' ELSE b END, IF(a THEN 1 ELSE 2) FROM t",
        "SELECT a FROM t INNER JOIN u ON t.a = u.b LEFT OUTER JOIN v ON v.c = u.d WHERE v.e = 1",
        "SELECT a FROM t EXCEPT SELECT a FROM u WHERE a > 2 INTERSECT SELECT b FROM v",
        "INSERT INTO t (a, b) VALUES (1 + 2, 'x')",
        "UPDATE t SET a = a + 1, b = 'y' WHERE c = 3",
        "DELETE FROM t WHERE a = 1 OR b = 2",
        // errors
        "SELECT a b c FROM t", "SELECT a FROM t WHERE", "SELECT a FROM t WHERE a =", "SELECT a + FROM t",
        "SELECT * + 1 FROM t", "SELECT a FROM t WHERE a IS 1", "SELECT a FROM t UNION SELECT FROM u"};
    // The setting is static and so outlives this test; its value is read before the first change
    // so that it can be put back.
    const bool saved = kxdb::TKXDBExprParser::ShortOperandParseByDefault();
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        kxdb::TKXDBExprParser::SetShortOperandParseByDefault(true);
        // SqlError is asked first because a tree can be dumped only for a statement that parses.
        // Otherwise the error text stands in for it, so SELECT a FROM t WHERE is compared by
        // message and position, and a statement that parses by its whole tree.
        const std::string shortDump = SqlError(sql) == "no error" ? SqlDump(sql) : SqlError(sql);
        kxdb::TKXDBExprParser::SetShortOperandParseByDefault(false);
        const std::string fullDump = SqlError(sql) == "no error" ? SqlDump(sql) : SqlError(sql);
        // Also catches a statement that one way accepts and the other refuses, because a dump then
        // meets an error text. It shows that the two agree, not that the result is right; the
        // suites above check that.
        EXPECT_EQ(shortDump, fullDump);
    }
    // Since EXPECT_EQ does not leave the loop, a mismatch still leads here and later tests get the
    // parser as it was.
    kxdb::TKXDBExprParser::SetShortOperandParseByDefault(saved);
}


// An error inside a set partner names the partner's statement, also where
// the partner reads on in its parent's context, and the statement around
// it names its own again after the partner.
TEST(SelectShortOperands, ErrorsOfPartnersNameTheirStatement) {
    // The two INSERT cases differ in who is reading when the error comes. In the first, WHERE
    // lacks its condition, so the partner is still being read and the message says SELECT. In the
    // second, x is taken as the correlation name of v and the partner is complete; the y left over
    // at column 55 is refused by the outer statement, which says INSERT. In the sub-query case a
    // closing parenthesis stands in the condition's place, so the message starts with Expected and
    // not Missing.
    const SelectErrorCase cases[] = {
        {"SELECT a FROM t UNION SELECT b FROM u WHERE b =", "11949 Missing expression in SELECT SQL statement @1:48"},
        {"select a from t union select b from u where", "11949 Missing expression in SELECT SQL statement @1:44"},
        {"INSERT INTO t SELECT a FROM u UNION SELECT b FROM v WHERE",
         "11949 Missing expression in SELECT SQL statement @1:58"},
        {"INSERT INTO t SELECT a FROM u UNION SELECT b FROM v x y",
         "11949 Expected end of statement but instead found y in INSERT SQL statement @1:55"},
        {"SELECT a FROM t UNION SELECT b FROM u ORDER BY", "11949 Missing expression in SELECT SQL statement @1:47"},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM u UNION SELECT c FROM v WHERE)",
         "11949 Expected expression but instead found ) in SELECT SQL statement @1:72"},
    };
    for (const SelectErrorCase& c : cases) EXPECT_EQ(SqlError(c.sql), c.error) << c.sql;
}

}  // namespace sql_select_parser_test
}  // namespace
