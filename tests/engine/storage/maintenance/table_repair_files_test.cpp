// The BLOB chain check of verify and repair on its own: each kind of chain
// damage gives its exact lines in verify mode (which changes no byte of the
// file) and in repair mode, after which the mended chain checks sound; a
// block that another chain of the same run already holds is refused; the
// upgrade flag restamps a first block instead of dropping the chain.
#include "engine/storage/maintenance/table_repair_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/containers.h"
#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_fixture.h"
#include "engine/storage/files/blob_file.h"
#include "engine/storage/session/table_manager.h"
#include "support/temp_dir.h"

using namespace kxdb;

namespace {
namespace table_repair_files_test {

constexpr std::int32_t kBlockSize = 64;  // 46 data bytes per block
constexpr std::int32_t kMemo = 2;
const std::string kMemoText(120, 'm');   // blocks 1, 2, 3 of record 1

std::size_t BlockOffset(std::int32_t block) { return 512 + static_cast<std::size_t>(block - 1) * kBlockSize; }

class BlobChainCheckTest : public kxtest::CursorFixture {
public:
    // A table whose record 1 holds a memo of three blocks (1, 2, 3).
    void MakeTable(const std::string& name) {
        TKXDBTableDefinition def =
            kxtest::MakeTableDefinition({{"Nr", kxftInteger}, {"Notiz", kxftBLOB, 0, kxstMemo}}, {}, {"", {1}, true});
        def.BlobBlockSize = kBlockSize;
        CreateTable(name, def);
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(name);
        c->OpenCursor();
        std::vector<std::uint8_t> rec(c->RecordSize(), 0);
        c->InitRecord(rec.data());
        const std::int32_t nr = 1;
        c->SetFieldData(1, rec.data(), &nr);
        std::uint32_t size = 0;
        c->OpenBlob(kMemo, rec.data(), KXDB_BLOB_OPEN_WRITE, false, true, size);
        c->PutBlob(kMemo, rec.data(), 0, kMemoText.data(), static_cast<std::uint32_t>(kMemoText.size()), false);
        c->AppendRecord(rec.data(), false, true);
        c->Destroy();
    }

    std::string BlobFile(const std::string& name) const { return dir.file(name + ".blb"); }

    void PatchBlob(const std::string& name, std::size_t offset, const std::function<void(std::uint8_t*)>& edit) {
        std::string bytes = kxtest::ReadFileBytes(BlobFile(name));
        edit(reinterpret_cast<std::uint8_t*>(bytes.data() + offset));
        kxtest::WriteFileBytes(BlobFile(name), bytes);
    }

    std::int32_t StampOfBlock1(const std::string& name) {
        const std::string bytes = kxtest::ReadFileBytes(BlobFile(name));
        return GetLEInt32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + BlockOffset(1) + KXDB_BLOCK_STAMP);
    }

    TKXDBCursor* OpenExclusive(const std::string& name, std::vector<std::string>& lines) {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(name);
        c->SetExclusive(true);
        c->OpenCursor();
        c->OnLog = [&lines](const std::string& line) { lines.push_back(line); };
        return c;
    }

