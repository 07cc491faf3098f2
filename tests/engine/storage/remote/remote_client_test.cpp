// The remote session client against a loopback server: framing, compression,
// encryption, connect, login, session requests, ping, reconnect and the
// failures of a broken, stalled or dropped link.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/os_services.h"
#include "engine/storage/core/engine_manager.h"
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
namespace remote_client_test {

// A port on 127.0.0.1 on which nobody listens.
int ClosedLoopbackPort() {
    // Binding with port 0, left so by the zeroed address, lets the system pick a free port;
    // getsockname reads it back and close releases it. The port stays closed just as long as no
    // other process takes it before the test connects.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    // The address holds the port in network byte order, while SetRemotePort takes it in host
    // order.
    return ntohs(a.sin_port);
}

// Ties a session to a server in the same process. A test first changes the options, then calls
// StartServer, then Connect or ConnectAndLogin, and sends requests through Exchange. What arrived
// at the server is read back with LastRequest or from the server itself.
class RemoteClientTest : public ::testing::Test {
protected:
    // Starts the server with the handler (default: the well-behaved server).
    void StartServer(RemoteTestServer::Handler handler = nullptr) {
        // The handler reads the options anew at each request, so a changed version or user takes
        // effect at once. The encryption password is different: the server receives it when it is
        // built, so it must be set before StartServer.
        if (!handler) handler = [this](const RemoteTestRequest& r) { return kxtest::DefaultRemoteReply(r, options); };
        server = std::make_unique<RemoteTestServer>(std::move(handler), options.EncryptionPassword);
        session.SetRemote(true);
        client().SetRemoteAddress("127.0.0.1");
        // The port is known once the server exists, so the client is set up after it.
        client().SetRemotePort(server->Port());
        client().SetRemoteTimeout(5);
    }
    TKXDBRemoteClient& client() { return session.RemoteClient(); }
    // Takes the credentials from the options, which are the ones the default handler accepts.
    // Tests of refused logins set their own instead.
    void ConnectAndLogin() {
        client().SetRemoteUser(options.User);
        client().SetRemotePassword(options.Password);
        client().Connect();
        client().Login();
    }
    // One request with the given items; returns the reply's items read as
    // byte strings (count given).
    void Exchange(std::uint16_t code, const std::vector<Bytes>& items) {
        // The guard stays in force over the whole exchange, so building the request, sending it
        // and checking the reply are not mixed with another request on the same client.
        TKXDBRemoteRequestGuard guard(client());
        // Brings a dropped link back before the request is built; it throws EKXDBAbort if a
        // reconnect was declined for good.
        client().CheckConnected(true);
        client().SetRequestCode(code);
        client().BeginRequest();
        // Each item travels behind a length of four bytes, so nine bytes of data make a payload of
        // 13.
        for (const Bytes& b : items) client().WriteRequestData(b.data(), static_cast<std::uint32_t>(b.size()));
        client().EndRequest();
        client().ExchangeRequest();
        // Turns an error code in the reply into an exception. On success the reply stays in the
        // client, and the test then takes its items in order with ReadReplyString, ReadReplyValue
        // or ReadReplyData.
        client().CheckReplyError();
    }
    // Runs through the whole list so that the latest match wins, which matters when a setting was
    // sent several times. With no match the result is whatever the call before left in the member,
    // or an empty request at first.
    RemoteTestRequest LastRequest(std::uint16_t code) {
        for (const auto& r : server->Requests())
            if (r.Code == code) last = r;
        return last;
    }

