// The session component: start order and settings hand-over, names, the
// password loop, and the databases it opens for datasets.
#include <string>
#include <vector>

#include "components_fixture.h"
#include "engine/storage/session/session_manager.h"

using namespace kxdb;

namespace {

class SessionComponentTest : public kxtest::ComponentsFixture {};

// The handlers run in a different order from the one in which the engine sessions are made.
// Session_1's own handler fires first, then Default is started in full, and only after that does
// Session_1 get its engine session. The test therefore checks the handler order and the engine
// manager's list separately.
TEST_F(SessionComponentTest, DefaultStartsFirstAndSwitchesTheEngineOn) {
    std::vector<std::string> order;
    GetEngineInstance().OnStartup = [&](TKXDBEngineInstance&) { order.push_back("engine"); };
    GetDefaultSession().OnStartup = [&](TKXDBSession&) { order.push_back("Default"); };
    TKXDBSession session;
    session.SetSessionName("Session_1");
    session.OnStartup = [&](TKXDBSession& s) {
        order.push_back("Session_1");
        // Not yet started: its engine session comes after the handler.
        EXPECT_EQ(s.EngineSession(), nullptr);
    };
    // Default has to be inactive here, otherwise its handler would not run during the start below
    // and "Default" would be absent from the order.
    ASSERT_FALSE(GetDefaultSession().Active());
    session.SetActive(true);
    EXPECT_EQ(order, (std::vector<std::string>{"engine", "Session_1", "Default"}));
    EXPECT_TRUE(GetDefaultSession().Active());
    EXPECT_TRUE(session.Active());
    EXPECT_TRUE(GetEngineInstance().Active());
    // Default's engine session was made first.
    TKXDBEngineManager& m = GetEngineInstance().EngineManager();
    // An assertion that ends the test, since the next two lines index entries 0 and 1.
    ASSERT_EQ(m.SessionManagerCount(), 2);
    EXPECT_EQ(m.GetSessionManager(0), GetDefaultSession().EngineSession());
    // The engine session's name is the session name, an underscore and the auto-session number.
    // This session does not name itself, so its number is -1 and "Session_1" becomes
    // "Session_1_-1".
    EXPECT_EQ(m.GetSessionManager(1)->SessionName(), "Session_1_-1");
}

TEST_F(SessionComponentTest, StartupHandlerSettingsReachTheEngineSession) {
    TKXDBSession session;
    session.SetSessionName("Session_1");
    session.OnStartup = [&](TKXDBSession& s) {
        // Blanks around the path are dropped on the way and a closing backslash is added, so " X "
        // arrives in the engine session as "X\".
        s.SetPrivateDir(" " + dir.path() + " ");
        s.SetLockRetryCount(3);
        s.SetLockProtocol(TLockProtocol::lpOptimistic);
    };
    session.SetActive(true);
    TKXDBSessionManager* es = session.EngineSession();
    EXPECT_EQ(es->PrivateDir(), dir.path() + "\\");
    EXPECT_EQ(es->LockRetryCount(), 3);
    EXPECT_EQ(es->LockProtocol(), lpOptimistic);
    // Changes while active go straight to the engine session.
    session.SetProgressSteps(0);
    // The two sides hold different values for the same setting: 0 in the component is 100 in the
    // engine session.
    EXPECT_EQ(es->GetProgressStep(), 100);
    session.SetProgressSteps(150);  // ignored
    // The out-of-range 150 raises no error; the earlier 0 simply stays in force.
    EXPECT_EQ(session.ProgressSteps(), 0);
    session.SetLockWaitTime(250);
    EXPECT_EQ(es->LockWaitTime(), 250);
}

TEST_F(SessionComponentTest, NamesAndMisuse) {
    TKXDBSession session;
    EXPECT_EQ(ErrorText([&] { session.SetActive(true); }), "Session name is missing");
    EXPECT_FALSE(session.Active());
    // Names are compared without regard to case, so "default" collides with "Default", and the
    // message quotes the caller's spelling.
    EXPECT_EQ(ErrorText([&] { session.SetSessionName("default"); }), "Session name 'default' already exists");
    session.SetSessionName("Session_1");
    // Unlike OpenDatabase, AddPassword does not start an inactive session on demand.
    EXPECT_EQ(ErrorText([&] { session.AddPassword("x"); }), "Cannot perform this operation on an inactive session");
    session.SetActive(true);
    // Setting the name it already has is accepted even while active; only a real change is
    // refused.
    EXPECT_NO_THROW(session.SetSessionName("Session_1"));
    EXPECT_EQ(ErrorText([&] { session.SetSessionName("Session_2"); }),
              "Cannot perform this operation on an active session");
}

TEST_F(SessionComponentTest, PasswordsAreGoneAfterARestart) {
    TKXDBSession session;
    session.SetSessionName("Session_1");
    session.SetActive(true);
    session.AddPassword("Zeugnis");
    session.AddPassword("Zeugnis");
    session.AddPassword("");
    // Three calls leave one password: the repeated one is not counted twice and the empty one is
    // not added.
    EXPECT_EQ(session.EngineSession()->ActivePasswordCount(), 1);
    session.SetActive(false);
    session.SetActive(true);
    EXPECT_EQ(session.EngineSession()->ActivePasswordCount(), 0);
    EXPECT_EQ(session.EngineSession()->RemovedPasswordCount(), 0);
}

TEST_F(SessionComponentTest, PasswordLoopRetriesAndGivesUpWith10498) {
    // The table is made in the default session, which knows its password.
    TKXDBDatabase maker;
    maker.SetDatabaseName("Maker");
    maker.SetDirectory(dir.path());
    maker.SetConnected(true);
    GetDefaultSession().AddPassword("Zeugnis");
    CreateSchoolTable(maker, "Geheim", true, "Zeugnis");

    TKXDBSession session;
    session.SetSessionName("Session_1");
    TKXDBDatabase& db = session.OpenDatabase(dir.path());

    // Wrong answers first, then the right one: asked again after each True.
    std::vector<std::string> typed = {"falsch", "auch falsch", "Zeugnis"};
    int asked = 0;
    session.OnPassword = [&](TKXDBSession& s, bool& carryOn) {
        // The flag arrives as false on every call, so a handler that leaves it alone has given up.
        EXPECT_FALSE(carryOn);
        EXPECT_EQ(&s, &session);
        // at() throws if the handler is asked a fourth time, so a loop that failed to stop would
        // show up here instead of reading past the list.
        s.AddPassword(typed.at(static_cast<std::size_t>(asked)));
        ++asked;
        carryOn = true;
    };
    TKXDBCursor* c = OpenTable(db, "Geheim");
    EXPECT_EQ(asked, 3);
    c->Destroy();

    // Without the password and with a handler that gives up: 10498 at once.
    session.SetActive(false);
    // Stopping the session dropped its passwords and freed the database opened by path, so db must
    // not be used any more and the folder is opened anew.
    TKXDBDatabase& again = session.OpenDatabase(dir.path());
    asked = 0;
    session.OnPassword = [&](TKXDBSession&, bool&) { ++asked; };
    EXPECT_EQ(kxtest::CodeOf([&] { OpenTable(again, "Geheim"); }), KXDB_NOTSUFFTABLERIGHTS);
    EXPECT_EQ(asked, 1);

    // No handler at all: no.
    session.OnPassword = nullptr;
    EXPECT_EQ(kxtest::CodeOf([&] { OpenTable(again, "Geheim"); }), KXDB_NOTSUFFTABLERIGHTS);
}

TEST_F(SessionComponentTest, OpenDatabaseByPathGivesOneDatabaseForTheFolderHoweverWritten) {
    TKXDBSession session;
    session.SetSessionName("Session_1");
    const std::string path = dir.path() + "/Daten";
    TKXDBDatabase& first = session.OpenDatabase(path);
    EXPECT_TRUE(session.Active());
    EXPECT_TRUE(first.Connected());
    EXPECT_TRUE(first.SessionCreated());
    // The stored path uses backslashes, while the test's path is written with slashes.
    std::string expected = path;
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(first.DatabaseName(), expected);
    EXPECT_EQ(first.Directory(), expected);

    // The spellings cover a trailing separator, a detour through "x" and "..", a doubled separator
    // with a final ".", and backslashes throughout.
    std::string backslashed = dir.path() + "\\x\\..\\Daten\\";
    for (const std::string& same : {path + "/", dir.path() + "/x/../Daten", dir.path() + "//Daten/.", backslashed}) {
        TKXDBDatabase& again = session.OpenDatabase(same);
        EXPECT_EQ(&again, &first) << same;
    }
    // One user from the first open and one from each of the four spellings: 1 + 4 = 5. Five closes
    // are needed below to bring it back to 0.
    EXPECT_EQ(first.UserCount(), 5);
    EXPECT_EQ(session.DatabaseCount(), 1);
    EXPECT_EQ(session.EngineSession()->DatabaseCount(), 1u);

    // A folder whose name differs in case is another folder.
    const std::string lower = dir.path() + "/daten";
    TKXDBDatabase& other = session.OpenDatabase(lower);
    EXPECT_NE(&other, &first);
    EXPECT_NE(other.EngineDatabase(), first.EngineDatabase());
    EXPECT_EQ(session.FindDatabase(lower), &other);
    EXPECT_EQ(session.FindDatabase(path + "/"), &first);
    session.CloseDatabase(&other);

    // With KeepConnections the database stays open after the last user.
    for (int i = 0; i < 5; ++i) session.CloseDatabase(&first);
    EXPECT_EQ(first.UserCount(), 0);
    EXPECT_TRUE(first.Connected());

    // Stopping the session frees them.
    session.SetActive(false);
    EXPECT_EQ(session.DatabaseCount(), 0);
}

TEST_F(SessionComponentTest, MemoryDatabaseHasNoDirectoryAndGoesWithoutKeepConnections) {
    TKXDBSession session;
    session.SetSessionName("Session_1");
    // Must be off for the last close to free the database; with it on, the database would stay
    // open with no users.
    session.SetKeepConnections(false);
    TKXDBDatabase& memory = session.OpenDatabase("\\Memory\\");
    EXPECT_EQ(memory.Directory(), "");
    ASSERT_NE(memory.EngineDatabase(), nullptr);
    EXPECT_TRUE(memory.EngineDatabase()->IsMemoryDatabase());
    // Returns the same object but counts a second user, so the first close below goes from 2 to 1
    // and frees nothing.
    EXPECT_EQ(&session.OpenDatabase("\\Memory\\"), &memory);
    session.CloseDatabase(&memory);
    EXPECT_EQ(session.DatabaseCount(), 1);
    session.CloseDatabase(&memory);  // last user, no KeepConnection: freed
    EXPECT_EQ(session.DatabaseCount(), 0);
}

TEST_F(SessionComponentTest, StoppingClosesProgramDatabasesAndKeepsThem) {
    TKXDBSession session;
    session.SetSessionName("Session_1");
    // Declared after the session, so it is destroyed before the session it belongs to.
    TKXDBDatabase db(&session);
    db.SetDatabaseName("Data");
    db.SetDirectory(dir.path());
    db.SetConnected(true);
    EXPECT_EQ(db.SessionName(), "Session_1");
    session.SetActive(false);
    EXPECT_FALSE(db.Connected());
    // The program made this database, so stopping only disconnects it and the count stays 1.
    // Databases the session opened by path are freed instead and the count drops to 0.
    EXPECT_EQ(session.DatabaseCount(), 1);
}

}  // namespace
