// The session's open databases: sharing by directory, use counts, the
// 512-database limit, closing and freeing.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/os_services.h"
#include "engine/base/containers.h"
#include "engine/base/text_utils.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/session/session_manager.h"
#include "fake_database.h"

using namespace kxdb;
using kxtest::DatabaseJournal;
using kxtest::FakeDatabase;

namespace {
namespace session_databases_test {

// The members depend on their order: the session is built from the engine, and the fake databases
// are installed into a session that must already exist. Destruction runs in reverse, so the engine
// outlives the session.
class SessionDatabases : public ::testing::Test {
protected:
    TKXDBEngineManager engine;
    TKXDBSessionManager session{engine};
    // Puts the database layer in place before the test body runs; without one, OpenDataDir throws
    // std::logic_error. The journal counts what is created and freed and records close and free
    // events in order.
    std::shared_ptr<DatabaseJournal> journal = kxtest::InstallFakeDatabases(session);
};

// The second open passes another name and another first flag, yet gets the same object back,
// because with the last flag false the directory alone decides. The first open's name and settings
// stay.
TEST_F(SessionDatabases, SameDirectorySharesOneDatabaseUntilTheLastClose) {
    TKXDBSessionDatabase* a = session.OpenDataDir("Schule", "\\daten\\schule", true, false, false);
    TKXDBSessionDatabase* b = session.OpenDataDir("Andere", "\\daten\\schule", false, false, false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->UseCount(), 2);
    EXPECT_EQ(a->DatabaseName(), "Schule");
    EXPECT_EQ(a->Directory(), "\\daten\\schule\\");
    EXPECT_TRUE(a->KeepTablesOpen()) << "the flag is set when the database is made, not on reuse";
    EXPECT_EQ(a->Handle(), 1u);
    EXPECT_EQ(session.DatabaseCount(), 1u);

    // The first release takes the count from 2 to 1 and leaves no event in the journal. The second
    // reaches 0, which closes and then frees the database, so from there on the checks must not
    // touch the pointer.
    session.CloseDataDir(a, false);
    EXPECT_EQ(journal->freed, 0);
    EXPECT_EQ(a->UseCount(), 1);
    session.CloseDataDir(a, false);
    EXPECT_EQ(journal->freed, 1);
    EXPECT_EQ(session.DatabaseCount(), 0u);
    // The digit in a close event is the flag handed to the close call, 0 for false and 1 for true.
    EXPECT_EQ(journal->events, (std::vector<std::string>{"close:Schule:0", "free:Schule"}));
}

// One pair of directory spellings; shared tells whether the second open must return the object of
// the first.
struct DirCase {
    const char* name;
    const char* first;
    const char* second;
    bool shared;
};

TEST_F(SessionDatabases, DirectoriesMatchAsFoldersWithTheirCase) {
    // A hex escape runs on as long as hex digits follow. It ends here because m is not one; a
    // folder name going on with a letter from a to f would be swallowed into the escape.
    const DirCase cases[] = {
        {"same text", "\\daten\\schule", "\\daten\\schule", true},
        {"case differs", "\\Daten\\Schule", "\\daten\\SCHULE", false},
        {"blanks and backslash", "  \\daten\\schule  ", "\\daten\\schule\\", true},
        {"slashes", "/daten/schule", "\\daten\\schule", true},
        {"dot dot", "\\daten\\x\\..\\schule", "\\daten\\schule", true},
        {"umlaut case", "\\daten\\\xC4mter", "\\daten\\\xE4mter", false},
        {"other directory", "\\daten\\schule", "\\daten\\schule2", false},
        {"umlaut vs base letter", "\\daten\\\xE4mter", "\\daten\\amter", false},
    };
    for (const DirCase& c : cases) {
        TKXDBSessionDatabase* a = session.OpenDataDir("db", c.first, false, false, false);
        TKXDBSessionDatabase* b = session.OpenDataDir("db", c.second, false, false, false);
        EXPECT_EQ(a == b, c.shared) << c.name;
        // Two closes fit both outcomes: a shared database goes from 2 uses to 0, and separate ones
        // drop from 1 to 0 each. Either way the next case starts with an empty session.
        session.CloseDataDir(a, false);
        session.CloseDataDir(b, false);
        EXPECT_EQ(session.DatabaseCount(), 0u) << c.name;
    }
}

// Names are compared without regard to case or surrounding blanks, so " schule " finds "Schule",
// whereas directories differ by case.
TEST_F(SessionDatabases, MatchNameAlsoComparesTheDatabaseName) {
    TKXDBSessionDatabase* a = session.OpenDataDir("Schule", "\\daten", false, false, true);
    TKXDBSessionDatabase* same = session.OpenDataDir(" schule ", "\\daten", false, false, true);
    TKXDBSessionDatabase* other = session.OpenDataDir("Archiv", "\\daten", false, false, true);
    EXPECT_EQ(a, same);
    EXPECT_NE(a, other);
    EXPECT_EQ(a->UseCount(), 2);
    EXPECT_EQ(other->UseCount(), 1);
    EXPECT_EQ(other->Handle(), 2u);
    // Without the flag the first database of the directory is taken.
    EXPECT_EQ(session.OpenDataDir("Archiv", "\\daten", false, false, false), a);
}

// The stored name keeps 60 of the 80 characters. The wanted name has to be cut the same way before
// comparing, otherwise the second open would miss the first and make another database.
TEST_F(SessionDatabases, LongNamesAreCutAndStillMatchByName) {
    const std::string longName(80, 'n');
    TKXDBSessionDatabase* a = session.OpenDataDir(longName, "\\daten", false, false, true);
    EXPECT_EQ(a->DatabaseName(), std::string(60, 'n'));
    EXPECT_EQ(session.OpenDataDir(longName, "\\daten", false, false, true), a);
    EXPECT_EQ(a->UseCount(), 2);
}

TEST_F(SessionDatabases, DirectoryDefaultsWhenNoneIsGiven) {
    TKXDBSessionDatabase* memory = session.OpenDataDir("Memory", "", false, false, false);
    EXPECT_EQ(memory->Directory(), "");
    // A directory of blanks counts as none given, and the name is recognised despite its case and
    // blanks.
    TKXDBSessionDatabase* memory2 = session.OpenDataDir(" MEMORY ", "  ", false, false, false);
    EXPECT_EQ(memory2, memory);

    // A directory that is given is kept even for this name. It gains the closing backslash but is
    // not expanded to a full path.
    TKXDBSessionDatabase* memoryDir = session.OpenDataDir("Memory", "Temp", false, false, false);
    EXPECT_EQ(memoryDir->Directory(), "Temp\\");

    std::string current = OSCurrentDirectory();
    if (current.back() != '\\') current += '\\';
    TKXDBSessionDatabase* plain = session.OpenDataDir("Schule", "", false, false, false);
    EXPECT_EQ(plain->Directory(), current);
    EXPECT_NE(plain, memory);
}

TEST_F(SessionDatabases, MemoryAndADiskDatabaseOfOneDirectoryStayApart) {
    struct Case {
        const char* first;
        const char* second;
    };
    const Case cases[] = {{"Schule", "Memory"}, {"Memory", "Schule"}, {"Schule", " memory "}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.first) + " then " + k.second);
        TKXDBSessionDatabase* a = session.OpenDataDir(k.first, "\\daten\\schule", false, false, false);
        TKXDBSessionDatabase* b = session.OpenDataDir(k.second, "\\daten\\schule", false, false, false);
        EXPECT_NE(a, b);
        EXPECT_EQ(a->UseCount(), 1);
        EXPECT_EQ(b->UseCount(), 1);
        // Both sides are trimmed, so the check holds whether or not the stored name keeps the
        // blanks of " memory ".
        EXPECT_EQ(TrimText(b->DatabaseName()), TrimText(k.second));
        // A third open finds each again by its kind.
        TKXDBSessionDatabase* c = session.OpenDataDir("Memory", "\\daten\\schule", false, false, false);
        // For "Schule" then "Memory" the third open must return b; for "Memory" then "Schule" it
        // must return a.
        EXPECT_EQ(c, SameText(TrimText(k.first), "Memory") ? a : b);
        // The third open added a second use to a or b, so three closes are needed to empty the
        // session.
        session.CloseDataDir(c, false);
        session.CloseDataDir(a, false);
        session.CloseDataDir(b, false);
        EXPECT_EQ(session.DatabaseCount(), 0u);
    }
}

