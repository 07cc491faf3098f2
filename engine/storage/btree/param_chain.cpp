/*
 * Reads and writes the text index's parameter stream across a chain of linked pages. Both sides
 * use the same page room and the same rule for moving on, so an item is found where it was laid
 * down, provided the reader asks for the sizes the writer was given. The reader keeps one page
 * pinned between calls, while the writer holds its current page until the next one is pinned and
 * linked.
 */
#include "engine/storage/btree/param_chain.h"

#include <algorithm>
#include <cstring>

#include "engine/base/errors.h"
#include "engine/storage/btree/index_iterator.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/session/table_manager.h"

namespace kxdb {

namespace {

std::uint32_t PageRoom(TKXDBTableManager& table) {
    return static_cast<std::uint32_t>(table.GetIndexPageSize()) - kIndexPageHeaderSize;
}

// Page n of the chain, pinned; a restart is tried again under the index's
// restart rule.
TKXDBPage* FetchParamPage(TKXDBIndexTree& tree, std::int32_t n) {
    TKXDBPage* page = nullptr;
    for (int restarts = 0;;) {
        // The count lives across the loop and is checked before each fetch, so repeated restarts
        // end in an error instead of an endless loop.
        CountIndexRestart(restarts, tree.Table(), kTextIndexSlot);
        if (tree.GetParamPage(n, page)) return page;
    }
}

}  // namespace

TKXDBParamChainReader::TKXDBParamChainReader(TKXDBIndexTree& tree, std::int32_t firstPage)
    : tree_(tree), next_(firstPage), room_(PageRoom(tree.Table())) {}

void TKXDBParamChainReader::Release() {
    if (page_) tree_.ReleasePage(page_);
    page_ = nullptr;
}

void TKXDBParamChainReader::Corrupt() {
    Release();
    RaiseIndexCorrupt(tree_.Table(), kTextIndexSlot);
}

// Stays on the page while offset plus size fits. With a room of 1000 and an offset of 998, a
// 4-byte read passes over the last 2 bytes and starts at offset 0 of the next page, just as the
// writer did.
void TKXDBParamChainReader::Need(std::uint32_t size) {
    if (page_ != nullptr && offset_ + size <= room_) return;
    if (size > room_) Corrupt();
    // The link must be read before Release lets go of the page; next_ serves only for the first
    // one.
    const std::int32_t n = page_ ? page_->GetNextPage() : next_;
    if (n <= 0) Corrupt();
    // A chain never has more pages than the file: more is a circle.
    if (++pages_ > tree_.Table().GetIndexPageCount()) Corrupt();
    // Release also clears page_, so an error raised by the fetch does not make the destructor
    // release the old page again.
    Release();
    page_ = FetchParamPage(tree_, n);
    offset_ = 0;
    if (page_->GetPageType() != ptParameters || page_->DataSize() < room_) Corrupt();
}

std::int32_t TKXDBParamChainReader::ReadInt() {
    Need(4);
    const std::int32_t v = GetLEInt32(page_->Data() + offset_);
    offset_ += 4;
    return v;
}

void TKXDBParamChainReader::ReadBytes(std::uint8_t* out, std::uint32_t n) {
    Need(n);
    std::memcpy(out, page_->Data() + offset_, n);
    offset_ += n;
}

void WriteParamChain(TKXDBIndexTree& tree, const std::vector<std::vector<std::uint8_t>>& items) {
    TKXDBTableManager& table = tree.Table();
    const std::uint32_t room = PageRoom(table);
    std::vector<std::int32_t> written;
    auto corrupt = [&](TKXDBPage* held) {
        if (held) table.ReleasePageBuffer(held);
        RaiseIndexCorrupt(table, kTextIndexSlot);
    };
    // A page of the chain, checked and sized for writing.
    auto existing = [&](std::int32_t n) {
        // Fresh pages are in the list too: going back to one would overwrite items laid out
        // earlier in this call.
        if (std::find(written.begin(), written.end(), n) != written.end()) corrupt(nullptr);
        TKXDBPage* p = FetchParamPage(tree, n);
        if (p->GetPageType() != ptParameters) corrupt(p);
        p->SetDataSize(room);
        written.push_back(n);
        return p;
    };
    auto fresh = [&]() {
        TKXDBPage* p = tree.AllocParamPage();
        p->SetPageType(ptParameters);
        p->SetDataSize(room);
        p->SetModified(true);
        written.push_back(static_cast<std::int32_t>(p->BufferNo()));
        return p;
    };
    TKXDBPage* page = nullptr;
    const std::int32_t first = table.GetIndexParamPage(kTextIndexSlot);
    if (first <= 0) {
        page = fresh();
        table.SetIndexParamPage(kTextIndexSlot, static_cast<std::int32_t>(page->BufferNo()));
        table.MarkHeadersChanged(false, true, false);
    } else {
        page = existing(first);
    }
    try {
        std::uint32_t offset = 0;
        for (const std::vector<std::uint8_t>& item : items) {
            const auto size = static_cast<std::uint32_t>(item.size());
            if (size > room) corrupt(nullptr);
            if (offset + size > room) {
                TKXDBPage* next = nullptr;
                if (page->GetNextPage() > 0) {
                    next = existing(page->GetNextPage());
                } else {
                    next = fresh();
                    page->SetNextPage(static_cast<std::int32_t>(next->BufferNo()));
                }
                page->SetModified(true);
                table.ReleasePageBuffer(page);
                // Switched only after the old page is released, so the handler below gives back
                // the page still held.
                page = next;
                offset = 0;
            }
            if (size > 0) std::memcpy(page->Data() + offset, item.data(), size);
            offset += size;
        }
        // Pages behind this one stay linked when the new items need fewer than before, so the end
        // of the chain does not mark the end of the stream.
        page->SetModified(true);
        table.ReleasePageBuffer(page);
    } catch (...) {
        table.ReleasePageBuffer(page);
        throw;
    }
}

}  // namespace kxdb