    kxtest::RemoteTestServerOptions options;
    // The session is built on the engine and must be destroyed before it, so the engine is
    // declared first.
    TKXDBEngineManager engine;
    TKXDBSessionManager session{engine};
    // Declared last: the server stops before the session goes.
    std::unique_ptr<RemoteTestServer> server;
    RemoteTestRequest last;
};

// ---- Request names ----------------------------------------------------------------------

TEST(RemoteRequestNames, KnownCodesHaveTheirNamesUnknownOnesNone) {
    // Codes without a name give an empty string, not an error. The rows cover gaps between known
    // codes (2 and 455) and the largest 16-bit value.
    const struct {
        std::uint16_t code;
        const char* name;
    } cases[] = {
        {0, "REQUEST_CONNECTPARAMS"},   {1, "REQUEST_PING"},          {41, "REQUEST_DELALLMEMTABLES"},
        {451, "REQUEST_TABLESIZE"},     {1171, "REQUEST_GETMAINTHREADCACHESIZE"},
        {1360, "REQUEST_DELETERECORDBLOCK"}, {2, ""}, {455, ""}, {65535, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TKXDBEngineManager::GetRequestName(c.code), c.name) << c.code;
}

// ---- Connect -----------------------------------------------------------------------------

TEST_F(RemoteClientTest, ConnectReadsTheFieldsTheServerVersionCarries) {
    // The fields of the connect reply grew with the server version: 41000 sends neither of the
    // last two, 42300 the number, 44800 the number and the text. A field the server does not send
    // must read as 0 or empty.
    const struct {
        std::int64_t version;
        std::uint32_t extra;
        const char* text;
    } cases[] = {{41000, 0, ""}, {42300, 5, ""}, {44800, 5, "srv-token"}};
    for (const auto& c : cases) {
        options.Version = c.version;
        StartServer();
        client().Connect();
        EXPECT_TRUE(client().Connected());
        EXPECT_EQ(client().SessionID(), 77u);
        EXPECT_EQ(client().ServerVersion(), c.version);
        EXPECT_EQ(client().ServerExtra(), c.extra);
        EXPECT_EQ(client().ServerText(), c.text);
        // The link is closed before its server is destroyed, so that the next round starts
        // disconnected and connects to the port of a new server.
        client().Disconnect();
        server.reset();
    }
}

TEST_F(RemoteClientTest, ConnectRequestCarriesVersionEncryptionIdentityAndThreadInPlainText) {
    StartServer();
    // Switched on so that the second item is 1, and to show that this request goes out in plain
    // text even then.
    client().SetRemoteEncryption(true);
    client().Connect();
    const RemoteTestRequest r = LastRequest(REQUEST_CONNECTPARAMS);
    ASSERT_EQ(r.Items.size(), 4u);
    // The version the client reports of itself; the reconnect request begins with the same item.
    EXPECT_EQ(r.Items[0], kxtest::ItemU64(44800));
    EXPECT_EQ(r.Items[1], kxtest::ItemU8(1));
    const std::string identity(r.Items[2].begin(), r.Items[2].end());
    // Computer name and process id are joined without a separator, the id in decimal digits.
    EXPECT_EQ(identity, OSComputerName() + std::to_string(OSCurrentProcessID()));
    // The thread item is checked by its size alone.
    EXPECT_EQ(r.Items[3].size(), 4u);
    // The link requests are never enciphered: the raw bytes are the header.
    EXPECT_EQ(Bytes(r.Raw.begin(), r.Raw.begin() + 27), r.Header);
    EXPECT_EQ(0, std::memcmp(r.Raw.data(), engine.SignatureDigest().data(), 16));
}

TEST_F(RemoteClientTest, ConnectToAClosedPortRaisesConnectErrorWithTheRemoteName) {
    // StartServer is not used here, so the session is made remote and pointed at the closed port
    // by hand.
    session.SetRemote(true);
    client().SetRemoteAddress("127.0.0.1");
    client().SetRemotePort(ClosedLoopbackPort());
    TKXDBErrorContext raised;
    EXPECT_EQ(CodeOf([&] { client().Connect(); }, &raised), KXDB_REMOTECONNECT);
    EXPECT_EQ(raised.RemoteAddress, "127.0.0.1");
    // Its value differs between systems, so the test asks just for something other than zero.
    EXPECT_NE(raised.RemoteErrorCode, 0);  // the transport's error number
    EXPECT_FALSE(client().Connected());
}

TEST_F(RemoteClientTest, ConnectRefusedByTheServerRaisesItsCodeAndDisconnects) {
    // This handler refuses each request, the connect request included. The TCP link is already
    // open when the refusal arrives, so the client has to close it again.
    StartServer([](const RemoteTestRequest&) { return RemoteTestReply::Error(KXDB_REMOTEMAXCONNECT); });
    EXPECT_EQ(CodeOf([&] { client().Connect(); }), KXDB_REMOTEMAXCONNECT);
    EXPECT_FALSE(client().Connected());
}

// ---- Framing, compression, encryption ------------------------------------------------------

TEST_F(RemoteClientTest, TotalSizeIsHeaderPlusPayloadRoundedToEight) {
    StartServer();
    client().Connect();
    Exchange(REQUEST_GETTABLENAMES, {Bytes(9, 0xAB)});  // payload 4 + 9 = 13
    const RemoteTestRequest r = LastRequest(REQUEST_GETTABLENAMES);
    EXPECT_EQ(r.PayloadSize, 13u);
    // The header has 27 bytes and 27 + 13 = 40 is a multiple of eight already, so no padding is
    // added. An empty payload would be padded from 27 to 32.
    EXPECT_EQ(r.TotalSize, 40u);
    EXPECT_EQ(r.Raw.size(), 40u);
    ASSERT_EQ(r.Items.size(), 1u);
    EXPECT_EQ(r.Items[0], Bytes(9, 0xAB));
}

TEST_F(RemoteClientTest, CompressionLevelDependsOnPayloadSizeAndServerVersion) {
    // With a client level of 6, servers of version 41100 and 44800 get a byte chosen by payload
    // size: 60 up to 16 bytes, 61 from 17 to 1024, and 6 above that. The rows 16/17 and 1024/1025
    // pin both borders. A 41000 server gets 6 even for ten bytes.
    const struct {
        std::int64_t version;
        std::size_t payload;
        std::uint8_t byte;
    } cases[] = {
        {44800, 10, 60}, {44800, 500, 61}, {44800, 5000, 6}, {41100, 16, 60}, {41100, 17, 61},
        {41100, 1024, 61}, {41100, 1025, 6}, {41000, 10, 6}, {41000, 500, 6},
    };
    for (const auto& c : cases) {
        options.Version = c.version;
        StartServer();
        client().SetRemoteCompression(6);
        client().Connect();
        // The payload includes the four length bytes of the item, so a payload of 17 needs 13
        // bytes of data. No row may go below 4, or the subtraction would wrap.
        Bytes data(c.payload - 4);
        // A repeating pattern shrinks well when compressed, yet a lost or moved byte still shows
        // in the comparison.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 7);
        Exchange(REQUEST_GETTABLENAMES, {data});
        const RemoteTestRequest r = LastRequest(REQUEST_GETTABLENAMES);
        EXPECT_EQ(r.Compression, c.byte) << c.version << "/" << c.payload;
        ASSERT_EQ(r.Items.size(), 1u);
        EXPECT_EQ(r.Items[0], data);
        // With byte 60 the payload travels uncompressed, so its size on the wire is known exactly.
        // For the other values it depends on the compressor and is not checked.
        if (c.byte == 60) {
            EXPECT_EQ(r.PayloadSize, c.payload);
        }
        client().Disconnect();
        server.reset();
    }
}

TEST_F(RemoteClientTest, CompressedRepliesAreDecompressed) {
    StartServer([this](const RemoteTestRequest& r) {
        // Connect must still work, so just the request under test gets the special reply. Many
        // handlers below follow this pattern.
        if (r.Code != REQUEST_GETTABLENAMES) return kxtest::DefaultRemoteReply(r, options);
        RemoteTestReply reply = RemoteTestReply::Ok({kxtest::ItemText(std::string(3000, 'x')), kxtest::ItemU32(42)});
        reply.CompressionLevel = 9;
        return reply;
    });
    client().Connect();
    Exchange(REQUEST_GETTABLENAMES, {});
    // Items come out in the order in which the server wrote them, each read moving on to the next.
    EXPECT_EQ(client().ReadReplyString(), std::string(3000, 'x'));
    EXPECT_EQ(client().ReadReplyValue<std::uint32_t>(), 42u);
}

TEST_F(RemoteClientTest, EncryptionLeavesSignatureSizeAndTheShortTailReadable) {
    StartServer([this](const RemoteTestRequest& r) {
        if (r.Code != REQUEST_GETTABLENAMES) return kxtest::DefaultRemoteReply(r, options);
        return RemoteTestReply::Ok({kxtest::ItemText("Schueler"), kxtest::ItemText("Klassen")});
    });
    client().SetRemoteEncryption(true);
    client().Connect();
    // The header fills bytes 0 to 26, the item length 27 to 30 and the data 31 to 39. The last
    // four bytes of the message are therefore 6, 0xA7, 0xB8 and 0xC9, the ones that must appear
    // unchanged at its end.
    const Bytes data = {1, 2, 3, 4, 5, 6, 0xA7, 0xB8, 0xC9};  // payload 13, total 40
    Exchange(REQUEST_GETTABLENAMES, {data});
    const RemoteTestRequest r = LastRequest(REQUEST_GETTABLENAMES);
    ASSERT_TRUE(r.Enciphered);
    ASSERT_EQ(r.Raw.size(), 40u);
    EXPECT_EQ(0, std::memcmp(r.Raw.data(), engine.SignatureDigest().data(), 16));
    // A receiver needs the total size before it can collect and decipher the message, so these
    // four bytes stay readable.
    EXPECT_EQ(kxtest::LE32(r.Raw.data() + 16), 40u);
    // Bytes 20..35 are enciphered, the last 4 (40 - 20 = 20 = 2 blocks + 4)
    // travel as they are.
    EXPECT_NE(Bytes(r.Raw.begin() + 20, r.Raw.begin() + 27), Bytes(r.Header.begin() + 20, r.Header.end()));
    EXPECT_EQ(Bytes(r.Raw.end() - 4, r.Raw.end()), Bytes(data.end() - 4, data.end()));
    ASSERT_EQ(r.Items.size(), 1u);
    EXPECT_EQ(r.Items[0], data);
    // The enciphered reply is read back.
    EXPECT_EQ(client().ReadReplyString(), "Schueler");
    EXPECT_EQ(client().ReadReplyString(), "Klassen");
}

TEST_F(RemoteClientTest, EncryptionPasswordIsASettingFixedWhileConnected) {
    // The client's default must match the one in the server options, because other tests switch
    // encryption on without setting a password.
    EXPECT_EQ(session.RemoteClient().RemoteEncryptionPassword(), "quarrymints");
    // Must come before StartServer, which hands the password to the server's constructor.
    options.EncryptionPassword = "Kreide-und-Tafel";
    StartServer();
    client().SetRemoteEncryptionPassword("Kreide-und-Tafel");
    client().SetRemoteEncryption(true);
    ConnectAndLogin();
    EXPECT_TRUE(client().LoggedIn());
    // While connected, both setters are ignored without an error. If they took effect, the two
    // ends would use different keys in the middle of a link.
    client().SetRemoteEncryptionPassword("anderes");
    client().SetRemoteEncryption(false);
    EXPECT_EQ(client().RemoteEncryptionPassword(), "Kreide-und-Tafel");
    EXPECT_TRUE(client().RemoteEncryption());
    // Still understood by the server with the old key.
    session.SetLockWaitTime(250);
    EXPECT_EQ(kxtest::ItemValue(LastRequest(REQUEST_SESSIONPARAMS).Items.at(3)), 250u);
}

TEST_F(RemoteClientTest, WrongEncryptionPasswordIsNotUnderstoodByTheServer) {
    StartServer();  // server keeps the default key
    client().SetRemoteEncryptionPassword("falsch");
    client().SetRemoteEncryption(true);
    client().SetRemoteUser(options.User);
    client().SetRemotePassword(options.Password);
    // Connect succeeds in spite of the wrong key, since the link requests are not enciphered. The
    // mismatch comes to light at the login.
    client().Connect();
    // The server cannot read what was enciphered with another key.
    const std::uint16_t code = CodeOf([&] { client().Login(); });
    // Either outcome is accepted: the server refuses the login, or the link breaks over a message
    // it cannot read.
    EXPECT_TRUE(code == KXDB_REMOTEINVLOGIN || code == KXDB_REMOTECOMMLOST) << code;
    EXPECT_FALSE(client().LoggedIn());
}

// ---- Login -----------------------------------------------------------------------------------

TEST_F(RemoteClientTest, LoginSendsEncipheredCredentialsAndLogsIn) {
    StartServer();
    ConnectAndLogin();
    EXPECT_TRUE(client().LoggedIn());
    const RemoteTestRequest r = LastRequest(REQUEST_LOGIN);
    ASSERT_EQ(r.Items.size(), 2u);
    // Both texts and two more bytes, rounded up to a multiple of eight: a user of 5 and a password
    // of 8 characters give 15, sent as 16.
    const std::size_t expected = (options.User.size() + options.Password.size() + 2 + 7) / 8 * 8;
    EXPECT_EQ(kxtest::ItemValue(r.Items[0]), expected);
    EXPECT_EQ(r.Items[1].size(), expected);
    // Not in clear although RemoteEncryption is off.
    const std::string wire(r.Items[1].begin(), r.Items[1].end());
    EXPECT_EQ(wire.find(options.Password), std::string::npos);
    // The message as a whole is not enciphered, so the credentials must have been enciphered on
    // their own.
    EXPECT_FALSE(r.Enciphered);
}

TEST_F(RemoteClientTest, RefusedLoginAsksTheLoginEventAndClearsTheCredentials) {
    StartServer();
    client().SetRemoteUser(options.User);
    // The user is right and the password wrong, so the first login request is refused and the
    // client turns to the event.
    client().SetRemotePassword("falsch");
    int asked = 0;
    client().OnRemoteLogin = [&](std::string& user, std::string& password) {
        ++asked;
        // The refused user name is already wiped when the event runs, so the event starts from an
        // empty one and not from the failed attempt.
        EXPECT_TRUE(user.empty());
        user = options.User;
        password = options.Password;
        // Returning true tells the client to try again with the values filled in here; false would
        // abort the login.
        return true;
    };
    client().Connect();
    client().Login();
    EXPECT_TRUE(client().LoggedIn());
    EXPECT_EQ(asked, 1);
    // What the event supplied is used for the login but not stored as a setting, so both stay
    // empty even after success.
    EXPECT_TRUE(client().RemoteUser().empty());
    EXPECT_TRUE(client().RemotePassword().empty());
}

TEST_F(RemoteClientTest, ThirdRefusalRaisesInvalidLoginAndDisconnects) {
    StartServer();
    int asked = 0;
    // No credentials are set in advance, so the event is asked before each login request: three
    // questions and three refusals, then the error without a fourth question.
    client().OnRemoteLogin = [&](std::string& user, std::string& password) {
        ++asked;
        user = "gast";
        password = "falsch";
        return true;
    };
    client().Connect();
    EXPECT_EQ(CodeOf([&] { client().Login(); }), KXDB_REMOTEINVLOGIN);
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(client().LoggedIn());
    EXPECT_FALSE(client().Connected());
    // The list also shows that the client neither reconnects nor sends a logout after the last
    // refusal.
    EXPECT_EQ(server->Codes(),
              (std::vector<std::uint16_t>{REQUEST_CONNECTPARAMS, REQUEST_LOGIN, REQUEST_LOGIN, REQUEST_LOGIN}));
}

TEST_F(RemoteClientTest, LoginWithoutCredentialsOrDeclinedEventAborts) {
    StartServer();
    client().Connect();
    // With no credentials and no event there is nothing to send. The login ends with an abort
    // instead of an error code, and the link is closed.
    EXPECT_THROW(client().Login(), EKXDBAbort);
    EXPECT_FALSE(client().Connected());
    // An event that returns false leads to the same abort as having no event.
    client().OnRemoteLogin = [](std::string&, std::string&) { return false; };
    EXPECT_THROW(client().Login(), EKXDBAbort);
    EXPECT_FALSE(client().LoggedIn());
}

TEST_F(RemoteClientTest, OtherLoginErrorRaisesTheServerCodeWithItsTexts) {
    StartServer([this](const RemoteTestRequest& r) {
        if (r.Code != REQUEST_LOGIN) return kxtest::DefaultRemoteReply(r, options);
        // The reply carries a single text and no position. The client must accept that: the first
        // text goes to the user, and the rest stay unset.
        return RemoteTestReply::Error(KXDB_REMOTENOLOGIN, {kxtest::ItemText("sekretariat")});
    });
    TKXDBErrorContext raised;
    EXPECT_EQ(CodeOf([&] { ConnectAndLogin(); }, &raised), KXDB_REMOTENOLOGIN);
    EXPECT_EQ(raised.User, "sekretariat");
    // An error during login closes the link, unlike an error reply to a later request, after which
    // the client stays connected.
    EXPECT_FALSE(client().Connected());
}

// ---- Session requests -------------------------------------------------------------------------

TEST_F(RemoteClientTest, SessionParametersAreSentAndResentWhenASettingChanges) {
    StartServer();
    ConnectAndLogin();
    // Each of these four setters sends the whole set of six parameters again, so the last request
    // holds the result of all of them.
    session.SetForceBufferFlush(true);  // resends while logged in
    session.SetLockRetryCount(7);
    session.SetLockProtocol(lpOptimistic);
    session.SetProgressSteps(10);
    const RemoteTestRequest r = LastRequest(REQUEST_SESSIONPARAMS);
    ASSERT_EQ(r.Items.size(), 6u);
    // Width in bytes and value of each item on the wire. Items 1 and 3 were not set here and show
    // the defaults 0 and 100; item 3 is the lock wait time.
    const std::size_t sizes[] = {1, 1, 1, 2, 1, 2};
    const std::uint64_t values[] = {1, 0, 7, 100, lpOptimistic, 10};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r.Items[i].size(), sizes[i]) << i;
        EXPECT_EQ(kxtest::ItemValue(r.Items[i]), values[i]) << i;
    }
    const auto codes = server->Codes();
    // Four setters give four requests, so the login itself sends none.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), REQUEST_SESSIONPARAMS), 4);
}