TEST_F(SessionDatabases, The513thDatabaseIsRefusedAndNothingIsAdded) {
    std::vector<TKXDBSessionDatabase*> open;
    for (int i = 0; i < 512; ++i)
        open.push_back(session.OpenDataDir("db", "\\d" + std::to_string(i), false, false, false));
    EXPECT_EQ(session.DatabaseCount(), 512u);
    EXPECT_EQ(open.back()->Handle(), 512u);

    EXPECT_THROW(session.OpenDataDir("db", "\\d512", false, false, false), EKXDBHandleObjectsError);
    EXPECT_EQ(session.DatabaseCount(), 512u);
    // The 513th object is made before the limit refuses it, which is why it counts as created and
    // has to be freed again.
    EXPECT_EQ(journal->created, 513);
    EXPECT_EQ(journal->freed, 1) << "the refused database must be freed";

    // An open directory is still shared, and a freed number is reused.
    EXPECT_EQ(session.OpenDataDir("db", "\\d7", false, false, false), open[7]);
    // Handles start at 1 and the vector at 0, so open[100] holds handle 101. This is its one use,
    // so the close frees the number for the next open.
    session.CloseDataDir(open[100], false);
    TKXDBSessionDatabase* again = session.OpenDataDir("db", "\\new", false, false, false);
    EXPECT_EQ(again->Handle(), 101u);
}

