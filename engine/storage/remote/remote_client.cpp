/*
 * Client end of the remote protocol: it frames requests, sends them over one socket, and unpacks
 * the replies for reading value by value. A caller takes the request guard, sets the request code,
 * appends values behind a blank header and exchanges; EndRequest compresses, pads and enciphers,
 * and ReceiveReply answers server callbacks before handing back the final reply. Buffers, codes
 * and socket are shared with the ping thread, so the guard must be held from the first write to
 * the last value read. A lost link keeps the session number, which lets ExchangeRequest reconnect
 * and repeat the framed request once. Login connects if needed and starts the ping; Logout stops
 * it before closing the link.
 */
#include "engine/storage/remote/remote_client.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/base/datetime_text.h"
#include "engine/base/os_services.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/base/errors.h"
#include "engine/storage/session/session_manager.h"

namespace kxdb {

namespace {

// Server versions from which the protocol carries more.
constexpr std::int64_t kVersionErrorPosition = 40900;   // column and line of a reply error
constexpr std::int64_t kVersionSmallPayloads = 41100;   // small payloads compressed less
constexpr std::int64_t kVersionServerExtra = 42300;     // 4-byte value in the connect reply
constexpr std::int64_t kVersionServerText = 43800;      // server text in connect and reconnect

// Smallest message: the header rounded up to a multiple of 8.
constexpr std::uint32_t kMinMessageSize = 32;

// Message numbers are stored low byte first, whatever the byte order of the machine: 0x1234
// becomes 34 12.
void PutLE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLE32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t GetLE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t GetLE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Next multiple of 8, with multiples left as they are: 37 gives 44 / 8 * 8 = 40, and 40 gives 47 /
// 8 * 8 = 40.
std::uint32_t RoundUp8(std::uint64_t n) { return static_cast<std::uint32_t>((n + 7) / 8 * 8); }

std::string Short(const std::string& s) { return s.substr(0, 255); }

// Releases the memory of a buffer beyond one step.
void ShrinkBuffer(std::vector<std::uint8_t>& buffer) {
    // The contents go with the memory: a buffer over one step comes back empty, one within a step
    // keeps its bytes. Whoever needs the reply must therefore read it before the outermost Unlock.
    if (buffer.capacity() <= KXDB_REMOTE_BUFFER_STEP) return;
    std::vector<std::uint8_t> fresh;
    fresh.reserve(KXDB_REMOTE_BUFFER_STEP);
    buffer.swap(fresh);
}

// Percentages of a transfer, passed on when they grew by at least the step,
// and 100 once at the end.
class TransferProgress {
public:
    // Keeps a pointer to the caller's event, not a copy, so the event must outlive this object. An
    // inactive transfer or an unset event leaves the pointer null, which turns Update and Finish
    // into no-ops.
    TransferProgress(const TKXDBRemoteProgressEvent& event, bool active, std::int32_t step, std::uint64_t total)
        : event_(active ? &event : nullptr), step_(step < 1 ? 1 : step), total_(total) {
        if (event_ != nullptr && !*event_) event_ = nullptr;
    }
    void Update(std::uint64_t done) {
        if (event_ == nullptr || total_ == 0) return;
        // Whole percent, capped at 100. With a step of 10 and 32 passed on last, 41 is held back
        // and 42 goes out; the first update is passed on whatever its value, because last_ starts
        // at -1.
        const std::int32_t percent = static_cast<std::int32_t>(std::min<std::uint64_t>(done * 100 / total_, 100));
        if (last_ < 0 || percent >= last_ + step_) Pass(done, percent);
    }
    void Finish() {
        // Skipped when Update has already passed on 100, so the end is reported once even if the
        // last step was smaller than the step size.
        if (event_ != nullptr && last_ != 100) Pass(total_, 100);
    }

private:
    void Pass(std::uint64_t done, std::int32_t percent) {
        last_ = percent;
        (*event_)(static_cast<std::int64_t>(done), percent);
    }
    const TKXDBRemoteProgressEvent* event_;
    std::int32_t step_;
    std::uint64_t total_;
    std::int32_t last_ = -1;
};

}  // namespace

// ---------------------------------------------------------------------------
// Ping thread
// ---------------------------------------------------------------------------

// Sleeps on its event; each wake-up (unless terminating) sends one ping.
class TKXDBPingThread final : public TKXDBThread {
public:
    // Started in the constructor body, when client_ and event_ already exist; Execute uses both as
    // soon as the thread runs.
    explicit TKXDBPingThread(TKXDBRemoteClient& client) : TKXDBThread(tpLower), client_(client) { Start(); }
    // The thread has to end before event_ is destroyed. After StopPing this is a second call of
    // Stop, so Stop must bear being called again.
    ~TKXDBPingThread() override { Stop(); }
    void Wake() { event_.Signal(); }
    void Stop() {
        // The flag is set before the signal: Execute then wakes, sees it and leaves. In the other
        // order the thread could go back to sleep and WaitFor would not return.
        Terminate();
        event_.Signal();
        WaitFor();
    }

protected:
    void Execute() override {
        while (!Terminated()) {
            event_.WaitFor();
            // Checked again after the wait, because Stop wakes the thread through the same event
            // as Wake; without it a last ping would be sent during shutdown.
            if (Terminated()) break;
            client_.Ping();
        }
    }

private:
    TKXDBRemoteClient& client_;
    TKXDBEvent event_;
};

// ---------------------------------------------------------------------------
// Creation and settings
// ---------------------------------------------------------------------------

TKXDBRemoteClient::TKXDBRemoteClient(TKXDBSessionManager& session) : session_(&session) {
    // One step is reserved up front, and it is also what Unlock shrinks back to, so ordinary small
    // messages reuse the same memory.
    request_.reserve(KXDB_REMOTE_BUFFER_STEP);
    reply_.reserve(KXDB_REMOTE_BUFFER_STEP);
}

TKXDBRemoteClient::~TKXDBRemoteClient() {
    // The ping thread holds a reference to this object and must be gone before any member is. The
    // socket is closed directly and not through Disconnect, so no trace event is raised during
    // destruction.
    StopPing();
    socket_.Close();
    connected_ = false;
}

TKXDBEngineManager& TKXDBRemoteClient::EngineManager() const { return session_->EngineManager(); }

void TKXDBRemoteClient::SetRemoteEncryption(bool v) {
    // Ignored while connected: the server is told this flag in the connect and reconnect requests,
    // and both directions of the framing depend on it.
    if (!connected_) remoteEncryption_ = v;
}

void TKXDBRemoteClient::SetRemoteEncryptionPassword(const std::string& v) {
    // Ignored while connected, since the key made from the password is in use for the messages of
    // the open link.
    if (!connected_) remoteEncryptionPassword_ = v;
}

void TKXDBRemoteClient::SetRemotePing(bool v) {
    if (v == remotePing_) return;
    // Before a login StartPing does nothing, so the setting is merely stored and Login starts the
    // ping later.
    remotePing_ = v;
    if (v)
        StartPing();
    else
        StopPing();
}

void TKXDBRemoteClient::SetRemotePingInterval(std::uint32_t seconds) {
    if (seconds < 1) seconds = 1;
    if (seconds == remotePingInterval_) return;
    remotePingInterval_ = seconds;
    // The timer gets its interval only when StartPing creates it, so a running ping is stopped and
    // started anew.
    if (pingThread_) {
        StopPing();
        StartPing();
    }
}

std::string TKXDBRemoteClient::GetRemoteName() const { return remoteHost_.empty() ? remoteAddress_ : remoteHost_; }

std::string TKXDBRemoteClient::ClientIdentity() const {
    // Name and process number are joined without a separator: PC7 and 4120 give PC74120. Connect
    // and SilentReconnect both send it.
    return OSComputerName() + std::to_string(OSCurrentProcessID());
}

// ---------------------------------------------------------------------------
// Errors and trace
// ---------------------------------------------------------------------------

void TKXDBRemoteClient::RaiseCommLost(int error) {
    // The link is closed before the error is raised, so whoever catches it finds connected_ false
    // and can reconnect. An error of 0 means there is no system code to record, and the one set
    // earlier stays.
    Disconnect();
    if (error != 0) SetRemoteErrorCode(error);
    TKXDBErrorItems items;
    items.RemoteAddress = GetRemoteName();
    RaiseError(KXDB_REMOTECOMMLOST, items);
}

// A malformed reply is treated as a lost link: after it the position in the byte stream is
// unknown, so nothing further can be read from this socket.
void TKXDBRemoteClient::RaiseBrokenReply() { RaiseCommLost(0); }

void TKXDBRemoteClient::Trace(TKXDBRemoteTraceKind kind) {
    if (!remoteTrace_ || !OnRemoteTrace) return;
    TKXDBRemoteTrace t;
    t.DateTime = EngineNow();
    t.Kind = kind;
    t.RemoteEncryption = remoteEncryption_;
    t.RemoteCompression = remoteCompression_;
    t.RemoteHost = Short(remoteHost_);
    t.RemoteAddress = Short(remoteAddress_);
    t.RemotePort = remotePort_;
    t.RemoteService = Short(remoteService_);
    t.RemoteUser = Short(remoteUser_);
    if (kind == rtRequest || kind == rtReply) {
        // Counted from exchangeStartTick_, which TransmitRequest sets. Answering a server callback
        // is a transmission too, so the reply after it is timed from that answer and not from the
        // first request.
        t.ElapsedMilliseconds = TickDifference(exchangeStartTick_, OSTickCount());
        t.RequestCode = requestCode_;
        t.RequestName = Short(TKXDBEngineManager::GetRequestName(requestCode_));
        t.RequestSize = static_cast<std::uint32_t>(request_.size());
    }
    if (kind == rtReply) {
        t.ReplyCode = replyCode_;
        t.ReplyError = Short(ErrorCodeNameText(replyCode_));
        // Size as received, with header and padding, before decompression; reply_ itself has been
        // unpacked by this time and may be longer or shorter.
        t.ReplySize = lastReceivedSize_;
    }
    OnRemoteTrace(t);
}

// ---------------------------------------------------------------------------
// Request lock and buffers
// ---------------------------------------------------------------------------

void TKXDBRemoteClient::Lock() {
    // The depth is changed only while the lock is held, here after Enter and in Unlock before
    // Leave, so it needs no protection of its own.
    session_->RequestLock().Enter();
    ++lockDepth_;
}

void TKXDBRemoteClient::Unlock() {
    // The lock is re-entrant: only the outermost Unlock releases memory, so an
    // inner request (one made by a callback during an exchange) cannot take
    // the outer one's buffers away.
    if (--lockDepth_ <= 0) {
        lockDepth_ = 0;
        // ShrinkBuffer is about to drop the message, so the framed mark goes with it; otherwise
        // TransmitRequest would take the empty buffer for a finished request.
        if (request_.capacity() > KXDB_REMOTE_BUFFER_STEP) requestFramed_ = false;
        ShrinkBuffer(request_);
        ShrinkBuffer(reply_);
    }
    session_->RequestLock().Leave();
}

void TKXDBRemoteClient::EnsureRequestCapacity(std::size_t size) {
    if (size <= request_.capacity()) return;
    // Rounded up to whole steps, so a message built from many small values is not moved at each
    // one: one byte more than a step reserves two steps.
    const std::size_t steps = (size + KXDB_REMOTE_BUFFER_STEP - 1) / KXDB_REMOTE_BUFFER_STEP;
    request_.reserve(steps * KXDB_REMOTE_BUFFER_STEP);
}

TKXDBRemoteClient::SavedRequest TKXDBRemoteClient::SaveRequest() const {
    // A full copy of the message with its code and framed mark. The reply buffer is not part of
    // it, so a nested exchange still overwrites the reply.
    return SavedRequest{request_, requestCode_, requestFramed_};
}

void TKXDBRemoteClient::RestoreRequest(SavedRequest saved) {
    request_ = std::move(saved.Message);
    requestCode_ = saved.Code;
    requestFramed_ = saved.Framed;
}

// ---------------------------------------------------------------------------
// Building requests
// ---------------------------------------------------------------------------

void TKXDBRemoteClient::BeginRequest() {
    // Leaves room for the header, zeroed; EndRequest fills it in once the sizes are known.
    request_.assign(KXDB_REMOTE_HEADER_SIZE, 0);
    requestFramed_ = false;
}

void TKXDBRemoteClient::WriteRequestData(const void* data, std::uint32_t length) {
    // A framed message is padded and perhaps enciphered, so nothing can be appended to it; the
    // first write after an exchange starts a new request instead.
    if (requestFramed_ || request_.size() < KXDB_REMOTE_HEADER_SIZE) BeginRequest();
    // Each value is stored as a 4-byte length and its bytes, so a 3-byte text takes 7 bytes and an
    // empty one 4. The size limit is checked before the buffer grows. The data must not lie inside
    // request_ itself, since the insertion may move that memory.
    const std::size_t newSize = request_.size() + 4 + length;
    if (newSize > KXDB_REMOTE_MAX_MESSAGE_SIZE) RaiseError(KXDB_INTERNALLIMIT, {.RemoteAddress = GetRemoteName()});
    EnsureRequestCapacity(newSize);
    std::uint8_t len[4];
    PutLE32(len, length);
    request_.insert(request_.end(), len, len + 4);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (length > 0) request_.insert(request_.end(), bytes, bytes + length);
}

void TKXDBRemoteClient::WriteRequestString(const std::string& text) {
    WriteRequestData(text.data(), static_cast<std::uint32_t>(text.size()));
}

void TKXDBRemoteClient::EndRequest() {
    // A request without values, such as a ping or logout, consists of the header alone.
    if (request_.size() < KXDB_REMOTE_HEADER_SIZE) BeginRequest();
    TKXDBEngineManager& engine = EngineManager();
    std::size_t payloadSize = request_.size() - KXDB_REMOTE_HEADER_SIZE;

    // 1. The level applied: newer servers get tiny payloads plain and small
    // ones at level 1.
    const int level = remoteCompression_;
    int effective = level;
    // With level 6 set, a payload of 16 bytes goes plain, one of 17 to 1024 bytes at level 1, and
    // a larger one at level 6. Older servers get the set level at every size.
    if (level > 0 && serverVersion_ >= kVersionSmallPayloads) {
        if (payloadSize <= 16)
            effective = 0;
        else if (payloadSize <= 1024)
            effective = 1;
    }
    // 2.
    if (effective > 0) {
        // Packed into a buffer of its own because the source is request_. The payload behind the
        // header is then replaced, and payloadSize becomes the packed size, which is what the
        // header must state.
        std::vector<std::uint8_t> packed =
            engine.Compress(request_.data() + KXDB_REMOTE_HEADER_SIZE, payloadSize, effective);
        request_.resize(KXDB_REMOTE_HEADER_SIZE);
        EnsureRequestCapacity(KXDB_REMOTE_HEADER_SIZE + packed.size() + 8);
        request_.insert(request_.end(), packed.begin(), packed.end());
        payloadSize = packed.size();
    }
    // 3. Header and padding.
    const std::uint32_t total = RoundUp8(KXDB_REMOTE_HEADER_SIZE + payloadSize);
    EnsureRequestCapacity(total);
    request_.resize(total, 0);
    // Taken only after the resize, which may have moved the buffer.
    std::uint8_t* h = request_.data();
    std::memcpy(h, engine.SignatureDigest().data(), 16);
    PutLE32(h + 16, total);
    // One byte carries both levels when they differ: level 6 set but 1 applied gives 1 + 10 * 6 =
    // 61, plain gives 60, and 6 applied gives just 6. The last digit is the level applied, which
    // is how ProcessReply reads the same byte in a reply.
    h[20] = static_cast<std::uint8_t>(effective == level ? level : effective + 10 * level);
    PutLE16(h + 21, requestCode_);
    // Size without the padding, so that the receiver can cut the zero bytes off again.
    PutLE32(h + 23, static_cast<std::uint32_t>(payloadSize));
    // Copied before the encryption below, so the saved header is readable.
    lastRequestHeader_.assign(h, h + KXDB_REMOTE_HEADER_SIZE);
    // 4. Signature and size stay readable; a tail under 8 bytes stays plain.
    if (remoteEncryption_ && !connecting_) engine.EncryptBuffer(remoteKey_, h + 20, total - 20);
    // From here the bytes are final. The mark keeps a resend from compressing and enciphering them
    // a second time.
    requestFramed_ = true;
}

// ---------------------------------------------------------------------------
// Sending and receiving
// ---------------------------------------------------------------------------

void TKXDBRemoteClient::TransmitRequest() {
    // A request framed earlier goes out byte for byte as it is, which is what the repeat after a
    // reconnect relies on.
    if (!requestFramed_) EndRequest();
    if (!connected_ || !socket_.IsOpen()) RaiseCommLost(ENOTCONN);
    exchangeStartTick_ = OSTickCount();
    const std::uint32_t timeoutMs = std::max<std::uint32_t>(remoteTimeout_, 1) * 1000u;
    // While a ping is pending, the transfer passes on no progress, so the periodic ping does not
    // show up in the application's progress display.
    TransferProgress progress(OnRemoteSendProgress, !pingPending_, session_->GetProgressStep(), request_.size());
    std::size_t sent = 0;
    while (sent < request_.size()) {
        // Sent in pieces so that progress can be reported in between; the time-out is handed to
        // each Send and thus applies per piece, not to the whole message.
        const std::size_t piece = std::min(request_.size() - sent, KXDB_REMOTE_BUFFER_STEP);
        int error = 0;
        if (!socket_.Send(request_.data() + sent, piece, timeoutMs, error)) RaiseCommLost(error);
        sent += piece;
        progress.Update(sent);
    }
    progress.Finish();
    Trace(rtRequest);
}

void TKXDBRemoteClient::ReceiveMessage() {
    reply_.clear();
    lastReceivedSize_ = 0;
    const std::uint32_t timeoutMs = std::max<std::uint32_t>(remoteTimeout_, 1) * 1000u;
    std::uint32_t total = 0;
    std::unique_ptr<TransferProgress> progress;

    // Reads until the buffer holds `want` bytes; waits for each piece up to
    // the time-out and asks OnRemoteTimeout whether to go on waiting.
    auto readUpTo = [&](std::size_t want) {
        while (reply_.size() < want) {
            // Checked on each pass, since the time-out event runs application code between two
            // waits and the link may have been closed there.
            if (!connected_ || !socket_.IsOpen()) RaiseBrokenReply();
            int error = 0;
            const TKXDBSocketWait w = socket_.WaitReadable(timeoutMs, error);
            if (w == TKXDBSocketWait::Timeout) {
                bool goOn = false;
                if (OnRemoteTimeout) OnRemoteTimeout(goOn);
                // Without a handler, or when it leaves the flag false, waiting ends. The link is
                // closed because the reply could still arrive later and would be taken for the
                // answer to the next request.
                if (!goOn) {
                    Disconnect();
                    throw EKXDBAbort();
                }
                continue;
            }
            if (w == TKXDBSocketWait::Error) RaiseCommLost(error);
            const std::size_t piece = std::min(want - reply_.size(), KXDB_REMOTE_BUFFER_STEP);
            const std::size_t old = reply_.size();
            // The buffer is grown for the piece and then cut back to what really arrived, so
            // reply_.size() is always the count of received bytes that the loop condition needs.
            reply_.resize(old + piece);
            const std::int64_t n = socket_.Receive(reply_.data() + old, piece, error);
            // The socket was reported readable but had nothing to give; this is no failure, and
            // the wait starts over.
            if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
                reply_.resize(old);
                continue;
            }
            if (n <= 0) {
                reply_.resize(old);
                RaiseCommLost(n < 0 ? error : 0);  // the server closed the link mid-reply
            }
            reply_.resize(old + static_cast<std::size_t>(n));
            if (progress) progress->Update(reply_.size());
        }
    };

