/*
 * Implements the nodes of an expression tree: their value buffers, copying, comparison, storage as
 * binary records, and the operations on whole trees. A node keeps a declared value size (DataSize)
 * apart from the bytes it really holds (DataCapacity), and the first may be larger, so code that
 * reads a value has to respect both. Records are a fixed sequence of length-prefixed items; the
 * writer, the reader and the size calculation must agree on it item by item. A record holds its
 * children only as offsets, so linking nodes together after reading is up to the caller. Freeing a
 * tree works without recursion, while copying one recurses and checks the stack at each level.
 */
#include "engine/cursor/expr/expr_token.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/expr/expr_types.h"
#include "engine/base/containers.h"
#include "engine/base/block_shelf.h"
#include "engine/base/errors.h"
#include "engine/base/locales.h"
#include "engine/base/stack_room.h"

namespace kxdb {

namespace et = exprtype;

namespace {

bool SameTextNoCase(const std::string& a, const std::string& b) {
    return CompareTextNoCase(a, b) == 0;
}

// Goes through memcpy because the value buffers are plain bytes with no promise of alignment for
// T; p must have sizeof(T) readable bytes.
template <typename T>
T LoadAs(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

// Leaves a buffer of at least size bytes whose first keep bytes are the old ones and whose rest is
// zero. Small sizes live in local_, larger ones on the heap. The caller must not pass a keep above
// the old buffer's extent, since only the new size limits it here.
void TKXDBExprValueBuffer::Renew(std::uint32_t size, std::uint32_t keep) {
    if (!data_) keep = 0;
    keep = std::min(keep, size);
    if (size <= sizeof local_) {
        if (data_ != local_) {
            // The old bytes must be copied out before Release gives them up. When the data is
            // already in local_, the kept bytes are in place and only the tail is cleared below.
            if (keep) std::memcpy(local_, data_, keep);
            Release();
            data_ = local_;
        }
        std::memset(local_ + keep, 0, sizeof local_ - keep);
        return;
    }
    // Allocated before the old buffer is released, so a failed allocation leaves the present value
    // untouched.
    auto* fresh = new std::uint8_t[size]();  // zero-filled
    if (keep) std::memcpy(fresh, data_, keep);
    Release();
    data_ = fresh;
}

namespace {
using TokenShelf = TKXDBBlockShelf<sizeof(TKXDBExprToken), 8192>;
}  // namespace

// Node memory comes from a shelf of blocks sized for exactly this class. Operator delete hands the
// block back to the same shelf, so the two must be changed together.
void* TKXDBExprToken::operator new(std::size_t size) {
    return TokenShelf::Take(size);
}

void TKXDBExprToken::operator delete(void* p, std::size_t size) noexcept {
    TokenShelf::Give(p, size);
}

TKXDBExprToken::TKXDBExprToken() {
    AllocData(KXDB_EXPR_INITIAL_CAPACITY);
}

TKXDBExprToken::~TKXDBExprToken() = default;

// Only grows the buffer, except that size 0 drops it. With a capacity of 64, a request for 40
// changes nothing, while one for 100 keeps the 64 bytes and adds 36 zero bytes.
void TKXDBExprToken::AllocData(std::uint32_t size) {
    if (size == 0) {
        Data.reset();
        DataCapacity = 0;
        return;
    }
    const std::uint32_t target = std::max(size, DataCapacity);
    if (target == DataCapacity && Data) return;
    Data.Renew(target, DataCapacity);
    // Set only after Renew has succeeded, so that the capacity never claims bytes that were not
    // allocated.
    DataCapacity = target;
}

// Makes sure the buffer can hold the size before declaring it. A smaller size keeps the buffer and
// its old bytes; zero or a negative size is stored without touching the buffer.
void TKXDBExprToken::SetDataSize(std::int32_t size) {
    if (size > 0 && (!Data || DataCapacity < static_cast<std::uint32_t>(size)))
        AllocData(static_cast<std::uint32_t>(size));
    DataSize = size;
}

// Declares a size without always paying for it: above KXDB_EXPR_EAGER_SIZE no memory is allocated,
// and DataSize may then exceed DataCapacity. The 64-bit input is clamped first, so -3 becomes 0
// and 5000000000 becomes 2147483647.
void TKXDBExprToken::DeclareDataSize(std::int64_t size) {
    const std::int32_t bound = static_cast<std::int32_t>(std::clamp<std::int64_t>(size, 0, INT32_MAX));
    if (bound <= KXDB_EXPR_EAGER_SIZE) {
        SetDataSize(bound);
    } else {
        DataSize = bound;
    }
}

// Copies the links as plain pointers: afterwards both nodes point to the same children, and a
// caller that wants a separate tree has to replace Left, Right and Args, as ExprCopyTree does. The
// result bitmap is not taken over.
void TKXDBExprToken::Assign(const TKXDBExprToken& other) {
    if (&other == this) return;
    Text = other.Text;
    Kind = other.Kind;
    Code = other.Code;
    OptimizeLevel = other.OptimizeLevel;
    EstimatedCount = other.EstimatedCount;
    Cost = other.Cost;
    AndDepth = other.AndDepth;
    ColumnName = other.ColumnName;
    TableName = other.TableName;
    FieldNo = other.FieldNo;
    SourceTable = other.SourceTable;
    QueryManager = other.QueryManager;
    IsParam = other.IsParam;
    // The value buffer takes the other's allocated extent and is copied whole.
    if (other.DataCapacity != DataCapacity || !Data) {
        if (other.DataCapacity == 0) {
            Data.reset();
        } else {
            // Nothing is kept, because the memcpy below overwrites the full extent. Unlike
            // AllocData, this can also make the buffer smaller.
            Data.Renew(other.DataCapacity, 0);
        }
        DataCapacity = other.DataCapacity;
    }
    if (DataCapacity > 0) std::memcpy(Data.get(), other.Data.get(), DataCapacity);
    IsNull = other.IsNull;
    Clamped = other.Clamped;
    CompareLength = other.CompareLength;
    CaseInsensitive = other.CaseInsensitive;
    DataType = other.DataType;
    SubType = other.SubType;
    DataSize = other.DataSize;
    Scale = other.Scale;
    Parent = other.Parent;
    Left = other.Left;
    Right = other.Right;
    Args = other.Args;
    TreeHeight = other.TreeHeight;
    TreeNodes = other.TreeNodes;
}

// Takes over type and value only; kind, names and tree links of this node stay as they are.
void TKXDBExprToken::AssignValue(const TKXDBExprToken& other) {
    if (&other == this) return;
    DataType = other.DataType;
    SubType = other.SubType;
    Scale = other.Scale;
    IsNull = other.IsNull;
    Clamped = other.Clamped;
    // The other's declared size, and as much of its value as it holds.
    DeclareDataSize(other.DataSize);
    // Limited by what the other buffer really holds: a value declared as 1000000 bytes with a
    // capacity of 256 gives n = 256.
    std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(other.DataSize, 0)),
                                              other.Data ? other.DataCapacity : 0);
    if (n > 0) {
        // Still needed after DeclareDataSize, which allocates nothing for a size above the eager
        // limit.
        if (DataCapacity < n) AllocData(n);
        std::memcpy(Data.get(), other.Data.get(), n);
    }
}

// An index past the end gives null, the same answer as an empty slot.
TKXDBExprToken* TKXDBExprToken::GetArg(std::size_t i) const {
    return i < Args.size() ? Args[i] : nullptr;
}

// Fills any gap with null slots: setting index 2 on an empty list gives three entries, the first
// two null. A token already in the slot is replaced without being freed, and the new token's
// Parent is left alone.
void TKXDBExprToken::SetArg(std::size_t i, TKXDBExprToken* token) {
    if (Args.size() < i + 1) Args.resize(i + 1, nullptr);
    Args[i] = token;
}

// A string's DataSize counts its terminating zero, so DataSize - 1 is the text length. A text of
// exactly KXDB_EXPR_MAX_STRING characters is still a string; one more makes it a blob, with
// subtype memo.
std::uint8_t TKXDBExprToken::EffectiveType() const {
    if (DataType == et::String && DataSize - 1 > KXDB_EXPR_MAX_STRING) return et::Blob;
    return DataType;
}

std::uint8_t TKXDBExprToken::EffectiveSubType() const {
    if (DataType == et::String && DataSize - 1 > KXDB_EXPR_MAX_STRING) return et::Memo;
    return SubType;
}

// Gives the number of bytes GetValueRef writes for a value passed by reference: 4 + 8 = 12 where
// pointers have 8 bytes.
std::int32_t TKXDBExprToken::EffectiveSize() const {
    // A long value is passed by reference: its 32-bit length, then its address.
    if (EffectiveType() == et::Blob) return static_cast<std::int32_t>(4 + sizeof(void*));
    return DataSize;
}

// The output must have room for EffectiveSize bytes. For a long value it receives an address
// inside this node's own buffer, which is valid only while the node lives and its buffer is not
// renewed.
void TKXDBExprToken::GetValueRef(void* out) const {
    auto* dst = static_cast<std::uint8_t*>(out);
    if (EffectiveType() == et::Blob) {
        // 32-bit length, then the address of the value (EffectiveSize bytes).
        std::uint32_t len = DataType == et::String ? static_cast<std::uint32_t>(DataSize - 1)
                                                   : static_cast<std::uint32_t>(DataSize);
        // A long string whose buffer holds less than its declared size is
        // passed as the text it holds.
        if (len > DataCapacity) {
            const char* text = reinterpret_cast<const char*>(Data.get());
            // The search is bounded by the capacity, so a buffer without a terminator is still
            // handled. If 1000000 bytes are declared but the buffer holds "abc" and a zero, the
            // length passed is 3.
            len = text ? static_cast<std::uint32_t>(strnlen(text, DataCapacity)) : 0;
        }
        std::memcpy(dst, &len, 4);
        const std::uint8_t* p = Data.get();
        // Copied bytewise because an address placed 4 bytes into the output need not be aligned
        // for a pointer.
        std::memcpy(dst + 4, &p, sizeof p);
        return;
    }
    if (DataSize > 0) std::memcpy(dst, Data.get(), static_cast<std::size_t>(DataSize));
}

// Compares this one node, not its children, and ignores Text. Values count only for constants, and
// there byte for byte, so 'a' and 'A' differ even when both nodes are case-insensitive.
bool TKXDBExprToken::SameAttributes(const TKXDBExprToken& other) const {
    if (Kind != other.Kind || Code != other.Code) return false;
    if (!SameTextNoCase(ColumnName, other.ColumnName)) return false;
    if (!SameTextNoCase(TableName, other.TableName)) return false;
    if (CompareLength != other.CompareLength || CaseInsensitive != other.CaseInsensitive) return false;
    if (DataType != other.DataType || SubType != other.SubType || DataSize != other.DataSize ||
        Scale != other.Scale)
        return false;
    if (Kind == KXDB_EXPR_CONSTANT) {
        if (IsNull != other.IsNull) return false;
        if (DataSize > 0) {
            // A value held only in part cannot be compared in full, so such constants count as
            // different, even if both hold the same bytes.
            if (static_cast<std::uint32_t>(DataSize) > DataCapacity ||
                static_cast<std::uint32_t>(DataSize) > other.DataCapacity)
                return false;
            if (std::memcmp(Data.get(), other.Data.get(), static_cast<std::size_t>(DataSize)) != 0)
                return false;
        }
    }
    return true;
}

// The buffer must hold a value in this node's DataType. Length is checked for strings and blobs
// only, where it must equal DataSize, including a string's terminator; for the other types the
// caller guarantees enough bytes.
bool TKXDBExprToken::ValueEquals(const void* buffer, std::int32_t length) const {
    const auto* b = static_cast<const std::uint8_t*>(buffer);
    const std::uint8_t* a = Data.get();
    if (!a || !b) return false;
    switch (DataType) {
        case et::String:
        case et::Blob:
            return length == DataSize && DataSize >= 0 &&
                   static_cast<std::uint32_t>(DataSize) <= DataCapacity &&
                   std::memcmp(a, b, static_cast<std::size_t>(DataSize)) == 0;
        case et::Boolean:
            // Any nonzero word is true, so 1 and 0xFFFF are equal here though their bytes differ.
            return (LoadAs<std::uint16_t>(a) != 0) == (LoadAs<std::uint16_t>(b) != 0);
        case et::SmallInt:
        case et::Word:
            return LoadAs<std::uint16_t>(a) == LoadAs<std::uint16_t>(b);
        case et::Integer:
        case et::Date:
            return LoadAs<std::int32_t>(a) == LoadAs<std::int32_t>(b);
        case et::LargeInt:
            return LoadAs<std::int64_t>(a) == LoadAs<std::int64_t>(b);
        case et::Float:
        case et::Timestamp:
            // Compared as numbers, not bytes: 0.0 equals -0.0, and a NaN equals nothing, itself
            // included.
            return LoadAs<double>(a) == LoadAs<double>(b);
        case et::BCD:
            try {
                return et::BCDValueToCurrency(a) == et::BCDValueToCurrency(b);
            } catch (const std::exception&) {
                return false;  // a malformed value equals nothing
            }
        default:
            return false;
    }
}

// The size includes the terminator, so "abc" gives DataSize 4 and an empty text gives 1. DataType
// is left for the caller to set.
void TKXDBExprToken::SetStringValue(const std::string& text) {
    SetDataSize(static_cast<std::int32_t>(text.size() + 1));
    std::memcpy(Data.get(), text.data(), text.size());
    Data[text.size()] = 0;
}

std::string TKXDBExprToken::StringValue() const {
    if (!Data || DataSize <= 0) return {};
    // Bounded by both sizes, since either may be the smaller; the text also ends at the first zero
    // byte within that bound.
    std::size_t limit = std::min<std::size_t>(static_cast<std::size_t>(DataSize), DataCapacity);
    const char* p = reinterpret_cast<const char*>(Data.get());
    return std::string(p, strnlen(p, limit));
}

// Returns true only when this call created the bitmap, so a caller can tell a fresh one from one
// already in use. After FreeResultBitmap the next call creates one again.
bool TKXDBExprToken::EnsureBitmap() {
    if (resultBitmap_) return false;
    resultBitmap_.reset(new TKXDBSparseBitmap(false));
    return true;
}

void TKXDBExprToken::BitmapDeleter::operator()(TKXDBSparseBitmap* b) const {
    delete b;
}

void TKXDBExprToken::FreeResultBitmap() {
    resultBitmap_.reset();
}

// ---- node record -----------------------------------------------------------

namespace {

// The number of items WriteNodeRecord puts out. Each has a 4-byte length, so no record is shorter
// than 76 bytes; the argument count check on reading relies on this too.
constexpr int kNodeItems = 19;

// Writes a 4-byte length, low byte first, then the bytes, and moves offset past them. A length of
// 300 is stored as 2C 01 00 00. The buffer grows when needed but never shrinks, so an earlier
// record can be overwritten in place.
void PutItem(std::vector<std::uint8_t>& buf, std::int32_t& offset, const void* data, std::uint32_t n) {
    std::size_t need = static_cast<std::size_t>(offset) + 4 + n;
    // Must come before taking a pointer into the buffer, because resizing may move it.
    if (buf.size() < need) buf.resize(need);
    std::uint8_t* p = buf.data() + offset;
    p[0] = static_cast<std::uint8_t>(n);
    p[1] = static_cast<std::uint8_t>(n >> 8);
    p[2] = static_cast<std::uint8_t>(n >> 16);
    p[3] = static_cast<std::uint8_t>(n >> 24);
    if (n > 0) std::memcpy(p + 4, data, n);
    offset += static_cast<std::int32_t>(4 + n);
}

// An item of `n` bytes whose first `have` bytes come from `data`, the rest
// zero.
void PutPaddedItem(std::vector<std::uint8_t>& buf, std::int32_t& offset, const void* data, std::uint32_t have,
                   std::uint32_t n) {
    // Remembered because PutItem writes a length of only have bytes, which is replaced at the end
    // by n. With have = 2 and n = 5, two bytes and three zeros follow the header, and offset ends
    // 9 bytes further on. The caller must keep have at or below n.
    const std::int32_t start = offset;
    PutItem(buf, offset, data, have);
    const std::size_t need = static_cast<std::size_t>(offset) + (n - have);
    if (buf.size() < need) buf.resize(need);
    // Cleared explicitly, since the buffer may already contain bytes from an earlier write at this
    // place.
    std::memset(buf.data() + offset, 0, n - have);
    offset += static_cast<std::int32_t>(n - have);
    std::uint8_t* p = buf.data() + start;
    p[0] = static_cast<std::uint8_t>(n);
    p[1] = static_cast<std::uint8_t>(n >> 8);
    p[2] = static_cast<std::uint8_t>(n >> 16);
    p[3] = static_cast<std::uint8_t>(n >> 24);
}

// Shifts the bytes out low byte first, so the stored form does not depend on the machine's byte
// order: -2 as a 16-bit value becomes FE FF.
template <typename T>
void PutInt(std::vector<std::uint8_t>& buf, std::int32_t& offset, T value) {
    std::uint8_t bytes[sizeof(T)];
    auto u = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::uint8_t>(u >> (8 * i));
    PutItem(buf, offset, bytes, sizeof(T));
}

[[noreturn]] void BadRecord() {
    TKXDBErrorItems items;
    items.Message = "expression node record";
    RaiseError(KXDB_FILECORRUPT, items);
}

// Reads one item header and returns its byte count, checking the bounds.
std::uint32_t ItemSize(const std::vector<std::uint8_t>& buf, std::int32_t& offset) {
    // Together with the check after the header, this ensures that the n bytes at the new offset
    // lie inside the buffer; GetInt, GetText and the value copy read them without further checks.
    if (offset < 0 || static_cast<std::size_t>(offset) + 4 > buf.size()) BadRecord();
    const std::uint8_t* p = buf.data() + offset;
    std::uint32_t n = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    offset += 4;
    if (static_cast<std::size_t>(offset) + n > buf.size()) BadRecord();
    return n;
}

template <typename T>
T GetInt(const std::vector<std::uint8_t>& buf, std::int32_t& offset) {
    std::uint32_t n = ItemSize(buf, offset);
    // The stored width must match exactly; this also catches a reader that has got out of step
    // with the item order.
    if (n != sizeof(T)) BadRecord();
    std::make_unsigned_t<T> u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        u |= static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(buf[offset + i]) << (8 * i));
    offset += static_cast<std::int32_t>(n);
    return static_cast<T>(u);
}

std::string GetText(const std::vector<std::uint8_t>& buf, std::int32_t& offset) {
    std::uint32_t n = ItemSize(buf, offset);
    // Built from the stored length, so zero bytes inside a text survive.
    std::string s(reinterpret_cast<const char*>(buf.data() + offset), n);
    offset += static_cast<std::int32_t>(n);
    return s;
}

}  // namespace

