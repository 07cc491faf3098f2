// The engine's events: record, lock, transaction and SQL triggers firing in
// their place with their arguments, the wrapping of a failing trigger, the
// record error events and their answers, a replaced cipher and compression
// used on write and read back, and custom functions called from a table
// filter and from SQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset_fixture.h"
#include "engine/components/base_dataset.h"
#include "engine/components/custom_functions.h"
#include "engine/components/kxdb_params.h"
#include "engine/components/query_component.h"
#include "engine/storage/session/table_manager.h"
#include "platform/dataset/db_common.h"

using namespace kxdb;
using kxplatform::TDataAction;
using kxplatform::TFieldType;
using kxplatform::TVariant;

namespace {
namespace engine_events_test {

// Drives the engine's event hooks from the outside: handlers are put on the shared engine
// instance, then tables are written, locked, searched and queried, and the tests compare what the
// handlers saw with what reached the table and which error came back. Record handlers get a
// TKXDBRecord whose dataset gives the new and the old field values. A trigger's foreign exception
// returns wrapped in an engine code, while text index filters and custom functions have theirs
// absorbed. Results are read back through a new dataset (Names) or from the raw file bytes
// (FileBytes), not through the dataset that wrote them.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class EngineEventsTest : public kxtest::DataSetFixture {
protected:
    TKXDBEngineInstance& E() { return GetEngineInstance(); }

    // A table of the test folder from a full definition (encrypted with the
    // password when one is given).
    void CreateTableFrom(const std::string& name, TKXDBTableDefinition def, const std::string& password = {}) {
        // The database is opened for this one call and given back on both ways out. The cursor
        // goes first each time, because it was created on that database's engine object.
        TKXDBDatabase& db = Default().OpenDatabase(dir.path());
        TKXDBCursor* c = TKXDBCursor::Create(*db.EngineDatabase());
        c->SetTableName(name);
        c->SetExclusive(true);
        try {
            c->CreateTable(0, 1, 0, !password.empty(), password, "", 4096, 512, 0, nullptr, {}, {}, false,
                           def.Fields, def.SecondaryIndexCount, def.Indexes, false);
        } catch (...) {
            c->Destroy();
            Default().CloseDatabase(&db);
            throw;
        }
        c->Destroy();
        Default().CloseDatabase(&db);
    }

    // Gives each row as Nr:Name in the table's own order, as no index is chosen: a list such as
    // 101:Anke, 2:Bert is right as it stands. The dataset lives only for this call, so nothing of
    // it stays open for the test that follows.
    std::vector<std::string> Names(const std::string& table) {
        auto ds = MakeDataSet(Default(), table);
        ds->Open();
        std::vector<std::string> out;
        for (ds->First(); !ds->Eof(); ds->Next())
            out.push_back(ds->FieldByName("Nr").AsString() + ":" + ds->FieldByName("Name").AsString());
        return out;
    }

    // Lines written by the handlers in the order they fire. Each test runs on a new fixture
    // object, so the list starts out empty.
    std::vector<std::string> log;
};

// Reads the value as the operation will write it. For an after-delete trigger there is no such
// record any more, and the text is empty.
std::string Field(components::TKXDBRecord& r, const char* name) {
    return r.DataSet().FieldByName(name).AsString();
}
// Reads the value from before the operation. An insert has none, which gives an empty text.
std::string OldField(components::TKXDBRecord& r, const char* name) {
    return r.DataSet().FieldByName(name).OldValue().AsString();
}

// ---------------------------------------------------------------------------
// Triggers in their place

TEST_F(EngineEventsTest, NoHandlerMakesNoTriggerRecord) {
    CreatePupils({{1, "Anna"}});
    auto ds = MakeDataSet(Default(), "Schueler");
    ds->Open();
    ds->Edit();
    ds->FieldByName("Name").SetAsString("Anke");
    ds->Post();
    ds->Delete();
    // An update and a delete have both passed through this cursor by now. The record handed to
    // triggers is made only on demand, so without a handler the pointer is still null.
    EXPECT_EQ(ds->Handle()->TriggerRecord(), nullptr);
}

TEST_F(EngineEventsTest, RecordTriggersSeeTheRecordAsWrittenAndAsItWas) {
    CreatePupils({{1, "Anna"}});
    TKXDBEngineInstance& e = E();
    // Builds one handler for each kind of trigger. The inner lambda copies kind, a pointer to a
    // string literal, because the parameter itself is gone by the time the trigger fires.
    auto logger = [&](const char* kind) {
        return [this, kind](TKXDBEngineInstance& sender, TKXDBSession* s, TKXDBDatabase* d, const std::string& table,
                            components::TKXDBRecord& r) {
            EXPECT_EQ(&sender, &GetEngineInstance());
            EXPECT_EQ(s, &GetDefaultSession());
            // A failed ASSERT leaves only the handler, not the test, but that is enough to keep
            // the next line from following a null pointer.
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->Session(), s);
            log.push_back(std::string(kind) + " " + table + " " + Field(r, "Nr") + ":" + Field(r, "Name") +
                          " old " + OldField(r, "Name"));
        };
    };
    e.BeforeInsertTrigger = logger("before insert");
    e.AfterInsertTrigger = logger("after insert");
    e.BeforeUpdateTrigger = logger("before update");
    e.AfterUpdateTrigger = logger("after update");
    e.BeforeDeleteTrigger = logger("before delete");
    e.AfterDeleteTrigger = logger("after delete");

    auto ds = MakeDataSet(Default(), "Schueler");
    ds->Open();
    ds->Append();
    ds->FieldByName("Nr").SetAsInteger(2);
    ds->FieldByName("Name").SetAsString("Bert");
    ds->Post();
    // The append left Bert as the current record, so the test has to go back to Anna before
    // editing.
    ds->Locate("Nr", {TVariant(1)}, {});
    ds->Edit();
    ds->FieldByName("Name").SetAsString("Anke");
    ds->Post();
    // Deletes the record that was just updated, so its old name is already Anke and no longer
    // Anna.
    ds->Delete();