    // Read in three stages: the signature, the size field behind it, then the rest. The signature
    // is compared first, so the size of a foreign message is not even looked at.
    readUpTo(16);
    if (!EngineManager().IsValidSignatureDigest(reply_.data())) RaiseBrokenReply();
    readUpTo(20);
    total = GetLE32(reply_.data() + 16);
    // Checked before the rest is read, since this number decides how much is awaited. The lower
    // bound also keeps the subtractions of 20 and of the header size in ProcessReply from going
    // below zero.
    if (total < kMinMessageSize || total % 8 != 0 || total > KXDB_REMOTE_MAX_MESSAGE_SIZE) RaiseBrokenReply();
    // Created only now because the total is needed for the percentages; readUpTo refers to the
    // variable and starts reporting with the next call.
    progress = std::make_unique<TransferProgress>(OnRemoteReceiveProgress, !pingPending_,
                                                  session_->GetProgressStep(), total);
    readUpTo(total);
    progress->Finish();
    lastReceivedSize_ = total;
}

void TKXDBRemoteClient::ProcessReply() {
    const std::size_t total = reply_.size();
    // Mirror of EndRequest: the first 20 bytes travel readable and the rest is deciphered in place
    // before any field in it is used. The replies to connect and reconnect are plain.
    if (remoteEncryption_ && !connecting_) EngineManager().DecryptBuffer(remoteKey_, reply_.data() + 20, total - 20);
    const std::uint8_t compression = reply_[20];
    const std::uint16_t code = GetLE16(reply_.data() + 21);
    const std::uint32_t payloadSize = GetLE32(reply_.data() + 23);
    // The stated payload may be shorter than the space behind the header, because of the padding,
    // but not longer; otherwise the copy and the decompression below would run past the buffer.
    if (payloadSize > total - KXDB_REMOTE_HEADER_SIZE) RaiseBrokenReply();
    const int level = compression < 10 ? compression : compression % 10;
    if (level > 0 && payloadSize > 0) {
        std::vector<std::uint8_t> plain;
        try {
            // The output is limited to the largest message size, so a small packed reply cannot
            // unfold without bound. A failure here counts as a broken reply.
            plain = EngineManager().Decompress(reply_.data() + KXDB_REMOTE_HEADER_SIZE, payloadSize,
                                               KXDB_REMOTE_MAX_MESSAGE_SIZE);
        } catch (const std::exception&) {
            plain.clear();
            RaiseBrokenReply();
        }
        reply_.resize(KXDB_REMOTE_HEADER_SIZE);
        reply_.insert(reply_.end(), plain.begin(), plain.end());
    } else {
        // Cuts off the padding, so the readers find the end of the payload at reply_.size().
        reply_.resize(KXDB_REMOTE_HEADER_SIZE + payloadSize);
    }
    // Set only after the checks have passed. Reading then starts behind the header, and the
    // ReadReply methods move readPos_ on from there.
    replyCode_ = code;
    readPos_ = KXDB_REMOTE_HEADER_SIZE;
    Trace(rtReply);
}