// Must give exactly the bytes WriteNodeRecord produces, so an item added there needs its payload
// here and a higher kNodeItems. With empty texts and no value it is 76 bytes of lengths plus 35 of
// payload, 111 in all.
std::int32_t TKXDBExprToken::NodeRecordSize() const {
    std::int64_t size = 4 * kNodeItems;
    size += static_cast<std::int64_t>(Text.size());
    size += 1 + 1 + 1;  // kind, code, optimize level
    size += static_cast<std::int64_t>(ColumnName.size());
    size += 2 + 4;  // field number, data size
    size += std::max(DataSize, 0);
    size += 1 + 4 + 1 + 1 + 1 + 1 + 1;  // null, compare length, case, reserved, type, subtype, scale
    size += 4 + 4 + 4 + 4;               // left, right, argument count, arguments offset
    return static_cast<std::int32_t>(size);
}

// Writes the record at offset and returns the position just after it. The child offsets are
// written as they stand, so they must be set beforehand or the record written again; their values
// do not change its length.
std::int32_t TKXDBExprToken::WriteNodeRecord(std::vector<std::uint8_t>& buffer, std::int32_t offset) {
    WriteOffset = offset;
    PutItem(buffer, WriteOffset, Text.data(), static_cast<std::uint32_t>(Text.size()));
    PutInt<std::uint8_t>(buffer, WriteOffset, Kind);
    PutInt<std::uint8_t>(buffer, WriteOffset, Code);
    PutInt<std::uint8_t>(buffer, WriteOffset, OptimizeLevel);
    PutItem(buffer, WriteOffset, ColumnName.data(), static_cast<std::uint32_t>(ColumnName.size()));
    PutInt<std::int16_t>(buffer, WriteOffset, FieldNo);
    PutInt<std::int32_t>(buffer, WriteOffset, DataSize);
    // The value item has DataSize bytes; what the buffer does not hold is
    // written as zeros.
    std::uint32_t valueBytes = static_cast<std::uint32_t>(std::max(DataSize, 0));
    PutPaddedItem(buffer, WriteOffset, Data.get(), std::min(valueBytes, Data ? DataCapacity : 0), valueBytes);
    PutInt<std::uint8_t>(buffer, WriteOffset, IsNull ? 1 : 0);
    PutInt<std::int32_t>(buffer, WriteOffset, CompareLength);
    PutInt<std::uint8_t>(buffer, WriteOffset, CaseInsensitive ? 1 : 0);
    PutInt<std::uint8_t>(buffer, WriteOffset, 0);
    PutInt<std::uint8_t>(buffer, WriteOffset, DataType);
    PutInt<std::uint8_t>(buffer, WriteOffset, SubType);
    PutInt<std::uint8_t>(buffer, WriteOffset, Scale);
    PutInt<std::int32_t>(buffer, WriteOffset, LeftOffset);
    PutInt<std::int32_t>(buffer, WriteOffset, RightOffset);
    PutInt<std::int32_t>(buffer, WriteOffset, static_cast<std::int32_t>(Args.size()));
    PutInt<std::int32_t>(buffer, WriteOffset, ArgsOffset);
    return WriteOffset;
}

