// Damaged table files, as a table folder copied between machines brings
// them: what the open of a table refuses is never called sound by verify,
// verify stays within a bounded log (one line per finding up to a limit,
// then their count) and the files' size whatever a header says, a repair
// either mends the table so that it opens or says that it cannot, and a BLOB
// file of another table is refused instead of showing its memos.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_fixture.h"
#include "engine/storage/files/blob_file.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;

namespace {
namespace damaged_table_files_test {

constexpr std::int32_t kNr = 1;
constexpr std::int32_t kName = 2;
constexpr std::int32_t kNotiz = 3;
constexpr std::int32_t kBlockSize = 64;
// The most findings a run lists one by one.
constexpr std::size_t kListedFindings = 100;

struct RunResult {
    bool ok = false;
    std::uint16_t raised = 0;
    std::vector<std::string> lines;
    bool Has(const std::string& prefix) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    std::string Text() const {
        std::string all;
        for (const auto& l : lines) all += l + "\n";
        return all;
    }
};

class DamagedTableFilesTest : public kxtest::CursorFixture {
protected:
    void MakeTable(const std::string& name) {
        TKXDBTableDefinition def = kxtest::MakeTableDefinition(
            {{"Nr", kxftInteger}, {"Name", kxftString, 20}, {"Notiz", kxftBLOB, 0, kxstMemo}},
            {{"NachName", {kName}}}, {"", {kNr}, true});
        def.BlobBlockSize = kBlockSize;
        def.IndexPageSize = 1024;
        CreateTable(name, def);
    }

    TKXDBCursor* Open(const std::string& name) {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(name);
        c->OpenCursor();
        return c;
    }

    // Pupils 1..count, each with a memo of its own text.
    void Fill(const std::string& name, int count, const std::string& memoPrefix) {
        TKXDBCursor* c = Open(name);
        for (std::int32_t nr = 1; nr <= count; ++nr) {
            std::vector<std::uint8_t> rec(c->RecordSize(), 0);
            c->InitRecord(rec.data());
            const std::string who = "Kind" + std::to_string(nr);
            c->SetFieldData(kNr, rec.data(), &nr);
            c->SetFieldData(kName, rec.data(), who.c_str());
            const std::string memo = memoPrefix + std::string(static_cast<std::size_t>(nr * 20), 'x');
            std::uint32_t size = 0;
            c->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_WRITE, false, true, size);
            c->PutBlob(kNotiz, rec.data(), 0, memo.data(), static_cast<std::uint32_t>(memo.size()), false);
            c->AppendRecord(rec.data(), false, true);
        }
        c->Destroy();
    }

    // Memo texts in primary-index order.
    std::vector<std::string> Memos(const std::string& name) {
        std::vector<std::string> memos;
        TKXDBCursor* c = Open(name);
        std::vector<std::uint8_t> rec(c->RecordSize(), 0);
        c->SetToBegin();
        while (c->GetNextRecord(rec.data()) == 0) {
            std::uint32_t size = 0;
            c->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_READ, false, false, size);
            std::string text(size, '\0');
            std::uint32_t read = 0;
            c->GetBlob(kNotiz, rec.data(), 0, text.data(), size, read, false);
            c->FreeBlob(kNotiz, rec.data(), false);
            memos.push_back(text.substr(0, read));
        }
        c->Destroy();
        return memos;
    }

    std::uint16_t OpenError(const std::string& name) {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(name);
        const std::uint16_t code = kxtest::CodeOf([&] { c->OpenCursor(); });
        c->Destroy();
        return code;
    }

    RunResult Run(const std::string& name, bool verifyOnly) {
        RunResult r;
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(name);
        c->SetExclusive(true);
        c->OnLog = [&](const std::string& line) { r.lines.push_back(line); };
        r.raised = kxtest::CodeOf([&] { r.ok = c->RepairTable(verifyOnly); });
        c->Destroy();
        return r;
    }

