#pragma once
// Index pages: the page header, the four packed entry forms and the cached
// page object.
//
// A page in the index file is a 13-byte header followed by packed entries:
//
//   offset 0   page type (TKXDBPageType)
//   offset 1   entry count (16-bit)
//   offset 3   prior page: left neighbour on the same level (32-bit, 0 none)
//   offset 7   next page: right neighbour; on a free page the next free
//              page, on a parameter page the next parameter page
//   offset 11  used bytes: packed size of the entries of a compressed leaf
//              page; 0 on every other page
//   offset 13  packed entries (a parameter page: raw bytes)
//
// In memory every entry is unpacked into a fixed slot of key size + 10
// bytes: the key, the reference (record slot on leaf pages, child page
// otherwise), the subtree count (pages with child pages), and the d and t
// bytes of the compressed forms (leading bytes shared with the previous
// key, trailing zero bytes left out). Tree work happens on those slots; the
// page is packed again only when it is written.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/files/buffer_cache.h"

namespace kxdb {

class TKXDBIndexFile;

// How the keys of a leaf page are shortened in the file.
enum TKXDBIndexCompression : std::uint8_t {
    icNone = 0,           // key and reference as they are
    icDuplicateByte = 1,  // leading bytes shared with the previous key left out
    icTrailingByte = 2,   // trailing zero bytes left out
    icFull = 3,           // both
};

// Page types as stored in byte 0 of a page.
enum TKXDBPageType : std::uint8_t {
    ptRootNode = 0,    // root page with child pages
    ptInterior = 1,    // interior page (has child pages)
    ptLeaf = 2,        // leaf page
    ptRootLeaf = 3,    // root page that is a leaf
    ptParameters = 4,  // raw parameter data of the text index
};

// Size of the page header in the file.
constexpr std::uint32_t kIndexPageHeaderSize = 13;
// Bytes an in-memory entry needs beyond its key: reference (4), subtree
// count (4), d (1), t (1).
constexpr std::uint32_t kIndexEntryExtra = 10;
// Neither d nor t ever exceeds this (they are stored in one byte each).
constexpr std::uint32_t kMaxCompressionCount = 254;

inline bool IsLeafPageType(std::uint8_t type) { return type == ptLeaf || type == ptRootLeaf; }
inline bool HasChildPages(std::uint8_t type) { return type == ptRootNode || type == ptInterior; }

// The part of an index descriptor that decides how its pages are laid out.
struct TKXDBKeyLayout {
    std::uint16_t KeySize = 0;
    bool Unique = false;
    TKXDBIndexCompression Compression = icNone;
    bool NoKeyStatistics = false;