TEST_F(RemoteClientTest, ReplyErrorCarriesTheServerTextsAndPosition) {
    StartServer([this](const RemoteTestRequest& r) {
        if (r.Code != REQUEST_SESSIONPARAMS) return kxtest::DefaultRemoteReply(r, options);
        std::vector<Bytes> items;
        // The position of a text decides the field it lands in: user, database, table, field and
        // index come first and the event is the eighth. Swapping two texts here would fill the
        // wrong fields.
        for (const char* t : {"u", "Schule", "Schueler", "Name", "ByName", "msg", "proc", "evt"})
            items.push_back(kxtest::ItemText(t));
        // The position follows the eight texts as two 32-bit numbers, column before line.
        items.push_back(kxtest::ItemU32(12));  // column
        items.push_back(kxtest::ItemU32(3));   // line
        return RemoteTestReply::Error(KXDB_KEYVIOL, items);
    });
    ConnectAndLogin();
    TKXDBErrorContext raised;
    EXPECT_EQ(CodeOf([&] { client().SendSessionParams(); }, &raised), KXDB_KEYVIOL);
    // No item of the reply holds the address; the client adds its own.
    EXPECT_EQ(raised.RemoteAddress, "127.0.0.1");
    EXPECT_EQ(raised.Database, "Schule");
    EXPECT_EQ(raised.Table, "Schueler");
    EXPECT_EQ(raised.Field, "Name");
    EXPECT_EQ(raised.Index, "ByName");
    EXPECT_EQ(raised.Event, "evt");
    EXPECT_EQ(raised.Column, 12);
    EXPECT_EQ(raised.Line, 3);
    EXPECT_TRUE(client().Connected());  // a server error is no link failure
}

