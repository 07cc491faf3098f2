/*
 * Plays the database side of the wire for client tests. The thread started by the constructor
 * accepts a link and hands it to Serve, which turns bytes into a RemoteTestRequest, calls the
 * handler, records the request and sends what Frame builds from the RemoteTestReply. The handler
 * runs on that thread, so whatever it shares with the test body needs its own locking. A request
 * is recorded after the handler returns and before the reply leaves, so a client that holds its
 * answer finds the request in Requests(). DefaultRemoteReply can do the work of a handler once a
 * lambda wraps its second parameter.
 */
#pragma once
// A loopback database server for the remote client's tests.
//
// It listens on 127.0.0.1 (a free port), serves one connection after the
// other on its own thread, decodes every request (signature, size, cipher,
// compression, items) with code of its own and answers what a handler says:
// a reply, nothing, a dropped link, a reply with a wrong signature, or a
// reply after a pause. Every wait is short and checks the stop flag, so the
// server never holds a test up; the destructor stops and joins it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/blowfish.h"
#include "engine/base/digest.h"
#include "engine/storage/core/engine_manager.h"
#include "engine/storage/core/hooks.h"
#include "engine/storage/remote/remote_requests.h"

namespace kxtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ItemU8(std::uint8_t v) { return Bytes{v}; }
// Low byte first, as in the other number helpers: 0x1234 becomes 34 12.
inline Bytes ItemU16(std::uint16_t v) { return Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }
inline Bytes ItemU32(std::uint32_t v) {
    Bytes b(4);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}
inline Bytes ItemU64(std::uint64_t v) {
    Bytes b(8);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}
inline Bytes ItemText(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Reads an item as a little-endian number whatever its width: {0x2C, 0x01} gives 300. An empty
// item gives 0, and bytes after the eighth are ignored.
inline std::uint64_t ItemValue(const Bytes& b) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < b.size() && i < 8; ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    return v;
}

// The caller guarantees four readable bytes. Each byte is widened before the shift, because a top
// byte of 0x80 or more shifted as a signed int would run into the sign bit.
inline std::uint32_t LE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// One decoded request.
struct RemoteTestRequest {
    int Connection = 0;  // 1 for the first accepted connection, ...
    Bytes Raw;           // the message as it arrived (still enciphered)
    Bytes Header;        // the 27 header bytes after deciphering
    std::uint32_t TotalSize = 0;
    // Header byte 20 as sent. Serve takes values from 10 upwards modulo 10 to get the zlib level,
    // but leaves the raw value here.
    std::uint8_t Compression = 0;
    std::uint16_t Code = 0;
    // The size the header announces, which can be larger than what arrived; Serve limits the copy,
    // not this field.
    std::uint32_t PayloadSize = 0;
    // False for the first message of a link even if that message asks for encryption, since it is
    // itself read in clear.
    bool Enciphered = false;
    std::vector<Bytes> Items;  // the decompressed payload's items
};

// What the handler wants done with a request. For the entries of Before just Code, Items,
// CompressionLevel and PayloadSizeLie count, because they go straight through Frame; with NoAnswer
// or Drop they are not sent at all.
struct RemoteTestReply {
    // BadSignature sends a complete reply with one changed byte and keeps the link open, while
    // DropMidReply sends about half a reply and then closes. NoAnswer keeps reading on the same
    // link; Drop closes it without a byte.
    enum Action { Answer, NoAnswer, Drop, BadSignature, DropMidReply, RawMessage };
    Action Kind = Answer;
    std::uint16_t Code = 0;
    std::vector<Bytes> Items;
    int CompressionLevel = 0;
    int DelayMs = 0;  // pause before the answer (sliced; stops with the server)
    // Extra bytes the server appends to the payload size it announces
    // (a lying header); 0 for an honest one.
    std::uint32_t PayloadSizeLie = 0;
    Bytes Raw;  // RawMessage: these bytes go out as they are
    // Messages the server sends before this reply without waiting for an
    // answer (progress and log callbacks of a long request).
    std::vector<RemoteTestReply> Before;
    static RemoteTestReply Ok(std::vector<Bytes> items = {}) {
        RemoteTestReply r;
        r.Items = std::move(items);
        return r;
    }
    static RemoteTestReply Error(std::uint16_t code, std::vector<Bytes> items = {}) {
        RemoteTestReply r;
        r.Code = code;
        r.Items = std::move(items);
        return r;
    }
    // Leaves the other fields at their defaults, so With(BadSignature) spoils an empty success
    // reply, and With(RawMessage) sends nothing until Raw is filled in.
    static RemoteTestReply With(Action a) {
        RemoteTestReply r;
        r.Kind = a;
        return r;
    }
};

