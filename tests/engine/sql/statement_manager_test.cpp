// The statement manager: preparing with positions in the whole text, binding
// parameter values from the value buffer, running again with new values, the
// SQL trigger, the plan text and the refusal of kinds that cannot run yet.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/kxdb_params.h"
#include "engine/sql/sql_exec_fixture.h"
#include "support/engine_errors.h"

using namespace kxtest;
using kxdb::EKXDBEngineError;
using kxdb::TKXDBCursor;
using kxdb::TKXDBParams;
using kxdb::TKXDBStatementManager;

namespace {
namespace statement_manager_test {

// Exercises a SQL statement object against a small table, from preparation through execution to
// the rows, errors and trigger calls that come out. SetUp makes the four-row table s afresh for
// each test, and the expected rows and counts below depend on its contents. Most tests get a
// statement from Prepared and pass it to Run, which writes the parameters into a descriptor list
// and a value buffer, executes, and turns the result cursor into strings. One statement may be run
// repeatedly, so several tests check that nothing from an earlier run lingers. The error tests
// call Prepare or Parse directly, because the exception itself is what they examine.
class Statement : public SqlExecFixture {
protected:
    void SetUp() override {
        // The base fixture has to be set up first, since the next lines use its session and its
        // table helper.
        SqlExecFixture::SetUp();
        session->SetPrivateDir(dir.path());
        // Row 3 has a NULL name on purpose: the blank-text case in the parameter test needs a row
        // that matches NULL.
        MakeTable("s", {{"ID", "I"}, {"Name", "S20"}},
                  {{I(1), S("Anna")}, {I(2), S("Bert")}, {I(3), N}, {I(4), S("Dora")}});
    }

    std::unique_ptr<TKXDBStatementManager> Prepared(const std::string& sql) {
        auto s = std::make_unique<TKXDBStatementManager>(db);
        s->Prepare(sql);
        return s;
    }

