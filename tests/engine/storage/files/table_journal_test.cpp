// The rollback journal of a table, on its own: a write announced with its
// new bytes puts only the bytes it changes into the journal (a few records
// instead of the whole unit), and a writer that dies after any of its
// writes leaves a journal that restores every byte of the file, also when
// a range is written again, or written plainly in between, in the same
// write-out.
#include "engine/storage/files/table_journal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/storage/files/engine_file.h"
#include "support/temp_dir.h"

using namespace kxdb;

namespace {
namespace table_journal_test {

constexpr std::int32_t kPage = 4096;

std::uint32_t Get32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// The records (offset, length) of the journal's write-out in file order.
std::vector<std::pair<std::int64_t, std::uint32_t>> JournalRecords(const std::string& journal) {
    std::vector<std::pair<std::int64_t, std::uint32_t>> records;
    if (journal.size() < static_cast<std::size_t>(KXDB_JOURNAL_HEADER_SIZE)) return records;
    const std::uint32_t nonce = Get32(journal, 56);
    std::size_t at = KXDB_JOURNAL_HEADER_SIZE;
    while (at + KXDB_JOURNAL_RECORD_HEADER_SIZE <= journal.size() && Get32(journal, at + 16) == nonce) {
        const std::uint32_t length = Get32(journal, at + 4);
        const std::int64_t offset =
            static_cast<std::int64_t>(Get32(journal, at + 8)) | (static_cast<std::int64_t>(Get32(journal, at + 12)) << 32);
        records.emplace_back(offset, length);
        at += KXDB_JOURNAL_RECORD_HEADER_SIZE + length;
    }
    return records;
}

class TableJournalTest : public ::testing::Test {
public:
    // A fresh data file of three pages and a write-out begun on it.
    void Start() {
        dataName = dir.file("Noten.dat");
        original.resize(3 * kPage);
        for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 31 + 7);
        kxtest::WriteFileBytes(dataName, original);
        file = std::make_unique<TKXDBEngineFile>(manager);
        file->SetFileName(dataName);
        file->Open();
        journal = std::make_unique<TKXDBTableJournal>(manager);
        journal->SetDataFileName(dataName);
        TKXDBEngineFile* files[TKXDBTableJournal::FileCount] = {file.get(), nullptr, nullptr};
        const std::uint32_t units[TKXDBTableJournal::FileCount] = {static_cast<std::uint32_t>(kPage), 0, 0};
        ASSERT_TRUE(journal->Begin(files, units, false));
    }