class RemoteTestServer {
public:
    using Handler = std::function<RemoteTestReply(const RemoteTestRequest&)>;

    // The socket is bound and listening before the thread starts, so Port() is valid as soon as
    // the constructor returns and an early client just waits in the backlog.
    explicit RemoteTestServer(Handler handler, std::string encryptionPassword = "quarrymints")
        : handler_(std::move(handler)), password_(std::move(encryptionPassword)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listen_ < 0) throw std::runtime_error("test server: socket");
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free one; getsockname below finds out which, so tests
        // running side by side do not collide.
        a.sin_port = 0;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(listen_, 4) != 0) {
            ::close(listen_);
            // The destructor does not run for an object whose constructor throws, hence the close
            // just before this.
            throw std::runtime_error("test server: bind/listen");
        }
        socklen_t len = sizeof(a);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, in the body, when all members the thread uses have been constructed.
        thread_ = std::thread([this] { Run(); });
    }

    // The join comes before the close so that Run cannot poll a descriptor number that is already
    // closed or reused. A handler that blocks delays the join for as long as it blocks.
    ~RemoteTestServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listen_);
    }

    RemoteTestServer(const RemoteTestServer&) = delete;
    RemoteTestServer& operator=(const RemoteTestServer&) = delete;

    int Port() const { return port_; }
    int Connections() const { return connections_; }

    // Returns a copy made under the lock, so the caller can walk through it while the server
    // thread goes on appending.
    std::vector<RemoteTestRequest> Requests() {
        std::lock_guard<std::mutex> g(mutex_);
        return requests_;
    }
    std::vector<std::uint16_t> Codes() {
        std::vector<std::uint16_t> out;
        for (const auto& r : Requests()) out.push_back(r.Code);
        return out;
    }
    // Waits (at most timeoutMs) until at least count requests arrived.
    bool WaitForRequests(std::size_t count, int timeoutMs) {
        // The count covers all connections since the start. Requests that arrived before the call
        // count too, as the condition is tested before the first wait.
        std::unique_lock<std::mutex> g(mutex_);
        return cond_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= count; });
    }

    // Key bytes of a password as client and server share them.
    static kxdb::TKXDBBlowfishContext KeyFor(const std::string& password) {
        kxdb::TKXDBDigest d = kxdb::TextDigest(password);
        kxdb::TKXDBBlowfishContext c;
        kxdb::BlowfishInit(c, d.data(), d.size());
        return c;
    }
    // CBC over the whole 8-byte blocks, a fresh chain for each buffer.
    static void Cipher(const std::string& password, std::uint8_t* p, std::size_t n, bool encrypt) {
        kxdb::TKXDBBlowfishContext c = KeyFor(password);
        // A rest shorter than 8 bytes stays as it is: of 12 bytes the first 8 are ciphered and the
        // last 4 are not. Both directions do the same, so they still match.
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            if (encrypt)
                kxdb::BlowfishEncryptCBC(c, p + i);
            else
                kxdb::BlowfishDecryptCBC(c, p + i);
        }
    }