    // The insert lines end after "old" because a new record has no earlier values. The
    // after-delete line is the mirror image: the current values are gone, leaving a bare colon,
    // and only the old ones can still be read.
    const std::vector<std::string> expected = {
        "before insert Schueler 2:Bert old ",       "after insert Schueler 2:Bert old ",
        "before update Schueler 1:Anke old Anna",   "after update Schueler 1:Anke old Anna",
        "before delete Schueler 1:Anke old Anke",   "after delete Schueler : old Anke",
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(Names("Schueler"), (std::vector<std::string>{"2:Bert"}));
}

TEST_F(EngineEventsTest, BeforeTriggersMayChangeTheRecordThatIsWritten) {
    CreatePupils({{1, "Anna"}});
    E().BeforeInsertTrigger = [](TKXDBEngineInstance&, TKXDBSession*, TKXDBDatabase*, const std::string&,
                                 components::TKXDBRecord& r) {
        r.DataSet().FieldByName("Name").SetAsString(Field(r, "Name") + " (neu)");
    };
    E().BeforeUpdateTrigger = [](TKXDBEngineInstance&, TKXDBSession*, TKXDBDatabase*, const std::string&,
                                 components::TKXDBRecord& r) {
        // The caller changes only the name. The handler adds 100 to the number on its own, so
        // record 1 is stored as 101, which shows that fields the user did not touch are written
        // too.
        r.DataSet().FieldByName("Nr").SetAsInteger(r.DataSet().FieldByName("Nr").AsInteger() + 100);
    };
    auto ds = MakeDataSet(Default(), "Schueler");
    ds->Open();
    ds->Append();
    ds->FieldByName("Nr").SetAsInteger(2);
    ds->FieldByName("Name").SetAsString("Bert");
    ds->Post();
    ds->Locate("Nr", {TVariant(1)}, {});
    ds->Edit();
    ds->FieldByName("Name").SetAsString("Anke");
    ds->Post();
    // Reading through a new dataset proves that the handlers' values are in the table and not
    // merely in the buffer of the dataset that posted them.
    EXPECT_EQ(Names("Schueler"), (std::vector<std::string>{"101:Anke", "2:Bert (neu)"}));
}

TEST_F(EngineEventsTest, LockTriggersGetTableAndRecordNumber) {
    CreatePupils({{1, "Anna"}, {2, "Bert"}});
    E().RecordLockTrigger = [this](TKXDBEngineInstance&, TKXDBSession* s, TKXDBDatabase* d, const std::string& table,
                                   std::int32_t n) {
        EXPECT_EQ(s, &GetDefaultSession());
        EXPECT_NE(d, nullptr);
        log.push_back("lock " + table + " " + std::to_string(n));
    };
    E().RecordUnlockTrigger = [this](TKXDBEngineInstance&, TKXDBSession*, TKXDBDatabase*, const std::string& table,
                                     std::int32_t n) { log.push_back("unlock " + table + " " + std::to_string(n)); };
    auto ds = MakeDataSet(Default(), "Schueler");
    ds->Open();
    ds->Locate("Nr", {TVariant(2)}, {});
    // Taken before the edit, so the expected number does not come from the handler that is being
    // tested.
    const std::string n = std::to_string(ds->RecNo());
    ds->Edit();
    // The lock belongs to Edit and not to Post: it is reported as soon as the edit begins, and
    // Cancel gives it back with the same number.
    ASSERT_EQ(log, (std::vector<std::string>{"lock Schueler " + n}));
    ds->Cancel();
    EXPECT_EQ(log, (std::vector<std::string>{"lock Schueler " + n, "unlock Schueler " + n}));
}

TEST_F(EngineEventsTest, TransactionTriggersGetTheirTables) {
    CreatePupils({{1, "Anna"}});
    // Opened by the test so that the handlers can compare the database they are given with this
    // very object. It has to be closed again at the end.
    TKXDBDatabase& db = Default().OpenDatabase(dir.path());
    E().StartTransactionTrigger = [&](TKXDBEngineInstance&, TKXDBSession* s, TKXDBDatabase* d,
                                      const std::vector<std::string>* tables) {
        EXPECT_EQ(s, &GetDefaultSession());
        EXPECT_EQ(d, &db);
        // A null pointer means that the transaction was not limited to certain tables, which is
        // not the same as an empty list. The handler must test for it before walking the names.
        std::string list = tables == nullptr ? "(alle)" : "";
        if (tables != nullptr)
            for (const std::string& t : *tables) list += t + ";";
        log.push_back("start " + list);
    };
    E().CommitTrigger = [&](TKXDBEngineInstance&, TKXDBSession*, TKXDBDatabase* d) {
        EXPECT_EQ(d, &db);
        log.push_back("commit");
    };
    E().RollbackTrigger = [&](TKXDBEngineInstance&, TKXDBSession*, TKXDBDatabase* d) {
        EXPECT_EQ(d, &db);
        log.push_back("rollback");
    };
    const std::vector<std::string> tables = {"Schueler"};
    db.StartTransaction(&tables);
    db.Commit();
    // Started without a table list, so the start handler gets the null pointer.
    db.StartTransaction();
    db.Rollback();
    EXPECT_EQ(log, (std::vector<std::string>{"start Schueler;", "commit", "start (alle)", "rollback"}));
    Default().CloseDatabase(&db);
}

TEST_F(EngineEventsTest, SQLTriggerGetsKindRowsAndText) {
    CreatePupils({{1, "Anna"}, {2, "Bert"}, {3, "Carl"}});
    struct Seen {
        TSQLStatementType type;
        std::string sql;
        std::int32_t rows;
    };
    std::vector<Seen> seen;
    E().SQLTrigger = [&](TKXDBEngineInstance&, TKXDBSession* s, TKXDBDatabase* d, TSQLStatementType type,
                         const std::string& sql, double time, std::int32_t rows) {
        EXPECT_EQ(s, &GetDefaultSession());
        EXPECT_NE(d, nullptr);
        EXPECT_GE(time, 0.0);
        seen.push_back({type, sql, rows});
    };
    TKXDBQuery q;
    q.SetDatabaseName(dir.path());
    q.SetSQL("SELECT * FROM Schueler WHERE Nr >= 2");
    q.Open();
    q.Close();
    // One select gives one call, and closing the query adds none. The test must stop on any other
    // count, since the entry is read by index next.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, TSQLStatementType::stSelect);
    // Cuts line ends off the tail, as the text can arrive with a line break behind the statement.
    // Only the tail is trimmed, so a change inside the statement would still be noticed.
    EXPECT_EQ(seen[0].sql.substr(0, seen[0].sql.find_last_not_of("\r\n") + 1), "SELECT * FROM Schueler WHERE Nr >= 2");
    // Nr 2 and 3 satisfy the condition, and Anna with 1 does not.
    EXPECT_EQ(seen[0].rows, 2);

    // The statement kinds of the SQL layer reach the handler as the
    // published types.
    E().SQLTrigger = [&](TKXDBEngineInstance&, TKXDBSession*, TKXDBDatabase*, TSQLStatementType type,
                         const std::string& sql, double, std::int32_t rows) { seen.push_back({type, sql, rows}); };
    // The calls below are built by hand and carry neither session nor database, which is why the
    // handler above no longer checks them.
    const struct {
        int kind;
        TSQLStatementType type;
    } kinds[] = {
        {1, TSQLStatementType::stSelect},        {2, TSQLStatementType::stInsert},
        {3, TSQLStatementType::stUpdate},        {4, TSQLStatementType::stDelete},
        {5, TSQLStatementType::stCreateTable},   {6, TSQLStatementType::stAlterTable},
        {7, TSQLStatementType::stEmptyTable},    {13, TSQLStatementType::stUpgradeTable},
        {14, TSQLStatementType::stDropTable},    {15, TSQLStatementType::stRenameTable},
        {16, TSQLStatementType::stCreateIndex},  {17, TSQLStatementType::stDropIndex},
        {18, TSQLStatementType::stStartTransaction}, {19, TSQLStatementType::stRollbackTransaction},
        {20, TSQLStatementType::stCommitTransaction}, {22, TSQLStatementType::stRestore},
        {0, TSQLStatementType::stUnknown},       {23, TSQLStatementType::stUnknown},
    };
    for (const auto& k : kinds) {
        // Emptied for each kind, so that the count of 1 below belongs to this call alone.
        seen.clear();
        TKXDBSQLTriggerCall call;
        call.StatementKind = k.kind;
        call.SQL = "X";
        call.RowsAffected = 7;
        E().SQLTriggerForwarder(call);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].type, k.type) << "kind " << k.kind;
        EXPECT_EQ(seen[0].rows, 7);
    }
}

