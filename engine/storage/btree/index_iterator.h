#pragma once
// Reading an index's B-tree: TKXDBIndexIterator, the one walk over its pages.
//
// Invariants:
// 1. Only this iterator follows the prior and next links of index pages when
//    the tree is read (the tree's own splits and merges relink pages in
//    index_tree.cpp; the text index's parameter chain is read and written
//    through param_chain.h). Every descent from the root and every walk along
//    the leaf chain of the engine goes through it.
// 2. A page fetch that asks for a restart (another session changed the table
//    and the cache was emptied) ends the walk: the step answers false and
//    Restarted() is set. The caller starts the walk again from the root and
//    counts its attempts with CountIndexRestart; beyond kMaxIndexRestarts the
//    index is damaged (a page that keeps asking for a restart) and
//    KXDB_INDEXCORRUPT is raised naming the index.
// 3. Damage is reported from here, always as KXDB_INDEXCORRUPT naming the
//    index: a descent deeper than kMaxKeyPathLevels, a child that is no
//    interior or leaf page, a page without entries, a neighbour in the leaf
//    chain that is no leaf or does not link back to the page it was reached
//    from, and a chain that visits more leaves in one direction than the
//    index file has pages (it runs in a circle). A neighbour reached from a
//    detached copy (StartAt) that does not link back asks for a restart
//    instead: the copy may be older than the cache.
// 4. The current page is pinned while the iterator holds it, or borrowed from
//    the caller (StartAt on a detached copy). A copy of an iterator pins the
//    page once more, so a saved position stays valid while the walk goes on.
// 5. A step does no heap allocation and calls no std::function: descents
//    take their entry choice as a template argument.
//
// Ordinals count from 1 over the whole index and are right where the index
// keeps key statistics (subtree counts); without them they are only relative.
#include <cstdint>
#include <functional>

#include "engine/storage/btree/index_page.h"
#include "engine/storage/btree/index_tree.h"

namespace kxdb {

// Attempts of one walk before its restarts count as a damaged index.
constexpr int kMaxIndexRestarts = 1000;

// Counts one attempt of a walk on index slot of table (restarts starts at 0
// and is counted before each attempt). Beyond kMaxIndexRestarts attempts
// raises KXDB_INDEXCORRUPT naming the index.
void CountIndexRestart(int& restarts, TKXDBTableManager& table, int slot);

// Raises KXDB_INDEXCORRUPT for index slot of table, naming database, table
// and index.
[[noreturn]] void RaiseIndexCorrupt(TKXDBTableManager& table, int slot);

// Tests make page fetches of the iterator ask for a restart: the hook answers
// true for (index slot, page number) to refuse that fetch. Never set outside
// tests.
using TKXDBIndexFetchHook = std::function<bool(int slot, std::uint32_t page)>;
void SetIndexFetchHook(TKXDBIndexFetchHook hook);

// Installs a fetch hook for the lifetime of the object.
class TKXDBIndexFetchHookScope {
public:
    explicit TKXDBIndexFetchHookScope(TKXDBIndexFetchHook hook) { SetIndexFetchHook(std::move(hook)); }
    ~TKXDBIndexFetchHookScope() { SetIndexFetchHook({}); }
    TKXDBIndexFetchHookScope(const TKXDBIndexFetchHookScope&) = delete;
    TKXDBIndexFetchHookScope& operator=(const TKXDBIndexFetchHookScope&) = delete;
};

class TKXDBIndexIterator {
public:
    // REQUIRES: tree outlives the iterator and every copy of it.
    explicit TKXDBIndexIterator(TKXDBIndexTree& tree);
    ~TKXDBIndexIterator() { Release(); }
    TKXDBIndexIterator(const TKXDBIndexIterator& other);
    TKXDBIndexIterator& operator=(const TKXDBIndexIterator& other);

    // ---- descents (each starts a new walk) ----