void TKXDBRemoteClient::SendCallbackResponse(bool answer) {
    // The request being answered stays intact for a resend.
    SavedRequest saved = SaveRequest();
    try {
        // Changes the current request code as well, which is why the saved request includes it.
        // The code below leaves the server's next message to ReceiveReply.
        SetRequestCode(REQUEST_CALLBACKRESPONSE);
        BeginRequest();
        WriteRequestBool(answer);
        EndRequest();
        TransmitRequest();
    } catch (...) {
        RestoreRequest(std::move(saved));
        throw;
    }
    RestoreRequest(std::move(saved));
}

bool TKXDBRemoteClient::HandleCallback() {
    const std::uint16_t kind = ReadReplyValue<std::uint16_t>();
    // Kept for the caller, who gets the reply with code KXDB_REMOTECALLBACK when this method
    // returns false.
    callbackKind_ = kind;
    if (kind == KXDB_REMOTE_CALLBACK_PASSWORD) {
        // The password callback may itself add a password (a request of its
        // own): the reply read so far is no longer needed.
        const bool answer = session_->AskPassword();
        SendCallbackResponse(answer);
        return true;
    }
    if (kind == KXDB_REMOTE_CALLBACK_PROCEDURE_PROGRESS) {
        const std::string text = ReadReplyString();
        const std::int32_t value = ReadReplyValue<std::int32_t>();
        ReadReplyBytes();  // the server's own continue flag
        // Without a handler the procedure is told to go on.
        bool goOn = true;
        if (OnRemoteProcedureProgress) OnRemoteProcedureProgress(text, value, goOn);
        SendCallbackResponse(goOn);
        return true;
    }
    // Other kinds are for the caller; the read position is after the kind.
    return false;
}

