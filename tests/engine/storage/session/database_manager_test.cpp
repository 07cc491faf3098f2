// The database manager: opening a database directory with its lock file,
// read-only folders, the table list, temporary table names, the in-memory
// database, the shared table managers (open and close counting, exclusive
// opens, keep-tables-open), create, delete and rename at the directory level,
// and the cursor and statement lists.
#include "engine/storage/session/database_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/os_services.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/storage/files/file.h"
#include "engine/storage/session/lock_file.h"
#include "engine/storage/session/session_manager.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;
using kxtest::CodeOf;

namespace {
namespace database_manager_test {


// What the fake table managers did, in order: "open:<name>", "close:<name>",
// "files-closed:<name>", "delete:<name>", "rename:<name>:<new>:<backup>",
// "free:<name>".
struct TableJournal {
    // StartTransaction adds "join:<name>" here as well. One test compares the whole list for
    // equality, so a new kind of event, or a change in their order, shows up there at once.
    std::vector<std::string> events;
    // Counts destructor runs, so a test can prove that a table was freed without touching its
    // pointer. The journal is held by shared pointer and therefore outlives the tables that write
    // to it.
    int freed = 0;
};

// A table manager whose files are the table's real data (and index) files:
// Open fails with 11010 when the data file is missing; the files stay open
// after the last close while the database keeps tables open (and the table
// is not exclusive), as the table manager does.
class FakeTable : public TKXDBDatabaseTable {
public:
    FakeTable(TKXDBDatabaseManager& db, const std::string& name, const std::string& display,
              std::shared_ptr<TableJournal> journal)
        : TKXDBDatabaseTable(db, name, display), journal_(std::move(journal)) {}
    // TableName() can still be called here because the base part is destroyed only after this body
    // has run.
    ~FakeTable() override {
        ++journal_->freed;
        journal_->events.push_back("free:" + TableName());
    }

    // The count goes up before the files are looked at, so reopening a kept table still counts but
    // returns before "open:" is logged. The event is logged before the existence check, which
    // means that a failed attempt leaves an "open:" entry too.
    void Open(bool uncounted, bool) override {
        if (!uncounted) IncOpenCount();
        if (filesOpen) return;
        journal_->events.push_back("open:" + TableName());
        if (!Engine().FileExists(File(KXDB_TABLE_DATA_FILE), InMemory())) {
            // Takes back the count made above, so a failed open leaves OpenCount() as it was
            // before the call.
            if (!uncounted) DecOpenCount();
            TKXDBErrorItems items;
            items.Table = TableName();
            RaiseError(KXDB_OSENOENT, items);
        }
        filesOpen = true;
    }
    // The count drops first, because the decision about the files depends on what is left. With
    // two opens, the first close goes from 2 to 1 and returns. The second reaches 0 and logs
    // "files-closed:", unless a transaction or the keep setting holds the files.
    void Close(bool, bool keepCount) override {
        if (!keepCount) DecOpenCount();
        journal_->events.push_back("close:" + TableName());
        if (OpenCount() > 0 || InTransaction()) return;
        // For a shared table this line is passed only while keep-tables-open is off. A
        // "files-closed:" event from a database that keeps its tables open therefore shows that
        // the setting was off during that Close call.
        if (DatabaseManager().KeepTablesOpen() && !Exclusive()) return;
        if (filesOpen) journal_->events.push_back("files-closed:" + TableName());
        filesOpen = false;
    }
    // Each file is checked before it is deleted, since a table need not have all three. Kurse in
    // the delete test, for example, has a data and a blob file but no index.
    void DeleteFiles() override {
        journal_->events.push_back("delete:" + TableName());
        for (int which : {KXDB_TABLE_DATA_FILE, KXDB_TABLE_INDEX_FILE, KXDB_TABLE_BLOB_FILE})
            if (Engine().FileExists(File(which), InMemory())) Engine().DeleteFile(File(which), InMemory());
    }
    // The target database builds the new path, so the files can move into another directory. This
    // method does not change the table's own name: File(which) must yield the old name on every
    // pass of the loop.
    void RenameFiles(TKXDBDatabaseManager& target, const std::string& newName, bool toBackup) override {
        journal_->events.push_back("rename:" + TableName() + ":" + newName + ":" + (toBackup ? "1" : "0"));
        // A backup rename is only logged and leaves the files alone, so a test can check that the
        // flag arrived without preparing any backup files.
        if (toBackup) return;
        for (int which : {KXDB_TABLE_DATA_FILE, KXDB_TABLE_INDEX_FILE, KXDB_TABLE_BLOB_FILE})
            if (Engine().FileExists(File(which), InMemory()))
                Engine().RenameFile(File(which), InMemory(), target.TableFileName(newName, Temporary(), which));
    }
    // Sets only the flag and logs the join. The flag is what matters to Close above, which keeps
    // the files open while it is set.
    void StartTransaction() override {
        journal_->events.push_back("join:" + TableName());
        SetInTransaction(true);
    }
    // Writes the data and index file and counts the open (the creator closes).
    void CreateFiles() {
        // Each handle is closed as soon as the file exists, because the fake needs the files to be
        // there and never reads them. A failed ASSERT leaves only this function, so the count and
        // filesOpen below then stay unchanged.
        for (int which : {KXDB_TABLE_DATA_FILE, KXDB_TABLE_INDEX_FILE}) {
            TKXDBFile* file = nullptr;
            const std::int32_t h = Engine().CreateFile(File(which), InMemory(), false, false, file);
            ASSERT_GT(h, 0) << File(which);
            Engine().CloseFile(file, InMemory(), h);
        }
        // Stands for the creator's own open. Whoever creates a table this way must close it once,
        // or the table counts as in use and cannot be deleted.
        IncOpenCount();
        filesOpen = true;
    }

