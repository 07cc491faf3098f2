// Databases of a remote session: opening and closing them on the server,
// listing and testing tables there, and the server's progress and log
// callbacks of a long request.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/storage/session/database_manager.h"
#include "engine/storage/remote/remote_client.h"
#include "engine/storage/session/session_manager.h"
#include "remote_test_server.h"
#include "support/engine_errors.h"

using namespace kxdb;
using kxtest::Bytes;
using kxtest::CodeOf;
using kxtest::RemoteTestReply;
using kxtest::RemoteTestRequest;
using kxtest::RemoteTestServer;

namespace {
namespace remote_database_test {

// Fixture that runs a test server and a client session against each other over the loopback
// address. Members are destroyed in reverse order of declaration, so the server goes first. Its
// handler reads options and serverReadOnly through this, so both must stay declared above it, and
// the session must stay below the engine it is built from.
class RemoteDatabaseTest : public ::testing::Test {
protected:
    // The members are already constructed when this body runs, so the session can be used here.
    // The factory has to be in place before a database is opened, because Open casts the result to
    // the concrete manager class.
    RemoteDatabaseTest() { InstallDatabaseManagerFactory(session); }

    // The server answers OPENDATADIR with handle 41 (read-only when asked)
    // and hands every other request to extra first (when set).
    void StartServer(std::function<bool(const RemoteTestRequest&, RemoteTestReply&)> extra = nullptr) {
        // The handler keeps its own copy of extra but reaches the fixture through this. It
        // therefore sees serverReadOnly as it is when a request arrives, while the password is
        // handed over once, here. A test that changes options must do so before calling
        // StartServer.
        server = std::make_unique<RemoteTestServer>(
            [this, extra](const RemoteTestRequest& r) {
                RemoteTestReply reply;
                // A true result from extra sends its reply as it stands. On false the reply object
                // is dropped and the normal handling below goes on, so extra need only deal with
                // the codes it cares about.
                if (extra && extra(r, reply)) return reply;
                if (r.Code == REQUEST_OPENDATADIR)
                    return RemoteTestReply::Ok({kxtest::ItemU32(41), kxtest::ItemU8(serverReadOnly ? 1 : 0)});
                // Requests that neither extra nor the open case takes, such as the login, get the
                // stock answer built from options.
                return kxtest::DefaultRemoteReply(r, options);
            },
            options.EncryptionPassword);
        // The server must exist by now, since its port is read below. Connection and login finish
        // inside StartServer, so a test can open databases as soon as it returns.
        session.SetRemote(true);
        client().SetRemoteAddress("127.0.0.1");
        client().SetRemotePort(server->Port());
        client().SetRemoteTimeout(5);
        client().SetRemoteUser(options.User);
        client().SetRemotePassword(options.Password);
        client().Connect();
        client().Login();
    }
    TKXDBRemoteClient& client() { return session.RemoteClient(); }
    // Copies the matching requests in the order the server lists them, so a result is a snapshot:
    // a test has to call this again to see requests sent later.
    std::vector<RemoteTestRequest> RequestsOf(std::uint16_t code) {
        std::vector<RemoteTestRequest> found;
        for (const auto& r : server->Requests())
            if (r.Code == code) found.push_back(r);
        return found;
    }
    TKXDBDatabaseManager& Open(const std::string& name, bool keepTablesOpen = false, bool noRequest = false) {
        // The static_cast is unchecked and relies on the factory installed in the constructor.
        return static_cast<TKXDBDatabaseManager&>(*session.OpenDataDir(name, "", keepTablesOpen, noRequest, false));
    }

