// The tables a statement reads stay open in the session after it: the next
// statement finds their files open and their caches filled. Another
// session's changes are still seen (the lock protocol decides at each read
// whether the cached pages are current), and a kept table gives way to
// whatever needs it closed: an exclusive open, a change of its files, a
// limit on how many stay open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include "engine/base/errors.h"
#include "engine/sql/sql_exec_fixture.h"
#include "support/child_process.h"
#include "engine/storage/session/table_manager.h"

using namespace kxdb;
using namespace kxtest;

namespace {

// The bytes of the table's files, to show that nothing was written.
std::string TableBytes(const std::filesystem::path& folder, const std::string& table) {
    std::string all;
    for (const char* ext : {".dat", ".idx"}) {
        std::ifstream in(folder / (table + ext), std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

// The table's data and index files without their owner's write permission
// (an administrator locking the school) while the object lives.
class ReadOnlyFiles {
public:
    ReadOnlyFiles(std::filesystem::path folder, std::string table)
        : folder_(std::move(folder)), table_(std::move(table)) {
        Set(std::filesystem::perm_options::remove);
    }
    ~ReadOnlyFiles() { Set(std::filesystem::perm_options::add); }
    ReadOnlyFiles(const ReadOnlyFiles&) = delete;
    ReadOnlyFiles& operator=(const ReadOnlyFiles&) = delete;

private:
    void Set(std::filesystem::perm_options how) const {
        for (const char* ext : {".dat", ".idx"})
            std::filesystem::permissions(folder_ / (table_ + ext), std::filesystem::perms::owner_write, how);
    }
    std::filesystem::path folder_;
    std::string table_;
};

class StatementTables : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        UseOwnPrivateFolder();
    }

    static SelectResult Query(TKXDBDatabaseManager* database, const std::string& sql) {
        TKXDBStatementManager s(database);
        s.Parse(sql);
        return RunSelect(s);
    }

    static std::int32_t Exec(TKXDBDatabaseManager* database, const std::string& sql) {
        TKXDBStatementManager s(database);
        s.Prepare(sql);
        TKXDBCursor* none = nullptr;
        std::string plan;
        s.Execute(none, 0, nullptr, nullptr, false, plan);
        return s.RowsAffected;
    }

    // The table manager of this session's database for the table, if any.
    TKXDBTableManager* Manager(const std::string& table) const {
        int position = 0;
        if (!db->FindTableManager(table, position)) return nullptr;
        return dynamic_cast<TKXDBTableManager*>(db->TableManager(position));
    }

    // Open files, no cursor: the state a statement leaves its tables in.
    bool KeptOpen(const std::string& table) const {
        const TKXDBTableManager* m = Manager(table);
        return m != nullptr && m->KeptAfterUse() && m->FilesOpen() && m->OpenCount() == 0;
    }

    // With the pupils' files made read-only now, the next statement reads
    // the pupil with nr as the one named, through a read-only table that
    // refuses every write and leaves the files as they are.
    void ExpectReadOnlyFromNowOn(int nr, const std::string& name) {
        const std::filesystem::path folder(dir.path());
        const ReadOnlyFiles locked(folder, "pupils");
        const std::string before = TableBytes(folder, "pupils");
        const std::string where = " WHERE nr = " + std::to_string(nr);
        EXPECT_EQ(Query(db, "SELECT name FROM pupils" + where).Rows, std::vector<std::string>{name});
        ASSERT_NE(Manager("pupils"), nullptr);
        EXPECT_TRUE(Manager("pupils")->ReadOnly());
        EXPECT_EQ(ErrorCodeOf([&] { Exec(db, "UPDATE pupils SET name = 'Berg'" + where); }), KXDB_OSEACCES);
        EXPECT_EQ(ErrorCodeOf([&] { Exec(db, "DELETE FROM pupils" + where); }), KXDB_OSEACCES);
        EXPECT_EQ(TableBytes(folder, "pupils"), before);
        EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM pupils").Rows, std::vector<std::string>{"300"});
    }

    void Pupils() {
        std::vector<SqlRow> rows;
        for (int i = 1; i <= 300; ++i)
            rows.push_back({I(i), S(i % 2 ? "5a" : "6b"), S("Name " + std::to_string(i))});
        MakeTable("pupils", {{"nr", "I"}, {"klasse", "S10"}, {"name", "S30"}}, rows,
                  {IndexSpec{"byNr", {1}, true}});
    }
};

TEST_F(StatementTables, ATableReadByAStatementStaysOpenWithoutACursor) {
    Pupils();
    EXPECT_EQ(Manager("pupils"), nullptr) << "the fixture's cursor is gone";
    EXPECT_EQ(Query(db, "SELECT name FROM pupils WHERE nr = 17").Rows, std::vector<std::string>{"Name 17"});
    EXPECT_TRUE(KeptOpen("pupils"));
    const TKXDBTableManager* first = Manager("pupils");
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM pupils WHERE klasse = '5a'").Rows, std::vector<std::string>{"150"});
    EXPECT_EQ(Manager("pupils"), first) << "the next statement reuses the open table";
    EXPECT_TRUE(KeptOpen("pupils"));
    // A cursor of the program opened and closed on it leaves it kept.
    CloseTableCursor(OpenTableCursor("pupils"));
    EXPECT_TRUE(KeptOpen("pupils"));
}

// Each change another session makes is seen by the next statement of this
// one, whether it reads through the index or the whole table.
TEST_F(StatementTables, ChangesOfAnotherSessionAreSeenByTheNextStatement) {
    Pupils();
    TKXDBDatabaseManager* other = OpenSecondSession();
    struct Case {
        const char* change;
        std::int32_t affected;
        const char* lookup;    // SELECT of one row by the key
        const char* expected;  // its rows, "|"-joined
        const char* count;     // rows of class 5a
    };
    const Case cases[] = {
        {"INSERT INTO pupils (nr, klasse, name) VALUES (1000, '5a', 'Neu')", 1,
         "SELECT name FROM pupils WHERE nr = 1000", "Neu", "151"},
        {"UPDATE pupils SET name = 'Anders', klasse = '5a' WHERE nr = 18", 1,
         "SELECT name, klasse FROM pupils WHERE nr = 18", "Anders|5a", "152"},
        {"DELETE FROM pupils WHERE nr = 17", 1, "SELECT name FROM pupils WHERE nr = 17", "", "151"},
        {"UPDATE pupils SET klasse = '7c' WHERE klasse = '5a'", 151,
         "SELECT klasse FROM pupils WHERE nr = 1", "7c", "0"},
    };
    auto joined = [](const std::vector<std::string>& rows) {
        std::string all;
        for (const std::string& r : rows) all += (all.empty() ? "" : ";") + r;
        return all;
    };
    // Filled caches first: the statements below must not answer from them.
    for (const Case& c : cases) Query(db, c.lookup);
    ASSERT_TRUE(KeptOpen("pupils"));
    for (const Case& c : cases) {
        EXPECT_EQ(Exec(other, c.change), c.affected) << c.change;
        EXPECT_EQ(joined(Query(db, c.lookup).Rows), c.expected) << c.change;
        EXPECT_EQ(joined(Query(db, "SELECT COUNT(*) FROM pupils WHERE klasse = '5a'").Rows), c.count) << c.change;
        EXPECT_TRUE(KeptOpen("pupils")) << c.change;
    }
    // And the other way round: this session's change reaches the other's
    // kept table.
    EXPECT_EQ(Query(other, "SELECT COUNT(*) FROM pupils").Rows, std::vector<std::string>{"300"});
    EXPECT_EQ(Exec(db, "DELETE FROM pupils WHERE nr > 250 AND nr < 1000"), 50);
    EXPECT_EQ(Query(other, "SELECT COUNT(*) FROM pupils").Rows, std::vector<std::string>{"250"});
}

// Whatever needs the files closed finds them closed: an exclusive cursor,
// definition statements, a table made anew under the name, and at the end
// the database's close.
TEST_F(StatementTables, AKeptTableGivesWayToWhatNeedsItsFilesClosed) {
    Pupils();
    Query(db, "SELECT nr FROM pupils WHERE nr = 3");
    ASSERT_TRUE(KeptOpen("pupils"));
    {
        TKXDBCursor* alone = TKXDBCursor::Create(*db);
        alone->SetTableName("pupils");
        alone->SetExclusive(true);
        EXPECT_NO_THROW(alone->OpenCursor());
        EXPECT_EQ(alone->GetRecordCount(), 300);
        alone->CloseCursor();
        alone->Destroy();
    }
    EXPECT_FALSE(KeptOpen("pupils")) << "an exclusive open ends the keeping";
    Query(db, "SELECT nr FROM pupils WHERE nr = 3");
    ASSERT_TRUE(KeptOpen("pupils"));
    EXPECT_NO_THROW(Exec(db, "ALTER TABLE pupils ADD COLUMN ort VARCHAR(20)"));
    EXPECT_EQ(Query(db, "SELECT nr, ort FROM pupils WHERE nr = 3").Rows, std::vector<std::string>{"3|NULL"});
    EXPECT_NO_THROW(Exec(db, "CREATE INDEX byName ON pupils (name)"));
    EXPECT_EQ(Query(db, "SELECT nr FROM pupils WHERE name = 'Name 44'").Rows, std::vector<std::string>{"44"});
    EXPECT_NO_THROW(Exec(db, "EMPTY TABLE pupils"));
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM pupils").Rows, std::vector<std::string>{"0"});
    ASSERT_TRUE(KeptOpen("pupils"));
    EXPECT_NO_THROW(Exec(db, "DROP TABLE pupils"));
    EXPECT_EQ(Manager("pupils"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()) / "pupils.dat"));
    // A new table of the same name is read afresh.
    MakeTable("pupils", {{"nr", "I"}}, {{I(7)}});
    EXPECT_EQ(Query(db, "SELECT nr FROM pupils").Rows, std::vector<std::string>{"7"});
    Exec(db, "CREATE TABLE other (id INTEGER)");
    Query(db, "SELECT id FROM other");
    ASSERT_TRUE(KeptOpen("other"));
    EXPECT_NO_THROW(Exec(db, "RENAME TABLE other TO renamed"));
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM renamed").Rows, std::vector<std::string>{"0"});
}

TEST_F(StatementTables, AtMostSixteenTablesStayOpenPerDatabase) {
    const int tables = static_cast<int>(TKXDBDatabaseManager::KXDB_MAX_KEPT_TABLES) + 4;
    for (int i = 0; i < tables; ++i) MakeTable("t" + std::to_string(i), {{"id", "I"}}, {{I(i)}});
    for (int i = 0; i < tables; ++i)
        EXPECT_EQ(Query(db, "SELECT id FROM t" + std::to_string(i)).Rows,
                  std::vector<std::string>{std::to_string(i)});
    int kept = 0;
    for (int i = 0; i < db->TableManagerCount(); ++i)
        if (db->TableManager(i)->KeptAfterUse()) ++kept;
    EXPECT_EQ(kept, static_cast<int>(TKXDBDatabaseManager::KXDB_MAX_KEPT_TABLES));
    EXPECT_FALSE(KeptOpen("t0")) << "the table used longest ago went first";
    EXPECT_EQ(Manager("t0"), nullptr);
    EXPECT_TRUE(KeptOpen("t" + std::to_string(tables - 1)));
    // A table read again moves to the end of the line.
    EXPECT_EQ(Query(db, "SELECT id FROM t4").Rows, std::vector<std::string>{"4"});
    EXPECT_EQ(Query(db, "SELECT id FROM t0").Rows, std::vector<std::string>{"0"});
    EXPECT_TRUE(KeptOpen("t4"));
    EXPECT_FALSE(KeptOpen("t5"));
}

// Every user that lets the database go (a database component closing the
// school while another still holds the folder) and the database's own close
// end the keeping: whoever opens the tables next finds their files as they
// are on the disk then.
TEST_F(StatementTables, LettingTheDatabaseGoClosesTheKeptTables) {
    Pupils();
    TKXDBSessionDatabase* second = session->OpenDataDir("Schule", dir.path(), false, false, false);
    ASSERT_EQ(second, db) << "one folder, one database";
    EXPECT_EQ(Query(db, "SELECT name FROM pupils WHERE nr = 3").Rows, std::vector<std::string>{"Name 3"});
    ASSERT_TRUE(KeptOpen("pupils"));
    // A program cursor open on the table keeps its files open as before.
    TKXDBCursor* open = OpenTableCursor("pupils");
    session->CloseDataDir(second, false);
    EXPECT_FALSE(Manager("pupils")->KeptAfterUse());
    EXPECT_TRUE(Manager("pupils")->FilesOpen());
    CloseTableCursor(open);
    EXPECT_EQ(Manager("pupils"), nullptr) << "the last close closed the files";

    EXPECT_EQ(Query(db, "SELECT name FROM pupils WHERE nr = 4").Rows, std::vector<std::string>{"Name 4"});
    ASSERT_TRUE(KeptOpen("pupils"));
    db->Close(false);
    EXPECT_EQ(Manager("pupils"), nullptr);
    // The files are closed for this process: a rename succeeds.
    std::filesystem::rename(std::filesystem::path(dir.path()) / "pupils.dat",
                            std::filesystem::path(dir.path()) / "moved.dat");
    std::filesystem::rename(std::filesystem::path(dir.path()) / "moved.dat",
                            std::filesystem::path(dir.path()) / "pupils.dat");
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM pupils").Rows, std::vector<std::string>{"300"});
}

// Files made read-only while the table was kept (an administrator locking
// the school) are opened afresh, read-only: the next statement reads them,
// and no statement writes through the handle opened for writing before.
TEST_F(StatementTables, AKeptTableWhoseFilesWereMadeReadOnlyIsOpenedAfreshReadOnly) {
    Pupils();
    EXPECT_EQ(Exec(db, "UPDATE pupils SET name = 'Anders' WHERE nr = 5"), 1);
    EXPECT_EQ(Query(db, "SELECT name FROM pupils WHERE nr = 5").Rows, std::vector<std::string>{"Anders"});
    ASSERT_TRUE(KeptOpen("pupils"));
    ASSERT_FALSE(Manager("pupils")->ReadOnly());
    ExpectReadOnlyFromNowOn(5, "Anders");
}

// Another session of this process keeps the table open (its files are one
// open file of the process): a session opening it after its files were
// made read-only still opens it read-only.
TEST_F(StatementTables, ATableKeptElsewhereInTheProcessOpensReadOnlyOnceItsFilesAre) {
    Pupils();
    TKXDBDatabaseManager* other = OpenSecondSession();
    EXPECT_EQ(Query(other, "SELECT COUNT(*) FROM pupils").Rows, std::vector<std::string>{"300"});
    ASSERT_EQ(Manager("pupils"), nullptr);
    ExpectReadOnlyFromNowOn(8, "Name 8");
}

// Files another program replaced (a restore, a repair that wrote new files)
// are read afresh; files gone or damaged name the table as at any open.
TEST_F(StatementTables, AKeptTableWhoseFilesWereReplacedOrRemovedIsOpenedAfresh) {
    Pupils();
    const std::filesystem::path folder(dir.path());
    const std::filesystem::path spare = folder / "spare";
    std::filesystem::create_directories(spare);
    for (const char* ext : {".dat", ".idx"})
        std::filesystem::copy_file(folder / (std::string("pupils") + ext), spare / (std::string("pupils") + ext));
    EXPECT_EQ(Exec(db, "DELETE FROM pupils WHERE nr > 100"), 200);
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM pupils").Rows, std::vector<std::string>{"100"});
    ASSERT_TRUE(KeptOpen("pupils"));
    // Moved over the table's names, as a program replacing files does.
    for (const char* ext : {".dat", ".idx"})
        std::filesystem::rename(spare / (std::string("pupils") + ext), folder / (std::string("pupils") + ext));
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM pupils").Rows, std::vector<std::string>{"300"});
    EXPECT_EQ(Query(db, "SELECT name FROM pupils WHERE nr = 250").Rows, std::vector<std::string>{"Name 250"});
    ASSERT_TRUE(KeptOpen("pupils"));
    // Removed: the table is named.
    for (const char* ext : {".dat", ".idx"}) std::filesystem::remove(folder / (std::string("pupils") + ext));
    try {
        Query(db, "SELECT COUNT(*) FROM pupils");
        ADD_FAILURE() << "a removed table was read";
    } catch (const EKXDBEngineError& e) {
        EXPECT_NE(std::string(e.what()).find("pupils"), std::string::npos) << e.what();
    }
}

// A restore through the engine replaces a kept table's files: the next
// statement reads the restored rows.
TEST_F(StatementTables, ARestoreReplacesAKeptTable) {
    Pupils();
    const std::string backup = (std::filesystem::path(dir.path()) / "sicherung.kxb").string();
    ASSERT_TRUE(db->Backup(backup, "Sicherung", false, false, {"pupils"}, 0));
    EXPECT_EQ(Exec(db, "DELETE FROM pupils WHERE klasse = '6b'"), 150);
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM pupils").Rows, std::vector<std::string>{"150"});
    ASSERT_TRUE(KeptOpen("pupils"));
    ASSERT_TRUE(db->Restore(backup, {"pupils"}, false, false));
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM pupils").Rows, std::vector<std::string>{"300"});
    EXPECT_EQ(Query(db, "SELECT name FROM pupils WHERE nr = 2").Rows, std::vector<std::string>{"Name 2"});
}

// Another process's changes are seen by the next statement of this one,
// through the index and over the whole table.
TEST_F(StatementTables, AnotherProcessesWritesAreSeenByTheNextStatement) {
    std::vector<SqlRow> rows;
    for (int i = 1; i <= 50; ++i) rows.push_back({I(i), S("Name " + std::to_string(i))});
    MakeTable("kinder", {{"nr", "I"}, {"name", "S30"}}, rows, {IndexSpec{"byNr", {1}, true}});
    EXPECT_EQ(Query(db, "SELECT name FROM kinder WHERE nr = 5").Rows, std::vector<std::string>{"Name 5"});
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM kinder").Rows, std::vector<std::string>{"50"});
    ASSERT_TRUE(KeptOpen("kinder"));
    kxtest::ChildProcess child("cursor_helper", {dir.path()});
    ASSERT_EQ(child.Ask("open kinder"), "OK");
    struct Case {
        std::string command;
        std::string lookup;
        std::vector<std::string> expected;
        std::string count;
    };
    const std::vector<Case> cases = {
        {"add 51 Neu", "SELECT name FROM kinder WHERE nr = 51", {"Neu"}, "51"},
        {"edit 5 Anders", "SELECT name FROM kinder WHERE nr = 5", {"Anders"}, "51"},
        {"delete 7", "SELECT name FROM kinder WHERE nr = 7", {}, "50"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(child.Ask(c.command).substr(0, 2), "OK") << c.command;
        EXPECT_EQ(Query(db, c.lookup).Rows, c.expected) << c.command;
        EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM kinder").Rows, std::vector<std::string>{c.count}) << c.command;
        EXPECT_TRUE(KeptOpen("kinder")) << c.command;
    }
    child.SendLine("quit");
    EXPECT_EQ(child.Wait(), 0);
}

// Tables a transaction holds stay in it; a table kept open joins the
// transaction the next statement writes in, and a rollback undoes it.
TEST_F(StatementTables, AKeptTableTakesPartInTransactions) {
    Pupils();
    Query(db, "SELECT nr FROM pupils WHERE nr = 3");
    ASSERT_TRUE(KeptOpen("pupils"));
    db->StartTransaction();
    EXPECT_EQ(Exec(db, "DELETE FROM pupils WHERE klasse = '6b'"), 150);
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM pupils").Rows, std::vector<std::string>{"150"});
    db->Rollback();
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM pupils").Rows, std::vector<std::string>{"300"});
    TKXDBDatabaseManager* other = OpenSecondSession();
    EXPECT_EQ(Query(other, "SELECT COUNT(*) FROM pupils").Rows, std::vector<std::string>{"300"});
}

}  // namespace