    // Page 2 of the original with the bytes at the positions changed.
    std::string Changed(const std::vector<std::int32_t>& positions) const {
        std::string page = original.substr(kPage, kPage);
        for (std::int32_t p : positions) page[static_cast<std::size_t>(p)] = static_cast<char>(~page[static_cast<std::size_t>(p)]);
        return page;
    }
    void AnnouncedWrite(std::int64_t offset, const std::string& bytes) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
        journal->SaveChange(0, *file, offset, static_cast<std::int32_t>(bytes.size()), p);
        journal->SaveBeforeAnnounced(0, *file, offset, static_cast<std::int32_t>(bytes.size()));
        file->WriteAt(offset, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }
    void PlainWrite(std::int64_t offset, const std::string& bytes) {
        journal->SaveBefore(0, *file, offset, static_cast<std::int32_t>(bytes.size()));
        file->WriteAt(offset, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }
    // The writer dies: its journal and files are left as they are; the next
    // open rolls the journal back.
    void DieAndRecover() {
        journal->CloseFile();
        file->Close();
        const std::string names[TKXDBTableJournal::FileCount] = {dataName, "", ""};
        EXPECT_EQ(TKXDBTableJournal::Recover(manager, dataName, names, true),
                  TKXDBTableJournal::TRecovery::RolledBack);
    }

    kxtest::TempDir dir;
    TKXDBEngineManager manager;
    std::string dataName;
    std::string original;
    std::unique_ptr<TKXDBEngineFile> file;
    std::unique_ptr<TKXDBTableJournal> journal;
};

TEST_F(TableJournalTest, AnAnnouncedWriteJournalsOnlyTheBytesItChangesAndIsRolledBackWhole) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> changed;  // positions in page 2
        std::size_t records;
    };
    std::vector<std::int32_t> tail;
    for (std::int32_t p = 2000; p < kPage; ++p) tail.push_back(p);
    const Case cases[] = {
        {"nothing changes", {}, 0},
        {"first byte", {0}, 1},
        {"last byte", {kPage - 1}, 1},
        {"two bytes close together", {100, 110}, 1},
        {"two bytes far apart", {100, 300}, 2},
        {"a count in the header and the back half", [&] {
             std::vector<std::int32_t> v = {1, 2};
             v.insert(v.end(), tail.begin(), tail.end());
             return v;
         }(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        const std::string page = Changed(c.changed);
        AnnouncedWrite(kPage, page);
        EXPECT_EQ(kxtest::ReadFileBytes(dataName).substr(kPage, kPage), page);

        const auto records = JournalRecords(kxtest::ReadFileBytes(journal->JournalName()));
        EXPECT_EQ(records.size(), c.records);
        std::size_t saved = 0;
        for (const auto& [offset, length] : records) {
            EXPECT_GE(offset, kPage);
            EXPECT_LE(offset + length, 2 * kPage);
            saved += length;
        }
        // Every changed byte is saved; equal bytes only where they join two
        // changed ones or fill a word.
        for (std::int32_t p : c.changed) {
            bool covered = false;
            for (const auto& [offset, length] : records)
                covered = covered || (kPage + p >= offset && kPage + p < offset + length);
            EXPECT_TRUE(covered) << "byte " << p;
        }
        EXPECT_LE(saved, c.changed.size() + 40 * records.size());

        DieAndRecover();
        EXPECT_EQ(kxtest::ReadFileBytes(dataName), original);
    }
}

// A range written once as announced and once more plainly, or written
// plainly in part before its announced write: whatever came first, the
// rollback brings back the bytes of before the write-out.
TEST_F(TableJournalTest, RangesWrittenAgainInOneWriteOutAreRolledBackToTheirFirstBytes) {
    struct Case {
        const char* name;
        std::function<void(TableJournalTest&)> writes;
    };
    const Case cases[] = {
        {"announced, then plainly with other changes",
         [](TableJournalTest& t) {
             t.AnnouncedWrite(kPage, t.Changed({100}));
             t.PlainWrite(kPage, t.Changed({3000}));
         }},
        {"announced twice with other changes",
         [](TableJournalTest& t) {
             t.AnnouncedWrite(kPage, t.Changed({100}));
             t.AnnouncedWrite(kPage, t.Changed({100, 3000}));
             t.AnnouncedWrite(kPage, t.Changed({5}));
         }},
        {"part written plainly between announcement and write",
         [](TableJournalTest& t) {
             const std::string page = t.Changed({100});
             const auto* p = reinterpret_cast<const std::uint8_t*>(page.data());
             t.journal->SaveChange(0, *t.file, kPage, kPage, p);
             t.PlainWrite(kPage + 50, std::string(200, 'x'));
             t.journal->SaveBeforeAnnounced(0, *t.file, kPage, kPage);
             t.file->WriteAt(kPage, page.data(), kPage);
         }},
        {"announced over two pages, then a page and the end cut",
         [](TableJournalTest& t) {
             std::string two = t.Changed({7}) + t.original.substr(2 * kPage, kPage);
             two[kPage + 9] = 'z';
             t.AnnouncedWrite(kPage, two);
             t.PlainWrite(2 * kPage, std::string(kPage, 'y'));
             t.journal->SaveBefore(0, *t.file, kPage + 10, 0);
             t.file->Seek(0, kPage + 10);
             const std::uint8_t none = 0;
             t.file->WriteBuffer(&none, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        c.writes(*this);
        EXPECT_NE(kxtest::ReadFileBytes(dataName), original);
        DieAndRecover();
        EXPECT_EQ(kxtest::ReadFileBytes(dataName), original);
    }
}

}  // namespace table_journal_test
}  // namespace
