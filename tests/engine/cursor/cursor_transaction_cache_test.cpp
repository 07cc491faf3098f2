// A transaction keeps the pages it changes in the index cache until the
// commit. When it changes more pages than the cache holds, the cache still
// keeps a quarter of its pages clean: the pages of the index the program
// searches by stay cached instead of being read again for every record.
//
// The table "Schueler" has small index pages (1 KB) and a 32 KB index cache;
// changing the names of every third of 3,000 records changes far more than
// 32 pages of the name index.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/files/record_format.h"
#include "engine/storage/maintenance/definition_checks.h"
#include "support/cursor_fields.h"

using namespace kxdb;
using kxtest::SetInt;
using kxtest::SetStr;

namespace {
namespace cursor_transaction_cache_test {

using Buffer = std::vector<std::uint8_t>;

constexpr std::int32_t kCacheRows = 3000;
constexpr std::int32_t kIndexCacheBytes = 32 * 1024;

class TransactionCacheTest : public kxtest::CursorFixture {
protected:
    void SetUp() override {
        kxtest::CursorFixture::SetUp();
        engine.SetMaxTableIndexBufferSize(kIndexCacheBytes);
        TKXDBTableDefinition def = kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Name", kxftString, 30}},
                                                               {{"NachName", {2}}}, {"", {1}});
        def.IndexPageSize = kMinIndexPageSize;
        CreateTable("Schueler", def);
    }

    static std::string NameOf(std::int32_t nr, int round) {
        return "N" + std::to_string((nr * 7919 + round * 104729) % 100003);
    }

    static void Add(TKXDBCursor& c, std::int32_t nr) {
        Buffer r(c.RecordSize());
        c.InitRecord(r.data());
        SetInt(c, r.data(), 1, nr);
        SetStr(c, r.data(), 2, NameOf(nr, 0));
        c.AppendRecord(r.data(), true, true);
    }

    static void Rename(TKXDBCursor& c, std::int32_t nr) {
        Buffer key(c.RecordSize());
        c.InitRecord(key.data());
        SetInt(c, key.data(), 1, nr);
        ASSERT_TRUE(c.Find(false, key.data(), 1, false, 0, nullptr));
        Buffer r(c.RecordSize());
        ASSERT_EQ(c.GetCurRecord(r.data(), false), KXDB_READ_OK);
        ASSERT_EQ(c.GetCurRecord(r.data(), true), KXDB_READ_OK);
        SetStr(c, r.data(), 2, NameOf(nr, 1));
        c.ModifyRecord(r.data(), true, false);
    }
};

TEST_F(TransactionCacheTest, PagesOfTheSearchedIndexStayCachedWhileATransactionChangesManyPages) {
    TKXDBCursor& c = *OpenTableCursor("Schueler");
    for (std::int32_t nr = 1; nr <= kCacheRows; ++nr) Add(c, nr);
    c.SwitchIndex(0);
    TKXDBIndexFile& index = c.TableManager()->IndexFile();
    const auto root = static_cast<std::uint32_t>(c.TableManager()->GetIndexRootPage(0));
    ASSERT_GT(root, 0u);

    db->StartTransaction();
    int rootMissing = 0;
    for (std::int32_t nr = 1; nr <= kCacheRows; nr += 3) {
        Rename(c, nr);
        if (index.FindCachedBuffer(root) == nullptr) ++rootMissing;
    }
    EXPECT_GT(index.WriteListCount(), kIndexCacheBytes / 1024)
        << "the transaction changed more pages than the cache holds";
    EXPECT_GE(index.CachedBufferCount() - index.WriteListCount(), index.ReserveCount());
    EXPECT_EQ(rootMissing, 0) << "the root of the searched index left the cache";
    db->Commit(false);

    // Every change is there, in both indexes.
    for (std::int32_t nr = 1; nr <= kCacheRows; nr += 3) {
        Buffer key(c.RecordSize());
        c.InitRecord(key.data());
        SetInt(c, key.data(), 1, nr);
        Buffer r(c.RecordSize());
        ASSERT_TRUE(c.Find(false, key.data(), 1, false, 0, r.data())) << nr;
        EXPECT_EQ(kxtest::Str(c, r.data(), 2), NameOf(nr, 1)) << nr;
    }
    c.SwitchIndex(1);
    Buffer r(c.RecordSize());
    std::int32_t seen = 0;
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == KXDB_READ_OK) ++seen;
    EXPECT_EQ(seen, kCacheRows);
}

}  // namespace cursor_transaction_cache_test
}  // namespace
