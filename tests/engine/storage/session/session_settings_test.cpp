// Session settings, the private directory, local mode with the password
// callback, and the session's place in the engine manager.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/os_services.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/session/session_manager.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "fake_database.h"

using namespace kxdb;

namespace {

// Checks what a session holds besides its passwords, and how the engine manager looks after its
// sessions. The first groups cover the settings, the private directory and the temporary files
// made there, with a helper process to show that the directory belongs to one process. The local
// mode tests follow the password callback as it is saved and restored, and a trigger that runs in
// local mode and fails. The last group creates sessions through the engine, which owns them, and
// frees them singly or all together.
std::string CurrentDirWithBackslash() {
    std::string dir = OSCurrentDirectory();
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    return dir;
}

TEST(SessionSettings, DefaultsOfANewSession) {
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    EXPECT_EQ(&session.EngineManager(), &engine);
    EXPECT_EQ(session.ProgressSteps(), 20);
    EXPECT_EQ(session.GetProgressStep(), 5);
    EXPECT_FALSE(session.ForceBufferFlush());
    EXPECT_FALSE(session.StrictChangeDetection());
    EXPECT_EQ(session.LockRetryCount(), 15);
    EXPECT_EQ(session.LockWaitTime(), 100);
    EXPECT_EQ(session.LockProtocol(), lpPessimistic);
    EXPECT_FALSE(session.IsRemote());
    EXPECT_FALSE(session.LocalMode());
    EXPECT_FALSE(session.IsServerSession());
    EXPECT_EQ(session.PrivateDir(), OSTempDirectory());
    EXPECT_EQ(session.ActivePasswordCount(), 0);
    EXPECT_EQ(session.RemovedPasswordCount(), 0);
    EXPECT_EQ(session.DatabaseCount(), 0u);
}

TEST(SessionSettings, SettersStoreTheirFullRange) {
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    session.SetForceBufferFlush(true);
    session.SetStrictChangeDetection(true);
    // 255 and 65535 are the largest values of one and two unsigned bytes. They must come back
    // unchanged, neither cut nor turned negative.
    session.SetLockRetryCount(255);
    session.SetLockWaitTime(65535);
    session.SetLockProtocol(lpOptimistic);
    session.SetProgressSteps(65535);
    session.SetSessionName("Default_3");
    EXPECT_TRUE(session.ForceBufferFlush());
    EXPECT_TRUE(session.StrictChangeDetection());
    EXPECT_EQ(session.LockRetryCount(), 255);
    EXPECT_EQ(session.LockWaitTime(), 65535);
    EXPECT_EQ(session.LockProtocol(), lpOptimistic);
    EXPECT_EQ(session.ProgressSteps(), 65535);
    EXPECT_EQ(session.SessionName(), "Default_3");

    // Zero is kept as a value of its own and does not bring back the defaults of 15 and 100.
    session.SetLockRetryCount(0);
    session.SetLockWaitTime(0);
    EXPECT_EQ(session.LockRetryCount(), 0);
    EXPECT_EQ(session.LockWaitTime(), 0);
}

struct StepCase {
    std::uint16_t steps;
    std::int32_t step;
};

TEST(SessionSettings, ProgressStepIsHundredDivSteps) {
    // Whole-number division: 100 / 3 gives 33, 100 / 7 gives 14, and from 101 steps on the result
    // is 0. Zero steps give 100 and must not divide by zero. A step of 0 is allowed here because
    // the progress reporter counts it as 1.
    const StepCase cases[] = {{20, 5}, {0, 100}, {3, 33}, {1, 100}, {7, 14}, {100, 1}, {101, 0}, {65535, 0}};
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    for (const StepCase& c : cases) {
        session.SetProgressSteps(c.steps);
        EXPECT_EQ(session.GetProgressStep(), c.step) << "ProgressSteps " << c.steps;
    }
}

TEST(SessionPrivateDir, SetTrimsAppendsOneBackslashAndEmptyClears) {
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);

