// Damaged leaf chains under every walk of the engine. A real table is built
// through the cursor, then one link of its primary index's leaf chain is
// damaged in the index file (or one leaf keeps asking for a restart). Every
// walk that crosses the damage - stepping forward and backward, nearest key
// searches, a range's bounds and a walk within it, an index-answered filter -
// must end in the same KXDB_INDEXCORRUPT naming the table, and none may run
// on without end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_fixture.h"
#include "engine/storage/btree/index_iterator.h"
#include "engine/storage/btree/index_page.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/files/record_format.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;

namespace {
namespace damaged_index_walks_test {

constexpr int kRecords = 600;  // Nr 2, 4, ..., 1200
constexpr std::uint32_t kPageSize = 1024;

enum class Damage {
    NonLeafInChain,   // a leaf's next link names the root
    EmptyPage,        // a leaf of the chain holds no entry
    ChainCycle,       // a leaf's next link leads back to the first leaf
    KeepsRestarting,  // every fetch of a leaf asks for a restart
};

const char* DamageName(Damage d) {
    switch (d) {
        case Damage::NonLeafInChain: return "non-leaf page in the chain";
        case Damage::EmptyPage: return "empty page in the chain";
        case Damage::ChainCycle: return "chain cycle";
        case Damage::KeepsRestarting: return "page that keeps asking for a restart";
    }
    return "";
}

class DamagedIndexWalksTest : public kxtest::CursorFixture {
protected:
    using Buffer = std::vector<std::uint8_t>;

    TKXDBCursor* Open() {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName("Schueler");
        c->OpenCursor();
        c->SetActiveIndex(kPrimaryIndexSlot);
        return c;
    }

    static void SetNr(TKXDBCursor& c, std::uint8_t* r, std::int32_t v) {
        const TKXDBFieldDescriptor* d = c.CursorFieldDesc(1);
        r[d->Offset] = 1;
        PutLEInt32(r + d->Offset + 1, v);
    }
    static Buffer Record(TKXDBCursor& c, std::int32_t nr) {
        Buffer r(c.RecordSize());
        c.InitRecord(r.data());
        SetNr(c, r.data(), nr);
        return r;
    }

    // "Schueler": Nr Integer (unique primary), Name String 20, in 1 KB index
    // pages, so that the primary index is a root above at least five leaves.
    // L is the second leaf, N the third (L's next), First the first.
    void SetUp() override {
        CursorFixture::SetUp();
        TKXDBTableDefinition def =
            kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 20}}, {}, {"", {1}});
        def.IndexPageSize = kPageSize;
        CreateTable("Schueler", def);
        TKXDBCursor* c = Open();
        for (int i = 1; i <= kRecords; ++i) {
            Buffer r = Record(*c, 2 * i);
            c->AppendRecord(r.data(), false, true);
        }
        TKXDBIndexTree tree = c->IndexTree();
        TKXDBPinnedPage root(tree);
        bool restart = false;
        ASSERT_TRUE(tree.FetchRootPage(root.Ref(), restart));
        ASSERT_EQ(root->GetPageType(), ptRootNode);
        ASSERT_GE(root->GetKeyCount(), 5) << "the primary index needs five leaves";
        rootPage = static_cast<std::int32_t>(root->BufferNo());
        firstLeaf = static_cast<std::int32_t>(root->GetKeyReference(1));
        leafL = static_cast<std::int32_t>(root->GetKeyReference(2));
        leafN = static_cast<std::int32_t>(root->GetKeyReference(3));
        // The first key of N has the ordinal after the keys of the first two
        // leaves; the odd number below it lies between L and N.
        const std::uint32_t before = root->GetSubtreeCount(1) + root->GetSubtreeCount(2);
        gapNr = 2 * static_cast<std::int32_t>(before + 1) - 1;
        root.Release();
        c->Destroy();

