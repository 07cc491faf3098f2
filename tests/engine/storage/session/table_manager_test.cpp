// The table manager: creating and opening a table's three files, the missing
// or damaged index file, read-only files, header values and counts, change
// detection between two sessions on one table, closing (kept open, exclusive,
// temporary), encrypted tables and their passwords, deleting and renaming.
#include "engine/storage/session/table_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/session/session_manager.h"
#include "support/engine_errors.h"
#include "support/school_table.h"
#include "support/temp_dir.h"

using namespace kxdb;
using kxtest::CodeOf;
using kxtest::SchoolTable;
using kxtest::Field;
using kxtest::Layout;

namespace {
namespace table_manager_test {


// Runs the table manager against real files in a temporary directory, from creation to renaming
// and deletion. The fixture keeps two sessions in one engine, each with its own databases and
// table managers, so one can change a table and the other has to notice it through the files. Most
// tests first make a table with CreateTable, which closes everything again, and then reopen it to
// see what was really stored. Damage is done by rewriting bytes of the closed files. Tables are
// opened and closed through the database manager, which counts the opens and drops a manager that
// is no longer needed.
class TableManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears an error code that an earlier test in this process may have left pending.
        SetPendingOSErrorCode(0);
        engine.Startup("kxdb.lck");
        sessionA = engine.CreateSessionManager();
        sessionB = engine.CreateSessionManager();
        // Each session needs the factory before a database is opened in it, because that is where
        // its database manager comes from.
        InstallDatabaseManagerFactory(*sessionA);
        InstallDatabaseManagerFactory(*sessionB);
    }
    void TearDown() override {
        // The sessions go first, as they hold the open databases and tables, and only then is the
        // engine shut down.
        engine.FreeAllSessionManagers();
        engine.Shutdown();
    }

    TKXDBDatabaseManager* OpenDatabase(TKXDBSessionManager* session, bool keepTablesOpen = false) {
        return kxtest::OpenSchoolDatabase(session, dir.path(), keepTablesOpen);
    }

    // Creates the table through session A's database and closes it again.
    void CreateTable(const TKXDBTableDefinition& def, const std::string& name = "Schueler") {
        TKXDBDatabaseManager* db = OpenDatabase(sessionA);
        TKXDBDatabaseTable* t = db->CreateTableManager(name, true, false, [&](TKXDBDatabaseTable& table) {
            // The database hands over the general table type. The cast is valid because these
            // sessions make their tables as TKXDBTableManager.
            static_cast<TKXDBTableManager&>(table).CreateTable(def);
        });
        // Closed with the final flag, so the manager does not linger, and the database is closed
        // next. A later open has to read everything from disk.
        db->CloseTable(t, true, false, false, false);
        sessionA->CloseDataDir(db, false);
    }

    static TKXDBTableManager* Open(TKXDBDatabaseManager* db, bool exclusive = false,
                                   const std::string& name = "Schueler", bool temporary = false) {
        return kxtest::OpenSchoolTable(db, exclusive, name, temporary);
    }
    // Without the final flag, a database that keeps its tables open may hold on to the files after
    // the last close.
    static void Close(TKXDBDatabaseManager* db, TKXDBTableManager* t, bool final = false) {
        db->CloseTable(t, final, false, false, false);
    }

    static std::uint32_t AddRecord(TKXDBTableManager& t, std::int32_t nr, const std::string& name) {
        const std::uint32_t n = kxtest::AddSchoolRecord(t, nr, name);
        // Record numbers start at 1, so 0 would mean that no record was added.
        EXPECT_NE(n, 0u);
        return n;
    }
    static std::string NameOf(TKXDBTableManager& t, std::uint32_t n) { return kxtest::SchoolRecordName(t, n); }

    bool Exists(const std::string& file) const { return std::filesystem::exists(dir.file(file)); }

    TKXDBEngineManager engine;
    TKXDBSessionManager* sessionA = nullptr;
    TKXDBSessionManager* sessionB = nullptr;
    // Declared last and so destroyed first. The tables in it must be closed by then, which
    // TearDown sees to.
    kxtest::TempDir dir;
};

// ---------------------------------------------------------------------------
// Creating and opening

