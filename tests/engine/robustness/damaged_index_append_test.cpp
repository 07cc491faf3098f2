// A table whose index file holds a page of the wrong kind inside an index
// tree: the header of one of the tree's pages says "parameter page" (the raw
// byte pages of the text index) and carries a key count far beyond what the
// page can hold. A parameter page has no entries, so nothing may address one
// in it: reading, walking, searching and appending must end in
// KXDB_INDEXCORRUPT (or another engine error), never in a read beyond the
// page's data.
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
#include "support/cursor_fields.h"

using namespace kxdb;
using kxtest::SetInt;
using kxtest::SetStr;

namespace {
namespace damaged_index_append_test {

constexpr int kAppendRecords = 120;
constexpr std::uint8_t kPrimaryIndex = 0;
constexpr std::uint8_t kNameIndex = 1;
constexpr std::uint32_t kAppendPageSize = 1024;

class DamagedIndexAppendTest : public kxtest::CursorFixture {
protected:
    using Buffer = std::vector<std::uint8_t>;

    TKXDBCursor* Open() {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName("Schueler");
        c->OpenCursor();
        return c;
    }

    static std::string NameOf(std::int32_t nr) { return "Name" + std::to_string((nr * 37) % 101); }
    static void Append(TKXDBCursor& c, std::int32_t nr, const std::string& name) {
        Buffer r(c.RecordSize());
        c.InitRecord(r.data());
        SetInt(c, r.data(), 1, nr);
        SetStr(c, r.data(), 2, name);
        c.AppendRecord(r.data(), false, true);
    }

    // "Schueler": Nr Integer (unique primary), Name String 20 (secondary),
    // with enough records that the name index has a root above its leaves.
    void SetUp() override {
        CursorFixture::SetUp();
        TKXDBTableDefinition def = kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 20}},
                                                               {{"NachName", {2}}}, {"", {1}});
        def.IndexPageSize = kAppendPageSize;
        CreateTable("Schueler", def);
        TKXDBCursor* c = Open();
        for (int nr = 1; nr <= kAppendRecords; ++nr) Append(*c, nr, NameOf(nr));
        // The name index's root and the page its second entry leads to.
        c->SetActiveIndex(kNameIndex);
        TKXDBIndexTree tree = c->IndexTree();
        TKXDBPinnedPage root(tree);
        bool restart = false;
        ASSERT_TRUE(tree.FetchRootPage(root.Ref(), restart));
        ASSERT_EQ(root->GetPageType(), ptRootNode) << "the name index needs more than one level";
        ASSERT_GE(root->GetKeyCount(), 2);
        childPage = static_cast<std::int32_t>(root->GetKeyReference(2));
        // A name from the middle of that page: a new record with it has its
        // key inserted there.
        const std::uint32_t ordinal = root->GetSubtreeCount(1) + root->GetSubtreeCount(2) / 2 + 1;
        root.Release();
        Buffer r(c->RecordSize());
        c->SetToBegin();
        for (std::uint32_t i = 0; i < ordinal; ++i) ASSERT_EQ(c->GetNextRecord(r.data()), KXDB_READ_OK);
        childName = reinterpret_cast<const char*>(r.data() + c->CursorFieldDesc(2)->Offset + 1);
        c->Destroy();
        indexFile = TableFilePath(KXDB_TABLE_INDEX_FILE);
        sound = kxtest::ReadFileBytes(indexFile);
        ASSERT_GE(sound.size(), PageOffset(childPage) + kAppendPageSize);
    }

    // The table's file in the test folder (the database names it by a
    // logical path).
    std::string TableFilePath(int which) const {
        const std::string name = db->TableFileName("Schueler", false, which);
        return dir.file(name.substr(name.find_last_of("\\/") + 1));
    }

    static std::size_t PageOffset(std::int32_t page) {
        return static_cast<std::size_t>(kIndexFirstPageOffset) + static_cast<std::size_t>(page - 1) * kAppendPageSize;
    }

    // Writes the sound index file with the child page's header changed to
    // the given type and key count (kKeepCount: the count it has).
    static constexpr int kKeepCount = -1;
    void DamageChild(std::uint8_t type, int count) {
        std::string bytes = sound;
        const std::size_t at = PageOffset(childPage);
        bytes[at] = static_cast<char>(type);
        if (count != kKeepCount) {
            bytes[at + 1] = static_cast<char>(count & 0xFF);
            bytes[at + 2] = static_cast<char>((count >> 8) & 0xFF);
        }
        kxtest::WriteFileBytes(indexFile, bytes);
    }

    std::int32_t childPage = 0;
    std::string childName;
    std::string indexFile;
    std::string sound;
};

// What the fuzz input wrote over the page: parameter page type, 10816 keys.
constexpr std::uint16_t kHugeCount = 10816;