TEST_F(RemoteClientTest, PasswordOperationsOfARemoteSessionGoToTheServer) {
    StartServer();
    ConnectAndLogin();
    // Each of the three calls sends a request of its own, and the server receives the password as
    // a text item.
    session.AddPassword("Zeugnis2024");
    session.RemovePassword("Zeugnis2024");
    session.RemoveAllPasswords();
    EXPECT_EQ(session.ActivePasswordCount(), 0);
    EXPECT_EQ(LastRequest(REQUEST_ADDPASSWORD).Items, std::vector<Bytes>{kxtest::ItemText("Zeugnis2024")});
    EXPECT_EQ(LastRequest(REQUEST_DELPASSWORD).Items, std::vector<Bytes>{kxtest::ItemText("Zeugnis2024")});
    EXPECT_TRUE(LastRequest(REQUEST_DELALLPASSWORDS).Items.empty());
    // A request without items has an empty payload; there is not even a count in it.
    EXPECT_EQ(LastRequest(REQUEST_DELALLPASSWORDS).PayloadSize, 0u);
}

TEST_F(RemoteClientTest, SessionGoesRemoteOnlyWhileDisconnected) {
    StartServer();
    EXPECT_EQ(session.GetRemoteName(), "127.0.0.1");
    client().Connect();
    // Ignored without an error while the link is up, so a connected session cannot turn local
    // under an open link.
    session.SetRemote(false);
    EXPECT_TRUE(session.IsRemote());
    client().Disconnect();
    session.SetRemote(false);
    EXPECT_FALSE(session.IsRemote());
    EXPECT_EQ(session.GetRemoteName(), "");
    // The address from StartServer is still set, so the result shows that the host name goes
    // before the address.
    client().SetRemoteHost("schulserver");
    session.SetRemote(true);
    EXPECT_EQ(session.GetRemoteName(), "schulserver");
}