    std::uint32_t EntrySize() const { return KeySize + kIndexEntryExtra; }
    bool Compressed() const { return Compression != icNone; }
    bool UsesDuplicateBytes() const { return Compression == icDuplicateByte || Compression == icFull; }
    bool UsesTrailingBytes() const { return Compression == icTrailingByte || Compression == icFull; }
};

// ---- In-memory entries ------------------------------------------------------
// An entry slot is KeySize + 10 bytes: key, reference (LE 32-bit), subtree
// count (LE 32-bit), d, t.

inline std::uint32_t EntryReference(const TKXDBKeyLayout& layout, const std::uint8_t* entry) {
    const std::uint8_t* p = entry + layout.KeySize;
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void SetEntryReference(const TKXDBKeyLayout& layout, std::uint8_t* entry, std::uint32_t value);
std::uint32_t EntrySubtreeCount(const TKXDBKeyLayout& layout, const std::uint8_t* entry);
void SetEntrySubtreeCount(const TKXDBKeyLayout& layout, std::uint8_t* entry, std::uint32_t value);
inline std::uint8_t EntryDuplicateCount(const TKXDBKeyLayout& layout, const std::uint8_t* entry) {
    return entry[layout.KeySize + 8];
}
inline std::uint8_t EntryTrailingCount(const TKXDBKeyLayout& layout, const std::uint8_t* entry) {
    return entry[layout.KeySize + 9];
}
inline void SetEntryDuplicateCount(const TKXDBKeyLayout& layout, std::uint8_t* entry, std::uint8_t d) {
    entry[layout.KeySize + 8] = d;
}
inline void SetEntryTrailingCount(const TKXDBKeyLayout& layout, std::uint8_t* entry, std::uint8_t t) {
    entry[layout.KeySize + 9] = t;
}

// ---- Compression rules -------------------------------------------------------

// Equal leading bytes of two keys, at most the key size and at most 254.
std::uint8_t SharedKeyBytes(const TKXDBKeyLayout& layout, const std::uint8_t* a, const std::uint8_t* b);
// Zero bytes counted backwards from the end of the key, at most
// KeySize - d and at most 254. For a non-unique key the count starts in
// front of the 4-byte RecordID and is at most KeySize - d - 4; it is 0 when
// KeySize - d < 5.
std::uint8_t TrailingKeyZeros(const TKXDBKeyLayout& layout, const std::uint8_t* key, std::uint8_t d);
// Bytes of one packed entry on a page of the type.
std::uint32_t PackedEntrySize(const TKXDBKeyLayout& layout, std::uint8_t pageType, std::uint8_t d, std::uint8_t t);

// Packs count in-memory entries (laid out one behind the other) into out.
// The first entry is always packed with d = 0. Answers false without
// finishing when the entries do not fit into capacity bytes or when an
// entry's d or t does not match its key (d bytes that differ from the
// previous key, t bytes that are not zero); written is the packed size on
// success.
bool PackIndexEntries(const TKXDBKeyLayout& layout, std::uint8_t pageType, const std::uint8_t* entries,
                      std::uint32_t count, std::uint8_t* out, std::uint32_t capacity, std::uint32_t& written);
// Unpacks count entries from the available packed bytes into entries
// (count x EntrySize() bytes, which the caller has zeroed). Answers false
// when the bytes are corrupt: a d, t or d + t above the key size, a
// shortening that would reach into a non-unique key's RecordID, or entries
// running past the available bytes. consumed is the packed size read.
bool UnpackIndexEntries(const TKXDBKeyLayout& layout, std::uint8_t pageType, const std::uint8_t* packed,
                        std::uint32_t available, std::uint32_t count, std::uint8_t* entries,
                        std::uint32_t& consumed);

// ---- The cached page --------------------------------------------------------

// One page of an index file in the buffer cache. Entries are numbered from
// 1. The page's key layout comes from the index descriptor of the slot it
// was initialised for.
class TKXDBPage : public TKXDBBuffer {
public:
    explicit TKXDBPage(TKXDBIndexFile& file);
    TKXDBPage(TKXDBIndexFile& file, TEmptyData empty);

    // Copies the other page's header, key layout and data (the data area is
    // sized to the other's first).
    void Assign(const TKXDBBuffer& other) override;
    // The buffer's initialisation, a zeroed header and the key layout of
    // the index in slot (0..31); any other slot (128 and 255 are used) gives
    // a zero key layout.
    void Initialize(std::int32_t slot) override;
    // Whether Initialize zeroes the whole data area. Off by default: the
    // area is sized to nothing, and every growth of it zeroes what it adds,
    // so no byte behind the entries is ever read (tests compare both).
    static void SetZeroWholePageOnInitialize(bool on);
    static bool ZeroWholePageOnInitialize();
    // Takes a page image (page size bytes, deciphered in place when the
    // table is encrypted) and unpacks its entries. Raises 8965 when the
    // packed entries are corrupt; the page is then left as it was.
    void LoadImage(std::uint8_t* source) override;
    // Writes the header and the packed entries (page size bytes, the rest
    // zero) and enciphers them when the table is encrypted. Raises 8965 when
    // the entries do not fit into the page.
    void BuildImage(std::uint8_t* target) override;

    std::uint8_t GetPageType() const { return pageType_; }
    void SetPageType(std::uint8_t type);
    std::uint16_t GetKeyCount() const { return keyCount_; }
    // Sets the count and sizes the data area to count x (key size + 10).
    void SetKeyCount(std::uint16_t count);
    std::int32_t GetPriorPage() const { return priorPage_; }
    void SetPriorPage(std::int32_t page);
    std::int32_t GetNextPage() const { return nextPage_; }
    void SetNextPage(std::int32_t page);
    std::uint16_t GetUsedBytes() const { return usedBytes_; }

    const TKXDBKeyLayout& KeyLayout() const { return layout_; }
    std::uint16_t KeySize() const { return layout_.KeySize; }
    bool IsLeaf() const { return IsLeafPageType(pageType_); }
    bool HasChildren() const { return HasChildPages(pageType_); }
    // Pages with child pages whose index keeps subtree counts.
    bool KeepsSubtreeCounts() const { return HasChildren() && !layout_.NoKeyStatistics; }

    // Entry n's slot and key (n from 1 to the key count; anything else
    // raises 8965).
    std::uint8_t* GetEntryAddress(std::uint32_t n) {
        CheckEntry(n);
        return Data() + static_cast<std::size_t>(n - 1) * layout_.EntrySize();
    }
    const std::uint8_t* GetEntryAddress(std::uint32_t n) const {
        CheckEntry(n);
        return Data() + static_cast<std::size_t>(n - 1) * layout_.EntrySize();
    }
    std::uint8_t* GetKeyAddress(std::uint32_t n) { return GetEntryAddress(n); }
    const std::uint8_t* GetKeyAddress(std::uint32_t n) const { return GetEntryAddress(n); }
    // Record slot on leaf pages, child page otherwise; 0 on an empty page.
    std::uint32_t GetKeyReference(std::uint32_t n) const {
        if (keyCount_ == 0) return 0;
        return EntryReference(layout_, GetEntryAddress(n));
    }
    void SetKeyReference(std::uint32_t n, std::uint32_t value);
    std::uint8_t GetDuplicateCount(std::uint32_t n) const;
    std::uint8_t GetTrailingCount(std::uint32_t n) const;

    // One more entry behind the first p; the key bytes go into entry p + 1
    // and p becomes p + 1. The new entry's reference, subtree count, d and t
    // are zero for the caller to set.
    void InsertKey(const std::uint8_t* key, std::uint32_t& p);
    // On a leaf page: puts as many of count keys (KeySize bytes each, one
    // behind the other, not below the page's last key) behind its entries
    // as the page holds without being overfull, with their record numbers,
    // and answers how many it took. The entries, d, t and the used bytes
    // are what InsertKey, SetKeyReference and AdjustCompression leave for
    // the same keys one by one.
    std::size_t AppendLeafKeys(const std::uint8_t* keys, const std::uint32_t* recordNos, std::size_t count);
    void ReplaceKey(const std::uint8_t* key, std::uint32_t n);
    // Removes entry p; p is clamped to the new count.
    void DeleteKey(std::uint32_t& p);

    // 1 on leaf pages, 0 on an empty page, else entry n's subtree count.
    std::uint32_t GetSubtreeCount(std::uint32_t n) const;
    // Only on non-empty pages with child pages that keep subtree counts.
    void SetSubtreeCount(std::uint32_t n, std::uint32_t value);
    void IncSubtreeCount(std::uint32_t n);
    void DecSubtreeCount(std::uint32_t n);
    // The entry count on leaf pages, else the sum of the subtree counts.
    std::uint32_t GetTotalKeyCount() const;
    // n - 1 on leaf pages, else the subtree counts of entries 1 to n - 1.
    std::uint32_t GetKeysBefore(std::uint32_t n) const;

    std::uint32_t GetMaxKeyCount() const;
    bool IsOverfull() const;

    // Keeps d, t and the used bytes right after entry n was inserted or
    // changed (inserted) or before entry n is deleted (not inserted). With
    // countsOnly the used bytes are left alone.
    void AdjustCompression(std::uint32_t n, bool inserted, bool countsOnly);
    // Used bytes = the packed size of all entries (0 unless a compressed
    // leaf page).
    void RecalcUsedBytes();
    // Sizes the data area to page size - 13 (parameter pages).
    void ExpandToPageSize();

    std::uint32_t PageSize() const;

private:
    TKXDBIndexFile& IndexFile() const;
    // Walks read an entry per step: the test is inline, the report not.
    void CheckEntry(std::uint32_t n) const {
        if (n < 1 || n > keyCount_ || pageType_ == ptParameters ||
            static_cast<std::uint64_t>(n) * layout_.EntrySize() > DataSize())
            RaiseEntryCorrupt();
    }
    void RaiseEntryCorrupt() const;
    std::uint32_t EntrySize(std::uint32_t n) const;
    // Recomputes d and t of entry n against entry prior (0: none) and
    // answers the change of its packed size.
    std::int64_t RedoEntry(std::uint32_t n, std::uint32_t prior);
    void SetUsedBytesValue(std::int64_t value);
    // Every entry's d and t from its neighbours, and the used bytes.
    void RecalcCompression();
    // The packed entries of this page; false when they do not fit into
    // capacity bytes or a d or t is stale.
    bool Pack(std::uint8_t* out, std::uint32_t capacity, std::uint32_t& written) const;

    // Page header.
    std::uint8_t pageType_ = 0;
    std::uint16_t keyCount_ = 0;
    std::int32_t priorPage_ = 0;
    std::int32_t nextPage_ = 0;
    std::uint16_t usedBytes_ = 0;
    // Key layout of the page's index.
    TKXDBKeyLayout layout_;
};

}  // namespace kxdb