    // Onto the root page (no entry chosen yet). False when the index is empty
    // or (Restarted()) the fetch asked for a restart.
    bool SeekRoot();
    // From a page with children down to the child of entry.
    // REQUIRES: the current page has children; 1 <= entry <= its key count.
    bool Down(std::uint32_t entry);
    // Root to leaf: choose(page) names the entry (1..key count) of each page
    // to descend by, and on the leaf the entry to stand on (0 or above the
    // count is clamped into the page).
    template <typename Choose>
    bool Descend(Choose choose) {
        if (!SeekRoot()) return false;
        while (!page_->IsLeaf()) {
            if (!Down(ClampEntry(choose(*page_)))) return false;
        }
        slot_ = ClampEntry(choose(*page_));
        return true;
    }
    // The first and the last entry of the index.
    bool SeekFirst();
    bool SeekLast();
    // The entry with this ordinal (clamped into 1..keys) by the subtree counts.
    bool SeekOrdinal(std::int64_t ordinal);
    // By the tree's comparison over length bytes: the first entry not below
    // key (strict: above it); the last when every entry is below.
    bool SeekKey(const std::uint8_t* key, std::uint32_t length, bool strict);
    // Back onto a leaf the caller remembered by its page number, at slot
    // (clamped) with the ordinal. False when the fetch asked for a restart
    // (Restarted()) or when the page is no longer a leaf with entries (it
    // was changed since; Restarted() is set as well: the caller finds its
    // key again).
    bool SeekPage(std::int32_t page, std::uint32_t slot, std::int64_t ordinal);
    // Stands on slot of a detached copy of a leaf (borrowed, not pinned; it
    // must outlive the iterator's use of it).
    void StartAt(const TKXDBPage& leaf, std::uint32_t slot, std::int64_t ordinal);

    // ---- steps along the leaves ----

    // One entry on or back, into the neighbouring leaf at the page's edge.
    // False at the end of the index, or (Restarted()) when a fetch asked for
    // a restart; the position is then unchanged.
    bool Next();
    bool Prior();
    // Onto the first entry of the next leaf / the last of the prior one.
    bool NextPage();
    bool PriorPage();

    // ---- the current entry ----

    bool HasPage() const { return page_ != nullptr; }
    const TKXDBPage& Page() const { return *page_; }
    std::uint32_t Slot() const { return slot_; }
    void SetSlot(std::uint32_t slot) { slot_ = slot; }
    std::uint32_t KeyCount() const { return page_->GetKeyCount(); }
    const std::uint8_t* Key() const { return page_->GetKeyAddress(slot_); }
    std::uint32_t Reference() const { return page_->GetKeyReference(slot_); }
    // Ordinal of the current entry (on a page with children: of the entries
    // before the page plus slot).
    // Not kept after KeepOrdinals(false).
    std::int64_t Ordinal() const { return base_ + slot_; }
    // Keys of the index before the current page.
    std::int64_t KeysBeforePage() const { return base_; }
    bool Restarted() const { return restarted_; }
    // A walk that never asks for ordinals (a search for one key) spares the
    // descents the sums of the subtree counts.
    void KeepOrdinals(bool keep) { ordinals_ = keep; }
    // The page is a borrowed copy (StartAt), not a fetched one.
    bool Borrowed() const { return page_ != nullptr && !pinned_; }

    // Gives the page back (the iterator then stands nowhere).
    void Release();
    TKXDBIndexTree& Tree() const { return *tree_; }
    [[noreturn]] void RaiseCorrupt() const;

private:
    std::uint32_t ClampEntry(std::uint32_t entry) const {
        const std::uint32_t count = page_->GetKeyCount();
        return entry < 1 ? 1 : (entry > count ? count : entry);
    }
    // Fetches page n pinned; false (restart set) when the cache asks for a
    // restart.
    bool Fetch(std::int32_t n, TKXDBPage*& page);
    void Take(TKXDBPage* page);
    // A sibling of the current leaf in the chain, checked.
    bool Follow(bool forward);
    // Before a walk fetches the uncached leaf next: reads it and the leaves
    // after it that the current leaf's parent names in one batch. False
    // when a fetch or the read found the table changed (restart).
    bool ReadLeavesAhead(bool forward, std::int32_t next);

    TKXDBIndexTree* tree_;
    const TKXDBPage* page_ = nullptr;
    bool pinned_ = false;
    bool restarted_ = false;
    std::uint32_t slot_ = 0;
    std::int64_t base_ = 0;
    bool ordinals_ = true;
    int depth_ = 0;
    std::uint32_t leavesForward_ = 0;
    std::uint32_t leavesBackward_ = 0;
};

}  // namespace kxdb
