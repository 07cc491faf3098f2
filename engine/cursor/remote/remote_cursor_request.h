#pragma once
// One request of a remote cursor (the cursor's remote access). Kept apart
// from cursor.h, so that the cursor's users do not see the remote client.
#include <cstdint>

#include "engine/cursor/cursor.h"
#include "engine/storage/remote/remote_client.h"

namespace kxdb {

// One request of a remote cursor, in the order every request follows: the
// session's request lock for its lifetime (also on failure), a link check
// (asking before a reconnect), the code and, unless told otherwise, the
// cursor's server handle as the first item. Then the caller writes its
// items, calls Exchange and reads the reply's items.
class TKXDBRemoteCursorRequest {
public:
    TKXDBRemoteCursorRequest(TKXDBCursor& cursor, std::uint16_t code, bool withHandle = true);
    TKXDBRemoteCursorRequest(const TKXDBRemoteCursorRequest&) = delete;
    TKXDBRemoteCursorRequest& operator=(const TKXDBRemoteCursorRequest&) = delete;

    TKXDBRemoteClient& Client() { return client_; }
    // The cursor's position: current key, Bof and Eof.
    void WritePosition();
    // A record of the cursor's record size.
    void WriteRecord(const std::uint8_t* record);
    // Where the server's progress (text and percent) and log callbacks of a
    // long request go: the database's handlers, or the cursor's own as its
    // local maintenance operations report (OnStatusProgress or OnProgress,
    // and OnLog).
    enum class TCallbackRoute { Database, CursorStatus, CursorProgress };
    // Compresses and sends the request and waits for the reply, passing the
    // server's callbacks on by route; raises the reply's error. A handler
    // that raises does not cut the exchange short: the rest of the server's
    // messages are still read (so the link stays in step) and the handler's
    // error is raised once the reply is in.
    void Exchange(TCallbackRoute route = TCallbackRoute::Database);
    // Reads the cursor state of the reply and applies it to the cursor.
    void ReadCursorState();
    // Reads a record item into record; an item of another length than the
    // cursor's record size is a broken reply (KXDB_UNCOMPRESS).
    void ReadRecord(std::uint8_t* record);

private:
    TKXDBCursor& cursor_;
    TKXDBRemoteClient& client_;
    TKXDBRemoteRequestGuard guard_;
};

}  // namespace kxdb