    // Public so that tests can tell a kept table, with open count 0 and this still true, from one
    // whose files were really closed.
    bool filesOpen = false;

private:
    TKXDBEngineManager& Engine() const { return DatabaseManager().EngineManager(); }
    bool InMemory() const { return DatabaseManager().IsMemoryDatabase(); }
    // Built anew on each call from the current name and the temporary flag, so after a rename it
    // yields the paths of the new files.
    std::string File(int which) const { return DatabaseManager().TableFileName(TableName(), Temporary(), which); }

    std::shared_ptr<TableJournal> journal_;
};

// A cursor or statement that unregisters itself when it is freed, as the
// real ones do, and counts its destruction.
class SelfRemovingCursor : public TKXDBBaseObject {
public:
    // Keeps the address of the caller's counter, so the counter must live until the cursor is
    // freed.
    SelfRemovingCursor(TKXDBDatabaseManager& db, int& freed) : db_(&db), freed_(&freed) {}
    ~SelfRemovingCursor() override {
        // The cursor leaves the list from within its own destructor. The database must therefore
        // still exist at that point, and its list shrinks while the cursors are being freed.
        db_->RemoveCursor(this);
        ++*freed_;
    }

private:
    TKXDBDatabaseManager* db_;
    int* freed_;
};

// Hands a new cursor to the database's list, which owns it from then on.
void AddCursor(TKXDBDatabaseManager& db, int& freed) {
    db.AddCursor(std::make_unique<SelfRemovingCursor>(db, freed).release());
}

// Runs a real engine and session on a temporary folder, with only the table managers faked. Tests
// may end with databases and tables still open, since TearDown frees the sessions while the folder
// and the journal still exist.
class DatabaseManagerTest : public ::testing::Test {
protected:
    // The factory has to be in place before the first OpenDataDir, because OpenDatabase casts the
    // result to TKXDBDatabaseManager without a check.
    void SetUp() override {
        engine.Startup("kxdb.lck");
        session = engine.CreateSessionManager();
        InstallDatabaseManagerFactory(*session);
        directory = dir.path();
    }
    void TearDown() override {
        // Sessions go before the engine shuts down, since their databases and tables work through
        // it. The session pointer must not be used after this line.
        engine.FreeAllSessionManagers();
        engine.Shutdown();
    }

    TKXDBDatabaseManager* OpenDatabase(const std::string& name, const std::string& directoryName,
                                       bool keepTablesOpen = false) {
        auto* db = static_cast<TKXDBDatabaseManager*>(
            session->OpenDataDir(name, directoryName, keepTablesOpen, false, false));
        // The lambda holds its own shared reference to the journal, so tables can log without the
        // fixture. When a second open returns an already shared database, this merely replaces the
        // factory with an equal one.
        db->TableManagerFactory = [j = journal](TKXDBDatabaseManager& d, const std::string& n,
                                                const std::string& display) -> std::unique_ptr<TKXDBDatabaseTable> {
            return std::make_unique<FakeTable>(d, n, display, j);
        };
        return db;
    }
    TKXDBDatabaseManager* OpenDatabase(bool keepTablesOpen = false) {
        return OpenDatabase("Schule", directory, keepTablesOpen);
    }
    // The fake tables only ask whether a file exists, so the content of these files plays no part.
    void AddFiles(const std::vector<std::string>& names) {
        for (const std::string& n : names) kxtest::WriteFileBytes(dir.file(n), "");
    }
    // The second argument of CreateFile selects memory rather than disk. Closing the handle does
    // not remove the file, which is why tests find it later by name.
    void AddMemoryFile(const std::string& name) {
        TKXDBFile* file = nullptr;
        const std::int32_t h = engine.CreateFile(name, true, false, false, file);
        ASSERT_GT(h, 0);
        engine.CloseFile(file, true, h);
    }
    // Looks at the disk directly and not through the engine, so it confirms file changes
    // independently and does not see in-memory files.
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir.file(name)); }
    // A plain counted open. Tests that need the result-set, source-scan or uncounted flags call
    // OpenTable themselves.
    TKXDBDatabaseTable* Open(TKXDBDatabaseManager* db, const std::string& name, bool exclusive = false) {
        return db->OpenTable(name, "", exclusive, false, false, false, false, true);
    }
    // The result-set and source-scan flags are both false, matching Open above, so the use count
    // falls by what it rose. After the last close the table may be freed, and t is then no longer
    // valid.
    static void Close(TKXDBDatabaseManager* db, TKXDBDatabaseTable* t) { db->CloseTable(t, false, false, false, false); }

    // Declared first and so destroyed last, after every other member of the fixture.
    TKXDBEngineManager engine;
    TKXDBSessionManager* session = nullptr;
    kxtest::TempDir dir;
    std::string directory;
    std::shared_ptr<TableJournal> journal = std::make_shared<TableJournal>();
};

// ---------------------------------------------------------------------------
// Opening a database directory

