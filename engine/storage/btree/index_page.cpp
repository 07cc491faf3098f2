/*
 * Turns index pages from their packed disk image into fixed-width entries in memory and back, and
 * edits those entries in between. Each entry in memory holds a full key followed by its reference;
 * on disk a leaf key may leave out bytes shared with the key in front (counted by d) and a run of
 * zeros (counted by t). Initialize takes the layout of an index slot, LoadImage unpacks an image
 * with it, the key methods change entries, and BuildImage packs them again. The edits leave d, t
 * and usedBytes_ to AdjustCompression or the Recalc methods, except that AppendLeafKeys works them
 * out itself. IsOverfull relies on those numbers, so they have to be brought up to date before it
 * is asked.
 */
#include "engine/storage/btree/index_page.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/files/index_file.h"

namespace kxdb {

namespace {

// Put together byte by byte, so the result depends neither on the byte order of the machine nor on
// the alignment of p.
std::uint32_t ReadLE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void WriteLE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
std::uint16_t ReadLE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
void WriteLE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The stored key bytes of a leaf entry, as at most two pieces of the key:
// [from1, to1) and [from2, to2). The second piece is the RecordID of a
// non-unique key whose zero run in front of it is left out.
struct KeyPieces {
    // Both pieces are half-open, so from equal to to means an empty piece. The bytes from to1 up
    // to from2 are the zero run.
    std::uint32_t from1 = 0, to1 = 0, from2 = 0, to2 = 0;
    std::uint32_t Length() const { return (to1 - from1) + (to2 - from2); }
};

// False when d and t cannot describe a key of the layout.
bool LeafKeyPieces(const TKXDBKeyLayout& layout, std::uint32_t d, std::uint32_t t, KeyPieces& pieces) {
    const std::uint32_t k = layout.KeySize;
    // d and t may come straight from a disk page. Without this test from1 could pass to1, and the
    // unsigned length would wrap to a huge value.
    if (d > k || t > k || d + t > k) return false;
    if (layout.Unique || t == 0) {
        // The second piece is empty and sits at the key's end, so the zero run is the tail of the
        // key. With k = 10, d = 2 and t = 3 the stored piece is [2, 7) and bytes 7 to 9 are zero.
        pieces = {d, k - t, k, k};
        return true;
    }
    // Non-unique with a zero run: the run lies in front of the RecordID.
    if (k < 4 || d + t > k - 4) return false;
    // With k = 10, d = 2 and t = 3 the pieces are [2, 3) and [6, 10): bytes 3 to 5 are the zero
    // run, and 1 + 4 = 5 bytes are stored, which is k - d - t.
    pieces = {d, k - 4 - t, k - 4, k};
    return true;
}

// d and t as the compression of the layout stores them (0 when unused).
void StoredCounts(const TKXDBKeyLayout& layout, const std::uint8_t* entry, bool first, std::uint32_t& d,
                  std::uint32_t& t) {
    // A page's first entry has no key in front to take bytes from, so its d counts as 0 even when
    // the entry still carries one from an earlier place.
    d = (layout.UsesDuplicateBytes() && !first) ? EntryDuplicateCount(layout, entry) : 0;
    t = layout.UsesTrailingBytes() ? EntryTrailingCount(layout, entry) : 0;
}

// The count bytes stand in front of the key bytes of each packed leaf entry: d first, then t when
// both are used.
std::uint32_t CountBytes(const TKXDBKeyLayout& layout) {
    switch (layout.Compression) {
        case icDuplicateByte:
        case icTrailingByte:
            return 1;
        case icFull:
            return 2;
        default:
            return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries and compression rules
// ---------------------------------------------------------------------------

void SetEntryReference(const TKXDBKeyLayout& layout, std::uint8_t* entry, std::uint32_t value) {
    WriteLE32(entry + layout.KeySize, value);
}
// The count lies directly behind the four bytes of the reference.
std::uint32_t EntrySubtreeCount(const TKXDBKeyLayout& layout, const std::uint8_t* entry) {
    return ReadLE32(entry + layout.KeySize + 4);
}
void SetEntrySubtreeCount(const TKXDBKeyLayout& layout, std::uint8_t* entry, std::uint32_t value) {
    WriteLE32(entry + layout.KeySize + 4, value);
}

// Counts equal bytes from the front and stops at the first difference, or at the limit when both
// keys are equal that far. The result is returned as one byte, so the limit has to stay within
// 255.
std::uint8_t SharedKeyBytes(const TKXDBKeyLayout& layout, const std::uint8_t* a, const std::uint8_t* b) {
    const std::uint32_t limit = std::min<std::uint32_t>(layout.KeySize, kMaxCompressionCount);
    std::uint32_t n = 0;
    while (n < limit && a[n] == b[n]) ++n;
    return static_cast<std::uint8_t>(n);
}

// The run may not reach into the d bytes already left out, or those bytes would be counted twice.
// A unique key of 8 bytes ending in four zeros gives 4 for d = 0, but 2 for d = 6, as only two
// bytes remain.
std::uint8_t TrailingKeyZeros(const TKXDBKeyLayout& layout, const std::uint8_t* key, std::uint8_t d) {
    const std::uint32_t k = layout.KeySize;
    if (d >= k) return 0;
    std::uint32_t end = k;  // one behind the last byte looked at
    std::uint32_t limit = k - d;
    if (!layout.Unique) {
        // The RecordID in the last four bytes is stored in full, so at least one byte has to
        // remain in front of it. The test also keeps the subtraction two lines below from
        // wrapping. With k = 12 and d = 3 the search runs from byte 7 down to byte 3.
        if (k - d < 5) return 0;
        end = k - 4;
        limit = k - d - 4;
    }
    limit = std::min(limit, kMaxCompressionCount);
    std::uint32_t n = 0;
    while (n < limit && key[end - 1 - n] == 0) ++n;
    return static_cast<std::uint8_t>(n);
}

// Gives the bytes PackIndexEntries writes for an entry with these counts: key bytes, four for the
// reference and one for each count in use. With k = 20, d = 6 and t = 4 under icFull that is 20 -
// 6 - 4 + 6 = 16. Entries of other pages keep the whole key and add the subtree count unless
// statistics are off.
std::uint32_t PackedEntrySize(const TKXDBKeyLayout& layout, std::uint8_t pageType, std::uint8_t d, std::uint8_t t) {
    const std::uint32_t k = layout.KeySize;
    if (!IsLeafPageType(pageType)) return k + (layout.NoKeyStatistics ? 4u : 8u);
    switch (layout.Compression) {
        case icDuplicateByte:
            return k - d + 5;
        case icTrailingByte:
            return k - t + 5;
        case icFull:
            return k - d - t + 6;
        default:
            return k + 4;
    }
}

// Answers false when an entry does not fit or its counts do not match its key. written is then 0,
// but out may already hold the entries packed before the failure.
bool PackIndexEntries(const TKXDBKeyLayout& layout, std::uint8_t pageType, const std::uint8_t* entries,
                      std::uint32_t count, std::uint8_t* out, std::uint32_t capacity, std::uint32_t& written) {
    written = 0;
    const std::uint32_t k = layout.KeySize;
    const std::uint32_t entrySize = layout.EntrySize();
    std::uint32_t pos = 0;
    if (!IsLeafPageType(pageType)) {
        const std::uint32_t size = k + (layout.NoKeyStatistics ? 4u : 8u);
        for (std::uint32_t i = 0; i < count; ++i) {
            // pos stays at or below capacity, so the subtraction cannot wrap; adding size to pos
            // first would lack that guarantee.
            if (capacity - pos < size) return false;
            const std::uint8_t* e = entries + static_cast<std::size_t>(i) * entrySize;
            std::memcpy(out + pos, e, size);  // key, child page, subtree count
            pos += size;
        }
        written = pos;
        return true;
    }
    const std::uint32_t countBytes = CountBytes(layout);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = entries + static_cast<std::size_t>(i) * entrySize;
        std::uint32_t d = 0, t = 0;
        StoredCounts(layout, e, i == 0, d, t);
        KeyPieces pieces;
        if (!LeafKeyPieces(layout, d, t, pieces)) return false;
        // The left-out bytes must really be shared or zero, or the key
        // could not be restored from the page.
        if (d > 0 && std::memcmp(e, e - entrySize, d) != 0) return false;
        for (std::uint32_t z = pieces.to1; z < pieces.from2; ++z)
            if (e[z] != 0) return false;
        const std::uint32_t size = countBytes + pieces.Length() + 4;
        if (capacity - pos < size) return false;
        if (layout.UsesDuplicateBytes()) out[pos++] = static_cast<std::uint8_t>(d);
        if (layout.UsesTrailingBytes()) out[pos++] = static_cast<std::uint8_t>(t);
        std::memcpy(out + pos, e + pieces.from1, pieces.to1 - pieces.from1);
        pos += pieces.to1 - pieces.from1;
        std::memcpy(out + pos, e + pieces.from2, pieces.to2 - pieces.from2);
        pos += pieces.to2 - pieces.from2;
        // The reference already lies in the entry as little-endian bytes (SetEntryReference), so
        // it is copied unchanged.
        std::memcpy(out + pos, e + k, 4);  // reference
        pos += 4;
    }
    written = pos;
    return true;
}

// The reverse of PackIndexEntries. entries must have room for count entries of layout.EntrySize()
// bytes. On false consumed is 0, while the entries in front of the bad one are already filled in;
// LoadImage therefore unpacks into a separate area.
bool UnpackIndexEntries(const TKXDBKeyLayout& layout, std::uint8_t pageType, const std::uint8_t* packed,
                        std::uint32_t available, std::uint32_t count, std::uint8_t* entries,
                        std::uint32_t& consumed) {
    consumed = 0;
    const std::uint32_t k = layout.KeySize;
    const std::uint32_t entrySize = layout.EntrySize();
    std::uint32_t pos = 0;
    if (!IsLeafPageType(pageType)) {
        const std::uint32_t size = k + (layout.NoKeyStatistics ? 4u : 8u);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (available - pos < size) return false;
            std::memcpy(entries + static_cast<std::size_t>(i) * entrySize, packed + pos, size);
            pos += size;
        }
        consumed = pos;
        return true;
    }
    if (!layout.Compressed()) {
        // Key and reference as they are: one copy per entry.
        const std::uint32_t size = k + 4;
        // The product is formed in 64 bits so that a large count cannot wrap and slip through.
        // Once it passes, the 32-bit product for consumed fits as well.
        if (static_cast<std::uint64_t>(count) * size > available) return false;
        for (std::uint32_t i = 0; i < count; ++i)
            std::memcpy(entries + static_cast<std::size_t>(i) * entrySize, packed + static_cast<std::size_t>(i) * size,
                        size);
        consumed = count * size;
        return true;
    }
    const std::uint32_t countBytes = CountBytes(layout);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* e = entries + static_cast<std::size_t>(i) * entrySize;
        // The remaining bytes are tested twice for each entry: here for the count bytes, and again
        // below once d and t tell how long the rest is.
        if (available - pos < countBytes) return false;
        std::uint32_t d = 0, t = 0;
        if (layout.UsesDuplicateBytes()) d = packed[pos++];
        if (layout.UsesTrailingBytes()) t = packed[pos++];
        // The first entry shares nothing, whatever its byte holds.
        if (i == 0) d = 0;
        KeyPieces pieces;
        if (!LeafKeyPieces(layout, d, t, pieces)) return false;
        if (available - pos < pieces.Length() + 4) return false;
        // The entry in front has been restored to its full key by now, which is why the entries
        // must be unpacked from front to back.
        if (d > 0) std::memcpy(e, e - entrySize, d);
        std::memcpy(e + pieces.from1, packed + pos, pieces.to1 - pieces.from1);
        pos += pieces.to1 - pieces.from1;
        // Writes the zero run back explicitly, so the key does not depend on what the area held
        // before.
        std::memset(e + pieces.to1, 0, pieces.from2 - pieces.to1);
        std::memcpy(e + pieces.from2, packed + pos, pieces.to2 - pieces.from2);
        pos += pieces.to2 - pieces.from2;
        std::memcpy(e + k, packed + pos, 4);  // reference
        pos += 4;
        // d and t stay with the entry: EntrySize and the next packing read them from there instead
        // of comparing keys again.
        SetEntryDuplicateCount(layout, e, static_cast<std::uint8_t>(d));
        SetEntryTrailingCount(layout, e, static_cast<std::uint8_t>(t));
    }
    consumed = pos;
    return true;
}

// ---------------------------------------------------------------------------
// TKXDBPage
// ---------------------------------------------------------------------------

TKXDBPage::TKXDBPage(TKXDBIndexFile& file) : TKXDBBuffer(file) {}

TKXDBPage::TKXDBPage(TKXDBIndexFile& file, TEmptyData empty) : TKXDBBuffer(file, empty) {}

// The cast holds because the constructors take a TKXDBIndexFile.
TKXDBIndexFile& TKXDBPage::IndexFile() const { return static_cast<TKXDBIndexFile&>(File()); }

std::uint32_t TKXDBPage::PageSize() const { return File().GetBufferSize(); }

void TKXDBPage::Assign(const TKXDBBuffer& other) {
    // Every byte of the new size is copied from other below.
    SetDataSizeForOverwrite(other.DataSize());
    TKXDBBuffer::Assign(other);
    // A buffer that is no page brings its bytes only, and the fields below then keep their values.
    // The layout goes along with the bytes because entry addresses are worked out from it.
    if (const auto* page = dynamic_cast<const TKXDBPage*>(&other)) {
        pageType_ = page->pageType_;
        keyCount_ = page->keyCount_;
        priorPage_ = page->priorPage_;
        nextPage_ = page->nextPage_;
        usedBytes_ = page->usedBytes_;
        layout_ = page->layout_;
    }
}

namespace {
// Shared by the pages of the whole process, and atomic so that it can be switched while another
// thread runs Initialize.
std::atomic<bool> zeroWholePageOnInitialize{false};
}  // namespace

void TKXDBPage::SetZeroWholePageOnInitialize(bool on) { zeroWholePageOnInitialize = on; }

bool TKXDBPage::ZeroWholePageOnInitialize() { return zeroWholePageOnInitialize; }

void TKXDBPage::Initialize(std::int32_t slot) {
    // The data area ends up empty (SetDataSize(0) below) and grows zeroed:
    // zeroing the old bytes first would change nothing that is read.
    if (zeroWholePageOnInitialize)
        TKXDBBuffer::Initialize(slot);
    else
        ResetState();
    pageType_ = 0;
    keyCount_ = 0;
    priorPage_ = 0;
    nextPage_ = 0;
    usedBytes_ = 0;
    layout_ = {};
    // A slot outside the range leaves the default layout. LoadImage and the key methods use
    // layout_ for entry sizes, so the slot has to be right before either is called.
    if (slot >= 0 && slot < kIndexSlotCount) layout_ = IndexFile().GetIndexDesc(slot).KeyLayout();
    SetDataSize(0);
}

// Setting the value a page already has does not mark it modified. The mark matters to LoadImage,
// which leaves a modified page alone.
void TKXDBPage::SetPageType(std::uint8_t type) {
    if (type == pageType_) return;
    pageType_ = type;
    SetModified(true);
}

// The data area is resized before the count is compared, because its size can differ while the
// count is the same, as after ExpandToPageSize. Shrinking cuts entries off the end, so a caller
// has to move the ones it keeps forward first.
void TKXDBPage::SetKeyCount(std::uint16_t count) {
    SetDataSize(static_cast<std::uint32_t>(count) * layout_.EntrySize());
    if (count == keyCount_) return;
    keyCount_ = count;
    SetModified(true);
}

void TKXDBPage::SetPriorPage(std::int32_t page) {
    if (page == priorPage_) return;
    priorPage_ = page;
    SetModified(true);
}

void TKXDBPage::SetNextPage(std::int32_t page) {
    if (page == nextPage_) return;
    nextPage_ = page;
    SetModified(true);
}

void TKXDBPage::RaiseEntryCorrupt() const {
    // A parameter page holds raw bytes whatever count its header carries, and
    // on every other page an entry is addressed only inside the unpacked
    // entries: a damaged page read into the wrong place never hands out an
    // address beyond its data.
    IndexFile().RaiseCorrupt();
}

// Entries count from 1. On a page without entries the call does nothing.
void TKXDBPage::SetKeyReference(std::uint32_t n, std::uint32_t value) {
    if (keyCount_ == 0) return;
    SetEntryReference(layout_, GetEntryAddress(n), value);
    SetModified(true);
}

std::uint8_t TKXDBPage::GetDuplicateCount(std::uint32_t n) const {
    return EntryDuplicateCount(layout_, GetEntryAddress(n));
}

std::uint8_t TKXDBPage::GetTrailingCount(std::uint32_t n) const {
    return EntryTrailingCount(layout_, GetEntryAddress(n));
}

// p comes in as the number of entries in front of the new one and goes out as the new entry's own
// number. With 5 entries and p = 2, entries 3 to 5 move back and p becomes 3; p = 9 is cut to 5
// and the key becomes entry 6. Reference and counts start as zero, so the caller sets the
// reference and, on a compressed leaf, calls AdjustCompression afterwards.
void TKXDBPage::InsertKey(const std::uint8_t* key, std::uint32_t& p) {
    // The count has 16 bits: one more key would turn it into 0.
    if (keyCount_ == 0xFFFF) IndexFile().RaiseCorrupt();
    p = std::min<std::uint32_t>(p, keyCount_);
    const std::uint32_t entrySize = layout_.EntrySize();
    const std::uint32_t oldCount = keyCount_;
    SetKeyCount(static_cast<std::uint16_t>(oldCount + 1));
    std::uint8_t* slot = Data() + static_cast<std::size_t>(p) * entrySize;
    // The count was raised first so that there is room for this shift by one entry. The areas
    // overlap, hence memmove.
    std::memmove(slot + entrySize, slot, static_cast<std::size_t>(oldCount - p) * entrySize);
    std::memset(slot, 0, entrySize);
    std::memcpy(slot, key, layout_.KeySize);
    ++p;
    SetModified(true);
}

// Appends keys until the page is full and returns how many it took; the caller goes on with the
// rest on another page. The keys lie KeySize bytes apart. Their order is not checked, so they have
// to follow the page's last key.
std::size_t TKXDBPage::AppendLeafKeys(const std::uint8_t* keys, const std::uint32_t* recordNos, std::size_t count) {
    if (!IsLeaf()) IndexFile().RaiseCorrupt();
    const std::uint32_t k = layout_.KeySize;
    const std::uint32_t entrySize = layout_.EntrySize();
    const std::uint32_t before = keyCount_;
    // Keeps the new total within the 16 bits of the key count.
    const std::size_t limit = std::min<std::size_t>(count, 0xFFFFu - before);
    const bool duplicates = layout_.UsesDuplicateBytes();
    const bool trailing = layout_.UsesTrailingBytes();
    // d against the key in front (none for a page's first entry), t after
    // it, as RedoEntry makes them.
    auto counts = [&](const std::uint8_t* prior, const std::uint8_t* key, std::uint8_t& d, std::uint8_t& t) {
        d = duplicates && prior != nullptr ? SharedKeyBytes(layout_, prior, key) : 0;
        t = trailing ? TrailingKeyZeros(layout_, key, d) : 0;
    };
    std::size_t take = 0;
    std::int64_t used = usedBytes_;
    // The d and t of each key taken, from the pass that finds how many fit.
    thread_local std::vector<std::uint8_t> shortened;
    // The vector survives the call, so counts of an earlier page must go. On an uncompressed leaf
    // it stays empty, which tells the loop below to leave d and t alone.
    shortened.clear();
    if (!layout_.Compressed()) {
        const std::uint32_t most = GetMaxKeyCount();
        take = before >= most ? 0 : std::min<std::size_t>(limit, most - before);
    } else {
        const std::int64_t room = static_cast<std::int64_t>(PageSize()) - kIndexPageHeaderSize;
        const std::uint8_t* prior = before == 0 ? nullptr : GetKeyAddress(before);
        for (; take < limit; ++take) {
            const std::uint8_t* key = keys + take * k;
            std::uint8_t d = 0, t = 0;
            counts(prior, key, d, t);
            const std::int64_t size = PackedEntrySize(layout_, pageType_, d, t);
            // A key is taken only whole: with room 1000 and 990 bytes used, one of 12 bytes ends
            // the loop. The sum starts from usedBytes_, so that must be right on entry.
            if (used + size > room) break;
            used += size;
            prior = key;
            shortened.push_back(d);
            shortened.push_back(t);
        }
    }
    // Nothing has been changed up to here, so a full page is not marked modified.
    if (take == 0) return 0;
    SetKeyCount(static_cast<std::uint16_t>(before + take));
    std::uint8_t* entry = Data() + static_cast<std::size_t>(before) * entrySize;
    std::memset(entry, 0, take * entrySize);
    for (std::size_t i = 0; i < take; ++i, entry += entrySize) {
        std::memcpy(entry, keys + i * k, k);
        SetEntryReference(layout_, entry, recordNos[i]);
        if (!shortened.empty()) {
            SetEntryDuplicateCount(layout_, entry, shortened[2 * i]);
            SetEntryTrailingCount(layout_, entry, shortened[2 * i + 1]);
        }
    }
    SetUsedBytesValue(layout_.Compressed() ? used : 0);
    SetModified(true);
    return take;
}

// Reference, d and t stay as they were, so on a compressed leaf the counts of this entry and the
// next one still describe the old key. RecalcCompression takes them from the keys again.
void TKXDBPage::ReplaceKey(const std::uint8_t* key, std::uint32_t n) {
    std::memcpy(GetEntryAddress(n), key, layout_.KeySize);
    SetModified(true);
}

// p then names the entry that moved into the gap, or the new last one: of 5 entries, deleting 2
// leaves p = 2, deleting 5 gives 4, and deleting a sole entry gives 0. On a compressed leaf
// AdjustCompression has to run before this, while the entry and its size are still there.
void TKXDBPage::DeleteKey(std::uint32_t& p) {
    std::uint8_t* slot = GetEntryAddress(p);
    const std::uint32_t entrySize = layout_.EntrySize();
    std::memmove(slot, slot + entrySize, static_cast<std::size_t>(keyCount_ - p) * entrySize);
    SetKeyCount(static_cast<std::uint16_t>(keyCount_ - 1));
    p = std::min<std::uint32_t>(p, keyCount_);
    SetModified(true);
}

// A leaf entry stands for one key, so it counts as 1 without reading anything.
std::uint32_t TKXDBPage::GetSubtreeCount(std::uint32_t n) const {
    if (keyCount_ == 0) return 0;
    if (!HasChildren()) return 1;
    return EntrySubtreeCount(layout_, GetEntryAddress(n));
}

void TKXDBPage::SetSubtreeCount(std::uint32_t n, std::uint32_t value) {
    if (keyCount_ == 0 || !KeepsSubtreeCounts()) return;
    SetEntrySubtreeCount(layout_, GetEntryAddress(n), value);
    SetModified(true);
}

// Does nothing on a page that keeps no subtree counts, so a caller can go up a path without
// testing each page.
void TKXDBPage::IncSubtreeCount(std::uint32_t n) {
    if (keyCount_ == 0 || !KeepsSubtreeCounts()) return;
    std::uint8_t* e = GetEntryAddress(n);
    SetEntrySubtreeCount(layout_, e, EntrySubtreeCount(layout_, e) + 1);
    SetModified(true);
}

void TKXDBPage::DecSubtreeCount(std::uint32_t n) {
    if (keyCount_ == 0 || !KeepsSubtreeCounts()) return;
    std::uint8_t* e = GetEntryAddress(n);
    SetEntrySubtreeCount(layout_, e, EntrySubtreeCount(layout_, e) - 1);
    SetModified(true);
}

std::uint32_t TKXDBPage::GetTotalKeyCount() const {
    if (!HasChildren()) return keyCount_;
    std::uint32_t total = 0;
    for (std::uint32_t i = 1; i <= keyCount_; ++i) total += EntrySubtreeCount(layout_, GetEntryAddress(i));
    return total;
}

// With subtree counts 40, 25 and 30, entry 3 has 65 keys before it, and any n above 3 gives 95.
// The iterator's descent by ordinal builds on this: ordinal 50 leads to entry 2, and 50 - 40 = 10
// is the ordinal to look for below it. The sum is taken anew on each call, so its cost grows with
// n.
std::uint32_t TKXDBPage::GetKeysBefore(std::uint32_t n) const {
    if (n <= 1) return 0;
    if (!HasChildren()) return n - 1;
    std::uint32_t total = 0;
    const std::uint32_t last = std::min<std::uint32_t>(n - 1, keyCount_);
    for (std::uint32_t i = 1; i <= last; ++i) total += EntrySubtreeCount(layout_, GetEntryAddress(i));
    return total;
}

// Counts entries at full key length. With 4000 bytes of room and a key of 12 bytes, 250 entries
// fit at 16 bytes each, or 200 where subtree counts make them 20.
std::uint32_t TKXDBPage::GetMaxKeyCount() const {
    const std::uint32_t room = PageSize() - kIndexPageHeaderSize;
    const std::uint32_t size = layout_.KeySize + (KeepsSubtreeCounts() ? 8u : 4u);
    return room / size;
}

// In memory a page may hold more than its image has room for. A compressed leaf is measured in
// packed bytes since its entries differ in length, other pages by their count. An exactly full
// page is not overfull.
bool TKXDBPage::IsOverfull() const {
    if (IsLeaf() && layout_.Compressed()) return usedBytes_ > PageSize() - kIndexPageHeaderSize;
    return keyCount_ > GetMaxKeyCount();
}

// Uses the counts stored in the entry, not its key, so AdjustCompression takes off the same size
// that was added earlier.
std::uint32_t TKXDBPage::EntrySize(std::uint32_t n) const {
    const std::uint8_t* e = GetEntryAddress(n);
    return PackedEntrySize(layout_, pageType_, EntryDuplicateCount(layout_, e), EntryTrailingCount(layout_, e));
}

// The field has 16 bits. Without the clamp a sum of 65600 would be kept as 64, and IsOverfull
// would see an almost empty page.
void TKXDBPage::SetUsedBytesValue(std::int64_t value) {
    value = std::clamp<std::int64_t>(value, 0, 0xFFFF);
    if (static_cast<std::uint16_t>(value) == usedBytes_) return;
    usedBytes_ = static_cast<std::uint16_t>(value);
    SetModified(true);
}

// Takes d and t from the keys again and returns the change in packed size, negative when the entry
// got shorter: d going from 3 to 5 with t unchanged gives -2. prior is passed in because the entry
// in front may be about to go; 0 means there is none. d comes first, as t depends on it.
std::int64_t TKXDBPage::RedoEntry(std::uint32_t n, std::uint32_t prior) {
    std::uint8_t* e = GetEntryAddress(n);
    const std::int64_t before = EntrySize(n);
    std::uint8_t d = 0;
    if (layout_.UsesDuplicateBytes()) {
        d = prior == 0 ? 0 : SharedKeyBytes(layout_, GetEntryAddress(prior), e);
        SetEntryDuplicateCount(layout_, e, d);
    }
    if (layout_.UsesTrailingBytes()) SetEntryTrailingCount(layout_, e, TrailingKeyZeros(layout_, e, d));
    return static_cast<std::int64_t>(EntrySize(n)) - before;
}

// Call it after InsertKey for a new entry, but before DeleteKey for one that is to go. Only entry
// n and the one behind it are touched, since d looks no further than one key ahead of its own.
void TKXDBPage::AdjustCompression(std::uint32_t n, bool inserted, bool countsOnly) {
    if (!IsLeaf() || !layout_.Compressed()) {
        SetUsedBytesValue(0);
        return;
    }
    CheckEntry(n);
    std::int64_t used = usedBytes_;
    if (inserted) {
        // The returned change is of no use here: the new entry was not in the sum yet, so its
        // whole size is added next.
        RedoEntry(n, n - 1);
        used += EntrySize(n);
        // The next entry's d depends on this key; its t may follow its d.
        if (n < keyCount_ && layout_.UsesDuplicateBytes()) used += RedoEntry(n + 1, n);
    } else {
        used -= EntrySize(n);
        // The next entry is measured against the one in front of the deleted entry. If entry 2
        // takes 12 bytes and entry 3 drops from d = 6 to d = 2, the sum changes by -12 + 4 = -8.
        // For n = 1 the prior is 0, and the next entry stores its key from the first byte.
        if (n < keyCount_ && layout_.UsesDuplicateBytes()) used += RedoEntry(n + 1, n - 1);
    }
    // With countsOnly usedBytes_ keeps the old sum, and IsOverfull answers from that until
    // RecalcUsedBytes has run.
    if (!countsOnly) SetUsedBytesValue(used);
    SetModified(true);
}

// Trusts the d and t in the entries and only adds up their sizes; RecalcCompression also takes the
// counts from the keys again.
void TKXDBPage::RecalcUsedBytes() {
    if (!IsLeaf() || !layout_.Compressed()) {
        SetUsedBytesValue(0);
        return;
    }
    std::int64_t used = 0;
    for (std::uint32_t i = 1; i <= keyCount_; ++i) used += EntrySize(i);
    SetUsedBytesValue(used);
}

void TKXDBPage::RecalcCompression() {
    for (std::uint32_t i = 1; i <= keyCount_; ++i) RedoEntry(i, i - 1);
    RecalcUsedBytes();
}

// Makes the data area as large as the page body, the size LoadImage gives a parameter page. The
// key count is left as it is.
void TKXDBPage::ExpandToPageSize() { SetDataSize(PageSize() - kIndexPageHeaderSize); }

bool TKXDBPage::Pack(std::uint8_t* out, std::uint32_t capacity, std::uint32_t& written) const {
    return PackIndexEntries(layout_, pageType_, Data(), keyCount_, out, capacity, written);
}

// source is decrypted in place, so the caller's buffer is changed. layout_ must already be that of
// the index, because the image does not say how its keys are laid out.
void TKXDBPage::LoadImage(std::uint8_t* source) {
    // A pinned or modified page keeps its content in memory, as a reload would pull entries away
    // from a holder or lose changes. The request to skip a load is used up here, whichever of the
    // three was the reason.
    if (Pinned() || Modified() || SkipNextLoad()) {
        SetSkipNextLoad(false);
        return;
    }
    const std::uint32_t pageSize = PageSize();
    if (pageSize < kIndexPageHeaderSize) IndexFile().RaiseCorrupt();
    TKXDBBufferedFileOwner* owner = File().Owner();
    if (owner && owner->IsEncrypted()) owner->DecryptBuffer(source, pageSize);

    const std::uint8_t type = source[0];
    const std::uint16_t count = ReadLE16(source + 1);
    const std::uint32_t room = pageSize - kIndexPageHeaderSize;
    const std::uint8_t* packed = source + kIndexPageHeaderSize;

    // Unpack first, so that a corrupt image leaves the page as it was (into
    // an area kept per thread: every page read of a walk comes here).
    thread_local std::vector<std::uint8_t> unpacked;
    unpacked.clear();
    if (type == ptParameters) {
        unpacked.assign(packed, packed + room);
    } else if (count > 0) {
        if (type > ptParameters) IndexFile().RaiseCorrupt();
        // Zeroed so that entry bytes which the packed form does not carry read as 0.
        unpacked.assign(static_cast<std::size_t>(count) * layout_.EntrySize(), 0);
        std::uint32_t consumed = 0;
        if (!UnpackIndexEntries(layout_, type, packed, room, count, unpacked.data(), consumed))
            IndexFile().RaiseCorrupt();
    }

    pageType_ = type;
    keyCount_ = count;
    priorPage_ = static_cast<std::int32_t>(ReadLE32(source + 3));
    nextPage_ = static_cast<std::int32_t>(ReadLE32(source + 7));
    usedBytes_ = ReadLE16(source + 11);
    // Sized by the unpacked bytes and not through SetKeyCount, because a parameter page holds the
    // whole body whatever its count says.
    SetDataSize(static_cast<std::uint32_t>(unpacked.size()));
    if (!unpacked.empty()) std::memcpy(Data(), unpacked.data(), unpacked.size());
    SetModified(false);
}

// target must have room for a whole page. The body is built before the header because packing
// settles usedBytes_, which the header carries.
void TKXDBPage::BuildImage(std::uint8_t* target) {
    const std::uint32_t pageSize = PageSize();
    if (pageSize < kIndexPageHeaderSize) IndexFile().RaiseCorrupt();
    const std::uint32_t room = pageSize - kIndexPageHeaderSize;
    std::uint8_t* body = target + kIndexPageHeaderSize;
    // The entries are packed from the front without gaps: only the bytes
    // behind them are zeroed.
    std::uint32_t filled = 0;

    if (pageType_ == ptParameters) {
        filled = std::min(room, DataSize());
        std::memcpy(body, Data(), filled);
    } else if (keyCount_ > 0) {
        const bool compressedLeaf = IsLeaf() && layout_.Compressed();
        // The first key of a page never shares bytes with anything.
        if (compressedLeaf && layout_.UsesDuplicateBytes()) SetEntryDuplicateCount(layout_, Data(), 0);
        std::uint32_t written = 0;
        if (!Pack(body, room, written)) {
            // A d or t that no longer matches its key would lose key bytes:
            // take them from the keys again and pack once more.
            if (compressedLeaf) RecalcCompression();
            std::memset(body, 0, room);
            // A second failure means that the entries do not fit even with fresh counts, so an
            // overfull page has to be split before it gets here.
            if (!Pack(body, room, written)) IndexFile().RaiseCorrupt();
        }
        filled = written;
        if (compressedLeaf) usedBytes_ = static_cast<std::uint16_t>(written);
    } else {
        usedBytes_ = 0;
    }
    // Clears what the target buffer held before, so no old bytes end up in the image.
    std::memset(body + filled, 0, room - filled);

    // These offsets have to match the ones LoadImage reads: type at 0, count at 1, prior page at
    // 3, next page at 7 and used bytes at 11.
    target[0] = pageType_;
    WriteLE16(target + 1, keyCount_);
    WriteLE32(target + 3, static_cast<std::uint32_t>(priorPage_));
    WriteLE32(target + 7, static_cast<std::uint32_t>(nextPage_));
    WriteLE16(target + 11, (IsLeaf() && layout_.Compressed()) ? usedBytes_ : 0);

    TKXDBBufferedFileOwner* owner = File().Owner();
    // Encryption comes last and covers the header too, as LoadImage decrypts the whole page before
    // it reads the type.
    if (owner && owner->IsEncrypted()) owner->EncryptBuffer(target, pageSize);
}

}  // namespace kxdb