        const std::string name = db->TableFileName("Schueler", false, KXDB_TABLE_INDEX_FILE);
        indexFile = dir.file(name.substr(name.find_last_of("\\/") + 1));
        sound = kxtest::ReadFileBytes(indexFile);
        ASSERT_EQ(static_cast<std::uint8_t>(sound[PageOffset(leafL)]), ptLeaf);
        ASSERT_EQ(static_cast<std::uint8_t>(sound[PageOffset(leafN)]), ptLeaf);
    }

    static std::size_t PageOffset(std::int32_t page) {
        return static_cast<std::size_t>(kIndexFirstPageOffset) + static_cast<std::size_t>(page - 1) * kPageSize;
    }
    static void PutInt32(std::string& bytes, std::size_t at, std::int32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }

    // Writes the index file with the damage (the restart damage changes no
    // byte: the hook installed by the caller makes it).
    void Apply(Damage damage) {
        std::string bytes = sound;
        switch (damage) {
            case Damage::NonLeafInChain: PutInt32(bytes, PageOffset(leafL) + 7, rootPage); break;
            case Damage::EmptyPage:
                bytes[PageOffset(leafN) + 1] = 0;
                bytes[PageOffset(leafN) + 2] = 0;
                break;
            case Damage::ChainCycle: PutInt32(bytes, PageOffset(leafL) + 7, firstLeaf); break;
            case Damage::KeepsRestarting: break;
        }
        kxtest::WriteFileBytes(indexFile, bytes);
    }

    std::int32_t rootPage = 0;
    std::int32_t firstLeaf = 0;
    std::int32_t leafL = 0;
    std::int32_t leafN = 0;
    std::int32_t gapNr = 0;
    std::string indexFile;
    std::string sound;
};

struct WalkCase {
    const char* name;
    std::function<void(TKXDBCursor&, std::int32_t gapNr)> run;
};

// Reads on until an end, at most twice the records (a walk in a circle would
// otherwise never stop).
void ReadAll(TKXDBCursor& c, bool forward) {
    std::vector<std::uint8_t> r(c.RecordSize());
    for (int steps = 0; steps < 2 * kRecords; ++steps) {
        if ((forward ? c.GetNextRecord(r.data()) : c.GetPriorRecord(r.data())) != KXDB_READ_OK) return;
    }
    ADD_FAILURE() << "the walk did not end";
}

std::vector<std::uint8_t> NrRecord(TKXDBCursor& c, std::int32_t nr) {
    std::vector<std::uint8_t> r(c.RecordSize());
    c.InitRecord(r.data());
    const TKXDBFieldDescriptor* d = c.CursorFieldDesc(1);
    r[d->Offset] = 1;
    PutLEInt32(r.data() + d->Offset + 1, nr);
    return r;
}

const std::vector<WalkCase>& Walks() {
    static const std::vector<WalkCase> walks = {
        {"positioning: first, then next to the end",
         [](TKXDBCursor& c, std::int32_t) {
             c.SetToBegin();
             ReadAll(c, true);
         }},
        {"positioning: last, then prior to the beginning",
         [](TKXDBCursor& c, std::int32_t) {
             c.SetToEnd();
             ReadAll(c, false);
         }},
        {"key search: Find nearest between L and N",
         [](TKXDBCursor& c, std::int32_t gap) {
             auto r = NrRecord(c, gap);
             c.Find(false, r.data(), 1, true, 0, r.data());
         }},
        {"key search: GotoKey nearest between L and N",
         [](TKXDBCursor& c, std::int32_t gap) {
             auto r = NrRecord(c, gap);
             std::vector<std::uint8_t> key(c.KeySize() + 8u);
             c.BuildKey(r.data(), key.data());
             c.GotoKey(key.data(), true, false);
         }},
        {"range: walk through a range over the whole chain",
         [](TKXDBCursor& c, std::int32_t) {
             auto low = NrRecord(c, 1);
             auto high = NrRecord(c, 2 * kRecords + 1);
             c.SetRange(false, low.data(), 1, high.data(), 1);
             c.SetToBegin();
             ReadAll(c, true);
         }},
        {"count: records of a range that starts between L and N",
         [](TKXDBCursor& c, std::int32_t gap) {
             auto low = NrRecord(c, gap);
             auto high = NrRecord(c, 2 * kRecords + 1);
             c.SetRange(false, low.data(), 1, high.data(), 1);
             c.GetRecordCount();
         }},
        {"filter: records of an index-answered filter",
         [](TKXDBCursor& c, std::int32_t) {
             const std::uint32_t h = c.AddFilter("Nr >= 3", nullptr, true, nullptr, {}, false, true, false, false);
             c.ActivateFilter(h);
             c.GetRecordCount();
             c.SetToBegin();
             ReadAll(c, true);
         }},
    };
    return walks;
}

