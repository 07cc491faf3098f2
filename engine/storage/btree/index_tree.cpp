/*
 * Searches, changes, builds and checks the B-tree of one index, working on pages that the buffer
 * cache hands out pinned and that PageRef releases again. Insertion and deletion walk down from
 * the root, adjust the subtree counts on the way and note the parent page and slot of each level
 * in path_. Splits, joins and first-key changes then climb back along that path, so it has to be
 * cleared before a descent. Two rules hold the tree together: a parent entry carries the first key
 * of its child page, and the pages of one level are linked both ways. A root number of 0 stands
 * for an empty index.
 */
#include "engine/storage/btree/index_tree.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/btree/index_iterator.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/session/table_manager.h"

namespace kxdb {

// A pinned page that is released when the holder goes out of scope.
class TKXDBIndexTree::PageRef {
public:
    // Takes over a pin the caller already holds and adds none of its own, so a page must not be
    // put into two holders.
    explicit PageRef(TKXDBIndexTree& tree, TKXDBPage* page = nullptr) : tree_(tree), page_(page) {}
    ~PageRef() { Reset(nullptr); }
    PageRef(const PageRef&) = delete;
    PageRef& operator=(const PageRef&) = delete;

    // The new page is fetched before this runs, so on a descent the child is already pinned when
    // its parent is let go. Passing the page already held keeps its one pin.
    void Reset(TKXDBPage* page) {
        if (page_ && page_ != page) tree_.ReleasePage(page_);
        page_ = page;
    }
    TKXDBPage* Get() const { return page_; }
    // Hands the pinned page over to the caller.
    TKXDBPage* Release() { return std::exchange(page_, nullptr); }
    TKXDBPage* operator->() const { return page_; }
    TKXDBPage& operator*() const { return *page_; }

private:
    TKXDBIndexTree& tree_;
    TKXDBPage* page_;
};

namespace {

// The pages a descent may step down to: an interior page or a leaf (never a
// root, and never a page of another kind, such as a parameter page, that a
// damaged reference can point at).
bool IsChildPageType(std::uint8_t type) { return type == ptInterior || type == ptLeaf; }

// Rearranges the entries of two neighbouring pages with children of one
// index: of all entries of both in order, left keeps the first leftCount,
// right the rest.
void DistributeEntries(TKXDBPage& left, TKXDBPage& right, std::uint32_t leftCount) {
    // The entries go through a separate buffer because SetKeyCount resizes both data areas, and
    // entries not yet copied would be lost. With 3 and 5 entries and leftCount 4, the first entry
    // of right becomes the fourth of left. A leftCount of 0 or of the total empties one page,
    // which is how Rebalance joins two.
    const std::uint32_t entrySize = left.KeyLayout().EntrySize();
    const std::uint32_t leftOld = left.GetKeyCount();
    const std::uint32_t rightOld = right.GetKeyCount();
    const std::uint32_t total = leftOld + rightOld;
    std::vector<std::uint8_t> all(static_cast<std::size_t>(total) * entrySize);
    if (leftOld > 0) std::memcpy(all.data(), left.Data(), static_cast<std::size_t>(leftOld) * entrySize);
    if (rightOld > 0)
        std::memcpy(all.data() + static_cast<std::size_t>(leftOld) * entrySize, right.Data(),
                    static_cast<std::size_t>(rightOld) * entrySize);
    left.SetKeyCount(static_cast<std::uint16_t>(leftCount));
    right.SetKeyCount(static_cast<std::uint16_t>(total - leftCount));
    if (leftCount > 0) std::memcpy(left.Data(), all.data(), static_cast<std::size_t>(leftCount) * entrySize);
    if (total > leftCount)
        std::memcpy(right.Data(), all.data() + static_cast<std::size_t>(leftCount) * entrySize,
                    static_cast<std::size_t>(total - leftCount) * entrySize);
    // The entries were copied straight into the data areas, so the pages have to be marked as
    // changed here.
    left.SetModified(true);
    right.SetModified(true);
    left.RecalcUsedBytes();
    right.RecalcUsedBytes();
}

}  // namespace

// Key size and statistics flag are copied once from the descriptor, and only for a slot that has
// one. A path level outside 1 to kMaxKeyPathLevels is replaced by 1, the level of the root.
TKXDBIndexTree::TKXDBIndexTree(TKXDBTableManager& table, int slot, TKXDBKeyCompare compare, TKXDBKeyPath path,
                               TKXDBFileReader* cursor)
    : table_(table), slot_(slot), compare_(std::move(compare)), path_(path), cursor_(cursor) {
    if (slot_ >= 0 && slot_ < kIndexSlotCount) {
        const TKXDBIndexDescriptor& desc = table_.GetIndexDesc(slot_);
        keySize_ = desc.KeySize;
        keepsStatistics_ = !desc.NoKeyStatistics;
    }
    if (path_.Level < 1 || path_.Level > kMaxKeyPathLevels) path_.Level = 1;
}

// Callers count on this not returning: they go on to use the page or value they have just tested.
// The index name is added only when the slot has a descriptor to take it from.
void TKXDBIndexTree::RaiseTableError(std::uint16_t code) const {
    TKXDBErrorItems items;
    items.Table = table_.GetTableName();
    items.Database = table_.GetDatabaseName();
    if (slot_ >= 0 && slot_ < kIndexSlotCount) items.Index = table_.GetIndexDesc(slot_).Name;
    RaiseError(code, items);
}

void TKXDBIndexTree::RaiseCorrupt() const { RaiseTableError(KXDB_INDEXCORRUPT); }

void TKXDBIndexTree::RaiseTableFull() const { RaiseTableError(KXDB_TABLEFULL); }

// ---------------------------------------------------------------------------
// Page access
// ---------------------------------------------------------------------------

bool TKXDBIndexTree::GetIndexPage(std::int32_t n, TKXDBPage*& page) {
    page = nullptr;
    // The sign is tested first, because a negative number cast to unsigned would turn into a huge
    // page number.
    if (n < 1 || static_cast<std::uint32_t>(n) > table_.GetIndexPageCount()) RaiseCorrupt();
    // False means that the cache asks for a restart, and the caller then has nothing to release.
    // On true the caller owns a pin.
    if (!table_.GetPageBuffer(cursor_, slot_, static_cast<std::uint32_t>(n), page)) return false;
    // A page still cached for an index with other keys (a damaged reference
    // into another index's tree) would have its entries read with the wrong
    // size, past its data.
    if (slot_ >= 0 && slot_ < kIndexSlotCount && page->KeySize() != keySize_) {
        ReleasePage(page);
        page = nullptr;
        RaiseCorrupt();
    }
    return true;
}

// Fetches with the text index's slot instead of slot_, and leaves out the key size test of
// GetIndexPage, since a parameter page holds raw bytes and no entries.
bool TKXDBIndexTree::GetParamPage(std::int32_t n, TKXDBPage*& page) {
    page = nullptr;
    if (n < 1 || static_cast<std::uint32_t>(n) > table_.GetIndexPageCount()) RaiseCorrupt();
    return table_.GetPageBuffer(cursor_, kTextIndexSlot, static_cast<std::uint32_t>(n), page);
}

void TKXDBIndexTree::ReleasePage(TKXDBPage* page) {
    if (page) table_.ReleasePageBuffer(page);
}

TKXDBPage* TKXDBIndexTree::FetchForChange(std::int32_t n) {
    TKXDBPage* page = nullptr;
    // Under the write lock the cache never asks for a restart; if it does,
    // the pages changed so far no longer describe the file.
    if (!GetIndexPage(n, page)) RaiseCorrupt();
    return page;
}

bool TKXDBIndexTree::PageCached(std::int32_t n) const {
    return n > 0 && table_.IndexFile().FindCachedBuffer(static_cast<std::uint32_t>(n)) != nullptr;
}

int TKXDBIndexTree::LeafReadAheadCount() const {
    // A small cache is better left to the pages the walk and its key runs
    // keep coming back to.
    const int limit = table_.IndexFile().CacheLimit();
    // A limit of 127 gives 0, a limit of 128 gives 128 / 8 = 16, and larger limits stay at 16.
    return limit < 128 ? 0 : std::min(16, limit / 8);
}

bool TKXDBIndexTree::PrefetchPages(const std::vector<std::uint32_t>& pages) {
    return table_.IndexFile().PrefetchUnits(cursor_, slot_, pages) >= 0;
}

std::int32_t TKXDBIndexTree::GetIndexRootPage() const { return table_.GetIndexRootPage(slot_); }

void TKXDBIndexTree::SetIndexRootPage(std::int32_t page) { table_.SetIndexRootPage(slot_, page); }

// Has three outcomes: true with a pinned root, false with restart unset for an empty index, and
// false with restart set when the cache wants the walk begun again. Callers have to look at
// restart before they take false for an empty index.
bool TKXDBIndexTree::FetchRootPage(TKXDBPage*& page, bool& restart) {
    page = nullptr;
    restart = false;
    const std::int32_t root = GetIndexRootPage();
    if (root == 0) return false;
    TKXDBPage* fetched = nullptr;
    if (!GetIndexPage(root, fetched)) {
        restart = true;
        return false;
    }
    const std::uint8_t type = fetched->GetPageType();
    // A root without entries counts as damage, because RemoveEmptyPage sets the root number to 0
    // when the last key goes.
    if ((type != ptRootNode && type != ptRootLeaf) || fetched->GetKeyCount() == 0) {
        // No PageRef holds the page yet, so it has to be released by hand before the error is
        // raised.
        ReleasePage(fetched);
        RaiseCorrupt();
    }
    page = fetched;
    return true;
}

// Takes the head of the free chain, or appends a page when the head is one past the last page.
// With 10 pages in the file, head 4 is reused, head 11 is appended and head 12 is an error. The
// page comes back pinned, with a zeroed header and no entries, and the caller sets its type.
TKXDBPage* TKXDBIndexTree::Allocate(int layoutSlot) {
    const std::uint32_t count = table_.GetIndexPageCount();
    const std::int32_t head = table_.GetNextFreePage();
    if (head < 1 || static_cast<std::uint32_t>(head) > count + 1) RaiseCorrupt();
    TKXDBPage* page = nullptr;
    if (!table_.GetPageBuffer(cursor_, layoutSlot, static_cast<std::uint32_t>(head), page)) RaiseCorrupt();
    if (static_cast<std::uint32_t>(head) <= count) {
        // A page from the free chain: its next link is the new head.
        const std::int32_t next = page->GetNextPage();
        // A link of 0 ends the chain. A page linked to itself would be handed out again while
        // still in use. The link has to be read before Initialize zeroes the header further down.
        if (next < 0 || static_cast<std::uint32_t>(next) > count || next == head) {
            ReleasePage(page);
            RaiseCorrupt();
        }
        table_.SetNextFreePage(next);
    } else {
        // Appended: the chain stays empty.
        table_.SetNextFreePage(0);
    }
    // A reused page may have been laid out for another index.
    page->Initialize(layoutSlot);
    page->SetModified(true);
    return page;
}

TKXDBPage* TKXDBIndexTree::AllocIndexPage() { return Allocate(slot_); }

TKXDBPage* TKXDBIndexTree::AllocParamPage() { return Allocate(kTextIndexSlot); }

// Puts the page at the front of the free chain: with head 7, freeing page 12 links 12 to 7 and
// makes 12 the head. When the head is the number of the next new page the chain is empty, and 0 is
// stored as its end. Entries and neighbour links are wiped, so callers have to read what they need
// from them first. The caller keeps its pin.
void TKXDBIndexTree::FreeIndexPage(TKXDBPage* page) {
    const std::int32_t head = table_.GetNextFreePage();
    const std::int32_t nextNew = table_.IndexFile().GetNextPage();
    page->SetKeyCount(0);
    page->SetPriorPage(0);
    page->SetNextPage(head == nextNew ? 0 : head);
    page->RecalcUsedBytes();
    page->SetModified(true);
    table_.SetNextFreePage(static_cast<std::int32_t>(page->BufferNo()));
}

// ---------------------------------------------------------------------------
// Key-path stack
// ---------------------------------------------------------------------------

void TKXDBIndexTree::PushPathLevel() {
    // This limit also ends a descent through a damaged tree whose references run in a circle, as
    // the loops in InsertKey and DeleteFromTree have no other bound.
    if (path_.Level >= kMaxKeyPathLevels) RaiseCorrupt();
    ++path_.Level;
}

// Stops at level 1, the root's level. Climbing methods save the level, pop, work on the parent and
// then put the level back for their caller.
void TKXDBIndexTree::PopPathLevel() {
    if (path_.Level > 1) --path_.Level;
}

// A parent of 0 marks the root level, and the climbing methods stop on it. Numbers left over from
// an earlier descent would send them to the wrong pages.
void TKXDBIndexTree::ClearPath() {
    path_.Level = 1;
    path_.Parents.fill(0);
    path_.Slots.fill(0);
}

// ---------------------------------------------------------------------------
// Searching
// ---------------------------------------------------------------------------

std::uint32_t TKXDBIndexTree::SearchPage(const TKXDBPage& page, const std::uint8_t* key, bool& found) const {
    // Answers the matching entry, or else the last entry below the key, or 0 when the key lies in
    // front of them all. With keys 10, 20, 30 and key 25, entry 2 is below, entry 3 is above, and
    // the answer is 2. On a leaf that is the entry to insert behind; on a page with children it is
    // the child whose range takes the key.
    found = false;
    const std::uint32_t count = page.GetKeyCount();
    if (count == 0) RaiseCorrupt();
    std::uint32_t low = 1;
    std::uint32_t high = count;
    std::uint32_t below = 0;
    while (low <= high) {
        const std::uint32_t middle = (low + high) / 2;
        const int c = Compare(page.GetKeyAddress(middle), key);
        if (c == 0) {
            found = true;
            return middle;
        }
        if (c < 0) {
            below = middle;
            low = middle + 1;
        } else {
            // The middle is at least 1, so high can drop to 0 but not wrap around, and the loop
            // ends because low is then greater.
            high = middle - 1;
        }
    }
    return below;
}

// Runs a read-only descent that tells whether the key is on a leaf. DeleteKey and ChangeKey call
// it before they touch the tree.
bool TKXDBIndexTree::SearchKeyExact(const std::uint8_t* key) {
    TKXDBIndexIterator it(*this);
    it.KeepOrdinals(false);
    bool below = false;
    const bool reached = it.Descend([&](const TKXDBPage& page) {
        bool found = false;
        const std::uint32_t pos = SearchPage(page, key, found);
        if (page.IsLeaf()) {
            // The flag also covers a key that is missing on the leaf. Slot 1 is then returned just
            // to give the iterator an entry that exists; the final answer comes from the flag.
            if (!found) below = true;
            return found ? pos : 1u;
        }
        // Below every key of the index: no entry to descend by.
        if (pos == 0) below = true;
        return below ? 1u : pos;
    });
    // The callers hold the write lock: a restart means damage here.
    if (!reached && it.Restarted()) RaiseCorrupt();
    return reached && !below;
}

// ---------------------------------------------------------------------------
// Insertion
// ---------------------------------------------------------------------------

void TKXDBIndexTree::InsertKey(const std::uint8_t* key, std::uint32_t recordNo) {
    // An equal key is not refused here: the new entry would go in behind it. Callers have to rule
    // that out, since CheckPage accepts only strictly rising keys.
    TKXDBPage* root = nullptr;
    bool restart = false;
    if (!FetchRootPage(root, restart)) {
        if (restart) RaiseCorrupt();
        // The first key of an empty index: a root that is also the leaf.
        PageRef page(*this, AllocIndexPage());
        // A fresh page has type 0, which is ptRootNode. The leaf type has to be set before
        // AdjustCompression, because used bytes are kept for leaf pages only.
        page->SetPageType(ptRootLeaf);
        std::uint32_t p = 0;
        page->InsertKey(key, p);
        page->SetKeyReference(1, recordNo);
        page->AdjustCompression(1, true, false);
        SetIndexRootPage(static_cast<std::int32_t>(page->BufferNo()));
        ClearPath();
        SetPathSlot(1);
        return;
    }
    ClearPath();
    PageRef page(*this, root);
    for (;;) {
        bool found = false;
        std::uint32_t pos = SearchPage(*page, key, found);
        if (page->IsLeaf()) {
            SetPathSlot(static_cast<std::int32_t>(pos));
            break;
        }
        // A key below the whole index goes into the first child. Once it lands in entry 1 of the
        // leaf, UpdateParentKey lowers the first keys on the levels above.
        if (pos == 0) pos = 1;
        SetPathSlot(static_cast<std::int32_t>(pos));
        // The count of the subtree the key goes into grows on the way down.
        page->IncSubtreeCount(pos);
        // Both numbers have to be read now, because Reset lets this page go.
        const std::int32_t child = static_cast<std::int32_t>(page->GetKeyReference(pos));
        const std::int32_t parent = static_cast<std::int32_t>(page->BufferNo());
        PushPathLevel();
        // Set after the push, so that the number is stored at the child's level: a level's parent
        // is the page above it, while its slot is the entry within its own page.
        SetPathParent(parent);
        page.Reset(FetchForChange(child));
        // Without this test a damaged reference to a root or a parameter page would be searched as
        // if it belonged to this level.
        if (!IsChildPageType(page->GetPageType())) RaiseCorrupt();
    }
    InsertIntoPage(page.Get(), key, 0, recordNo);
}

void TKXDBIndexTree::InsertIntoPage(TKXDBPage* page, const std::uint8_t* key, std::uint32_t subtreeCount,
                                    std::uint32_t reference) {
    // The new entry goes in behind the path slot, so slot 0 makes it entry 1. The same steps serve
    // a leaf, with a subtree count of 0, and a parent that receives the entry of a page just split
    // off.
    std::uint32_t p = static_cast<std::uint32_t>(std::max<std::int32_t>(GetPathSlot(), 0));
    page->InsertKey(key, p);
    SetPathSlot(static_cast<std::int32_t>(p));
    page->SetKeyReference(p, reference);
    page->SetSubtreeCount(p, subtreeCount);
    page->AdjustCompression(p, true, false);
    // Has to come before the split. A split moves the parent's path slot on to the new page's
    // entry, and the changed first key would then be written over the wrong entry.
    if (p == 1 && GetPathParent() != 0) UpdateParentKey(key);
    if (page->IsOverfull()) SplitOverfull(page);
}

// Climbs for as long as the changed entry is the first of its page, since that key is also the
// page's key one level up. If the leaf sits in slot 1 of its parent and the parent in slot 3 of
// the root, both entries are replaced and the climb ends at slot 3.
void TKXDBIndexTree::UpdateParentKey(const std::uint8_t* key) {
    const std::uint8_t saved = path_.Level;
    while (GetPathParent() != 0) {
        // The parent's number belongs to the current level and its slot to the level above, hence
        // the fetch before the pop.
        PageRef parent(*this, FetchForChange(GetPathParent()));
        PopPathLevel();
        std::int32_t s = GetPathSlot();
        if (s == 0) {
            s = 1;
            SetPathSlot(1);
        }
        parent->ReplaceKey(key, static_cast<std::uint32_t>(s));
        if (s != 1) break;
    }
    path_.Level = saved;
}

void TKXDBIndexTree::SplitOverfull(TKXDBPage* page) {
    // Has to be read before SplitPage, which turns both halves into plain interior or leaf pages.
    const bool wasRoot = page->GetPageType() == ptRootNode || page->GetPageType() == ptRootLeaf;
    PageRef fresh(*this, AllocIndexPage());
    SplitPage(page, fresh.Get());
    if (wasRoot) {
        if (path_.Level != 1) RaiseTableFull();
        // The tree grows by one level: a new root over the two halves.
        PageRef root(*this, AllocIndexPage());
        root->SetPageType(ptRootNode);
        std::uint32_t p = 0;
        // The two entries carry the first keys of the halves, so the rule that a parent entry
        // equals its child's first key holds from the start.
        root->InsertKey(page->GetKeyAddress(1), p);
        root->SetKeyReference(1, page->BufferNo());
        root->SetSubtreeCount(1, page->GetTotalKeyCount());
        root->InsertKey(fresh->GetKeyAddress(1), p);
        root->SetKeyReference(2, fresh->BufferNo());
        root->SetSubtreeCount(2, fresh->GetTotalKeyCount());
        root->RecalcUsedBytes();
        SetPathSlot(2);
        SetIndexRootPage(static_cast<std::int32_t>(root->BufferNo()));
        return;
    }
    const std::int32_t parentNo = GetPathParent();
    if (parentNo == 0) RaiseCorrupt();
    PageRef parent(*this, FetchForChange(parentNo));
    const std::uint8_t saved = path_.Level;
    PopPathLevel();
    // The entry still counts the keys of both halves. With 101 keys it drops to 51, and the new
    // entry brings the other 50, so the parent's total is unchanged and the levels above need no
    // correction.
    parent->SetSubtreeCount(static_cast<std::uint32_t>(GetPathSlot()), page->GetTotalKeyCount());
    // The key pointer leads into the new page's data, which stays in place because fresh keeps its
    // pin until the parent is done. The parent may become overfull in turn and split by the same
    // route.
    InsertIntoPage(parent.Get(), fresh->GetKeyAddress(1), fresh->GetTotalKeyCount(), fresh->BufferNo());
    path_.Level = saved;
}

void TKXDBIndexTree::SplitPage(TKXDBPage* full, TKXDBPage* newPage) {
    // The entries are copied as whole slots, which works only when both pages have the same key
    // size.
    if (full->KeySize() != newPage->KeySize() || newPage->GetKeyCount() != 0) RaiseCorrupt();
    const std::uint32_t n = full->GetKeyCount();
    // With 101 entries 50 move and 51 stay. A single entry would leave the new page empty, which
    // ends in the error at the bottom.
    const std::uint32_t moved = n / 2;
    const std::uint32_t kept = n - moved;
    const std::uint32_t entrySize = full->KeyLayout().EntrySize();
    const std::uint8_t type = full->HasChildren() ? ptInterior : ptLeaf;

    newPage->SetPageType(type);
    // SetKeyCount sizes the data area, so it has to come before the copy, and the full page may be
    // cut only after it.
    newPage->SetKeyCount(static_cast<std::uint16_t>(moved));
    if (moved > 0)
        std::memcpy(newPage->Data(), full->Data() + static_cast<std::size_t>(kept) * entrySize,
                    static_cast<std::size_t>(moved) * entrySize);
    full->SetKeyCount(static_cast<std::uint16_t>(kept));
    full->SetPageType(type);

    // The new page goes in after the full one on its level.
    const std::int32_t oldNext = full->GetNextPage();
    const std::int32_t newNo = static_cast<std::int32_t>(newPage->BufferNo());
    newPage->SetNextPage(oldNext);
    // The right neighbour may hang under another parent, as the links run along the whole level. 0
    // means the full page was the last one.
    if (oldNext != 0) {
        PageRef next(*this, FetchForChange(oldNext));
        next->SetPriorPage(newNo);
    }
    full->SetNextPage(newNo);
    newPage->SetPriorPage(static_cast<std::int32_t>(full->BufferNo()));
    full->SetModified(true);
    newPage->SetModified(true);
    // The new first entry shares no bytes with a previous key any more.
    if (moved > 0) newPage->AdjustCompression(1, true, true);
    full->RecalcUsedBytes();
    newPage->RecalcUsedBytes();

    // Halving the entry count does not halve the packed size, because shortened entries differ in
    // length. One half of a compressed leaf may therefore still be too large and pass entries to
    // the other. Being leaf entries, they need only key and reference carried over.
    if (full->IsLeaf() && full->KeyLayout().Compressed()) {
        // With a page size of 4096 this leaves 4096 - 13 = 4083 bytes.
        const std::uint32_t room = full->PageSize() - kIndexPageHeaderSize;
        std::vector<std::uint8_t> key(full->KeySize());
        if (full->GetUsedBytes() > room) {
            // Last entries of the full page move to the front of the new one.
            while (full->GetUsedBytes() > room && full->GetKeyCount() > 1) {
                // Read anew on each pass, because DeleteKey takes the number by reference and
                // clamps it to the new count.
                std::uint32_t last = full->GetKeyCount();
                std::memcpy(key.data(), full->GetKeyAddress(last), key.size());
                const std::uint32_t reference = full->GetKeyReference(last);
                std::uint32_t p = 0;
                newPage->InsertKey(key.data(), p);
                newPage->SetKeyReference(1, reference);
                newPage->AdjustCompression(1, true, false);
                // Has to run while the entry is still there, since its size is taken off the used
                // bytes and its neighbours are compared anew.
                full->AdjustCompression(last, false, false);
                full->DeleteKey(last);
                full->RecalcUsedBytes();
                newPage->RecalcUsedBytes();
            }
        } else {
            // First entries of the new page move to the end of the full one.
            while (newPage->GetUsedBytes() > room && newPage->GetKeyCount() > 1) {
                // The entry goes behind the last one of the full page, which keeps the keys in
                // order across both pages. The loop leaves at least one entry behind.
                std::memcpy(key.data(), newPage->GetKeyAddress(1), key.size());
                const std::uint32_t reference = newPage->GetKeyReference(1);
                std::uint32_t p = full->GetKeyCount();
                full->InsertKey(key.data(), p);
                full->SetKeyReference(p, reference);
                full->AdjustCompression(p, true, false);
                std::uint32_t first = 1;
                newPage->AdjustCompression(1, false, false);
                newPage->DeleteKey(first);
                full->RecalcUsedBytes();
                newPage->RecalcUsedBytes();
            }
        }
    }
    // Moving entries can overfill the receiving page, so both are tested again.
    if (full->IsOverfull() || newPage->IsOverfull() || full->GetKeyCount() == 0 || newPage->GetKeyCount() == 0)
        RaiseCorrupt();
}

// ---------------------------------------------------------------------------
// Building from sorted keys
// ---------------------------------------------------------------------------

namespace {

// The pages of one level of a tree being built: each page's first key,
// number and the keys below it.
struct BuiltLevel {
    // Keys lie one behind the other without separators: the first key of page j starts at j times
    // the key size. The three lists are kept at the same length by Add.
    std::vector<std::uint8_t> firstKeys;
    std::vector<std::uint32_t> pages;
    std::vector<std::uint32_t> counts;