    kxtest::RemoteTestServerOptions options;
    bool serverReadOnly = false;
    TKXDBEngineManager engine;
    TKXDBSessionManager session{engine};
    std::unique_ptr<RemoteTestServer> server;
};

TEST_F(RemoteDatabaseTest, OpeningAsksTheServerAndTakesItsHandleAndReadOnlyFlag) {
    serverReadOnly = true;
    StartServer();
    TKXDBDatabaseManager& db = Open("Schule", true);
    EXPECT_EQ(db.RemoteDatabaseHandle(), 41u);
    EXPECT_TRUE(db.ReadOnly());
    EXPECT_EQ(db.UseCount(), 1);
    const auto sent = RequestsOf(REQUEST_OPENDATADIR);
    ASSERT_EQ(sent.size(), 1u);
    // The request carries the name as the caller wrote it, then the keep-open flag as one byte,
    // here 1 because Open was called with true.
    EXPECT_EQ(sent[0].Items, (std::vector<Bytes>{kxtest::ItemText("Schule"), kxtest::ItemU8(1)}));

    // The same name again: the server is asked again, the manager is shared.
    TKXDBDatabaseManager& again = Open("SCHULE");
    // The lookup ignores case: SCHULE finds the manager opened as Schule, and its use count goes
    // from 1 to 2 instead of a second manager being made.
    EXPECT_EQ(&again, &db);
    EXPECT_EQ(db.UseCount(), 2);
    EXPECT_EQ(RequestsOf(REQUEST_OPENDATADIR).size(), 2u);
}

TEST_F(RemoteDatabaseTest, OlderServersGetNoKeepTablesOpenFlag) {
    // Set before StartServer because the login happens in there. With this version the request
    // holds the name alone, although the caller still passes true for the flag.
    options.Version = 41600;
    StartServer();
    Open("Schule", true);
    const auto sent = RequestsOf(REQUEST_OPENDATADIR);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Items, (std::vector<Bytes>{kxtest::ItemText("Schule")}));
}

TEST_F(RemoteDatabaseTest, WithoutRequestOnlyTheLocalManagerIsMadeOrShared) {
    StartServer();
    TKXDBDatabaseManager& db = Open("Schule", false, true);
    // Without a reply there is no handle to take over, so it stays 0 rather than becoming 41.
    EXPECT_EQ(db.RemoteDatabaseHandle(), 0u);
    EXPECT_EQ(db.Directory(), "");
    EXPECT_TRUE(RequestsOf(REQUEST_OPENDATADIR).empty());
    EXPECT_EQ(&Open("schule", false, true), &db);
    EXPECT_EQ(db.UseCount(), 2);
}

TEST_F(RemoteDatabaseTest, RefusedOpenRaisesTheServersErrorAndRegistersNothing) {
    StartServer([](const RemoteTestRequest& r, RemoteTestReply& reply) {
        // Returning false for other codes lets the login succeed, so that only the open itself is
        // refused.
        if (r.Code != REQUEST_OPENDATADIR) return false;
        reply = RemoteTestReply::Error(KXDB_OSEACCES, {kxtest::ItemText(""), kxtest::ItemText("Schule")});
        return true;
    });
    EXPECT_EQ(CodeOf([&] { Open("Schule"); }), KXDB_OSEACCES);
    std::uint32_t n = 0;
    TKXDBSessionDatabase* database = nullptr;
    // A search starting at 0 finds no entry, which shows that the failed open left no
    // half-registered database behind in the session.
    EXPECT_FALSE(session.GetNextDatabase(n, database));
}

TEST_F(RemoteDatabaseTest, TableNamesAndTableExistsAskTheServerWithTheDatabaseHandle) {
    StartServer([](const RemoteTestRequest& r, RemoteTestReply& reply) {
        if (r.Code == REQUEST_GETTABLENAMES) {
            // The reply is a 32-bit count followed by that many names, here 3 and three texts.
            reply = RemoteTestReply::Ok({kxtest::ItemU32(3), kxtest::ItemText("schueler"),
                                         kxtest::ItemText("klassen"), kxtest::ItemText("kurse")});
            return true;
        }
        if (r.Code == REQUEST_TABLEEXISTS) {
            // Item 0 is the database handle and item 1 the table name. The at() calls throw on a
            // request with too few items instead of reading past its end.
            const std::string name(r.Items.at(1).begin(), r.Items.at(1).end());
            reply = RemoteTestReply::Ok({kxtest::ItemU8(name == "klassen" ? 1 : 0)});
            return true;
        }
        return false;
    });
    TKXDBDatabaseManager& db = Open("Schule");
    // The old entry must be gone afterwards: GetTableNames replaces the list and does not append
    // to it.
    std::vector<std::string> names{"stale"};
    db.GetTableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"schueler", "klassen", "kurse"}));
    EXPECT_TRUE(db.TableExists("klassen", false, false));
    EXPECT_FALSE(db.TableExists("lehrer", false, false));
    // Both requests must name the database by the handle from the open reply, 41, as their first
    // item.
    for (std::uint16_t code : {REQUEST_GETTABLENAMES, REQUEST_TABLEEXISTS}) {
        const auto sent = RequestsOf(code);
        ASSERT_FALSE(sent.empty()) << code;
        EXPECT_EQ(sent[0].Items.at(0), kxtest::ItemU32(41)) << code;
    }
}

