// The cursor's side of the filter optimiser: its table and key layout, the
// runs of its active index walked with TKXDBIndexIterator, the saved index
// state and the record test.
#include "engine/cursor/filter/cursor_filter_view.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/expr/expr_eval.h"
#include "engine/cursor/filter/filter_optimizer.h"
#include "engine/storage/btree/index_iterator.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/files/record_format.h"

namespace kxdb {

static_assert(kFilterKeyBufferSize == KXDB_KEY_BUFFER_SIZE, "the optimiser's key buffers are the cursor's");

namespace {

// Last entry (1..count) of the page for which test holds, 0 when none; the
// test holds on a prefix of the entries.
template <typename Test>
std::uint32_t LastEntryWhere(const TKXDBPage& page, const Test& test) {
    std::uint32_t lo = 1;
    std::uint32_t hi = page.GetKeyCount();
    std::uint32_t result = 0;
    while (lo <= hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (test(page.GetKeyAddress(mid))) {
            result = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return result;
}

std::int32_t ClampCount(std::int64_t n) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Saves the active index, its position and the cached leaf; restores them
// when it goes out of scope.
class TKXDBCursorFilterView::IndexState final : public TKXDBFilterOptimizerView::SavedIndex {
public:
    IndexState(TKXDBCursor& c, int& depth)
        : c_(c), depth_(depth), index_(c.activeIndex_), position_(c.position_), pageSlot_(c.pageSlot_),
          pathLevel_(c.pathLevel_), pathParents_(c.pathParents_), pathSlots_(c.pathSlots_),
          page_(std::move(c.pageBuffer_)) {
        ++depth_;
    }
    ~IndexState() override {
        --depth_;
        if (c_.activeIndex_ != index_) {
            c_.activeIndex_ = index_;
            c_.LoadKeyLayout();
        }
        c_.position_ = position_;
        c_.pageSlot_ = pageSlot_;
        c_.pathLevel_ = pathLevel_;
        c_.pathParents_ = pathParents_;
        c_.pathSlots_ = pathSlots_;
        c_.pageBuffer_ = std::move(page_);
    }
    IndexState(const IndexState&) = delete;
    IndexState& operator=(const IndexState&) = delete;

private:
    TKXDBCursor& c_;
    int& depth_;
    std::uint8_t index_;
    std::int32_t position_;
    std::int32_t pageSlot_;
    std::uint8_t pathLevel_;
    std::array<std::int32_t, KXDB_MAX_PATH_LEVELS + 1> pathParents_;
    std::array<std::int32_t, KXDB_MAX_PATH_LEVELS + 1> pathSlots_;
    std::unique_ptr<TKXDBPage> page_;
};

// ---- the table ----

bool TKXDBCursorFilterView::TableOpen() const { return c_.tableManager_ != nullptr; }

const TKXDBFieldDescriptor* TKXDBCursorFilterView::TableField(std::int32_t fieldNo) const {
    if (c_.tableManager_ == nullptr) return nullptr;
    return c_.tableManager_->GetFieldDesc(fieldNo);
}

std::uint32_t TKXDBCursorFilterView::RecordSlotCount() const { return c_.tableManager_->GetRecordSlotCount(); }

std::uint16_t TKXDBCursorFilterView::RecordSize() const { return c_.recordSize_; }

int TKXDBCursorFilterView::SecondaryIndexCount() const { return c_.tableManager_->GetSecondaryIndexCount(); }

const TKXDBIndexDescriptor& TKXDBCursorFilterView::IndexDesc(int slot) const {
    return c_.tableManager_->GetIndexDesc(slot);
}

TKXDBLocaleID TKXDBCursorFilterView::Locale() const { return c_.localeId_; }

const TKXDBSortTable* TKXDBCursorFilterView::SortTable() const { return c_.sortTable_; }

// ---- the active index and its key layout ----

std::uint8_t TKXDBCursorFilterView::ActiveIndex() const { return c_.activeIndex_; }

void TKXDBCursorFilterView::SetActiveIndex(std::uint8_t slot) {
    if (savedDepth_ == 0 || !LightIndexSwitchByDefault()) {
        c_.SetActiveIndex(slot);
        return;
    }
    // The saved state comes back at the end of the scope: the switch only
    // needs the index's key layout for the walks and counts in between. The
    // visible records and the way the cursor navigates stay as they are
    // (a full switch would make every live record visible first, work that
    // grows with the table, and leave that behind).
    if (slot == c_.activeIndex_) return;
    const bool selected = c_.keyIndexSelected_;
    c_.SelectKeyIndex(slot);
    c_.keyIndexSelected_ = selected;
    c_.pageSlot_ = 0;
    c_.position_ = 0;
}

std::unique_ptr<TKXDBFilterOptimizerView::SavedIndex> TKXDBCursorFilterView::SaveIndex() {
    return std::make_unique<IndexState>(c_, savedDepth_);
}

namespace {
bool lightIndexSwitch = true;
}  // namespace

void TKXDBCursorFilterView::SetLightIndexSwitchByDefault(bool on) { lightIndexSwitch = on; }

bool TKXDBCursorFilterView::LightIndexSwitchByDefault() { return lightIndexSwitch; }

std::uint16_t TKXDBCursorFilterView::KeySize() const { return c_.keySize_; }

std::uint8_t TKXDBCursorFilterView::KeyFieldCount() const { return c_.keyFieldCount_; }

const TKXDBFieldDescriptor* TKXDBCursorFilterView::KeyField(int i) const {
    return c_.keyFieldDescs_[static_cast<std::size_t>(i)];
}

bool TKXDBCursorFilterView::IsKeyFieldDescending(int i) const { return c_.IsKeyFieldDescending(i); }

bool TKXDBCursorFilterView::KeyCaseInsensitive() const { return c_.keyCaseInsensitive_; }

std::uint8_t TKXDBCursorFilterView::KeyCompression() const { return c_.keyCompression_; }

bool TKXDBCursorFilterView::KeyNoStatistics() const { return c_.noKeyStatistics_; }

int TKXDBCursorFilterView::CompareKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t length) const {
    return c_.CompareKeys(a, b, length);
}

void TKXDBCursorFilterView::FillKeyBound(std::uint8_t* key, std::uint32_t k, bool high) const {
    c_.FillKeyBound(key, k, high);
}

// ---- runs of keys of the active index ----

std::int64_t TKXDBCursorFilterView::CountPrefix(const KeyTest& test, bool& restart) {
    restart = false;
    TKXDBIndexTree tree = c_.IndexTree();
    TKXDBIndexIterator it(tree);
    if (!it.SeekRoot()) {
        restart = it.Restarted();
        return 0;
    }
    for (;;) {
        const std::uint32_t last = LastEntryWhere(it.Page(), test);
        if (it.Page().IsLeaf()) return it.KeysBeforePage() + last;
        if (last == 0) return it.KeysBeforePage();
        if (!it.Down(last)) {
            restart = it.Restarted();
            return 0;
        }
    }
}

std::int32_t TKXDBCursorFilterView::CountKeys(const KeyTest& before, const KeyTest& after) {
    // A walk that keeps restarting meets a damaged index, not a busy one.
    for (int restarts = 0;; c_.CountIndexRestart(restarts)) {
        bool restart = false;
        const std::int64_t upTo = CountPrefix([&](const std::uint8_t* k) { return !after(k); }, restart);
        if (restart) continue;
        const std::int64_t below = CountPrefix(before, restart);
        if (restart) continue;
        return ClampCount(upTo - below);
    }
}

std::int32_t TKXDBCursorFilterView::CountKeysOfOne(const KeyTest& before, const KeyTest& after) {
    std::int32_t count = 0;
    std::uint32_t recordNo = 0;
    FindKeyOfOne(before, after, count, recordNo);
    return count;
}

bool TKXDBCursorFilterView::FindKeyOfOne(const KeyTest& before, const KeyTest& after, std::int32_t& count,
                                         std::uint32_t& recordNo) {
    // Left as it is: FirstKeyFrom copies the key it finds, and only a found
    // key is tested (the buffer is far longer than any key of the index).
    TKXDBKeyBuffer key;
    for (int restarts = 0;; c_.CountIndexRestart(restarts)) {
        bool restart = false;
        recordNo = 0;
        const bool found = FirstKeyFrom(before, key.data(), recordNo, restart);
        if (restart) continue;
        count = found && !after(key.data()) ? 1 : 0;
        if (count == 0) recordNo = 0;
        return true;
    }
}

bool TKXDBCursorFilterView::WalkRun(const KeyTest& before, const KeyTest& after, const KeyTest* keep,
                                    TKXDBSparseBitmap& out) {
    TKXDBIndexTree tree = c_.IndexTree();
    TKXDBIndexIterator it(tree);
    if (!it.SeekRoot()) return !it.Restarted();
    while (!it.Page().IsLeaf()) {
        if (!it.Down(std::max<std::uint32_t>(LastEntryWhere(it.Page(), before), 1))) return false;
    }
    std::uint32_t i = LastEntryWhere(it.Page(), before) + 1;
    for (;;) {
        const TKXDBPage& page = it.Page();
        const std::uint32_t n = page.GetKeyCount();
        for (; i <= n; ++i) {
            const std::uint8_t* key = page.GetKeyAddress(i);
            if (after(key)) return true;
            if (!before(key) && (keep == nullptr || (*keep)(key))) out.SetBit(page.GetKeyReference(i));
        }
        if (!it.NextPage()) return !it.Restarted();
        i = 1;
    }
}

namespace {

// The first key of the cursor's active index for which before does not
// hold, handed to take with its record while its page is held; false at
// the end of the index, or when the walk must start over (restart set).
template <typename Before, typename Take>
bool FirstKeyWhere(TKXDBCursor& c, const Before& before, const Take& take, bool& restart) {
    restart = false;
    TKXDBIndexTree tree = c.IndexTree();
    TKXDBIndexIterator it(tree);
    if (!it.SeekRoot()) {
        restart = it.Restarted();
        return false;
    }
    while (!it.Page().IsLeaf()) {
        if (!it.Down(std::max<std::uint32_t>(LastEntryWhere(it.Page(), before), 1))) {
            restart = true;
            return false;
        }
    }
    std::uint32_t i = LastEntryWhere(it.Page(), before) + 1;
    for (;;) {
        const TKXDBPage& page = it.Page();
        for (; i <= page.GetKeyCount(); ++i) {
            const std::uint8_t* k = page.GetKeyAddress(i);
            if (before(k)) continue;
            take(k, page.GetKeyReference(i));
            return true;
        }
        if (!it.NextPage()) {
            restart = it.Restarted();
            return false;
        }
        i = 1;
    }
}

}  // namespace

bool TKXDBCursorFilterView::FirstKeyFrom(const KeyTest& before, std::uint8_t* key, std::uint32_t& recordNo,
                                         bool& restart) {
    return FirstKeyWhere(
        c_, before,
        [&](const std::uint8_t* k, std::uint32_t reference) {
            std::memcpy(key, k, c_.keySize_);
            recordNo = reference;
        },
        restart);
}

bool TKXDBCursorFilterView::FindKeyOfClass(KeyClassRef cls, bool descending, std::int32_t& count,
                                           std::uint32_t& recordNo) {
    // The class turned for a descending field: before is then a negative
    // turned class, after a positive one, as for an ascending field.
    const int turn = descending ? -1 : 1;
    const auto before = [cls, turn](const std::uint8_t* k) { return cls(k) * turn < 0; };
    for (int restarts = 0;; c_.CountIndexRestart(restarts)) {
        bool restart = false;
        count = 0;
        recordNo = 0;
        // The key found is tested where it lies: no copy of it.
        FirstKeyWhere(
            c_, before,
            [&](const std::uint8_t* k, std::uint32_t reference) {
                if (cls(k) * turn > 0) return;
                count = 1;
                recordNo = reference;
            },
            restart);
        if (restart) continue;
        return true;
    }
}

bool TKXDBCursorFilterView::VisitKeys(const KeyVisit& visit) {
    TKXDBIndexTree tree = c_.IndexTree();
    TKXDBIndexIterator it(tree);
    if (!it.SeekRoot()) return !it.Restarted();
    while (!it.Page().IsLeaf()) {
        if (!it.Down(1)) return false;
    }
    for (;;) {
        const TKXDBPage& page = it.Page();
        const std::uint32_t n = page.GetKeyCount();
        for (std::uint32_t i = 1; i <= n; ++i)
            if (!visit(page.GetKeyAddress(i), page.GetKeyReference(i))) return true;
        if (!it.NextPage()) return !it.Restarted();
    }
}

void TKXDBCursorFilterView::CollectKeys(const KeyTest& before, const KeyTest& after, TKXDBSparseBitmap& set) {
    CollectRun(before, after, nullptr, set);
}

bool TKXDBCursorFilterView::CollectKeysWhere(const KeyTest& before, const KeyTest& after, const KeyTest& keep,
                                             TKXDBSparseBitmap& set) {
    CollectRun(before, after, &keep, set);
    return true;
}

void TKXDBCursorFilterView::CollectRun(const KeyTest& before, const KeyTest& after, const KeyTest* keep,
                                       TKXDBSparseBitmap& set) {
    const std::uint32_t slots = c_.tableManager_->GetRecordSlotCount();
    if (set.Size() < slots) set.SetSize(slots);
    // Into an empty set the run's keys go straight (a walk that restarts
    // empties it again); otherwise they are joined to what it holds.
    if (set.Root().Bits().IsEmpty()) {
        for (int restarts = 0;; c_.CountIndexRestart(restarts)) {
            if (WalkRun(before, after, keep, set)) return;
            set.Clear();
        }
    }
    for (int restarts = 0;; c_.CountIndexRestart(restarts)) {
        TKXDBSparseBitmap found;
        found.SetSize(set.Size());
        if (!WalkRun(before, after, keep, found)) continue;
        set.Union(found);
        return;
    }
}

// ---- records ----

void TKXDBCursorFilterView::TestRecords(TKXDBExprToken& node, TKXDBSparseBitmap& set, bool want) {
    std::vector<std::uint8_t> record(c_.recordSize_, 0);
    const TKXDBExprColumnReader reader = MakeRecordColumnReader(c_);
    // The records are read from the file in large chunks; the ones that
    // answer yes are kept for the reads that follow.
    TKXDBCursor::TScanReader chunks(c_, &set);
    std::vector<std::uint32_t> drop;
    std::uint32_t n = 0;
    while (set.FindNext(n)) {
        bool keep = false;
        try {
            bool read = chunks.Read(n, record.data());
            // A failed read means another session changed the table and the
            // cache started over: read again. A record that stays unreadable
            // through every attempt leaves the set instead of holding the
            // filter in an endless loop.
            for (int attempt = 0; !read && attempt < KXDB_MAX_INDEX_RESTARTS; ++attempt)
                read = c_.ReadRecordCopy(static_cast<std::int32_t>(n), rdNone, true, record.data());
            if (read && GetRecordStatus(record.data()) == KXDB_RECORD_LIVE) {
                ExprEvaluate(node, record.data(), c_.localeId_, reader);
                const bool truth = !node.IsNull && node.Data && (node.Data[0] != 0 || node.Data[1] != 0);
                keep = truth == want;
                if (keep && want) c_.KeepScannedRecord(n, record.data());
            }
        } catch (const EKXDBEngineError& e) {
            if (e.ErrorCode() != KXDB_KEYORRECDELETED) throw;
        }
        if (!keep) drop.push_back(n);
    }
    for (std::uint32_t r : drop) set.ClearBit(r);
}

}  // namespace kxdb