void TKXDBRemoteClient::ReceiveReply() {
    for (;;) {
        ReceiveMessage();
        ProcessReply();
        // An answered callback is not the end of the exchange: the server's next message is
        // awaited, as often as it calls back. A kind HandleCallback does not answer ends the loop
        // like any normal reply.
        if (replyCode_ == KXDB_REMOTECALLBACK && HandleCallback()) continue;
        return;
    }
}

void TKXDBRemoteClient::ExchangeRaw() {
    TransmitRequest();
    ReceiveReply();
}

void TKXDBRemoteClient::ExchangeRequest() {
    // Framed before the first attempt, so that both attempts send identical bytes.
    if (!requestFramed_) EndRequest();
    try {
        ExchangeRaw();
        return;
    } catch (const EKXDBAbort&) {
        // An abort here, such as a time-out the user did not extend, is not retried; the caller
        // sees it as a lost link.
        RaiseCommLost(0);
    } catch (const EKXDBEngineError&) {
        // First failure: reconnect and send the same request again below.
    }
    try {
        // Tried once only: an engine error from the reconnect or from the second exchange goes to
        // the caller. Reconnect puts the framed request back in place, so ExchangeRaw sends it
        // unchanged.
        Reconnect();
        ExchangeRaw();
    } catch (const EKXDBAbort&) {
        RaiseCommLost(0);
    }
}