TEST_F(RemoteDatabaseTest, NameCountBeyondTheReplyFailsInsteadOfReadingOn) {
    StartServer([](const RemoteTestRequest& r, RemoteTestReply& reply) {
        if (r.Code != REQUEST_GETTABLENAMES) return false;
        // The count claims 2147483647 names but only one follows. The client has to notice the end
        // of the reply and report KXDB_UNCOMPRESS.
        reply = RemoteTestReply::Ok({kxtest::ItemU32(0x7FFFFFFF), kxtest::ItemText("schueler")});
        return true;
    });
    TKXDBDatabaseManager& db = Open("Schule");
    std::vector<std::string> names;
    EXPECT_EQ(CodeOf([&] { db.GetTableNames(names); }), KXDB_UNCOMPRESS);
}

TEST_F(RemoteDatabaseTest, ClosingTellsTheServerAndSwallowsALostLink) {
    // Captured by reference, so the test can let the first close succeed and make a later one lose
    // its link without restarting the server.
    bool dropClose = false;
    StartServer([&](const RemoteTestRequest& r, RemoteTestReply& reply) {
        if (r.Code != REQUEST_CLOSEDATADIR || !dropClose) return false;
        reply = RemoteTestReply::With(RemoteTestReply::Drop);
        return true;
    });
    TKXDBDatabaseManager& first = Open("Schule");
    // This second open raises the use count to 2, so the first close below only lowers it and the
    // next one is the last use.
    Open("Schule");
    session.CloseDataDir(&first, false);  // still used once: nothing sent
    EXPECT_TRUE(RequestsOf(REQUEST_CLOSEDATADIR).empty());
    session.CloseDataDir(&first, false);
    auto sent = RequestsOf(REQUEST_CLOSEDATADIR);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Items, (std::vector<Bytes>{kxtest::ItemU32(41)}));

    dropClose = true;
    TKXDBDatabaseManager& second = Open("Archiv");
    // A close that gets no answer must not throw, and the entry must still leave the session, as
    // the search below confirms.
    EXPECT_NO_THROW(session.CloseDataDir(&second, false));
    std::uint32_t n = 0;
    TKXDBSessionDatabase* database = nullptr;
    EXPECT_FALSE(session.GetNextDatabase(n, database));
}