// ---------------------------------------------------------------------------
// A failing trigger

TEST_F(EngineEventsTest, ForeignExceptionInARecordTriggerBecomes11314AndNothingIsWritten) {
    const struct {
        const char* name;
        // A pointer to the member lets the same loop body set, test and clear a different trigger
        // in each round.
        TKXDBTriggerEvent TKXDBEngineInstance::*event;
        std::function<void(kxtest::CursorDataSet&)> action;
    } cases[] = {
        {"before insert", &TKXDBEngineInstance::BeforeInsertTrigger,
         [](kxtest::CursorDataSet& ds) {
             ds.Append();
             ds.FieldByName("Nr").SetAsInteger(3);
             ds.FieldByName("Name").SetAsString("Carl");
             ds.Post();
         }},
        {"before update", &TKXDBEngineInstance::BeforeUpdateTrigger,
         [](kxtest::CursorDataSet& ds) {
             ds.Edit();
             ds.FieldByName("Name").SetAsString("Anke");
             ds.Post();
         }},
        {"before delete", &TKXDBEngineInstance::BeforeDeleteTrigger, [](kxtest::CursorDataSet& ds) { ds.Delete(); }},
    };
    CreatePupils({{1, "Anna"}, {2, "Bert"}});
    for (const auto& c : cases) {
        E().*c.event = [](TKXDBEngineInstance&, TKXDBSession*, TKXDBDatabase*, const std::string&,
                          components::TKXDBRecord& r) {
            // A change made before the failure must not reach the table.
            r.DataSet().FieldByName("Name").SetAsString("Verdorben");
            throw std::runtime_error("Regel verletzt");
        };
        auto ds = MakeDataSet(Default(), "Schueler");
        ds->Open();
        TKXDBErrorContext raised;
        EXPECT_EQ(kxtest::CodeOf([&] { c.action(*ds); }, &raised), KXDB_TRIGGERERROR) << c.name;
        EXPECT_EQ(raised.Table, "Schueler") << c.name;
        EXPECT_EQ(raised.Message, "Regel verletzt") << c.name;
        // A failed Post leaves the dataset inserting or editing, and this has to be cancelled
        // before closing. A failed Delete never left browse state, so nothing is to be cancelled
        // there.
        if (ds->State() != kxplatform::TDataSetState::dsBrowse) ds->Cancel();
        ds->Close();
        ds.reset();
        // Cleared so that the next round has only its own trigger in place.
        E().*c.event = nullptr;
        // Both rows are as they were: neither the caller's values nor the handler's own change got
        // through, and the delete did not happen.
        EXPECT_EQ(Names("Schueler"), (std::vector<std::string>{"1:Anna", "2:Bert"})) << c.name;
    }
}

TEST_F(EngineEventsTest, EngineErrorOfATriggerPassesUnchangedAndOtherTriggersWrap) {
    CreatePupils({{1, "Anna"}});
    auto ds = MakeDataSet(Default(), "Schueler");
    ds->Open();

    // An engine error keeps its own code. Were it wrapped like a foreign exception, the caller
    // would see the general trigger error and lose the reason.
    E().BeforeDeleteTrigger = [](auto&&...) { RaiseError(KXDB_RECLOCKFAILED, {.Table = "Schueler"}); };
    EXPECT_EQ(kxtest::CodeOf([&] { ds->Delete(); }), KXDB_RECLOCKFAILED);
    E().BeforeDeleteTrigger = nullptr;

    // A lock trigger that refuses stops the edit before it begins.
    E().RecordLockTrigger = [](auto&&...) { throw std::runtime_error("gesperrt"); };
    TKXDBErrorContext raised;
    // The lock is asked for before the dataset changes its state, so a refusal leaves it browsing
    // and there is nothing to cancel.
    EXPECT_EQ(kxtest::CodeOf([&] { ds->Edit(); }, &raised), KXDB_TRIGGERERROR);
    EXPECT_EQ(raised.Message, "gesperrt");
    EXPECT_EQ(ds->State(), kxplatform::TDataSetState::dsBrowse);
    E().RecordLockTrigger = nullptr;

    E().SQLTrigger = [](auto&&...) { throw std::runtime_error("kein SQL"); };
    TKXDBQuery q;
    q.SetDatabaseName(dir.path());
    q.SetSQL("SELECT * FROM Schueler");
    // The trigger's failure counts as a failure of the query itself: Open raises, and the query
    // does not stay open with a result.
    EXPECT_EQ(kxtest::CodeOf([&] { q.Open(); }, &raised), KXDB_SQLTRIGGERERROR);
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(raised.Message, "kein SQL");
}