// ---- Reading replies -----------------------------------------------------------------------------

TEST_F(RemoteClientTest, ReplyItemsBeyondTheReplyOrTheBufferRaiseUncompress) {
    StartServer([this](const RemoteTestRequest& r) {
        if (r.Code != REQUEST_GETTABLENAMES) return kxtest::DefaultRemoteReply(r, options);
        return RemoteTestReply::Ok({kxtest::ItemU64(9), kxtest::ItemU32(1)});
    });
    client().Connect();
    Exchange(REQUEST_GETTABLENAMES, {});
    std::uint8_t small[4];
    // The item has eight bytes and the buffer four. The client raises an error and neither cuts
    // the value short nor writes past the buffer.
    EXPECT_EQ(CodeOf([&] { client().ReadReplyData(small, sizeof(small)); }), KXDB_UNCOMPRESS);  // 8 > 4
    // A new exchange gives a fresh reply, so what follows does not depend on where the failed read
    // stopped.
    Exchange(REQUEST_GETTABLENAMES, {});
    EXPECT_EQ(client().ReadReplyValue<std::uint64_t>(), 9u);
    EXPECT_EQ(client().ReadReplyValue<std::uint32_t>(), 1u);
    EXPECT_EQ(CodeOf([&] { client().ReadReplyString(); }), KXDB_UNCOMPRESS);  // past the end
}

// ---- Broken, stalled and dropped links ----------------------------------------------------------

