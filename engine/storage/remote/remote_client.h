#pragma once
// The client half of a remote session: message framing, compression and
// encryption, connect, login, reconnect, logout, the keep-alive ping and the
// session parameters.
//
// A session that is remote owns one TKXDBRemoteClient; every operation of the
// session then builds a request, exchanges it with the database server and
// reads the reply back, in this order:
//   Lock; CheckConnected(ask); SetRequestCode; BeginRequest; items;
//   EndRequest; ExchangeRequest; CheckReplyError; reply items; Unlock.
// TKXDBRemoteRequestGuard does Lock and Unlock (also on failure).
//
// Message layout (requests and replies alike, integers little-endian):
//   0  16  engine signature digest
//   16  4  total size (27 + payload size rounded up to a multiple of 8)
//   20  1  compression byte
//   21  2  request code / result code
//   23  4  payload size (after compression)
//   27     payload, then zero padding up to the total size
// The payload is a sequence of items: a 4-byte length and that many bytes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/storage/core/hooks.h"
#include "engine/base/sync.h"
#include "engine/storage/remote/remote_requests.h"
#include "engine/storage/remote/remote_socket.h"

namespace kxdb {

class TKXDBEngineManager;
class TKXDBSessionManager;
class TKXDBPingThread;

// The default of RemoteEncryptionPassword: the one place the built-in
// transport password is written down. Sessions start with it and may be given
// another.
inline constexpr const char* KXDB_DEFAULT_REMOTE_ENCRYPTION_PASSWORD = "quarrymints";
inline constexpr const char* KXDB_DEFAULT_REMOTE_ADDRESS = "127.0.0.1";
constexpr std::int32_t KXDB_DEFAULT_REMOTE_PORT = 12005;
// The engine version this client announces to the server.
constexpr std::int64_t KXDB_REMOTE_CLIENT_VERSION = 44800;
// Kinds of the server callbacks that arrive before a reply.
constexpr std::uint16_t KXDB_REMOTE_CALLBACK_PASSWORD = 0;
constexpr std::uint16_t KXDB_REMOTE_CALLBACK_PROGRESS = 4;
constexpr std::uint16_t KXDB_REMOTE_CALLBACK_LOG = 5;
constexpr std::uint16_t KXDB_REMOTE_CALLBACK_PROCEDURE_PROGRESS = 7;

constexpr std::size_t KXDB_REMOTE_HEADER_SIZE = 27;
// Buffers grow in steps of this size, sockets are written and read in
// pieces of at most this size, and Unlock shrinks the buffers back to it.
constexpr std::size_t KXDB_REMOTE_BUFFER_STEP = 65536;
// Largest message (and largest decompressed payload) the client accepts; a
// reply announcing more is broken. Replies are read as their bytes arrive, so
// a wrong size never makes the client allocate before the data is there.
constexpr std::size_t KXDB_REMOTE_MAX_MESSAGE_SIZE = 256u * 1024u * 1024u;

// The silent abort of an operation the user declined (a reconnect or login
// refused, a time-out not continued). Exchanges turn it into
// KXDB_REMOTECOMMLOST.
class EKXDBAbort : public std::runtime_error {
public:
    EKXDBAbort() : std::runtime_error("Operation aborted") {}
};

enum TKXDBRemoteTraceKind : std::uint8_t {
    rtConnect = 0,
    rtReconnect = 1,
    rtDisconnect = 2,
    rtRequest = 3,
    rtReply = 4,
};

// One trace record. Texts are cut to 255 characters; fields that mean
// nothing for the kind are 0 or empty.
struct TKXDBRemoteTrace {
    double DateTime = 0;
    TKXDBRemoteTraceKind Kind = rtConnect;
    std::uint32_t ElapsedMilliseconds = 0;
    bool RemoteEncryption = false;
    std::uint8_t RemoteCompression = 0;
    std::string RemoteHost;
    std::string RemoteAddress;
    std::int32_t RemotePort = 0;
    std::string RemoteService;
    std::string RemoteUser;
    std::uint16_t RequestCode = 0;
    std::string RequestName;
    std::uint32_t RequestSize = 0;
    std::uint16_t ReplyCode = 0;
    std::string ReplyError;
    std::uint32_t ReplySize = 0;
};

// Events of the session component.
// Login: user and password may be filled in; false stops the login.
using TKXDBRemoteLoginEvent = std::function<bool(std::string& user, std::string& password)>;
// Reconnect: continue starts true; stopAsking makes every later reconnect
// abort without asking.
using TKXDBRemoteReconnectEvent = std::function<void(bool& continueReconnect, bool& stopAsking)>;
// Time-out while waiting for a reply: continue starts false.
using TKXDBRemoteTimeoutEvent = std::function<void(bool& continueWaiting)>;
using TKXDBRemoteProgressEvent = std::function<void(std::int64_t bytes, std::int32_t percent)>;
using TKXDBRemoteTraceEvent = std::function<void(const TKXDBRemoteTrace& trace)>;
using TKXDBRemoteProcedureProgressEvent =
    std::function<void(const std::string& text, std::int32_t value, bool& continueProcedure)>;

class TKXDBRemoteClient {
public:
    explicit TKXDBRemoteClient(TKXDBSessionManager& session);
    // Stops the ping and disconnects (no logout).
    ~TKXDBRemoteClient();
    TKXDBRemoteClient(const TKXDBRemoteClient&) = delete;
    TKXDBRemoteClient& operator=(const TKXDBRemoteClient&) = delete;

