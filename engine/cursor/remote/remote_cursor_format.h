#pragma once
// The items of a remote cursor's requests and replies that carry more than
// one value: the cursor state every positioning reply ends with, and the
// table description the open reply carries.
//
// Cursor state (reply items, in this order):
//   Bof (1 byte), Eof (1 byte), visible record count (4), current key (the
//   cursor's bookmark: the active index's key of the current record, or its
//   4-byte record number in record-number order), record number (4),
//   logical record number (4).
// Position (request items after the cursor handle):
//   current key as last received, Bof (1 byte), Eof (1 byte).
// Table description (open reply, before the cursor state):
//   the 512-byte data header, every field descriptor (768 bytes each), the
//   secondary index count (1 byte), the index descriptors of slots 0 to that
//   count and of the text-index slot (768 bytes each), the read-only and the
//   exclusive flag the server opened the table with (1 byte each).
// After the cursor state the open reply gives the active index: its slot
// (1 byte) and its name.
//
// Sizes in a reply are checked before anything is allocated: an item that
// does not fit what it describes raises KXDB_UNCOMPRESS like any other
// malformed reply.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/files/index_file.h"
#include "engine/storage/files/record_format.h"

namespace kxdb {

class TKXDBRemoteClient;

using TKXDBRemoteItem = std::vector<std::uint8_t>;
using TKXDBRemoteItems = std::vector<TKXDBRemoteItem>;

// A little-endian integer item.
template <class T>
TKXDBRemoteItem RemoteValueItem(T value) {
    TKXDBRemoteItem item(sizeof(T));
    auto u = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) item[i] = static_cast<std::uint8_t>(u >> (8 * i));
    return item;
}

struct TKXDBRemoteCursorState {
    bool Bof = false;
    bool Eof = false;
    std::int32_t RecordCount = 0;
    std::vector<std::uint8_t> Key;
    std::int32_t RecordNumber = 0;
    std::int32_t LogicalRecNo = 0;
};

// Longest current key an item may carry (index key, record number and one
// spare byte).
std::uint32_t RemoteMaxKeyLength();

void AppendRemoteCursorState(const TKXDBRemoteCursorState& state, TKXDBRemoteItems& items);
TKXDBRemoteCursorState ReadRemoteCursorState(TKXDBRemoteClient& client);

struct TKXDBRemoteTableDescription {
    std::array<std::uint8_t, 512> DataHeader{};
    std::vector<TKXDBFieldDescriptor> Fields;
    std::uint8_t SecondaryIndexCount = 0;
    // Slots 0..SecondaryIndexCount.
    std::vector<TKXDBIndexDescriptor> Indexes;
    TKXDBIndexDescriptor TextIndex;
    bool ReadOnly = false;
    bool Exclusive = false;
};

void AppendRemoteTableDescription(const TKXDBRemoteTableDescription& description, TKXDBRemoteItems& items);
TKXDBRemoteTableDescription ReadRemoteTableDescription(TKXDBRemoteClient& client);

// A descriptor item of exactly 768 bytes.
TKXDBRemoteItem RemoteFieldDescriptorItem(const TKXDBFieldDescriptor& desc);
TKXDBRemoteItem RemoteIndexDescriptorItem(const TKXDBIndexDescriptor& desc);
TKXDBFieldDescriptor ReadRemoteFieldDescriptor(TKXDBRemoteClient& client);
TKXDBIndexDescriptor ReadRemoteIndexDescriptor(TKXDBRemoteClient& client);

}  // namespace kxdb