TEST_F(DatabaseManagerTest, OpeningADirectoryCreatesItsLockFileAndTheLastCloseFreesIt) {
    AddFiles({"Klassen.dat"});
    TKXDBDatabaseManager* db = OpenDatabase();
    ASSERT_NE(db->LockManager(), nullptr);
    EXPECT_FALSE(db->LockManager()->LockingOff());
    EXPECT_FALSE(db->ReadOnly());
    EXPECT_TRUE(Exists("kxdb.lck"));
    EXPECT_FALSE(db->IsMemoryDatabase());
    // The two forms differ on purpose: for a folder /tmp/x the database name is /tmp/x, while
    // Directory() ends in a backslash so that a file name can be appended directly.
    EXPECT_EQ(db->GetDatabaseName(), dir.path());
    EXPECT_EQ(db->Directory(), dir.path() + "\\");

    // A second component on the same directory shares the database.
    EXPECT_EQ(OpenDatabase("Andere", directory), db);
    EXPECT_EQ(db->UseCount(), 2);
    // Two opens need two closes. The first takes the use count from 2 to 1 and the database stays
    // listed, the second frees it.
    session->CloseDataDir(db, false);
    EXPECT_EQ(session->DatabaseCount(), 1u);
    session->CloseDataDir(db, false);
    EXPECT_EQ(session->DatabaseCount(), 0u);
}

TEST_F(DatabaseManagerTest, AFolderInTheLockFilesPlaceRefusesTheDatabaseAtOnceNamingItWithSlashes) {
    // A folder under the lock file's name cannot be opened as a file, whatever rights the user
    // has, so the failure does not depend on who runs the test.
    std::filesystem::create_directory(dir.file("kxdb.lck"));
    std::string message;
    const std::uint16_t code = kxtest::CodeOf([&] {
        // CodeOf returns only the code and the context, so the text is copied here and the
        // exception is passed on for CodeOf to catch.
        try {
            OpenDatabase();
        } catch (const EKXDBEngineError& e) {
            message = e.what();
            throw;
        }
    });
    EXPECT_EQ(code, KXDB_OSEACCES);
    EXPECT_NE(message.find(dir.path() + "/kxdb.lck"), std::string::npos) << message;
    EXPECT_EQ(message.find('\\'), std::string::npos) << message;
    EXPECT_EQ(session->DatabaseCount(), 0u);
    // Nothing was made beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(DatabaseManagerTest, DatabaseNameInErrorsIsTheDirectoryWithoutTrailingBackslash) {
    TKXDBDatabaseManager* db = OpenDatabase("Schule", "\\daten\\schule");
    EXPECT_EQ(db->GetDatabaseName(), "\\daten\\schule");
    // A missing directory cannot carry a lock file: the database is read-only.
    EXPECT_TRUE(db->ReadOnly());
}

TEST_F(DatabaseManagerTest, AReallyReadOnlyFolderMakesTheDatabaseReadOnly) {
    AddFiles({"Klassen.dat"});
    // Mode 0500 allows listing and entering the folder but not creating files in it. Mode bits
    // bind ordinary users and not root, so the test needs an ordinary user.
    ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
    TKXDBDatabaseManager* db = OpenDatabase();
    // The answers are stored now and checked only after the folder is writable again, so that the
    // temporary folder can be cleaned up even when an expectation fails.
    const bool readOnly = db->ReadOnly();
    const bool lockFile = Exists("kxdb.lck");
    TKXDBErrorContext raised;
    const std::uint16_t code = CodeOf([&] { db->DeleteTable("Klassen"); }, &raised);
    session->CloseDataDir(db, false);
    ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
    EXPECT_TRUE(readOnly);
    EXPECT_FALSE(lockFile);
    EXPECT_EQ(code, KXDB_OSEACCES);
    EXPECT_EQ(raised.Table, "Klassen");
    EXPECT_TRUE(Exists("Klassen.dat"));
}

TEST_F(DatabaseManagerTest, AWritableFolderIsNeverReadOnlyEvenWhenItsTablesAreOpenElsewhere) {
    AddFiles({"Klassen.dat"});
    TKXDBDatabaseManager* first = OpenDatabase();
    // A second session on the same folder opens the existing lock file.
    TKXDBSessionManager* other = engine.CreateSessionManager();
    // Factories belong to a session, and SetUp installed one only on the first. Without this the
    // cast in the next line would not hold.
    InstallDatabaseManagerFactory(*other);
    auto* second = static_cast<TKXDBDatabaseManager*>(other->OpenDataDir("Schule", directory, false, false, false));
    EXPECT_FALSE(first->ReadOnly());
    EXPECT_FALSE(second->ReadOnly());
    other->CloseDataDir(second, false);
}

TEST_F(DatabaseManagerTest, ReadOnlyDatabaseRefusesEveryFileChangeAndTouchesNothing) {
    // A folder that does not exist gets no lock file, so the database is
    // read-only whoever runs the test.
    TKXDBDatabaseManager* db = OpenDatabase("Schule", dir.file("fehlt"));
    // Fatal on purpose: the cases below only make sense when the database really refuses changes.
    ASSERT_TRUE(db->ReadOnly());
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"check", [&] { db->CheckWritable("Klassen"); }},
        {"create", [&] { db->CreateTableManager("Klassen", false, false, [](TKXDBDatabaseTable&) {}); }},
        {"delete", [&] { db->DeleteTable("Klassen"); }},
        {"rename", [&] { db->RenameTable("Klassen", *db, false, "Kurse"); }},
    };
    for (const auto& [what, action] : cases) {
        TKXDBErrorContext raised;
        EXPECT_EQ(CodeOf(action, &raised), KXDB_OSEACCES) << what;
        EXPECT_EQ(raised.Table, "Klassen") << what;
        EXPECT_EQ(raised.Database, dir.file("fehlt")) << what;
    }
    EXPECT_EQ(db->TableManagerCount(), 0);
    // Even a short-lived fake table would have logged "free:", so an empty journal shows that the
    // refusal comes before any table manager is made.
    EXPECT_TRUE(journal->events.empty());
}