private:
    void Run() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            // Waits in slices of 20 ms so that the stop flag is seen soon even if no client ever
            // connects.
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++connections_;
            Serve(fd, connections_);
            ::close(fd);
        }
    }

    // Reads n bytes; false on the peer's close, an error or the stop flag.
    bool ReadExact(int fd, std::uint8_t* buf, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            if (stop_) return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            // recv may hand over fewer bytes than asked for, so the loop goes on from got; 0 means
            // the peer has closed.
            const ssize_t r = ::recv(fd, buf + got, n - got, 0);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }

    bool WriteAll(int fd, const Bytes& b) {
        std::size_t sent = 0;
        while (sent < b.size()) {
            // MSG_NOSIGNAL turns a write to a link the client has closed into an error return;
            // otherwise SIGPIPE would end the whole test process.
            const ssize_t r = ::send(fd, b.data() + sent, b.size() - sent, MSG_NOSIGNAL);
            if (r <= 0) return false;
            sent += static_cast<std::size_t>(r);
        }
        return true;
    }

    // Handles one link until it ends. Two facts carry over between messages: whether the client
    // asked for encryption, and whether this is still the first message.
    void Serve(int fd, int connection) {
        bool enciphered = false;  // what the client asked for at connect
        bool first = true;
        for (;;) {
            RemoteTestRequest req;
            req.Connection = connection;
            // The 16 signature bytes and the 4 size bytes travel in clear, because the size must
            // be known before the rest can be read.
            Bytes head(20);
            if (!ReadExact(fd, head.data(), 20)) return;
            const std::uint32_t total = LE32(head.data() + 16);
            // 32 is the smallest multiple of 8 that holds the 27 header bytes, so the fixed
            // offsets below stay in range. The upper bound keeps a wrong size from allocating
            // gigabytes.
            if (total < 32 || total > (64u << 20)) return;
            Bytes msg = head;
            msg.resize(total);
            if (!ReadExact(fd, msg.data() + 20, total - 20)) return;
            // Copied before the deciphering, which works in place on msg.
            req.Raw = msg;
            req.TotalSize = total;
            req.Enciphered = enciphered && !first;
            if (req.Enciphered) Cipher(password_, msg.data() + 20, total - 20, false);
            req.Header.assign(msg.begin(), msg.begin() + 27);
            req.Compression = msg[20];
            req.Code = static_cast<std::uint16_t>(msg[21] | (msg[22] << 8));
            req.PayloadSize = LE32(msg.data() + 23);
            // The announced size cuts off the padding, and the minimum keeps a size that is too
            // large inside the message.
            Bytes payload(msg.begin() + 27, msg.begin() + 27 + std::min<std::size_t>(req.PayloadSize, total - 27));
            const int level = req.Compression < 10 ? req.Compression : req.Compression % 10;
            if (level > 0) {
                // A request the server cannot read (a wrong key) ends the link.
                try {
                    payload = kxdb::ZlibDecompress(payload.data(), payload.size(), 64u << 20);
                } catch (const std::exception&) {
                    return;
                }
            }
            // Each item is a 4-byte length followed by its bytes. A length that runs past the
            // payload ends the list, and the items read so far are kept.
            for (std::size_t pos = 0; pos + 4 <= payload.size();) {
                const std::uint32_t n = LE32(payload.data() + pos);
                if (pos + 4 + n > payload.size()) break;
                req.Items.emplace_back(payload.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                       payload.begin() + static_cast<std::ptrdiff_t>(pos + 4 + n));
                pos += 4 + n;
            }
            const bool linkRequest = req.Code == kxdb::REQUEST_CONNECTPARAMS || req.Code == kxdb::REQUEST_RECONNECT;
            if (first && linkRequest) {
                // The encryption flag is the second item of a connect and the third of a
                // reconnect. A missing or empty item means no encryption.
                const std::size_t flagItem = req.Code == kxdb::REQUEST_CONNECTPARAMS ? 1 : 2;
                enciphered = req.Items.size() > flagItem && !req.Items[flagItem].empty() && req.Items[flagItem][0];
            }
            // The answer to a connect or reconnect goes out in clear even when it has just
            // switched encryption on; later replies are enciphered.
            const bool encipherReply = enciphered && !linkRequest;
            first = false;

            // Called without mutex_ held, so a handler may call Requests() or Codes(); the current
            // request is not in those lists yet.
            RemoteTestReply reply = handler_(req);
            {
                std::lock_guard<std::mutex> g(mutex_);
                requests_.push_back(req);
            }
            cond_.notify_all();

            // Sleeps in steps of 10 ms, so a DelayMs of 25 becomes 30 ms.
            for (int waited = 0; waited < reply.DelayMs && !stop_; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (stop_) return;
            switch (reply.Kind) {
                case RemoteTestReply::NoAnswer:
                    // This continue belongs to the outer loop: the link stays open and the next
                    // request is read.
                    continue;
                case RemoteTestReply::Drop:
                    return;
                default:
                    break;
            }
            for (const RemoteTestReply& early : reply.Before)
                if (!WriteAll(fd, Frame(early, encipherReply))) return;
            Bytes out = reply.Kind == RemoteTestReply::RawMessage ? reply.Raw : Frame(reply, encipherReply);
            // Byte 3 lies in the signature, which is not enciphered, so the damage looks the same
            // with and without encryption.
            if (reply.Kind == RemoteTestReply::BadSignature) out[3] ^= 0x5A;
            // At least 24 bytes go out, so the client knows the full size and then waits for a
            // rest that does not come: a 32-byte reply is cut to 24, a 64-byte one to 32.
            if (reply.Kind == RemoteTestReply::DropMidReply) out.resize(out.size() / 2 < 24 ? 24 : out.size() / 2);
            if (!WriteAll(fd, out)) return;
            if (reply.Kind == RemoteTestReply::DropMidReply) return;
        }
    }

    Bytes Frame(const RemoteTestReply& reply, bool encipher) {
        Bytes payload;
        for (const Bytes& item : reply.Items) {
            const Bytes n = ItemU32(static_cast<std::uint32_t>(item.size()));
            payload.insert(payload.end(), n.begin(), n.end());
            payload.insert(payload.end(), item.begin(), item.end());
        }
        if (reply.CompressionLevel > 0) payload = kxdb::ZlibCompress(payload.data(), payload.size(), reply.CompressionLevel);
        // Header and payload rounded up to whole 8-byte blocks: no payload gives 32, 10 payload
        // bytes give 40. The padding stays zero.
        const std::uint32_t total = static_cast<std::uint32_t>((27 + payload.size() + 7) / 8 * 8);
        Bytes out(total, 0);
        const kxdb::TKXDBDigest& sig = kxdb::TKXDBEngineManager::DefaultSignatureDigest();
        std::memcpy(out.data(), sig.data(), 16);
        const Bytes t = ItemU32(total);
        std::memcpy(out.data() + 16, t.data(), 4);
        out[20] = static_cast<std::uint8_t>(reply.CompressionLevel);
        out[21] = static_cast<std::uint8_t>(reply.Code);
        out[22] = static_cast<std::uint8_t>(reply.Code >> 8);
        // The size after compression, without padding. The lie changes this field alone; the total
        // size stays true.
        const Bytes ps = ItemU32(static_cast<std::uint32_t>(payload.size()) + reply.PayloadSizeLie);
        std::memcpy(out.data() + 23, ps.data(), 4);
        if (!payload.empty()) std::memcpy(out.data() + 27, payload.data(), payload.size());
        if (encipher) Cipher(password_, out.data() + 20, total - 20, true);
        return out;
    }

    Handler handler_;
    std::string password_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    // Must be joined before the members are destroyed: the mutex, the condition variable and the
    // list below would go first, and a std::thread that is still joinable ends the process.
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<RemoteTestRequest> requests_;
};