// ---------------------------------------------------------------------------
// Record errors

TEST_F(EngineEventsTest, InsertErrorAnswersFailAbortAndRetry) {
    CreatePupils({{1, "Anna"}});
    std::vector<std::uint16_t> codes;
    // Shared with the handler by reference, so changing it between the calls below changes what
    // the same handler answers.
    TDataAction answer = TDataAction::daFail;
    E().OnInsertError = [&](TKXDBEngineInstance&, TKXDBSession* s, TKXDBDatabase* d, const std::string& table,
                            components::TKXDBRecord& r, const std::exception_ptr& error, TDataAction& action) {
        // The action arrives preset to fail, so a handler that leaves it alone lets the error go
        // on to the caller.
        EXPECT_EQ(action, TDataAction::daFail);
        EXPECT_EQ(s, &GetDefaultSession());
        EXPECT_NE(d, nullptr);
        EXPECT_EQ(table, "Schueler");
        EXPECT_TRUE(r.IsEditing());
        try {
            // The error comes as an exception pointer, and throwing it again is the way to reach
            // its type and code. An exception other than an engine error would leave the handler
            // from here.
            std::rethrow_exception(error);
        } catch (const EKXDBEngineError& e) {
            codes.push_back(e.ErrorCode());
        }
        // The record that failed, as the handler may change it for a retry.
        EXPECT_EQ(Field(r, "Nr"), "1");
        // A retry repeats the write with the record as the handler leaves it. Without the new
        // number 7 it would run into the same duplicate again.
        if (answer == TDataAction::daRetry) r.DataSet().FieldByName("Nr").SetAsInteger(7);
        action = answer;
    };
    auto insertDuplicate = [&] {
        auto ds = MakeDataSet(Default(), "Schueler");
        ds->Open();
        ds->Append();
        ds->FieldByName("Nr").SetAsInteger(1);
        ds->FieldByName("Name").SetAsString("Doppelt");
        try {
            // On failure the dataset is still inserting, so it is cancelled before the error is
            // passed on to the caller, which runs this lambda once for each answer.
            ds->Post();
        } catch (...) {
            ds->Cancel();
            throw;
        }
    };

    EXPECT_EQ(kxtest::CodeOf(insertDuplicate), KXDB_KEYVIOL);
    answer = TDataAction::daAbort;
    EXPECT_THROW(insertDuplicate(), kxplatform::EAbort);  // silent: no error event
    EXPECT_EQ(Names("Schueler"), (std::vector<std::string>{"1:Anna"}));
    answer = TDataAction::daRetry;
    EXPECT_NO_THROW(insertDuplicate());
    // One entry for each of the three calls. The retry adds no further one, because its second
    // attempt with 7 succeeds and so does not reach the error event.
    EXPECT_EQ(codes, (std::vector<std::uint16_t>{KXDB_KEYVIOL, KXDB_KEYVIOL, KXDB_KEYVIOL}));
    EXPECT_EQ(Names("Schueler"), (std::vector<std::string>{"1:Anna", "7:Doppelt"}));
}

TEST_F(EngineEventsTest, EachFailedOperationReachesItsOwnErrorEvent) {
    CreatePupils({{1, "Anna"}, {2, "Bert"}});
    std::vector<std::string> seen;
    auto logger = [&](const char* kind) {
        // The handlers leave the action untouched, so each failure still reaches the caller after
        // it was noted.
        return [&seen, kind](TKXDBEngineInstance&, TKXDBSession*, TKXDBDatabase*, const std::string& table,
                             components::TKXDBRecord& r, const std::exception_ptr& error, TDataAction&) {
            std::uint16_t code = 0;
            try {
                std::rethrow_exception(error);
            } catch (const EKXDBEngineError& e) {
                code = e.ErrorCode();
            }
            seen.push_back(std::string(kind) + " " + table + " " + Field(r, "Nr") + " " + std::to_string(code));
        };
    };
    E().OnInsertError = logger("insert");
    E().OnUpdateError = logger("update");
    E().OnDeleteError = logger("delete");

    auto ds = MakeDataSet(Default(), "Schueler");
    ds->Open();
    ds->Locate("Nr", {TVariant(2)}, {});
    ds->Edit();
    // Gives record 2 the number of record 1. The unique index refuses this only when the record is
    // posted.
    ds->FieldByName("Nr").SetAsInteger(1);
    EXPECT_EQ(kxtest::CodeOf([&] { ds->Post(); }), KXDB_KEYVIOL);
    ds->Cancel();

    // Another session holds the record: the delete fails.
    auto holder = MakeDataSet(*other, "Schueler");
    holder->Open();
    holder->Locate("Nr", {TVariant(2)}, {});
    // Editing in the other session takes the record lock. A second dataset on the default session
    // would not stand for another user.
    holder->Edit();
    ds->Locate("Nr", {TVariant(2)}, {});
    // Only failure is asked for here, not a certain code.
    EXPECT_NE(kxtest::CodeOf([&] { ds->Delete(); }), 0);
    holder->Cancel();

    ASSERT_EQ(seen.size(), 2u);
    // The event shows the number 1 that was to be written and not the stored 2: the record it gets
    // is the failed one.
    EXPECT_EQ(seen[0], "update Schueler 1 " + std::to_string(KXDB_KEYVIOL));
    // The prefix has 18 characters up to the blank before the code, so the code itself stays open.
    EXPECT_EQ(seen[1].substr(0, 18), "delete Schueler 2 ");
    EXPECT_EQ(Names("Schueler"), (std::vector<std::string>{"1:Anna", "2:Bert"}));
}