    // Only the blanks around the path go, and the missing backslash at the end is added.
    session.SetPrivateDir("  \\daten\\tmp  ");
    EXPECT_EQ(session.PrivateDir(), "\\daten\\tmp\\");
    EXPECT_EQ(session.GetPrivateDir(), "\\daten\\tmp\\");

    session.SetPrivateDir("\\daten\\tmp\\");  // already ends in "\": kept as is
    EXPECT_EQ(session.PrivateDir(), "\\daten\\tmp\\");

    // PrivateDir returns the stored text, now empty, while GetPrivateDir falls back to the current
    // directory and so still gives a path that file names can be appended to.
    session.SetPrivateDir("");
    EXPECT_EQ(session.PrivateDir(), "");
    EXPECT_EQ(session.GetPrivateDir(), CurrentDirWithBackslash());
}

TEST(SessionPrivateDir, DefaultIsAPrivateDirectoryOfThisUserAndProcess) {
    TKXDBEngineManager engine;
    TKXDBSessionManager first(engine);
    TKXDBSessionManager second(engine);
    ASSERT_FALSE(first.PrivateDir().empty());
    EXPECT_EQ(first.PrivateDir().back(), '\\');
    // Every session of the process shares the process's directory.
    EXPECT_EQ(second.PrivateDir(), first.PrivateDir());

    std::string system;
    // Session paths are written with backslashes, so they have to be resolved to a system path
    // before stat can use them.
    ASSERT_TRUE(OSResolvePath(first.PrivateDir(), system));
    while (system.size() > 1 && system.back() == '/') system.pop_back();
    struct stat st {};
    ASSERT_EQ(stat(system.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask also takes in the set-user, set-group and sticky bits, so the mode has to be
    // exactly 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
}

TEST(SessionPrivateDir, AnotherProcessGetsItsOwnDirectoryRemovedWhenItEnds) {
    std::string mine;
    {
        TKXDBEngineManager engine;
        TKXDBSessionManager session(engine);
        // The path is kept beyond this block. It belongs to the process, so it can still be
        // compared after the session is gone.
        ASSERT_TRUE(OSResolvePath(session.PrivateDir(), mine));
    }
    while (mine.size() > 1 && mine.back() == '/') mine.pop_back();

    // A real second process is needed, because two sessions within this one would share the
    // directory.
    kxtest::ChildProcess child("session_privatedir_helper", {});
    // The helper answers with the system path, or with FAIL if its directory cannot be resolved.
    std::string theirs = child.Ask("dir");
    ASSERT_NE(theirs, "FAIL");
    while (theirs.size() > 1 && theirs.back() == '/') theirs.pop_back();
    EXPECT_NE(theirs, mine);
    struct stat st {};
    ASSERT_EQ(stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    EXPECT_EQ(child.Ask("quit"), "OK");
    EXPECT_EQ(child.Wait(), 0);
    // Looked at only after Wait, because the directory goes when the process ends and an earlier
    // look could come too soon.
    EXPECT_NE(stat(theirs.c_str(), &st), 0) << "the ended process left its empty directory behind";
}

TEST(SessionPrivateTempFile, CreatesDistinctTemporaryFilesInThePrivateDirectory) {
    // Declared first and therefore destroyed last, after the session and engine that work inside
    // it.
    kxtest::TempDir dir;
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    session.SetPrivateDir(OSPathToLogical(dir.path()));

    std::string name1, name2;
    TKXDBFile* file1 = nullptr;
    TKXDBFile* file2 = nullptr;
    // The handle is the return value, while the name and the file object come back through the
    // last two arguments.
    const std::int32_t h1 = session.CreatePrivateTempFile(".dat", name1, file1);
    const std::int32_t h2 = session.CreatePrivateTempFile(".dat", name2, file2);
    ASSERT_GT(h1, 0);
    ASSERT_GT(h2, 0);
    EXPECT_NE(name1, name2);
    // rfind with position 0 can match only at the very start, so a result of 0 means that the name
    // begins with the private directory.
    EXPECT_EQ(name1.rfind(session.PrivateDir(), 0), 0u) << name1;
    EXPECT_EQ(name1.substr(name1.size() - 4), ".dat");
    EXPECT_TRUE(OSFileExists(name1));
    EXPECT_TRUE(OSFileExists(name2));

    // Temporary: the last close removes the file.
    EXPECT_EQ(engine.CloseFile(file1, false, h1), 0);
    EXPECT_EQ(engine.CloseFile(file2, false, h2), 0);
    EXPECT_FALSE(OSFileExists(name1));
    EXPECT_FALSE(OSFileExists(name2));
}

TEST(SessionPrivateTempFile, UnusableDirectoryGivesAnErrorCodeAndNoFile) {
    kxtest::TempDir dir;
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    // The directory does not exist, and the failure shows only when a file is to be created in it.
    session.SetPrivateDir(OSPathToLogical(dir.path()) + "\\missing\\deeper");
    // Both outputs start with something in them, so the checks below prove that a failing call
    // clears them. The pointer is merely a non-null address and is not used as a file.
    std::string name = "x";
    TKXDBFile* file = reinterpret_cast<TKXDBFile*>(&session);
    EXPECT_LT(session.CreatePrivateTempFile(".dat", name, file), 0);
    EXPECT_EQ(file, nullptr);
    EXPECT_TRUE(name.empty());
}

// ---- Local mode and the password callback ----------------------------------------

TEST(SessionLocalMode, TurningOnSavesTheCallbackAndTurningOffPutsItBack) {
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    std::vector<std::string> calls;
    // Each callback records its name, so the list shows which one answered and in what order.
    session.SetPasswordEvent([&] { calls.push_back("component"); return true; });

    session.SetLocalMode(true);
    EXPECT_TRUE(session.LocalMode());
    EXPECT_TRUE(session.AskPassword());  // the callback stays installed

    // While local mode is on, something else installs its own callback ...
    session.SetPasswordEvent([&] { calls.push_back("temporary"); return false; });
    EXPECT_FALSE(session.AskPassword());
    // ... turning on again changes nothing (the saved callback is kept) ...
    session.SetLocalMode(true);
    // ... and turning off restores the component's.
    session.SetLocalMode(false);
    EXPECT_FALSE(session.LocalMode());
    EXPECT_TRUE(session.AskPassword());
    EXPECT_EQ(calls, (std::vector<std::string>{"component", "temporary", "component"}));

    // Turning off again is no change: the callback is not cleared.
    session.SetLocalMode(false);
    EXPECT_TRUE(session.AskPassword());
}

TEST(SessionLocalMode, AskPasswordWithoutCallbackIsFalse) {
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    EXPECT_FALSE(session.AskPassword());
    session.SetPasswordEvent([] { return true; });
    EXPECT_TRUE(session.AskPassword());
    // Installing a null callback counts as having none, so asking answers false instead of calling
    // it.
    session.SetPasswordEvent(nullptr);
    EXPECT_FALSE(session.AskPassword());
}

TEST(SessionLocalMode, ServerSessionOnlyInAServerEngineWithLocalModeOff) {
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    EXPECT_FALSE(session.IsServerSession());
    // The session existed before the engine became a server, so the answer is worked out at each
    // call and not fixed at creation.
    engine.SetEngineType(TKXDBEngineType::Server);
    EXPECT_TRUE(session.IsServerSession());
    session.SetLocalMode(true);
    EXPECT_FALSE(session.IsServerSession());
}

TEST(SessionLocalMode, TriggerHooksRunTheSessionInLocalMode) {
    TKXDBEngineManager engine;
    // The engine owns this session, so the test does not delete it.
    TKXDBSessionManager* session = engine.CreateSessionManager();
    std::vector<bool> seen;
    engine.OnRecordTrigger = [&](const TKXDBRecordTriggerCall& call) {
        seen.push_back(call.Session->LocalMode());
        EXPECT_EQ(static_cast<TKXDBSessionManager*>(call.Session), session);
        // Thrown on purpose: local mode has to be put back on the way out of a failing hook too,
        // and the error must still reach the caller.
        throw std::runtime_error("trigger failed");
    };
    TKXDBRecordTriggerCall call;
    call.Session = session;
    EXPECT_THROW(engine.DoRecordTrigger(call), std::runtime_error);
    EXPECT_EQ(seen, std::vector<bool>{true});
    EXPECT_FALSE(session->LocalMode()) << "local mode must be switched back after a failing trigger";

    // With local mode already on, the trigger must restore the earlier state and not simply switch
    // it off.
    session->SetLocalMode(true);
    EXPECT_THROW(engine.DoRecordTrigger(call), std::runtime_error);
    EXPECT_TRUE(session->LocalMode()) << "local mode that was on before stays on";
}

// ---- The engine manager's session list ----------------------------------------------

TEST(EngineSessions, CreateAppendsInOrderAndFreeRemovesOne) {
    TKXDBEngineManager engine;
    TKXDBSessionManager* a = engine.CreateSessionManager();
    TKXDBSessionManager* b = engine.CreateSessionManager();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a, b);
    a->SetSessionName("Default_1");
    b->SetSessionName("Default_2");
    EXPECT_EQ(&a->EngineManager(), &engine);
    ASSERT_EQ(engine.SessionManagerCount(), 2);
    EXPECT_EQ(engine.GetSessionManager(0)->SessionName(), "Default_1");
    EXPECT_EQ(engine.GetSessionManager(1)->SessionName(), "Default_2");

    EXPECT_TRUE(engine.FreeSessionManager(a));
    // The first call destroyed the session, so this one finds no such entry in the list and
    // answers false.
    EXPECT_FALSE(engine.FreeSessionManager(a));
    ASSERT_EQ(engine.SessionManagerCount(), 1);
    // The list closes up, and the second session moves to index 0.
    EXPECT_EQ(engine.GetSessionManager(0), b);
}

TEST(EngineSessions, ShutdownFreesEverySessionWithItsDatabases) {
    TKXDBEngineManager engine;
    std::vector<std::shared_ptr<kxtest::DatabaseJournal>> journals;
    for (int i = 0; i < 3; ++i) {
        TKXDBSessionManager* session = engine.CreateSessionManager();
        // Installed before the database is opened, so that the open creates the fake. The journal
        // is held by shared pointer and can still be read after Shutdown has freed the session.
        journals.push_back(kxtest::InstallFakeDatabases(*session));
        session->OpenDataDir("db", "\\schule" + std::to_string(i), false, false, false);
        session->AddPassword("geheim");
    }
    engine.Shutdown();
    EXPECT_EQ(engine.SessionManagerCount(), 0);
    EXPECT_FALSE(engine.Active());
    for (const auto& journal : journals) {
        EXPECT_EQ(journal->created, 1);
        EXPECT_EQ(journal->freed, 1);
        // The order matters: both closes have to come before the database is freed.
        EXPECT_EQ(journal->events, (std::vector<std::string>{"close:db:0", "close:db:1", "free:db"}));
    }
}

TEST(EngineSessions, FreeAllSessionManagersEmptiesTheList) {
    TKXDBEngineManager engine;
    engine.CreateSessionManager();
    engine.CreateSessionManager();
    engine.FreeAllSessionManagers();
    EXPECT_EQ(engine.SessionManagerCount(), 0);
    // An index beyond the list gives null, not an error.
    EXPECT_EQ(engine.GetSessionManager(0), nullptr);
}

}  // namespace