void TKXDBRemoteClient::SendWithoutReply(std::uint16_t code) {
    // Neither reconnects nor waits. Ping and Logout, which use it, do their own single retry.
    SetRequestCode(code);
    BeginRequest();
    EndRequest();
    TransmitRequest();
}

// ---------------------------------------------------------------------------
// Reading replies
// ---------------------------------------------------------------------------

std::size_t TKXDBRemoteClient::ReadReplyData(void* buffer, std::size_t capacity) {
    // Makes sure the 4 length bytes are there; only then can the subtraction in the next check not
    // fall below zero.
    if (readPos_ < KXDB_REMOTE_HEADER_SIZE || readPos_ + 4 > reply_.size()) RaiseError(KXDB_UNCOMPRESS);
    const std::uint32_t length = GetLE32(reply_.data() + readPos_);
    // A value longer than the caller's buffer is an error and is not cut short; the read position
    // stays where it was. A shorter one is accepted, and the return value tells its length.
    if (length > reply_.size() - readPos_ - 4 || length > capacity) RaiseError(KXDB_UNCOMPRESS);
    if (length > 0) std::memcpy(buffer, reply_.data() + readPos_ + 4, length);
    readPos_ += 4 + length;
    return length;
}

std::vector<std::uint8_t> TKXDBRemoteClient::ReadReplyBytes() {
    if (readPos_ < KXDB_REMOTE_HEADER_SIZE || readPos_ + 4 > reply_.size()) RaiseError(KXDB_UNCOMPRESS);
    const std::uint32_t length = GetLE32(reply_.data() + readPos_);
    // The length is compared with the bytes left before the copy. A length of 0 gives an empty
    // result and moves on by 4.
    if (length > reply_.size() - readPos_ - 4) RaiseError(KXDB_UNCOMPRESS);
    const auto first = reply_.begin() + static_cast<std::ptrdiff_t>(readPos_ + 4);
    std::vector<std::uint8_t> result(first, first + length);
    readPos_ += 4 + length;
    return result;
}

