// Index trees: root leaf life cycle, splits and root growth, first-key
// propagation, borrowing and merging of pages with children, root collapse,
// the free page chain, freeing whole trees, collecting key intervals, the
// verification walks and their faults, a randomized model test per page
// layout (plain, compressed, without key statistics), byte balancing of
// compressed leaves and deletion from a compressed leaf that no longer fits;
// through the cursor, trees in each index's own order (NULLs, descending,
// case-insensitive German, ties by RecordID).
#include "engine/storage/btree/index_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/base/locales.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/session/table_manager.h"

using namespace kxdb;

namespace {
namespace index_tree_test {

using Key = std::vector<std::uint8_t>;

// One index layout under test: a single string field keyed by a secondary
// index (key: presence byte and nameSize + 1 string bytes, plus the RecordID
// when not unique).
struct Layout {
    const char* Label;
    std::uint16_t NameSize;
    bool Unique;
    TKXDBIndexCompression Compression;
    bool NoStatistics;
};

void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.Label; }

constexpr int kSlot = 1;

int CompareBytes(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
    const int c = std::memcmp(a, b, n);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

class IndexTreeTest : public kxtest::CursorFixture {
protected:
    void TearDown() override {
        if (table) CloseTableManager(table);
        table = nullptr;
        kxtest::CursorFixture::TearDown();
    }

    // Creates table "T" with the layout (index page size 1024) and opens it
    // exclusively with recordSlots record slots in its data file.
    void Make(const Layout& layout, int recordSlots = 64) {
        layout_ = layout;
        kxdb::TKXDBTableDefinition def =
            kxtest::MakeTableDefinition({{"Name", kxftString, layout.NameSize, kxstNone, false, ""}},
                                        {{"Idx", {1}, layout.Unique, false, false}});
        def.IndexPageSize = 1024;
        def.Indexes[kSlot].Compression = layout.Compression;
        def.Indexes[kSlot].NoKeyStatistics = layout.NoStatistics;
        CreateTable(tableName, def);
        Open();
        for (int i = 0; i < recordSlots; ++i) {
            TKXDBRecord* rec = nullptr;
            ASSERT_TRUE(table->DataFile().AllocateRecordSlot(nullptr, rec));
            rec->SetModified(true);
            table->ReleaseRecordBuffer(rec);
        }
        table->FlushBuffers(false, false);
    }

    void Open() {
        table = OpenTableManager(tableName, true);
        ASSERT_NE(table, nullptr);
        keySize = table->GetIndexDesc(kSlot).KeySize;
        ASSERT_EQ(keySize, layout_.NameSize + 2u + (layout_.Unique ? 0u : 4u));
    }

    // Writes everything, closes the table and opens it again from the files.
    void Reopen() {
        table->FlushBuffers(false, true, true, true, true);
        CloseTableManager(table);
        table = nullptr;
        Open();
    }

    TKXDBIndexTree Tree() { return TKXDBIndexTree(*table, kSlot, CompareBytes, path.Path()); }

    // The table Make creates and Open opens.
    std::string tableName = "T";

    // A key of the index's size: text, zero-filled.
    Key K(const std::string& text) const {
        Key key(keySize, 0);
        std::memcpy(key.data(), text.data(), std::min<std::size_t>(text.size(), keySize));
        return key;
    }
    // A key whose first bytes are the number, big-endian (sorts numerically).
    Key N(std::uint32_t n) const {
        Key key(keySize, 0);
        key[0] = static_cast<std::uint8_t>(n >> 24);
        key[1] = static_cast<std::uint8_t>(n >> 16);
        key[2] = static_cast<std::uint8_t>(n >> 8);
        key[3] = static_cast<std::uint8_t>(n);
        return key;
    }

    // ---- reading pages ----
    struct PageInfo {
        std::int32_t No = 0;
        std::uint8_t Type = 0;
        std::int32_t Prior = 0, Next = 0;
        std::vector<Key> Keys;
        std::vector<std::uint32_t> Refs, Counts;
        std::uint32_t MaxKeys = 0;
        bool Overfull = false;
    };
    PageInfo Read(std::int32_t n) {
        TKXDBPage* page = nullptr;
        EXPECT_TRUE(table->GetPageBuffer(nullptr, kSlot, static_cast<std::uint32_t>(n), page));
        PageInfo info;
        info.No = n;
        info.Type = page->GetPageType();
        info.Prior = page->GetPriorPage();
        info.Next = page->GetNextPage();
        info.MaxKeys = page->GetMaxKeyCount();
        info.Overfull = page->IsOverfull();
        for (std::uint32_t i = 1; i <= page->GetKeyCount(); ++i) {
            info.Keys.emplace_back(page->GetKeyAddress(i), page->GetKeyAddress(i) + keySize);
            info.Refs.push_back(page->GetKeyReference(i));
            info.Counts.push_back(page->GetSubtreeCount(i));
        }
        table->ReleasePageBuffer(page);
        return info;
    }
    std::int32_t Root() { return table->GetIndexRootPage(kSlot); }

    // Pages of the free chain, head first.
    std::vector<std::int32_t> FreeChain() {
        std::vector<std::int32_t> chain;
        std::int32_t n = table->IndexFile().GetFreeChainHead();
        while (n != 0 && chain.size() <= table->GetIndexPageCount()) {
            chain.push_back(n);
            TKXDBPage* page = nullptr;
            EXPECT_TRUE(table->GetPageBuffer(nullptr, kSlot, static_cast<std::uint32_t>(n), page));
            n = page->GetNextPage();
            table->ReleasePageBuffer(page);
        }
        return chain;
    }

    // Walks the whole tree level by level and checks its shape against the
    // model (keys in order with their record numbers): page types, links of
    // every level in order, equal leaf depth, parent keys and subtree counts,
    // no overfull page, pages with children (other than the root) at least
    // half full, and the verification walks agree.
    void Verify(const std::map<Key, std::uint32_t>& model) {
        SCOPED_TRACE(layout_.Label);
        TKXDBIndexTree tree = Tree();
        if (model.empty()) {
            ASSERT_EQ(Root(), 0);
            return;
        }
        ASSERT_NE(Root(), 0);
        std::vector<PageInfo> level = {Read(Root())};
        ASSERT_TRUE(level[0].Type == ptRootNode || level[0].Type == ptRootLeaf);
        ASSERT_EQ(level[0].Prior, 0);
        ASSERT_EQ(level[0].Next, 0);
        for (int depth = 1;; ++depth) {
            ASSERT_LT(depth, 20);
            const bool leaves = level[0].Type == ptLeaf || level[0].Type == ptRootLeaf;
            for (std::size_t i = 0; i < level.size(); ++i) {
                const PageInfo& p = level[i];
                ASSERT_FALSE(p.Keys.empty());
                ASSERT_FALSE(p.Overfull) << "page " << p.No;
                if (depth > 1) {
                    ASSERT_EQ(p.Type, leaves ? ptLeaf : ptInterior);
                    ASSERT_EQ(p.Prior, i == 0 ? 0 : level[i - 1].No);
                    ASSERT_EQ(p.Next, i + 1 == level.size() ? 0 : level[i + 1].No);
                    if (!leaves) {
                        ASSERT_GE(p.Keys.size(), p.MaxKeys / 2) << "page " << p.No;
                    }
                }
            }
            if (leaves) break;
            std::vector<PageInfo> below;
            for (const PageInfo& p : level) {
                for (std::size_t e = 0; e < p.Keys.size(); ++e) {
                    PageInfo child = Read(static_cast<std::int32_t>(p.Refs[e]));
                    ASSERT_FALSE(child.Keys.empty());
                    ASSERT_EQ(child.Keys[0], p.Keys[e]) << "parent key of page " << child.No;
                    below.push_back(std::move(child));
                }
            }
            level = std::move(below);
        }
        // The leaf level in chain order is the model.
        std::vector<std::pair<Key, std::uint32_t>> leafEntries;
        for (const PageInfo& p : level)
            for (std::size_t e = 0; e < p.Keys.size(); ++e) leafEntries.emplace_back(p.Keys[e], p.Refs[e]);
        const std::vector<std::pair<Key, std::uint32_t>> expected(model.begin(), model.end());
        ASSERT_EQ(leafEntries, expected);
        // Subtree counts and the library's own walks.
        EXPECT_TRUE(tree.CheckIndexPage(Root(), nullptr, static_cast<std::uint32_t>(model.size())));
        const auto first = model.begin();
        const auto last = std::prev(model.end());
        EXPECT_TRUE(tree.CheckIndexEntry(first->first.data(), first->second));
        EXPECT_TRUE(tree.CheckIndexEntry(last->first.data(), last->second));
    }

    TKXDBTableManager* table = nullptr;
    std::uint16_t keySize = 0;
    TKXDBKeyPathStorage path;
    Layout layout_{};
};

// Key size 150: six entries fit on a leaf and on an interior page.
const Layout kWide{"wide", 148, true, icNone, false};

// ---------------------------------------------------------------------------
// Growing: root leaf, splits, new roots
// ---------------------------------------------------------------------------

TEST_F(IndexTreeTest, FirstKeyMakesRootLeafAndLastKeyEmptiesIndexAgain) {
    Make(kWide);
    TKXDBIndexTree tree = Tree();
    const std::uint32_t pagesBefore = table->GetIndexPageCount();
    Key k = K("Meier");
    tree.InsertKey(k.data(), 7);
    const std::int32_t root = Root();
    ASSERT_NE(root, 0);
    PageInfo info = Read(root);
    EXPECT_EQ(info.Type, ptRootLeaf);
    EXPECT_EQ(info.Keys, std::vector<Key>{k});
    EXPECT_EQ(info.Refs, std::vector<std::uint32_t>{7});
    EXPECT_TRUE(tree.SearchKeyExact(k.data()));
    EXPECT_FALSE(tree.SearchKeyExact(K("Mayer").data()));

    tree.DeleteKey(k.data());
    EXPECT_EQ(Root(), 0);
    EXPECT_EQ(FreeChain(), std::vector<std::int32_t>{root});
    EXPECT_FALSE(tree.SearchKeyExact(k.data()));

    // The freed page is taken again instead of growing the file.
    tree.InsertKey(K("Schulz").data(), 3);
    EXPECT_EQ(Root(), root);
    EXPECT_EQ(table->GetIndexPageCount(), pagesBefore + 1);
    EXPECT_TRUE(FreeChain().empty());
}

TEST_F(IndexTreeTest, OverflowingRootLeafSplitsFourAndThreeUnderNewRoot) {
    Make(kWide);
    TKXDBIndexTree tree = Tree();
    std::map<Key, std::uint32_t> model;
    for (std::uint32_t i = 1; i <= 6; ++i) {
        tree.InsertKey(N(i * 10).data(), i);
        model[N(i * 10)] = i;
    }
    const std::int32_t oldRoot = Root();
    ASSERT_EQ(Read(oldRoot).Type, ptRootLeaf);
    ASSERT_EQ(Read(oldRoot).MaxKeys, 6u);

    tree.InsertKey(N(35).data(), 9);
    model[N(35)] = 9;
    PageInfo root = Read(Root());
    ASSERT_NE(root.No, oldRoot);
    EXPECT_EQ(root.Type, ptRootNode);
    ASSERT_EQ(root.Keys.size(), 2u);
    EXPECT_EQ(root.Refs[0], static_cast<std::uint32_t>(oldRoot));
    EXPECT_EQ(root.Counts, (std::vector<std::uint32_t>{4, 3}));
    PageInfo left = Read(oldRoot);
    PageInfo right = Read(static_cast<std::int32_t>(root.Refs[1]));
    EXPECT_EQ(left.Type, ptLeaf);
    EXPECT_EQ(right.Type, ptLeaf);
    EXPECT_EQ(left.Keys, (std::vector<Key>{N(10), N(20), N(30), N(35)}));
    EXPECT_EQ(right.Keys, (std::vector<Key>{N(40), N(50), N(60)}));
    Verify(model);
}

TEST_F(IndexTreeTest, KeyBelowAllReplacesFirstKeyOnEveryLevel) {
    Make(kWide);
    TKXDBIndexTree tree = Tree();
    std::map<Key, std::uint32_t> model;
    for (std::uint32_t i = 1; i <= 120; ++i) {
        tree.InsertKey(N(i * 10).data(), i % 64 + 1);
        model[N(i * 10)] = i % 64 + 1;
    }
    Verify(model);
    tree.InsertKey(N(5).data(), 1);
    model[N(5)] = 1;
    // Down the leftmost path every first key is the new key.
    std::int32_t n = Root();
    int levels = 0;
    for (;;) {
        PageInfo p = Read(n);
        EXPECT_EQ(p.Keys[0], N(5)) << "level " << levels;
        ++levels;
        if (p.Type == ptLeaf || p.Type == ptRootLeaf) break;
        n = static_cast<std::int32_t>(p.Refs[0]);
    }
    EXPECT_GE(levels, 3);
    Verify(model);
}

// ---------------------------------------------------------------------------
// Shrinking: borrowing, merging, empty leaves, root collapse
// ---------------------------------------------------------------------------

TEST_F(IndexTreeTest, RightmostChildBorrowsFromThenMergesIntoLeftSibling) {
    Make(kWide);
    TKXDBIndexTree tree = Tree();
    std::map<Key, std::uint32_t> model;
    // Ascending keys leave every split page with 4 entries: three levels.
    for (std::uint32_t i = 1; i <= 100; ++i) {
        tree.InsertKey(N(i).data(), 1);
        model[N(i)] = 1;
    }
    Verify(model);
    PageInfo root = Read(Root());
    ASSERT_EQ(root.Type, ptRootNode);
    ASSERT_GE(root.Keys.size(), 2u);
    PageInfo firstChild = Read(static_cast<std::int32_t>(root.Refs[0]));
    ASSERT_EQ(firstChild.Type, ptInterior) << "the test needs three levels";

    // Remove whole leaves from the right end until the last interior page
    // drops below half capacity: it must first take entries from its left
    // sibling, later join it.
    bool borrowed = false, merged = false;
    while (!merged && !model.empty()) {
        const std::size_t rootEntries = Read(Root()).Keys.size();
        const std::int32_t lastInterior = static_cast<std::int32_t>(Read(Root()).Refs.back());
        const std::int32_t leftSibling = Read(lastInterior).Prior;
        const std::size_t leftBefore = Read(leftSibling).Keys.size();
        // Delete every key of the last leaf.
        const std::int32_t lastLeaf = static_cast<std::int32_t>(Read(lastInterior).Refs.back());
        for (const Key& k : Read(lastLeaf).Keys) {
            tree.DeleteKey(k.data());
            model.erase(k);
        }
        Verify(model);
        if (Read(Root()).Keys.size() < rootEntries) {
            merged = true;
            EXPECT_TRUE(borrowed) << "a page first borrows before it merges";
            const std::vector<std::int32_t> chain = FreeChain();
            EXPECT_NE(std::find(chain.begin(), chain.end(), lastInterior), chain.end());
        } else if (Read(leftSibling).Keys.size() < leftBefore) {
            borrowed = true;
        }
    }
    EXPECT_TRUE(merged);
}

TEST_F(IndexTreeTest, LeftmostChildBorrowsFromThenMergesWithRightSibling) {
    Make(kWide);
    TKXDBIndexTree tree = Tree();
    std::map<Key, std::uint32_t> model;
    auto insert = [&](std::uint32_t v) {
        tree.InsertKey(N(v).data(), 2);
        model[N(v)] = 2;
    };
    auto value = [](const Key& k) {
        return (std::uint32_t{k[0]} << 24) | (std::uint32_t{k[1]} << 16) | (std::uint32_t{k[2]} << 8) | k[3];
    };
    // Descending keys fill pages toward the left and leave the pages to the
    // right with few entries; the right sibling of the first interior page
    // is then filled up so that it can lend.
    for (std::uint32_t i = 100; i >= 1; --i) insert(i * 10);
    const std::int32_t firstInterior = static_cast<std::int32_t>(Read(Root()).Refs.front());
    ASSERT_EQ(Read(firstInterior).Type, ptInterior) << "the test needs three levels";
    const std::int32_t rightSibling = Read(firstInterior).Next;
    const std::uint32_t from = value(Read(rightSibling).Keys.front());
    for (std::uint32_t x = from; Read(rightSibling).Keys.size() < 5; x += 10) {
        ASSERT_LT(x, 1000u);
        for (std::uint32_t j = 1; j <= 9; ++j) insert(x + j);
    }
    ASSERT_EQ(Read(Root()).Refs.front(), static_cast<std::uint32_t>(firstInterior));
    Verify(model);

    bool borrowed = false, merged = false;
    while (!merged && !model.empty()) {
        const std::size_t rootEntries = Read(Root()).Keys.size();
        const std::size_t rightBefore = Read(rightSibling).Keys.size();
        const std::int32_t firstLeaf = static_cast<std::int32_t>(Read(firstInterior).Refs.front());
        for (const Key& k : Read(firstLeaf).Keys) {
            tree.DeleteKey(k.data());
            model.erase(k);
        }
        Verify(model);
        if (Read(Root()).Keys.size() < rootEntries) {
            merged = true;
            EXPECT_TRUE(borrowed) << "a page first borrows before it merges";
            const std::vector<std::int32_t> chain = FreeChain();
            EXPECT_NE(std::find(chain.begin(), chain.end(), firstInterior), chain.end());
            EXPECT_EQ(Read(Root()).Refs.front(), static_cast<std::uint32_t>(rightSibling));
        } else if (Read(rightSibling).Keys.size() < rightBefore) {
            borrowed = true;
            EXPECT_EQ(Read(Root()).Keys[1], Read(rightSibling).Keys.front()) << "parent takes the new first key";
        }
    }
    EXPECT_TRUE(merged);
}

TEST_F(IndexTreeTest, EmptiedLeafIsUnlinkedAndRootWithOneChildCollapses) {
    Make(kWide);
    TKXDBIndexTree tree = Tree();
    std::map<Key, std::uint32_t> model;
    for (std::uint32_t i = 1; i <= 7; ++i) {
        tree.InsertKey(N(i).data(), i);
        model[N(i)] = i;
    }
    // Root over leaves {1..4} {5..7}; one more leaf on the right.
    for (std::uint32_t i = 8; i <= 11; ++i) {
        tree.InsertKey(N(i).data(), i);
        model[N(i)] = i;
    }
    PageInfo root = Read(Root());
    ASSERT_EQ(root.Keys.size(), 3u);
    const std::int32_t middle = static_cast<std::int32_t>(root.Refs[1]);
    const std::int32_t left = static_cast<std::int32_t>(root.Refs[0]);
    const std::int32_t right = static_cast<std::int32_t>(root.Refs[2]);
    for (const Key& k : Read(middle).Keys) {
        tree.DeleteKey(k.data());
        model.erase(k);
    }
    // The middle leaf left the tree; its neighbours link to each other.
    EXPECT_EQ(FreeChain().front(), middle);
    EXPECT_EQ(Read(left).Next, right);
    EXPECT_EQ(Read(right).Prior, left);
    EXPECT_EQ(Read(Root()).Keys.size(), 2u);
    Verify(model);

    // Emptying the right leaf leaves the root with one child: the child
    // becomes the root leaf.
    const std::int32_t oldRoot = Root();
    for (const Key& k : Read(right).Keys) {
        tree.DeleteKey(k.data());
        model.erase(k);
    }
    EXPECT_EQ(Root(), left);
    PageInfo newRoot = Read(left);
    EXPECT_EQ(newRoot.Type, ptRootLeaf);
    EXPECT_EQ(newRoot.Next, 0);
    const std::vector<std::int32_t> chain = FreeChain();
    EXPECT_NE(std::find(chain.begin(), chain.end(), oldRoot), chain.end());
    Verify(model);
}

// ---------------------------------------------------------------------------
// Free chain and whole trees
// ---------------------------------------------------------------------------

TEST_F(IndexTreeTest, FreedPagesAreReusedMostRecentFirstBeforeFileGrows) {
    Make(kWide);
    TKXDBIndexTree tree = Tree();
    TKXDBPage* a = tree.AllocIndexPage();
    TKXDBPage* b = tree.AllocIndexPage();
    const std::int32_t na = static_cast<std::int32_t>(a->BufferNo());
    const std::int32_t nb = static_cast<std::int32_t>(b->BufferNo());
    EXPECT_EQ(nb, na + 1);
    tree.FreeIndexPage(a);
    tree.FreeIndexPage(b);
    tree.ReleasePage(a);
    tree.ReleasePage(b);
    EXPECT_EQ(FreeChain(), (std::vector<std::int32_t>{nb, na}));
    const std::uint32_t pages = table->GetIndexPageCount();

    TKXDBPage* c = tree.AllocIndexPage();
    TKXDBPage* d = tree.AllocIndexPage();
    TKXDBPage* e = tree.AllocIndexPage();
    EXPECT_EQ(static_cast<std::int32_t>(c->BufferNo()), nb);
    EXPECT_EQ(static_cast<std::int32_t>(d->BufferNo()), na);
    EXPECT_EQ(e->BufferNo(), pages + 1);
    // A reused page comes back empty and laid out for the index.
    EXPECT_EQ(c->GetKeyCount(), 0);
    EXPECT_EQ(c->KeySize(), keySize);
    for (TKXDBPage* p : {c, d, e}) tree.ReleasePage(p);
    EXPECT_TRUE(FreeChain().empty());

    // The chain survives a round trip through the file.
    TKXDBPage* f = tree.AllocIndexPage();
    tree.FreeIndexPage(f);
    tree.ReleasePage(f);
    Reopen();
    EXPECT_EQ(FreeChain(), std::vector<std::int32_t>{static_cast<std::int32_t>(pages + 2)});
}

TEST_F(IndexTreeTest, FreeIndexTreePutsEveryPageOnTheChain) {
    Make(kWide);
    TKXDBIndexTree tree = Tree();
    for (std::uint32_t i = 1; i <= 150; ++i) tree.InsertKey(N(i * 3).data(), 1);
    const std::uint32_t pages = table->GetIndexPageCount();
    ASSERT_TRUE(FreeChain().empty());
    tree.FreeIndexTree(Root());
    tree.SetIndexRootPage(0);
    std::vector<std::int32_t> chain = FreeChain();
    std::sort(chain.begin(), chain.end());
    ASSERT_EQ(chain.size(), pages);
    for (std::uint32_t i = 0; i < pages; ++i) EXPECT_EQ(chain[i], static_cast<std::int32_t>(i + 1));

    std::map<Key, std::uint32_t> model;
    for (std::uint32_t i = 1; i <= 150; ++i) {
        tree.InsertKey(N(i * 5).data(), 2);
        model[N(i * 5)] = 2;
    }
    EXPECT_LE(table->GetIndexPageCount(), pages + 2);
    Verify(model);
}

// ---------------------------------------------------------------------------
// Collecting a key interval
// ---------------------------------------------------------------------------

TEST_F(IndexTreeTest, CollectRecordsUpToFollowsLeavesToTheBound) {
    Make(kWide, 200);
    TKXDBIndexTree tree = Tree();
    // Keys 10, 20, ..., 1000 for records 1..100.
    for (std::uint32_t i = 1; i <= 100; ++i) tree.InsertKey(N(i * 10).data(), i);

    // The first leaf, from the leftmost descent.
    std::int32_t leafNo = Root();
    while (Read(leafNo).Type != ptLeaf && Read(leafNo).Type != ptRootLeaf)
        leafNo = static_cast<std::int32_t>(Read(leafNo).Refs[0]);

    struct Case {
        std::uint32_t slot;
        std::uint32_t bound;
        std::uint32_t firstRecord, lastRecord;  // 0, 0: none
    };
    const Case cases[] = {
        {1, 5, 0, 0},       // below every key
        {1, 10, 1, 1},      // equal to the first key
        {1, 555, 1, 55},    // between keys, many leaves on
        {1, 560, 1, 56},    // equal to a key: included
        {1, 5000, 1, 100},  // above every key: to the last leaf
        {3, 30, 3, 3},      // from the middle of the first leaf
        {3, 25, 0, 0},      // start already above the bound
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bound " + std::to_string(c.bound) + " slot " + std::to_string(c.slot));
        TKXDBPage* page = nullptr;
        ASSERT_TRUE(tree.GetIndexPage(leafNo, page));
        TKXDBSparseBitmap bits;
        bits.SetSize(200);
        bool restart = true;
        tree.CollectRecordsUpTo(page, bits, restart, c.slot, N(c.bound).data());
        tree.ReleasePage(page);
        EXPECT_FALSE(restart);
        const std::uint32_t expected = c.firstRecord == 0 ? 0 : c.lastRecord - c.firstRecord + 1;
        EXPECT_EQ(bits.Count(), expected);
        if (expected > 0) {
            EXPECT_TRUE(bits.GetBit(c.firstRecord));
            EXPECT_TRUE(bits.GetBit(c.lastRecord));
            EXPECT_FALSE(bits.GetBit(c.lastRecord + 1));
        }
    }
}

// ---------------------------------------------------------------------------
// Verification walks and faults
// ---------------------------------------------------------------------------

TEST_F(IndexTreeTest, VerificationWalksFindDamage) {
    Make(kWide);
    TKXDBIndexTree tree = Tree();
    std::map<Key, std::uint32_t> model;
    for (std::uint32_t i = 1; i <= 40; ++i) {
        tree.InsertKey(N(i * 2).data(), i);
        model[N(i * 2)] = i;
    }
    Verify(model);
    EXPECT_FALSE(tree.CheckIndexEntry(N(10).data(), 6)) << "wrong record number";
    EXPECT_FALSE(tree.CheckIndexEntry(N(11).data(), 5)) << "key not in the tree";
    EXPECT_FALSE(tree.CheckIndexPage(Root(), nullptr, 41)) << "live count differs";
    EXPECT_FALSE(tree.CheckIndexPage(Root(), N(4).data(), 40)) << "first key differs";

    const std::int32_t root = Root();
    const std::uint32_t secondChild = Read(root).Refs[1];
    // The second leaf of the chain.
    std::int32_t leaf = root;
    while (Read(leaf).Type != ptLeaf) leaf = static_cast<std::int32_t>(Read(leaf).Refs[0]);
    leaf = Read(leaf).Next;
    ASSERT_GE(Read(leaf).Keys.size(), 3u);
    auto damage = [&](std::int32_t pageNo, const std::function<void(TKXDBPage&)>& change) {
        TKXDBPage* page = nullptr;
        ASSERT_TRUE(table->GetPageBuffer(nullptr, kSlot, static_cast<std::uint32_t>(pageNo), page));
        change(*page);
        table->ReleasePageBuffer(page);
    };
    struct Fault {
        const char* what;
        std::int32_t page;
        std::function<void(TKXDBPage&)> change, undo;
    };
    std::vector<std::uint8_t> saved(keySize);
    std::uint32_t savedNumber = 0;
    const Fault faults[] = {
        {"child page outside the file", root,
         [&](TKXDBPage& p) {
             savedNumber = p.GetKeyReference(1);
             p.SetKeyReference(1, 9999);
         },
         [&](TKXDBPage& p) { p.SetKeyReference(1, savedNumber); }},
        {"subtree count", root, [](TKXDBPage& p) { p.SetSubtreeCount(1, p.GetSubtreeCount(1) + 1); },
         [](TKXDBPage& p) { p.SetSubtreeCount(1, p.GetSubtreeCount(1) - 1); }},
        {"record beyond the slots", leaf,
         [&](TKXDBPage& p) {
             savedNumber = p.GetKeyReference(2);
             p.SetKeyReference(2, 65);
         },
         [&](TKXDBPage& p) { p.SetKeyReference(2, savedNumber); }},
        {"parent key differs from child", root,
         [&](TKXDBPage& p) {
             std::memcpy(saved.data(), p.GetKeyAddress(2), keySize);
             Key other = N(3);
             p.ReplaceKey(other.data(), 2);
         },
         [&](TKXDBPage& p) { p.ReplaceKey(saved.data(), 2); }},
        {"keys out of order", leaf,
         [&](TKXDBPage& p) {
             std::memcpy(saved.data(), p.GetKeyAddress(3), keySize);
             Key low = N(0);
             std::memcpy(p.GetKeyAddress(3), low.data(), keySize);
         },
         [&](TKXDBPage& p) { std::memcpy(p.GetKeyAddress(3), saved.data(), keySize); }},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        damage(f.page, f.change);
        EXPECT_FALSE(tree.CheckIndexPage(Root(), nullptr, 40));
        damage(f.page, f.undo);
        EXPECT_TRUE(tree.CheckIndexPage(Root(), nullptr, 40));
    }
    // A parent key that no longer matches its child's first key also fails
    // the entry walk for a key of that child.
    const Key secondFirst = Read(static_cast<std::int32_t>(secondChild)).Keys[0];
    damage(root, [&](TKXDBPage& p) {
        Key lowered = secondFirst;
        lowered[3] = static_cast<std::uint8_t>(lowered[3] - 1);  // between the two children's keys
        p.ReplaceKey(lowered.data(), 2);
    });
    EXPECT_FALSE(tree.CheckIndexEntry(secondFirst.data(), model[secondFirst]));
}

TEST_F(IndexTreeTest, MissingKeysAndBrokenPagesRaiseIndexCorrupt) {
    Make(kWide);
    TKXDBIndexTree tree = Tree();
    std::map<Key, std::uint32_t> model;
    for (std::uint32_t i = 1; i <= 30; ++i) {
        tree.InsertKey(N(i * 2).data(), i);
        model[N(i * 2)] = i;
    }
    // Deleting or changing a key that is not there changes nothing.
    EXPECT_EQ(ErrorCodeOf([&] { tree.DeleteKey(N(7).data()); }), KXDB_INDEXCORRUPT);
    EXPECT_EQ(ErrorCodeOf([&] { tree.ChangeKey(N(9).data(), N(8).data(), 1); }), KXDB_INDEXCORRUPT);
    Verify(model);
    // ChangeKey moves a key.
    tree.ChangeKey(N(10).data(), N(61).data(), 5);
    model.erase(N(10));
    model[N(61)] = 5;
    Verify(model);

    // A root page that is not a root.
    const std::int32_t root = Root();
    const std::int32_t child = static_cast<std::int32_t>(Read(root).Refs[0]);
    tree.SetIndexRootPage(child);
    EXPECT_EQ(ErrorCodeOf([&] { tree.InsertKey(N(1).data(), 1); }), KXDB_INDEXCORRUPT);
    EXPECT_EQ(ErrorCodeOf([&] { tree.SearchKeyExact(N(2).data()); }), KXDB_INDEXCORRUPT);
    tree.SetIndexRootPage(root);

    // Pages that point at each other in a circle: the descent stops at the
    // depth limit instead of running forever.
    TKXDBPage* a = tree.AllocIndexPage();
    TKXDBPage* b = tree.AllocIndexPage();
    const Key k = N(100);
    std::uint32_t p = 0;
    a->SetPageType(ptRootNode);
    a->InsertKey(k.data(), p);
    a->SetKeyReference(1, b->BufferNo());
    p = 0;
    b->SetPageType(ptInterior);
    b->InsertKey(k.data(), p);
    b->SetKeyReference(1, b->BufferNo());
    const std::int32_t circle = static_cast<std::int32_t>(a->BufferNo());
    tree.ReleasePage(a);
    tree.ReleasePage(b);
    tree.SetIndexRootPage(circle);
    EXPECT_EQ(ErrorCodeOf([&] { tree.SearchKeyExact(k.data()); }), KXDB_INDEXCORRUPT);
    EXPECT_EQ(ErrorCodeOf([&] { tree.InsertKey(k.data(), 1); }), KXDB_INDEXCORRUPT);
    EXPECT_FALSE(tree.CheckIndexPage(circle, nullptr, 1));
    EXPECT_FALSE(tree.CheckIndexEntry(k.data(), 1));

    // A free chain head outside the file.
    table->SetNextFreePage(static_cast<std::int32_t>(table->GetIndexPageCount() + 5));
    EXPECT_EQ(ErrorCodeOf([&] { tree.AllocIndexPage(); }), KXDB_INDEXCORRUPT);
    table->SetNextFreePage(0);
}

// ---------------------------------------------------------------------------
// Randomized model test
// ---------------------------------------------------------------------------

class IndexTreeModelTest : public IndexTreeTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(IndexTreeModelTest, RandomInsertsAndDeletesKeepTreeEqualToSortedModel) {
    const Layout layout = GetParam();
    Make(layout);
    std::optional<TKXDBIndexTree> tree;
    tree.emplace(Tree());
    std::mt19937 rng(20261213u + layout.NameSize);
    std::map<Key, std::uint32_t> model;

    // Short texts over two letters share long prefixes and end in zero runs
    // (what the compressed forms leave out); some keys end in a non-zero
    // byte right behind a zero run.
    auto randomKey = [&] {
        for (;;) {
            Key key(keySize, 0);
            const std::size_t length = 1 + rng() % 10;
            for (std::size_t i = 0; i < length; ++i) key[i] = (rng() % 2) ? 'A' : 'B';
            if (rng() % 8 == 0) key[keySize - 1] = static_cast<std::uint8_t>(1 + rng() % 3);
            if (!model.count(key)) return key;
        }
    };
    auto randomExisting = [&] {
        auto it = model.begin();
        std::advance(it, static_cast<long>(rng() % model.size()));
        return it->first;
    };
    auto step = [&](int insertPercent) {
        if (model.empty() || static_cast<int>(rng() % 100) < insertPercent) {
            Key key = randomKey();
            const std::uint32_t record = 1 + rng() % 64;
            tree->InsertKey(key.data(), record);
            model[key] = record;
        } else if (rng() % 5 == 0) {
            Key from = randomExisting();
            Key to = randomKey();
            const std::uint32_t record = model[from];
            tree->ChangeKey(from.data(), to.data(), record);
            model.erase(from);
            model[to] = record;
        } else {
            Key key = randomExisting();
            tree->DeleteKey(key.data());
            model.erase(key);
        }
    };

    // Grow, churn, shrink to nothing.
    for (int i = 1; i <= 1500; ++i) {
        step(75);
        if (i % 300 == 0) {
            ASSERT_NO_FATAL_FAILURE(Verify(model));
        }
    }
    ASSERT_GT(model.size(), 500u);
    for (int i = 1; i <= 800; ++i) {
        step(50);
        if (i % 400 == 0) {
            ASSERT_NO_FATAL_FAILURE(Verify(model));
        }
    }
    // Everything still holds after a round trip through the file.
    Reopen();
    tree.emplace(Tree());
    ASSERT_NO_FATAL_FAILURE(Verify(model));
    for (const auto& [key, record] : model) EXPECT_TRUE(tree->SearchKeyExact(key.data()));
    Key absent = randomKey();
    EXPECT_FALSE(tree->SearchKeyExact(absent.data()));

    while (!model.empty()) {
        step(10);
        if (model.size() % 250 == 0) {
            ASSERT_NO_FATAL_FAILURE(Verify(model));
        }
    }
    // Emptied: no root, every page on the free chain.
    EXPECT_EQ(Root(), 0);
    const std::uint32_t pages = table->GetIndexPageCount();
    EXPECT_EQ(FreeChain().size(), pages);

    // Filling again takes freed pages before the file grows.
    for (int i = 0; i < 200; ++i) step(100);
    EXPECT_EQ(table->GetIndexPageCount(), pages);
    ASSERT_NO_FATAL_FAILURE(Verify(model));
}

// A page taken for a new root, a split, a reused free page or a cursor's
// key page starts empty without its old bytes zeroed: the files and the keys
// are the same as with every page zeroed whole first.
TEST_P(IndexTreeModelTest, PagesNotZeroedWholeGiveTheSameFilesAndKeys) {
    const Layout layout = GetParam();
    struct Run {
        std::string IndexBytes;
        std::vector<Key> Keys;
    };
    auto run = [&](const std::string& name, bool zeroWhole) {
        TKXDBPage::SetZeroWholePageOnInitialize(zeroWhole);
        tableName = name;
        Run result;
        Make(layout);
        std::mt19937 rng(7u + layout.NameSize);
        std::map<Key, std::uint32_t> model;
        std::optional<TKXDBIndexTree> tree;
        tree.emplace(Tree());
        // Grow over many pages, empty the index (every page freed), fill
        // it again from the free chain, then churn.
        for (std::uint32_t i = 0; i < 600; ++i) {
            const Key key = N(rng() % 100000);
            if (model.count(key)) continue;
            tree->InsertKey(key.data(), 1 + i % 64);
            model[key] = 1 + i % 64;
        }
        while (!model.empty()) {
            tree->DeleteKey(model.begin()->first.data());
            model.erase(model.begin());
        }
        for (std::uint32_t i = 0; i < 900; ++i) {
            const Key key = K(std::string(1 + rng() % 6, static_cast<char>('A' + rng() % 3)) + std::to_string(i));
            if (!model.count(key)) {
                tree->InsertKey(key.data(), 1 + i % 64);
                model[key] = 1 + i % 64;
            }
            if (i % 3 == 0) {
                auto it = model.begin();
                std::advance(it, static_cast<long>(rng() % model.size()));
                tree->DeleteKey(it->first.data());
                model.erase(it);
            }
        }
        EXPECT_NO_FATAL_FAILURE(Verify(model));
        Reopen();
        tree.emplace(Tree());
        EXPECT_NO_FATAL_FAILURE(Verify(model));
        for (const auto& entry : model) result.Keys.push_back(entry.first);
        CloseTableManager(table);
        table = nullptr;
        result.IndexBytes = kxtest::ReadFileBytes(dir.file(name + engine.TableIndexExtension()));
        return result;
    };
    const Run zeroed = run("T", true);
    const Run fresh = run("U", false);
    TKXDBPage::SetZeroWholePageOnInitialize(false);
    ASSERT_GT(zeroed.IndexBytes.size(), 20u * 1024u);
    EXPECT_TRUE(zeroed.IndexBytes == fresh.IndexBytes);
    EXPECT_EQ(zeroed.Keys, fresh.Keys);
    EXPECT_GT(zeroed.Keys.size(), 200u);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, IndexTreeModelTest,
    ::testing::Values(Layout{"plain unique", 98, true, icNone, false},
                      Layout{"plain non-unique", 59, false, icNone, false},
                      Layout{"full compression", 98, true, icFull, false},
                      Layout{"shared leading bytes", 98, false, icDuplicateByte, false},
                      Layout{"trailing zeros", 98, true, icTrailingByte, false},
                      Layout{"no key statistics", 98, true, icFull, true}),
    [](const ::testing::TestParamInfo<Layout>& info) {
        std::string name = info.param.Label;
        std::replace(name.begin(), name.end(), ' ', '_');
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// ---------------------------------------------------------------------------
// Compressed leaves
// ---------------------------------------------------------------------------

TEST_F(IndexTreeTest, DeletingFromCompressedLeafThatNoLongerFitsSplitsIt) {
    // Pairs X = "cB" + zeros and C = X with a last byte 1: X is stored in a
    // few bytes (trailing zeros), C in a few more (all but the last byte
    // shared with X). Removing X makes C share nothing with the key before
    // it, so C grows by almost a whole key.
    Make({"full compression", 98, true, icFull, false});
    TKXDBIndexTree tree = Tree();
    std::map<Key, std::uint32_t> model;
    std::vector<Key> xs;
    for (int i = 0; i < 60; ++i) {
        Key x(keySize, 0);
        x[0] = static_cast<std::uint8_t>(0x41 + i);
        x[1] = 'B';
        Key c = x;
        c[keySize - 1] = 1;
        tree.InsertKey(x.data(), 1);
        tree.InsertKey(c.data(), 2);
        model[x] = 1;
        model[c] = 2;
        xs.push_back(x);
    }
    const std::int32_t root = Root();
    ASSERT_EQ(Read(root).Type, ptRootLeaf) << "all pairs fit on one compressed leaf";
    ASSERT_EQ(Read(root).Keys.size(), 120u);

    for (int i = 0; i < 4; ++i) {
        tree.DeleteKey(xs[static_cast<std::size_t>(i) * 10].data());
        model.erase(xs[static_cast<std::size_t>(i) * 10]);
        ASSERT_NO_FATAL_FAILURE(Verify(model));
    }
    EXPECT_EQ(Read(Root()).Type, ptRootNode) << "the grown leaf was split";
    // The pages can be written and read back.
    Reopen();
    ASSERT_NO_FATAL_FAILURE(Verify(model));
}

TEST_F(IndexTreeTest, SplitOfCompressedLeafBalancesBytes) {
    // Keys of the largest size (a third of the page): an incompressible key
    // takes 343 bytes, a key of one byte and zeros 7. Three large keys next
    // to each other do not fit into one page, whichever half of an
    // entry-count split they land in.
    Make({"full compression", 335, true, icFull, false});
    ASSERT_EQ(keySize, 337u);
    auto large = [&](std::uint8_t first) {
        Key key(keySize, 0);
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(first + i * 7 + 1);
        key[0] = first;
        return key;
    };
    auto small = [&](std::uint8_t first) {
        Key key(keySize, 0);
        key[0] = first;
        return key;
    };
    struct Case {
        const char* what;
        std::vector<Key> keys;  // in insertion order
    };
    const Case cases[] = {
        {"large keys first: the kept half is too big", {small(0xF0), small(0xF1), large(0x10), large(0x20), large(0x30)}},
        {"large keys last: the moved half is too big",
         {small(0x01), small(0x02), small(0x03), large(0x10), large(0x20), large(0x30)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TKXDBIndexTree tree = Tree();
        std::map<Key, std::uint32_t> model;
        for (const Key& k : c.keys) {
            tree.InsertKey(k.data(), 1);
            model[k] = 1;
        }
        ASSERT_NO_FATAL_FAILURE(Verify(model));
        EXPECT_EQ(Read(Root()).Type, ptRootNode);
        for (const auto& [k, r] : model) tree.DeleteKey(k.data());
        model.clear();
        ASSERT_NO_FATAL_FAILURE(Verify(model));
    }
    Reopen();
}

// ---------------------------------------------------------------------------
// Through the cursor: the active index's own key order
// ---------------------------------------------------------------------------

class CursorIndexTreeTest : public kxtest::CursorFixture {
protected:
    void TearDown() override {
        if (cursor) {
            if (locked) cursor->TableManager()->Locks().WriteUnlock();
            cursor->Destroy();
        }
        cursor = nullptr;
        kxtest::CursorFixture::TearDown();
    }

    struct Rec {
        std::uint32_t Slot = 0;
        std::uint32_t Id = 0;
        bool NrNull = false;
        std::int32_t Nr = 0;
        std::string Name;
        std::vector<std::uint8_t> Image;
    };

    void Fill(Rec& r) {
        const TKXDBFieldDescriptor* nr = cursor->CursorFieldDesc(1);
        const TKXDBFieldDescriptor* name = cursor->CursorFieldDesc(2);
        std::memset(r.Image.data() + nr->Offset, 0, nr->PhysicalSize + 1u);
        std::memset(r.Image.data() + name->Offset, 0, name->PhysicalSize + 1u);
        if (!r.NrNull) {
            r.Image[nr->Offset] = 1;
            PutLEInt32(r.Image.data() + nr->Offset + 1, r.Nr);
        }
        r.Image[name->Offset] = 1;
        std::memcpy(r.Image.data() + name->Offset + 1, r.Name.data(), r.Name.size());
    }

    Key KeyOf(const Rec& r) {
        Key key(KXDB_KEY_BUFFER_SIZE, 0);
        cursor->BuildKey(r.Image.data(), key.data());
        key.resize(cursor->KeySize());
        return key;
    }

    // Record numbers along the leaf chain of the active index.
    std::vector<std::uint32_t> LeafOrder() {
        std::vector<std::uint32_t> refs;
        std::int32_t n = cursor->GetIndexRootPage();
        if (n == 0) return refs;
        TKXDBPage* page = nullptr;
        EXPECT_TRUE(cursor->GetIndexPage(n, page));
        while (page->HasChildren()) {
            n = static_cast<std::int32_t>(page->GetKeyReference(1));
            cursor->ReleasePage(page);
            EXPECT_TRUE(cursor->GetIndexPage(n, page));
        }
        for (;;) {
            for (std::uint32_t i = 1; i <= page->GetKeyCount(); ++i) refs.push_back(page->GetKeyReference(i));
            n = page->GetNextPage();
            cursor->ReleasePage(page);
            if (n == 0) break;
            EXPECT_TRUE(cursor->GetIndexPage(n, page));
        }
        return refs;
    }

    TKXDBCursor* cursor = nullptr;
    bool locked = false;
};

TEST_F(CursorIndexTreeTest, TreesKeepEachIndexInItsOwnKeyOrder) {
    kxtest::IndexSpec nrAsc{"NrAuf", {1}, false, false, false};
    kxtest::IndexSpec nrDesc{"NrAb", {1}, false, false, true};
    kxtest::IndexSpec nameCI{"NameGross", {2}, false, true, false};
    TKXDBTableDefinition def = kxtest::MakeTableDefinition(
        {{"Nr", kxftInteger, 0, kxstNone, false, ""}, {"Name", kxftString, 20, kxstNone, false, ""}},
        {nrAsc, nrDesc, nameCI});
    def.LocaleID = KXDB_GERMAN_LOCALE;
    def.IndexPageSize = 1024;
    CreateTable("Schueler", def);
    cursor = TKXDBCursor::Create(*db);
    cursor->SetTableName("Schueler");
    cursor->OpenCursor();
    TKXDBTableManager& t = *cursor->TableManager();
    t.Locks().WriteLock();
    locked = true;

    // Few distinct values: many ties, NULLs, names differing only in case
    // or by an umlaut.
    const std::vector<std::string> names = {"Meier", "meier", "MEIER", "M\xFCller", "Muller", "Zander",
                                            "\xC4rger", "Arger", "adam", "Adam"};
    std::mt19937 rng(4711);
    std::vector<Rec> recs(300);
    for (Rec& r : recs) {
        TKXDBRecord* rec = nullptr;
        ASSERT_TRUE(t.DataFile().AllocateRecordSlot(nullptr, rec));
        r.Slot = rec->BufferNo();
        r.Id = static_cast<std::uint32_t>(t.NextRecordID());
        r.NrNull = rng() % 10 == 0;
        r.Nr = static_cast<std::int32_t>(rng() % 41) - 20;
        r.Name = names[rng() % names.size()];
        r.Image.assign(cursor->RecordSize(), 0);
        Fill(r);
        SetRecordIDValue(r.Image.data(), r.Id);
        std::memcpy(rec->Data(), r.Image.data(), r.Image.size());
        rec->SetModified(true);
        t.ReleaseRecordBuffer(rec);
        t.IncRecordCount();
    }
    std::vector<Rec*> shuffled;
    for (Rec& r : recs) shuffled.push_back(&r);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    for (std::uint8_t index = 1; index <= 3; ++index) {
        cursor->SetActiveIndex(index);
        for (Rec* r : shuffled) cursor->InsertKey(KeyOf(*r).data(), r->Slot);
    }

    // The expected orders, from the values themselves.
    auto byNr = [](bool descending) {
        return [descending](const Rec* a, const Rec* b) {
            if (a->NrNull != b->NrNull) return descending ? b->NrNull : a->NrNull;  // NULL first, last descending
            if (!a->NrNull && a->Nr != b->Nr) return descending ? a->Nr > b->Nr : a->Nr < b->Nr;
            return a->Id < b->Id;  // ties by RecordID, ascending either way
        };
    };
    auto check = [&](std::uint8_t index, const std::function<bool(const Rec*, const Rec*)>& less) {
        SCOPED_TRACE("index " + std::to_string(index));
        cursor->SetActiveIndex(index);
        std::vector<const Rec*> live;
        for (const Rec& r : recs)
            if (r.Slot != 0) live.push_back(&r);
        std::stable_sort(live.begin(), live.end(), less);
        std::vector<std::uint32_t> expected;
        for (const Rec* r : live) expected.push_back(r->Slot);
        EXPECT_EQ(LeafOrder(), expected);
        EXPECT_TRUE(cursor->CheckIndexPage(cursor->GetIndexRootPage(), nullptr,
                                           static_cast<std::uint32_t>(live.size())));
        for (const Rec* r : live) EXPECT_TRUE(cursor->CheckIndexEntry(KeyOf(*r).data(), r->Slot));
    };
    // Case-insensitive German order: umlauts as their base letter, case
    // ignored, then RecordID.
    auto byName = [](const Rec* a, const Rec* b) {
        auto fold = [](std::string s) {
            for (char& ch : s) {
                if (ch == '\xFC') ch = 'u';
                if (ch == '\xC4') ch = 'a';
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            }
            return s;
        };
        const std::string fa = fold(a->Name), fb = fold(b->Name);
        if (fa != fb) return fa < fb;
        return a->Id < b->Id;
    };
    check(1, byNr(false));
    check(2, byNr(true));
    check(3, byName);

    // Remove every third record from each index and renumber some others.
    for (std::size_t i = 0; i < recs.size(); ++i) {
        Rec& r = recs[i];
        if (i % 3 == 0) {
            for (std::uint8_t index = 1; index <= 3; ++index) {
                cursor->SetActiveIndex(index);
                cursor->DeleteKey(KeyOf(r).data());
            }
            r.Slot = 0;
        } else if (i % 3 == 1) {
            Rec changed = r;
            changed.NrNull = !r.NrNull && i % 2 == 0;
            changed.Nr = -r.Nr;
            changed.Name = names[(i * 7) % names.size()];
            Fill(changed);
            for (std::uint8_t index = 1; index <= 3; ++index) {
                cursor->SetActiveIndex(index);
                cursor->ChangeKey(KeyOf(r).data(), KeyOf(changed).data(), r.Slot);
            }
            r = changed;
        }
    }
    check(1, byNr(false));
    check(2, byNr(true));
    check(3, byName);
    // A key that is gone cannot be deleted again.
    cursor->SetActiveIndex(1);
    EXPECT_EQ(ErrorCodeOf([&] { cursor->DeleteKey(KeyOf(recs[0]).data()); }), KXDB_INDEXCORRUPT);
}

}  // namespace index_tree_test
}  // namespace