// The damaged page, read through the index cache, hands out no entry: a
// parameter page has raw bytes only, whatever key count its header claims.
TEST_F(DamagedIndexAppendTest, AParameterPageAddressesNoEntries) {
    for (const std::uint16_t count : {std::uint16_t{1}, std::uint16_t{30}, kHugeCount}) {
        SCOPED_TRACE(count);
        DamageChild(ptParameters, count);
        TKXDBTableManager* table = OpenTableManager("Schueler");
        TKXDBPage* page = nullptr;
        ASSERT_TRUE(table->GetPageBuffer(nullptr, kNameIndex, static_cast<std::uint32_t>(childPage), page));
        EXPECT_EQ(page->GetPageType(), ptParameters);
        EXPECT_EQ(page->GetKeyCount(), count);  // the header is kept as it stands
        for (const std::uint32_t n : {1u, count / 2u + 1u, static_cast<std::uint32_t>(count)}) {
            SCOPED_TRACE(n);
            EXPECT_EQ(kxtest::CodeOf([&] { page->GetKeyAddress(n); }), KXDB_INDEXCORRUPT);
            EXPECT_EQ(kxtest::CodeOf([&] { page->GetKeyReference(n); }), KXDB_INDEXCORRUPT);
        }
        table->ReleasePageBuffer(page);
        CloseTableManager(table);
    }
}

// The fuzz target's steps on the damaged table: open, walk every order both
// ways, search a key and append. Reads may fail with engine errors; the
// append must be refused as index corruption and leave the data file alone.
TEST_F(DamagedIndexAppendTest, WalkingAndAppendingRefuseAPageOfAnotherKind) {
    struct Case {
        const char* what;
        std::uint8_t type;
        int count;
    };
    const Case cases[] = {
        {"parameter page with 10816 keys", ptParameters, kHugeCount},
        {"parameter page with its own key count", ptParameters, kKeepCount},
        {"parameter page with no keys", ptParameters, 0},
        {"a second root below the root", ptRootLeaf, kKeepCount},
    };
    const std::string dataFile = TableFilePath(KXDB_TABLE_DATA_FILE);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DamageChild(k.type, k.count);
        const std::string dataBefore = kxtest::ReadFileBytes(dataFile);
        TKXDBCursor* c = Open();
        Buffer r(c->RecordSize());
        for (const std::uint8_t index : {KXDB_RECORD_ORDER_INDEX, kPrimaryIndex, kNameIndex}) {
            try {
                c->SetActiveIndex(index);
                c->SetToBegin();
                for (int steps = 0; steps < 2 * kAppendRecords && c->GetNextRecord(r.data()) == KXDB_READ_OK; ++steps) {
                }
                c->SetToEnd();
                for (int steps = 0; steps < 2 * kAppendRecords && c->GetPriorRecord(r.data()) == KXDB_READ_OK; ++steps) {
                }
            } catch (const EKXDBEngineError&) {
            }
        }
        try {
            c->SetActiveIndex(kNameIndex);
            c->InitRecord(r.data());
            SetStr(*c, r.data(), 2, childName);
            c->Find(false, r.data(), 1, true, 0, r.data());
        } catch (const EKXDBEngineError&) {
        }
        EXPECT_EQ(kxtest::CodeOf([&] { Append(*c, 100000, childName); }), KXDB_INDEXCORRUPT);
        c->Destroy();
        EXPECT_TRUE(kxtest::ReadFileBytes(dataFile) == dataBefore) << "the data file changed";
    }
}

// A reference into another index's tree whose page is still cached with
// that index's (shorter) keys: the page is refused instead of being read
// with the wrong entry size.
TEST_F(DamagedIndexAppendTest, APageCachedForAnotherIndexIsRefused) {
    TKXDBCursor* c = Open();
    Buffer r(c->RecordSize());
    c->SetToBegin();
    ASSERT_EQ(c->GetNextRecord(r.data()), KXDB_READ_OK);  // the primary index's pages are cached
    const std::int32_t primaryRoot = c->TableManager()->GetIndexRootPage(kPrimaryIndex);
    c->SetActiveIndex(kNameIndex);
    TKXDBIndexTree tree = c->IndexTree();
    ASSERT_NE(tree.KeySize(), c->GetIndexDesc(kPrimaryIndex).KeySize);
    TKXDBPage* page = nullptr;
    EXPECT_EQ(kxtest::CodeOf([&] { tree.GetIndexPage(primaryRoot, page); }), KXDB_INDEXCORRUPT);
    EXPECT_EQ(page, nullptr);
    // The name index's own pages are read as before.
    ASSERT_TRUE(tree.GetIndexPage(childPage, page));
    EXPECT_EQ(page->KeySize(), tree.KeySize());
    tree.ReleasePage(page);
    c->Destroy();
}

}  // namespace damaged_index_append_test
}  // namespace