// ---------------------------------------------------------------------------
// Table list, table existence, temporary names

TEST_F(DatabaseManagerTest, TableNamesAreTheDataFilesWithoutExtension) {
    // The extension is matched without regard to case, so Schueler.DAT counts, while its index
    // file does not list the table a second time. A blob file alone does not make a table.
    AddFiles({"Klassen.dat", "Schueler.DAT", "Schueler.idx", "Notizen.blb", "liesmich.txt"});
    TKXDBDatabaseManager* db = OpenDatabase();
    // The old entry must be gone afterwards: the list is replaced and not appended to.
    std::vector<std::string> names{"stale"};
    db->GetTableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Klassen", "Schueler"}));
}

TEST_F(DatabaseManagerTest, TheMemoryDatabaseKeepsItsLockFileAndTablesInMemory) {
    AddMemoryFile("Kurse.dat");
    AddMemoryFile("Kurse.idx");
    // A data file below a subfolder. Neither the table list nor TableExists may take it for a
    // table of this database.
    AddMemoryFile("Sub\\Tief.dat");
    TKXDBDatabaseManager* db = OpenDatabase("memory", "");
    EXPECT_TRUE(db->IsMemoryDatabase());
    EXPECT_EQ(db->Directory(), "");
    EXPECT_FALSE(db->ReadOnly());
    EXPECT_TRUE(engine.FileExists("kxdb.lck", true));

    std::vector<std::string> names;
    db->GetTableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Kurse"}));
    EXPECT_TRUE(db->TableExists("Kurse", false, false));
    EXPECT_FALSE(db->TableExists("Tief", false, false));

    // Tables are opened, created and deleted in memory.
    TKXDBDatabaseTable* t = Open(db, "Kurse");
    Close(db, t);
    db->CreateTableManager("Neu", false, false, [](TKXDBDatabaseTable& table) {
        static_cast<FakeTable&>(table).CreateFiles();
    });
    EXPECT_TRUE(engine.FileExists("Neu.dat", true));
    // CreateFiles counted an open, which has to be closed before the delete below is allowed.
    // Kurse has already left the list, so the new table is at index 0.
    Close(db, db->TableManager(0));
    db->DeleteTable("Neu");
    EXPECT_FALSE(engine.FileExists("Neu.dat", true));
    EXPECT_FALSE(engine.FileExists("Neu.idx", true));
}

TEST_F(DatabaseManagerTest, TheDatabaseIsThePrivateFolderOnlyWhileTheSessionNamesIt) {
    TKXDBDatabaseManager* db = OpenDatabase();
    TKXDBDatabaseManager* memory = OpenDatabase("memory", "");
    kxtest::TempDir other;
    struct Step {
        std::string privateDir;
        bool isPrivate;
    };
    std::string slashes = directory;
    // Gives the path in forward slashes whatever form TempDir returned. The steps add a trailing
    // slash or backslash as well, and neither may affect the comparison.
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    // Every answer follows the setting made just before it, also after the
    // same question was asked under another setting.
    const Step steps[] = {
        {other.path(), false}, {directory, true},     {"", false},   {slashes + "/", true},
        {other.path(), false}, {directory + "\\", true}, {"", false},
    };
    for (const Step& step : steps) {
        session->SetPrivateDir(step.privateDir);
        EXPECT_EQ(db->IsPrivateFolder(), step.isPrivate) << "private folder '" << step.privateDir << "'";
        // The in-memory database serves as a control: it must never pass for the private folder,
        // not even while the setting is empty.
        EXPECT_FALSE(memory->IsPrivateFolder()) << "private folder '" << step.privateDir << "'";
        EXPECT_TRUE(memory->IsMemoryDatabase());
        EXPECT_FALSE(db->IsMemoryDatabase());
    }
}

TEST_F(DatabaseManagerTest, TableExistsByFileOrByOpenTableManager) {
    AddFiles({"Klassen.dat", "Kurse.idx"});
    TKXDBDatabaseManager* db = OpenDatabase();
    struct Case {
        const char* name;
        bool openOnly;
        bool exists;
    };
    // Names are trimmed, lose their extension and are compared without case. Kurse has only an
    // index file and so does not exist. The last case asks for open tables only, and Klassen has
    // not been opened yet.
    const Case cases[] = {
        {"Klassen", false, true},    {"klassen.DAT", false, true}, {" Klassen ", false, true},
        {"Kurse", false, false},     {"Fehlt", false, false},      {"Klassen", true, false},
    };
    for (const Case& c : cases) EXPECT_EQ(db->TableExists(c.name, c.openOnly, false), c.exists) << c.name;

    // An open table exists even when its files are gone.
    TKXDBDatabaseTable* t = Open(db, "Klassen");
    // With the file gone, only the table manager can vouch for the table. The last close removes
    // that too, and the final check turns false.
    std::filesystem::remove(dir.file("Klassen.dat"));
    EXPECT_TRUE(db->TableExists("KLASSEN", true, false));
    EXPECT_TRUE(db->TableExists("Klassen", false, false));
    Close(db, t);
    EXPECT_FALSE(db->TableExists("Klassen", false, false));
}