TEST_F(EngineEventsTest, UpdateAndDeleteTriggersReadTheOldBlobs) {
    TKXDBTableDefinition def =
        kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 20}, {"Notiz", kxftBLOB, 0, kxstMemo}});
    CreateTableFrom("Akte", def);
    {
        // This row is written before the handlers are set, so its insert leaves no trace in the
        // log.
        auto ds = MakeDataSet(Default(), "Akte");
        ds->Open();
        ds->Append();
        ds->FieldByName("Nr").SetAsInteger(1);
        ds->FieldByName("Notiz").SetAsString("alter Vermerk");
        ds->Post();
    }
    // An after-trigger alone reads the old BLOB too.
    E().AfterUpdateTrigger = [this](TKXDBEngineInstance&, TKXDBSession*, TKXDBDatabase*, const std::string&,
                                    components::TKXDBRecord& r) {
        log.push_back("update " + OldField(r, "Notiz") + " -> " + Field(r, "Notiz"));
    };
    // Read by the handler through a reference, so the same delete can first be refused and then
    // let through.
    bool refuse = true;
    E().BeforeDeleteTrigger = [&](TKXDBEngineInstance&, TKXDBSession*, TKXDBDatabase*, const std::string&,
                                  components::TKXDBRecord& r) {
        // Logged before the refusal, so a refused attempt leaves a line as well. That is why the
        // delete line is expected twice.
        log.push_back("delete " + OldField(r, "Notiz"));
        if (refuse) throw std::runtime_error("Akte bleibt");
    };
    auto ds = MakeDataSet(Default(), "Akte");
    ds->Open();
    ds->Edit();
    ds->FieldByName("Notiz").SetAsString("neuer Vermerk");
    ds->Post();
    // A refused delete gives the old record's BLOB copies back: the next
    // attempt reads them afresh.
    EXPECT_EQ(kxtest::CodeOf([&] { ds->Delete(); }), KXDB_TRIGGERERROR);
    refuse = false;
    ds->Delete();
    // Both delete lines show the new text, because the update in between made it the stored one.
    // An empty or older text in the second would mean that the refused attempt had disturbed the
    // old record.
    EXPECT_EQ(log, (std::vector<std::string>{"update alter Vermerk -> neuer Vermerk", "delete neuer Vermerk",
                                             "delete neuer Vermerk"}));
    EXPECT_EQ(ds->RecordCount(), 0);
}

TEST_F(EngineEventsTest, ErrorHandlerExceptionPropagatesUnchanged) {
    CreatePupils({{1, "Anna"}});
    // A record trigger's foreign exception is wrapped in an engine error, but one from an error
    // event is not: it comes out of Post with its own type.
    E().OnInsertError = [](auto&&...) { throw std::logic_error("Fehlerbehandlung kaputt"); };
    auto ds = MakeDataSet(Default(), "Schueler");
    ds->Open();
    ds->Append();
    // Number 1 is taken already, so Post fails and calls the error event.
    ds->FieldByName("Nr").SetAsInteger(1);
    try {
        ds->Post();
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Fehlerbehandlung kaputt");
    }
    ds->Cancel();
    // The trigger record was not left in edit state: the next operation
    // binds the record afresh.
    E().OnInsertError = nullptr;
    std::string seen;
    E().BeforeInsertTrigger = [&](TKXDBEngineInstance&, TKXDBSession*, TKXDBDatabase*, const std::string&,
                                  components::TKXDBRecord& r) { seen = Field(r, "Name"); };
    ds->Append();
    ds->FieldByName("Nr").SetAsInteger(5);
    ds->FieldByName("Name").SetAsString("Emil");
    ds->Post();
    // The name was never set in the failed record, so a record kept from that attempt would not
    // show Emil.
    EXPECT_EQ(seen, "Emil");
}

TEST_F(EngineEventsTest, FailedWriteWithoutErrorHandlerDoesNotKeepAStaleRecord) {
    CreatePupils({{1, "Anna"}});
    std::vector<std::string> seen;
    E().BeforeInsertTrigger = [&](TKXDBEngineInstance&, TKXDBSession*, TKXDBDatabase*, const std::string&,
                                  components::TKXDBRecord& r) { seen.push_back(Field(r, "Name")); };
    auto ds = MakeDataSet(Default(), "Schueler");
    ds->Open();
    // Both rows go through the same dataset and cursor, which is the point: something kept from
    // the first, failing row could show up in the second.
    for (const auto& [nr, name] : {std::pair{1, "Doppelt"}, std::pair{6, "Fritz"}}) {
        ds->Append();
        ds->FieldByName("Nr").SetAsInteger(nr);
        ds->FieldByName("Name").SetAsString(name);
        try {
            // The before-insert trigger runs ahead of the duplicate check, so it sees Doppelt
            // although that row is never stored. Only engine errors are caught; anything else ends
            // the test.
            ds->Post();
        } catch (const EKXDBEngineError&) {
            ds->Cancel();
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Doppelt", "Fritz"}));
    EXPECT_EQ(Names("Schueler"), (std::vector<std::string>{"1:Anna", "6:Fritz"}));
}

// ---------------------------------------------------------------------------
// Replaced cipher and compression

TEST_F(EngineEventsTest, ReplacedCipherEncryptsOnWriteAndDecryptsOnRead) {
    int inits = 0, encrypted = 0, decrypted = 0, resets = 0;
    // A toy cipher: XOR with the key's first eight bytes.
    E().SetOnCryptoInit([&](TKXDBEngineInstance&, const std::uint8_t* key, std::uint32_t keyLen,
                            std::vector<std::uint8_t>& state) {
        ++inits;
        EXPECT_EQ(keyLen, 16u);
        // The handler decides the size of the state. The block handlers later get a bare pointer
        // to it, so they must not read beyond these eight bytes.
        state.assign(key, key + 8);
    });
    auto xorBlock = [](std::uint8_t* state, std::uint8_t* block) {
        // Setting the top bit of the mask makes sure that each byte changes, whatever the key is.
        // Applying the same mask twice restores the byte, so one function serves both directions:
        // 0x4E with the state byte 0x01 becomes 0xCF, and 0xCF becomes 0x4E again.
        for (int i = 0; i < 8; ++i) block[i] ^= static_cast<std::uint8_t>(state[i] | 0x80);
    };
    E().SetOnEncryptBlock([&](TKXDBEngineInstance&, std::uint8_t* state, std::uint8_t* block) {
        ++encrypted;
        xorBlock(state, block);
    });
    E().SetOnDecryptBlock([&](TKXDBEngineInstance&, std::uint8_t* state, std::uint8_t* block) {
        ++decrypted;
        xorBlock(state, block);
    });
    E().SetOnCryptoReset([&](TKXDBEngineInstance&, std::uint8_t*) { ++resets; });

    Default().SetActive(true);
    // The session has to know the password before the encrypted table is opened further down, as
    // the dataset itself is not given one.
    Default().AddPassword("Zeugnis");
    CreateTableFrom("Geheim", kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 20}}),
                    "Zeugnis");
    {
        auto ds = MakeDataSet(Default(), "Geheim");
        ds->Open();
        ds->Append();
        ds->FieldByName("Nr").SetAsInteger(1);
        ds->FieldByName("Name").SetAsString("Notenkonferenz");
        ds->Post();
    }
    // Only lower bounds are checked, since how often the engine sets up the cipher or how many
    // blocks it writes is no part of the promise.
    EXPECT_GE(inits, 1);
    EXPECT_GT(encrypted, 0);
    EXPECT_GT(resets, 0);
    // The name is not on disk in clear.
    EXPECT_EQ(FileBytes(dir.file("Geheim.dat")).find("Notenkonferenz"), std::string::npos);

    // Read back by a fresh session (the table is opened and read anew).
    Default().SetActive(false);
    Default().SetActive(true);
    Default().AddPassword("Zeugnis");
    // Blocks may have been decrypted while the table was being written, so counting starts again
    // and covers the reading alone.
    decrypted = 0;
    EXPECT_EQ(Names("Geheim"), (std::vector<std::string>{"1:Notenkonferenz"}));
    EXPECT_GT(decrypted, 0);
}

