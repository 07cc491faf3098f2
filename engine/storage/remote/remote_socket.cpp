/*
 * Wraps one TCP socket in calls that wait with poll under a time limit, so a silent peer ends in a
 * time-out instead of a hang. Open stores the connected descriptor in fd_, the sending and
 * receiving calls work on it, and Close sets it back to -1, which those calls report as ENOTCONN.
 * Send does its own waiting, while Receive never waits, so a caller goes through WaitReadable
 * first. Failures come back in the return value, with an errno value in error.
 */
#include "engine/storage/remote/remote_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace kxdb {

namespace {

// poll takes a signed int and waits forever on a negative one, so larger values are capped:
// 3,000,000,000 ms becomes 2,147,483,647 ms.
int PollTimeout(std::uint32_t timeoutMs) {
    return timeoutMs > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(timeoutMs);
}

// Waits for the events on fd; EINTR restarts the wait.
TKXDBSocketWait WaitFor(int fd, short events, std::uint32_t timeoutMs, int& error) {
    pollfd p{};
    p.fd = fd;
    p.events = events;
    for (;;) {
        const int r = ::poll(&p, 1, PollTimeout(timeoutMs));
        // An error or hang-up also counts as Ready, since poll reports those unasked; the socket
        // call that follows finds out which it was.
        if (r > 0) return TKXDBSocketWait::Ready;
        if (r == 0) return TKXDBSocketWait::Timeout;
        if (errno == EINTR) continue;
        error = errno;
        return TKXDBSocketWait::Error;
    }
}

}  // namespace

TKXDBRemoteSocket::~TKXDBRemoteSocket() { Close(); }

void TKXDBRemoteSocket::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool TKXDBRemoteSocket::Open(const std::string& host, const std::string& address, std::int32_t port,
                             const std::string& service, std::uint32_t timeoutMs, int& error) {
    // Any earlier link is dropped first, so a failed Open leaves the object closed.
    Close();
    error = 0;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    const std::string node = host.empty() ? address : host;
    // With AI_NUMERICHOST the address must be a literal IP address and no name lookup takes place.
    if (host.empty()) hints.ai_flags |= AI_NUMERICHOST;
    std::string serviceText = service;
    if (serviceText.empty()) {
        if (port <= 0 || port > 65535) {
            error = EINVAL;
            return false;
        }
        serviceText = std::to_string(port);
        hints.ai_flags |= AI_NUMERICSERV;
    }
    addrinfo* list = nullptr;
    // getaddrinfo has its own error codes, which are not errno values, so each failure here is
    // mapped to EHOSTUNREACH.
    if (node.empty() || ::getaddrinfo(node.c_str(), serviceText.c_str(), &hints, &list) != 0 || list == nullptr) {
        error = EHOSTUNREACH;
        return false;
    }
    bool connected = false;
    // Tries the resolved addresses in order until one connects; if none does, error keeps the
    // latest failure.
    for (addrinfo* ai = list; ai != nullptr && !connected; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        // Non-blocking connect so that an unreachable server cannot hold the
        // caller longer than the time-out.
        const int flags = ::fcntl(fd, F_GETFL, 0);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            const TKXDBSocketWait w = WaitFor(fd, POLLOUT, timeoutMs, error);
            if (w == TKXDBSocketWait::Ready) {
                // Writable only means that the attempt has ended. SO_ERROR tells how; on failure r
                // stays -1 and the descriptor is closed below.
                int soError = 0;
                socklen_t len = sizeof(soError);
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
                if (soError == 0) {
                    r = 0;
                } else {
                    error = soError;
                }
            } else if (w == TKXDBSocketWait::Timeout) {
                error = ETIMEDOUT;
            }
        } else if (r != 0) {
            error = errno;
        }
        if (r == 0) {
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            // Small messages go out at once instead of being held back to be merged with later
            // data.
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            fd_ = fd;
            connected = true;
            error = 0;
        } else {
            ::close(fd);
        }
    }
    ::freeaddrinfo(list);
    return connected;
}

bool TKXDBRemoteSocket::Send(const std::uint8_t* data, std::size_t length, std::uint32_t timeoutMs, int& error) {
    if (fd_ < 0) {
        error = ENOTCONN;
        return false;
    }
    std::size_t sent = 0;
    while (sent < length) {
        const TKXDBSocketWait w = WaitFor(fd_, POLLOUT, timeoutMs, error);
        if (w == TKXDBSocketWait::Timeout) {
            error = ETIMEDOUT;
            return false;
        }
        if (w == TKXDBSocketWait::Error) return false;
        // MSG_NOSIGNAL: a closed peer gives EPIPE instead of killing the process.
        const ssize_t n = ::send(fd_, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            // The room poll reported may be gone again by now, so this goes back to waiting and
            // does not fail.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            error = errno;
            return false;
        }
        // The kernel may take only part: if 65,536 of 100,000 bytes went out, the next round sends
        // the other 34,464.
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

TKXDBSocketWait TKXDBRemoteSocket::WaitReadable(std::uint32_t timeoutMs, int& error) {
    if (fd_ < 0) {
        error = ENOTCONN;
        return TKXDBSocketWait::Error;
    }
    return WaitFor(fd_, POLLIN, timeoutMs, error);
}

std::int64_t TKXDBRemoteSocket::Receive(std::uint8_t* buffer, std::size_t length, int& error) {
    if (fd_ < 0) {
        error = ENOTCONN;
        return -1;
    }
    for (;;) {
        // With nothing to read this gives -1 and EAGAIN at once; 0 means the peer has closed.
        const ssize_t n = ::recv(fd_, buffer, length, MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        error = errno;
        return -1;
    }
}

}  // namespace kxdb