std::string TKXDBRemoteClient::ReadReplyString() {
    const std::vector<std::uint8_t> bytes = ReadReplyBytes();
    return std::string(bytes.begin(), bytes.end());
}

void TKXDBRemoteClient::CheckReplyError() {
    // On success the read position is untouched, so the caller can go on to read the result
    // values.
    if (replyCode_ != 0) RaiseReplyError();
}

void TKXDBRemoteClient::RaiseReplyError() {
    const std::uint16_t code = replyCode_;
    TKXDBErrorItems items;
    items.RemoteAddress = GetRemoteName();
    // A reply that carries fewer items than usual still raises its own code:
    // what is missing stays empty.
    std::string* texts[] = {&items.User,  &items.Database, &items.Table,     &items.Field,
                            &items.Index, &items.Message,  &items.Procedure, &items.Event};
    try {
        // The order of the array is the order of the texts in the reply; reordering it would put
        // names into the wrong items.
        for (std::string* text : texts) {
            if (readPos_ + 4 > reply_.size()) break;
            *text = ReadReplyString();
        }
        // Column and line are read only if the server is new enough to send them and bytes are
        // left. A value cut off midway ends up in the empty handler below, and the error is raised
        // with what was read so far.
        if (serverVersion_ >= kVersionErrorPosition && readPos_ + 4 <= reply_.size()) {
            items.Column = ReadReplyValue<std::int32_t>();
            items.Line = ReadReplyValue<std::int32_t>();
        }
    } catch (const EKXDBEngineError&) {
    }
    RaiseError(code, items);
}

// ---------------------------------------------------------------------------
// Link
// ---------------------------------------------------------------------------

void TKXDBRemoteClient::OpenSocket(TKXDBRemoteTraceKind kind) {
    const std::uint32_t timeoutMs = std::max<std::uint32_t>(remoteTimeout_, 1) * 1000u;
    int error = 0;
    if (!socket_.Open(remoteHost_, remoteAddress_, remotePort_, remoteService_, timeoutMs, error)) {
        // Disconnect first resets the state, then the system's code is recorded, so it is in place
        // when the error reaches the caller.
        Disconnect();
        SetRemoteErrorCode(error);
        TKXDBErrorItems items;
        items.RemoteAddress = GetRemoteName();
        RaiseError(KXDB_REMOTECONNECT, items);
    }
    connected_ = true;
    Trace(kind);
}

void TKXDBRemoteClient::MakeRemoteKey() {
    const TKXDBDigest digest = TextDigest(remoteEncryptionPassword_);
    // The key comes from the digest of the password, not the text itself. Login needs it even when
    // the encryption of messages is off, because the login data is enciphered in any case.
    remoteKey_.Clear();
    EngineManager().CryptoInit(digest.data(), digest.size(), remoteKey_);
    remoteKeyMade_ = true;
}

