// The engine component and the engine instance: the settings with their
// clamps and the inactive-engine rule, the shared instance, switching on and
// off, the session registry, the engine error and the trigger forwarders,
// and the module's end at process exit.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "components_fixture.h"
#include "engine/components/engine_component.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

using namespace kxdb;

namespace {

// Checks the engine through three layers: TKXDBEngine components, the one TKXDBEngineInstance they
// share, and the TKXDBEngineManager behind it that the rest of the engine reaches. Settings are
// written while the engine is off, since a running engine refuses the changes tried here,
// FilterRecordCounts aside. Trigger tests put a handler on the instance, then call a forwarder
// directly or run a real transaction or append, and read the result from the error code and its
// context. The last test starts a child process, because the effect of a normal exit can only be
// seen from outside.
class EngineComponentTest : public kxtest::ComponentsFixture {};

// One row: write a value through the component and read back what is stored.
struct SettingCase {
    // Appears only in the failure message, to tell which row of the table went wrong.
    const char* Name;
    // Both functions receive the engine as a parameter and capture nothing, because each row runs
    // against an engine component made just for it.
    std::function<void(TKXDBEngine&)> Write;
    std::function<std::string(TKXDBEngine&)> Read;
    // Held as text so that numeric settings and file extensions fit into one table.
    std::string Expected;
};

std::string N(std::int64_t v) { return std::to_string(v); }

TEST_F(EngineComponentTest, SettingsStoreClampedValues) {
    // Two rules for bad numbers are told apart here. A buffer value that is too low is raised to
    // its minimum, as 4000 becomes 8192, while an out-of-range threshold or lock count is dropped
    // and the default stays: 101 leaves 1, and 0 leaves 100. Extensions given without a point get
    // one.
    const SettingCase cases[] = {
        {"MaxTableDataBufferSize below 8192", [](TKXDBEngine& e) { e.Instance().SetMaxTableDataBufferSize(4000); },
         [](TKXDBEngine& e) { return N(e.Instance().MaxTableDataBufferSize()); }, "8192"},
        {"MaxTableDataBufferCount below 16", [](TKXDBEngine& e) { e.Instance().SetMaxTableDataBufferCount(3); },
         [](TKXDBEngine& e) { return N(e.Instance().MaxTableDataBufferCount()); }, "16"},
        {"MaxTableIndexBufferSize below 32768", [](TKXDBEngine& e) { e.Instance().SetMaxTableIndexBufferSize(100); },
         [](TKXDBEngine& e) { return N(e.Instance().MaxTableIndexBufferSize()); }, "32768"},
        {"MaxTableIndexBufferCount below 8", [](TKXDBEngine& e) { e.Instance().SetMaxTableIndexBufferCount(4); },
         [](TKXDBEngine& e) { return N(e.Instance().MaxTableIndexBufferCount()); }, "8"},
        {"MaxTableBlobBufferSize below 8192", [](TKXDBEngine& e) { e.Instance().SetMaxTableBlobBufferSize(0); },
         [](TKXDBEngine& e) { return N(e.Instance().MaxTableBlobBufferSize()); }, "8192"},
        {"MaxTableBlobBufferCount below 32", [](TKXDBEngine& e) { e.Instance().SetMaxTableBlobBufferCount(31); },
         [](TKXDBEngine& e) { return N(e.Instance().MaxTableBlobBufferCount()); }, "32"},
        {"MaxTableDataBufferSize above the lowest", [](TKXDBEngine& e) { e.Instance().SetMaxTableDataBufferSize(65536); },
         [](TKXDBEngine& e) { return N(e.Instance().MaxTableDataBufferSize()); }, "65536"},
        {"TableFilterIndexThreshhold 101 ignored", [](TKXDBEngine& e) { e.Instance().SetTableFilterIndexThreshhold(101); },
         [](TKXDBEngine& e) { return N(e.Instance().TableFilterIndexThreshhold()); }, "1"},
        {"TableFilterIndexThreshhold 100", [](TKXDBEngine& e) { e.Instance().SetTableFilterIndexThreshhold(100); },
         [](TKXDBEngine& e) { return N(e.Instance().TableFilterIndexThreshhold()); }, "100"},
        {"TableMaxReadLockCount 0 ignored", [](TKXDBEngine& e) { e.Instance().SetTableMaxReadLockCount(0); },
         [](TKXDBEngine& e) { return N(e.Instance().TableMaxReadLockCount()); }, "100"},
        {"TableReadLockTimeout", [](TKXDBEngine& e) { e.Instance().SetTableReadLockTimeout(30); },
         [](TKXDBEngine& e) { return N(e.Instance().TableReadLockTimeout()); }, "30"},
        {"TableDataExtension without point", [](TKXDBEngine& e) { e.Instance().SetTableDataExtension("dat"); },
         [](TKXDBEngine& e) { return e.Instance().TableDataExtension(); }, ".dat"},
        {"TableBlobTempExtension without point", [](TKXDBEngine& e) { e.Instance().SetTableBlobTempExtension("tbl"); },
         [](TKXDBEngine& e) { return e.Instance().TableBlobTempExtension(); }, ".tbl"},
        {"TableIndexBackupExtension with point", [](TKXDBEngine& e) { e.Instance().SetTableIndexBackupExtension(".xbk"); },
         [](TKXDBEngine& e) { return e.Instance().TableIndexBackupExtension(); }, ".xbk"},
        {"LockFileName", [](TKXDBEngine& e) { e.Instance().SetLockFileName("schule.lck"); },
         [](TKXDBEngine& e) { return e.Instance().LockFileName(); }, "schule.lck"},
    };
    for (const SettingCase& c : cases) {
        // Drops the shared instance so that every row starts from the defaults. Otherwise a value
        // stored by one row would still be there in the next, and the rows that expect an ignored
        // write to leave the default would depend on their order. The engine component is declared
        // after this call, so it attaches to the new instance and is gone again before the next
        // round.
        FinalizeEngineComponents();
        TKXDBEngine engine;
        c.Write(engine);
        EXPECT_EQ(c.Read(engine), c.Expected) << c.Name;
    }
}

TEST_F(EngineComponentTest, DefaultsAreTheDocumentedOnes) {
    TKXDBEngineInstance& e = GetEngineInstance();
    // Asking for the instance does not start the engine, so the values below are those of an
    // engine that was never switched on.
    EXPECT_FALSE(e.Active());
    EXPECT_STREQ(GetDefaultEngine().EngineVersion(), "4.48 Build 4");
    EXPECT_EQ(e.EngineType(), TEngineType::etClient);
    EXPECT_EQ(e.LockFileName(), "kxdb.lck");
    EXPECT_EQ(e.MaxTableDataBufferSize(), 32768);
    EXPECT_EQ(e.MaxTableIndexBufferSize(), 65536);
    EXPECT_EQ(e.TableDataExtension(), ".dat");
    EXPECT_EQ(e.TableBlobUpgradeExtension(), ".bup");
    EXPECT_EQ(e.TableIndexTempExtension(), ".idx");
    EXPECT_FALSE(e.CreateTempTablesInDatabase());
    EXPECT_EQ(e.TableFilterIndexThreshhold(), 1);
    EXPECT_EQ(e.TableTransLockTimeout(), 90);
    EXPECT_TRUE(e.FilterRecordCounts());
    EXPECT_TRUE(GetDefaultEngine().StoreActive());
}

TEST_F(EngineComponentTest, ActiveEngineRefusesChangesButAcceptsEqualValues) {
    TKXDBEngine engine;
    TKXDBEngineInstance& e = engine.Instance();
    engine.SetActive(true);
    // The test stops here if the engine is not on, since every write below would then be accepted
    // and prove nothing.
    ASSERT_TRUE(engine.Active());
    const std::string refused = "Cannot perform this operation when the engine is active";

    // The current value again: accepted, nothing happens.
    EXPECT_NO_THROW(e.SetLockFileName("kxdb.lck"));
    EXPECT_NO_THROW(e.SetMaxTableDataBufferSize(32768));
    EXPECT_NO_THROW(e.SetTableDataExtension("dat"));  // becomes ".dat", the current value
    // The index buffer count was not set before, so 8192 is also its default.
    EXPECT_NO_THROW(e.SetMaxTableIndexBufferCount(8192));
    EXPECT_NO_THROW(e.SetEngineType(TEngineType::etClient));

    // Any other value: refused, the old value stays.
    const std::function<void()> writes[] = {
        [&] { e.SetLockFileName("other.lck"); },
        [&] { e.SetMaxTableDataBufferSize(65536); },
        [&] { e.SetMaxTableBlobBufferCount(100); },
        [&] { e.SetTableIndexExtension(".ix2"); },
        [&] { e.SetCreateTempTablesInDatabase(true); },
        [&] { e.SetTableFilterIndexThreshhold(50); },
        [&] { e.SetTableWriteLockTimeout(10); },
        [&] { e.SetTableMaxReadLockCount(5); },
        [&] { e.SetEngineSignature("another signature"); },
        [&] { e.SetEngineType(TEngineType::etServer); },
    };
    // The writes cover numbers, names, a flag and the engine type, and all must give the same
    // message, whichever setter was called.
    for (const auto& write : writes) EXPECT_EQ(ErrorText(write), refused);
    EXPECT_EQ(e.LockFileName(), "kxdb.lck");
    EXPECT_EQ(e.MaxTableDataBufferSize(), 32768);
    EXPECT_EQ(e.TableIndexExtension(), ".idx");
    EXPECT_EQ(e.TableFilterIndexThreshhold(), 1);

    // FilterRecordCounts may change at any time.
    e.SetFilterRecordCounts(false);
    EXPECT_FALSE(e.FilterRecordCounts());

    // Once off again the change is taken.
    engine.SetActive(false);
    // The very write refused above, now accepted, which shows that the refusal depended on the
    // active state and not on the value.
    e.SetLockFileName("other.lck");
    EXPECT_EQ(e.LockFileName(), "other.lck");
}

TEST_F(EngineComponentTest, EmptyExtensionIsRefusedAndTheOldValueStays) {
    TKXDBEngineInstance& e = GetEngineInstance();
    // The engine is off here, so this is a rule about the value itself. Unlike an out-of-range
    // number, which is ignored quietly, an empty extension raises an error.
    EXPECT_THROW(e.SetTableDataExtension(""), EDatabaseError);
    EXPECT_EQ(e.TableDataExtension(), ".dat");
}

TEST_F(EngineComponentTest, EngineComponentsShareOneInstanceAndItsManager) {
    // Held by pointer so that it can be freed in the middle of the test, while the second
    // component lives on.
    auto first = std::make_unique<TKXDBEngine>();
    TKXDBEngine second;
    first->Instance().SetMaxTableBlobBufferSize(40000);
    // Written through one component and read through the other: the setting belongs to the
    // instance, not to the component.
    EXPECT_EQ(second.Instance().MaxTableBlobBufferSize(), 40000);
    // The engine core the rest of the engine reaches is the instance's.
    EXPECT_EQ(&GetEngineManager(), &second.Instance().EngineManager());
    EXPECT_EQ(GetEngineManager().MaxTableBlobBufferSize(), 40000);
    // Freeing one component keeps the instance while others exist.
    TKXDBEngineInstance* instance = &second.Instance();
    first.reset();
    // The same address and the kept 40000 together show that the instance survived and was not
    // made anew with defaults.
    EXPECT_EQ(CurrentEngineInstance(), instance);
    EXPECT_EQ(second.Instance().MaxTableBlobBufferSize(), 40000);
}

TEST_F(EngineComponentTest, ModuleEndFreesTheInstanceAndGivesTheManagerBack) {
    // After the module end this pointer is stale. It serves for the comparison on the next line
    // and must not be followed later.
    TKXDBEngineManager* manager = &GetEngineInstance().EngineManager();
    EXPECT_EQ(RegisteredEngineManager(), manager);
    // Gives the module end a running engine with an active session to take down, not just an idle
    // instance.
    GetDefaultSession().SetActive(true);
    FinalizeEngineComponents();
    // CurrentEngineInstance can answer null, whereas GetEngineInstance returns a reference and so
    // could not report that there is none.
    EXPECT_EQ(CurrentEngineInstance(), nullptr);
    EXPECT_EQ(RegisteredEngineManager(), nullptr);
}

TEST_F(EngineComponentTest, SwitchingFiresStartupAndShutdownAndStopsSessions) {
    TKXDBEngineInstance& e = GetEngineInstance();
    std::vector<std::string> events;
    // Records whether the engine already counts as active at the moment of the event, because that
    // is part of what handlers can rely on.
    e.OnStartup = [&](TKXDBEngineInstance& sender) {
        EXPECT_EQ(&sender, &e);
        events.push_back(sender.Active() ? "startup (on)" : "startup (off)");
    };
    e.OnShutdown = [&](TKXDBEngineInstance& sender) { events.push_back(sender.Active() ? "shutdown (on)" : "shutdown (off)"); };
    TKXDBSession session;
    session.SetSessionName("Session_1");
    session.OnShutdown = [&](TKXDBSession&) { events.push_back("session stopped"); };
    // No one switches the engine on directly; activating a session does it and fires the startup
    // event on the way.
    session.SetActive(true);
    EXPECT_TRUE(e.Active());
    // Stops the sessions first and fires the shutdown event last. Startup arrives while the engine
    // is still off, and shutdown arrives when it is off already, so a handler sees an inactive
    // engine in both. The default session must be inactive afterwards as well.
    GetDefaultEngine().SetActive(false);
    EXPECT_FALSE(session.Active());
    EXPECT_FALSE(GetDefaultSession().Active());
    EXPECT_EQ(events, (std::vector<std::string>{"startup (off)", "session stopped", "shutdown (off)"}));
}

TEST_F(EngineComponentTest, FindSessionAndOpenSession) {
    TKXDBEngine engine;
    TKXDBSession session;
    session.SetSessionName("Session_1");
    // An empty name stands for the default session, and names are compared without regard to case.
    EXPECT_EQ(engine.FindSession(""), &GetDefaultSession());
    EXPECT_EQ(engine.FindSession("session_1"), &session);
    EXPECT_EQ(engine.FindSession("Session_2"), nullptr);
    // For an unknown name FindSession answers null while OpenSession raises, so only the result of
    // the former needs a null check.
    EXPECT_EQ(ErrorText([&] { engine.OpenSession("Session_2"); }), "Session name 'Session_2' is not valid");
    EXPECT_EQ(&engine.OpenSession("DEFAULT"), &GetDefaultSession());
}

TEST_F(EngineComponentTest, AutoSessionNumbersReuseTheLowestFreeNumber) {
    TKXDBEngineInstance& e = GetEngineInstance();
    EXPECT_EQ(e.AllocateAutoSessionNumber(), 0);
    EXPECT_EQ(e.AllocateAutoSessionNumber(), 1);
    EXPECT_EQ(e.AllocateAutoSessionNumber(), 2);
    // Makes a gap in 0, 1, 2. The next request fills it with 1, and as 0 to 2 are then all in use,
    // the one after gets 3.
    e.ReleaseAutoSessionNumber(1);
    e.ReleaseAutoSessionNumber(-1);  // ignored
    EXPECT_EQ(e.AllocateAutoSessionNumber(), 1);
    EXPECT_EQ(e.AllocateAutoSessionNumber(), 3);
}

// ---------------------------------------------------------------------------
// The engine error

TEST_F(EngineComponentTest, EngineErrorMessageAndCodes) {
    // Context members that are not named here stay empty. The message takes the index and the
    // table from the context, and the accessors give them back separately.
    const EKXDBEngineError keyViolation(KXDB_KEYVIOL, {.Table = "schueler", .Index = "Name"});
    EXPECT_STREQ(keyViolation.what(),
                 "KXDB Engine Error # 9729 Duplicate key found in the index 'Name' of the table 'schueler'");
    EXPECT_EQ(keyViolation.ErrorCode(), 9729);
    EXPECT_EQ(keyViolation.ErrorTableName(), "schueler");
    EXPECT_EQ(keyViolation.ErrorIndexName(), "Name");

    // 11316 has no text of its own.
    EXPECT_STREQ(EKXDBEngineError(KXDB_SQLTRIGGERERROR, {.Message = "x"}).what(),
                 "KXDB Engine Error # 11316 An unknown error occurred");
    EXPECT_STREQ(EKXDBEngineError(60000).what(), "KXDB Engine Error # 60000 An unknown error occurred");

    // The engine reads the code back; anything foreign is 11047.
    TKXDBEngineManager& m = GetEngineInstance().EngineManager();
    EXPECT_EQ(m.GetErrorCode(keyViolation), 9729);
    EXPECT_EQ(m.GetErrorCode(std::runtime_error("kaputt")), KXDB_OSUNKNOWN);
    // EDatabaseError counts as foreign too, although the components raise it themselves: it
    // carries no engine code to read back.
    EXPECT_EQ(m.GetErrorCode(EDatabaseError("Cannot perform this operation on a closed database")), 11047);
}

// ---------------------------------------------------------------------------
// Trigger forwarders

TEST_F(EngineComponentTest, ForwardersTurnForeignExceptionsIntoTheirEngineErrors) {
    TKXDBEngineInstance& e = GetEngineInstance();
    // A variadic generic lambda fits each of the three triggers, whose parameter lists differ.
    auto fail = [](auto&&...) { throw std::runtime_error("Regel verletzt"); };
    e.RecordLockTrigger = fail;
    e.StartTransactionTrigger = fail;
    e.SQLTrigger = fail;

    TKXDBErrorContext raised;
    // An empty call is enough, with no session, database or table behind it. The code tells the
    // kind of trigger, and the foreign exception's text is carried along as the message.
    EXPECT_EQ(kxtest::CodeOf([&] { e.RecordLockForwarder({}); }, &raised), KXDB_TRIGGERERROR);
    EXPECT_EQ(raised.Message, "Regel verletzt");
    // A call left at its defaults is a transaction start, as it reaches the start trigger. The
    // commit call further down therefore has to set its kind.
    EXPECT_EQ(kxtest::CodeOf([&] { e.TransactionTriggerForwarder({}); }, &raised), KXDB_TRANSTRIGGERERROR);
    EXPECT_EQ(raised.Message, "Regel verletzt");
    EXPECT_EQ(kxtest::CodeOf([&] { e.SQLTriggerForwarder({}); }, &raised), KXDB_SQLTRIGGERERROR);

    // Engine errors pass unchanged.
    e.RecordLockTrigger = [](auto&&...) { RaiseError(KXDB_RECLOCKFAILED, {.Table = "schueler"}); };
    EXPECT_EQ(kxtest::CodeOf([&] { e.RecordLockForwarder({}); }), KXDB_RECLOCKFAILED);
    // Kinds without a handler do nothing.
    TKXDBTransactionCall commit;
    commit.Kind = tkCommit;
    EXPECT_NO_THROW(e.TransactionTriggerForwarder(commit));
    TKXDBRecordErrorCall insertError;
    // Starts as retry so that the forwarder's own answer becomes visible; had it started as
    // raFail, a forwarder that wrote nothing would pass unnoticed.
    TKXDBRecordErrorAction action = raRetry;
    e.RecordErrorForwarder(insertError, action);
    EXPECT_EQ(action, raFail);
}

TEST_F(EngineComponentTest, TransactionTriggerOfARealTransactionGetsTheComponents) {
    TKXDBEngineInstance& e = GetEngineInstance();
    TKXDBDatabase db;
    db.SetDatabaseName("Schule");
    db.SetDirectory(dir.path());
    db.SetConnected(true);
    // Both pointers start as null, so a commit trigger that does not fire fails the comparisons
    // below.
    TKXDBSession* seenSession = nullptr;
    TKXDBDatabase* seenDatabase = nullptr;
    // The handler is given the session and database components, not the engine objects beneath
    // them, even though the commit is carried out by the engine.
    e.CommitTrigger = [&](TKXDBEngineInstance&, TKXDBSession* s, TKXDBDatabase* d) {
        seenSession = s;
        seenDatabase = d;
    };
    db.StartTransaction();
    db.Commit();
    EXPECT_EQ(seenSession, &GetDefaultSession());
    EXPECT_EQ(seenDatabase, &db);

    // A foreign exception of the start trigger refuses the transaction as
    // 11315 naming the database folder.
    e.StartTransactionTrigger = [](auto&&...) { throw std::runtime_error("nicht jetzt"); };
    TKXDBErrorContext raised;
    EXPECT_EQ(kxtest::CodeOf([&] { db.StartTransaction(); }, &raised), KXDB_TRANSTRIGGERERROR);
    EXPECT_EQ(raised.Message, "nicht jetzt");
    EXPECT_FALSE(raised.Database.empty());
    // The start trigger runs early enough for its failure to leave no transaction open, so neither
    // commit nor rollback is owed.
    EXPECT_FALSE(db.InTransaction());
}

TEST_F(EngineComponentTest, RecordTriggerOfARealAppendRaises11314NamingTheTable) {
    TKXDBEngineInstance& e = GetEngineInstance();
    TKXDBDatabase db;
    db.SetDatabaseName("Schule");
    db.SetDirectory(dir.path());
    db.SetConnected(true);
    CreateSchoolTable(db, "Schueler");
    TKXDBCursor* c = OpenTable(db, "Schueler");
    std::string seenTable;
    TKXDBDatabase* seenDatabase = nullptr;
    e.BeforeInsertTrigger = [&](TKXDBEngineInstance&, TKXDBSession*, TKXDBDatabase* d, const std::string& table,
                                components::TKXDBRecord&) {
        // Noted before the throw, so that the checks below prove the handler ran and did not
        // merely see an error from somewhere else.
        seenTable = table;
        seenDatabase = d;
        throw std::runtime_error("Nr fehlt");
    };
    TKXDBErrorContext raised;
    EXPECT_EQ(kxtest::CodeOf([&] { AddPupil(*c, 1, "Anna"); }, &raised), KXDB_TRIGGERERROR);
    EXPECT_EQ(raised.Table, "Schueler");
    EXPECT_EQ(raised.Message, "Nr fehlt");
    EXPECT_EQ(seenTable, "Schueler");
    EXPECT_EQ(seenDatabase, &db);
    // The trigger runs ahead of the write, so its failure leaves the table empty.
    EXPECT_EQ(c->GetTableRecordCount(), 0);

    e.BeforeInsertTrigger = nullptr;
    // The same pupil goes in through the same cursor once the handler is gone: the failed append
    // has left neither a record nor an unusable cursor.
    AddPupil(*c, 1, "Anna");
    EXPECT_EQ(c->GetTableRecordCount(), 1);
    // The test has to free the cursor itself, and does so before the database component it was
    // opened on goes out of scope.
    c->Destroy();
}

}  // namespace

namespace {

// A process that used the engine through its components and ended normally
// leaves no private temporary folder behind.
TEST(EngineModuleEndTest, ANormalExitRemovesTheProcesssPrivateTemporaryFolder) {
    kxtest::TempDir database;
    kxtest::TempDir temp;
    const char* old = std::getenv("TMPDIR");
    // Copied before the variable is changed, since setenv may invalidate the text that getenv
    // returned. From here on the old pointer serves only to tell whether the variable was set.
    const std::string saved = old != nullptr ? old : "";
    setenv("TMPDIR", temp.path().c_str(), 1);
    std::string answer;
    int status = -1;
    {
        // The child takes over the environment as it is at its start, so TMPDIR must point to the
        // test's folder by now. The inner block ends the child object before the variable is put
        // back.
        kxtest::ChildProcess child("tempdir_helper", {database.path()});
        answer = child.ReadLine();
        status = child.Wait();
    }
    // An unset variable and an empty one are different things, so the earlier state is restored in
    // the way it was found.
    if (old != nullptr)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(answer, "OK 3");
    EXPECT_EQ(status, 0);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) left.push_back(entry.path().string());
    // The message is built only when the check fails, and then the list has an entry, so front is
    // not called on an empty list.
    EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
