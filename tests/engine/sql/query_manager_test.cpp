/*
 * Checks how SQL text becomes a tree of select-list fields, tables, joins and sub-queries, owned
 * by a query manager that a statement manager holds. The small tests fill result fields, source
 * tables and the alias list by hand; the others hand text to Parse and then read the kind,
 * parameters, positions or dump from the tree. Ownership is tested by building trees, whole or
 * broken off, and letting them go out of scope, so a double free or a leak shows mainly in a
 * sanitizer build. Every test makes its own objects, and none depends on another having run.
 */
#include "engine/sql/query_manager.h"

#include <gtest/gtest.h>

#include "engine/sql/sql_test_support.h"
#include "engine/sql/statement_manager.h"

using namespace kxdb;

namespace {

TEST(ResultField, AliasSurvivesLaterColumnName) {
    TKXDBResultField f(nullptr);
    EXPECT_TRUE(f.ResultNameDerived);
    f.ResultName = "Anzahl";
    // The test leaves ResultNameDerived alone, so the result name already set must be enough to
    // stop SetColumnName from replacing it.
    f.SetColumnName("ID");
    EXPECT_EQ(f.ColumnName, "ID");
    EXPECT_EQ(f.ResultName, "Anzahl");

    // Without an earlier result name, the column name fills both fields.
    TKXDBResultField g(nullptr);
    g.SetColumnName("Name");
    EXPECT_EQ(g.ResultName, "Name");

    // A star names no single column, so it must not turn into a result name.
    TKXDBResultField star(nullptr);
    star.SetColumnName("*");
    EXPECT_EQ(star.ColumnName, "*");
    EXPECT_EQ(star.ResultName, "");
}

TEST(QueryManager, StatementKindNames) {
    // The named kinds run from 1 to 22. The entries 0, 23 and 255 test both edges of that range
    // and the largest value a std::uint8_t holds.
    const std::pair<int, const char*> cases[] = {
        {0, "UNKNOWN"},         {1, "SELECT"},        {2, "INSERT"},          {3, "UPDATE"},
        {4, "DELETE"},          {5, "CREATE TABLE"},  {6, "ALTER TABLE"},     {7, "EMPTY TABLE"},
        {8, "OPTIMIZE TABLE"},  {9, "EXPORT TABLE"},  {10, "IMPORT TABLE"},   {11, "VERIFY TABLE"},
        {12, "REPAIR TABLE"},   {13, "UPGRADE TABLE"}, {14, "DROP TABLE"},    {15, "RENAME TABLE"},
        {16, "CREATE INDEX"},   {17, "DROP INDEX"},   {18, "START TRANSACTION"}, {19, "ROLLBACK"},
        {20, "COMMIT"},         {21, "BACKUP"},       {22, "RESTORE"},        {23, "UNKNOWN"},
        {255, "UNKNOWN"},
    };
    // kind stays an int in the table so that a failure prints it as a number; a std::uint8_t would
    // be printed as a character.
    for (const auto& [kind, name] : cases)
        EXPECT_EQ(TKXDBQueryManager::StatementKindName(static_cast<std::uint8_t>(kind)), name) << kind;
}

// Table names as written, split into database and table.
struct NameCase {
    // Used as the table's database when the written name has no database part; a trailing
    // backslash is dropped, as the last case shows.
    const char* statementDatabase;
    const char* written;
    const char* database;
    const char* table;
};

TEST(SourceTable, SplitsNamesAsWritten) {
    // A final .dat goes in upper or lower case, but .txt stays part of the name. Memory is
    // recognised in any case, with or without a leading backslash, and comes out as "Memory".
    // Slashes become backslashes, a doubled separator before the table leaves none on the
    // database, and "C:schueler" is split after the colon. In "x.dat\y" the .dat belongs to the
    // database part and is kept.
    const NameCase cases[] = {
        {"\\daten\\schule", "schueler", "\\daten\\schule", "schueler"},
        {"\\daten\\schule", "schueler.dat", "\\daten\\schule", "schueler"},
        {"\\daten\\schule", "schueler.DAT", "\\daten\\schule", "schueler"},
        {"\\daten\\schule", "schueler.txt", "\\daten\\schule", "schueler.txt"},
        {"\\daten\\schule", "\\Memory\\TMP", "Memory", "TMP"},
        {"\\daten\\schule", "memory\\tmp.dat", "Memory", "tmp"},
        {"\\daten\\schule", "C:\\Daten\\Alt\\\\schueler.dat", "C:\\Daten\\Alt", "schueler"},
        {"\\daten\\schule", "C:/Daten/schueler.dat", "C:\\Daten", "schueler"},
        {"\\daten\\schule", "C:schueler", "C:", "schueler"},
        {"\\daten\\schule", "x.dat\\y", "x.dat", "y"},
        {"Memory", "schueler", "Memory", "schueler"},
        {"\\daten\\schule\\", "t", "\\daten\\schule", "t"},
    };
    for (const NameCase& c : cases) {
        TKXDBStatementManager statement(c.statementDatabase);
        // Built on a raw pointer to the statement's query manager, so it is declared after the
        // statement and destroyed before it.
        TKXDBSourceTable table(statement.QueryManager.get());
        table.SetTableName(c.written);
        EXPECT_EQ(table.DatabaseName, c.database) << c.written;
        EXPECT_EQ(table.TableName, c.table) << c.written;
        // With no correlation name given, the table's name without its database and .dat takes
        // that place.
        EXPECT_EQ(table.CorrelationName, c.table) << c.written;
    }
    // A correlation name given first is kept.
    TKXDBStatementManager statement("Memory");
    TKXDBSourceTable table(statement.QueryManager.get());
    // Must come before SetTableName, since the case is that a later table name does not overwrite
    // it.
    table.SetCorrelationName("s");
    table.SetTableName("schueler");
    EXPECT_EQ(table.CorrelationName, "s");
}

// Join links point at other tables of the same list; the tree frees every
// link before the first table (a link's destructor looks at its target, so
// the sanitizer sees a wrong order).
TEST(QueryManager, FreesJoinLinksBeforeTables) {
    TKXDBStatementManager statement("Memory");
    // A query manager apart from the statement's own, so that the test can destroy it at a chosen
    // moment while the statement still lives.
    auto qm = std::make_unique<TKXDBQueryManager>(&statement);
    auto* a = new TKXDBSourceTable(qm.get());
    auto* b = new TKXDBSourceTable(qm.get());
    qm->SourceTables.Add(a);
    qm->SourceTables.Add(b);
    // The links run both ways, so no order of freeing the tables would do by itself: if a went
    // first with its own links, ba would still point at it, and the same holds for b and ab.
    auto* ab = new TKXDBJoin(a, b, nullptr, KXDB_LINK_INNER);
    auto* ba = new TKXDBJoin(b, a, nullptr, KXDB_LINK_OUTER);
    ab->FilterHandle = 1;
    ba->FilterHandle = 1;
    a->Joins.Add(ab);
    b->Joins.Add(ba);
    qm->JoinExpressions.Add(new TKXDBJoinExpression(qm.get(), b, nullptr, KXDB_JOIN_LEFT));
    qm.reset();
    // There is nothing to compare; the test passes by getting through the reset above.
    SUCCEED();
}

// Aggregate parts belong to the select list once the preparation has handed
// them over; until then the query manager frees them itself.
TEST(QueryManager, AggregatePartsFreedOnce) {
    {
        TKXDBStatementManager statement("Memory");
        statement.Parse("SELECT SUM(a)/COUNT(b) FROM t");
        // An ASSERT, because the lines below index both parts.
        ASSERT_EQ(statement.QueryManager->AggregateFields.Count(), 2);
        const TKXDBResultField* item = statement.QueryManager->ResultFields[0];
        ASSERT_NE(item->Expression, nullptr);
        // Each part stands for its call inside the select-list expression.
        EXPECT_EQ(statement.QueryManager->FindAggregateField(item->Expression->Left),
                  statement.QueryManager->AggregateFields[0]);
        EXPECT_EQ(statement.QueryManager->FindAggregateField(item->Expression->Right),
                  statement.QueryManager->AggregateFields[1]);
        EXPECT_EQ(statement.QueryManager->AggregateFields[0]->Expression->Line, 1);
        // "SELECT " fills columns 1 to 7, so SUM starts at column 8.
        EXPECT_EQ(statement.QueryManager->AggregateFields[0]->Expression->Column, 8);
    }
    {
        TKXDBStatementManager statement("Memory");
        statement.Parse("SELECT SUM(a)/COUNT(b) FROM t");
        TKXDBQueryManager& qm = *statement.QueryManager;
        // Hands the parts over as the preparation would. Both lists now hold the same pointers,
        // and the end of this block must free each part once.
        for (TKXDBResultField* part : qm.AggregateFields) qm.ResultFields.Add(part);
        // The quotient is one select-list item, and the two parts make three.
        EXPECT_EQ(qm.ResultFields.Count(), 3);
    }
}

// A statement that fails half-way frees what was built (the leak checker of
// the sanitizer build watches this).
TEST(QueryManager, FailedParseFreesPartialTree) {
    const char* texts[] = {
        "SELECT SUM(a)+SUM(b), c x FROM t JOIN u ON u.a = t.a WHERE t.x IN (SELECT y FROM v) ORDER BY",
        "SELECT a FROM t UNION SELECT b FROM u UNION SELECT FROM",
        "INSERT INTO t SELECT a FROM u WHERE a IN (SELECT b FROM v) COMMIT",
        "CREATE TABLE t (a INTEGER PRIMARY KEY, b CHAR(3) UNIQUE, PRIMARY KEY (a) TEXT INDEX (b) STOP WORDS 'x' "
        "SPACE",
        "ALTER TABLE t ADD a INTEGER UNIQUE, DROP PRIMARY",
    };
    // Asks only that some error is raised, not which one.
    for (const char* text : texts) EXPECT_NE(kxtest::SqlError(text), "no error") << text;
}

// Nested sub-queries are bounded instead of running the stack out.
TEST(QueryManager, DeepNestingRefused) {
    // nested(1) gives "SELECT a FROM t WHERE a IN (SELECT a FROM t WHERE a = 1)": levels counts
    // the sub-queries and not the outermost SELECT.
    auto nested = [](int levels) {
        std::string sql = "SELECT a FROM t WHERE a";
        for (int i = 0; i < levels; ++i) sql += " IN (SELECT a FROM t WHERE a";
        sql += " = 1";
        for (int i = 0; i < levels; ++i) sql += ")";
        return sql;
    };
    // The limit itself is still accepted.
    EXPECT_EQ(kxtest::SqlError(nested(KXDB_MAX_SQL_NESTING)), "no error");
    const std::string deep = kxtest::SqlError(nested(100000));
    // Compares the start of the message only, so the column after "@1:" is left open.
    EXPECT_EQ(deep.rfind("11949 Sub-queries nested more than 64 levels deep, found in SELECT SQL statement @1:", 0), 0u)
        << deep;
}

TEST(StatementManager, ParseResults) {
    {
        TKXDBStatementManager statement("\\daten\\schule");
        // Set before Parse, which passes both settings on to the query manager of the new tree.
        statement.RequestLive = true;
        statement.SetMaxRowCount(50);
        statement.Parse("SELECT * FROM schueler WHERE ID = ? OR Name IN (SELECT Name FROM t WHERE x = ?)");
        EXPECT_EQ(statement.StatementKind, sqlkind::Select);
        EXPECT_EQ(statement.ParamCount, 2);
        EXPECT_TRUE(statement.SelectStar);
        EXPECT_TRUE(statement.QueryManager->RequestLive);
        EXPECT_EQ(statement.QueryManager->MaxRowCount, 50);
        EXPECT_EQ(statement.TableName, "");
        // The parameters are in text order, the sub-query's included.
        EXPECT_EQ(statement.Params[0]->Column, 35);
        EXPECT_EQ(statement.Params[1]->Column, 78);
    }
    {
        TKXDBStatementManager statement("\\daten\\schule");
        statement.SetMaxRowCount(50);
        statement.Parse("UPDATE \"schueler.dat\" SET a = 1");
        EXPECT_EQ(statement.StatementKind, sqlkind::Update);
        EXPECT_EQ(statement.ParamCount, 0);
        // An UPDATE is live without being asked for, and the row limit of 50 set above does not
        // reach its tree.
        EXPECT_TRUE(statement.QueryManager->RequestLive);
        EXPECT_EQ(statement.QueryManager->MaxRowCount, -1);
        EXPECT_EQ(statement.TableName, "schueler");
    }
    {
        TKXDBStatementManager statement("\\daten\\schule");
        statement.Parse("DROP TABLE IF EXISTS \"\\Memory\\TMP\"");
        // Here the name stays as written, database part included, while the UPDATE above gives its
        // table without .dat.
        EXPECT_EQ(statement.TableName, "\\Memory\\TMP");
    }
}

TEST(StatementManager, ParsingAgainStartsANewTree) {
    TKXDBStatementManager statement("Memory");
    // The missing closing parenthesis makes this parse fail. Its parameter must not be counted in
    // the next one, whose ParamCount is 0.
    EXPECT_THROW(statement.Parse("(SELECT a FROM t WHERE x = ?"), EKXDBEngineError);
    statement.Parse("DELETE FROM u");
    EXPECT_EQ(statement.QueryManager->Dump(), "DELETE\ntext: DELETE FROM u\nflags: live\ntable 1: u in Memory at 0:0\n");
    EXPECT_EQ(statement.ParamCount, 0);
}

TEST(StatementManager, PositionsFollowTheCallersText) {
    // The statement starts at line 3, column 5 of the caller's script.
    try {
        TKXDBStatementManager statement("Memory");
        statement.Parse("SELECT a\nFROM t x, u x", 3, 5);
        FAIL();
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.Line(), 4);
        EXPECT_EQ(e.Column(), 6);
        EXPECT_EQ(e.Message(), "Duplicate table or table correlation name x in SELECT SQL statement");
    }
}