TEST_F(DatabaseManagerTest, TemporaryExtensionsAreUsedForTemporaryTables) {
    engine.SetTableDataTempExtension(".tdt");
    engine.SetTableIndexTempExtension(".tix");
    AddFiles({"Zwischen.tdt"});
    TKXDBDatabaseManager* db = OpenDatabase();
    EXPECT_TRUE(db->TableExists("Zwischen", false, true));
    // A temporary extension in the name is stripped like an ordinary one, so this asks for the
    // same file as the line before.
    EXPECT_TRUE(db->TableExists("Zwischen.tdt", false, true));
    EXPECT_FALSE(db->TableExists("Zwischen", false, false));
    EXPECT_EQ(db->TableFileName("Zwischen", true, KXDB_TABLE_INDEX_FILE), directory + "\\Zwischen.tix");
    // The extension given with the name is replaced and not extended: Zwischen.dat asked for as a
    // blob file becomes Zwischen.blb.
    EXPECT_EQ(db->TableFileName("Zwischen.dat", false, KXDB_TABLE_BLOB_FILE), directory + "\\Zwischen.blb");
}

TEST_F(DatabaseManagerTest, TempTableNamesStartWithTheThreadIdAndSkipTakenNames) {
    TKXDBDatabaseManager* db = OpenDatabase();
    // The id is read as a signed 32-bit number and widened before the sign is dropped, so that
    // even the smallest value has a positive counterpart. An id of -1234567 gives 1234567, cut to
    // 12345, and the first name is 123450.dat.
    const std::string prefix =
        std::to_string(std::llabs(static_cast<std::int64_t>(static_cast<std::int32_t>(OSCurrentThreadID()))))
            .substr(0, 5);
    EXPECT_EQ(db->GetTempTableName(), prefix + "0.dat");
    EXPECT_EQ(db->GetTempTableName(), prefix + "0.dat") << "nothing is reserved by asking";

    AddFiles({prefix + "0.dat"});
    EXPECT_EQ(db->GetTempTableName(), prefix + "1.dat");
    // A table manager of a name counts as taken too.
    AddFiles({prefix + "1.dat"});
    TKXDBDatabaseTable* t = Open(db, prefix + "1");
    // Removing the file leaves the open table manager as the only reason to skip number 1.
    std::filesystem::remove(dir.file(prefix + "1.dat"));
    EXPECT_EQ(db->GetTempTableName(), prefix + "2.dat");
    Close(db, t);
}

// ---------------------------------------------------------------------------
// Opening and closing tables

TEST_F(DatabaseManagerTest, SharedOpensShareOneTableManagerUntilTheLastClose) {
    AddFiles({"Klassen.dat"});
    TKXDBDatabaseManager* db = OpenDatabase();
    TKXDBDatabaseTable* a = db->OpenTable("Klassen", "Klassen (Anzeige)", false, false, false, false, false, true);
    // Spaces and case do not matter here, so this finds the manager opened above instead of making
    // a second one for the same files.
    TKXDBDatabaseTable* b = Open(db, " KLASSEN ");
    ASSERT_EQ(a, b);
    EXPECT_EQ(a->OpenCount(), 2);
    EXPECT_EQ(a->UseCount(), 2);
    EXPECT_EQ(a->ReadOnly(), false);
    EXPECT_EQ(db->TableManagerCount(), 1);
    Close(db, a);
    EXPECT_EQ(db->TableManagerCount(), 1);
    EXPECT_EQ(a->OpenCount(), 1);
    EXPECT_EQ(a->UseCount(), 1);
    // This close frees the table, so from here on only the journal is examined and no longer the
    // pointer.
    Close(db, a);
    EXPECT_EQ(db->TableManagerCount(), 0);
    EXPECT_EQ(journal->events,
              (std::vector<std::string>{"open:Klassen", "close:Klassen", "close:Klassen", "files-closed:Klassen",
                                        "free:Klassen"}));
}

TEST_F(DatabaseManagerTest, KeepTablesOpenKeepsASharedTableButNeverAnExclusiveOne) {
    AddFiles({"Klassen.dat", "Kurse.dat"});
    TKXDBDatabaseManager* db = OpenDatabase(true);
    TKXDBDatabaseTable* shared = Open(db, "Klassen");
    Close(db, shared);
    ASSERT_EQ(db->TableManagerCount(), 1);
    // The pointer is still valid after the last close only because the keep setting leaves the
    // table manager in the list.
    EXPECT_EQ(shared->OpenCount(), 0);
    EXPECT_TRUE(static_cast<FakeTable*>(shared)->filesOpen);
    // Reopening takes the kept files without opening them again.
    EXPECT_EQ(Open(db, "klassen"), shared);
    EXPECT_EQ(shared->OpenCount(), 1);
    EXPECT_EQ(std::count(journal->events.begin(), journal->events.end(), "open:Klassen"), 1);
    Close(db, shared);

    TKXDBDatabaseTable* exclusive = Open(db, "Kurse", true);
    Close(db, exclusive);
    EXPECT_EQ(db->TableManagerCount(), 1) << "the exclusive table left the list";
    // The one freed table is Kurse. Klassen follows through CloseUnusedTables, which brings the
    // count to 2 below.
    EXPECT_EQ(journal->freed, 1);

    // Closing the unused tables closes the kept files and frees the table;
    // a table with a cursor stays.
    AddFiles({"Noten.dat"});
    TKXDBDatabaseTable* busy = Open(db, "Noten");
    db->CloseUnusedTables();
    EXPECT_EQ(db->TableManagerCount(), 1);
    EXPECT_EQ(db->TableManager(0), busy);
    EXPECT_EQ(journal->freed, 2);
    EXPECT_NE(std::find(journal->events.begin(), journal->events.end(), "files-closed:Klassen"),
              journal->events.end());
    EXPECT_TRUE(db->KeepTablesOpen());
    Close(db, busy);
}