    TKXDBSessionManager& SessionManager() const { return *session_; }
    TKXDBEngineManager& EngineManager() const;

    // ---- Settings ----------------------------------------------------------

    const std::string& RemoteHost() const { return remoteHost_; }
    void SetRemoteHost(const std::string& v) { remoteHost_ = v; }
    const std::string& RemoteAddress() const { return remoteAddress_; }
    void SetRemoteAddress(const std::string& v) { remoteAddress_ = v; }
    std::int32_t RemotePort() const { return remotePort_; }
    void SetRemotePort(std::int32_t v) { remotePort_ = v; }
    const std::string& RemoteService() const { return remoteService_; }
    void SetRemoteService(const std::string& v) { remoteService_ = v; }
    const std::string& RemoteUser() const { return remoteUser_; }
    void SetRemoteUser(const std::string& v) { remoteUser_ = v; }
    const std::string& RemotePassword() const { return remotePassword_; }
    void SetRemotePassword(const std::string& v) { remotePassword_ = v; }
    bool RemoteEncryption() const { return remoteEncryption_; }
    // Changes nothing while connected.
    void SetRemoteEncryption(bool v);
    const std::string& RemoteEncryptionPassword() const { return remoteEncryptionPassword_; }
    // Changes nothing while connected.
    void SetRemoteEncryptionPassword(const std::string& v);
    std::uint8_t RemoteCompression() const { return remoteCompression_; }
    // 0..9; larger values are stored as 9.
    void SetRemoteCompression(std::uint8_t v) { remoteCompression_ = v > 9 ? 9 : v; }
    // Seconds to wait for data of a reply before asking OnRemoteTimeout.
    std::uint32_t RemoteTimeout() const { return remoteTimeout_; }
    void SetRemoteTimeout(std::uint32_t seconds) { remoteTimeout_ = seconds; }
    bool RemotePing() const { return remotePing_; }
    // Starts or stops the ping thread when logged in. Call it without holding
    // the request lock: stopping waits for the ping thread, which takes it.
    void SetRemotePing(bool v);
    std::uint32_t RemotePingInterval() const { return remotePingInterval_; }
    // Seconds (at least 1); restarts a running ping.
    void SetRemotePingInterval(std::uint32_t seconds);
    bool RemoteTrace() const { return remoteTrace_; }
    void SetRemoteTrace(bool v) { remoteTrace_ = v; }

    // RemoteHost when set, else RemoteAddress.
    std::string GetRemoteName() const;

    // ---- Link state ----------------------------------------------------------

    bool Connected() const { return connected_; }
    bool LoggedIn() const { return loggedIn_; }
    bool Connecting() const { return connecting_; }
    std::uint32_t SessionID() const { return sessionID_; }
    std::int64_t ServerVersion() const { return serverVersion_; }
    std::uint32_t ServerExtra() const { return serverExtra_; }
    const std::string& ServerText() const { return serverText_; }
    bool ReconnectDeclined() const { return reconnectDeclined_; }
    bool PingPending() const { return pingPending_; }
    bool PingRunning() const { return pingThread_ != nullptr; }