TEST_F(EngineEventsTest, ReplacedCompressionIsUsedOnWriteAndReadAndClearingRestoresZlib) {
    TKXDBTableDefinition def =
        kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 20}, {"Notiz", kxftBLOB, 0, kxstMemo}});
    // Set before the definition is handed over, as CreateTableFrom takes a copy. Notiz is the
    // third field, hence index 2.
    def.Fields[2].CompressionLevel = 6;
    CreateTableFrom("Akte", def);
    std::vector<int> levels;
    int decompressions = 0;
    // A recognisable "compression": a marker, then the bytes reversed.
    E().SetOnCompress([&](TKXDBEngineInstance&, const std::uint8_t* in, std::uint32_t n, std::uint8_t level,
                          std::vector<std::uint8_t>& out) {
        levels.push_back(level);
        out.assign({'K', 'X', 'Z', '!'});
        // Reverse iterators run from the last byte to the first, so abc is stored as KXZ!cba. The
        // marker makes the handler's output easy to find in the file.
        out.insert(out.end(), std::reverse_iterator(in + n), std::reverse_iterator(in));
    });
    E().SetOnDecompress([&](TKXDBEngineInstance&, const std::uint8_t* in, std::uint32_t n,
                            std::vector<std::uint8_t>& out) {
        ++decompressions;
        // The length is tested first, because the comparison reads four bytes. Data without the
        // marker is refused, so the test would notice if bytes from elsewhere were passed in.
        if (n < 4 || std::string(in, in + 4) != "KXZ!") throw std::runtime_error("not ours");
        // Stops just behind the marker, so the four bytes put in front do not come back as part of
        // the text.
        out.assign(std::reverse_iterator(in + n), std::reverse_iterator(in + 4));
    });
    const std::string note(300, 'a');
    const std::string text = "Elterngespraech am Montag " + note;
    auto write = [&](int nr) {
        auto ds = MakeDataSet(Default(), "Akte");
        ds->Open();
        ds->Append();
        ds->FieldByName("Nr").SetAsInteger(nr);
        ds->FieldByName("Notiz").SetAsString(text);
        ds->Post();
    };
    auto read = [&](int nr) {
        auto ds = MakeDataSet(Default(), "Akte");
        ds->Open();
        // The check is an EXPECT because an ASSERT can only be used in functions that return
        // nothing, and this lambda returns the text.
        EXPECT_TRUE(ds->Locate("Nr", {TVariant(nr)}, {}));
        return ds->FieldByName("Notiz").AsString();
    };
    write(1);
    ASSERT_FALSE(levels.empty());
    // The handler is given the level from the field's definition, so a replacement can honour it.
    EXPECT_EQ(levels[0], 6);
    // The marker in the file itself shows that the handler's bytes were stored, and not merely
    // that a round trip works.
    EXPECT_NE(FileBytes(dir.file("Akte.blb")).find("KXZ!"), std::string::npos);
    EXPECT_EQ(read(1), text);
    EXPECT_GT(decompressions, 0);

    // A failing handler: engine error 15001 / 15002.
    E().SetOnCompress([](auto&&...) { throw std::runtime_error("voll"); });
    // The handler's exception does not come through as it is: the write fails with the engine's
    // own compression error.
    EXPECT_EQ(kxtest::CodeOf([&] { write(2); }), KXDB_COMPRESS);
    E().SetOnDecompress([](auto&&...) { throw std::runtime_error("kaputt"); });
    Default().SetActive(false);  // the cached BLOB is read anew
    EXPECT_EQ(kxtest::CodeOf([&] { read(1); }), KXDB_UNCOMPRESS);

    // Cleared: zlib again for new data; the handler-made data needs its
    // handler back to be read.
    E().SetOnCompress(nullptr);
    E().SetOnDecompress(nullptr);
    levels.clear();
    // Number 2 was never stored, so this record takes a new number and is not mistaken for a
    // leftover of the failed write.
    write(3);
    // No handler ran for the new record, and reading it back below works without one as well.
    EXPECT_TRUE(levels.empty());
    EXPECT_EQ(read(3), text);
}

// ---------------------------------------------------------------------------
// Text index filters