    std::string File(const std::string& name, const char* ext) const { return dir.file(name + ext); }
    static void Patch(const std::string& path, std::size_t at, const std::function<void(std::uint8_t*)>& edit) {
        std::string bytes = kxtest::ReadFileBytes(path);
        edit(reinterpret_cast<std::uint8_t*>(bytes.data() + at));
        kxtest::WriteFileBytes(path, bytes);
    }
};

// ---------------------------------------------------------------------------
// Header bytes: open, verify and repair agree

TEST_F(DamagedTableFilesTest, EachFlippedHeaderByteIsRefusedOrReportedWithinBoundedLogs) {
    MakeTable("Schueler");
    Fill("Schueler", 3, "eigen");
    const std::string files[] = {File("Schueler", ".dat"), File("Schueler", ".idx"), File("Schueler", ".blb")};
    std::vector<std::string> sound;
    for (const auto& f : files) sound.push_back(kxtest::ReadFileBytes(f));
    ASSERT_TRUE(Run("Schueler", true).ok);

    struct Area {
        const char* what;
        int file;
        std::size_t from, to;
        std::vector<std::uint8_t> flips;
    };
    // Every byte the headers use (their reserved bytes hold nothing but the
    // table identity), the leading part of the secondary index's descriptor
    // (name, flags, key fields, key size).
    const std::vector<std::uint8_t> both{0xFF, 0x01};
    const std::vector<std::uint8_t> all{0xFF};
    const Area areas[] = {
        {"data header", 0, 0, 198, both},
        {"data header identity", 0, 504, 512, all},
        // Type, subtype, sizes, decimals and offset of each field.
        {"first field's layout", 0, 512 + 164, 512 + 176, both},
        {"second field's layout", 0, 512 + 768 + 164, 512 + 768 + 176, both},
        {"BLOB field's layout", 0, 512 + 2 * 768 + 164, 512 + 2 * 768 + 176, both},
        {"index header", 1, 0, 512, all},
        {"secondary index descriptor", 1, 512 + kIndexDescriptorSize, 512 + kIndexDescriptorSize + 128, all},
        {"BLOB header", 2, 0, 34, all},
        {"BLOB header identity", 2, 504, 512, all},
    };
    int refused = 0;
    for (const Area& area : areas) {
        for (std::size_t at = area.from; at < area.to; ++at) {
            for (const std::uint8_t flip : area.flips) {
                SCOPED_TRACE(std::string(area.what) + " byte " + std::to_string(at) + " xor " + std::to_string(flip));
                for (int i = 0; i < 3; ++i) kxtest::WriteFileBytes(files[i], sound[static_cast<std::size_t>(i)]);
                Patch(files[area.file], at, [flip](std::uint8_t* p) { *p ^= flip; });
                const std::uint16_t openCode = OpenError("Schueler");
                const RunResult v = Run("Schueler", true);
                // Start and end line, the listed findings and their count.
                EXPECT_LE(v.lines.size(), kListedFindings + 3) << v.Text();
                if (openCode != 0) {
                    ++refused;
                    EXPECT_FALSE(v.raised == 0 && v.ok) << "open refused with " << openCode << ", verify:\n"
                                                        << v.Text();
                }
                // Verify changes nothing.
                EXPECT_EQ(kxtest::ReadFileBytes(files[0]).size(), sound[0].size());
            }
        }
    }
    EXPECT_GT(refused, 50);
}