TEST_F(SessionDatabases, CloseDataDirIgnoresUnregisteredAndUnusedDatabases) {
    session.CloseDataDir(nullptr, false);
    FakeDatabase loose(session, "lose", "\\x\\", journal);
    // With a count of 1 this close would be the last release, so an unchanged count shows that the
    // call stopped at the missing handle.
    loose.SetUseCount(1);
    session.CloseDataDir(&loose, false);  // no handle: not the session's
    EXPECT_EQ(loose.UseCount(), 1);

    TKXDBSessionDatabase* db = session.OpenDataDir("db", "\\d", false, false, false);
    db->SetUseCount(0);
    session.CloseDataDir(db, false);
    EXPECT_EQ(session.DatabaseCount(), 1u);
    EXPECT_EQ(journal->freed, 0);
}

TEST_F(SessionDatabases, ADatabaseThatIsClosingIsNotFreedByItsLastRelease) {
    TKXDBSessionDatabase* db = session.OpenDataDir("db", "\\d", false, false, false);
    // The release still lowers the count to 0, but the database stays registered while the flag is
    // set.
    db->SetClosing(true);
    session.CloseDataDir(db, false);
    EXPECT_EQ(db->UseCount(), 0);
    EXPECT_EQ(session.DatabaseCount(), 1u);
    EXPECT_EQ(journal->freed, 0);
    db->SetClosing(false);
}

TEST_F(SessionDatabases, AFailingCloseStillFreesTheDatabase) {
    auto* db = static_cast<FakeDatabase*>(session.OpenDataDir("db", "\\d", false, false, false));
    db->failClose = true;
    // The error reaches the caller although the database is already gone, so the checks below ask
    // the session and the journal, not db.
    EXPECT_THROW(session.CloseDataDir(db, false), std::runtime_error);
    EXPECT_EQ(session.DatabaseCount(), 0u);
    EXPECT_EQ(journal->freed, 1);
}

TEST_F(SessionDatabases, CloseAllClosesInHandleOrderWithoutFreeing) {
    session.OpenDataDir("a", "\\a", false, false, false);
    TKXDBSessionDatabase* b = session.OpenDataDir("b", "\\b", false, false, false);
    session.OpenDataDir("c", "\\c", false, false, false);
    session.CloseDataDir(b, false);
    // Handles now run a, d, c while the opening order was a, c, d, so the expected events tell the
    // two orders apart.
    session.OpenDataDir("d", "\\d", false, false, false);  // takes number 2
    // Drops the close and free events that releasing b has just recorded.
    journal->events.clear();

    session.CloseAllDataDirs(true);
    EXPECT_EQ(journal->events, (std::vector<std::string>{"close:a:1", "close:d:1", "close:c:1"}));
    EXPECT_EQ(session.DatabaseCount(), 3u);
}

TEST(SessionDatabasesLifetime, FreeingTheSessionClosesTwiceThenFreesEvenWhenClosingFails) {
    TKXDBEngineManager engine;
    // Declared outside the block so that it can still be read after the session is destroyed at
    // the closing brace.
    std::shared_ptr<DatabaseJournal> journal;
    {
        TKXDBSessionManager session(engine);
        journal = kxtest::InstallFakeDatabases(session);
        auto* a = static_cast<FakeDatabase*>(session.OpenDataDir("a", "\\a", false, false, false));
        session.OpenDataDir("b", "\\b", false, false, false);
        // The failure hits the first database in both rounds, so b's events prove that the loop
        // goes on after an error.
        a->failClose = true;
    }
    EXPECT_EQ(journal->freed, 2);
    // A failing close skips no other database; all are freed regardless.
    EXPECT_EQ(journal->events,
              (std::vector<std::string>{"close:a:0", "close:b:0", "close:a:1", "close:b:1", "free:a", "free:b"}));
}

// Uses no fixture, since the fixture would install the fake databases.
TEST(SessionDatabasesLifetime, OpeningWithoutADatabaseLayerIsALogicError) {
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    EXPECT_THROW(session.OpenDataDir("db", "\\d", false, false, false), std::logic_error);
    EXPECT_EQ(session.DatabaseCount(), 0u);
}

}  // namespace session_databases_test
}  // namespace