TEST_F(EngineEventsTest, TextIndexFiltersShapeTheIndexedWords) {
    std::vector<std::string> seen;
    // Adds a short form to every street; leaves out the word "Mist".
    E().SetOnTextIndexFilter([&](TKXDBEngineInstance&, const std::string& table, const std::string& field,
                                 std::string& text) {
        seen.push_back(table + "." + field);
        // The search respects case and the text is changed in place: "Lange Strasse" is indexed as
        // "Lange Strasse Str", while "Hauptstrasse Mist" stays as it is.
        if (text.find("Strasse") != std::string::npos) text += " Str";
    });
    E().SetOnTextIndexTokenFilter([](TKXDBEngineInstance&, const std::string&, const std::string&,
                                     const std::string& word, bool& include) {
        EXPECT_TRUE(include);
        // Compares the whole word without regard to case, so Mistel is not left out along with
        // Mist.
        if (SameText(word, "Mist")) include = false;
    });
    // The last list names the fields with a text index by their number, counted from one, so 2 is
    // Titel.
    TKXDBTableDefinition def =
        kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Titel", kxftString, 40}}, {}, {}, {2});
    CreateTableFrom("Notiz", def);
    auto add = [&](int nr, const char* titel) {
        auto ds = MakeDataSet(Default(), "Notiz");
        ds->Open();
        ds->Append();
        ds->FieldByName("Nr").SetAsInteger(nr);
        ds->FieldByName("Titel").SetAsString(titel);
        ds->Post();
    };
    auto search = [&](const std::string& filter) {
        // Each search opens the table anew and reads the matches through the ordinary filter
        // mechanism.
        auto ds = MakeDataSet(Default(), "Notiz");
        ds->Open();
        ds->SetFilter(filter);
        ds->SetFiltered(true);
        std::vector<int> found;
        for (ds->First(); !ds->Eof(); ds->Next()) found.push_back(ds->FieldByName("Nr").AsInteger());
        return found;
    };
    add(1, "Hauptstrasse Mist");
    add(2, "Schulweg Mistel");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], "Notiz.Titel");
    EXPECT_EQ(search("TEXTSEARCH('Str' IN Titel)"), (std::vector<int>{}));  // "Hauptstrasse" is one word
    add(3, "Lange Strasse");
    // The stored title has no separate word Str, so this match can only come from the text the
    // filter handed to the index.
    EXPECT_EQ(search("TEXTSEARCH('Str' IN Titel)"), (std::vector<int>{3}));
    // Row 1 contains Mist, which the pattern would match, but the word was kept out of the index.
    // Only Mistel in row 2 is left.
    EXPECT_EQ(search("TEXTSEARCH('Mis*' IN Titel)"), (std::vector<int>{2}));

    // Failing filters do not stop the write: the text is indexed unfiltered
    // and every word included.
    E().SetOnTextIndexFilter([](auto&&...) { throw std::runtime_error("Filter kaputt"); });
    E().SetOnTextIndexTokenFilter([](auto&&...) { throw std::runtime_error("Wortfilter kaputt"); });
    add(4, "Obere Gasse");
    // Both words are found, so the failing word filter dropped neither of them and the failing
    // text filter did not lose the title.
    EXPECT_EQ(search("TEXTSEARCH('Obere' IN Titel)"), (std::vector<int>{4}));
    EXPECT_EQ(search("TEXTSEARCH('Gasse' IN Titel)"), (std::vector<int>{4}));
}

// ---------------------------------------------------------------------------
// Custom functions

class CustomFunctionTest : public EngineEventsTest {
protected:
    // The order matters: the declarations must come before CreatePupils, which starts the engine,
    // because a running engine refuses changes to the functions. The base set-up comes before
    // both.
    void SetUp() override {
        EngineEventsTest::SetUp();
        // Declared before the engine starts.
        Declare("DOPPELT", TFieldType::ftInteger, {TFieldType::ftInteger});
        // Declared in mixed case but called as LANG in the tests, so the name has to be found
        // without regard to case.
        Declare("Lang", TFieldType::ftString, {TFieldType::ftInteger});
        Declare("ALSTEXT", TFieldType::ftString, {TFieldType::ftInteger});
        Declare("NICHTS", TFieldType::ftString, {});
        Declare("KAPUTT", TFieldType::ftInteger, {TFieldType::ftInteger});
        Declare("VERBINDE", TFieldType::ftString, {TFieldType::ftString, TFieldType::ftInteger});
        // One handler answers for all functions and tells them apart by name. ALSTEXT deliberately
        // gives an integer where a string was declared, which leaves the conversion to the engine.
        E().SetOnCustomFunction([this](TKXDBEngineInstance&, const std::string& name, TKXDBParams& p,
                                       TVariant& result) {
            ++calls;
            if (SameText(name, "DOPPELT")) result = TVariant(p[0].GetAsInteger() * 2);
            else if (SameText(name, "LANG")) result = TVariant(std::string(static_cast<std::size_t>(p[0].GetAsInteger()), 'x'));
            else if (SameText(name, "ALSTEXT")) result = TVariant(p[0].GetAsInteger() * 10);
            else if (SameText(name, "NICHTS")) result = TVariant::Null();
            else if (SameText(name, "KAPUTT")) throw std::runtime_error("geht nicht");
            else if (SameText(name, "VERBINDE")) result = TVariant(p[0].GetAsString() + "-" + p[1].GetAsString());
        });
        CreatePupils({{1, "Anna"}, {2, "Bert"}, {3, "Carl"}, {4, "Dora"}});
    }

    // The result type has to be set here: a function without one is accepted by the collection,
    // but then keeps the engine from starting.
    void Declare(const std::string& name, TFieldType result, const std::vector<TFieldType>& params) {
        components::TKXDBFunction& f = E().Functions().Add();
        f.SetName(name);
        f.SetResultType(result);
        for (TFieldType t : params) f.AddParam(t);
    }

    // Turns each row into one text with a bar between the columns, such as 3|6. Null becomes the
    // word NULL, so that it can be told from an empty string.
    std::vector<std::string> Query(const std::string& sql) {
        TKXDBQuery q;
        q.SetDatabaseName(dir.path());
        q.SetSQL(sql);
        q.Open();
        std::vector<std::string> rows;
        for (q.First(); !q.Eof(); q.Next()) {
            std::string row;
            for (int i = 0; i < q.FieldCount(); ++i)
                row += (i ? "|" : "") + (q.Fields()[i].IsNull() ? std::string("NULL") : q.Fields()[i].AsString());
            rows.push_back(row);
        }
        q.Close();
        return rows;
    }

    // Counts handler calls over all functions, to show that a result came from the handler or that
    // no handler ran.
    int calls = 0;
};