// Reads the items in the order WriteNodeRecord wrote them and returns the position after the
// record. Left and Right are not touched; the caller resolves the offsets. If a check fails, the
// fields read so far have already been replaced.
std::int32_t TKXDBExprToken::ReadNodeRecord(const std::vector<std::uint8_t>& buffer, std::int32_t offset) {
    ReadOffset = offset;
    Text = GetText(buffer, ReadOffset);
    Kind = GetInt<std::uint8_t>(buffer, ReadOffset);
    Code = GetInt<std::uint8_t>(buffer, ReadOffset);
    OptimizeLevel = GetInt<std::uint8_t>(buffer, ReadOffset);
    ColumnName = GetText(buffer, ReadOffset);
    FieldNo = GetInt<std::int16_t>(buffer, ReadOffset);
    std::int32_t size = GetInt<std::int32_t>(buffer, ReadOffset);
    if (size < 0) BadRecord();
    SetDataSize(size);
    std::uint32_t n = ItemSize(buffer, ReadOffset);
    // The size is stored twice, as DataSize and as the length of the value item. They have to
    // agree, as the buffer was sized by the first and the copy uses the second.
    if (n != static_cast<std::uint32_t>(size)) BadRecord();
    if (n > 0) std::memcpy(Data.get(), buffer.data() + ReadOffset, n);
    ReadOffset += static_cast<std::int32_t>(n);
    IsNull = GetInt<std::uint8_t>(buffer, ReadOffset) != 0;
    CompareLength = GetInt<std::int32_t>(buffer, ReadOffset);
    CaseInsensitive = GetInt<std::uint8_t>(buffer, ReadOffset) != 0;
    (void)GetInt<std::uint8_t>(buffer, ReadOffset);  // reserved
    DataType = GetInt<std::uint8_t>(buffer, ReadOffset);
    SubType = GetInt<std::uint8_t>(buffer, ReadOffset);
    Scale = GetInt<std::uint8_t>(buffer, ReadOffset);
    LeftOffset = GetInt<std::int32_t>(buffer, ReadOffset);
    RightOffset = GetInt<std::int32_t>(buffer, ReadOffset);
    // This count sizes Args below, so it is limited by the buffer: in one of 760 bytes, at most
    // 760 / 76 + 1 = 11 arguments are accepted.
    std::int32_t argCount = GetInt<std::int32_t>(buffer, ReadOffset);
    // Every argument needs at least one node record after this one.
    if (argCount < 0 || static_cast<std::size_t>(argCount) > buffer.size() / (4 * kNodeItems) + 1) BadRecord();
    ArgsOffset = GetInt<std::int32_t>(buffer, ReadOffset);
    // Null slots for the caller to fill once the argument nodes are read.
    Args.assign(static_cast<std::size_t>(argCount), nullptr);
    return ReadOffset;
}

