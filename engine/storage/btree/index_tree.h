#pragma once
// The B-tree of one index of a table, and the operations that change it.
//
// Each index slot of the index file is a balanced tree of pages:
// - the index header names the root page (0: the index is empty) and the
//   head of the free page chain;
// - a root page is of type 3 (root and leaf at once) or 0 (root with child
//   pages), the pages below it of type 1 (interior) or 2 (leaf);
// - a leaf entry's reference is a physical record number, an interior
//   entry's reference a child page whose first key equals the entry's key;
//   its subtree count is the number of keys below that child (kept unless
//   the index keeps no key statistics);
// - the pages of one level are doubly linked through their prior and next
//   page numbers, so the leaves form the ordered chain that stepping follows;
// - pages that leave a tree are pushed on the free chain (linked through
//   their next page numbers) and reused, most recently freed first, before
//   the file grows.
//
// Insertion splits overfull pages (by entry count, then by bytes for
// compressed leaves) and grows a new root when the root splits. Deletion
// keeps pages with children at least half full by borrowing from or merging
// with a sibling under the same parent, removes pages that become empty and
// replaces a root with a single child by that child.
//
// The tree works on the pages of the table manager's index cache and keeps
// the descent in a key-path stack (the cursor's PathLevel, PathParents and
// PathSlots), so that splits, merges and key updates can walk back up
// without parent pointers in the pages. The order of keys is the caller's
// comparison (the cursor's key comparison for the index).
//
// Every change runs under the table's write lock, where a page fetch never
// asks for a restart; the read-only walks (CollectRecordsUpTo and the
// verification walks) report a restart to their caller instead. Reading the
// tree (descents and the leaf chain) is TKXDBIndexIterator's work
// (index_iterator.h); only the changes here relink prior and next pages.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/base/containers.h"
#include "engine/storage/btree/index_page.h"

namespace kxdb {

class TKXDBTableManager;

// Deepest descent of a tree (a key is at most a third of the page data size,
// so every page holds at least two entries and no real tree comes close).
constexpr int kMaxKeyPathLevels = 64;

using TKXDBKeyPathArray = std::array<std::int32_t, kMaxKeyPathLevels + 1>;

// The key-path stack: for each level 1..64 (root = 1) the page number of the
// parent of the page at that level (0 at the root) and the entry number on
// the page at that level. Element 0 of the arrays is not used.
struct TKXDBKeyPath {
    std::uint8_t& Level;
    TKXDBKeyPathArray& Parents;
    TKXDBKeyPathArray& Slots;
};

// A key-path stack with its own storage (for callers without a cursor).
struct TKXDBKeyPathStorage {
    std::uint8_t Level = 1;
    TKXDBKeyPathArray Parents{};
    TKXDBKeyPathArray Slots{};
    TKXDBKeyPath Path() { return {Level, Parents, Slots}; }
};

// -1, 0 or 1 for key a below, equal to or above key b within the first
// length bytes.
using TKXDBKeyCompare = std::function<int(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t length)>;

class TKXDBIndexTree {
public:
    // The tree of index slot (0..31) of the table. cursor is handed to the
    // cache for change detection (may be null).
    TKXDBIndexTree(TKXDBTableManager& table, int slot, TKXDBKeyCompare compare, TKXDBKeyPath path,
                   TKXDBFileReader* reader = nullptr);

    int Slot() const { return slot_; }
    std::uint16_t KeySize() const { return keySize_; }
    // The tree's order: -1, 0 or 1 for a below, equal to or above b within
    // the first length bytes.
    int CompareKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t length) const {
        return compare_(a, b, length);
    }
    TKXDBTableManager& Table() const { return table_; }

    // ---- page access ----