TEST_F(TableManagerTest, CreatedTableReopensWithItsHeaderValuesDescriptorsAndFiles) {
    CreateTable(SchoolTable(true));
    EXPECT_TRUE(Exists("Schueler.dat"));
    EXPECT_TRUE(Exists("Schueler.idx"));
    EXPECT_TRUE(Exists("Schueler.blb"));

    // Opened by the session that did not create the table, so these values cannot come from the
    // creator's memory.
    TKXDBDatabaseManager* db = OpenDatabase(sessionB);
    TKXDBTableManager* t = Open(db);
    ASSERT_TRUE(t->FilesOpen());
    EXPECT_FALSE(t->IndexRecreated());
    EXPECT_FALSE(t->ReadOnly());
    EXPECT_NE(t->Locks().Slot(), nullptr);
    EXPECT_EQ(t->OpenCount(), 1);
    EXPECT_EQ(t->UseCount(), 1);

    EXPECT_EQ(t->GetFieldCount(), 3);
    EXPECT_EQ(t->GetBlobFieldCount(), 1);
    EXPECT_EQ(t->GetUserMajorVersion(), 3);
    EXPECT_EQ(t->GetUserMinorVersion(), 7);
    EXPECT_EQ(t->GetTableVersion(), 6);
    EXPECT_EQ(t->GetDescription(), "Sch\xFClerdaten");
    EXPECT_EQ(t->GetLastAutoInc(), 41);
    EXPECT_EQ(t->GetBlobBlockSize(), 512);
    EXPECT_EQ(t->GetRecordCount(), 0);
    EXPECT_FALSE(t->IsEncrypted());
    EXPECT_EQ(t->GetFieldNoByName("name"), 2);
    // A name that is not among the table's fields gives -1.
    EXPECT_EQ(t->GetFieldNoByName("RecordID"), -1);

    EXPECT_TRUE(t->IsDefaultPrimaryIndex());
    // The text index has a slot of its own and is not counted among the secondary indexes.
    EXPECT_EQ(t->GetSecondaryIndexCount(), 1);
    EXPECT_EQ(t->GetIndexDesc(1).Name, "NachName");
    // The stored name is "NachName", so index names are compared without regard to case.
    EXPECT_TRUE(t->IndexNameExists("nachname"));
    EXPECT_EQ(t->GetIndexDesc(kTextIndexSlot).Name, "Sys Text");
    EXPECT_EQ(t->GetIndexDesc(kTextIndexSlot).KeySize, kTextIndexKeySize);

    // A second open shares the files and counts.
    EXPECT_EQ(Open(db), t);
    // Two opens need two closes: the first leaves the files open, and the second drops the
    // manager. After that t must not be used.
    EXPECT_EQ(t->OpenCount(), 2);
    Close(db, t);
    EXPECT_TRUE(t->FilesOpen());
    Close(db, t);
    EXPECT_EQ(db->TableManagerCount(), 0);
}

TEST_F(TableManagerTest, TableWithoutBlobFieldsHasNoBlobFile) {
    CreateTable(SchoolTable(false));
    EXPECT_FALSE(Exists("Schueler.blb"));
    TKXDBDatabaseManager* db = OpenDatabase(sessionA);
    TKXDBTableManager* t = Open(db);
    EXPECT_FALSE(t->BlobFile().IsOpen());
    // Without a BLOB file these calls answer 0 instead of failing.
    EXPECT_EQ(t->GetBlobChangeCount(), 0u);
    EXPECT_EQ(t->GetBlobFileSize(), 0);
    Close(db, t);
}

TEST_F(TableManagerTest, RecordsWrittenAreCountedAndReadBackAfterReopen) {
    CreateTable(SchoolTable(false));
    TKXDBDatabaseManager* db = OpenDatabase(sessionA);
    TKXDBTableManager* t = Open(db, true);
    const std::uint32_t n1 = AddRecord(*t, 1, "Anna");
    const std::uint32_t n2 = AddRecord(*t, 2, "Bernd");
    Close(db, t);

    t = Open(db);
    // The closed manager is gone, so the count and the last record ID can only come from the
    // header on disk.
    EXPECT_EQ(t->GetRecordCount(), 2);
    EXPECT_EQ(t->GetLastRecordID(), 2);
    EXPECT_EQ(t->GetRecordSlotCount(), 2u);
    EXPECT_EQ(NameOf(*t, n1), "Anna");
    EXPECT_EQ(NameOf(*t, n2), "Bernd");
    Close(db, t);
}