TEST_F(DamagedIndexWalksTest, EveryWalkReportsTheSameCorruption) {
    for (const Damage damage :
         {Damage::NonLeafInChain, Damage::EmptyPage, Damage::ChainCycle, Damage::KeepsRestarting}) {
        for (const WalkCase& walk : Walks()) {
            SCOPED_TRACE(std::string(DamageName(damage)) + " x " + walk.name);
            Apply(damage);
            const std::int32_t refused = leafN;
            TKXDBIndexFetchHookScope hook([&](int slot, std::uint32_t page) {
                return damage == Damage::KeepsRestarting && slot == kPrimaryIndexSlot &&
                       page == static_cast<std::uint32_t>(refused);
            });
            TKXDBCursor* c = Open();
            TKXDBErrorContext raised;
            const std::uint16_t code = kxtest::CodeOf([&] { walk.run(*c, gapNr); }, &raised);
            EXPECT_EQ(code, KXDB_INDEXCORRUPT);
            EXPECT_EQ(raised.Table.find("Schueler") != std::string::npos, true) << raised.Table;
            c->Destroy();
        }
    }
}

// The sound index: the same walks end normally (the damage above is what
// they report).
TEST_F(DamagedIndexWalksTest, TheSoundIndexPassesEveryWalk) {
    for (const WalkCase& walk : Walks()) {
        SCOPED_TRACE(walk.name);
        TKXDBCursor* c = Open();
        EXPECT_EQ(kxtest::CodeOf([&] { walk.run(*c, gapNr); }), 0);
        c->Destroy();
    }
}

// The iterator's own walk over the sound index: every entry once in each
// direction, ordinals counting up from 1, and seeks by key and ordinal.
TEST_F(DamagedIndexWalksTest, TheIteratorWalksTheSoundChain) {
    TKXDBCursor* c = Open();
    TKXDBIndexTree tree = c->IndexTree();
    {
        TKXDBIndexIterator it(tree);
        ASSERT_TRUE(it.SeekFirst());
        std::int64_t n = 1;
        EXPECT_EQ(it.Ordinal(), 1);
        while (it.Next()) {
            ++n;
            ASSERT_EQ(it.Ordinal(), n);
        }
        EXPECT_FALSE(it.Restarted());
        EXPECT_EQ(n, kRecords);
        ASSERT_TRUE(it.SeekLast());
        EXPECT_EQ(it.Ordinal(), kRecords);
        std::int64_t back = 1;
        while (it.Prior()) ++back;
        EXPECT_EQ(back, kRecords);
        EXPECT_EQ(it.Ordinal(), 1);
    }
    for (const std::int64_t ordinal : {1, 2, 77, kRecords / 2, kRecords}) {
        SCOPED_TRACE(ordinal);
        TKXDBIndexIterator it(tree);
        ASSERT_TRUE(it.SeekOrdinal(ordinal));
        EXPECT_EQ(it.Ordinal(), ordinal);
        // Nr = 2 x ordinal: a key search for it lands on the same entry.
        auto r = NrRecord(*c, static_cast<std::int32_t>(2 * ordinal));
        std::vector<std::uint8_t> key(c->KeySize() + 8u);
        c->BuildKey(r.data(), key.data());
        TKXDBIndexIterator byKey(tree);
        ASSERT_TRUE(byKey.SeekKey(key.data(), c->KeySize(), false));
        EXPECT_EQ(byKey.Reference(), it.Reference());
        EXPECT_EQ(byKey.Ordinal(), ordinal);
        // Strictly above: the next entry.
        ASSERT_TRUE(byKey.SeekKey(key.data(), c->KeySize(), true));
        if (ordinal < kRecords) {
            EXPECT_EQ(byKey.Ordinal(), ordinal + 1);
        }
    }
    c->Destroy();
}