TEST_F(RemoteDatabaseTest, ProgressAndLogCallbacksArriveBeforeTheReply) {
    StartServer([](const RemoteTestRequest& r, RemoteTestReply& reply) {
        if (r.Code != REQUEST_GETTABLENAMES) return false;
        reply = RemoteTestReply::Ok({kxtest::ItemU32(1), kxtest::ItemText("schueler")});
        // Messages in Before go out ahead of the reply. A callback is packed like an error with
        // the code KXDB_REMOTECALLBACK, and its first item selects the kind: 4 reaches OnProgress
        // with a text and a percentage, 5 reaches OnLog with a line.
        reply.Before.push_back(RemoteTestReply::Error(
            KXDB_REMOTECALLBACK, {kxtest::ItemU16(4), kxtest::ItemText("Sichern schueler"), kxtest::ItemU32(50)}));
        reply.Before.push_back(
            RemoteTestReply::Error(KXDB_REMOTECALLBACK, {kxtest::ItemU16(5), kxtest::ItemText("schueler gesichert")}));
        reply.Before.push_back(RemoteTestReply::Error(
            KXDB_REMOTECALLBACK, {kxtest::ItemU16(4), kxtest::ItemText("Sichern fertig"), kxtest::ItemU32(100)}));
        return true;
    });
    TKXDBDatabaseManager& db = Open("Schule");
    std::vector<std::string> events;
    // Both handlers write to the same list, so the check below also covers the order between
    // progress and log messages.
    db.OnProgress = [&](const std::string& text, std::int32_t percent) {
        events.push_back(text + " " + std::to_string(percent));
    };
    db.OnLog = [&](const std::string& line) { events.push_back("log: " + line); };
    std::vector<std::string> names;
    db.GetTableNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"schueler"}));
    EXPECT_EQ(events, (std::vector<std::string>{"Sichern schueler 50", "log: schueler gesichert",
                                                "Sichern fertig 100"}));
    // No answer went back for these callbacks.
    EXPECT_TRUE(RequestsOf(REQUEST_CALLBACKRESPONSE).empty());
}

TEST_F(RemoteDatabaseTest, AFailingHandlerOrAShortCallbackLeavesTheLinkInStep) {
    // Numbers the table name requests. The first is answered with a log line, a short progress
    // callback and Zeile 1; the second with a short callback and Zeile 2; the third with Zeile 3
    // alone.
    int calls = 0;
    StartServer([&calls](const RemoteTestRequest& r, RemoteTestReply& reply) {
        if (r.Code != REQUEST_GETTABLENAMES) return false;
        ++calls;
        reply = RemoteTestReply::Ok({kxtest::ItemU32(1), kxtest::ItemText("reply " + std::to_string(calls))});
        if (calls == 1)
            reply.Before.push_back(
                RemoteTestReply::Error(KXDB_REMOTECALLBACK, {kxtest::ItemU16(5), kxtest::ItemText("erste Zeile")}));
        if (calls <= 2)  // a progress callback without its percentage
            reply.Before.push_back(
                RemoteTestReply::Error(KXDB_REMOTECALLBACK, {kxtest::ItemU16(4), kxtest::ItemText("kaputt")}));
        reply.Before.push_back(RemoteTestReply::Error(
            KXDB_REMOTECALLBACK, {kxtest::ItemU16(5), kxtest::ItemText("Zeile " + std::to_string(calls))}));
        return true;
    });
    TKXDBDatabaseManager& db = Open("Schule");
    std::vector<std::string> lines;
    db.OnLog = [&](const std::string& line) {
        lines.push_back(line);
        if (line == "erste Zeile") throw std::runtime_error("handler refused");
    };
    std::vector<std::string> names;
    // This exchange fails twice, first in the handler and then on the short callback. The first
    // failure is the one that reaches the caller, with its own exception type.
    EXPECT_THROW(db.GetTableNames(names), std::runtime_error);
    // The server's remaining messages were read with the first request, so
    // each later request gets its own reply and no left-over callback.
    EXPECT_EQ(CodeOf([&] { db.GetTableNames(names); }), KXDB_UNCOMPRESS);
    names.clear();
    db.GetTableNames(names);
    // The text holds the request number, so a reply left over from an earlier exchange would show
    // up here as reply 1 or reply 2.
    EXPECT_EQ(names, (std::vector<std::string>{"reply 3"}));
    // After a failure no further callback of that exchange reaches a handler.
    EXPECT_EQ(lines, (std::vector<std::string>{"erste Zeile", "Zeile 3"}));
}

