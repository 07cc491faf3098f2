// Encoding and decoding of the remote cursor's compound items.
#include "engine/cursor/remote/remote_cursor_format.h"

#include "engine/base/errors.h"
#include "engine/storage/remote/remote_client.h"

namespace kxdb {

namespace {

// The shape checks below end here. It does not return, so the code after a check can rely on the
// condition having held.
[[noreturn]] void RaiseMalformed() { RaiseError(KXDB_UNCOMPRESS, {}); }

}  // namespace

// The 5 is four bytes of record number plus the spare byte.
std::uint32_t RemoteMaxKeyLength() { return kMaxIndexKeyLength + 5; }

// Items carry no tags, so this order must match ReadRemoteCursorState exactly. An empty key is
// still pushed as an empty item, which keeps the later items in place.
void AppendRemoteCursorState(const TKXDBRemoteCursorState& state, TKXDBRemoteItems& items) {
    items.push_back(RemoteValueItem<std::uint8_t>(state.Bof ? 1 : 0));
    items.push_back(RemoteValueItem<std::uint8_t>(state.Eof ? 1 : 0));
    items.push_back(RemoteValueItem<std::int32_t>(state.RecordCount));
    items.push_back(state.Key);
    items.push_back(RemoteValueItem<std::int32_t>(state.RecordNumber));
    items.push_back(RemoteValueItem<std::int32_t>(state.LogicalRecNo));
}

TKXDBRemoteCursorState ReadRemoteCursorState(TKXDBRemoteClient& client) {
    TKXDBRemoteCursorState state;
    state.Bof = client.ReadReplyBool();
    state.Eof = client.ReadReplyBool();
    state.RecordCount = client.ReadReplyValue<std::int32_t>();
    // The key's length is known only after the read, so the buffer starts at the maximum and is
    // then cut to what arrived: a 4-byte record number leaves a key of 4 bytes.
    state.Key.resize(RemoteMaxKeyLength());
    state.Key.resize(client.ReadReplyData(state.Key.data(), state.Key.size()));
    state.RecordNumber = client.ReadReplyValue<std::int32_t>();
    state.LogicalRecNo = client.ReadReplyValue<std::int32_t>();
    // The numbers travel as signed 32-bit values, so four bytes of 0xFF arrive as -1 and are
    // refused; zero is accepted.
    if (state.RecordCount < 0 || state.RecordNumber < 0 || state.LogicalRecNo < 0) RaiseMalformed();
    return state;
}

TKXDBRemoteItem RemoteFieldDescriptorItem(const TKXDBFieldDescriptor& desc) {
    // Sized in full and zeroed first, so bytes the writer leaves alone go out as zero and the
    // reader's exact length check holds.
    TKXDBRemoteItem item(KXDB_FIELD_DESC_SIZE, 0);
    WriteFieldDescriptor(desc, item.data());
    return item;
}

TKXDBRemoteItem RemoteIndexDescriptorItem(const TKXDBIndexDescriptor& desc) {
    TKXDBRemoteItem item(kIndexDescriptorSize, 0);
    WriteIndexDescriptor(desc, item.data());
    return item;
}

TKXDBFieldDescriptor ReadRemoteFieldDescriptor(TKXDBRemoteClient& client) {
    std::uint8_t image[KXDB_FIELD_DESC_SIZE];
    // The image is uninitialised, so a short item must be refused before it is parsed.
    if (client.ReadReplyData(image, sizeof(image)) != sizeof(image)) RaiseMalformed();
    TKXDBFieldDescriptor desc;
    ReadFieldDescriptor(image, desc);
    return desc;
}

TKXDBIndexDescriptor ReadRemoteIndexDescriptor(TKXDBRemoteClient& client) {
    std::uint8_t image[kIndexDescriptorSize];
    if (client.ReadReplyData(image, sizeof(image)) != sizeof(image)) RaiseMalformed();
    TKXDBIndexDescriptor desc;
    ReadIndexDescriptor(image, desc);
    return desc;
}

// The reader takes its loop counts from the data, so Fields must hold as many entries as the
// header's field count and Indexes one more than SecondaryIndexCount.
void AppendRemoteTableDescription(const TKXDBRemoteTableDescription& description, TKXDBRemoteItems& items) {
    items.emplace_back(description.DataHeader.begin(), description.DataHeader.end());
    for (const auto& field : description.Fields) items.push_back(RemoteFieldDescriptorItem(field));
    items.push_back(RemoteValueItem<std::uint8_t>(description.SecondaryIndexCount));
    for (const auto& index : description.Indexes) items.push_back(RemoteIndexDescriptorItem(index));
    items.push_back(RemoteIndexDescriptorItem(description.TextIndex));
    items.push_back(RemoteValueItem<std::uint8_t>(description.ReadOnly ? 1 : 0));
    items.push_back(RemoteValueItem<std::uint8_t>(description.Exclusive ? 1 : 0));
}

TKXDBRemoteTableDescription ReadRemoteTableDescription(TKXDBRemoteClient& client) {
    TKXDBRemoteTableDescription description;
    // The header has to come first because its field count says how many descriptors follow.
    if (client.ReadReplyData(description.DataHeader.data(), description.DataHeader.size()) !=
        description.DataHeader.size())
        RaiseMalformed();
    TKXDBDataHeader header;
    ReadDataHeader(description.DataHeader.data(), header);
    // The field count decides how many items follow: a count beyond the
    // limit is a broken reply, and every descriptor is read item by item.
    if (header.FieldCount > KXDB_MAX_FIELD_COUNT) RaiseMalformed();
    for (std::uint32_t n = 0; n < header.FieldCount; ++n) description.Fields.push_back(ReadRemoteFieldDescriptor(client));
    description.SecondaryIndexCount = client.ReadReplyValue<std::uint8_t>();
    // One byte can say up to 255, so the count is capped before it drives the loop.
    if (description.SecondaryIndexCount > kMaxSecondaryIndexes) RaiseMalformed();
    // The bound is inclusive because slot 0 is not part of the count: a count of 2 reads slots 0,
    // 1 and 2, and a count of 0 still reads one descriptor.
    for (int slot = 0; slot <= description.SecondaryIndexCount; ++slot)
        description.Indexes.push_back(ReadRemoteIndexDescriptor(client));
    description.TextIndex = ReadRemoteIndexDescriptor(client);
    description.ReadOnly = client.ReadReplyBool();
    description.Exclusive = client.ReadReplyBool();
    return description;
}

}  // namespace kxdb