    // Fetches page n pinned, laid out for this index; false when the table
    // changed and the caller must restart. A page number outside the file
    // raises KXDB_INDEXCORRUPT.
    bool GetIndexPage(std::int32_t n, TKXDBPage*& page);
    // The same for the text index's parameter pages.
    bool GetParamPage(std::int32_t n, TKXDBPage*& page);
    void ReleasePage(TKXDBPage* page);
    // Whether page n is in the cache now.
    bool PageCached(std::int32_t n) const;
    // How many leaves a walk may read ahead at once: an eighth of the
    // index cache, at most 16; none with a cache of fewer than 128 pages.
    int LeafReadAheadCount() const;
    // Reads those of the pages that are not cached in one batch into the
    // cache (see TKXDBBufferedFile::PrefetchUnits); false when the table
    // changed and the caller must restart.
    bool PrefetchPages(const std::vector<std::uint32_t>& pages);
    // The root page pinned; false when the index has no root or (restart
    // set) when the fetch asked for a restart. A root that is not of type 0
    // or 3 or holds no entry raises KXDB_INDEXCORRUPT.
    bool FetchRootPage(TKXDBPage*& page, bool& restart);
    std::int32_t GetIndexRootPage() const;
    void SetIndexRootPage(std::int32_t page);
    // Takes the head of the free chain, or appends a page when the chain is
    // empty, and lays it out empty for this index (pinned, modified).
    TKXDBPage* AllocIndexPage();
    // The same laid out for the text index's parameter pages.
    TKXDBPage* AllocParamPage();
    // Pushes a pinned page on the free chain (it stays pinned; the caller
    // releases it). Its key count becomes 0, its next link the old head.
    void FreeIndexPage(TKXDBPage* page);

    // ---- key-path stack ----

    std::int32_t GetPathSlot() const { return path_.Slots[path_.Level]; }
    void SetPathSlot(std::int32_t slot) { path_.Slots[path_.Level] = slot; }
    std::int32_t GetPathParent() const { return path_.Parents[path_.Level]; }
    void SetPathParent(std::int32_t page) { path_.Parents[path_.Level] = page; }
    // One level down; KXDB_INDEXCORRUPT beyond level 64.
    void PushPathLevel();
    // One level up; stops at level 1.
    void PopPathLevel();
    // Level 1, every slot and parent 0.
    void ClearPath();
    std::uint8_t PathLevel() const { return path_.Level; }

    // ---- tree operations ----

    // Inserts a leaf entry for the key (KeySize bytes) and record number.
    void InsertKey(const std::uint8_t* key, std::uint32_t recordNo);
    // Removes the entry with exactly this key; KXDB_INDEXCORRUPT when it is
    // not in the tree.
    void DeleteKey(const std::uint8_t* key);
    // DeleteKey of the old key, then InsertKey of the new one.
    void ChangeKey(const std::uint8_t* oldKey, const std::uint8_t* newKey, std::uint32_t recordNo);
    // An entry with exactly this key is in the tree (exact descent from the
    // root over KeySize bytes). A restart answer of a fetch raises
    // KXDB_INDEXCORRUPT: the callers hold the table's write lock.
    bool SearchKeyExact(const std::uint8_t* key);
    // Builds the tree of an empty index in one pass from count keys
    // (KeySize bytes each, one behind the other, ascending in the tree's
    // order) and their record numbers: the leaves are filled in turn as
    // full as they take, and each level above holds the first keys of the
    // pages below, spread evenly over as few pages as hold them. The tree
    // reads, checks and changes as one built key by key. KXDB_INDEXCORRUPT
    // when the index is not empty.
    void BuildFromSortedKeys(const std::uint8_t* keys, const std::uint32_t* recordNos, std::size_t count);
    // Frees the page and, for a page with children, every page below it.
    void FreeIndexTree(std::int32_t page);
    // Sets the bits of the record numbers of the keys from entry slot of the
    // leaf page on, following the leaf chain, up to the last key not above
    // bound (KeySize bytes). page stays the caller's; the pages fetched on
    // the way are released. restart is set when a fetch asked for one.
    void CollectRecordsUpTo(TKXDBPage* page, TKXDBSparseBitmap& bitmap, bool& restart, std::uint32_t slot,
                            const std::uint8_t* bound);

    // ---- verification walks (repair) ----