TEST_F(DamagedTableFilesTest, RepairMendsWhatOpenRefusesOrSaysItCannot) {
    MakeTable("Schueler");
    Fill("Schueler", 3, "eigen");
    const std::string data = File("Schueler", ".dat");
    const std::string blob = File("Schueler", ".blb");
    const std::string soundData = kxtest::ReadFileBytes(data);
    const std::string soundIndex = kxtest::ReadFileBytes(File("Schueler", ".idx"));
    const std::string soundBlob = kxtest::ReadFileBytes(blob);
    struct Case {
        const char* what;
        std::string file;
        std::size_t at;
        std::uint32_t value;
        const char* verifyLine;
    };
    const Case cases[] = {
        {"locale id nobody has", data, 189, 0xDEAD, "Invalid locale id 57005 in table header"},
        {"slot count far beyond the file", data, 29, 0x7FFFFF00, "Physical record count not correct"},
        {"next free record beyond the file", data, 25, 0x10000, "Invalid next free record pointer"},
        {"free BLOB block beyond the file", blob, 25, 0x10000, "Invalid free BLOB block pointer in header"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        kxtest::WriteFileBytes(data, soundData);
        kxtest::WriteFileBytes(File("Schueler", ".idx"), soundIndex);
        kxtest::WriteFileBytes(blob, soundBlob);
        Patch(k.file, k.at, [&](std::uint8_t* p) { PutLE32(p, k.value); });
        EXPECT_NE(OpenError("Schueler"), 0);

        const RunResult v = Run("Schueler", true);
        EXPECT_EQ(v.raised, 0);
        EXPECT_FALSE(v.ok);
        EXPECT_TRUE(v.Has(k.verifyLine)) << v.Text();
        EXPECT_LE(v.lines.size(), 12u) << v.Text();

        const RunResult r = Run("Schueler", false);
        EXPECT_EQ(r.raised, 0);
        EXPECT_TRUE(r.Has(std::string(k.verifyLine) + ", error fixed")) << r.Text();
        // Mended: the table opens, every memo is its own, verify is content.
        ASSERT_EQ(OpenError("Schueler"), 0) << r.Text();
        const std::vector<std::string> memos = Memos("Schueler");
        ASSERT_EQ(memos.size(), 3u);
        for (std::size_t i = 0; i < memos.size(); ++i) EXPECT_EQ(memos[i].rfind("eigen", 0), 0u);
        const RunResult after = Run("Schueler", true);
        EXPECT_TRUE(after.ok) << after.Text();
    }
}

TEST_F(DamagedTableFilesTest, AHugeSlotCountCostsOneLineNotOnePerSlot) {
    MakeTable("Schueler");
    Fill("Schueler", 3, "eigen");
    const std::string data = File("Schueler", ".dat");
    // Every record slot damaged as well: far more findings than are listed.
    TKXDBCursor* c = Open("Schueler");
    const std::uint16_t recordSize = c->RecordSize();
    c->Destroy();
    const std::size_t first = 512 + 768 * 3;
    std::string bytes = kxtest::ReadFileBytes(data);
    bytes += std::string(static_cast<std::size_t>(recordSize) * 400, '\x7f');
    kxtest::WriteFileBytes(data, bytes);
    Patch(data, 29, [](std::uint8_t* p) { PutLE32(p, 0x7FFFFFF0); });
    ASSERT_EQ((bytes.size() - first) % recordSize, 0u);

    const RunResult v = Run("Schueler", true);
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(v.lines.size(), kListedFindings + 3) << v.Text();
    // The count of the rest stands before the closing line.
    const std::string& count = v.lines[v.lines.size() - 2];
    EXPECT_NE(count.find(" further findings not listed"), std::string::npos) << count;
    EXPECT_GT(std::stoll(count), 300);
}

// ---------------------------------------------------------------------------
// A BLOB file of another table

class ForeignBlobFileTest : public DamagedTableFilesTest {
protected:
    // Two tables of one layout filled the same way: their BLOB chains lie
    // at the same blocks with the same stamps; only the texts differ.
    void SetUp() override {
        DamagedTableFilesTest::SetUp();
        MakeTable("Schueler");
        MakeTable("Ehemalige");
        Fill("Schueler", 3, "eigen");
        Fill("Ehemalige", 3, "fremd");
    }
    void CopyForeignBlobFile() {
        kxtest::WriteFileBytes(File("Schueler", ".blb"), kxtest::ReadFileBytes(File("Ehemalige", ".blb")));
    }
    // As a table made before the identity was kept: zero in both headers.
    void ForgetIdentity(const std::string& name) {
        Patch(File(name, ".dat"), 504, [](std::uint8_t* p) { std::memset(p, 0, 8); });
        Patch(File(name, ".blb"), KXDB_BLOBHDR_TABLE_IDENTITY, [](std::uint8_t* p) { std::memset(p, 0, 8); });
    }
};

TEST_F(ForeignBlobFileTest, IsRefusedAtOpenReportedByVerifyAndNotMendedByRepair) {
    const std::string ownBlob = kxtest::ReadFileBytes(File("Schueler", ".blb"));
    CopyForeignBlobFile();
    EXPECT_EQ(OpenError("Schueler"), KXDB_HEADERCORRUPT);

    const RunResult v = Run("Schueler", true);
    EXPECT_EQ(v.raised, 0);
    EXPECT_FALSE(v.ok);
    EXPECT_TRUE(v.Has("BLOB file belongs to another table")) << v.Text();

    const RunResult r = Run("Schueler", false);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.Has("BLOB file belongs to another table, error cannot be fixed")) << r.Text();
    EXPECT_EQ(OpenError("Schueler"), KXDB_HEADERCORRUPT);

    // The table's own BLOB file put back: its memos are there again.
    kxtest::WriteFileBytes(File("Schueler", ".blb"), ownBlob);
    ASSERT_EQ(OpenError("Schueler"), 0);
    const std::vector<std::string> memos = Memos("Schueler");
    ASSERT_EQ(memos.size(), 3u);
    for (const auto& m : memos) EXPECT_EQ(m.rfind("eigen", 0), 0u) << m;
}