TEST_F(RemoteClientTest, BadSignatureEndsTheLinkWithCommLostAfterOneReconnect) {
    StartServer([this](const RemoteTestRequest& r) {
        // The same bad reply comes each time, so sending the request again cannot help and the
        // retry has to end.
        if (r.Code != REQUEST_GETTABLENAMES) return kxtest::DefaultRemoteReply(r, options);
        return RemoteTestReply::With(RemoteTestReply::BadSignature);
    });
    client().Connect();
    TKXDBErrorContext raised;
    EXPECT_EQ(CodeOf([&] { Exchange(REQUEST_GETTABLENAMES, {}); }, &raised), KXDB_REMOTECOMMLOST);
    EXPECT_EQ(raised.RemoteAddress, "127.0.0.1");
    EXPECT_FALSE(client().Connected());
    // The client reconnects once and repeats the request. The second bad signature ends the
    // exchange with the error, not with another reconnect.
    EXPECT_EQ(server->Codes(), (std::vector<std::uint16_t>{REQUEST_CONNECTPARAMS, REQUEST_GETTABLENAMES,
                                                           REQUEST_RECONNECT, REQUEST_GETTABLENAMES}));
}

TEST_F(RemoteClientTest, DroppedLinkIsReconnectedAndTheRequestSentAgain) {
    for (auto action : {RemoteTestReply::Drop, RemoteTestReply::DropMidReply}) {
        // The handler runs on the server's side while the test waits, hence the atomic. It refers
        // to this local, so the server must be destroyed before the loop round ends.
        std::atomic<int> seen{0};
        StartServer([&, action](const RemoteTestRequest& r) {
            if (r.Code != REQUEST_GETTABLENAMES) return kxtest::DefaultRemoteReply(r, options);
            // The first request loses its link, either without a reply or in the middle of one;
            // the repeated one is answered.
            if (seen++ == 0) return RemoteTestReply::With(action);
            return RemoteTestReply::Ok({kxtest::ItemText("Schueler")});
        });
        int asked = 0;
        // goOn arrives as true, so an event that leaves it alone agrees to the reconnect.
        client().OnRemoteReconnect = [&](bool& goOn, bool&) {
            ++asked;
            EXPECT_TRUE(goOn);
        };
        client().Connect();
        Exchange(REQUEST_GETTABLENAMES, {kxtest::ItemText("Schule")});
        EXPECT_EQ(client().ReadReplyString(), "Schueler");
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(server->Connections(), 2);
        const RemoteTestRequest rc = LastRequest(REQUEST_RECONNECT);
        // The reconnect names the old session by its id and returns the text received from the
        // connect reply. This way the server can find the session again without a new login.
        ASSERT_EQ(rc.Items.size(), 6u);
        EXPECT_EQ(rc.Items[0], kxtest::ItemU64(44800));
        EXPECT_EQ(rc.Items[1], kxtest::ItemU32(77));  // the session id of the connect reply
        EXPECT_EQ(rc.Items[5], kxtest::ItemText("srv-token"));
        // The same request went again on the new link.
        const auto requests = server->Requests();
        EXPECT_EQ(requests.back().Code, REQUEST_GETTABLENAMES);
        // The second connection must carry the same item, which shows that the request survived
        // the reconnect unchanged.
        EXPECT_EQ(requests.back().Connection, 2);
        EXPECT_EQ(requests.back().Items, std::vector<Bytes>{kxtest::ItemText("Schule")});
        client().Disconnect();
        server.reset();
    }
}

TEST_F(RemoteClientTest, DeclinedReconnectRaisesCommLostAndStopAskingSticks) {
    StartServer([this](const RemoteTestRequest& r) {
        if (r.Code != REQUEST_GETTABLENAMES) return kxtest::DefaultRemoteReply(r, options);
        return RemoteTestReply::With(RemoteTestReply::Drop);
    });
    int asked = 0;
    client().OnRemoteReconnect = [&](bool& goOn, bool& stopAsking) {
        ++asked;
        // One answer with two effects: goOn = false ends this request, and stopAsking = true makes
        // the refusal last for later ones.
        goOn = false;
        stopAsking = true;
    };
    client().Connect();
    EXPECT_EQ(CodeOf([&] { Exchange(REQUEST_GETTABLENAMES, {}); }), KXDB_REMOTECOMMLOST);
    EXPECT_TRUE(client().ReconnectDeclined());
    // The client does not ask again, so the counter below stays at 1, and no second connection is
    // opened.
    EXPECT_THROW(client().CheckConnected(true), EKXDBAbort);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(server->Connections(), 1);
}

TEST_F(RemoteClientTest, StalledServerTimesOutUnlessTheTimeoutEventWaits) {
    StartServer([this](const RemoteTestRequest& r) {
        if (r.Code != REQUEST_GETTABLENAMES) return kxtest::DefaultRemoteReply(r, options);
        RemoteTestReply reply = RemoteTestReply::Ok({kxtest::ItemU8(1)});
        // The delay is longer than the timeout set below, so the wait runs out at least once
        // before the reply arrives.
        reply.DelayMs = 1600;
        return reply;
    });
    client().Connect();
    // Shortened after Connect, so that connecting still has the longer time from StartServer.
    client().SetRemoteTimeout(1);
    // Without the event: the link is dropped and the request aborted, no
    // reconnect.
    EXPECT_EQ(CodeOf([&] { Exchange(REQUEST_GETTABLENAMES, {}); }), KXDB_REMOTECOMMLOST);
    EXPECT_FALSE(client().Connected());
    EXPECT_EQ(server->Connections(), 1);
    // With an event that goes on waiting the late reply is read.
    int timeouts = 0;
    client().OnRemoteTimeout = [&](bool& goOn) {
        // goOn arrives as false here, the opposite of the reconnect event: unless the handler sets
        // it, the client gives up waiting.
        EXPECT_FALSE(goOn);
        ++timeouts;
        goOn = true;
    };
    Exchange(REQUEST_GETTABLENAMES, {});  // reconnects first (CheckConnected)
    EXPECT_EQ(client().ReadReplyValue<std::uint8_t>(), 1);
    EXPECT_GE(timeouts, 1);
}

