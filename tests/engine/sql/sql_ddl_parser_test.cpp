/*
 * Checks how SQL statements that define, change and maintain tables, or frame transactions, are
 * parsed, without a table being set up first. Each suite takes its cases from the tables at the
 * end: a statement goes through SqlDump or SqlError, and the text that comes back is compared with
 * the expected text. A statement that parses is judged by its whole dump, one that does not by its
 * code, message and position, and an SQL type word by a single column line of the dump. The cases
 * share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "engine/sql/sql_test_support.h"

using kxtest::SqlDump;
using kxtest::SqlError;

namespace {
namespace sql_ddl_parser_test {

// Both members point to string literals, which live as long as the program. GoogleTest copies the
// struct when the case tables are registered and reads it when the test runs, so text built at run
// time would have to outlive that gap.
struct DumpCase {
    // Handed over exactly as written. Spacing and letter case matter, because the dump repeats the
    // statement in its text line and gives index positions as line:column within it.
    const char* sql;
    // The complete dump, each line closed by a newline. It starts with the statement kind, the
    // text and the flags in that order; which lines come after that depends on the statement. An
    // option that is not printed is tested too, since an extra line in the real dump breaks the
    // equality.
    const char* dump;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as its struct. It shows the parameter as its statement in listings and failure
// messages; without it GoogleTest falls back to printing the raw bytes of the struct, here two
// pointers.
void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.sql; }

// Same shape as DumpCase but a type of its own, so a case with an expected error cannot land in a
// table of expected trees: the parameter type of the suite rejects it at compile time.
struct ErrorCase {
    // Meant to break one rule only, with everything before that point valid. An earlier mistake
    // would be reported first, and the rule the case is there for would not be reached.
    const char* sql;
    // Code, message and place as one text, the place written @line:column with both counted from
    // 1. In "CREATE TABLE t (a INTEGER NOT 5)" INTEGER takes columns 19 to 25 and NOT 27 to 29, so
    // the 5 that was met instead of NULL is at @1:31.
    const char* error;
};
// Needed beside the overload for DumpCase because lookup goes by the parameter's own type. It
// prints the statement alone; the expected message shows up in the failed comparison anyway.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.sql; }

// Empty on purpose: it only ties the parameter type to a suite name. Three instantiations below
// feed this one suite, so their prefixes have to differ from each other.
class DdlTrees : public ::testing::TestWithParam<DumpCase> {};
// Runs once per case. The test name ends in the position of the case within its table, as in
// CreateTable/DdlTrees.ParseIntoTree/0, so a case put in the middle renumbers those after it and a
// filter by number then picks another one.
TEST_P(DdlTrees, ParseIntoTree) {
    // The whole text counts, not just the part a case was written for. A new line in the dump
    // format, or a changed order of its lines, therefore shows up in every case that prints it,
    // and the expected texts have to change together with the dump.
    EXPECT_EQ(SqlDump(GetParam().sql), GetParam().dump);
}

// Separate from the tree suite because a suite has one parameter type, and here that is ErrorCase.
class DdlErrors : public ::testing::TestWithParam<ErrorCase> {};
// Each case is a failed parse of its own, so one wrong message does not keep the remaining cases
// from being checked.
TEST_P(DdlErrors, RaiseParseError) {
    // Equality covers wording and position together. Rewording a message in the parser, or
    // reporting it from another token, fails here even when the statement is still rejected.
    EXPECT_EQ(SqlError(GetParam().sql), GetParam().error);
}

// The SQL type words and the engine type, subtype, size and scale they give.
struct TypeCase {
    // The type as it stands after the column name, with its arguments and any following word that
    // belongs to it, such as the IDENTITY of "INTEGER IDENTITY".
    const char* type;
    // Only the part after the column name; the test adds "column 1: c " in front and the line end
    // behind. The two numbers are type and subtype, so "type 1/31 size 10" means type 1, subtype
    // 31 and size 10.
    const char* column;  // the column line of the dump
};
// Prints the type word instead of a full statement, which is enough to tell the cases apart
// because the rest of the statement is the same for all of them.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.type; }

// A suite of its own because its parameter is a fragment of SQL, not a statement: the type table
// stays one short entry per word instead of repeating the text and flags lines each time.
class SqlTypes : public ::testing::TestWithParam<TypeCase> {};
// Covers the mapping only. Arguments out of range, such as VARCHAR(513) or DECIMAL(10,5), are
// cases of the error table.
TEST_P(SqlTypes, MapToEngineType) {
    // Wraps the type in the smallest table that can hold it: DECIMAL(10,4) becomes "CREATE TABLE t
    // (c DECIMAL(10,4))". The column is the first and is named c, which the search below relies
    // on.
    const std::string dump = SqlDump(std::string("CREATE TABLE t (c ") + GetParam().type + ")");
    // The newline at the end of the searched text makes the match reach the end of the line.
    // Without it the expected "type 8/0" of a plain DECIMAL would also be found in "type 8/0 scale
    // 4", and a scale or size that should not be there would go unnoticed. The dump is added to
    // the message because a failed search alone does not show what was printed instead.
    EXPECT_NE(dump.find(std::string("column 1: c ") + GetParam().column + "\n"), std::string::npos) << dump;
}

// Words that mean the same give the same line: INTEGER IDENTITY, INT IDENTITY and AUTOINC all end
// as 6/29, where a plain INTEGER is 6/0. Arguments are not always kept: FLOAT(10,2) is accepted
// but leaves no trace in its line, and of DECIMAL(10,4) only the scale 4 is printed. GUID takes no
// argument and still has size 38. "CHAR (1)" shows that a space may stand before the parenthesis,
// and VARCHAR(512) is the largest length allowed.
INSTANTIATE_TEST_SUITE_P(
    TypeTable, SqlTypes,
    ::testing::Values(TypeCase{"CHARACTER(10)", "type 1/31 size 10"}, TypeCase{"CHAR (1)", "type 1/31 size 1"},
                      TypeCase{"VARCHAR(512)", "type 1/0 size 512"}, TypeCase{"WIDECHAR(20)", "type 1/32 size 20"},
                      TypeCase{"GUID", "type 1/50 size 38"}, TypeCase{"DATE", "type 2/0"},
                      TypeCase{"BLOB", "type 3/0"}, TypeCase{"LONGVARBINARY", "type 3/0"},
                      TypeCase{"LONGVARCHAR", "type 3/22"}, TypeCase{"MEMO", "type 3/22"},
                      TypeCase{"GRAPHIC", "type 3/26"}, TypeCase{"BOOLEAN", "type 4/0"}, TypeCase{"BOOL", "type 4/0"},
                      TypeCase{"BIT", "type 4/0"}, TypeCase{"SMALLINT", "type 5/0"}, TypeCase{"INTEGER", "type 6/0"},
                      TypeCase{"INT", "type 6/0"}, TypeCase{"INTEGER IDENTITY", "type 6/29"},
                      TypeCase{"INT IDENTITY", "type 6/29"}, TypeCase{"AUTOINC", "type 6/29"},
                      TypeCase{"FLOAT", "type 7/0"}, TypeCase{"FLOAT(10,2)", "type 7/0"},
                      TypeCase{"MONEY", "type 7/21"}, TypeCase{"DECIMAL", "type 8/0"},
                      TypeCase{"DECIMAL(10,4)", "type 8/0 scale 4"}, TypeCase{"NUMERIC(8,2)", "type 8/0 scale 2"},
                      TypeCase{"BYTES(16)", "type 9/0 size 16"}, TypeCase{"BINARY(4)", "type 9/0 size 4"},
                      TypeCase{"TIME", "type 10/0"}, TypeCase{"TIMESTAMP", "type 11/0"}, TypeCase{"WORD", "type 12/0"},
                      TypeCase{"VARBYTES(30)", "type 15/0 size 30"}, TypeCase{"VARBINARY(2)", "type 15/0 size 2"},
                      TypeCase{"LARGEINT", "type 18/0"}));

// The long case covers how clauses turn into parts of the tree. Constraints on a column become
// indexes, numbered with the table's own in text order: PRIMARY KEY of ID is index 1, UNIQUE of
// Betrag is index 2 and takes the column's name, the constraint pk is index 3 and prints without a
// name. Defaults and bounds keep their spelling and sign ('-5', '+0.5'), and MIN '' prints an
// empty bound rather than none. The stop words are joined first and split at spaces afterwards,
// giving der|die|das. The dump has its own order: the major version precedes the minor one
// although the text has them reversed.
INSTANTIATE_TEST_SUITE_P(
    CreateTable, DdlTrees,
    ::testing::Values(
        // Every table clause stands inside the parentheses; a DESCRIPTION
        // right after a column is the column's.
        DumpCase{"CREATE TABLE t (a INTEGER, b VARCHAR(20) DESCRIPTION 'Name', PRIMARY KEY (a) "
                 "LOCALE CODE 0 INDEX PAGE SIZE 8192)",
                 "CREATE TABLE\n"
                 "text: CREATE TABLE t (a INTEGER, b VARCHAR(20) DESCRIPTION 'Name', PRIMARY KEY (a) LOCALE CODE 0 "
                 "INDEX PAGE SIZE 8192)\n"
                 "flags: live\n"
                 "target: t\n"
                 "locale: 0\n"
                 "column 1: a type 6/0\n"
                 "column 2: b type 1/0 size 20 description 'Name'\n"
                 "index 1: (no name) keys(a) at 1:62\n"
                 "index page size: 8192\n"},
        DumpCase{"CREATE TABLE IF NOT EXISTS \"Schueler\" (\"ID\" INTEGER PRIMARY KEY, \"Name\" VARCHAR(60) "
                 "DESCRIPTION \"Nachname\" NOT NULL DEFAULT 'x' MIN '' MAXIMUM 'zz' CHARCASE UPPER COMPRESS 3, "
                 "Betrag DECIMAL(10,2) NULLABLE UNIQUE DEFAULT -5 MINIMUM +0.5 MAX 1E3, Stamp TIMESTAMP DEFAULT "
                 "CURRENT_TIMESTAMP, Aktiv BOOLEAN DEFAULT TRUE CHARCASE NOCHANGE, "
                 "CONSTRAINT pk NOCASE PRIMARY KEY (ID DESC, Name ASCENDING) COMPRESS DUPBYTE NOKEYSTATS "
                 "TEXT INDEX (Name, Betrag) STOP WORDS 'der die ' + 'das' SPACE CHARS '-.' INCLUDE CHARS '_' "
                 "DESCRIPTION 'Tabelle' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 ENCRYPTED WITH 'pw' "
                 "USER MINOR VERSION 3 USER MAJOR VERSION 2 LAST AUTOINC 100)",
                 "CREATE TABLE\n"
                 "text: CREATE TABLE IF NOT EXISTS \"Schueler\" (\"ID\" INTEGER PRIMARY KEY, \"Name\" VARCHAR(60) "
                 "DESCRIPTION \"Nachname\" NOT NULL DEFAULT 'x' MIN '' MAXIMUM 'zz' CHARCASE UPPER COMPRESS 3, "
                 "Betrag DECIMAL(10,2) NULLABLE UNIQUE DEFAULT -5 MINIMUM +0.5 MAX 1E3, Stamp TIMESTAMP DEFAULT "
                 "CURRENT_TIMESTAMP, Aktiv BOOLEAN DEFAULT TRUE CHARCASE NOCHANGE, "
                 "CONSTRAINT pk NOCASE PRIMARY KEY (ID DESC, Name ASCENDING) COMPRESS DUPBYTE NOKEYSTATS "
                 "TEXT INDEX (Name, Betrag) STOP WORDS 'der die ' + 'das' SPACE CHARS '-.' INCLUDE CHARS '_' "
                 "DESCRIPTION 'Tabelle' INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 ENCRYPTED WITH 'pw' "
                 "USER MINOR VERSION 3 USER MAJOR VERSION 2 LAST AUTOINC 100)\n"
                 "flags: live if-not-exists alter-required\n"
                 "target: Schueler\n"
                 "encrypted: with password\n"
                 "column 1: ID type 6/0\n"
                 "column 2: Name type 1/0 size 60 description 'Nachname' not-null default 'x' min '' max 'zz' "
                 "charcase upper compress 3\n"
                 "column 3: Betrag type 8/0 scale 2 nullable default '-5' min '+0.5' max '1E3'\n"
                 "column 4: Stamp type 11/0 default 'CURRENT_TIMESTAMP'\n"
                 "column 5: Aktiv type 4/0 default 'TRUE' charcase nochange\n"
                 "index 1: (no name) keys(ID) at 1:53\n"
                 "index 2: Betrag unique keys(Betrag) at 1:206\n"
                 "index 3: (no name) nocase keys(ID desc, Name) compress dupbyte nokeystats at 1:335\n"
                 "text index: (no name) keys(Name, Betrag) at 1:427\n"
                 "stop words: der|die|das\n"
                 "space chars: '-.'\n"
                 "include chars: '_'\n"
                 "description: 'Tabelle'\n"
                 "index page size: 8192\n"
                 "blob block size: 1024\n"
                 "user major version: 2\n"
                 "user minor version: 3\n"
                 "last autoinc: 100\n"},
        // An empty TEXT INDEX column list is allowed.
        DumpCase{"CREATE TABLE t (a MEMO TEXT INDEX ())",
                 "CREATE TABLE\n"
                 "text: CREATE TABLE t (a MEMO TEXT INDEX ())\n"
                 "flags: live\n"
                 "target: t\n"
                 "column 1: a type 3/22\n"
                 "text index: (no name) keys() at 1:29\n"}));

// Columns and indexes are numbered apart, so DROP g is column 6 although two primary key changes
// stand before it. DESCRIPTION belongs to the column after REDEFINE d MEMO, but to the table after
// DROP g SMALLINT. An index position is that of the word after ADD or DROP: DROP stands at 186, so
// the dropped key is at 1:191, where CONSTRAINT begins. For CREATE INDEX ix it is the name at
// 1:14, in the NOCASE UNIQUE case the word UNIQUE at 1:15. Descending keys are marked desc, and
// t.ix is split into target and index name.
INSTANTIATE_TEST_SUITE_P(
    AlterAndIndexes, DdlTrees,
    ::testing::Values(
        DumpCase{"ALTER TABLE IF EXISTS t ADD COLUMN IF NOT EXISTS c INTEGER AT 1 NOT NULL, REDEFINE a b VARCHAR(10), "
                 "REDEFINE IF EXISTS d MEMO DESCRIPTION 'x', REDEFINE e AT 2, DROP COLUMN IF EXISTS f, "
                 "DROP CONSTRAINT x PRIMARY KEY, ADD PRIMARY KEY (b) COMPRESS FULL, DROP g SMALLINT "
                 "DESCRIPTION 'neu' USER MAJOR VERSION 2 NOBACKUP",
                 "ALTER TABLE\n"
                 "text: ALTER TABLE IF EXISTS t ADD COLUMN IF NOT EXISTS c INTEGER AT 1 NOT NULL, REDEFINE a b "
                 "VARCHAR(10), REDEFINE IF EXISTS d MEMO DESCRIPTION 'x', REDEFINE e AT 2, DROP COLUMN IF EXISTS f, "
                 "DROP CONSTRAINT x PRIMARY KEY, ADD PRIMARY KEY (b) COMPRESS FULL, DROP g SMALLINT "
                 "DESCRIPTION 'neu' USER MAJOR VERSION 2 NOBACKUP\n"
                 "flags: live if-exists nobackup\n"
                 "target: t\n"
                 "column 1: c add if-not-exists type 6/0 at 1 not-null\n"
                 "column 2: a -> b redefine type 1/0 size 10\n"
                 "column 3: d redefine if-exists type 3/22 description 'x'\n"
                 "column 4: e redefine at 2\n"
                 "column 5: f drop if-exists\n"
                 "column 6: g drop type 5/0\n"
                 "index 1: (no name) drop keys() at 1:191\n"
                 "index 2: (no name) add keys(b) compress full at 1:221\n"
                 "description: 'neu'\n"
                 "user major version: 2\n"},
        // REDEFINE with a type only changes the type; the type may follow
        // the new name.
        DumpCase{"ALTER TABLE t REDEFINE a VARCHAR(10), REDEFINE b c INTEGER, REDEFINE d WORD e",
                 "ALTER TABLE\n"
                 "text: ALTER TABLE t REDEFINE a VARCHAR(10), REDEFINE b c INTEGER, REDEFINE d WORD e\n"
                 "flags: live\n"
                 "target: t\n"
                 "column 1: a redefine type 1/0 size 10\n"
                 "column 2: b -> c redefine type 6/0\n"
                 "column 3: d -> e redefine type 12/0\n"},
        DumpCase{"ALTER TABLE t LAST AUTOINC 5",
                 "ALTER TABLE\n"
                 "text: ALTER TABLE t LAST AUTOINC 5\n"
                 "flags: live alter-required\n"
                 "target: t\n"
                 "last autoinc: 5\n"},
        DumpCase{"CREATE NOCASE UNIQUE INDEX IF NOT EXISTS ix ON \"\\Memory\\t\" (a DESC, b) COMPRESS TRAILBYTE "
                 "NOKEYSTATS",
                 "CREATE INDEX\n"
                 "text: CREATE NOCASE UNIQUE INDEX IF NOT EXISTS ix ON \"\\Memory\\t\" (a DESC, b) COMPRESS "
                 "TRAILBYTE NOKEYSTATS\n"
                 "flags: live create-nocase if-not-exists\n"
                 "target: \\Memory\\t\n"
                 "index 1: ix unique nocase keys(a desc, b) compress trailbyte nokeystats at 1:15\n"},
        DumpCase{"CREATE INDEX ix ON t (a DESCENDING)",
                 "CREATE INDEX\n"
                 "text: CREATE INDEX ix ON t (a DESCENDING)\n"
                 "flags: live\n"
                 "target: t\n"
                 "index 1: ix keys(a desc) at 1:14\n"},
        DumpCase{"DROP INDEX IF EXISTS t.ix",
                 "DROP INDEX\n"
                 "text: DROP INDEX IF EXISTS t.ix\n"
                 "flags: live if-exists\n"
                 "target: t\n"
                 "index name: ix\n"}));

// Names lose their quotes or brackets in the dump, so [b c] prints as b c. A path that begins with
// a backslash is quoted here, while Memory\b is accepted bare. IMPORT without format clauses still
// prints a formats line, which pins the defaults for date, time and decimal sign; EXPORT shows the
// same line with all three given. The lower-case commit proves that keywords match in either case
// while the text line keeps the original spelling. WORK leaves nothing in the tree, but FLUSH
// becomes a flag.
INSTANTIATE_TEST_SUITE_P(
    Maintenance, DdlTrees,
    ::testing::Values(
        DumpCase{"DROP TABLE IF EXISTS \"\\Memory\\TMP\"",
                 "DROP TABLE\n"
                 "text: DROP TABLE IF EXISTS \"\\Memory\\TMP\"\n"
                 "flags: live if-exists\n"
                 "target: \\Memory\\TMP\n"},
        DumpCase{"RENAME TABLE a TO Memory\\b", "RENAME TABLE\ntext: RENAME TABLE a TO Memory\\b\nflags: live\n"
                                                "target: a\nnew name: Memory\\b\n"},
        DumpCase{"EMPTY TABLE IF EXISTS a", "EMPTY TABLE\ntext: EMPTY TABLE IF EXISTS a\nflags: live if-exists\n"
                                            "target: a\n"},
        DumpCase{"OPTIMIZE TABLE a ON ix NOBACKUP",
                 "OPTIMIZE TABLE\ntext: OPTIMIZE TABLE a ON ix NOBACKUP\nflags: live nobackup\ntarget: a\n"
                 "index name: ix\n"},
        DumpCase{"VERIFY TABLE a", "VERIFY TABLE\ntext: VERIFY TABLE a\nflags: live\ntarget: a\n"},
        DumpCase{"REPAIR TABLE a FORCEINDEXREBUILD",
                 "REPAIR TABLE\ntext: REPAIR TABLE a FORCEINDEXREBUILD\nflags: live forceindexrebuild\ntarget: a\n"},
        DumpCase{"UPGRADE TABLE a", "UPGRADE TABLE\ntext: UPGRADE TABLE a\nflags: live\ntarget: a\n"},
        DumpCase{"EXPORT TABLE IF EXISTS t EXCLUSIVE TO \"c:\\x.csv\" DELIMITER ';' WITH HEADERS COLUMNS (a, [b c]) "
                 "DATE 'dd.mm.yyyy' TIME 'hh:mm' DECIMAL ','",
                 "EXPORT TABLE\n"
                 "text: EXPORT TABLE IF EXISTS t EXCLUSIVE TO \"c:\\x.csv\" DELIMITER ';' WITH HEADERS COLUMNS (a, "
                 "[b c]) DATE 'dd.mm.yyyy' TIME 'hh:mm' DECIMAL ','\n"
                 "flags: live if-exists exclusive headers\n"
                 "target: t\n"
                 "file: c:\\x.csv\n"
                 "delimiter: ';'\n"
                 "columns: a, b c\n"
                 "formats: date 'dd.mm.yyyy' time 'hh:mm' decimal ','\n"},
        // An empty delimiter is the character 0.
        DumpCase{"IMPORT TABLE t FROM [x.txt] DELIMITER ''",
                 "IMPORT TABLE\n"
                 "text: IMPORT TABLE t FROM [x.txt] DELIMITER ''\n"
                 "flags: live\n"
                 "target: t\n"
                 "file: x.txt\n"
                 "delimiter: #0\n"
                 "formats: date 'yyyy-mm-dd' time 'hh:mm:ss.zzz ampm' decimal '.'\n"},
        DumpCase{"START TRANSACTION WITH a, \"\\Memory\\b\"",
                 "START TRANSACTION\ntext: START TRANSACTION WITH a, \"\\Memory\\b\"\nflags: live\n"
                 "with tables: a, \\Memory\\b\n"},
        DumpCase{"START TRANSACTION", "START TRANSACTION\ntext: START TRANSACTION\nflags: live\n"},
        DumpCase{"ROLLBACK WORK", "ROLLBACK\ntext: ROLLBACK WORK\nflags: live\n"},
        DumpCase{"commit work flush", "COMMIT\ntext: commit work flush\nflags: live flush\n"}));

// A wrong token gives "Expected ... but instead found ..." at that token; a statement that stops
// too early gives "Missing ..." one column past its end, so "DROP TABLE" with its 10 characters
// reports @1:11. The message names the statement by the words already accepted, which is why
// CREATE VIEW says only "in SQL statement" and CREATE UNIQUE ix says "in CREATE UNIQUE SQL
// statement". Range errors differ in place: a bad length points at the type word (VARCHAR at 19),
// a bad scale at the argument itself (the 5 of DECIMAL(10,5) at 30).
INSTANTIATE_TEST_SUITE_P(
    Errors, DdlErrors,
    ::testing::Values(
        ErrorCase{"CREATE VIEW v", "11949 Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL "
                                   "statement @1:8"},
        ErrorCase{"DROP VIEW v", "11949 Expected TABLE or INDEX but instead found VIEW in SQL statement @1:6"},
        ErrorCase{"START WORK", "11949 Expected TRANSACTION but instead found WORK in SQL statement @1:7"},
        ErrorCase{"ALTER INDEX i", "11949 Expected TABLE but instead found INDEX in SQL statement @1:7"},
        ErrorCase{"CREATE TABLE t a INTEGER", "11949 Expected ( but instead found a in CREATE TABLE SQL statement @1:16"},
        ErrorCase{"CREATE TABLE t (a)", "11949 Expected SQL data type but instead found ) in CREATE TABLE SQL statement "
                                        "@1:18"},
        ErrorCase{"CREATE TABLE t (a INTEGER", "11949 Missing ) in CREATE TABLE SQL statement @1:26"},
        ErrorCase{"CREATE TABLE t ('a' INTEGER)",
                  "11949 Expected column name but instead found 'a' in CREATE TABLE SQL statement @1:17"},
        ErrorCase{"CREATE TABLE t (a VARCHAR(0))", "11949 Length argument must be greater than 0 and less than or "
                                                   "equal to 512 in CREATE TABLE SQL statement @1:19"},
        ErrorCase{"CREATE TABLE t (a VARCHAR(513))", "11949 Length argument must be greater than 0 and less than or "
                                                     "equal to 512 in CREATE TABLE SQL statement @1:19"},
        ErrorCase{"CREATE TABLE t (a DECIMAL(10,5))", "11949 Scale argument must be an integer less than or equal to "
                                                      "4 but greater than or equal to 0 in CREATE TABLE SQL statement "
                                                      "@1:30"},
        // After a comma INDEX starts a column (which then lacks its type).
        ErrorCase{"CREATE TABLE t (a INTEGER, INDEX PAGE SIZE 8192)",
                  "11949 Expected SQL data type but instead found PAGE in CREATE TABLE SQL statement @1:34"},
        ErrorCase{"CREATE TABLE t (a INTEGER NOT 5)",
                  "11949 Expected NULL but instead found 5 in CREATE TABLE SQL statement @1:31"},
        ErrorCase{"CREATE TABLE t (a INTEGER PRIMARY (a))",
                  "11949 Expected KEY but instead found ( in CREATE TABLE SQL statement @1:35"},
        ErrorCase{"CREATE TABLE t (a INTEGER DEFAULT a)",
                  "11949 Expected default expression but instead found a in CREATE TABLE SQL statement @1:35"},
        ErrorCase{"CREATE TABLE t (a INTEGER MIN (1))",
                  "11949 Expected minimum expression but instead found ( in CREATE TABLE SQL statement @1:31"},
        ErrorCase{"CREATE TABLE t (a INTEGER MAX )",
                  "11949 Expected maximum expression but instead found ) in CREATE TABLE SQL statement @1:31"},
        ErrorCase{"CREATE TABLE t (a INTEGER MAX -",
                  "11949 Missing maximum expression in CREATE TABLE SQL statement @1:32"},
        ErrorCase{"CREATE TABLE t (a INTEGER CHARCASE MIXED)",
                  "11949 Expected UPPER, LOWER, or NOCHANGE but instead found MIXED in CREATE TABLE SQL statement "
                  "@1:36"},
        ErrorCase{"CREATE TABLE t (a INTEGER COMPRESS x)",
                  "11949 Expected Integer but instead found x in CREATE TABLE SQL statement @1:36"},
        ErrorCase{"CREATE TABLE t (a INTEGER, PRIMARY (a))",
                  "11949 Expected KEY but instead found ( in CREATE TABLE SQL statement @1:36"},
        ErrorCase{"CREATE TABLE t (a INTEGER, UNIQUE KEY (a))",
                  "11949 Expected PRIMARY but instead found KEY in CREATE TABLE SQL statement @1:35"},
        ErrorCase{"CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS SOME)",
                  "11949 Expected FULL, DUPBYTE, TRAILBYTE, or NONE but instead found SOME in CREATE TABLE SQL "
                  "statement @1:53"},
        ErrorCase{"CREATE TABLE t (a INTEGER, PRIMARY KEY a)",
                  "11949 Expected ( but instead found a in CREATE TABLE SQL statement @1:40"},
        ErrorCase{"CREATE TABLE t (a INTEGER INDEX SIZE 1)",
                  "11949 Expected PAGE but instead found SIZE in CREATE TABLE SQL statement @1:33"},
        ErrorCase{"CREATE TABLE t (a INTEGER BLOB SIZE 1)",
                  "11949 Expected BLOCK but instead found SIZE in CREATE TABLE SQL statement @1:32"},
        ErrorCase{"CREATE TABLE t (a INTEGER USER VERSION 1)",
                  "11949 Expected MAJOR or MINOR but instead found VERSION in CREATE TABLE SQL statement @1:32"},
        ErrorCase{"CREATE TABLE t (a INTEGER USER MAJOR 1)",
                  "11949 Expected VERSION but instead found 1 in CREATE TABLE SQL statement @1:38"},
        ErrorCase{"CREATE TABLE t (a INTEGER LAST 1)",
                  "11949 Expected AUTOINC but instead found 1 in CREATE TABLE SQL statement @1:32"},
        ErrorCase{"CREATE TABLE t (a INTEGER TEXT (a))",
                  "11949 Expected INDEX but instead found ( in CREATE TABLE SQL statement @1:32"},
        ErrorCase{"CREATE TABLE t (a INTEGER TEXT INDEX (a) STOP 'x')",
                  "11949 Expected WORDS but instead found 'x' in CREATE TABLE SQL statement @1:47"},
        ErrorCase{"CREATE TABLE t (a INTEGER TEXT INDEX (a) SPACE 'x')",
                  "11949 Expected CHARS but instead found 'x' in CREATE TABLE SQL statement @1:48"},
        ErrorCase{"CREATE TABLE t (a INTEGER TEXT INDEX (a) STOP WORDS a)",
                  "11949 Expected constant value but instead found a in CREATE TABLE SQL statement @1:53"},
        ErrorCase{"CREATE TABLE t (a INTEGER TEXT INDEX (a) INCLUDE CHARS 1 + 2)",
                  "11949 Expected String expression but instead found + in CREATE TABLE SQL statement @1:58"},
        ErrorCase{"CREATE TABLE IF EXISTS t (a INTEGER)",
                  "11949 Expected NOT but instead found EXISTS in CREATE TABLE SQL statement @1:17"},
        ErrorCase{"CREATE UNIQUE ix ON t (a)",
                  "11949 Expected INDEX but instead found ix in CREATE UNIQUE SQL statement @1:15"},
        ErrorCase{"CREATE NOCASE INDEX 'ix' ON t (a)",
                  "11949 Expected index name but instead found 'ix' in CREATE NOCASE SQL statement @1:21"},
        ErrorCase{"CREATE INDEX ix t (a)", "11949 Expected ON but instead found t in CREATE INDEX SQL statement @1:17"},
        ErrorCase{"CREATE INDEX ix ON t ()",
                  "11949 Expected expression but instead found ) in CREATE INDEX SQL statement @1:23"},
        ErrorCase{"CREATE INDEX ix ON t (1)",
                  "11949 Expected column name but instead found 1 in CREATE INDEX SQL statement @1:23"},
        ErrorCase{"ALTER TABLE t ADD a INTEGER, b INTEGER",
                  "11949 Expected end of statement but instead found b in ALTER TABLE SQL statement @1:30"},
        ErrorCase{"ALTER TABLE t ADD a", "11949 Missing SQL data type in ALTER TABLE SQL statement @1:20"},
        ErrorCase{"ALTER TABLE t ADD a INTEGER AT x",
                  "11949 Expected Integer but instead found x in ALTER TABLE SQL statement @1:32"},
        ErrorCase{"ALTER TABLE t DROP PRIMARY x",
                  "11949 Expected KEY but instead found x in ALTER TABLE SQL statement @1:28"},
        ErrorCase{"ALTER TABLE t ADD PRIMARY (a)",
                  "11949 Expected KEY but instead found ( in ALTER TABLE SQL statement @1:27"},
        ErrorCase{"ALTER TABLE t NOBACKUP LOCALE CODE 0",
                  "11949 Expected end of statement but instead found LOCALE in ALTER TABLE SQL statement @1:24"},
        ErrorCase{"DROP TABLE IF t", "11949 Expected EXISTS but instead found t in DROP TABLE SQL statement @1:15"},
        ErrorCase{"DROP TABLE", "11949 Missing table name in DROP TABLE SQL statement @1:11"},
        ErrorCase{"DROP TABLE \\Memory\\TMP",
                  "11949 Expected table name but instead found \\ in DROP TABLE SQL statement @1:12"},
        ErrorCase{"DROP TABLE Memory\\", "11949 Missing table name in DROP TABLE SQL statement @1:19"},
        ErrorCase{"DROP INDEX t.'i'", "11949 Expected index name but instead found 'i' in DROP INDEX SQL statement "
                                      "@1:14"},
        ErrorCase{"RENAME TABLE a b", "11949 Expected TO but instead found b in RENAME TABLE SQL statement @1:16"},
        ErrorCase{"OPTIMIZE TABLE a ON 1",
                  "11949 Expected index name but instead found 1 in OPTIMIZE TABLE SQL statement @1:21"},
        ErrorCase{"EXPORT TABLE a 'x.csv'", "11949 Expected TO but instead found 'x.csv' in EXPORT TABLE SQL "
                                            "statement @1:16"},
        ErrorCase{"EXPORT TABLE a TO 'x.csv'",
                  "11949 Expected file name but instead found 'x.csv' in EXPORT TABLE SQL statement @1:19"},
        ErrorCase{"IMPORT TABLE a TO x", "11949 Expected FROM but instead found TO in IMPORT TABLE SQL statement @1:16"},
        ErrorCase{"IMPORT TABLE a FROM x DELIMITER 1",
                  "11949 Expected String expression but instead found 1 in IMPORT TABLE SQL statement @1:33"},
        ErrorCase{"IMPORT TABLE a FROM x DELIMITER b",
                  "11949 Expected constant value but instead found b in IMPORT TABLE SQL statement @1:33"},
        ErrorCase{"IMPORT TABLE a FROM x WITH COLUMNS",
                  "11949 Expected HEADERS but instead found COLUMNS in IMPORT TABLE SQL statement @1:28"},
        ErrorCase{"IMPORT TABLE a FROM x COLUMNS (a, 'b')",
                  "11949 Expected column name but instead found 'b' in IMPORT TABLE SQL statement @1:35"},
        ErrorCase{"IMPORT TABLE a FROM x DATE yyyy",
                  "11949 Expected date format string but instead found yyyy in IMPORT TABLE SQL statement @1:28"},
        ErrorCase{"IMPORT TABLE a FROM x TIME 1",
                  "11949 Expected time format string but instead found 1 in IMPORT TABLE SQL statement @1:28"},
        ErrorCase{"REPAIR TABLE a FORCE", "11949 Expected end of statement but instead found FORCE in REPAIR TABLE SQL "
                                          "statement @1:16"},
        ErrorCase{"START TRANSACTION WITH", "11949 Missing table name in START TRANSACTION SQL statement @1:23"},
        ErrorCase{"ROLLBACK TRANSACTION",
                  "11949 Expected end of statement but instead found TRANSACTION in ROLLBACK SQL statement @1:10"},
        ErrorCase{"COMMIT FLUSH WORK",
                  "11949 Expected end of statement but instead found WORK in COMMIT SQL statement @1:14"}));

}  // namespace sql_ddl_parser_test
}  // namespace
