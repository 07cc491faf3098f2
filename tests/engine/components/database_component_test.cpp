// The database component: names, directory, binding to sessions, one engine
// database per folder, transactions and their events, backup and restore.
#include <filesystem>
#include <string>
#include <vector>

#include "components_fixture.h"

using namespace kxdb;

namespace {
namespace database_component_test {

class DatabaseComponentTest : public kxtest::ComponentsFixture {
protected:
    // Name and directory have to be set before connecting, because a connected database refuses to
    // change them. The component stays connected until the test disconnects it or it goes out of
    // scope.
    void Connect(TKXDBDatabase& db, const std::string& name = "Data") {
        db.SetDatabaseName(name);
        db.SetDirectory(dir.path());
        db.SetConnected(true);
    }
};

TEST_F(DatabaseComponentTest, NameRules) {
    TKXDBDatabase db;
    EXPECT_EQ(db.SessionName(), "Default");
    EXPECT_EQ(db.Session(), &GetDefaultSession());
    // Slashes are turned into backslashes before the name is checked, which is why the message
    // shows the name in its converted form.
    EXPECT_EQ(ErrorText([&] { db.SetDatabaseName("Data/Archiv"); }), "Database name 'Data\\Archiv' is not valid");
    EXPECT_EQ(ErrorText([&] { db.SetDatabaseName("C:Daten"); }), "Database name 'C:Daten' is not valid");
    // The two refused names were not kept, so the component still has no name and cannot connect.
    EXPECT_EQ(ErrorText([&] { db.SetConnected(true); }), "Database name is missing");

    // With true as the second argument the path check does not apply: the same text that was
    // refused above is accepted, though its slash is still converted.
    TKXDBDatabase made(&GetDefaultSession(), true);
    made.SetDatabaseName("Data/Archiv");
    EXPECT_EQ(made.DatabaseName(), "Data\\Archiv");

    db.SetDatabaseName("Data");
    TKXDBDatabase other;
    // Names are compared without regard to case within the session. The first component holds its
    // name although it was never connected.
    EXPECT_EQ(ErrorText([&] { other.SetDatabaseName("DATA"); }), "Database name 'DATA' already exists");
}

TEST_F(DatabaseComponentTest, DirectoryIsTrimmedAndChangesOnlyWhileDisconnected) {
    TKXDBDatabase db;
    // Three things happen to the text: the outer blanks go, the slashes become backslashes, and
    // both trailing backslashes are cut. The blank after them has to go first, or they would not
    // be at the end.
    db.SetDirectory("  C:/Schule/Daten\\\\ ");
    EXPECT_EQ(db.Directory(), "C:\\Schule\\Daten");
    Connect(db);
    EXPECT_EQ(ErrorText([&] { db.SetDirectory("anders"); }), "Cannot perform this operation on an open database");
    EXPECT_EQ(ErrorText([&] { db.SetDatabaseName("Anders"); }), "Cannot perform this operation on an open database");
    EXPECT_EQ(ErrorText([&] { db.SetKeepTablesOpen(true); }), "Cannot perform this operation on an open database");
    // Setting the value the component already has is accepted even while connected; only a real
    // change is refused.
    EXPECT_NO_THROW(db.SetDatabaseName("Data"));  // unchanged
}

TEST_F(DatabaseComponentTest, UnknownSessionNameFailsTheConnect) {
    TKXDBDatabase db;
    // An unknown session name is accepted here and looked up only when connecting, so a wrong name
    // shows up at SetConnected and not at the setter.
    db.SetSessionName("Session_9");
    db.SetDatabaseName("Data");
    EXPECT_EQ(ErrorText([&] { db.SetConnected(true); }), "Session name 'Session_9' is not valid");
    EXPECT_FALSE(db.Connected());
}

TEST_F(DatabaseComponentTest, AFolderInAnotherCaseIsAnotherEngineDatabase) {
    TKXDBDatabase a;
    TKXDBDatabase b;
    Connect(a, "A");
    std::string upper = dir.path();
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char can hold for characters outside ASCII.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    b.SetDatabaseName("B");
    b.SetDirectory(upper);
    b.SetConnected(true);
    // Without this check the comparison below would also pass if b had no engine database at all.
    ASSERT_NE(b.EngineDatabase(), nullptr);
    EXPECT_NE(a.EngineDatabase(), b.EngineDatabase());
    EXPECT_EQ(GetDefaultSession().EngineSession()->DatabaseCount(), 2u);
}

TEST_F(DatabaseComponentTest, SameFolderWrittenAnotherWayUsesOneEngineDatabase) {
    TKXDBDatabase a;
    TKXDBDatabase b;
    Connect(a, "A");
    b.SetDatabaseName("B");
    // "/sub/../" leads back to the same folder and adds a trailing slash. The path is reduced
    // before the session looks for an existing engine database, so both spellings meet in one.
    b.SetDirectory(dir.path() + "/sub/../");
    b.SetConnected(true);
    // Two null pointers would compare equal, so the first one is checked before the comparison.
    ASSERT_NE(a.EngineDatabase(), nullptr);
    EXPECT_EQ(a.EngineDatabase(), b.EngineDatabase());
    // Each connected component counts as one use. Disconnecting a takes the count from 2 to 1, and
    // the session keeps its single engine database for b.
    EXPECT_EQ(a.EngineDatabase()->UseCount(), 2);
    // The engine database stays while one of them holds it.
    a.SetConnected(false);
    EXPECT_EQ(b.EngineDatabase()->UseCount(), 1);
    EXPECT_EQ(GetDefaultSession().EngineSession()->DatabaseCount(), 1u);
}

TEST_F(DatabaseComponentTest, ConnectingFreesAnUnusedSessionMadeDatabaseOfTheSameName) {
    TKXDBSession& session = GetDefaultSession();
    TKXDBDatabase& made = session.OpenDatabase("Data");
    // Closing leaves the component registered in the session under its name, which the next line
    // relies on: only then is there a conflict to resolve.
    session.CloseDatabase(&made);
    ASSERT_EQ(session.FindDatabase("Data"), &made);
    TKXDBDatabase db;
    db.SetDatabaseName("Data");  // the unused one gives way
    // The name now leads to the new component and the count is 1, so the old one was removed and
    // not just hidden. The reference made must not be used from here on.
    EXPECT_EQ(session.FindDatabase("Data"), &db);
    EXPECT_EQ(session.DatabaseCount(), 1);
}

TEST_F(DatabaseComponentTest, TransactionEventsInOrder) {
    TKXDBDatabase db;
    Connect(db);
    std::vector<std::string> events;
    // Each handler records whether a transaction is active at the moment it is called. The start
    // event comes before the transaction begins, the commit and rollback events after it has
    // ended, so every entry reads "(out)".
    db.OnStartTransaction = [&](TKXDBDatabase& d) { events.push_back(d.InTransaction() ? "start (in)" : "start (out)"); };
    db.OnCommit = [&](TKXDBDatabase& d) { events.push_back(d.InTransaction() ? "commit (in)" : "commit (out)"); };
    db.OnRollback = [&](TKXDBDatabase& d) { events.push_back(d.InTransaction() ? "rollback (in)" : "rollback (out)"); };

    db.StartTransaction();
    EXPECT_TRUE(db.InTransaction());
    // The refused second start fires no event. The expected list below holds three start entries
    // for the three successful starts, and a fourth would make the comparison fail.
    EXPECT_EQ(ErrorText([&] { db.StartTransaction(); }), "Database 'Data' already has an active transaction");
    db.Commit();
    db.StartTransaction();
    db.Rollback();
    db.StartTransaction();
    db.EndTransaction(true);  // no events
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(events, (std::vector<std::string>{"start (out)", "commit (out)", "start (out)", "rollback (out)",
                                                "start (out)"}));
    EXPECT_EQ(ErrorText([&] { db.Commit(); }), "Database 'Data' has no active transaction");
    EXPECT_EQ(ErrorText([&] { db.Rollback(); }), "Database 'Data' has no active transaction");
    EXPECT_EQ(ErrorText([&] { db.EndTransaction(false); }), "Database 'Data' has no active transaction");
    db.SetConnected(false);
    EXPECT_EQ(ErrorText([&] { db.StartTransaction(); }), "Cannot perform this operation on a closed database");
}

TEST_F(DatabaseComponentTest, RollbackDropsTheChangesOfTheTransaction) {
    TKXDBDatabase db;
    Connect(db);
    CreateSchoolTable(db, "Schueler");
    TKXDBCursor* c = OpenTable(db, "Schueler");
    // Anna is appended before the transaction starts and Ben inside it. The rollback takes back
    // only Ben, which leaves a count of 1 on the same open cursor.
    AddPupil(*c, 1, "Anna");
    db.StartTransaction();
    AddPupil(*c, 2, "Ben");
    db.Rollback();
    EXPECT_EQ(c->GetTableRecordCount(), 1);
    c->Destroy();
}

TEST_F(DatabaseComponentTest, BackupAndRestoreThroughTheComponent) {
    TKXDBDatabase db;
    Connect(db);
    CreateSchoolTable(db, "Schueler");
    TKXDBCursor* c = OpenTable(db, "Schueler");
    AddPupil(*c, 1, "Anna");
    AddPupil(*c, 2, "Ben");
    c->Destroy();

    const std::string backupFile = dir.file("sicherung.bkp");
    EXPECT_EQ(ErrorText([&] {
                  // The closed component has neither name nor directory, but the missing
                  // connection is what gets reported.
                  TKXDBDatabase closed;
                  closed.Backup(backupFile, "x", 9, {"Schueler"});
              }),
              "Cannot perform this operation on a closed database");

    std::vector<std::string> progress, log;
    db.OnBackupProgress = [&](TKXDBDatabase&, const std::string& step, std::uint16_t percent) {
        progress.push_back(step + " " + std::to_string(percent));
    };
    db.OnBackupLog = [&](TKXDBDatabase&, const std::string& line) { log.push_back(line); };
    ASSERT_TRUE(db.Backup(backupFile, "Data # Datenbanksicherung", 9, {"Schueler"}));
    EXPECT_FALSE(progress.empty());
    // The callbacks are removed after the call.
    EXPECT_FALSE(db.EngineDatabase()->OnProgress);
    EXPECT_FALSE(db.EngineDatabase()->OnLog);

    std::string description;
    double created = 0;
    std::vector<std::string> tables;
    ASSERT_TRUE(db.GetBackupInfo(backupFile, description, created, tables));
    EXPECT_EQ(description, "Data # Datenbanksicherung");
    // The creation time differs from run to run, so only a lower bound is checked.
    EXPECT_GT(created, 40000.0);
    EXPECT_EQ(tables, (std::vector<std::string>{"Schueler"}));

    // Restore into another folder, through a database of the default session
    // as the program's restore does.
    kxtest::TempDir target;
    // The restore needs a name of its own, because "Data" is still taken by db in the same
    // session.
    TKXDBDatabase restore;
    restore.SetDatabaseName("DBRestore");
    restore.SetDirectory(target.path());
    restore.SetConnected(true);
    std::vector<std::string> restoreProgress;
    restore.OnRestoreProgress = [&](TKXDBDatabase&, const std::string& step, std::uint16_t percent) {
        restoreProgress.push_back(step + " " + std::to_string(percent));
    };
    // The table list comes from GetBackupInfo above, so this also shows that the names read from a
    // backup can be handed straight to Restore.
    ASSERT_TRUE(restore.Restore(backupFile, tables));
    EXPECT_FALSE(restoreProgress.empty());
    TKXDBCursor* r = OpenTable(restore, "Schueler");
    EXPECT_EQ(r->GetTableRecordCount(), 2);
    r->Destroy();

    // A backup file that is not one: False, nothing raised.
    kxtest::WriteFileBytes(dir.file("kaputt.bkp"), "no backup at all");
    EXPECT_FALSE(db.GetBackupInfo(dir.file("kaputt.bkp"), description, created, tables));
    EXPECT_FALSE(restore.Restore(dir.file("kaputt.bkp"), {"Schueler"}));
}

}  // namespace database_component_test
}  // namespace