    // The key is in the tree with this record number, and every interior
    // entry on the way equals the first key of its child page.
    bool CheckIndexEntry(const std::uint8_t* key, std::uint32_t recordNo);
    // The subtree of page is sound: every page has entries in ascending
    // order, its first key is firstKey (when given) and each child's first
    // key is its parent entry's key, leaf references lie in 1..record slot
    // count, and (when the index keeps key statistics) the keys below add
    // up to count and to every subtree count on the way.
    bool CheckIndexPage(std::int32_t page, const std::uint8_t* firstKey, std::uint32_t count);

    // ---- page steps (exposed for the cursor's page operations) ----

    // Inserts the key after the path slot of the current level into page,
    // with subtree count and reference; updates the parents' keys, splits
    // an overfull page and passes the split upward.
    void InsertIntoPage(TKXDBPage* page, const std::uint8_t* key, std::uint32_t subtreeCount,
                        std::uint32_t reference);
    // Descends to the leaf entry of the key (decrementing the subtree counts
    // on the way) and removes it; KXDB_INDEXCORRUPT when it is missing.
    void DeleteFromTree(const std::uint8_t* key);
    // Removes the entry at the path slot of the current level from page and
    // rebalances the tree above it.
    void DeleteFromPage(TKXDBPage* page);
    // Gives the parent entries of the current level's page the key, up the
    // tree while the replaced entry is the first of its page.
    void UpdateParentKey(const std::uint8_t* key);
    // Moves the upper half of a full page into an empty new page linked in
    // after it; a compressed leaf is then balanced by bytes.
    void SplitPage(TKXDBPage* full, TKXDBPage* newPage);

private:
    class PageRef;

    [[noreturn]] void RaiseTableError(std::uint16_t code) const;
    [[noreturn]] void RaiseCorrupt() const;
    [[noreturn]] void RaiseTableFull() const;
    // A fetch inside a change: a restart answer is a corruption there.
    TKXDBPage* FetchForChange(std::int32_t n);
    int Compare(const std::uint8_t* a, const std::uint8_t* b) const { return compare_(a, b, keySize_); }
    // Binary search on a non-empty page: the entry equal to the key, else
    // the last one below it (0 when all are above). found tells which.
    std::uint32_t SearchPage(const TKXDBPage& page, const std::uint8_t* key, bool& found) const;
    // Splits an overfull page at the current level and passes the split up.
    void SplitOverfull(TKXDBPage* page);
    // A page with children below half capacity: borrows from or merges with
    // a sibling under the same parent.
    void Rebalance(TKXDBPage* page);
    // Unlinks an empty page from its level, frees it and removes its parent
    // entry (or empties the index when it is the root).
    void RemoveEmptyPage(TKXDBPage* page);
    void FreeTree(std::int32_t page, int depth);
    bool CheckPage(std::int32_t page, const std::uint8_t* firstKey, std::uint32_t count, int depth);
    TKXDBPage* Allocate(int layoutSlot);

    TKXDBTableManager& table_;
    int slot_;
    TKXDBKeyCompare compare_;
    TKXDBKeyPath path_;
    TKXDBFileReader* cursor_;
    std::uint16_t keySize_ = 0;
    bool keepsStatistics_ = true;
};

// Holds a page pinned through an index tree and releases it on every path.
class TKXDBPinnedPage {
public:
    explicit TKXDBPinnedPage(TKXDBIndexTree& tree) : tree_(tree) {}
    ~TKXDBPinnedPage() { Release(); }
    TKXDBPinnedPage(const TKXDBPinnedPage&) = delete;
    TKXDBPinnedPage& operator=(const TKXDBPinnedPage&) = delete;
    TKXDBPage*& Ref() { return page_; }
    TKXDBPage* operator->() const { return page_; }
    TKXDBPage* Get() const { return page_; }
    void Release() {
        if (page_ != nullptr) tree_.ReleasePage(page_);
        page_ = nullptr;
    }

private:
    TKXDBIndexTree& tree_;
    TKXDBPage* page_ = nullptr;
};

}  // namespace kxdb