TEST_F(RemoteClientTest, BrokenReplyFramingEndsTheLink) {
    // Each size breaks another rule: the first is a multiple of eight but far beyond the 48 bytes
    // sent, 20 is smaller than the header of 27, and 41 is not a multiple of eight.
    const std::uint32_t sizes[] = {0xFFFFFFF8u, 20u, 41u};
    for (std::uint32_t total : sizes) {
        StartServer([&, total](const RemoteTestRequest& r) {
            if (r.Code != REQUEST_GETTABLENAMES) return kxtest::DefaultRemoteReply(r, options);
            RemoteTestReply reply = RemoteTestReply::With(RemoteTestReply::RawMessage);
            reply.Raw.assign(48, 0);
            const auto& sig = TKXDBEngineManager::DefaultSignatureDigest();
            // The signature is correct, so the client gets past it and has to reject the message
            // for its size.
            std::memcpy(reply.Raw.data(), sig.data(), 16);
            const Bytes t = kxtest::ItemU32(total);
            std::memcpy(reply.Raw.data() + 16, t.data(), 4);
            return reply;
        });
        // Declining the reconnect ends the exchange at the first broken reply; otherwise the
        // request would be sent a second time.
        client().OnRemoteReconnect = [](bool& goOn, bool&) { goOn = false; };
        client().Connect();
        EXPECT_EQ(CodeOf([&] { Exchange(REQUEST_GETTABLENAMES, {}); }), KXDB_REMOTECOMMLOST) << total;
        EXPECT_FALSE(client().Connected());
        server.reset();
    }
}

TEST_F(RemoteClientTest, PayloadSizeBeyondTheMessageEndsTheLink) {
    StartServer([this](const RemoteTestRequest& r) {
        if (r.Code != REQUEST_GETTABLENAMES) return kxtest::DefaultRemoteReply(r, options);
        RemoteTestReply reply = RemoteTestReply::Ok({kxtest::ItemU8(1)});
        // The total size remains true and just the payload size is wrong. A client that believed
        // it would read beyond the message.
        reply.PayloadSizeLie = 1000;
        return reply;
    });
    client().OnRemoteReconnect = [](bool& goOn, bool&) { goOn = false; };
    client().Connect();
    EXPECT_EQ(CodeOf([&] { Exchange(REQUEST_GETTABLENAMES, {}); }), KXDB_REMOTECOMMLOST);
}

// ---- Callbacks --------------------------------------------------------------------------------

TEST_F(RemoteClientTest, ServerCallbacksAreAnsweredBeforeTheReply) {
    // Carries the handler through the dialogue: the request is answered with callback 0, the first
    // response with callback 7, and the second response with the real reply.
    int step = 0;
    StartServer([&](const RemoteTestRequest& r) {
        if (r.Code == REQUEST_GETTABLENAMES) {
            step = 1;
            // A callback comes in place of the reply, marked by its error code, with its kind as
            // first item. Kind 0 makes the client run the password event.
            return RemoteTestReply::Error(KXDB_REMOTECALLBACK, {kxtest::ItemU16(0)});
        }
        if (r.Code == REQUEST_CALLBACKRESPONSE && step == 1) {
            step = 2;
            // Kind 7 reports progress: text, value, and the initial state of the flag that the
            // event may change.
            return RemoteTestReply::Error(KXDB_REMOTECALLBACK, {kxtest::ItemU16(7), kxtest::ItemText("Import"),
                                                               kxtest::ItemU32(40), kxtest::ItemU8(1)});
        }
        if (r.Code == REQUEST_CALLBACKRESPONSE) return RemoteTestReply::Ok({kxtest::ItemText("fertig")});
        return kxtest::DefaultRemoteReply(r, options);
    });
    int passwordAsked = 0;
    session.SetPasswordEvent([&] {
        ++passwordAsked;
        return true;
    });
    std::string progressText;
    std::int32_t progressValue = 0;
    client().OnRemoteProcedureProgress = [&](const std::string& text, std::int32_t value, bool& goOn) {
        progressText = text;
        progressValue = value;
        // Asks the server to stop; the client sends this back as 0 in its second response.
        goOn = false;
    };
    client().Connect();
    // Both callbacks are answered inside this one call. The caller sees just the final reply.
    Exchange(REQUEST_GETTABLENAMES, {});
    EXPECT_EQ(client().ReadReplyString(), "fertig");
    EXPECT_EQ(passwordAsked, 1);
    EXPECT_EQ(progressText, "Import");
    EXPECT_EQ(progressValue, 40);
    std::vector<Bytes> answers;
    for (const auto& r : server->Requests())
        if (r.Code == REQUEST_CALLBACKRESPONSE) answers.push_back(r.Items.at(0));
    // One answer per callback, in order: 1 because the password event returned true, 0 because the
    // progress event cleared its flag.
    EXPECT_EQ(answers, (std::vector<Bytes>{kxtest::ItemU8(1), kxtest::ItemU8(0)}));
}

// ---- Ping, logout --------------------------------------------------------------------------------