    // ---- Events -----------------------------------------------------------------

    TKXDBRemoteLoginEvent OnRemoteLogin;
    TKXDBRemoteReconnectEvent OnRemoteReconnect;
    TKXDBRemoteTimeoutEvent OnRemoteTimeout;
    TKXDBRemoteProgressEvent OnRemoteSendProgress;
    TKXDBRemoteProgressEvent OnRemoteReceiveProgress;
    TKXDBRemoteTraceEvent OnRemoteTrace;
    TKXDBRemoteProcedureProgressEvent OnRemoteProcedureProgress;

    // ---- Link -------------------------------------------------------------------

    // Opens the link and exchanges the connect parameters. 11280 when the
    // socket cannot be opened; a refusing reply raises the server's code.
    void Connect();
    // Asks OnRemoteReconnect (when assigned), then reconnects silently.
    // Aborts (EKXDBAbort) when declined.
    void Reconnect();
    // Logs in with RemoteUser/RemotePassword or what OnRemoteLogin supplies;
    // connects first when needed. Starts the ping when RemotePing is on.
    void Login();
    // Sends the logout (no reply) and disconnects; errors are swallowed.
    void Logout();
    void Disconnect();
    // Sends the session's ForceBufferFlush, StrictChangeDetection,
    // LockRetryCount, LockWaitTime, LockProtocol and ProgressSteps.
    void SendSessionParams();
    // One keep-alive ping as the ping thread sends it (under the request
    // lock, no reply awaited, one silent reconnect on failure); every error
    // is swallowed.
    void Ping();

    // ---- Building and reading messages -------------------------------------------

    void Lock();
    // Leaves the request lock and shrinks both buffers to 65,536 bytes.
    void Unlock();
    // When the link is down: reconnect (asking OnRemoteReconnect when ask is
    // set); connect when the session was never connected.
    void CheckConnected(bool ask);
    void SetRequestCode(std::uint16_t code) { requestCode_ = code; }
    std::uint16_t GetRequestCode() const { return requestCode_; }
    std::uint16_t GetReplyCode() const { return replyCode_; }
    // The kind of the server callback the last reply carried when that
    // callback was left to the caller (the read position is after it).
    std::uint16_t GetCallbackKind() const { return callbackKind_; }
    // Empty payload; the write position just after the header.
    void BeginRequest();
    void WriteRequestData(const void* data, std::uint32_t length);
    void WriteRequestString(const std::string& text);
    template <class T>
    void WriteRequestValue(T value) {
        std::uint8_t bytes[sizeof(T)];
        auto u = static_cast<std::make_unsigned_t<T>>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::uint8_t>(u >> (8 * i));
        WriteRequestData(bytes, sizeof(T));
    }
    void WriteRequestBool(bool value) { WriteRequestValue<std::uint8_t>(value ? 1 : 0); }
    // Compresses, frames and enciphers the request.
    void EndRequest();
    // Sends the framed request; on failure disconnects and raises 11276.
    void TransmitRequest();
    // Waits for and reads the reply, answering server callbacks.
    void ReceiveReply();
    // TransmitRequest and ReceiveReply with one reconnect and resend after a
    // failure; a user's abort becomes 11276.
    void ExchangeRequest();
    // Reads the next item into buffer and returns its length. 15002 when the
    // item runs past the end of the reply or is longer than capacity.
    std::size_t ReadReplyData(void* buffer, std::size_t capacity);
    std::vector<std::uint8_t> ReadReplyBytes();
    std::string ReadReplyString();
    // A little-endian integer item of at most sizeof(T) bytes.
    template <class T>
    T ReadReplyValue() {
        std::uint8_t bytes[sizeof(T)] = {};
        ReadReplyData(bytes, sizeof(T));
        std::make_unsigned_t<T> u = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::make_unsigned_t<T>>(bytes[i]) << (8 * i);
        return static_cast<T>(u);
    }
    bool ReadReplyBool() { return ReadReplyValue<std::uint8_t>() != 0; }
    // Raises the reply's error when its code is not 0.
    void CheckReplyError();
    // Reads the server's context texts and raises the reply's code.
    [[noreturn]] void RaiseReplyError();

