// What a remote cursor cannot do: each such operation, called through the
// cursor's public method, raises the request error naming the request and
// the server, sends nothing, and leaves the cursor open.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "remote_cursor_fixture.h"
#include "support/engine_errors.h"

using namespace kxdb;

namespace {

// Both tests note the number of requests the server has seen, make a call that must fail, and
// compare the number again. An unchanged number shows that the refusal happens on the client,
// before anything goes over the link.
class RemoteCursorUnsupportedTest : public kxtest::RemoteCursorFixture {};

struct UnsupportedCase {
    // The text the raised error must carry as its message; it also labels the case in a failure
    // report.
    const char* request;
    // Gets the cursor, a database for the methods that need a target, and a record buffer for the
    // searches.
    std::function<void(TKXDBCursor&, TKXDBDatabaseManager&, std::vector<std::uint8_t>&)> call;
};

// One cursor goes through all nine cases in turn, so a refusal that closed or upset it would make
// a later case fail.
TEST_F(RemoteCursorUnsupportedTest, EachRaisesTheRequestErrorAndSendsNothing) {
    CreatePupils({{1, "Albers"}, {2, "Becker"}});
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    // The buffer can be sized just after the open, when the cursor knows its record size.
    std::vector<std::uint8_t> record(c->RecordSize());
    c->InitRecord(record.data());
    const std::uint32_t handle = c->RemoteHandle();

    // The two searches report the method's name, the other cases the name of the request.
    const std::vector<UnsupportedCase> cases = {
        {"FindRecord", [](TKXDBCursor& x, TKXDBDatabaseManager&, auto& r) { x.FindRecord(r.data(), nullptr); }},
        {"FindNearestKey", [](TKXDBCursor& x, TKXDBDatabaseManager&, auto& r) { x.FindNearestKey(r.data(), 1); }},
        {"REQUEST_REMOVEINDEX", [](TKXDBCursor& x, TKXDBDatabaseManager&, auto&) { x.RemoveIndex(1, false, false); }},
        {"REQUEST_REBUILDPRIMARYINDEX", [](TKXDBCursor& x, TKXDBDatabaseManager&, auto&) { x.RebuildPrimaryIndex(); }},
        {"REQUEST_WRITEBLOBS", [](TKXDBCursor& x, TKXDBDatabaseManager&, auto&) { x.WriteBlobs(); }},
        {"REQUEST_RENAMETOBACKUP", [](TKXDBCursor& x, TKXDBDatabaseManager&, auto&) { x.RenameToBackup(); }},
        {"REQUEST_MOVETABLEFILES",
         [](TKXDBCursor& x, TKXDBDatabaseManager& d, auto&) { x.MoveTableFiles(d, "Anderswo"); }},
        {"REQUEST_BACKUPINDEXFILE", [](TKXDBCursor& x, TKXDBDatabaseManager& d, auto&) { x.BackupIndexFile(d); }},
        {"REQUEST_FINISHINDEXBACKUP",
         [](TKXDBCursor& x, TKXDBDatabaseManager& d, auto&) { x.FinishIndexBackup(d, true, true); }},
    };
    for (const UnsupportedCase& test : cases) {
        SCOPED_TRACE(test.request);
        // Counted anew for each case, because creating and opening the cursor have already sent
        // requests.
        const std::size_t sent = server->Requests().size();
        TKXDBErrorContext raised;
        EXPECT_EQ(kxtest::CodeOf([&] { test.call(*c, *remoteDb, record); }, &raised), KXDB_REMOTEINVREQUEST);
        EXPECT_EQ(raised.Message, test.request);
        EXPECT_EQ(raised.Table, "Schueler");
        EXPECT_FALSE(raised.RemoteAddress.empty());
        EXPECT_EQ(server->Requests().size(), sent);
    }

    // The cursor stays open on the same server cursor and closes as usual.
    EXPECT_TRUE(c->Active());
    EXPECT_EQ(c->RemoteHandle(), handle);
    c->Destroy();
    // Destroy was called on an open cursor, so the single close request comes from Destroy itself.
    EXPECT_EQ(RequestsOf(REQUEST_CLOSECURSOR).size(), 1u);
}

TEST_F(RemoteCursorUnsupportedTest, CallbackFilterIsRefusedBeforeTheServerIsAsked) {
    CreatePupils({{1, "Albers"}});
    StartRemote();
    TKXDBCursor* c = OpenRemoteCursor("Schueler");
    const std::size_t sent = server->Requests().size();
    TKXDBErrorContext raised;
    // A callback is a function in the client's process, which a server cannot call. It accepts
    // every record, so the refusal cannot depend on what it answers.
    const TKXDBFilterCallback accept = [](void*, TKXDBCursor&, std::uint16_t, std::int32_t, const std::uint8_t*) {
        return true;
    };
    EXPECT_EQ(kxtest::CodeOf([&] { c->AddFilter("", nullptr, false, nullptr, accept, false, false, false, false); },
                             &raised),
              KXDB_INVALIDFILTER);
    EXPECT_EQ(raised.Message, "callback filters cannot be used with a remote session");
    EXPECT_EQ(server->Requests().size(), sent);
    // The refused filter must not stay in the cursor's list.
    EXPECT_EQ(c->FilterCount(), 0u);
    c->Destroy();
}

}  // namespace