TEST_F(RemoteClientTest, PingSendsAnEmptyRequestAndAwaitsNoReply) {
    StartServer();
    ConnectAndLogin();
    client().Ping();
    // Ping returns without waiting for the server, so the test has to wait for the third request
    // after connect and login.
    ASSERT_TRUE(server->WaitForRequests(3, 2000));
    const RemoteTestRequest r = LastRequest(REQUEST_PING);
    EXPECT_EQ(r.Code, REQUEST_PING);
    EXPECT_EQ(r.PayloadSize, 0u);
    // 27 bytes of header and no payload, rounded up to the next multiple of eight.
    EXPECT_EQ(r.TotalSize, 32u);
    EXPECT_FALSE(client().PingPending());
    // The next exchange gets its own reply, not one for the ping.
    session.SetLockWaitTime(300);
    EXPECT_EQ(server->Codes().back(), REQUEST_SESSIONPARAMS);
}

TEST_F(RemoteClientTest, PingReconnectsSilentlyWhenTheLinkIsDown) {
    StartServer();
    ConnectAndLogin();
    int asked = 0;
    client().OnRemoteReconnect = [&](bool&, bool&) { ++asked; };
    // The login stays valid on the server's side: the ping comes back with a reconnect request and
    // no second login.
    client().Disconnect();
    client().Ping();
    ASSERT_TRUE(server->WaitForRequests(4, 2000));
    EXPECT_EQ(server->Codes(), (std::vector<std::uint16_t>{REQUEST_CONNECTPARAMS, REQUEST_LOGIN,
                                                           REQUEST_RECONNECT, REQUEST_PING}));
    // A ping has no user waiting for it, so the reconnect event is not asked, unlike in a normal
    // exchange.
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(client().Connected());
}

TEST_F(RemoteClientTest, PingThreadSendsPingsWhileLoggedInUntilTurnedOff) {
    StartServer();
    client().SetRemotePing(true);
    client().SetRemotePingInterval(1);
    // Switching the ping on is not enough; its thread starts with the login.
    EXPECT_FALSE(client().PingRunning());  // not logged in yet
    ConnectAndLogin();
    EXPECT_TRUE(client().PingRunning());
    ASSERT_TRUE(server->WaitForRequests(3, 4000));
    EXPECT_EQ(server->Codes().at(2), REQUEST_PING);
    client().SetRemotePing(false);
    // Checked right after the setter, so the thread must have ended by the time the setter
    // returns.
    EXPECT_FALSE(client().PingRunning());
}

TEST_F(RemoteClientTest, LogoutSendsLogoutAndDisconnects) {
    StartServer();
    // Switched on so that the logout has a running ping thread to stop.
    client().SetRemotePing(true);
    ConnectAndLogin();
    client().Logout();
    EXPECT_FALSE(client().LoggedIn());
    EXPECT_FALSE(client().Connected());
    EXPECT_FALSE(client().PingRunning());
    ASSERT_TRUE(server->WaitForRequests(3, 2000));
    EXPECT_EQ(server->Codes().back(), REQUEST_LOGOUT);
    // The second call must not reach the server, so the count below stays at three: connect, login
    // and logout.
    client().Logout();  // not logged in: nothing
    EXPECT_EQ(server->Requests().size(), 3u);
}

// ---- Buffers, progress and trace ---------------------------------------------------------------

TEST_F(RemoteClientTest, LargeRequestArrivesWholeWithProgressAndBuffersShrinkAfterUnlock) {
    StartServer();
    client().Connect();
    std::vector<std::int32_t> percents;
    client().OnRemoteSendProgress = [&](std::int64_t, std::int32_t p) { percents.push_back(p); };
    Bytes big(300000);
    // Neighbouring bytes differ, so a piece that is lost or shifted by a few bytes shows up in the
    // comparison.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31);
    Exchange(REQUEST_GETTABLENAMES, {big});
    EXPECT_EQ(LastRequest(REQUEST_GETTABLENAMES).Items, std::vector<Bytes>{big});
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    // The percentages may repeat on the way up, but 100 is reported exactly once, at the end.
    EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), 1);
    // The guard in Exchange is gone by now. The request needed over 300000 bytes, and the buffers
    // must have shrunk again instead of staying at that size.
    EXPECT_LE(client().RequestCapacity(), KXDB_REMOTE_BUFFER_STEP);
    EXPECT_LE(client().ReplyCapacity(), KXDB_REMOTE_BUFFER_STEP);
}

TEST_F(RemoteClientTest, TraceReportsConnectRequestReplyAndDisconnect) {
    StartServer();
    std::vector<TKXDBRemoteTrace> traces;
    // The test sets both the switch and the event before connecting, so that the connect is traced
    // too.
    client().SetRemoteTrace(true);
    client().OnRemoteTrace = [&](const TKXDBRemoteTrace& t) { traces.push_back(t); };
    client().Connect();
    client().Disconnect();
    // Disconnect adds a single entry of its own and no request, so the whole link gives four.
    ASSERT_EQ(traces.size(), 4u);
    EXPECT_EQ(traces[0].Kind, rtConnect);
    EXPECT_EQ(traces[0].RemotePort, server->Port());
    EXPECT_EQ(traces[1].Kind, rtRequest);
    EXPECT_EQ(traces[1].RequestName, "REQUEST_CONNECTPARAMS");
    // More than the 27 bytes of the header, so the size counts the payload as well.
    EXPECT_GT(traces[1].RequestSize, 27u);
    EXPECT_EQ(traces[2].Kind, rtReply);
    // Zero is the code of a reply without an error.
    EXPECT_EQ(traces[2].ReplyCode, 0);
    EXPECT_GT(traces[2].ReplySize, 27u);
    EXPECT_EQ(traces[3].Kind, rtDisconnect);
}

}  // namespace remote_client_test
}  // namespace