void TKXDBRemoteClient::Connect() {
    TKXDBRemoteRequestGuard guard(*this);
    // Checked under the guard, so a second caller who waited for it finds the link open and does
    // not open another.
    if (connected_) return;
    sessionID_ = 0;
    serverText_.clear();
    reconnectDeclined_ = false;
    OpenSocket(rtConnect);
    try {
        MakeRemoteKey();
        // While this is set, EndRequest and ProcessReply leave messages plain: the server learns
        // from this very request whether encryption is wanted.
        connecting_ = true;
        SetRequestCode(REQUEST_CONNECTPARAMS);
        BeginRequest();
        WriteRequestValue<std::int64_t>(KXDB_REMOTE_CLIENT_VERSION);
        WriteRequestBool(remoteEncryption_);
        WriteRequestString(ClientIdentity());
        WriteRequestValue<std::uint32_t>(OSCurrentThreadID());
        EndRequest();
        // ExchangeRaw and not ExchangeRequest, whose retry would try to reconnect a session that
        // does not exist yet.
        ExchangeRaw();
        connecting_ = false;
        if (replyCode_ != 0) {
            const std::uint16_t code = replyCode_;
            Disconnect();
            TKXDBErrorItems items;
            items.RemoteAddress = GetRemoteName();
            RaiseError(code, items);
        }
        sessionID_ = ReadReplyValue<std::uint32_t>();
        // The version comes before the optional values, because it decides whether they are
        // present. Reading one that an older server does not send would raise an error.
        serverVersion_ = ReadReplyValue<std::int64_t>();
        serverExtra_ = serverVersion_ >= kVersionServerExtra ? ReadReplyValue<std::uint32_t>() : 0;
        ReadReplyString();  // not used
        if (serverVersion_ >= kVersionServerText) serverText_ = ReadReplyString();
    } catch (...) {
        // Must be cleared on failure too, or later messages would be framed as part of a connect.
        connecting_ = false;
        Disconnect();
        throw;
    }
    everConnected_ = true;
}

void TKXDBRemoteClient::Reconnect() {
    // Once the user has said no and not to be asked again, further attempts abort at once, until
    // Connect clears the mark.
    if (reconnectDeclined_) throw EKXDBAbort();
    if (OnRemoteReconnect) {
        bool goOn = true;
        bool stopAsking = false;
        OnRemoteReconnect(goOn, stopAsking);
        if (!goOn) {
            if (stopAsking) reconnectDeclined_ = true;
            throw EKXDBAbort();
        }
        reconnectDeclined_ = false;
    }
    SilentReconnect();
}

void TKXDBRemoteClient::SilentReconnect() {
    TKXDBRemoteRequestGuard guard(*this);
    // The request being built when the link broke is sent again afterwards.
    SavedRequest saved = SaveRequest();
    try {
        // The old socket may still count as open after a failed exchange; it is closed so that
        // OpenSocket starts afresh.
        if (connected_) Disconnect();
        OpenSocket(rtReconnect);
        connecting_ = true;
        SetRequestCode(REQUEST_RECONNECT);
        BeginRequest();
        WriteRequestValue<std::int64_t>(KXDB_REMOTE_CLIENT_VERSION);
        // The number received in Connect tells the server which session to take up. No login is
        // sent here, and loggedIn_ stays as it was.
        WriteRequestValue<std::uint32_t>(sessionID_);
        WriteRequestBool(remoteEncryption_);
        WriteRequestString(ClientIdentity());
        WriteRequestValue<std::uint32_t>(OSCurrentThreadID());
        if (serverVersion_ >= kVersionServerText) WriteRequestString(serverText_);
        EndRequest();
        ExchangeRaw();
        connecting_ = false;
    } catch (...) {
        connecting_ = false;
        // The caller's request is put back on both paths; otherwise the reconnect message would be
        // sent in its place.
        RestoreRequest(std::move(saved));
        throw;
    }
    const std::uint16_t code = replyCode_;
    RestoreRequest(std::move(saved));
    if (code != 0) {
        // The server answered but refused the session, so the new link is of no use and is closed
        // before its code is raised.
        Disconnect();
        TKXDBErrorItems items;
        items.RemoteAddress = GetRemoteName();
        RaiseError(code, items);
    }
}

void TKXDBRemoteClient::CheckConnected(bool ask) {
    // The first link is made by Connect; later ones resume the session, and ask decides whether
    // OnRemoteReconnect has a say.
    if (connected_) return;
    if (!everConnected_)
        Connect();
    else if (ask)
        Reconnect();
    else
        SilentReconnect();
}