TEST_F(DatabaseManagerTest, ExclusiveOpensConflictWithEveryOtherOpen) {
    AddFiles({"Klassen.dat"});
    struct Case {
        const char* name;
        bool keep;
        bool firstExclusive;
        bool closeFirst;  // only the kept files remain
        bool secondExclusive;
    };
    const Case cases[] = {
        {"shared then exclusive", false, false, false, true},
        {"exclusive then shared", false, true, false, false},
        {"exclusive then exclusive", false, true, false, true},
        {"kept without cursors then exclusive", true, false, true, true},
    };
    for (const Case& c : cases) {
        TKXDBDatabaseManager* db = OpenDatabase(c.keep);
        TKXDBDatabaseTable* t = Open(db, "Klassen", c.firstExclusive);
        if (c.closeFirst) Close(db, t);
        // The count is 1 in the first three cases and 0 in the kept one. A refused open must leave
        // it exactly there, or later closes would no longer add up.
        const std::uint16_t before = t->OpenCount();
        TKXDBErrorContext raised;
        EXPECT_EQ(CodeOf([&] { Open(db, "Klassen", c.secondExclusive); }, &raised), KXDB_OSEACCES) << c.name;
        EXPECT_EQ(raised.Table, "Klassen") << c.name;
        EXPECT_EQ(t->OpenCount(), before) << c.name;
        // Drops the database together with its tables, so the next case starts with a new one and
        // its own keep setting.
        session->CloseDataDir(db, false);
    }
}

TEST_F(DatabaseManagerTest, ATableHeldOnlyByATransactionCanBeOpenedExclusively) {
    AddFiles({"Klassen.dat"});
    TKXDBDatabaseManager* db = OpenDatabase();
    TKXDBDatabaseTable* t = Open(db, "Klassen");
    t->SetInTransaction(true);
    Close(db, t);
    ASSERT_EQ(db->TableManagerCount(), 1) << "a table inside a transaction stays";
    // The open count is 0 and only the transaction holds the table, so the exclusive open is
    // granted and reuses the listed manager.
    EXPECT_EQ(Open(db, "Klassen", true), t);
    EXPECT_EQ(t->OpenCount(), 1);
    // Must come before the close, since a table marked as in a transaction would stay in the list
    // even with no opens left.
    t->SetInTransaction(false);
    Close(db, t);
    EXPECT_EQ(db->TableManagerCount(), 0);
}

TEST_F(DatabaseManagerTest, NewTablesJoinAnUnrestrictedTransactionExceptResultTables) {
    AddFiles({"Klassen.dat", "Ergebnis.dat", "Kurse.dat"});
    TKXDBDatabaseManager* db = OpenDatabase();
    db->SetInTransaction(true);
    EXPECT_TRUE(Open(db, "Klassen")->InTransaction());
    // The fifth argument marks a result-set table, which stays out of the transaction although the
    // database is in one.
    EXPECT_FALSE(db->OpenTable("Ergebnis", "", false, false, true, false, false, true)->InTransaction());
    db->SetRestrictedTransaction(true);
    EXPECT_FALSE(Open(db, "Kurse")->InTransaction());
    // The transaction layer is not in place: leave without a transaction.
    for (int i = 0; i < db->TableManagerCount(); ++i) db->TableManager(i)->SetInTransaction(false);
    db->SetInTransaction(false);
}

TEST_F(DatabaseManagerTest, UncountedOpensAndUseCountsFollowTheFlags) {
    AddFiles({"Klassen.dat"});
    TKXDBDatabaseManager* db = OpenDatabase();
    // result-set and source-scan: the use count rises when both are equal.
    struct Case {
        bool resultSet;
        bool sourceScan;
        int useDelta;
    };
    const Case cases[] = {{false, false, 1}, {true, true, 1}, {true, false, 0}, {false, true, 0}};
    // Holds the table open throughout, so its manager and this pointer survive the closes in the
    // loop.
    TKXDBDatabaseTable* anchor = Open(db, "Klassen");
    for (const Case& c : cases) {
        const int use = anchor->UseCount();
        db->OpenTable("Klassen", "", false, false, c.resultSet, c.sourceScan, false, true);
        EXPECT_EQ(anchor->UseCount() - use, c.useDelta) << c.resultSet << c.sourceScan;
        // Close has to get the same two flags as the open. With true and false, for example, the
        // open adds nothing to the use count, so the close may take nothing away.
        db->CloseTable(anchor, false, c.resultSet, c.sourceScan, false);
        EXPECT_EQ(anchor->UseCount(), use) << c.resultSet << c.sourceScan;
    }
    // An uncounted open of a listed table changes nothing.
    EXPECT_EQ(db->OpenTable("Klassen", "", true, false, false, false, true, true), anchor);
    // The call above also asks for exclusive use, yet it is not refused although the table is
    // already open.
    EXPECT_EQ(anchor->OpenCount(), 1);
    EXPECT_EQ(anchor->UseCount(), 1);
    Close(db, anchor);
}

TEST_F(DatabaseManagerTest, AFailedOpenLeavesNoTableManagerBehind) {
    TKXDBDatabaseManager* db = OpenDatabase();
    TKXDBErrorContext raised;
    EXPECT_EQ(CodeOf([&] { Open(db, "Fehlt"); }, &raised), KXDB_OSENOENT);
    EXPECT_EQ(raised.Table, "Fehlt");
    EXPECT_EQ(db->TableManagerCount(), 0);
    // The fake table was built and its Open raised the error. The one destructor run shows that it
    // was freed and not left behind.
    EXPECT_EQ(journal->freed, 1);
}