    // One check of the chain at ref with a fresh set of seen blocks.
    static bool Check(TKXDBCursor& c, bool verifyOnly, std::int32_t& ref, std::int32_t stamp, bool upgrade = false) {
        TKXDBSparseBitmap seen;
        TKXDBBlobChainCheck check(*c.TableManager(), c, seen, c.ErrorItems());
        return check.Check(verifyOnly, ref, upgrade, 1, 1, stamp);
    }
};

TEST_F(BlobChainCheckTest, SoundChainAndNoChainAreSoundWithoutLines) {
    MakeTable("Gut");
    const std::int32_t stamp = StampOfBlock1("Gut");
    std::vector<std::string> lines;
    TKXDBCursor* c = OpenExclusive("Gut", lines);
    for (bool verifyOnly : {true, false}) {
        std::int32_t ref = 1;
        EXPECT_TRUE(Check(*c, verifyOnly, ref, stamp));
        EXPECT_EQ(ref, 1);
        std::int32_t none = 0;
        EXPECT_TRUE(Check(*c, verifyOnly, none, 12345));
    }
    EXPECT_TRUE(lines.empty());
    c->Destroy();
}

struct ChainDamage {
    std::string name;
    std::function<void(BlobChainCheckTest&, const std::string&)> damage;
    std::int32_t ref;         // the reference the record holds
    std::int32_t stampDelta;  // added to the chain's stamp as the record's
    std::vector<std::string> verifyLines;
    std::vector<std::string> repairLines;
    std::int32_t refAfterRepair;
};

TEST_F(BlobChainCheckTest, EachDamageGivesItsLinesAndRepairMendsTheChain) {
    const std::string tail = "physical record # 1 (logical record ID of 1)";
    const std::string fixed = tail + ", error fixed";
    const std::vector<ChainDamage> cases = {
        {"reference beyond the block count", nullptr, 99, 0,
         {"Invalid BLOB offset in BLOB file for " + tail},
         {"Invalid BLOB offset in BLOB file for " + fixed}, 0},
        {"negative reference", nullptr, -1, 0,
         {"Invalid BLOB offset in BLOB file for " + tail},
         {"Invalid BLOB offset in BLOB file for " + fixed}, 0},
        {"first block of another stamp", nullptr, 1, 1,
         {"Invalid BLOB offset in BLOB file for " + tail},
         {"Invalid BLOB offset in BLOB file for " + fixed}, 0},
        {"middle block with too few used bytes",
         [](BlobChainCheckTest& t, const std::string& n) {
             t.PatchBlob(n, BlockOffset(2) + KXDB_BLOCK_USED, [](std::uint8_t* p) { PutLE16(p, 10); });
         },
         1, 0,
         // Verify counts what the blocks say: the chain then seems to go on
         // beyond its last block.
         {"Invalid block size in BLOB file for " + tail, "Invalid block size in BLOB file for " + tail,
          "Invalid intra-block pointer in BLOB file for " + tail, "BLOB size mismatch in BLOB file for " + tail},
         {"Invalid block size in BLOB file for " + fixed}, 1},
        {"next link beyond the block count",
         [](BlobChainCheckTest& t, const std::string& n) {
             t.PatchBlob(n, BlockOffset(1) + KXDB_BLOCK_NEXT, [](std::uint8_t* p) { PutLE32(p, 99); });
         },
         1, 0,
         {"Invalid intra-block pointer in BLOB file for " + tail, "BLOB size mismatch in BLOB file for " + tail},
         {"Invalid intra-block pointer in BLOB file for " + fixed, "BLOB size mismatch in BLOB file for " + fixed},
         1},
        {"next link back to the first block",
         [](BlobChainCheckTest& t, const std::string& n) {
             t.PatchBlob(n, BlockOffset(2) + KXDB_BLOCK_NEXT, [](std::uint8_t* p) { PutLE32(p, 1); });
         },
         1, 0,
         {"Recursive intra-block pointer in BLOB file for " + tail, "BLOB size mismatch in BLOB file for " + tail},
         {"Recursive intra-block pointer in BLOB file for " + fixed, "BLOB size mismatch in BLOB file for " + fixed},
         1},
    };
    for (const ChainDamage& dc : cases) {
        SCOPED_TRACE(dc.name);
        const std::string name = "T" + std::to_string(&dc - cases.data());
        MakeTable(name);
        const std::int32_t stamp = StampOfBlock1(name) + dc.stampDelta;
        if (dc.damage) dc.damage(*this, name);
        const std::string damaged = kxtest::ReadFileBytes(BlobFile(name));

        // Verify: the findings, the reference left alone, no byte changed.
        std::vector<std::string> lines;
        TKXDBCursor* c = OpenExclusive(name, lines);
        std::int32_t ref = dc.ref;
        EXPECT_FALSE(Check(*c, true, ref, stamp));
        EXPECT_EQ(ref, dc.ref);
        EXPECT_EQ(lines, dc.verifyLines);
        c->Destroy();
        EXPECT_EQ(kxtest::ReadFileBytes(BlobFile(name)), damaged);

        // Repair: the findings with "error fixed", then the mended chain
        // (as far as it still is one) checks sound.
        lines.clear();
        c = OpenExclusive(name, lines);
        ref = dc.ref;
        EXPECT_FALSE(Check(*c, false, ref, stamp));
        EXPECT_EQ(ref, dc.refAfterRepair);
        EXPECT_EQ(lines, dc.repairLines);
        lines.clear();
        EXPECT_TRUE(Check(*c, true, ref, stamp));
        EXPECT_TRUE(lines.empty()) << lines.front();
        c->Destroy();
    }
}

TEST_F(BlobChainCheckTest, BlocksHeldByAnEarlierChainOfTheRunAreRefused) {
    MakeTable("Doppelt");
    const std::int32_t stamp = StampOfBlock1("Doppelt");
    std::vector<std::string> lines;
    TKXDBCursor* c = OpenExclusive("Doppelt", lines);
    for (bool verifyOnly : {true, false}) {
        SCOPED_TRACE(verifyOnly ? "verify" : "repair");
        lines.clear();
        TKXDBSparseBitmap seen;
        TKXDBBlobChainCheck check(*c->TableManager(), *c, seen, c->ErrorItems());
        std::int32_t first = 1;
        EXPECT_TRUE(check.Check(verifyOnly, first, false, 1, 1, stamp));
        // A second record naming the same chain.
        std::int32_t second = 1;
        EXPECT_FALSE(check.Check(verifyOnly, second, false, 2, 2, stamp));
        EXPECT_EQ(second, verifyOnly ? 1 : 0);
        const std::string tail = std::string("physical record # 2 (logical record ID of 2)") +
                                 (verifyOnly ? "" : ", error fixed");
        EXPECT_EQ(lines, std::vector<std::string>{"Invalid BLOB offset in BLOB file for " + tail});
    }
    c->Destroy();
}

TEST_F(BlobChainCheckTest, UpgradeRestampsTheFirstBlockInRepairModeOnly) {
    MakeTable("Stempel");
    const std::int32_t newStamp = StampOfBlock1("Stempel") + 7;
    std::vector<std::string> lines;
    TKXDBCursor* c = OpenExclusive("Stempel", lines);
    std::int32_t ref = 1;
    EXPECT_FALSE(Check(*c, true, ref, newStamp, true)) << "verify never restamps";
    EXPECT_EQ(lines.size(), 1u);
    lines.clear();
    EXPECT_TRUE(Check(*c, false, ref, newStamp, true));
    EXPECT_EQ(ref, 1);
    EXPECT_TRUE(Check(*c, true, ref, newStamp));
    EXPECT_TRUE(lines.empty());
    // The new stamp is a change of the block that a flush writes out.
    c->FlushBuffers(true, false, true, true, true);
    c->Destroy();
    EXPECT_EQ(StampOfBlock1("Stempel"), newStamp);
}

}  // namespace table_repair_files_test
}  // namespace