TEST_F(TableManagerTest, FailedCreateRemovesTheFilesItMade) {
    TKXDBTableDefinition def = SchoolTable(false);
    // 257 BLOB fields are one too many: the descriptors are refused after
    // the data file was created.
    def.Fields = Layout(std::vector<TKXDBFieldDescriptor>(257, Field("B", kxftBLOB)));
    TKXDBDatabaseManager* db = OpenDatabase(sessionA);
    // CodeOf runs the function and returns the code of the engine error it raises, so the test can
    // go on and look at the files.
    EXPECT_EQ(CodeOf([&] {
                  db->CreateTableManager("Schueler", true, false, [&](TKXDBDatabaseTable& table) {
                      static_cast<TKXDBTableManager&>(table).CreateTable(def);
                  });
              }),
              KXDB_BLOBLIMIT);
    EXPECT_FALSE(Exists("Schueler.dat"));
    EXPECT_FALSE(Exists("Schueler.idx"));
    // The failed manager must leave the list too, or a later open would find a table without
    // files.
    EXPECT_EQ(db->TableManagerCount(), 0);
}

// ---------------------------------------------------------------------------
// Missing, damaged and read-only files

TEST_F(TableManagerTest, ImpossiblePageSizeInTheHeaderIsRefusedAtEveryOpen) {
    CreateTable(SchoolTable(false));
    // The index page size (bytes 59..62 of the data header) decides every
    // page buffer: a damaged one must not make them huge.
    std::string bytes = kxtest::ReadFileBytes(dir.file("Schueler.dat"));
    // 0x40000000 is 1,073,741,824, which would mean a buffer of one gigabyte for each page.
    const std::uint32_t huge = 0x40000000;
    std::memcpy(bytes.data() + 59, &huge, 4);
    kxtest::WriteFileBytes(dir.file("Schueler.dat"), bytes);

    TKXDBDatabaseManager* db = OpenDatabase(sessionA);
    EXPECT_EQ(CodeOf([&] { Open(db); }), KXDB_HEADERCORRUPT);
    // This is the open that skips the descriptor check, as repair uses it. The header check still
    // applies to it.
    EXPECT_EQ(CodeOf([&] { db->OpenTable("Schueler", "", true, false, false, false, false, false); }),
              KXDB_HEADERCORRUPT);
    EXPECT_EQ(db->TableManagerCount(), 0);
}

TEST_F(TableManagerTest, DamagedDescriptorsAreRefusedAtOpenButStillOpenForRepair) {
    CreateTable(SchoolTable(false));
    // The first field's name begins with a digit now: no valid descriptor
    // has that, so no record may be read or written through it.
    std::string bytes = kxtest::ReadFileBytes(dir.file("Schueler.dat"));
    // Confirms where the first field's name lies, 3 bytes after the descriptors begin at offset
    // 512. If that layout ever moves, the test stops here instead of damaging some other byte.
    ASSERT_EQ(bytes.substr(512 + 3, 2), "Nr");
    // "Nr" becomes "1r" while the rest of the descriptor stays as it was.
    bytes[512 + 3] = '1';
    kxtest::WriteFileBytes(dir.file("Schueler.dat"), bytes);

    TKXDBDatabaseManager* db = OpenDatabase(sessionA);
    EXPECT_EQ(CodeOf([&] { Open(db); }), KXDB_HEADERCORRUPT);
    EXPECT_EQ(db->TableManagerCount(), 0);
    // Without the descriptor check (as repair opens) the table still opens.
    auto* t = static_cast<TKXDBTableManager*>(db->OpenTable("Schueler", "", true, false, false, false, false, false));
    EXPECT_EQ(t->GetFieldCount(), 2);
    Close(db, t);
}

