/*
 * Table-driven tests that parse INSERT, UPDATE and DELETE statements and compare the outcome as
 * text. Valid statements go through SqlDump, whose multi-line rendering of the statement tree must
 * match exactly; broken ones go through SqlError, whose message must match including its position.
 * Two parameterised suites hold one assertion each, and the instantiations further down supply the
 * cases, so coverage grows by adding a row rather than a test body. The cases share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include "engine/sql/sql_test_support.h"

using kxtest::SqlDump;
using kxtest::SqlError;

namespace {
namespace sql_dml_parser_test {

// Both members point at string literals, which live as long as the program, so copying a case is
// harmless. The dump is built from adjacent literals that the language joins into one, so each
// dump line needs its own \n, the last one included. A doubled backslash in the source is a single
// one in the compared text.
struct DmlCase {
    const char* sql;
    const char* dump;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of DmlCase. Without it a failing case would be shown as the raw bytes of the struct instead of
// its SQL.
void PrintTo(const DmlCase& c, std::ostream* os) { *os << c.sql; }

// The error is the complete message: number, reason, kind of statement and the position as
// @line:column, with columns counted from 1.
struct DmlErrorCase {
    const char* sql;
    const char* error;
};
// Needed in addition to the overload above, since the lookup goes by parameter type and the two
// case structs are unrelated.
void PrintTo(const DmlErrorCase& c, std::ostream* os) { *os << c.sql; }

// The fixture has no set-up and only fixes the parameter type. Two instantiations feed it, so
// their prefixes must differ to keep the test names unique, as in Insert/DmlTrees.ParseIntoTree/0.
// The number at the end is the row's place in its list, so a row added in the middle renumbers
// those after it.
class DmlTrees : public ::testing::TestWithParam<DmlCase> {};
TEST_P(DmlTrees, ParseIntoTree) {
    // The dump repeats the SQL in its text line and gives table positions, so even a changed blank
    // in a case's SQL means editing the text line and possibly the "at" columns.
    EXPECT_EQ(SqlDump(GetParam().sql), GetParam().dump);
}

class DmlErrors : public ::testing::TestWithParam<DmlErrorCase> {};
TEST_P(DmlErrors, RaiseParseError) {
    // The position is part of the comparison, so a parser change that reports the same reason at a
    // different token fails here too.
    EXPECT_EQ(SqlError(GetParam().sql), GetParam().error);
}

// The first case has two columns but four values and still yields a tree, so parsing does not
// compare the counts. A value is dumped as its expression followed by its source text in quotes,
// with parameters numbered: ? + 'a' gives +(?1,'a'). A source SELECT becomes an indented subquery
// whose text stops before the closing parenthesis or COMMIT, while its positions still count from
// the start of the whole INSERT: u in the third case is at 1:29.
INSTANTIATE_TEST_SUITE_P(
    Insert, DmlTrees,
    ::testing::Values(
        DmlCase{"INSERT INTO t AS x EXCLUSIVE (a, x.b) VALUES (1, ? + 'a', NULL, a > 2) COMMIT INTERVAL 10 FLUSH",
                 "INSERT\n"
                 "text: INSERT INTO t AS x EXCLUSIVE (a, x.b) VALUES (1, ? + 'a', NULL, a > 2) COMMIT INTERVAL 10 "
                 "FLUSH\n"
                 "flags: live flush\n"
                 "table 1: t in \\daten\\schule as x exclusive at 1:13\n"
                 "column 1: a\n"
                 "column 2: x.b\n"
                 "value 1: 1 \"1\"\n"
                 "value 2: +(?1,'a') \"? + 'a'\"\n"
                 "value 3: NULL \"NULL\"\n"
                 "value 4: >(a,2) \"a > 2\"\n"
                 "commit interval: 10\n"},
        // Without a column list all columns are meant.
        DmlCase{"INSERT INTO \"\\Memory\\TMP\" VALUES ('x')",
                 "INSERT\n"
                 "text: INSERT INTO \"\\Memory\\TMP\" VALUES ('x')\n"
                 "flags: live\n"
                 "table 1: TMP in Memory at 1:13\n"
                 "column 1: *\n"
                 "value 1: 'x' \"'x'\"\n"},
        // COMMIT after the source SELECT belongs to the INSERT.
        DmlCase{"INSERT INTO t SELECT * FROM u COMMIT INTERVAL 10",
                 "INSERT\n"
                 "text: INSERT INTO t SELECT * FROM u COMMIT INTERVAL 10\n"
                 "flags: live\n"
                 "table 1: t in \\daten\\schule at 1:13\n"
                 "column 1: *\n"
                 "commit interval: 10\n"
                 "subquery 1:\n"
                 "  SELECT (insert source)\n"
                 "  text: SELECT * FROM u\n"
                 "  flags: live select-star\n"
                 "  field 1: column * name= \"*\"\n"
                 "  table 1: u in \\daten\\schule at 1:29\n"},
        DmlCase{"INSERT INTO t (SELECT a FROM u UNION SELECT b FROM v ORDER BY 1) COMMIT FLUSH",
                 "INSERT\n"
                 "text: INSERT INTO t (SELECT a FROM u UNION SELECT b FROM v ORDER BY 1) COMMIT FLUSH\n"
                 "flags: live flush\n"
                 "table 1: t in \\daten\\schule at 1:13\n"
                 "column 1: *\n"
                 "subquery 1:\n"
                 "  SELECT (insert source)\n"
                 "  text: SELECT a FROM u UNION SELECT b FROM v ORDER BY 1\n"
                 "  flags: live order-by\n"
                 "  field 1: column a name=a \"a\"\n"
                 "  table 1: u in \\daten\\schule at 1:30\n"
                 "  order 1: position 1 \"1\"\n"
                 "  set 1:\n"
                 "    UNION SELECT\n"
                 "    text: SELECT b FROM v\n"
                 "    flags: live\n"
                 "    field 1: column b name=b \"b\"\n"
                 "    table 1: v in \\daten\\schule at 1:52\n"}));

// The target is always table 1. When FROM names it again the two merge into one entry that keeps
// the target's position, 1:8, and [t.dat] counts as t. An EXCLUSIVE given only in that FROM still
// marks the target. The joins flag appears once there is a second table. IS NULL is dumped as an
// equality with NULL, and a closing semicolon stays in the text.
INSTANTIATE_TEST_SUITE_P(
    UpdateDelete, DmlTrees,
    ::testing::Values(
        DmlCase{"UPDATE schueler s EXCLUSIVE SET Klasse=?, s.Stufe = Stufe + 1 FROM schueler AS s JOIN k ON k.a = "
                 "s.Klasse, z WHERE Abgangdatum IS NULL COMMIT INTERVAL 100 FLUSH NOJOINOPTIMIZE NOWHEREJOINS",
                 "UPDATE\n"
                 "text: UPDATE schueler s EXCLUSIVE SET Klasse=?, s.Stufe = Stufe + 1 FROM schueler AS s JOIN k ON "
                 "k.a = s.Klasse, z WHERE Abgangdatum IS NULL COMMIT INTERVAL 100 FLUSH NOJOINOPTIMIZE NOWHEREJOINS\n"
                 "flags: live joins where nojoinoptimize nowherejoins flush\n"
                 "table 1: schueler in \\daten\\schule as s exclusive at 1:8\n"
                 "table 2: k in \\daten\\schule at 1:87\n"
                 "table 3: z in \\daten\\schule at 1:108\n"
                 "join inner k on =(k.a,s.Klasse)\n"
                 "column 1: Klasse\n"
                 "column 2: s.Stufe\n"
                 "value 1: ?1 \"?\"\n"
                 "value 2: +(Stufe,1) \"Stufe + 1\"\n"
                 "where: =(Abgangdatum,NULL)\n"
                 "commit interval: 100\n"},
        // A FROM that names only the target again.
        DmlCase{"UPDATE t SET a = 1 FROM [t.dat] EXCLUSIVE",
                 "UPDATE\n"
                 "text: UPDATE t SET a = 1 FROM [t.dat] EXCLUSIVE\n"
                 "flags: live\n"
                 "table 1: t in \\daten\\schule exclusive at 1:8\n"
                 "column 1: a\n"
                 "value 1: 1 \"1\"\n"},
        // DELETE's references carry no position; JOIN tables keep theirs.
        DmlCase{"DELETE FROM dokumente d, (schueler s LEFT JOIN k ON k.id = s.id) WHERE d.SID = s.ID COMMIT FLUSH "
                 "JOINOPTIMIZECOSTS",
                 "DELETE\n"
                 "text: DELETE FROM dokumente d, (schueler s LEFT JOIN k ON k.id = s.id) WHERE d.SID = s.ID COMMIT "
                 "FLUSH JOINOPTIMIZECOSTS\n"
                 "flags: live joins where joinoptimizecosts flush\n"
                 "table 1: dokumente in \\daten\\schule as d at 0:0\n"
                 "table 2: schueler in \\daten\\schule as s at 0:0\n"
                 "table 3: k in \\daten\\schule at 1:48\n"
                 "join left k on =(k.id,s.id)\n"
                 "where: =(d.SID,s.ID)\n"},
        DmlCase{"DELETE FROM Fehlzeiten;",
                 "DELETE\n"
                 "text: DELETE FROM Fehlzeiten;\n"
                 "flags: live\n"
                 "table 1: Fehlzeiten in \\daten\\schule at 0:0\n"}));

// "Missing" is the wording when the input ends too early, with the column one past the last
// character: INSERT INTO t DEFAULT VALUES has 28 characters and fails at 1:29, because DEFAULT was
// taken as the correlation name and VALUES still wants its parenthesis. "Expected ... but instead
// found" points at the offending token. For FROM t, t the first t merges with the UPDATE target
// and the second is the duplicate, yet the position is the target's. The trailing options have a
// fixed order, so NOJOINOPTIMIZE after NOWHEREJOINS is rejected.
INSTANTIATE_TEST_SUITE_P(
    Errors, DmlErrors,
    ::testing::Values(
        DmlErrorCase{"INSERT t VALUES (1)", "11949 Expected INTO but instead found t in INSERT SQL statement @1:8"},
        // No word is reserved: VALUES names the table here.
        DmlErrorCase{"INSERT INTO VALUES (1)",
                  "11949 Expected column name but instead found 1 in INSERT SQL statement @1:21"},
        DmlErrorCase{"INSERT INTO t (a b) VALUES (1)", "11949 Expected ) but instead found b in INSERT SQL statement @1:18"},
        DmlErrorCase{"INSERT INTO t (1) VALUES (1)",
                  "11949 Expected column name but instead found 1 in INSERT SQL statement @1:16"},
        DmlErrorCase{"INSERT INTO t (SELECT a FROM u", "11949 Missing ) in INSERT SQL statement @1:31"},
        DmlErrorCase{"INSERT INTO t VALUES 1", "11949 Expected ( but instead found 1 in INSERT SQL statement @1:22"},
        DmlErrorCase{"INSERT INTO t VALUES (t.a)", "11949 Invalid expression . found in INSERT SQL statement @1:24"},
        DmlErrorCase{"INSERT INTO t VALUES (SUM(a))", "11949 Invalid expression SUM found in INSERT SQL statement @1:23"},
        DmlErrorCase{"INSERT INTO t DEFAULT VALUES", "11949 Missing ( in INSERT SQL statement @1:29"},
        DmlErrorCase{"INSERT INTO t x y", "11949 Expected VALUES or SELECT but instead found y in INSERT SQL statement "
                                       "@1:17"},
        DmlErrorCase{"INSERT INTO t VALUES (1) COMMIT",
                  "11949 Missing INTERVAL and/or FLUSH in INSERT SQL statement @1:32"},
        // The errors of the source SELECT name it; the INSERT's own name INSERT.
        DmlErrorCase{"INSERT INTO t SELECT a FROM", "11949 Missing table name in SELECT SQL statement @1:28"},
        DmlErrorCase{"INSERT INTO t SELECT a FROM u COMMIT x",
                  "11949 Expected INTERVAL and/or FLUSH but instead found x in INSERT SQL statement @1:38"},
        DmlErrorCase{"INSERT INTO t SELECT a INTO v FROM u",
                  "11949 Invalid expression INTO found in SELECT SQL statement @1:24"},
        DmlErrorCase{"UPDATE 'x' SET a = 1", "11949 Expected table name but instead found 'x' in UPDATE SQL statement @1:8"},
        DmlErrorCase{"UPDATE t a = 1", "11949 Expected SET but instead found = in UPDATE SQL statement @1:12"},
        DmlErrorCase{"UPDATE t SET a 1", "11949 Expected = but instead found 1 in UPDATE SQL statement @1:16"},
        DmlErrorCase{"UPDATE t SET a = SUM(b)", "11949 Invalid expression SUM found in UPDATE SQL statement @1:18"},
        DmlErrorCase{"UPDATE t SET a = 1 FROM u WHERE u.x = t.x",
                  "11949 Expected UPDATE table name but instead found u in UPDATE SQL statement @1:25"},
        DmlErrorCase{"UPDATE t x SET a = 1 FROM t y",
                  "11949 Expected UPDATE table correlation name but instead found y in UPDATE SQL statement @1:29"},
        DmlErrorCase{"UPDATE t SET a = 1 FROM t x",
                  "11949 Expected UPDATE table correlation name but instead found x in UPDATE SQL statement @1:27"},
        DmlErrorCase{"UPDATE t SET a = 1 FROM t, t",
                  "11949 Duplicate table or table correlation name t in UPDATE SQL statement @1:8"},
        DmlErrorCase{"UPDATE t SET a = 1 COMMIT", "11949 Missing INTERVAL and/or FLUSH in UPDATE SQL statement @1:26"},
        DmlErrorCase{"UPDATE t SET a = 1 COMMIT INTERVAL x",
                  "11949 Expected Integer but instead found x in UPDATE SQL statement @1:36"},
        DmlErrorCase{"UPDATE t SET a = 1 NOWHEREJOINS NOJOINOPTIMIZE",
                  "11949 Expected end of statement but instead found NOJOINOPTIMIZE in UPDATE SQL statement @1:33"},
        DmlErrorCase{"DELETE dokumente", "11949 Expected FROM but instead found dokumente in DELETE SQL statement @1:8"},
        DmlErrorCase{"DELETE FROM a x, b x", "11949 Duplicate table or table correlation name x in DELETE SQL statement @0:0"},
        DmlErrorCase{"DELETE FROM a WHERE", "11949 Missing expression in DELETE SQL statement @1:20"},
        DmlErrorCase{"DELETE FROM a WHERE x IN (SELECT y FROM b", "11949 Missing ) in DELETE SQL statement @1:42"},
        DmlErrorCase{"DELETE FROM a WHERE x IN (SELECT y FROM) AND", "11949 Expected table name but instead found ) in "
                                                                "SELECT SQL statement @1:40"},
        // After a sub-query the statement's own context is back.
        DmlErrorCase{"DELETE FROM a WHERE x IN (SELECT y FROM b) COMMIT",
                  "11949 Missing INTERVAL and/or FLUSH in DELETE SQL statement @1:50"}));

}  // namespace sql_dml_parser_test
}  // namespace