TEST_F(DatabaseManagerTest, ClosingATableTheDatabaseDoesNotKnowRaises11010) {
    AddFiles({"Klassen.dat"});
    TKXDBDatabaseManager* db = OpenDatabase();
    TKXDBDatabaseManager* other = OpenDatabase("Andere", dir.file("b"));
    // Lives on the stack and is in no database's list. The error must carry its display name
    // together with the database that was asked, not the one it was built for.
    FakeTable stranger(*other, "Fremd", "Fremde Tabelle", journal);
    TKXDBErrorContext raised;
    EXPECT_EQ(CodeOf([&] { Close(db, &stranger); }, &raised), KXDB_OSENOENT);
    EXPECT_EQ(raised.Table, "Fremde Tabelle");
    EXPECT_EQ(raised.Database, dir.path());
}

TEST_F(DatabaseManagerTest, TableManagersStaySortedAndNamesCompareOnSixtyCharacters) {
    AddFiles({"Kurse.dat", "anmeldung.dat", "Zeugnis.dat", std::string(60, 'L') + ".dat"});
    TKXDBDatabaseManager* db = OpenDatabase();
    for (const char* n : {"Kurse", "Zeugnis", "anmeldung"}) Open(db, n);
    TKXDBDatabaseTable* longTable = Open(db, std::string(60, 'L'));
    // The name has 63 characters, but only the first 60 are compared, so it meets the table opened
    // in the line before.
    EXPECT_EQ(Open(db, std::string(60, 'L') + "XYZ"), longTable);
    std::vector<std::string> order;
    for (int i = 0; i < db->TableManagerCount(); ++i) order.push_back(db->TableManager(i)->TableName());
    // The order ignores case. By plain character codes the lower-case anmeldung would come last.
    EXPECT_EQ(order, (std::vector<std::string>{"anmeldung", "Kurse", std::string(60, 'L'), "Zeugnis"}));
    int position = -1;
    EXPECT_FALSE(db->FindTableManager("Noten", position));
    // On a miss the position is where the name would be inserted: Noten belongs after the long L
    // name at index 2, hence 3.
    EXPECT_EQ(position, 3);
    EXPECT_TRUE(db->FindTableManager("KURSE", position));
    EXPECT_EQ(position, 1);
}

// ---------------------------------------------------------------------------
// Create, delete and rename

TEST_F(DatabaseManagerTest, CreatedTablesEnterTheListOnlyAfterTheirFilesExist) {
    TKXDBDatabaseManager* db = OpenDatabase();
    EXPECT_EQ(CodeOf([&] {
                  db->CreateTableManager("Kaputt", false, false,
                                         [](TKXDBDatabaseTable&) { RaiseError(KXDB_WRITEERR); });
              }),
              KXDB_WRITEERR);
    // The callback raised an error before any file existed, so the half-made manager must not have
    // entered the list.
    EXPECT_EQ(db->TableManagerCount(), 0);

    TKXDBDatabaseTable* t = db->CreateTableManager("Neu", true, true, [](TKXDBDatabaseTable& table) {
        static_cast<FakeTable&>(table).CreateFiles();
    });
    EXPECT_TRUE(t->Exclusive());
    EXPECT_TRUE(t->Temporary());
    EXPECT_TRUE(Exists("Neu.dat"));
    EXPECT_TRUE(Exists("Neu.idx"));
    EXPECT_EQ(db->TableManagerCount(), 1);
    // While it is open nobody creates it again.
    EXPECT_EQ(CodeOf([&] { db->CreateTableManager("NEU", false, false, nullptr); }), KXDB_OSEACCES);
    Close(db, t);
    EXPECT_EQ(db->TableManagerCount(), 0);
}

TEST_F(DatabaseManagerTest, DeleteRefusesTablesWithOpenCursorsAndClosesKeptFiles) {
    AddFiles({"Klassen.dat", "Klassen.idx", "Kurse.dat", "Kurse.blb"});
    TKXDBDatabaseManager* db = OpenDatabase(true);
    TKXDBDatabaseTable* t = Open(db, "Klassen");
    // One open is still counted, so the delete is refused before any file is touched.
    EXPECT_EQ(CodeOf([&] { db->DeleteTable("Klassen"); }), KXDB_OSEACCES);
    EXPECT_TRUE(Exists("Klassen.dat"));

    Close(db, t);
    // The state the delete has to deal with: nobody uses the table, but its files are still held
    // open.
    ASSERT_TRUE(static_cast<FakeTable*>(t)->filesOpen);
    db->DeleteTable("klassen");
    EXPECT_FALSE(Exists("Klassen.dat"));
    EXPECT_FALSE(Exists("Klassen.idx"));
    EXPECT_EQ(db->TableManagerCount(), 0);
    EXPECT_TRUE(db->KeepTablesOpen()) << "keep-tables-open is restored";
    EXPECT_NE(std::find(journal->events.begin(), journal->events.end(), "files-closed:Klassen"),
              journal->events.end());

    // Without a table manager a passing one deletes the files.
    db->DeleteTable("Kurse");
    EXPECT_FALSE(Exists("Kurse.dat"));
    EXPECT_FALSE(Exists("Kurse.blb"));
    EXPECT_EQ(db->TableManagerCount(), 0);
}