void TKXDBRemoteClient::Login() {
    {
        TKXDBRemoteRequestGuard guard(*this);
        if (!connected_) CheckConnected(true);
        std::string user = remoteUser_;
        std::string password = remotePassword_;
        // Both must be set: a user name with an empty password still leads to the login event.
        bool given = !user.empty() && !password.empty();
        int refusals = 0;
        for (;;) {
            if (!given) {
                if (!OnRemoteLogin || !OnRemoteLogin(user, password)) {
                    Disconnect();
                    throw EKXDBAbort();
                }
            }
            given = false;  // after a refusal only OnRemoteLogin supplies them

            // A length byte and the user name, a length byte and the password,
            // zero-padded to a multiple of 8 and always enciphered.
            const std::string u = user.substr(0, 255);
            const std::string p = password.substr(0, 255);
            // User anna and password pw need 4 + 2 + 2 = 8 bytes: the 4 at offset 0, the name at 1
            // to 4, the 2 at offset 5 and the password at 6 to 7. One more character makes 9,
            // padded to 16. Cutting both texts to 255 keeps each length within its byte.
            std::vector<std::uint8_t> buffer(RoundUp8(u.size() + p.size() + 2), 0);
            buffer[0] = static_cast<std::uint8_t>(u.size());
            std::memcpy(buffer.data() + 1, u.data(), u.size());
            buffer[1 + u.size()] = static_cast<std::uint8_t>(p.size());
            std::memcpy(buffer.data() + 2 + u.size(), p.data(), p.size());
            if (!remoteKeyMade_) MakeRemoteKey();
            EngineManager().EncryptBuffer(remoteKey_, buffer.data(), buffer.size());

            SetRequestCode(REQUEST_LOGIN);
            BeginRequest();
            WriteRequestValue<std::uint32_t>(static_cast<std::uint32_t>(buffer.size()));
            WriteRequestData(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
            std::fill(buffer.begin(), buffer.end(), 0);
            EndRequest();
            ExchangeRequest();

            if (replyCode_ == 0) {
                loggedIn_ = true;
                break;
            }
            if (replyCode_ == KXDB_REMOTEINVLOGIN) {
                // The stored pair is forgotten so that a later Login asks instead of repeating the
                // refused one. The attempt with the stored pair counts too: the third refusal in a
                // row ends the login.
                remoteUser_.clear();
                remotePassword_.clear();
                user.clear();
                password.clear();
                if (++refusals >= 3) {
                    Disconnect();
                    TKXDBErrorItems items;
                    items.RemoteAddress = GetRemoteName();
                    RaiseError(KXDB_REMOTEINVLOGIN, items);
                }
                continue;
            }
            // Closing the link leaves replyCode_ and the reply bytes alone, so the error texts can
            // still be read afterwards.
            Disconnect();
            RaiseReplyError();
        }
    }
    // Outside the block, after the guard is released; until loggedIn_ is set StartPing would do
    // nothing.
    StartPing();
}

void TKXDBRemoteClient::Logout() {
    if (!loggedIn_) return;
    // Before the guard is taken: StopPing waits for the ping thread, and that thread may itself be
    // waiting for the guard in Ping.
    StopPing();
    try {
        TKXDBRemoteRequestGuard guard(*this);
        // A lost link is restored just to tell the server about the logout. If that fails too, the
        // error is dropped and the client still counts as logged out below.
        CheckConnected(true);
        try {
            SendWithoutReply(REQUEST_LOGOUT);
        } catch (const EKXDBEngineError&) {
            Reconnect();
            SendWithoutReply(REQUEST_LOGOUT);
        }
    } catch (...) {
    }
    loggedIn_ = false;
    Disconnect();
}

void TKXDBRemoteClient::Disconnect() {
    // A second call finds the socket closed and raises no second trace event. Session number,
    // login mark and server version are kept, so that the session can be resumed.
    if (socket_.IsOpen()) {
        socket_.Close();
        Trace(rtDisconnect);
    }
    connected_ = false;
}

void TKXDBRemoteClient::SendSessionParams() {
    TKXDBRemoteRequestGuard guard(*this);
    CheckConnected(true);
    SetRequestCode(REQUEST_SESSIONPARAMS);
    BeginRequest();
    // The server reads these values by position, so their order and widths are part of the
    // protocol.
    WriteRequestBool(session_->ForceBufferFlush());
    WriteRequestBool(session_->StrictChangeDetection());
    WriteRequestValue<std::uint8_t>(session_->LockRetryCount());
    WriteRequestValue<std::uint16_t>(session_->LockWaitTime());
    WriteRequestValue<std::uint8_t>(session_->LockProtocol());
    WriteRequestValue<std::uint16_t>(session_->ProgressSteps());
    EndRequest();
    ExchangeRequest();
    CheckReplyError();
}

// ---------------------------------------------------------------------------
// Ping
// ---------------------------------------------------------------------------

void TKXDBRemoteClient::Ping() {
    try {
        TKXDBRemoteRequestGuard guard(*this);
        // Uses the silent form throughout, so the reconnect question is not put to the user from
        // the ping thread.
        if (!connected_) SilentReconnect();
        try {
            SendWithoutReply(REQUEST_PING);
        } catch (const EKXDBEngineError&) {
            SilentReconnect();
            SendWithoutReply(REQUEST_PING);
        }
    } catch (...) {
    }
    // Reached after a failure as well, as all exceptions end above. If the mark stayed set,
    // PingTick would skip every later tick.
    pingPending_ = false;
}

void TKXDBRemoteClient::PingTick() {
    // Sets the mark and tests the old value in one step: a tick that comes while the previous ping
    // is still under way is dropped, so pings do not pile up behind a long request.
    if (pingPending_.exchange(true)) return;
    if (pingThread_)
        pingThread_->Wake();
    else
        pingPending_ = false;
}

void TKXDBRemoteClient::StartPing() {
    // Does nothing unless the ping is wanted, the user is logged in and no thread runs yet, so
    // repeated calls are harmless.
    if (!remotePing_ || !loggedIn_ || pingThread_) return;
    pingPending_ = false;
    // The thread exists before the timer is enabled, so the first tick finds something to wake.
    pingThread_ = std::make_unique<TKXDBPingThread>(*this);
    pingTimer_ = std::make_unique<TKXDBThreadTimer>();
    pingTimer_->SetInterval(remotePingInterval_ * 1000u);
    pingTimer_->SetOnTimer([this](TKXDBThreadTimer&) { PingTick(); });
    pingTimer_->SetEnabled(true);
}

void TKXDBRemoteClient::StopPing() {
    // The timer goes first so that no tick wakes a thread that is ending.
    pingTimer_.reset();
    if (pingThread_) {
        // Returns only when a ping in progress has finished, so the caller must not hold the
        // request guard that Ping needs.
        pingThread_->Stop();
        pingThread_.reset();
    }
    // A tick may have set the mark without its ping being carried out; cleared here, it does not
    // suppress the progress of later transfers.
    pingPending_ = false;
}

}  // namespace kxdb