TEST_F(RemoteDatabaseTest, BackupAndRestoreRunOnTheServerWithItsLogAndProgress) {
    StartServer([](const RemoteTestRequest& r, RemoteTestReply& reply) {
        if (r.Code == REQUEST_BACKUP || r.Code == REQUEST_RESTORE) {
            reply = RemoteTestReply::Ok({kxtest::ItemU8(1)});
            reply.Before.push_back(RemoteTestReply::Error(
                KXDB_REMOTECALLBACK, {kxtest::ItemU16(4), kxtest::ItemText("schueler"), kxtest::ItemU32(100)}));
            reply.Before.push_back(
                RemoteTestReply::Error(KXDB_REMOTECALLBACK, {kxtest::ItemU16(5), kxtest::ItemText("fertig")}));
            return true;
        }
        if (r.Code == REQUEST_BACKUPINFO) {
            double when = 46000.5;
            std::uint64_t bits = 0;
            // The time travels as the 64 raw bits of the double. Copying with memcpy gets them
            // without breaking the aliasing rules, as a pointer cast would.
            std::memcpy(&bits, &when, sizeof(bits));
            // Layout of the reply: a result byte, the description, the time bits, the table count
            // and then the names.
            reply = RemoteTestReply::Ok({kxtest::ItemU8(1), kxtest::ItemText("Halbjahr"), kxtest::ItemU64(bits),
                                         kxtest::ItemU32(2), kxtest::ItemText("schueler"),
                                         kxtest::ItemText("klassen")});
            return true;
        }
        return false;
    });
    TKXDBDatabaseManager& db = Open("Schule");
    std::vector<std::string> events;
    db.OnProgress = [&](const std::string& text, std::int32_t percent) {
        events.push_back(text + " " + std::to_string(percent));
    };
    db.OnLog = [&](const std::string& line) { events.push_back("log: " + line); };

    // The two flags differ on purpose, so that mixing them up would show. True and false here
    // appear at the end of the request as 0 and then 1, after the level 6 and the counted table
    // list.
    EXPECT_TRUE(db.Backup("sicherung.bak", "Halbjahr", true, false, {"schueler", "klassen"}, 6));
    auto sent = RequestsOf(REQUEST_BACKUP);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Items,
              (std::vector<Bytes>{kxtest::ItemU32(41), kxtest::ItemText("sicherung.bak"), kxtest::ItemText("Halbjahr"),
                                  kxtest::ItemU8(6), kxtest::ItemU32(2), kxtest::ItemText("schueler"),
                                  kxtest::ItemText("klassen"), kxtest::ItemU8(0), kxtest::ItemU8(1)}));

    std::string description;
    std::vector<std::string> tables{"stale"};
    double created = 0;
    EXPECT_TRUE(db.GetBackupInfo("sicherung.bak", description, tables, created));
    EXPECT_EQ(description, "Halbjahr");
    EXPECT_EQ(tables, (std::vector<std::string>{"schueler", "klassen"}));
    EXPECT_DOUBLE_EQ(created, 46000.5);

    EXPECT_TRUE(db.Restore("sicherung.bak", {"schueler"}, false, true));
    sent = RequestsOf(REQUEST_RESTORE);
    ASSERT_EQ(sent.size(), 1u);
    // The flags false and true likewise arrive as 1 and then 0, behind the handle, the file name
    // and the counted table list.
    EXPECT_EQ(sent[0].Items, (std::vector<Bytes>{kxtest::ItemU32(41), kxtest::ItemText("sicherung.bak"),
                                                 kxtest::ItemU32(1), kxtest::ItemText("schueler"), kxtest::ItemU8(1),
                                                 kxtest::ItemU8(0)}));
    // Backup and restore add two events each. The backup info request in between adds none,
    // because its reply has no callbacks in front of it.
    EXPECT_EQ(events, (std::vector<std::string>{"schueler 100", "log: fertig", "schueler 100", "log: fertig"}));
}

}  // namespace remote_database_test
}  // namespace