// Answers as a well-behaved server of the given version: connect (session
// id 77 and a server text), reconnect, login for one user, session
// parameters, passwords; ping and logout get no reply.
struct RemoteTestServerOptions {
    // Decides how many items the connect reply has: three below 42300, four from 42300 on, five
    // from 43800 on.
    std::int64_t Version = 44800;
    std::string User = "sekretariat";
    std::string Password = "Schulamt#1";
    std::string EncryptionPassword = "quarrymints";
};

inline RemoteTestReply DefaultRemoteReply(const RemoteTestRequest& r, const RemoteTestServerOptions& o = {}) {
    using namespace kxdb;
    switch (r.Code) {
        case REQUEST_CONNECTPARAMS: {
            std::vector<Bytes> items{ItemU32(77), ItemU64(static_cast<std::uint64_t>(o.Version))};
            if (o.Version >= 42300) items.push_back(ItemU32(5));
            items.push_back(ItemText("unused"));
            if (o.Version >= 43800) items.push_back(ItemText("srv-token"));
            return RemoteTestReply::Ok(items);
        }
        case REQUEST_RECONNECT:
            return RemoteTestReply::Ok();
        case REQUEST_LOGIN: {
            if (r.Items.size() != 2) return RemoteTestReply::Error(KXDB_REMOTEINVREQUEST);
            Bytes buf = r.Items[1];
            // The login item is enciphered on its own, whether or not the link is. Cipher works in
            // place, hence the copy of the const item.
            RemoteTestServer::Cipher(o.EncryptionPassword, buf.data(), buf.size(), false);
            std::string user, pass;
            if (!buf.empty()) {
                // A length byte and the user name, then a length byte and the password: 3 a b c 2
                // x y has the second length at index 4 and needs 2 + 3 + 2 = 7 bytes. A length
                // that does not fit leaves the text empty, and bytes behind the password are
                // ignored.
                const std::size_t ul = buf[0];
                if (1 + ul < buf.size()) {
                    user.assign(buf.begin() + 1, buf.begin() + 1 + static_cast<std::ptrdiff_t>(ul));
                    const std::size_t pl = buf[1 + ul];
                    if (2 + ul + pl <= buf.size())
                        pass.assign(buf.begin() + 2 + static_cast<std::ptrdiff_t>(ul),
                                    buf.begin() + 2 + static_cast<std::ptrdiff_t>(ul + pl));
                }
            }
            if (user == o.User && pass == o.Password) return RemoteTestReply::Ok();
            return RemoteTestReply::Error(KXDB_REMOTEINVLOGIN);
        }
        case REQUEST_PING:
        case REQUEST_LOGOUT:
            return RemoteTestReply::With(RemoteTestReply::NoAnswer);
        default:
            // Any other request counts as done, with an empty success reply; a test that needs
            // more has to handle the code before it calls this function.
            return RemoteTestReply::Ok();
    }
}

}  // namespace kxtest
