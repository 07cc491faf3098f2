#pragma once
// Items of the requests and replies of a remote cursor that several of its
// operations read or write alike, and the server versions from which a
// request carries more.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "engine/base/errors.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/remote/remote_cursor_request.h"
#include "engine/storage/files/blob_file.h"

namespace kxdb {

// Remote peers up to this engine version read trees with the old kind codes.
constexpr std::int64_t kVersionOldKindCodes = 40500;
// Servers from this engine version on report the time a filter activation
// took.
constexpr std::int64_t kVersionActivationTime = 40600;
// Servers from this engine version on take the data-lost flag of the index
// additions.
constexpr std::int64_t kVersionDataLostFlag = 42500;

// An integer item of exactly sizeof(T) bytes; any other length is a broken
// reply.
template <class T>
T ReadRemoteExact(TKXDBRemoteClient& client, const TKXDBCursor& cursor) {
    std::uint8_t bytes[sizeof(T)] = {};
    if (client.ReadReplyData(bytes, sizeof(T)) != sizeof(T)) RaiseError(KXDB_UNCOMPRESS, cursor.ErrorItems());
    std::make_unsigned_t<T> u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::make_unsigned_t<T>>(bytes[i]) << (8 * i);
    return static_cast<T>(u);
}

// A request on the server's twin of a handle: cursor handle, server handle.
inline void WriteServerHandle(TKXDBRemoteCursorRequest& request, const TKXDBBlobBuffer& handle) {
    request.Client().WriteRequestValue<std::uint32_t>(handle.ServerHandle());
}

// A little-endian integer item of exactly size bytes (at most 8); an item of
// another length is a broken reply.
inline std::uint64_t ReadExactItem(TKXDBRemoteClient& client, std::size_t size, const TKXDBErrorItems& items) {
    std::uint8_t bytes[9] = {};
    if (client.ReadReplyData(bytes, sizeof(bytes)) != size) RaiseError(KXDB_UNCOMPRESS, items);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return value;
}

// A record item of exactly the record size.
inline std::vector<std::uint8_t> ReadRecordItem(TKXDBRemoteClient& client, std::uint16_t recordSize,
                                                const TKXDBErrorItems& items) {
    std::vector<std::uint8_t> record(static_cast<std::size_t>(recordSize) + 1u);
    if (client.ReadReplyData(record.data(), record.size()) != recordSize) RaiseError(KXDB_UNCOMPRESS, items);
    record.resize(recordSize);
    return record;
}

// The result codes a read may give; a reply with any other is broken.
inline std::uint16_t ReadResultCode(TKXDBRemoteClient& client, const TKXDBErrorItems& items) {
    const auto code = static_cast<std::uint16_t>(ReadExactItem(client, 2, items));
    if (code != KXDB_READ_OK && code != KXDB_BOF && code != KXDB_EOF && code != KXDB_NOCURRREC)
        RaiseError(KXDB_UNCOMPRESS, items);
    return code;
}

}  // namespace kxdb