    // The framed request as it went (or goes) to the socket, and the last
    // request header (27 bytes, before encryption).
    const std::vector<std::uint8_t>& RequestMessage() const { return request_; }
    const std::vector<std::uint8_t>& LastRequestHeader() const { return lastRequestHeader_; }
    std::size_t RequestCapacity() const { return request_.capacity(); }
    std::size_t ReplyCapacity() const { return reply_.capacity(); }

private:
    friend class TKXDBPingThread;

    struct SavedRequest {
        std::vector<std::uint8_t> Message;
        std::uint16_t Code = 0;
        bool Framed = false;
    };

    void OpenSocket(TKXDBRemoteTraceKind kind);
    void MakeRemoteKey();
    void SilentReconnect();
    void ExchangeRaw();  // TransmitRequest + ReceiveReply, no retry
    void ReceiveMessage();
    void ProcessReply();
    bool HandleCallback();
    void SendCallbackResponse(bool answer);
    void SendWithoutReply(std::uint16_t code);
    [[noreturn]] void RaiseCommLost(int error);
    [[noreturn]] void RaiseBrokenReply();
    void Trace(TKXDBRemoteTraceKind kind);
    void EnsureRequestCapacity(std::size_t size);
    SavedRequest SaveRequest() const;
    void RestoreRequest(SavedRequest saved);
    void StartPing();
    void StopPing();
    void PingTick();
    std::string ClientIdentity() const;

    TKXDBSessionManager* session_;

    std::string remoteHost_;
    std::string remoteAddress_ = KXDB_DEFAULT_REMOTE_ADDRESS;
    std::int32_t remotePort_ = KXDB_DEFAULT_REMOTE_PORT;
    std::string remoteService_;
    std::string remoteUser_;
    std::string remotePassword_;
    bool remoteEncryption_ = false;
    std::string remoteEncryptionPassword_ = KXDB_DEFAULT_REMOTE_ENCRYPTION_PASSWORD;
    std::uint8_t remoteCompression_ = 0;
    std::uint32_t remoteTimeout_ = 300;
    bool remotePing_ = false;
    std::uint32_t remotePingInterval_ = 60;
    bool remoteTrace_ = false;

    std::atomic<bool> connected_{false};
    std::atomic<bool> loggedIn_{false};
    bool connecting_ = false;
    std::uint32_t sessionID_ = 0;
    std::int64_t serverVersion_ = 0;
    std::uint32_t serverExtra_ = 0;
    std::string serverText_;
    bool everConnected_ = false;
    bool reconnectDeclined_ = false;
    std::atomic<bool> pingPending_{false};

    TKXDBRemoteSocket socket_;
    TKXDBCryptoContext remoteKey_;
    bool remoteKeyMade_ = false;

    std::uint16_t requestCode_ = 0;
    std::vector<std::uint8_t> request_;  // header + payload (+ padding once framed)
    bool requestFramed_ = false;
    std::vector<std::uint8_t> lastRequestHeader_;
    std::vector<std::uint8_t> reply_;  // header + decompressed payload
    std::size_t readPos_ = 0;
    std::uint16_t replyCode_ = 0;
    std::uint16_t callbackKind_ = 0;
    std::uint32_t lastReceivedSize_ = 0;
    std::uint32_t exchangeStartTick_ = 0;
    int lockDepth_ = 0;  // Lock calls of the thread holding the request lock

    std::unique_ptr<TKXDBThreadTimer> pingTimer_;
    std::unique_ptr<TKXDBPingThread> pingThread_;
};

// Lock and Unlock of a remote client for one request (Unlock also when the
// request fails).
class TKXDBRemoteRequestGuard {
public:
    explicit TKXDBRemoteRequestGuard(TKXDBRemoteClient& client) : client_(client) { client_.Lock(); }
    ~TKXDBRemoteRequestGuard() { client_.Unlock(); }
    TKXDBRemoteRequestGuard(const TKXDBRemoteRequestGuard&) = delete;
    TKXDBRemoteRequestGuard& operator=(const TKXDBRemoteRequestGuard&) = delete;

private:
    TKXDBRemoteClient& client_;
};

}  // namespace kxdb
