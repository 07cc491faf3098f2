// Index tree operations of a cursor: its active index's tree (TKXDBIndexTree)
// bound to the cursor's key comparison and key-path stack.
#include "engine/cursor/cursor.h"
#include "engine/storage/btree/index_iterator.h"
#include "engine/storage/btree/index_tree.h"

namespace kxdb {

// The restart limit is declared twice, once for the cursor and once for the tree; changing only
// one of them stops the build.
static_assert(KXDB_MAX_INDEX_RESTARTS == kMaxIndexRestarts, "one restart rule for every index walk");

// Each call builds a new tree object for whatever index is active at that moment. Its comparison
// captures this cursor, so the tree must not outlive the cursor.
TKXDBIndexTree TKXDBCursor::IndexTree() {
    if (tableManager_ == nullptr || activeIndex_ >= kIndexSlotCount)
        kxdb::RaiseError(KXDB_INDEXCORRUPT, ErrorItems());
    return TKXDBIndexTree(
        *tableManager_, activeIndex_,
        [this](const std::uint8_t* a, const std::uint8_t* b, std::uint32_t length) {
            return CompareKeys(a, b, length);
        },
        TKXDBKeyPath{pathLevel_, pathParents_, pathSlots_}, this);
}

bool TKXDBCursor::GetIndexPage(std::int32_t n, TKXDBPage*& page) { return IndexTree().GetIndexPage(n, page); }

// Reads from the text index's slot whatever index is active, unlike GetIndexPage, which follows
// activeIndex_.
bool TKXDBCursor::GetParamPage(std::int32_t n, TKXDBPage*& page) {
    page = nullptr;
    if (tableManager_ == nullptr) kxdb::RaiseError(KXDB_INDEXCORRUPT, ErrorItems());
    // Page numbers start at 1 and the count itself is valid: with 5 pages, 1 to 5 pass while 0 and
    // 6 raise.
    if (n < 1 || static_cast<std::uint32_t>(n) > tableManager_->GetIndexPageCount())
        kxdb::RaiseError(KXDB_INDEXCORRUPT, ErrorItems());
    return tableManager_->GetPageBuffer(this, kTextIndexSlot, static_cast<std::uint32_t>(n), page);
}

// A null page or a cursor without a table is ignored, so cleanup code can call this
// unconditionally.
void TKXDBCursor::ReleasePage(TKXDBPage* page) {
    if (page && tableManager_) tableManager_->ReleasePageBuffer(page);
}

bool TKXDBCursor::FetchRootPage(TKXDBPage*& page, bool& restart) { return IndexTree().FetchRootPage(page, restart); }

std::int32_t TKXDBCursor::GetIndexRootPage() { return IndexTree().GetIndexRootPage(); }

void TKXDBCursor::SetIndexRootPage(std::int32_t page) { IndexTree().SetIndexRootPage(page); }

void TKXDBCursor::AllocIndexPage(TKXDBPage*& page) { page = IndexTree().AllocIndexPage(); }

void TKXDBCursor::AllocParamPage(TKXDBPage*& page) {
    // Parameter pages belong to the text index, whatever index is active.
    if (tableManager_ == nullptr) kxdb::RaiseError(KXDB_INDEXCORRUPT, ErrorItems());
    // A throwaway path is bound here, so the cursor's own position in its active index is left
    // alone.
    std::uint8_t level = 1;
    TKXDBKeyPathArray parents{};
    TKXDBKeyPathArray slots{};
    // No key comparison is given, so this tree serves page operations only, not key searches.
    TKXDBIndexTree tree(*tableManager_, kTextIndexSlot, nullptr, TKXDBKeyPath{level, parents, slots}, this);
    page = tree.AllocParamPage();
}

// Despite the general name, the page goes back to the text index, whereas FreeIndexTree works on
// the active index.
void TKXDBCursor::FreeIndexPage(TKXDBPage* page) {
    if (tableManager_ == nullptr) kxdb::RaiseError(KXDB_INDEXCORRUPT, ErrorItems());
    std::uint8_t level = 1;
    TKXDBKeyPathArray parents{};
    TKXDBKeyPathArray slots{};
    TKXDBIndexTree tree(*tableManager_, kTextIndexSlot, nullptr, TKXDBKeyPath{level, parents, slots}, this);
    tree.FreeIndexPage(page);
}

void TKXDBCursor::NewPageBuffer() {
    if (tableManager_ == nullptr) return;
    pageBuffer_ = tableManager_->NewEmptyPageBuffer();
    pageBuffer_->Initialize(activeIndex_);
}

void TKXDBCursor::FreePageBuffer() { pageBuffer_.reset(); }

void TKXDBCursor::PushPathLevel() {
    // Checked before the increment, so a tree that is too deep, or loops, raises instead of
    // running past the path arrays.
    if (pathLevel_ >= KXDB_MAX_PATH_LEVELS) kxdb::RaiseError(KXDB_INDEXCORRUPT, ErrorItems());
    ++pathLevel_;
}

void TKXDBCursor::PopPathLevel() {
    // Level 1 is the floor: a surplus pop does nothing, while a surplus push raises.
    if (pathLevel_ > 1) --pathLevel_;
}

void TKXDBCursor::ClearPath() {
    pathLevel_ = 1;
    pathParents_.fill(0);
    pathSlots_.fill(0);
}

// The key must be built for the active index, so callers run SelectKeyIndex and BuildKey first, as
// InsertRecordKeys does.
void TKXDBCursor::InsertKey(const std::uint8_t* key, std::uint32_t recordNo) { IndexTree().InsertKey(key, recordNo); }

void TKXDBCursor::DeleteKey(const std::uint8_t* key) { IndexTree().DeleteKey(key); }

void TKXDBCursor::ChangeKey(const std::uint8_t* oldKey, const std::uint8_t* newKey, std::uint32_t recordNo) {
    IndexTree().ChangeKey(oldKey, newKey, recordNo);
}

bool TKXDBCursor::IsIndexUnique(std::uint8_t index) {
    // Answers false for a bad slot or no table, where IndexTree would raise.
    if (tableManager_ == nullptr || index >= kIndexSlotCount) return false;
    return tableManager_->GetIndexDesc(index).Unique;
}

void TKXDBCursor::FreeIndexTree(std::int32_t page) { IndexTree().FreeIndexTree(page); }

void TKXDBCursor::CollectRecordsUpTo(TKXDBPage* page, TKXDBSparseBitmap& bitmap, bool& restart, std::uint32_t slot,
                                     const std::uint8_t* bound) {
    IndexTree().CollectRecordsUpTo(page, bitmap, restart, slot, bound);
}

bool TKXDBCursor::CheckIndexEntry(const std::uint8_t* key, std::uint32_t recordNo) {
    return IndexTree().CheckIndexEntry(key, recordNo);
}

bool TKXDBCursor::CheckIndexPage(std::int32_t page, const std::uint8_t* firstKey, std::uint32_t count) {
    return IndexTree().CheckIndexPage(page, firstKey, count);
}

}  // namespace kxdb