TEST_F(ForeignBlobFileTest, OwnFilesAndTablesWithoutIdentityStillOpen) {
    const std::string ownBlob = kxtest::ReadFileBytes(File("Schueler", ".blb"));
    // Each table of this engine knows its identity, and they differ.
    const std::string a = kxtest::ReadFileBytes(File("Schueler", ".dat")).substr(504, 8);
    const std::string b = kxtest::ReadFileBytes(File("Ehemalige", ".dat")).substr(504, 8);
    EXPECT_NE(a, std::string(8, '\0'));
    EXPECT_NE(a, b);
    EXPECT_EQ(ownBlob.substr(KXDB_BLOBHDR_TABLE_IDENTITY, 8), a);

    // A sound old table (no identity in either file) opens and reads.
    ForgetIdentity("Schueler");
    ASSERT_EQ(OpenError("Schueler"), 0);
    EXPECT_EQ(Memos("Schueler").front().rfind("eigen", 0), 0u);
    EXPECT_TRUE(Run("Schueler", true).ok);
}

TEST_F(ForeignBlobFileTest, WithoutIdentityAStampTheTableNeverGaveIsReported) {
    // The other table wrote more memos: its chains carry higher stamps.
    {
        TKXDBCursor* c = Open("Ehemalige");
        std::vector<std::uint8_t> rec(c->RecordSize(), 0);
        for (int round = 0; round < 3; ++round) {
            c->SetToBegin();
            while (c->GetNextRecord(rec.data()) == 0) {
                ASSERT_EQ(c->GetCurRecord(rec.data(), true), 0);
                std::uint32_t size = 0;
                const std::string memo = "fremd" + std::to_string(round);
                c->OpenBlob(kNotiz, rec.data(), KXDB_BLOB_OPEN_WRITE, false, true, size);
                c->TruncateBlob(kNotiz, rec.data(), 0, false);
                c->PutBlob(kNotiz, rec.data(), 0, memo.data(), static_cast<std::uint32_t>(memo.size()), false);
                c->ModifyRecord(rec.data(), true, false);
            }
        }
        c->Destroy();
    }
    ForgetIdentity("Schueler");
    ForgetIdentity("Ehemalige");
    CopyForeignBlobFile();
    const RunResult v = Run("Schueler", true);
    EXPECT_FALSE(v.ok);
    EXPECT_TRUE(v.Has("Invalid BLOB offset in BLOB file for physical record # ") ||
                v.Has("Invalid next available BLOB stamp of "))
        << v.Text();
}

}  // namespace damaged_table_files_test
}  // namespace
