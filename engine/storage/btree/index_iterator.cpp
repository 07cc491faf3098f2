#include "engine/storage/btree/index_iterator.h"

#include <utility>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/session/table_manager.h"

namespace kxdb {

namespace {

TKXDBIndexFetchHook& FetchHook() {
    static TKXDBIndexFetchHook hook;
    return hook;
}

// Set while a hook is installed, so that a fetch tests one flag only.
bool fetchHookSet = false;

// The pages a descent may step down to: an interior page or a leaf.
bool IsChildPageType(std::uint8_t type) { return type == ptInterior || type == ptLeaf; }

}  // namespace

void SetIndexFetchHook(TKXDBIndexFetchHook hook) {
    FetchHook() = std::move(hook);
    fetchHookSet = static_cast<bool>(FetchHook());
}

void RaiseIndexCorrupt(TKXDBTableManager& table, int slot) {
    TKXDBErrorItems items;
    items.Database = table.GetDatabaseName();
    items.Table = table.GetTableName();
    if (slot >= 0 && slot < kIndexSlotCount) items.Index = table.GetIndexDesc(slot).Name;
    RaiseError(KXDB_INDEXCORRUPT, items);
}

void CountIndexRestart(int& restarts, TKXDBTableManager& table, int slot) {
    if (++restarts <= kMaxIndexRestarts) return;
    RaiseIndexCorrupt(table, slot);
}

// ---------------------------------------------------------------------------
// Holding pages
// ---------------------------------------------------------------------------

TKXDBIndexIterator::TKXDBIndexIterator(TKXDBIndexTree& tree) : tree_(&tree) {}

TKXDBIndexIterator::TKXDBIndexIterator(const TKXDBIndexIterator& other)
    : tree_(other.tree_),
      page_(other.page_),
      pinned_(other.pinned_),
      restarted_(other.restarted_),
      slot_(other.slot_),
      base_(other.base_),
      ordinals_(other.ordinals_),
      depth_(other.depth_),
      leavesForward_(other.leavesForward_),
      leavesBackward_(other.leavesBackward_) {
    if (pinned_) const_cast<TKXDBPage*>(page_)->Pin();
}

TKXDBIndexIterator& TKXDBIndexIterator::operator=(const TKXDBIndexIterator& other) {
    if (this == &other) return *this;
    // The same page (a saved position kept up with a walk): no pin changes.
    if (page_ != other.page_ || pinned_ != other.pinned_) {
        if (other.pinned_) const_cast<TKXDBPage*>(other.page_)->Pin();
        Release();
    }
    tree_ = other.tree_;
    page_ = other.page_;
    pinned_ = other.pinned_;
    restarted_ = other.restarted_;
    slot_ = other.slot_;
    base_ = other.base_;
    ordinals_ = other.ordinals_;
    depth_ = other.depth_;
    leavesForward_ = other.leavesForward_;
    leavesBackward_ = other.leavesBackward_;
    return *this;
}

void TKXDBIndexIterator::Release() {
    if (pinned_ && page_ != nullptr) tree_->ReleasePage(const_cast<TKXDBPage*>(page_));
    page_ = nullptr;
    pinned_ = false;
}

void TKXDBIndexIterator::RaiseCorrupt() const { RaiseIndexCorrupt(tree_->Table(), tree_->Slot()); }

bool TKXDBIndexIterator::Fetch(std::int32_t n, TKXDBPage*& page) {
    page = nullptr;
    if (fetchHookSet && n > 0 && FetchHook()(tree_->Slot(), static_cast<std::uint32_t>(n))) {
        restarted_ = true;
        return false;
    }
    if (!tree_->GetIndexPage(n, page)) {
        restarted_ = true;
        return false;
    }
    return true;
}

void TKXDBIndexIterator::Take(TKXDBPage* page) {
    Release();
    page_ = page;
    pinned_ = true;
}

// ---------------------------------------------------------------------------
// Descents
// ---------------------------------------------------------------------------

bool TKXDBIndexIterator::SeekRoot() {
    Release();
    restarted_ = false;
    slot_ = 0;
    base_ = 0;
    depth_ = 1;
    leavesForward_ = leavesBackward_ = 0;
    const std::int32_t root = tree_->GetIndexRootPage();
    if (root == 0) return false;
    TKXDBPage* page = nullptr;
    if (!Fetch(root, page)) return false;
    const std::uint8_t type = page->GetPageType();
    if ((type != ptRootNode && type != ptRootLeaf) || page->GetKeyCount() == 0) {
        tree_->ReleasePage(page);
        RaiseCorrupt();
    }
    Take(page);
    return true;
}

bool TKXDBIndexIterator::Down(std::uint32_t entry) {
    if (page_ == nullptr || !page_->HasChildren() || entry < 1 || entry > page_->GetKeyCount()) RaiseCorrupt();
    if (depth_ >= kMaxKeyPathLevels) RaiseCorrupt();
    const std::int64_t before = ordinals_ ? page_->GetKeysBefore(entry) : 0;
    const auto child = static_cast<std::int32_t>(page_->GetKeyReference(entry));
    TKXDBPage* page = nullptr;
    if (!Fetch(child, page)) {
        Release();
        return false;
    }
    if (!IsChildPageType(page->GetPageType()) || page->GetKeyCount() == 0) {
        tree_->ReleasePage(page);
        RaiseCorrupt();
    }
    Take(page);
    base_ += before;
    slot_ = 0;
    ++depth_;
    return true;
}

bool TKXDBIndexIterator::SeekFirst() {
    return Descend([](const TKXDBPage&) { return 1u; });
}

bool TKXDBIndexIterator::SeekLast() {
    return Descend([](const TKXDBPage& page) { return static_cast<std::uint32_t>(page.GetKeyCount()); });
}

namespace {

// On a page with children: the last entry whose subtree starts at or before
// the key with ordinal remaining (within the page's subtree); remaining
// becomes the key's ordinal within that entry's subtree.
std::uint32_t EntryByOrdinal(const TKXDBPage& page, std::int64_t& remaining) {
    const std::uint32_t count = page.GetKeyCount();
    std::uint32_t slot = 1;
    while (slot < count && page.GetKeysBefore(slot + 1) < remaining) ++slot;
    remaining -= page.GetKeysBefore(slot);
    return slot;
}

}  // namespace

bool TKXDBIndexIterator::SeekOrdinal(std::int64_t ordinal) {
    // remaining: the ordinal of the wanted key within the current subtree.
    std::int64_t remaining = ordinal;
    return Descend([&remaining](const TKXDBPage& page) {
        const std::uint32_t count = page.GetKeyCount();
        if (page.IsLeaf()) {
            return static_cast<std::uint32_t>(remaining < 1 ? 1 : (remaining > count ? count : remaining));
        }
        return EntryByOrdinal(page, remaining);
    });
}

bool TKXDBIndexIterator::SeekKey(const std::uint8_t* key, std::uint32_t length, bool strict) {
    TKXDBIndexTree& tree = *tree_;
    return Descend([&](const TKXDBPage& page) {
        // First entry not below (above) the key, count + 1 when none is.
        std::uint32_t lo = 1;
        std::uint32_t hi = page.GetKeyCount() + 1u;
        while (lo < hi) {
            const std::uint32_t mid = (lo + hi) / 2;
            const int c = tree.CompareKeys(page.GetKeyAddress(mid), key, length);
            if (c < 0 || (strict && c == 0))
                lo = mid + 1;
            else
                hi = mid;
        }
        // A leaf: that entry. A page with children: the entry before it,
        // whose subtree holds it.
        return page.IsLeaf() ? lo : (lo > 1 ? lo - 1 : 1u);
    });
}

bool TKXDBIndexIterator::SeekPage(std::int32_t pageNo, std::uint32_t slot, std::int64_t ordinal) {
    Release();
    restarted_ = false;
    depth_ = 0;
    leavesForward_ = leavesBackward_ = 0;
    if (pageNo < 1 || static_cast<std::uint32_t>(pageNo) > tree_->Table().GetIndexPageCount()) {
        restarted_ = true;
        return false;
    }
    TKXDBPage* page = nullptr;
    if (!Fetch(pageNo, page)) return false;
    if (page->GetKeyCount() == 0 || !page->IsLeaf()) {
        // Changed since the caller stood on it (by another cursor of the
        // session): the caller finds its key again.
        tree_->ReleasePage(page);
        restarted_ = true;
        return false;
    }
    Take(page);
    slot_ = ClampEntry(slot);
    base_ = ordinal - slot_;
    return true;
}

void TKXDBIndexIterator::StartAt(const TKXDBPage& leaf, std::uint32_t slot, std::int64_t ordinal) {
    Release();
    restarted_ = false;
    depth_ = 0;
    leavesForward_ = leavesBackward_ = 0;
    page_ = &leaf;
    pinned_ = false;
    slot_ = slot;
    base_ = ordinal - slot;
}

// ---------------------------------------------------------------------------
// Steps
// ---------------------------------------------------------------------------

bool TKXDBIndexIterator::Follow(bool forward) {
    restarted_ = false;
    if (page_ == nullptr) return false;
    const std::int32_t n = forward ? page_->GetNextPage() : page_->GetPriorPage();
    if (n <= 0) return false;
    // Only leaves are walked along; a link of any other page is not one.
    if (!page_->IsLeaf()) RaiseCorrupt();
    // A walk meets each leaf once in either direction: more leaves than the
    // index file has pages mean that the chain runs in a circle.
    std::uint32_t& leaves = forward ? leavesForward_ : leavesBackward_;
    if (++leaves > tree_->Table().GetIndexPageCount()) RaiseCorrupt();
    if (!fetchHookSet && !tree_->PageCached(n) && !ReadLeavesAhead(forward, n)) {
        restarted_ = true;
        return false;
    }
    TKXDBPage* page = nullptr;
    if (!Fetch(n, page)) return false;
    if (!page->IsLeaf() || page->GetKeyCount() == 0) {
        tree_->ReleasePage(page);
        RaiseCorrupt();
    }
    // The neighbour must link back: a link into another part of the chain
    // (or onto the page itself) is a circle in the making.
    const auto from = static_cast<std::int32_t>(page_->BufferNo());
    const std::int32_t back = forward ? page->GetPriorPage() : page->GetNextPage();
    if (back != from || n == from) {
        tree_->ReleasePage(page);
        if (!pinned_ && n != from) {
            // A detached copy may be older than the cached pages: the caller
            // finds its key again (and meets the damage from the root when
            // it is one).
            restarted_ = true;
            return false;
        }
        RaiseCorrupt();
    }
    if (forward) {
        base_ += page_->GetKeyCount();
        Take(page);
        slot_ = 1;
    } else {
        Take(page);
        base_ -= page_->GetKeyCount();
        slot_ = page_->GetKeyCount();
    }
    return true;
}

bool TKXDBIndexIterator::ReadLeavesAhead(bool forward, std::int32_t next) {
    const int most = tree_->LeafReadAheadCount();
    if (most < 2 || !ordinals_ || page_ == nullptr || !page_->IsLeaf() || page_->GetKeyCount() == 0) return true;
    const auto leaf = static_cast<std::int32_t>(page_->BufferNo());
    // The parent is found again from the root by the ordinal of the leaf's
    // first entry (through pages a walk mostly has cached). Whatever does
    // not fit (ordinals out of date, damage) reads nothing ahead: the walk's
    // own fetch meets it. A change found on the way is the walk's restart.
    try {
        std::int64_t remaining = base_ + 1;
        std::int32_t pageNo = tree_->GetIndexRootPage();
        std::int32_t parentNo = 0;
        std::uint32_t parentEntry = 0;
        for (int level = 0; pageNo != leaf; ++level) {
            if (level >= kMaxKeyPathLevels || pageNo <= 0 ||
                static_cast<std::uint32_t>(pageNo) > tree_->Table().GetIndexPageCount())
                return true;
            TKXDBPage* page = nullptr;
            if (!tree_->GetIndexPage(pageNo, page)) return false;
            if (!page->HasChildren() || page->GetKeyCount() == 0) {
                tree_->ReleasePage(page);
                return true;
            }
            const std::uint32_t slot = EntryByOrdinal(*page, remaining);
            parentNo = pageNo;
            parentEntry = slot;
            pageNo = static_cast<std::int32_t>(page->GetKeyReference(slot));
            tree_->ReleasePage(page);
        }
        if (parentNo == 0) return true;
        TKXDBPage* parent = nullptr;
        if (!tree_->GetIndexPage(parentNo, parent)) return false;
        std::vector<std::uint32_t> pages;
        const std::int64_t count = parent->GetKeyCount();
        for (std::int64_t e = static_cast<std::int64_t>(parentEntry) + (forward ? 1 : -1);
             e >= 1 && e <= count && static_cast<int>(pages.size()) < most; e += forward ? 1 : -1)
            pages.push_back(parent->GetKeyReference(static_cast<std::uint32_t>(e)));
        tree_->ReleasePage(parent);
        // The parent must name the sibling the chain leads to first.
        if (pages.size() < 2 || pages.front() != static_cast<std::uint32_t>(next)) return true;
        return tree_->PrefetchPages(pages);
    } catch (const EKXDBEngineError&) {
        return true;
    }
}

bool TKXDBIndexIterator::NextPage() { return Follow(true); }

bool TKXDBIndexIterator::PriorPage() { return Follow(false); }

bool TKXDBIndexIterator::Next() {
    restarted_ = false;
    if (page_ == nullptr) return false;
    if (slot_ < page_->GetKeyCount()) {
        ++slot_;
        return true;
    }
    return Follow(true);
}

bool TKXDBIndexIterator::Prior() {
    restarted_ = false;
    if (page_ == nullptr) return false;
    if (slot_ > 1) {
        --slot_;
        return true;
    }
    return Follow(false);
}

}  // namespace kxdb