TEST_F(TableManagerTest, MissingIndexFileIsRebuiltEmptyOnlyUnderExclusiveAccess) {
    CreateTable(SchoolTable(false));
    std::filesystem::remove(dir.file("Schueler.idx"));

    TKXDBDatabaseManager* db = OpenDatabase(sessionA);
    TKXDBErrorContext raised;
    // Under shared access the missing file is only reported, and the next check makes sure that
    // none was created in passing.
    EXPECT_EQ(CodeOf([&] { Open(db, false); }, &raised), KXDB_OSENOENT);
    EXPECT_FALSE(Exists("Schueler.idx"));
    EXPECT_EQ(db->TableManagerCount(), 0);

    TKXDBTableManager* t = Open(db, true);
    EXPECT_TRUE(t->IndexRecreated());
    EXPECT_TRUE(t->IsDefaultPrimaryIndex());
    // The new index file has the default primary index and the system text index, but no secondary
    // ones.
    EXPECT_EQ(t->GetSecondaryIndexCount(), 0);
    EXPECT_EQ(t->GetIndexDesc(kTextIndexSlot).Name, "Sys Text");
    EXPECT_TRUE(Exists("Schueler.idx"));
    Close(db, t);

    // The rebuilt file opens normally afterwards.
    t = Open(db, false);
    // The flag speaks of the current open only, so it is false again once the file exists.
    EXPECT_FALSE(t->IndexRecreated());
    EXPECT_EQ(t->GetSecondaryIndexCount(), 0);
    Close(db, t);
}

TEST_F(TableManagerTest, UnreadableIndexFileIsReportedAndLeftAsItIs) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Three files that exist but cannot be used: one without content, one that ends within its
    // header, and one that is long enough but filled with a foreign byte.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"short header", std::string(100, '\x01')},
        {"foreign header", std::string(30000, '\x7f')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CreateTable(SchoolTable(false));
        kxtest::WriteFileBytes(dir.file("Schueler.idx"), c.bytes);
        TKXDBDatabaseManager* db = OpenDatabase(sessionA);
        // Opened exclusively on purpose, since that is the access under which a missing index is
        // rebuilt. A damaged one must not be treated as missing, because rebuilding would
        // overwrite what might still be recovered.
        const std::uint16_t code = CodeOf([&] { Open(db, true); });
        EXPECT_NE(code, 0);
        EXPECT_NE(code, KXDB_OSENOENT);
        EXPECT_EQ(kxtest::ReadFileBytes(dir.file("Schueler.idx")), c.bytes);
        EXPECT_EQ(db->TableManagerCount(), 0);
        // Closed in every round, so that the next one creates its table and opens its database
        // afresh.
        sessionA->CloseDataDir(db, false);
        // Nothing stays open: the files can be deleted.
        std::filesystem::remove(dir.file("Schueler.dat"));
        std::filesystem::remove(dir.file("Schueler.idx"));
    }
}

