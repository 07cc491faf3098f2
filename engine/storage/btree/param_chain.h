#pragma once
// The text index's parameter pages: a chain of type-4 pages (linked through
// their next page numbers, the first named by the index header) that holds
// the stop words and character sets as one stream of items. An item never
// straddles two pages: it starts on the next page when the rest of the
// current one cannot hold it.
//
// Invariants:
// 1. Reading follows the chain only while the pages are parameter pages and
//    never visits more pages than the index file has (a chain in a circle);
//    anything else is KXDB_INDEXCORRUPT naming the text index.
// 2. A fetch that asks for a restart is tried again under the index's one
//    restart rule (CountIndexRestart): bounded, then KXDB_INDEXCORRUPT.
// 3. Writing reuses the pages of the chain in order and appends new ones when
//    it runs out; a chain that leads back to a page already written is
//    corrupt.
#include <cstdint>
#include <vector>

#include "engine/storage/btree/index_tree.h"

namespace kxdb {

// Reads the stream from the chain that starts at firstPage.
// REQUIRES: tree is the text index's tree (slot kTextIndexSlot).
class TKXDBParamChainReader {
public:
    TKXDBParamChainReader(TKXDBIndexTree& tree, std::int32_t firstPage);
    ~TKXDBParamChainReader() { Release(); }
    TKXDBParamChainReader(const TKXDBParamChainReader&) = delete;
    TKXDBParamChainReader& operator=(const TKXDBParamChainReader&) = delete;

    // Data bytes of one page: the largest item.
    std::uint32_t Room() const { return room_; }
    std::int32_t ReadInt();
    void ReadBytes(std::uint8_t* out, std::uint32_t n);
    // Raises KXDB_INDEXCORRUPT naming the text index.
    [[noreturn]] void Corrupt();

private:
    // Makes sure size bytes are left on the current page, moving on along
    // the chain when they are not.
    void Need(std::uint32_t size);
    void Release();

    TKXDBIndexTree& tree_;
    std::int32_t next_;
    TKXDBPage* page_ = nullptr;
    std::uint32_t offset_ = 0;
    std::uint32_t room_ = 0;
    std::uint32_t pages_ = 0;
};

// Lays the items out over the chain of the text index (creating its first
// page when it has none) and marks the pages changed.
// REQUIRES: tree is the text index's tree; no item is larger than a page's
// data area; the table's write lock is held.
void WriteParamChain(TKXDBIndexTree& tree, const std::vector<std::vector<std::uint8_t>>& items);

}  // namespace kxdb