// ---- whole trees -----------------------------------------------------------

TKXDBExprTreePtr NewExprToken() {
    return TKXDBExprTreePtr(new TKXDBExprToken());
}

void ExprFreeTree(TKXDBExprToken*& tree) {
    // Without recursion and without memory of its own (freeing must not
    // fail, and a tree may be deeper than the stack allows a walk): the
    // tokens still to free are chained through their Parent links, which
    // nothing reads once a token is being freed.
    TKXDBExprToken* pending = tree;
    tree = nullptr;
    // A subtree's root may still point to its parent node. The chain has to end here, or the loop
    // would go on to free the enclosing tree.
    if (pending) pending->Parent = nullptr;
    while (pending) {
        TKXDBExprToken* t = pending;
        // Taken before the children are queued, because they are chained in front of it. For a
        // node with children L and R, L is queued first and R before it, so R is freed first. No
        // node may be reachable twice, or it would be deleted twice.
        pending = t->Parent;
        const auto queue = [&pending](TKXDBExprToken*& child) {
            if (!child) return;
            child->Parent = pending;
            pending = child;
            child = nullptr;
        };
        queue(t->Left);
        queue(t->Right);
        for (auto& arg : t->Args) queue(arg);
        delete t;
    }
}

TKXDBExprToken* ExprCopyTree(const TKXDBExprToken* tree) {
    if (!tree) return nullptr;
    // Each tree level uses a stack frame, so the room is checked before going deeper.
    CheckStackRoom(KXDB_INTERNALLIMIT, "expression");
    TKXDBExprTreePtr copy = NewExprToken();
    copy->Assign(*tree);
    // Until the children are copied, the copy must not reach the original's.
    copy->Left = nullptr;
    copy->Right = nullptr;
    // Sized in advance so that a missing argument stays a null slot in its own position.
    copy->Args.assign(tree->Args.size(), nullptr);
    copy->Left = ExprCopyTree(tree->Left);
    copy->Right = ExprCopyTree(tree->Right);
    for (std::size_t i = 0; i < tree->Args.size(); ++i) copy->Args[i] = ExprCopyTree(tree->Args[i]);
    return copy.release();
}

const TKXDBExprToken* ExprErrorPositionToken(const TKXDBExprToken* token) {
    if (!token) return nullptr;
    switch (token->Kind) {
        case KXDB_EXPR_UNARY:
            // An operator without operands stands for itself, so a non-null token always yields a
            // non-null result.
            return token->Left ? ExprErrorPositionToken(token->Left) : token;
        case KXDB_EXPR_BINARY:
        case KXDB_EXPR_COMPARE: {
            const TKXDBExprToken* l = ExprErrorPositionToken(token->Left);
            const TKXDBExprToken* r = ExprErrorPositionToken(token->Right);
            if (!l) return r ? r : token;
            if (!r) return l;
            if (l->Line > r->Line || (l->Line == r->Line && l->Column > r->Column)) return l;
            return r;
        }
        default:
            return token;
    }
}

}  // namespace kxdb