TEST_F(TableManagerTest, ReadOnlyFilesOpenReadOnlyWithoutLockSlotAndWriteNothing) {
    CreateTable(SchoolTable(false));
    for (const char* f : {"Schueler.dat", "Schueler.idx"})
        std::filesystem::permissions(dir.file(f), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    const std::string before = kxtest::ReadFileBytes(dir.file("Schueler.dat"));

    TKXDBDatabaseManager* db = OpenDatabase(sessionA);
    TKXDBTableManager* t = Open(db);
    EXPECT_TRUE(t->ReadOnlyFiles());
    EXPECT_TRUE(t->ReadOnly());
    // A table that cannot be written takes part in no locking, so it has no slot.
    EXPECT_EQ(t->Locks().Slot(), nullptr);
    // The headers are marked as changed although nothing may be written. Both the flush and the
    // close have to respect the read-only state, and the byte comparison at the end shows it.
    t->MarkHeadersChanged(true, true, false);
    t->FlushBuffers(true, true);
    Close(db, t);
    EXPECT_EQ(kxtest::ReadFileBytes(dir.file("Schueler.dat")), before);
}

// ---------------------------------------------------------------------------
// Change detection between two sessions

TEST_F(TableManagerTest, RecordWrittenByOneSessionIsNoticedAndReadByTheOther) {
    CreateTable(SchoolTable(false));
    TKXDBDatabaseManager* dbA = OpenDatabase(sessionA);
    TKXDBDatabaseManager* dbB = OpenDatabase(sessionB);
    TKXDBTableManager* a = Open(dbA);
    TKXDBTableManager* b = Open(dbB);
    // Separate managers mean separate caches. With a shared one there would be nothing to detect.
    ASSERT_NE(a, b);

    const std::uint32_t n = AddRecord(*a, 1, "Anna");
    EXPECT_FALSE(a->RefreshIfChanged());  // its own write
    // B caches the slot as it knows it (before the change it was not there).
    ASSERT_TRUE(b->RefreshIfChanged());
    EXPECT_FALSE(b->RefreshIfChanged());
    EXPECT_EQ(b->GetRecordCount(), 1);
    EXPECT_EQ(NameOf(*b, n), "Anna");

    // A changes the record B has cached: B must not serve the stale copy.
    TKXDBRecord* rec = nullptr;
    ASSERT_TRUE(a->GetRecordBuffer(nullptr, n, false, rdNone, rec));
    // The name's text starts at offset 31 of the record. "Berta" is one letter longer than "Anna",
    // so five bytes are written over it.
    std::memcpy(rec->Data() + 31, "Berta", 5);
    // The change is made directly in the buffer, so it has to be marked before the release for the
    // flush below to write it.
    rec->SetModified(true);
    a->ReleaseRecordBuffer(rec);
    a->FlushBuffers(false, false);
    // B still answers from its cache. Its copy is given up only when RefreshIfChanged sees that
    // the change counter has moved.
    EXPECT_EQ(NameOf(*b, n), "Anna");  // not yet looked
    ASSERT_TRUE(b->RefreshIfChanged());
    EXPECT_EQ(NameOf(*b, n), "Berta");

    Close(dbA, a);
    Close(dbB, b);
}

TEST_F(TableManagerTest, WritingOnlyAnIndexPageMovesTheDataChangeCounter) {
    CreateTable(SchoolTable(false));
    TKXDBDatabaseManager* dbA = OpenDatabase(sessionA);
    TKXDBDatabaseManager* dbB = OpenDatabase(sessionB);
    TKXDBTableManager* a = Open(dbA);
    TKXDBTableManager* b = Open(dbB);
    const std::uint32_t dataBefore = a->GetDataChangeCount();
    const std::uint32_t indexBefore = a->GetIndexChangeCount();

    TKXDBPage* page = nullptr;
    // One past the last page asks for a new one. The table has no index pages yet, so this is page
    // 1, and B counts one page afterwards.
    ASSERT_TRUE(a->GetPageBuffer(nullptr, 0, a->GetIndexPageCount() + 1, page));
    page->SetModified(true);
    a->ReleasePageBuffer(page);
    a->FlushBuffers(false, false);

    EXPECT_GT(a->GetIndexChangeCount(), indexBefore);
    // The data counter moves as well, although no record was written, and B notices a change made
    // only in the index.
    EXPECT_GT(a->GetDataChangeCount(), dataBefore);
    EXPECT_TRUE(b->RefreshIfChanged());
    EXPECT_EQ(b->GetIndexPageCount(), 1u);
    Close(dbA, a);
    Close(dbB, b);
}

TEST_F(TableManagerTest, InsideATransactionFlushOnlyFlagsTheHeaders) {
    CreateTable(SchoolTable(false));
    TKXDBDatabaseManager* dbA = OpenDatabase(sessionA);
    TKXDBDatabaseManager* dbB = OpenDatabase(sessionB);
    TKXDBTableManager* a = Open(dbA);
    TKXDBTableManager* b = Open(dbB);
    a->StartTransaction();
    // Changes a header value in memory only. What the other session sees depends on when the
    // header is written.
    a->SetLastAutoInc(100);
    a->FlushBuffers(false, false, true, true, false);
    EXPECT_TRUE(a->DataFile().HeaderChangedFlag());
    // The flush left the header marked as changed without publishing it, so B finds nothing new.
    EXPECT_FALSE(b->RefreshIfChanged());
    // Ends the transaction state directly, without a commit. The ordinary flush that follows then
    // writes the header, and B reads 100.
    a->SetInTransaction(false);
    a->FlushBuffers(false, false);
    EXPECT_TRUE(b->RefreshIfChanged());
    EXPECT_EQ(b->GetLastAutoInc(), 100);
    Close(dbA, a);
    Close(dbB, b);
}

// ---------------------------------------------------------------------------
// Closing

TEST_F(TableManagerTest, KeptTablesStayOpenUnlessExclusive) {
    CreateTable(SchoolTable(false));
    TKXDBDatabaseManager* db = OpenDatabase(sessionA, true);
    TKXDBTableManager* t = Open(db);
    Close(db, t);
    ASSERT_EQ(db->TableManagerCount(), 1);
    EXPECT_TRUE(t->FilesOpen());
    // Nobody has the table open any more, yet its manager and files stay ready for the next open.
    EXPECT_EQ(t->OpenCount(), 0);
    // Destroys the unused manager, so t is invalid until it is assigned again below.
    db->CloseUnusedTables();
    EXPECT_EQ(db->TableManagerCount(), 0);

    // Same database, but an exclusive open is not kept, because the files would stay closed to
    // everyone else.
    t = Open(db, true);
    Close(db, t);
    EXPECT_EQ(db->TableManagerCount(), 0);
    // Closed for real: another session may open it exclusively now.
    TKXDBDatabaseManager* other = OpenDatabase(sessionB);
    TKXDBTableManager* o = Open(other, true);
    EXPECT_TRUE(o->FilesOpen());
    Close(other, o);
}

TEST_F(TableManagerTest, ExclusiveTableWritesItsCachedBuffersOnClose) {
    CreateTable(SchoolTable(false));
    TKXDBDatabaseManager* db = OpenDatabase(sessionA);
    TKXDBTableManager* t = Open(db, true);
    TKXDBRecord* rec = nullptr;
    // Takes the slot directly, without the usual way of adding a record, so the test has to raise
    // the record count itself further down.
    ASSERT_TRUE(t->DataFile().AllocateRecordSlot(nullptr, rec));
    std::memcpy(rec->Data() + 31, "Carla", 5);
    rec->SetModified(true);
    // Read while the buffer is still held, since rec should not be used once it has been released.
    const std::uint32_t n = rec->BufferNo();
    t->IncRecordCount();
    t->ReleaseRecordBuffer(rec);
    // No flush was called before this, so the record and the count reach the disk only through the
    // close.
    Close(db, t, true);

    t = Open(db);
    EXPECT_EQ(t->GetRecordCount(), 1);
    EXPECT_EQ(NameOf(*t, n), "Carla");
    Close(db, t);
}

// ---------------------------------------------------------------------------
// Encrypted tables

TEST_F(TableManagerTest, EncryptedTableKeepsItsDataEncipheredAndOpensWithAnyHeldPassword) {
    TKXDBTableDefinition def = SchoolTable(false);
    def.Encrypted = true;
    def.Password = "Geheim42";
    {
        TKXDBDatabaseManager* db = OpenDatabase(sessionA);
        TKXDBTableManager* t = nullptr;
        db->CreateTableManager("Schueler", true, false, [&](TKXDBDatabaseTable& table) {
            // The callback is the place where the concrete manager can be caught. It stays open
            // after creation, so a record can be added at once.
            t = &static_cast<TKXDBTableManager&>(table);
            t->CreateTable(def);
        });
        AddRecord(*t, 1, "Vertraulich");
        db->CloseTable(t, true, false, false, false);
        sessionA->CloseDataDir(db, false);
    }
    const std::string bytes = kxtest::ReadFileBytes(dir.file("Schueler.dat"));
    // Neither the record's text nor the password may be found in readable form in the data file.
    EXPECT_EQ(bytes.find("Vertraulich"), std::string::npos);
    EXPECT_EQ(bytes.find("Geheim42"), std::string::npos);

    // Session B holds the password among others, in every position.
    const std::vector<std::vector<std::string>> lists = {
        {"Geheim42"}, {"Geheim42", "a1", "b2"}, {"a1", "Geheim42", "b2"}, {"a1", "b2", "Geheim42"}};
    int prompts = 0;
    sessionB->SetPasswordEvent([&] {
        ++prompts;
        // Declines every request, so an open can succeed only with a password the session already
        // holds.
        return false;
    });
    for (const auto& list : lists) {
        // Leaves only this round's list active. Removed entries come back at the end as they are
        // added, so the right password really stands first, in the middle or last.
        sessionB->RemoveAllPasswords();
        for (const std::string& p : list) sessionB->AddPassword(p);
        TKXDBDatabaseManager* db = OpenDatabase(sessionB);
        TKXDBTableManager* t = Open(db);
        EXPECT_TRUE(t->IsEncrypted());
        EXPECT_TRUE(t->GetPassword().HasText("Geheim42"));
        EXPECT_EQ(NameOf(*t, 1), "Vertraulich");
        Close(db, t);
        sessionB->CloseDataDir(db, false);
    }
    // A held password is found without asking, wherever it stands in the list.
    EXPECT_EQ(prompts, 0);
}

TEST_F(TableManagerTest, EncryptedTableWithoutItsPasswordAsksAndFailsWithNoRights) {
    TKXDBTableDefinition def = SchoolTable(false);
    def.Encrypted = true;
    def.Password = "Geheim42";
    CreateTable(def);

    sessionB->RemoveAllPasswords();
    sessionB->AddPassword("falsch");
    int prompts = 0;
    sessionB->SetPasswordEvent([&] {
        ++prompts;
        return false;
    });
    TKXDBDatabaseManager* db = OpenDatabase(sessionB);
    TKXDBErrorContext raised;
    // The held password does not fit, the callback is asked once and declines, and the open gives
    // up. The error also names the table.
    EXPECT_EQ(CodeOf([&] { Open(db); }, &raised), KXDB_NOTSUFFTABLERIGHTS);
    EXPECT_EQ(raised.Table, "Schueler");
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(db->TableManagerCount(), 0);

    // The callback that supplies the password lets the open go through.
    sessionB->SetPasswordEvent([&] {
        ++prompts;
        sessionB->AddPassword("Geheim42");
        return true;
    });
    // The first search fails again, the callback adds the right password and returns true, and the
    // repeated search succeeds. That is one more request, which makes 2 in all.
    TKXDBTableManager* t = Open(db);
    EXPECT_EQ(prompts, 2);
    EXPECT_TRUE(t->IsEncrypted());
    Close(db, t);
}

// ---------------------------------------------------------------------------
// Deleting and renaming

TEST_F(TableManagerTest, RenameAndDeleteHandleEveryFileOfTheTable) {
    CreateTable(SchoolTable(true));
    TKXDBDatabaseManager* db = OpenDatabase(sessionA);
    // The source and target database are the same here. The flag before the new name chooses
    // between the normal and the backup file names.
    db->RenameTable("Schueler", *db, false, "Ehemalige");
    EXPECT_FALSE(Exists("Schueler.dat"));
    for (const char* f : {"Ehemalige.dat", "Ehemalige.idx", "Ehemalige.blb"}) EXPECT_TRUE(Exists(f)) << f;

    // Opening under the new name shows that the three files still belong together after the
    // rename.
    TKXDBTableManager* t = Open(db, false, "Ehemalige");
    EXPECT_EQ(t->GetFieldCount(), 3);
    Close(db, t);

    // To the backup names beside them; an old backup gives way.
    kxtest::WriteFileBytes(dir.file("Ehemalige.ibk"), "alt");
    // The table name stays the same, and only the endings change: dat, idx and blb become dbk, ibk
    // and bbk.
    db->RenameTable("Ehemalige", *db, true, "Ehemalige");
    for (const char* f : {"Ehemalige.dbk", "Ehemalige.ibk", "Ehemalige.bbk"}) EXPECT_TRUE(Exists(f)) << f;
    EXPECT_NE(kxtest::ReadFileBytes(dir.file("Ehemalige.ibk")), "alt");
    EXPECT_FALSE(Exists("Ehemalige.dat"));

    // Created with a BLOB field, so there are three files for the deletion to remove.
    CreateTable(SchoolTable(true), "Abgang");
    db->DeleteTable("Abgang");
    for (const char* f : {"Abgang.dat", "Abgang.idx", "Abgang.blb"}) EXPECT_FALSE(Exists(f)) << f;
}

}  // namespace table_manager_test
}  // namespace