TEST_F(CustomFunctionTest, UsedFromATableFilter) {
    auto ds = MakeDataSet(Default(), "Schueler");
    ds->Open();
    // DOPPELT gives 6 for Nr 3, which is Carl, and the second half is true for Anna alone.
    // VERBINDE takes an integer as its second parameter, which the handler reads as text.
    ds->SetFilter("DOPPELT(Nr) = 6 OR VERBINDE(Name, Nr) = 'Anna-1'");
    ds->SetFiltered(true);
    std::vector<std::string> names;
    for (ds->First(); !ds->Eof(); ds->Next()) names.push_back(ds->FieldByName("Name").AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"Anna", "Carl"}));
    EXPECT_GT(calls, 0);
}

TEST_F(CustomFunctionTest, UsedFromSQLInWhereAndResultColumn) {
    // The function is used twice in one statement. Doubling gives 2, 4, 6 and 8, so only 3 and 4
    // exceed the limit, and the result column shows the same doubled values.
    EXPECT_EQ(Query("SELECT Nr, DOPPELT(Nr) AS D FROM Schueler WHERE DOPPELT(Nr) > 4 ORDER BY Nr"),
              (std::vector<std::string>{"3|6", "4|8"}));
}

TEST_F(CustomFunctionTest, ResultsAreConvertedToTheDeclaredType) {
    const struct {
        const char* expression;
        std::string expected;
    } cases[] = {
        {"LANG(Nr)", "xxx"},                     // a short text
        {"ALSTEXT(Nr)", "30"},                   // an integer for a string result: its text
        {"NICHTS()", "NULL"},                    // Null gives NULL
        {"KAPUTT(Nr)", "NULL"},                  // an exception of the handler gives NULL
    };
    for (const auto& c : cases) {
        // The condition leaves one row with the argument 3, so LANG gives three letters and
        // ALSTEXT turns 3 times 10 into the text 30.
        EXPECT_EQ(Query(std::string("SELECT ") + c.expression + " AS R FROM Schueler WHERE Nr = 3"),
                  (std::vector<std::string>{c.expected}))
            << c.expression;
    }
}

TEST_F(CustomFunctionTest, LongTextResultArrivesWhole) {
    // Longer than an engine value buffer (512 characters).
    EXPECT_EQ(Query("SELECT Nr FROM Schueler WHERE LENGTH(LANG(Nr * 200)) = 600"), (std::vector<std::string>{"3"}));
    auto ds = MakeDataSet(Default(), "Schueler");
    ds->Open();
    // The same check through the filter of a table, where Nr 4 reaches 600 as 4 times 150.
    ds->SetFilter("LENGTH(LANG(Nr * 150)) = 600");
    ds->SetFiltered(true);
    ds->First();
    ASSERT_FALSE(ds->Eof());
    EXPECT_EQ(ds->FieldByName("Nr").AsInteger(), 4);
}

TEST_F(CustomFunctionTest, WithoutHandlerTheResultIsNull) {
    // The handler may be taken away while the engine runs, and the function stays declared: the
    // statement is still accepted, and just the value is missing.
    E().SetOnCustomFunction(nullptr);
    EXPECT_EQ(Query("SELECT DOPPELT(Nr) AS D FROM Schueler WHERE Nr = 1"), (std::vector<std::string>{"NULL"}));
    EXPECT_EQ(calls, 0);
}

TEST_F(EngineEventsTest, DeclarationsReachTheEngineWhenItStarts) {
    components::TKXDBFunctions declared([] { return false; });
    components::TKXDBFunction& f = declared.Add();
    f.SetName("Zeugnisnote");
    f.SetResultType(TFieldType::ftString);
    f.AddParam(TFieldType::ftFloat);
    f.AddParam(TFieldType::ftMemo);
    GetDefaultEngine().SetFunctions(declared);
    // Emptying the original afterwards shows that the engine did not merely keep a reference to
    // it.
    declared.Clear();  // a copy was taken
    ASSERT_EQ(GetDefaultEngine().Functions().Count(), 1);

    GetDefaultEngine().SetActive(true);
    // The definitions are looked up in the manager after the start, in capitals although they were
    // declared otherwise.
    const TKXDBFunctionDefinition* d = E().EngineManager().FindFunction("ZEUGNISNOTE");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(E().EngineManager().FunctionCount(), 1u);
    EXPECT_EQ(d->ResultType, kxftString);
    ASSERT_EQ(d->Params.size(), 2u);
    EXPECT_EQ(d->Params[0].DataType, kxftFloat);
    // A memo parameter arrives as a BLOB, since the engine has one data type for it where the
    // component layer has a more special one.
    EXPECT_EQ(d->Params[1].DataType, kxftBLOB);

    // A declaration the engine cannot take keeps the engine off.
    GetDefaultEngine().SetActive(false);
    // Adding a function without a result type is accepted. The gap is noticed only when the engine
    // is to start, and the message names the function.
    E().Functions().Add().SetName("Ohne");
    EXPECT_EQ(ErrorText([&] { GetDefaultEngine().SetActive(true); }), "No function result type for function 'Ohne'");
    EXPECT_FALSE(E().Active());
}

TEST_F(EngineEventsTest, FunctionDeclarationsOnlyChangeWhileTheEngineIsOff) {
    CreatePupils({{1, "Anna"}});  // starts the engine
    EXPECT_EQ(ErrorText([&] { E().Functions().Add(); }), "Cannot perform this operation when the engine is active");
    // This collection stands alone and its callback answers false, so it takes new entries even
    // though the engine is on. What has to be refused is handing it over.
    components::TKXDBFunctions other([] { return false; });
    other.Add().SetName("X");
    EXPECT_EQ(ErrorText([&] { GetDefaultEngine().SetFunctions(other); }),
              "Cannot perform this operation when the engine is active");
    // The refused assignment must leave the engine's own list as it was, without a part of the
    // other one.
    EXPECT_EQ(E().Functions().Count(), 0);

    // An unknown function in SQL is an error, not a call.
    TKXDBQuery q;
    q.SetDatabaseName(dir.path());
    q.SetSQL("SELECT X(Nr) FROM Schueler");
    EXPECT_THROW(q.Open(), std::exception);
}

}  // namespace engine_events_test
}  // namespace