TEST(SourceAliasList, SortsAndFindsIgnoringCase) {
    TKXDBSourceAliasStringList list;
    for (const char* n : {"s", "F", "a", "S", "b"}) list.Add(n);
    list.Sort();
    ASSERT_EQ(list.Count(), 5);
    // Sorted without regard to case the list is a, b, F and then the two spellings of s; which of
    // those comes first is not checked.
    EXPECT_EQ(list.Items[0], "a");
    EXPECT_EQ(list.Items[1], "b");
    EXPECT_EQ(list.Items[2], "F");
    int index = -1;
    EXPECT_TRUE(list.Find("f", index));
    EXPECT_EQ(index, 2);
    // Equal entries: the leftmost one.
    EXPECT_TRUE(list.Find("S", index));
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(list.Find("c", index));
    // For a missing name the index is where it would be inserted: "c" belongs before F at 2, and
    // "z" after the last entry at 5.
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(list.Find("z", index));
    EXPECT_EQ(index, 5);
}

}  // namespace

namespace {

// Every prefix of a long statement, and the statement with each single
// character replaced, parses or raises the parse error: nothing else escapes
// and nothing is left behind.
TEST(StatementManager, CutAndDamagedTextsEndInParseErrors) {
    const std::string texts[] = {
        "SELECT DISTINCT s.ID, SUM(f.FTG_E)+SUM(f.FTG_UE) AS FTG, LIST(s.Name, ';') INTO \"\\Memory\\tmp\" "
        "FROM (fehlzeiten f LEFT JOIN schueler s ON s.ID = f.SchuelerID) WHERE f.Datum >= ? AND s.Klasse IN "
        "(SELECT Klasse FROM k) GROUP BY s.ID HAVING COUNT(*) > 1 UNION ALL (SELECT a, b, c FROM x) "
        "ORDER BY 2 DESC NOCASE TOP 5 NOWHEREJOINS",
        "INSERT INTO t (a, b) SELECT x, y FROM u UNION SELECT 1, 2 FROM v COMMIT INTERVAL 10 FLUSH",
        "UPDATE t x SET a = 1, b = b + ? FROM t x JOIN u ON u.k = x.k WHERE a IS NULL COMMIT FLUSH NOJOINOPTIMIZE",
        "CREATE TABLE t (a INTEGER PRIMARY KEY DEFAULT -1, b VARCHAR(20) UNIQUE CHARCASE UPPER, PRIMARY KEY (a "
        "DESC) COMPRESS FULL TEXT INDEX (b) STOP WORDS 'a b' SPACE CHARS '-' LOCALE CODE 0 USER MAJOR VERSION 2)",
        "ALTER TABLE t ADD IF NOT EXISTS c DECIMAL(10,2) AT 2, REDEFINE a b WORD, DROP PRIMARY KEY LAST AUTOINC 5 "
        "NOBACKUP",
        "EXPORT TABLE t TO \"x.csv\" DELIMITER ';' WITH HEADERS COLUMNS (a, b) DATE 'dd.mm.yyyy' DECIMAL ','",
    };
    const char replacements[] = {'(', ')', ',', '\'', '"', '?', '*', ';', ' ', 'X'};
    int parsed = 0;
    int refused = 0;
    // The statement is local to each attempt, so its tree is freed after success and failure
    // alike. An exception of another type is not caught here and fails the test.
    auto attempt = [&](const std::string& text) {
        try {
            TKXDBStatementManager statement("Memory");
            statement.Parse(text);
            EXPECT_FALSE(statement.QueryManager->Dump().empty());
            ++parsed;
        } catch (const EKXDBEngineError& e) {
            EXPECT_EQ(e.ErrorCode(), KXDB_SQLPARSE) << text;
            ++refused;
        }
    };
    for (const std::string& text : texts) {
        attempt(text);
        // Starts with the empty text and stops one character short of the whole, which was tried
        // just before.
        for (std::size_t n = 0; n < text.size(); ++n) attempt(text.substr(0, n));
        for (std::size_t i = 0; i < text.size(); ++i)
            for (char r : replacements) {
                // A fresh copy each time, so that only one character differs. Where r equals the
                // character already there, the whole text is simply tried again.
                std::string damaged = text;
                damaged[i] = r;
                attempt(damaged);
            }
    }
    // Both bounds guard against a run with only one outcome, such as a parser that refuses
    // everything. The six whole texts, tried once each, could not pass the first bound by
    // themselves.
    EXPECT_GT(parsed, 6);
    EXPECT_GT(refused, 1000);
}

}  // namespace