    // Runs with the parameters' values; the rows of the result ("|"-joined).
    std::vector<std::string> Run(TKXDBStatementManager& s, const TKXDBParams& params, std::string* plan = nullptr,
                                 bool planWanted = false) {
        // Kept in a local because Execute receives raw pointers into its descriptors and values,
        // which must stay valid during the call.
        const kxdb::TKXDBParamRecords r = params.WriteParamRecords();
        TKXDBCursor* out = nullptr;
        std::string planText;
        s.Execute(out, r.Count(), r.Descriptors.data(), r.Values.data(), planWanted, planText);
        // Assigned even when no plan was wanted, so a caller's string from an earlier run is
        // overwritten.
        if (plan) *plan = planText;
        std::vector<std::string> rows;
        // No cursor gives an empty list, the same as a result without rows, so callers cannot tell
        // the two apart.
        if (!out) return rows;
        std::vector<std::uint8_t> rec(out->RecordSize());
        out->SetToBegin();
        while (out->GetNextRecord(rec.data()) == 0) {
            std::string row;
            // Fields are numbered from 1. At most two are read, so a third column of a query would
            // not show up in the compared strings.
            for (std::int32_t n = 1; n <= 2 && n <= out->CursorFieldCount(); ++n) {
                if (n > 1) row += "|";
                row += FieldText(*out, n, rec.data());
            }
            rows.push_back(row);
        }
        return rows;
    }
};

TEST_F(Statement, ParametersAreBoundAtEveryExecution) {
    TKXDBParams params;
    kxdb::TKXDBParsePosition pos;
    // ParseSQL fills params from the :names and returns the text to prepare, so the values can
    // then be set by name.
    const std::string text = params.ParseSQL("SELECT ID, Name FROM s WHERE ID = :Nr OR Name = :Name ORDER BY ID", pos, true);
    auto s = Prepared(text);
    EXPECT_EQ(s->ParamCount, 2);

    params.ParamByName("Nr").SetAsInteger(2);
    params.ParamByName("Name").SetAsString("Dora");
    // The OR joins one match from each parameter: 2 selects Bert by ID and "Dora" selects row 4 by
    // name.
    EXPECT_EQ(Run(*s, params), (std::vector<std::string>{"2|Bert", "4|Dora"}));

    // The same statement again with other values sees the new ones.
    params.ParamByName("Nr").SetAsInteger(1);
    // An all-blank text arrives as NULL: the engine's "=" finds the row
    // without a name.
    params.ParamByName("Name").SetAsString("   ");
    EXPECT_EQ(Run(*s, params), (std::vector<std::string>{"1|Anna", "3|NULL"}));

    // A cleared parameter is NULL. No row of s has a NULL ID, so only the name condition can match
    // and Bert alone remains.
    params.ParamByName("Nr").Clear();
    params.ParamByName("Name").SetAsString("Bert");
    EXPECT_EQ(Run(*s, params), (std::vector<std::string>{"2|Bert"}));
}

TEST_F(Statement, MemoParameterIsBoundFromItsReference) {
    MakeTable("m", {{"ID", "I"}, {"Txt", "S20"}}, {{I(1), S("abc")}, {I(2), S("xyz")}});
    TKXDBParams params;
    kxdb::TKXDBParsePosition pos;
    auto s = Prepared(params.ParseSQL("SELECT ID, Txt FROM m WHERE Txt = :T", pos, true));
    params.ParamByName("T").SetAsMemo("xyz");
    EXPECT_EQ(Run(*s, params), (std::vector<std::string>{"2|xyz"}));
    params.ParamByName("T").SetAsMemo("abc");
    EXPECT_EQ(Run(*s, params), (std::vector<std::string>{"1|abc"}));
    // A memo far longer than the column still compares (and matches nothing).
    params.ParamByName("T").SetAsMemo(std::string(600, 'x'));
    // 600 characters are compared with a 20-character column. The run must give no rows rather
    // than throw.
    EXPECT_EQ(Run(*s, params), (std::vector<std::string>{}));
}

TEST_F(Statement, SurplusValuesAreIgnored) {
    auto s = Prepared("SELECT ID, Name FROM s WHERE ID > 3");
    EXPECT_EQ(s->ParamCount, 0);
    TKXDBParams params;
    // The statement has no parameters, yet Run still hands one descriptor and value to Execute.
    params.Add("X").SetAsInteger(1);
    EXPECT_EQ(Run(*s, params), (std::vector<std::string>{"4|Dora"}));
    EXPECT_EQ(s->RowsAffected, 1);
}

TEST_F(Statement, SqlTriggerIsToldKindRowsAndText) {
    std::vector<kxdb::TKXDBSQLTriggerCall> calls;
    engine.OnSQLTrigger = [&](const kxdb::TKXDBSQLTriggerCall& call) { calls.push_back(call); };
    const std::string sql = "SELECT ID, Name FROM s WHERE ID < 3";
    auto s = Prepared(sql);
    Run(*s, TKXDBParams());
    // ASSERT rather than EXPECT, since calls[0] below must not be read from an empty vector.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].StatementKind, kxdb::sqlkind::Select);
    EXPECT_EQ(calls[0].RowsAffected, 2);
    EXPECT_EQ(calls[0].SQL, sql);
    EXPECT_EQ(calls[0].Database, db);
}

// The statement's text goes to the trigger with every run, also after a
// trigger that failed, and stays the statement's.
TEST_F(Statement, EveryRunTellsTheTriggerTheWholeTextAlsoAfterAFailedTrigger) {
    std::vector<std::string> texts;
    engine.OnSQLTrigger = [&](const kxdb::TKXDBSQLTriggerCall& call) {
        texts.push_back(call.SQL);
        // The text is recorded before the throw, so the failed run counts as the first entry and
        // only that run throws.
        if (texts.size() == 1) throw std::runtime_error("Ausl\xf6ser fehlgeschlagen");
    };
    const std::string sql = "SELECT ID, Name FROM s WHERE ID < 3";
    auto s = Prepared(sql);
    EXPECT_THROW(Run(*s, TKXDBParams()), std::runtime_error);
    // The same statement is run again without a new Prepare, which shows that it survives the
    // exception from the trigger.
    EXPECT_EQ(Run(*s, TKXDBParams()).size(), 2u);
    Run(*s, TKXDBParams());
    EXPECT_EQ(texts, (std::vector<std::string>{sql, sql, sql}));
    EXPECT_EQ(s->StatementText, sql);
}

TEST_F(Statement, PlanTextOnlyWhenWanted) {
    auto s = Prepared("SELECT ID, Name FROM s WHERE ID = 2");
    std::string plan;
    Run(*s, TKXDBParams(), &plan, true);
    EXPECT_NE(plan.find("Result set will be canned"), std::string::npos) << plan;
    EXPECT_NE(plan.find("\r\n"), std::string::npos);
    Run(*s, TKXDBParams(), &plan, false);
    // The string still held the first run's plan, so an empty result proves that the second run
    // delivered none.
    EXPECT_EQ(plan, "");
}

TEST_F(Statement, ErrorsNameThePlaceInTheWholeText) {
    TKXDBStatementManager s(db);
    try {
        s.Prepare("SELECT ID FROM s WHERE", 3, 10);
        FAIL() << "no error";
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), kxdb::KXDB_SQLPARSE);
        EXPECT_NE(std::string(e.what()).find("line 3, column 32"), std::string::npos) << e.what();
    }
}

