#pragma once
// The TCP client connection of a remote session.
//
// A small blocking socket with time-outs: connect (with a time-out), send all
// bytes, wait for data, receive what is there, close. Errors are reported as
// errno values; the remote client turns them into engine errors.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kxdb {

enum class TKXDBSocketWait { Ready, Timeout, Error };

class TKXDBRemoteSocket {
public:
    TKXDBRemoteSocket() = default;
    ~TKXDBRemoteSocket();
    TKXDBRemoteSocket(const TKXDBRemoteSocket&) = delete;
    TKXDBRemoteSocket& operator=(const TKXDBRemoteSocket&) = delete;

    // Resolves host (when not empty) or else address, and service (when not
    // empty) or else port, then connects within timeoutMs. False with error
    // set (an errno value; EHOSTUNREACH for a name that cannot be resolved).
    bool Open(const std::string& host, const std::string& address, std::int32_t port, const std::string& service,
              std::uint32_t timeoutMs, int& error);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Sends every byte; waits at most timeoutMs for room in each step.
    bool Send(const std::uint8_t* data, std::size_t length, std::uint32_t timeoutMs, int& error);
    // Waits until data (or the peer's close) can be read.
    TKXDBSocketWait WaitReadable(std::uint32_t timeoutMs, int& error);
    // Reads what is available, at most length bytes, without waiting longer
    // than the socket needs: > 0 bytes read, 0 the peer closed, -1 error.
    std::int64_t Receive(std::uint8_t* buffer, std::size_t length, int& error);

private:
    int fd_ = -1;
};

}  // namespace kxdb