// ---------------------------------------------------------------------------
// The text index's parameter chain
// ---------------------------------------------------------------------------

class DamagedParamChainTest : public kxtest::CursorFixture {
protected:
    TKXDBCursor* Open() {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName("Schueler");
        c->OpenCursor();
        return c;
    }

    // Stop words over several 1 KB parameter pages.
    void SetUp() override {
        CursorFixture::SetUp();
        TKXDBTableDefinition def = kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 20}});
        def.IndexPageSize = kPageSize;
        CreateTable("Schueler", def);
        TKXDBLocaleStringList words;
        for (int i = 0; i < 300; ++i) words.Add("wort" + std::to_string(i));
        TKXDBCharSet space, include;
        space.IncludeRange(0, 47);
        TKXDBCursor* c = Open();
        c->SetTextIndexParams(&words, space, include);
        c->CloseCursor();
        c->OpenCursor();
        firstPage = c->TableManager()->GetIndexParamPage(kTextIndexSlot);
        c->Destroy();
        ASSERT_GT(firstPage, 0);
        const std::string name = db->TableFileName("Schueler", false, KXDB_TABLE_INDEX_FILE);
        indexFile = dir.file(name.substr(name.find_last_of("\\/") + 1));
        sound = kxtest::ReadFileBytes(indexFile);
        secondPage = GetLEInt32(reinterpret_cast<const std::uint8_t*>(sound.data()) + Offset(firstPage) + 7);
        ASSERT_GT(secondPage, 0) << "the words need more than one page";
    }

    static std::size_t Offset(std::int32_t page) {
        return static_cast<std::size_t>(kIndexFirstPageOffset) + static_cast<std::size_t>(page - 1) * kPageSize;
    }
    static void PutInt32(std::string& bytes, std::size_t at, std::int32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }

    std::int32_t firstPage = 0;
    std::int32_t secondPage = 0;
    std::string indexFile;
    std::string sound;
};

TEST_F(DamagedParamChainTest, ReadingADamagedChainEndsInCorruption) {
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"the second page links to itself",
         [&](std::string& b) { PutInt32(b, Offset(secondPage) + 7, secondPage); }},
        {"the second page links back to the first",
         [&](std::string& b) { PutInt32(b, Offset(secondPage) + 7, firstPage); }},
        {"a word count far beyond the chain",
         [&](std::string& b) { PutInt32(b, Offset(firstPage) + kIndexPageHeaderSize, 0x7FFFFFFF); }},
        {"a negative word count", [&](std::string& b) { PutInt32(b, Offset(firstPage) + kIndexPageHeaderSize, -5); }},
        {"the chain ends early", [&](std::string& b) { PutInt32(b, Offset(firstPage) + 7, 0); }},
        {"a link to a page that is no parameter page",
         [&](std::string& b) {
             b[Offset(secondPage)] = static_cast<char>(ptLeaf);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = sound;
        c.damage(bytes);
        kxtest::WriteFileBytes(indexFile, bytes);
        TKXDBCursor* cursor = Open();
        EXPECT_EQ(kxtest::CodeOf([&] { cursor->GetStopWords(); }), KXDB_INDEXCORRUPT);
        cursor->Destroy();
    }
}

// Writing over a chain that leads back onto a page already written stops
// with the corruption instead of overwriting its own items.
TEST_F(DamagedParamChainTest, WritingOverACircularChainEndsInCorruption) {
    std::string bytes = sound;
    PutInt32(bytes, Offset(secondPage) + 7, firstPage);
    kxtest::WriteFileBytes(indexFile, bytes);
    TKXDBLocaleStringList words;
    for (int i = 0; i < 400; ++i) words.Add("neu" + std::to_string(i));
    TKXDBCursor* cursor = Open();
    cursor->SetTextIndexParams(&words, TKXDBCharSet{}, TKXDBCharSet{});
    EXPECT_EQ(kxtest::CodeOf([&] { cursor->CloseCursor(); }), KXDB_INDEXCORRUPT);
    cursor->Destroy();
}

}  // namespace damaged_index_walks_test
}  // namespace
