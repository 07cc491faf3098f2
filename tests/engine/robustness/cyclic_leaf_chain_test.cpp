// An index whose leaf chain runs in a circle: one leaf names itself as its
// next and as its prior leaf. With a filter active, a step skips the
// entries of records the filter hides and follows the chain until it meets
// a visible one; in the circle it never would. Every such walk must end in
// KXDB_INDEXCORRUPT instead of running forever.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_fixture.h"
#include "engine/storage/btree/index_tree.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/btree/index_page.h"
#include "engine/storage/files/record_format.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;

namespace {
namespace cyclic_leaf_chain_test {

constexpr int kRecords = 300;
constexpr std::uint32_t kPageSize = 1024;

class CyclicLeafChainTest : public kxtest::CursorFixture {
protected:
    using Buffer = std::vector<std::uint8_t>;

    TKXDBCursor* Open() {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName("Schueler");
        c->OpenCursor();
        c->SetActiveIndex(0);
        return c;
    }

    static void SetNr(TKXDBCursor& c, std::uint8_t* r, std::int32_t v) {
        const TKXDBFieldDescriptor* d = c.CursorFieldDesc(1);
        r[d->Offset] = 1;
        PutLEInt32(r + d->Offset + 1, v);
    }
    static std::int32_t NrOf(TKXDBCursor& c, const std::uint8_t* r) {
        return GetLEInt32(r + c.CursorFieldDesc(1)->Offset + 1);
    }

    // "Schueler": Nr Integer (unique primary), Name String 20; the primary
    // index has a root above at least three leaves. The second leaf is then
    // made to name itself as its next and prior leaf.
    void SetUp() override {
        CursorFixture::SetUp();
        TKXDBTableDefinition def =
            kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 20}}, {}, {"", {1}});
        def.IndexPageSize = kPageSize;
        CreateTable("Schueler", def);
        TKXDBCursor* c = Open();
        Buffer r(c->RecordSize());
        for (int nr = 1; nr <= kRecords; ++nr) {
            c->InitRecord(r.data());
            SetNr(*c, r.data(), nr);
            c->AppendRecord(r.data(), false, true);
        }
        TKXDBIndexTree tree = c->IndexTree();
        TKXDBPinnedPage root(tree);
        bool restart = false;
        ASSERT_TRUE(tree.FetchRootPage(root.Ref(), restart));
        ASSERT_EQ(root->GetPageType(), ptRootNode);
        ASSERT_GE(root->GetKeyCount(), 3) << "the primary index needs three leaves";
        const auto leaf = static_cast<std::int32_t>(root->GetKeyReference(2));
        root.Release();
        c->Destroy();

        const std::string name = db->TableFileName("Schueler", false, KXDB_TABLE_INDEX_FILE);
        const std::string indexFile = dir.file(name.substr(name.find_last_of("\\/") + 1));
        std::string bytes = kxtest::ReadFileBytes(indexFile);
        const std::size_t at =
            static_cast<std::size_t>(kIndexFirstPageOffset) + static_cast<std::size_t>(leaf - 1) * kPageSize;
        ASSERT_EQ(static_cast<std::uint8_t>(bytes[at]), ptLeaf);
        for (const std::size_t link : {at + 3, at + 7}) {  // prior, next
            for (int i = 0; i < 4; ++i) bytes[link + i] = static_cast<char>((leaf >> (8 * i)) & 0xFF);
        }
        kxtest::WriteFileBytes(indexFile, bytes);
    }

    static std::uint32_t Filter(TKXDBCursor& c, const std::string& text) {
        const std::uint32_t h = c.AddFilter(text, nullptr, true, nullptr, {}, false, true, false, false);
        c.ActivateFilter(h);
        return h;
    }
};

// Records only at the start of the index are visible: a walk forward from
// them runs into the circle.
TEST_F(CyclicLeafChainTest, StepsForwardOverHiddenEntriesStopInTheCircle) {
    TKXDBCursor* c = Open();
    Filter(*c, "Nr <= 10");
    Buffer r(c->RecordSize());
    c->SetToBegin();
    std::vector<std::int32_t> seen;
    const std::uint16_t code = kxtest::CodeOf([&] {
        for (int steps = 0; steps < 2 * kRecords && c->GetNextRecord(r.data()) == KXDB_READ_OK; ++steps)
            seen.push_back(NrOf(*c, r.data()));
    });
    EXPECT_EQ(code, KXDB_INDEXCORRUPT);
    EXPECT_EQ(seen.size(), 10u);  // the visible records came first, in order
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<std::int32_t>(i + 1));
    c->Destroy();
}

// Records only at the end are visible: a walk backward from them runs into
// the circle from the other side.
TEST_F(CyclicLeafChainTest, StepsBackwardOverHiddenEntriesStopInTheCircle) {
    TKXDBCursor* c = Open();
    // The filter comes into force at the end of the index (from the start,
    // the cursor would look for its first visible record forward and meet
    // the circle there).
    c->SetToEnd();
    Filter(*c, "Nr > 290");
    Buffer r(c->RecordSize());
    c->SetToEnd();
    int read = 0;
    const std::uint16_t code = kxtest::CodeOf([&] {
        for (int steps = 0; steps < 2 * kRecords && c->GetPriorRecord(r.data()) == KXDB_READ_OK; ++steps) ++read;
    });
    EXPECT_EQ(code, KXDB_INDEXCORRUPT);
    EXPECT_EQ(read, 10);
    c->Destroy();
}

// A nearest search lands on a hidden key and steps on to the next visible
// one, forward and (when none follows) backward: both meet the circle.
TEST_F(CyclicLeafChainTest, NearestSearchesOverHiddenEntriesStopInTheCircle) {
    for (const std::int32_t nr : {11, 150, kRecords + 1}) {
        SCOPED_TRACE(nr);
        TKXDBCursor* c = Open();
        Filter(*c, "Nr <= 10");
        Buffer r(c->RecordSize());
        c->InitRecord(r.data());
        SetNr(*c, r.data(), nr);
        EXPECT_EQ(kxtest::CodeOf([&] { c->Find(false, r.data(), 1, true, 0, r.data()); }), KXDB_INDEXCORRUPT);
        c->Destroy();
    }
}

}  // namespace cyclic_leaf_chain_test
}  // namespace