    // The count starts at 0 because it is known only after the page has been filled. The builder
    // then writes it through counts.back().
    void Add(const std::uint8_t* key, std::size_t keySize, std::uint32_t page) {
        firstKeys.insert(firstKeys.end(), key, key + keySize);
        pages.push_back(page);
        counts.push_back(0);
    }
    std::size_t Size() const { return pages.size(); }
};

}  // namespace

// Needs strictly rising keys and an index without a root. The root number is stored last, so the
// index stays empty until the tree is complete.
void TKXDBIndexTree::BuildFromSortedKeys(const std::uint8_t* keys, const std::uint32_t* recordNos,
                                         std::size_t count) {
    if (GetIndexRootPage() != 0) RaiseCorrupt();
    ClearPath();
    if (count == 0) return;
    const std::size_t keySize = keySize_;

    // A page of a level, allocated behind the previous one and linked to it.
    auto chain = [&](PageRef& page, std::uint8_t type) {
        // The previous page has to be pinned until its next link is set. Reset then releases it
        // and takes over the pin of the fresh page.
        PageRef fresh(*this, AllocIndexPage());
        fresh->SetPageType(type);
        if (page.Get() != nullptr) {
            fresh->SetPriorPage(static_cast<std::int32_t>(page->BufferNo()));
            page->SetNextPage(static_cast<std::int32_t>(fresh->BufferNo()));
        }
        page.Reset(fresh.Release());
    };

    // The leaves, each filled until the next key no longer fits.
    BuiltLevel level;
    {
        PageRef page(*this);
        // The index moves on by the number of keys a page took, which is why a page that takes
        // none has to raise an error: the loop would otherwise not end.
        for (std::size_t i = 0; i < count;) {
            const std::uint8_t* key = keys + i * keySize;
            chain(page, ptLeaf);
            level.Add(key, keySize, page->BufferNo());
            const std::size_t taken = page->AppendLeafKeys(key, recordNos + i, count - i);
            // A key alone on a page always fits.
            if (taken == 0) RaiseCorrupt();
            level.counts.back() = page->GetKeyCount();
            i += taken;
        }
        // A single leaf has no level above it and becomes the root itself. The loop below is then
        // skipped.
        if (level.Size() == 1) page->SetPageType(ptRootLeaf);
    }

    // The levels above, until one page holds them all: the root.
    while (level.Size() > 1) {
        BuiltLevel above;
        const std::size_t n = level.Size();
        PageRef page(*this);
        // The first page is made before the page count is known, because the capacity is asked
        // from a real page. It becomes the root below if it can hold the whole level.
        chain(page, ptInterior);
        const std::size_t perPage = page->GetMaxKeyCount();
        // With one entry per page the level above would be as long as this one, and the loop would
        // not come to a single root.
        if (perPage < 2) RaiseCorrupt();
        // Rounded up: 250 pages at 100 per page need 3 parents.
        const std::size_t pageCount = (n + perPage - 1) / perPage;
        if (pageCount == 1) page->SetPageType(ptRootNode);
        for (std::size_t pg = 0; pg < pageCount; ++pg) {
            // Spreads the entries evenly instead of leaving a short last page. For 250 entries on
            // 3 pages the bounds are 0, 83, 166 and 250, which gives 83, 83 and 84 entries.
            const std::size_t from = n * pg / pageCount;
            const std::size_t to = n * (pg + 1) / pageCount;
            if (pg > 0) chain(page, ptInterior);
            above.Add(level.firstKeys.data() + from * keySize, keySize, page->BufferNo());
            std::uint64_t below = 0;
            for (std::size_t j = from; j < to; ++j) {
                std::uint32_t p = page->GetKeyCount();
                page->InsertKey(level.firstKeys.data() + j * keySize, p);
                page->SetKeyReference(p, level.pages[j]);
                page->SetSubtreeCount(p, level.counts[j]);
                below += level.counts[j];
            }
            // The sum of the children's counts becomes this page's own count, which the next level
            // stores in its entry.
            above.counts.back() = static_cast<std::uint32_t>(below);
        }
        level = std::move(above);
    }
    SetIndexRootPage(static_cast<std::int32_t>(level.pages.front()));
}

// ---------------------------------------------------------------------------
// Deletion
// ---------------------------------------------------------------------------

void TKXDBIndexTree::DeleteKey(const std::uint8_t* key) {
    // The search comes first because DeleteFromTree lowers subtree counts on its way down. A
    // missing key is thus reported while the tree is still unchanged.
    if (!SearchKeyExact(key)) RaiseCorrupt();
    DeleteFromTree(key);
}

void TKXDBIndexTree::ChangeKey(const std::uint8_t* oldKey, const std::uint8_t* newKey, std::uint32_t recordNo) {
    if (!SearchKeyExact(oldKey)) RaiseCorrupt();
    // The insertion starts again from the root, since the deletion may have joined pages, replaced
    // the root or emptied the index. In the last case InsertKey makes a new root leaf.
    DeleteFromTree(oldKey);
    InsertKey(newKey, recordNo);
}

void TKXDBIndexTree::DeleteFromTree(const std::uint8_t* key) {
    TKXDBPage* root = nullptr;
    bool restart = false;
    if (!FetchRootPage(root, restart)) RaiseCorrupt();
    ClearPath();
    PageRef page(*this, root);
    for (;;) {
        bool found = false;
        std::uint32_t pos = SearchPage(*page, key, found);
        if (page->IsLeaf()) {
            if (!found) RaiseCorrupt();
            SetPathSlot(static_cast<std::int32_t>(pos));
            break;
        }
        if (pos == 0) pos = 1;
        SetPathSlot(static_cast<std::int32_t>(pos));
        // The count of the subtree the key leaves shrinks on the way down.
        page->DecSubtreeCount(pos);
        const std::int32_t child = static_cast<std::int32_t>(page->GetKeyReference(pos));
        const std::int32_t parent = static_cast<std::int32_t>(page->BufferNo());
        PushPathLevel();
        SetPathParent(parent);
        page.Reset(FetchForChange(child));
        if (!IsChildPageType(page->GetPageType())) RaiseCorrupt();
    }
    DeleteFromPage(page.Get());
}

// Removes the entry at the path slot and repairs what follows from it. It serves leaves and, by
// way of RemoveEmptyPage and Rebalance, the parents whose child has gone, so one deletion can
// climb to the root.
void TKXDBIndexTree::DeleteFromPage(TKXDBPage* page) {
    std::uint32_t p = static_cast<std::uint32_t>(std::max<std::int32_t>(GetPathSlot(), 0));
    // Needs the entry still in place, because the one behind it is compared anew with the one in
    // front of it.
    page->AdjustCompression(p, false, false);
    page->DeleteKey(p);
    SetPathSlot(static_cast<std::int32_t>(p));
    const std::uint32_t count = page->GetKeyCount();
    if (count == 0) {
        RemoveEmptyPage(page);
        return;
    }
    // The slot is also 1 when the second of two entries was removed and the number was clamped.
    // The parent then merely gets the same key again.
    if (p == 1 && GetPathParent() != 0) UpdateParentKey(page->GetKeyAddress(1));
    // On a compressed leaf the entry behind the removed one may lose the
    // bytes it shared with it, so that the page no longer fits.
    if (page->IsOverfull()) {
        SplitOverfull(page);
        return;
    }
    if (!page->HasChildren()) return;  // leaves leave the tree only when empty
    if (GetPathParent() == 0) {
        if (count == 1) {
            // A root with a single child: the child becomes the root.
            const std::int32_t childNo = static_cast<std::int32_t>(page->GetKeyReference(1));
            PageRef child(*this, FetchForChange(childNo));
            // FetchRootPage accepts only the two root types, so the child's type has to change
            // along with the root number.
            child->SetPageType(child->IsLeaf() ? ptRootLeaf : ptRootNode);
            child->SetPriorPage(0);
            child->SetNextPage(0);
            SetIndexRootPage(childNo);
            FreeIndexPage(page);
        }
        return;
    }
    // With room for 200 entries, a page is rebalanced once it falls below 100.
    if (count < page->GetMaxKeyCount() / 2) Rebalance(page);
}

void TKXDBIndexTree::RemoveEmptyPage(TKXDBPage* page) {
    const std::int32_t parentNo = GetPathParent();
    // The last key of the index has gone: the page is freed and the root number 0 marks the index
    // as empty.
    if (parentNo == 0) {
        FreeIndexPage(page);
        SetIndexRootPage(0);
        return;
    }
    // Both links are read now because FreeIndexPage clears them. The neighbours may hang under
    // other parents.
    const std::int32_t prior = page->GetPriorPage();
    const std::int32_t next = page->GetNextPage();
    if (next != 0) {
        PageRef nextPage(*this, FetchForChange(next));
        nextPage->SetPriorPage(prior);
    }
    if (prior != 0) {
        PageRef priorPage(*this, FetchForChange(prior));
        priorPage->SetNextPage(next);
    }
    FreeIndexPage(page);
    PageRef parent(*this, FetchForChange(parentNo));
    const std::uint8_t saved = path_.Level;
    PopPathLevel();
    // The popped level's slot is the parent's entry for the freed page. Its subtree count was
    // already lowered on the way down, so taking it out leaves the totals above unchanged. If the
    // parent becomes empty too, it is removed in the same way.
    DeleteFromPage(parent.Get());
    path_.Level = saved;
}

void TKXDBIndexTree::Rebalance(TKXDBPage* page) {
    const std::uint32_t maxCount = page->GetMaxKeyCount();
    PageRef parent(*this, FetchForChange(GetPathParent()));
    const std::uint8_t saved = path_.Level;
    PopPathLevel();
    const std::uint32_t d = static_cast<std::uint32_t>(std::max<std::int32_t>(GetPathSlot(), 0));
    const std::uint32_t parentCount = parent->GetKeyCount();
    // The steps below write to entries d, d - 1 or 2 of the parent, so the path slot must really
    // lead to this page.
    if (d < 1 || d > parentCount || parent->GetKeyReference(d) != page->BufferNo()) RaiseCorrupt();
    const std::int32_t pageNo = static_cast<std::int32_t>(page->BufferNo());
    const std::uint32_t count = page->GetKeyCount();

    if (d > 1) {
        // The prior sibling under the same parent.
        const std::int32_t siblingNo = static_cast<std::int32_t>(parent->GetKeyReference(d - 1));
        // The parent's order and the links of the level have to agree before entries move, or keys
        // would end up in a page that is not the neighbour.
        if (page->GetPriorPage() != siblingNo || siblingNo == 0) RaiseCorrupt();
        PageRef sibling(*this, FetchForChange(siblingNo));
        if (sibling->GetNextPage() != pageNo || !sibling->HasChildren()) RaiseCorrupt();
        const std::uint32_t total = sibling->GetKeyCount() + count;
        // With room for 200, 99 entries and a sibling of 100 make 199 and are joined. A sibling of
        // 101 makes 200, and the two pages are set to 100 each.
        if (total < maxCount) {
            // This page joins its prior sibling.
            DistributeEntries(*sibling, *page, total);
            const std::int32_t next = page->GetNextPage();
            sibling->SetNextPage(next);
            if (next != 0) {
                PageRef nextPage(*this, FetchForChange(next));
                nextPage->SetPriorPage(siblingNo);
            }
            page->SetPriorPage(0);
            page->SetNextPage(0);
            FreeIndexPage(page);
            // The joined page's count has to be in place before entry d is removed, because that
            // removal may split or rebalance the parent and read its totals.
            parent->SetSubtreeCount(d - 1, sibling->GetTotalKeyCount());
            SetPathSlot(static_cast<std::int32_t>(d));
            DeleteFromPage(parent.Get());
        } else {
            // Borrow: the sibling keeps the first half (rounded up).
            DistributeEntries(*sibling, *page, (total + 1) / 2);
            // Only the page's own first key has changed. As d is above 1, the parent's first key
            // stays the same and no level higher up needs an update.
            parent->ReplaceKey(page->GetKeyAddress(1), d);
            parent->SetSubtreeCount(d, page->GetTotalKeyCount());
            parent->SetSubtreeCount(d - 1, sibling->GetTotalKeyCount());
        }
    } else if (parentCount >= 2) {
        // The first child: its next sibling under the same parent.
        const std::int32_t siblingNo = static_cast<std::int32_t>(parent->GetKeyReference(2));
        if (page->GetNextPage() != siblingNo || siblingNo == 0) RaiseCorrupt();
        PageRef sibling(*this, FetchForChange(siblingNo));
        if (sibling->GetPriorPage() != pageNo || !sibling->HasChildren()) RaiseCorrupt();
        const std::uint32_t total = sibling->GetKeyCount() + count;
        if (total < maxCount) {
            // This page's entries go in front of the sibling's.
            DistributeEntries(*page, *sibling, 0);
            const std::int32_t prior = page->GetPriorPage();
            sibling->SetPriorPage(prior);
            if (prior != 0) {
                PageRef priorPage(*this, FetchForChange(prior));
                priorPage->SetNextPage(siblingNo);
            }
            page->SetPriorPage(0);
            page->SetNextPage(0);
            FreeIndexPage(page);
            // The sibling now starts with this page's first key. Its entry 2 is brought up to date
            // first, and when entry 1 is removed it moves into that place. DeleteFromPage then
            // passes the first key on upwards.
            parent->ReplaceKey(sibling->GetKeyAddress(1), 2);
            parent->SetSubtreeCount(2, sibling->GetTotalKeyCount());
            SetPathSlot(1);
            DeleteFromPage(parent.Get());
        } else {
            // A total of 201 leaves 100 entries here and 101 in the sibling. This page keeps its
            // first entry, so the key of parent entry 1 needs no change.
            DistributeEntries(*page, *sibling, total / 2);
            parent->SetSubtreeCount(1, page->GetTotalKeyCount());
            parent->ReplaceKey(sibling->GetKeyAddress(1), 2);
            parent->SetSubtreeCount(2, sibling->GetTotalKeyCount());
        }
    }
    // A parent with this page as its only child offers no sibling: the page
    // stays as it is (siblings under another parent are never used).
    path_.Level = saved;
}

// ---------------------------------------------------------------------------
// Whole trees and key intervals
// ---------------------------------------------------------------------------

void TKXDBIndexTree::FreeIndexTree(std::int32_t page) { FreeTree(page, 1); }

// Frees the children before their parent, because freeing a page drops the entries that lead to
// them. The depth limit stops references that run in a circle. The root number is not touched
// here, so it remains for the caller to reset.
void TKXDBIndexTree::FreeTree(std::int32_t pageNo, int depth) {
    if (depth > kMaxKeyPathLevels) RaiseCorrupt();
    PageRef page(*this, FetchForChange(pageNo));
    if (page->HasChildren()) {
        const std::uint32_t count = page->GetKeyCount();
        for (std::uint32_t i = 1; i <= count; ++i)
            FreeTree(static_cast<std::int32_t>(page->GetKeyReference(i)), depth + 1);
    }
    FreeIndexPage(page.Get());
}

void TKXDBIndexTree::CollectRecordsUpTo(TKXDBPage* page, TKXDBSparseBitmap& bitmap, bool& restart,
                                        std::uint32_t slot, const std::uint8_t* bound) {
    // Sets a bit for the record of each entry from the starting slot up to and including the
    // bound, going from leaf to leaf. Slot 0 is taken as entry 1, and a slot behind the last entry
    // starts on the next page.
    restart = false;
    if (page->GetKeyCount() == 0) RaiseCorrupt();
    TKXDBIndexIterator it(*this);
    it.StartAt(*page, slot == 0 ? 1 : slot, 0);
    for (;;) {
        const TKXDBPage& current = it.Page();
        const std::uint32_t count = current.GetKeyCount();
        const std::uint32_t s = it.Slot();
        if (s <= count) {
            if (Compare(current.GetKeyAddress(s), bound) > 0) return;
            std::uint32_t stop = count;
            // Testing the last key first lets a page that lies wholly within the bound do without
            // the binary search.
            if (Compare(current.GetKeyAddress(count), bound) > 0) {
                // The last entry not above the bound, between s and count - 1.
                std::uint32_t low = s;
                // Entry s is not above the bound and the last entry is, so s is at most count - 1
                // and the answer lies in between.
                std::uint32_t high = count - 1;
                while (low < high) {
                    // Rounded up so that the range shrinks: with low 3 and high 4 the middle is 4.
                    // Rounding down would give 3 again and low would not move.
                    const std::uint32_t middle = (low + high + 1) / 2;
                    if (Compare(current.GetKeyAddress(middle), bound) <= 0)
                        low = middle;
                    else
                        high = middle - 1;
                }
                stop = low;
            }
            for (std::uint32_t i = s; i <= stop; ++i) {
                const std::uint32_t record = current.GetKeyReference(i);
                if (record == 0) RaiseCorrupt();
                bitmap.SetBit(record);
            }
            // The bound lies within this page, so later pages hold larger keys and need no look.
            if (stop < count) return;
        }
        if (!it.NextPage()) {
            // Ends either because no page follows or because the cache asks for a restart. Bits
            // set so far stay in the bitmap in both cases.
            restart = it.Restarted();
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Verification
// ---------------------------------------------------------------------------

bool TKXDBIndexTree::CheckIndexEntry(const std::uint8_t* key, std::uint32_t recordNo) {
    TKXDBPage* root = nullptr;
    bool restart = false;
    if (!FetchRootPage(root, restart)) return false;
    PageRef page(*this, root);
    for (int depth = 1;; ++depth) {
        bool found = false;
        const std::uint32_t pos = SearchPage(*page, key, found);
        // The key alone is not enough: its entry also has to lead to the given record.
        if (page->IsLeaf()) return found && page->GetKeyReference(pos) == recordNo;
        if (pos == 0 || depth >= kMaxKeyPathLevels) return false;
        TKXDBPage* child = nullptr;
        if (!GetIndexPage(static_cast<std::int32_t>(page->GetKeyReference(pos)), child)) return false;
        // The child's first key has to equal the key of the parent entry, the rule that
        // UpdateParentKey keeps during changes.
        if (!IsChildPageType(child->GetPageType()) || child->GetKeyCount() == 0 ||
            Compare(child->GetKeyAddress(1), page->GetKeyAddress(pos)) != 0) {
            // The child is not in a holder yet and would otherwise stay pinned.
            ReleasePage(child);
            return false;
        }
        page.Reset(child);
    }
}

bool TKXDBIndexTree::CheckIndexPage(std::int32_t page, const std::uint8_t* firstKey, std::uint32_t count) {
    return CheckPage(page, firstKey, count, 1);
}

// Checks a page and, by recursion, the pages below it against the first key and key count their
// parent entry claims. The parent stays pinned meanwhile, so the key pointer into its data remains
// valid.
bool TKXDBIndexTree::CheckPage(std::int32_t pageNo, const std::uint8_t* firstKey, std::uint32_t count, int depth) {
    if (depth > kMaxKeyPathLevels) return false;
    // Tested here because GetIndexPage would raise an error for such a number, while this check
    // answers false.
    if (pageNo < 1 || static_cast<std::uint32_t>(pageNo) > table_.GetIndexPageCount()) return false;
    TKXDBPage* fetched = nullptr;
    if (!GetIndexPage(pageNo, fetched)) return false;
    PageRef page(*this, fetched);
    const std::uint8_t type = page->GetPageType();
    if (type > ptRootLeaf) return false;
    // A root type is accepted at the top only. An interior or leaf page may also be the top, so a
    // part of a tree can be checked by itself.
    if (depth > 1 && (type == ptRootNode || type == ptRootLeaf)) return false;
    const std::uint32_t entries = page->GetKeyCount();
    if (entries == 0) return false;
    // Without a first key the comparison is left out, as for a start page that has no parent entry
    // to match.
    if (firstKey && Compare(page->GetKeyAddress(1), firstKey) != 0) return false;
    for (std::uint32_t i = 2; i <= entries; ++i)
        if (Compare(page->GetKeyAddress(i - 1), page->GetKeyAddress(i)) >= 0) return false;

    std::uint64_t sum = 0;
    if (page->IsLeaf()) {
        const std::uint32_t slots = table_.GetRecordSlotCount();
        for (std::uint32_t i = 1; i <= entries; ++i) {
            const std::uint32_t record = page->GetKeyReference(i);
            // Record slots are numbered from 1, so 0 is as wrong as a number above the slot count.
            if (record < 1 || record > slots) return false;
        }
        sum = entries;
    } else {
        for (std::uint32_t i = 1; i <= entries; ++i) {
            // The stored count is handed down as the expected number of keys, so a wrong count is
            // found at the page it belongs to.
            const std::uint32_t below = page->GetSubtreeCount(i);
            if (!CheckPage(static_cast<std::int32_t>(page->GetKeyReference(i)), page->GetKeyAddress(i), below,
                           depth + 1))
                return false;
            sum += below;
        }
    }
    // An index without key statistics keeps no usable subtree counts, so the comparison is skipped
    // for it.
    return !keepsStatistics_ || sum == count;
}

}  // namespace kxdb