TEST_F(DatabaseManagerTest, RenamedKeptTableIsFoundUnderItsNewName) {
    AddFiles({"Alt.dat", "Alt.idx", "Mitte.dat"});
    TKXDBDatabaseManager* db = OpenDatabase(true);
    // Gives the list a neighbour to sort against. Before the rename Alt stands ahead of Mitte,
    // afterwards Zuletzt has to follow it.
    Open(db, "Mitte");
    TKXDBDatabaseTable* t = Open(db, "Alt");
    EXPECT_EQ(CodeOf([&] { db->RenameTable("Alt", *db, false, "Zuletzt"); }), KXDB_OSEACCES);
    Close(db, t);

    db->RenameTable("Alt", *db, false, "Zuletzt");
    EXPECT_FALSE(Exists("Alt.dat"));
    EXPECT_TRUE(Exists("Zuletzt.dat"));
    EXPECT_TRUE(Exists("Zuletzt.idx"));
    // The kept manager object survives the rename under its new name, so pointers to it remain
    // valid.
    EXPECT_EQ(t->TableName(), "Zuletzt");
    EXPECT_EQ(db->TableManager(1), t) << "re-filed after Mitte";
    EXPECT_EQ(Open(db, "zuletzt"), t);
    EXPECT_EQ(t->OpenCount(), 1);
    Close(db, t);
}

TEST_F(DatabaseManagerTest, RenameWithoutTableManagerMovesFilesIntoTheTargetDatabase) {
    AddFiles({"Neubau.dat", "Neubau.idx"});
    // The target folder has to exist so that it can hold a lock file, as a database without one is
    // read-only.
    std::filesystem::create_directory(dir.file("ziel"));
    TKXDBDatabaseManager* db = OpenDatabase();
    TKXDBDatabaseManager* target = OpenDatabase("Ziel", dir.file("ziel"));
    db->RenameTable("Neubau", *target, false, "Klassen");
    EXPECT_TRUE(std::filesystem::exists(dir.file("ziel") + "/Klassen.dat"));
    EXPECT_TRUE(std::filesystem::exists(dir.file("ziel") + "/Klassen.idx"));
    EXPECT_FALSE(Exists("Neubau.dat"));
    EXPECT_EQ(db->TableManagerCount(), 0);
    db->RenameTable("Klassen", *db, true, "Klassen");
    // The last two events are the rename and then the free, so a manager was made for this one
    // call and dropped right after it.
    EXPECT_EQ(journal->events.back(), "free:Klassen");
    EXPECT_EQ(journal->events[journal->events.size() - 2], "rename:Klassen:Klassen:1");
}

// ---------------------------------------------------------------------------
// Cursors, statements and closing

TEST_F(DatabaseManagerTest, CloseFreesCursorsOnlyWhenAskedAndReleasesStatementsEveryTime) {
    TKXDBDatabaseManager* db = OpenDatabase();
    int cursorsFreed = 0;
    AddCursor(*db, cursorsFreed);
    AddCursor(*db, cursorsFreed);
    auto statement = std::make_unique<TKXDBBaseObject>();
    // A plain pointer kept for comparison and for taking the statement back later. The database's
    // list holds the object once release() has been called.
    TKXDBBaseObject* s = statement.get();
    db->AddStatement(statement.release());
    int released = 0;
    db->OnReleaseStatement = [&](TKXDBBaseObject& st) {
        EXPECT_EQ(&st, s);
        EXPECT_TRUE(db->Closing());
        ++released;
    };

    // Closing without freeing cursors still releases the statement, and the closing state ends
    // again with the call. The database stays usable for the second Close below.
    db->Close(false);
    EXPECT_EQ(cursorsFreed, 0);
    EXPECT_EQ(db->CursorCount(), 2);
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(db->Closing());

    db->Close(true);
    EXPECT_EQ(cursorsFreed, 2);
    EXPECT_EQ(db->CursorCount(), 0);
    EXPECT_EQ(released, 2);
    EXPECT_EQ(db->StatementCount(), 1) << "statements are released, not freed, by Close";

    // Removal hands an object back without freeing it.
    db->RemoveStatement(s);
    EXPECT_EQ(db->StatementCount(), 0);
    // Takes ownership of the statement again, so it is freed at the end of the test now that the
    // list no longer holds it.
    std::unique_ptr<TKXDBBaseObject> back(s);
    // The handler refers to local variables of this test. The database is closed only in TearDown,
    // when those are gone, so the handler has to be removed first.
    db->OnReleaseStatement = nullptr;
}

TEST_F(DatabaseManagerTest, TheLastCloseFreesCursorsStatementsAndTables) {
    AddFiles({"Klassen.dat"});
    TKXDBDatabaseManager* db = OpenDatabase(true);
    int cursorsFreed = 0;
    AddCursor(*db, cursorsFreed);
    db->AddStatement(std::make_unique<TKXDBBaseObject>().release());
    Open(db, "Klassen");
    session->CloseDataDir(db, false);
    EXPECT_EQ(cursorsFreed, 1);
    // Klassen was never closed and the database keeps its tables open, yet neither of these may
    // outlast the database itself.
    EXPECT_EQ(journal->freed, 1);
    EXPECT_EQ(session->DatabaseCount(), 0u);
}

TEST_F(DatabaseManagerTest, TableOperationsNeedATableManagerFactory) {
    AddFiles({"Klassen.dat"});
    // Goes past the OpenDatabase helper, which would have set the table manager factory.
    auto* db = static_cast<TKXDBDatabaseManager*>(session->OpenDataDir("Schule", directory, false, false, false));
    // A plain std::logic_error and not an engine error with a code: a missing factory is a mistake
    // in the calling program, not a failure of the database.
    EXPECT_THROW(Open(db, "Klassen"), std::logic_error);
    EXPECT_EQ(db->TableManagerCount(), 0);
}

}  // namespace database_manager_test
}  // namespace