// Errors of the parser and of the type check name the statement's database,
// for a statement of an open database and one parsed without it.
TEST_F(Statement, ParseAndTypeErrorsNameTheStatementsDatabase) {
    struct Case {
        const char* sql;
        const char* message;
    };
    // The first text breaks off after WHERE. The other two are complete but mix types: a string
    // column plus a number, and an integer column compared with a string.
    const Case cases[] = {
        {"SELECT ID FROM s WHERE", "Missing expression"},
        {"SELECT ID FROM s WHERE Name + 1", "Expected"},
        {"SELECT ID FROM s WHERE ID = 'x'", "Expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        TKXDBStatementManager s(db);
        try {
            s.Prepare(c.sql);
            // FAIL returns from the whole test, so the remaining cases and the check after the
            // loop are not run either.
            FAIL() << "no error";
        } catch (const EKXDBEngineError& e) {
            EXPECT_EQ(e.ErrorCode(), kxdb::KXDB_SQLPARSE);
            EXPECT_EQ(e.Database(), db->GetDatabaseName());
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The path is given with a trailing backslash, but the error is expected to name it without
    // one.
    TKXDBStatementManager elsewhere("\\nowhere\\schule\\");
    try {
        elsewhere.Parse("SELECT ID FROM s WHERE");
        FAIL() << "no error";
    } catch (const EKXDBEngineError& e) {
        EXPECT_EQ(e.Database(), "\\nowhere\\schule");
    }
}

TEST_F(Statement, DefinitionStatementsWithoutAnOpenDatabaseAreRefusedAtPreparation) {
    for (const char* sql : {"DROP TABLE IF EXISTS x", "CREATE TABLE x (a INTEGER)", "START TRANSACTION"}) {
        TKXDBStatementManager s("\\nowhere\\schule");
        // The refusal must come from Prepare itself, and with the execution code instead of the
        // parse code used for faulty texts above.
        EXPECT_EQ(CodeOf([&] { s.Prepare(sql); }), kxdb::KXDB_SQLEXEC) << sql;
    }
    // Nothing changed.
    auto s = Prepared("SELECT ID, Name FROM s");
    EXPECT_EQ(Run(*s, TKXDBParams()).size(), 4u);
}

}  // namespace statement_manager_test
}  // namespace
