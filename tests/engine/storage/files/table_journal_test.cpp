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
#include "support/journal_images.h"
#include "support/temp_dir.h"

using namespace kxdb;

namespace {
namespace table_journal_test {

constexpr std::int32_t kPage = 4096;

using Image = kxtest::JournalImage;
using kxtest::JournalImages;

// The records (offset, length) of the journal's write-out in file order.
std::vector<std::pair<std::int64_t, std::uint32_t>> JournalRecords(const std::string& journal) {
    std::vector<std::pair<std::int64_t, std::uint32_t>> records;
    for (const Image& image : JournalImages(journal))
        records.emplace_back(image.offset, static_cast<std::uint32_t>(image.bytes.size()));
    return records;
}

class TableJournalTest : public ::testing::Test {
public:
    // A fresh data file of three pages (or bytes bytes) and a write-out
    // begun on it.
    void Start(std::size_t bytes = 3 * kPage) {
        journal.reset();
        file.reset();
        dataName = dir.file("Noten.dat");
        original.resize(bytes);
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

// A commit announces its scattered units in ascending order; the journal
// takes the old bytes of close neighbours out of one read. With that read
// ahead on (a window larger than the whole file, and one smaller than two
// units) and off, the same writes leave the same records with the same old
// images, and a writer that dies after any number of its writes is rolled
// back to the file as it was.
TEST_F(TableJournalTest, BeforeImagesReadAheadAreTheImagesReadOneByOne) {
    constexpr std::int32_t kUnit = 640;
    constexpr std::int32_t kUnits = 120;
    struct Write {
        std::int32_t unit;
        std::int32_t length;       // bytes from the unit's start
        bool announced;            // announced with its bytes, or plain
    };
    const auto every = [](std::int32_t from, std::int32_t step, std::int32_t length, bool announced) {
        std::vector<Write> writes;
        for (std::int32_t u = from; u < kUnits; u += step) writes.push_back({u, length, announced});
        return writes;
    };
    struct Case {
        const char* name;
        std::vector<Write> writes;
    };
    const Case cases[] = {
        {"every third unit, plainly", every(1, 3, kUnit, false)},
        {"every fifth unit, announced with a few changed bytes", every(0, 5, kUnit, true)},
        {"every unit, announced", every(0, 1, kUnit, true)},
        {"units far apart", every(2, 40, kUnit, false)},
        {"descending", {{100, kUnit, false}, {90, kUnit, false}, {80, kUnit, true}, {3, kUnit, false}}},
        {"up to the old end, written again and beyond it",
         {{110, kUnit, true}, {112, kUnit, false}, {111, 2 * kUnit, false}, {119, 3 * kUnit, false},
          {113, kUnit, true}, {110, kUnit, false}}},
        {"part of a unit, then the rest of it and its neighbour",
         {{10, 100, false}, {12, kUnit, true}, {10, 2 * kUnit, false}, {11, kUnit, true}}},
    };
    const std::int32_t readAhead[] = {0, TKXDBTableJournal::kDefaultReadAheadBytes, 1000};
    struct RestoreReadAhead {
        std::int32_t bytes = TKXDBTableJournal::ReadAheadBytes();
        ~RestoreReadAhead() { TKXDBTableJournal::SetReadAheadBytes(bytes); }
    } restore;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto count = static_cast<std::int32_t>(c.writes.size());
        for (std::int32_t dieAfter : {count / 2, count}) {
            SCOPED_TRACE("dies after " + std::to_string(dieAfter) + " writes");
            std::vector<Image> first;
            for (std::int32_t ahead : readAhead) {
                SCOPED_TRACE("read ahead " + std::to_string(ahead));
                TKXDBTableJournal::SetReadAheadBytes(ahead);
                Start(static_cast<std::size_t>(kUnits) * kUnit);
                const std::int64_t takenBefore = TKXDBTableJournal::ReadAheadImages();
                std::string now = original;  // the file as written so far
                for (std::int32_t k = 0; k < dieAfter; ++k) {
                    const Write& w = c.writes[static_cast<std::size_t>(k)];
                    const std::int64_t offset = static_cast<std::int64_t>(w.unit) * kUnit;
                    const auto at = static_cast<std::size_t>(offset);
                    if (now.size() < at + static_cast<std::size_t>(w.length))
                        now.resize(at + static_cast<std::size_t>(w.length), '\0');
                    std::string bytes = now.substr(at, static_cast<std::size_t>(w.length));
                    for (std::size_t at = static_cast<std::size_t>(k % 7); at < bytes.size(); at += 97)
                        bytes[at] = static_cast<char>(bytes[at] + 1 + k);
                    if (w.announced)
                        AnnouncedWrite(offset, bytes);
                    else
                        PlainWrite(offset, bytes);
                    now.replace(at, bytes.size(), bytes);
                }
                EXPECT_EQ(kxtest::ReadFileBytes(dataName), now);
                const std::vector<Image> images = JournalImages(kxtest::ReadFileBytes(journal->JournalName()));
                EXPECT_EQ(images.empty(), dieAfter == 0);
                for (const Image& image : images) {
                    ASSERT_LE(image.offset + static_cast<std::int64_t>(image.bytes.size()),
                              static_cast<std::int64_t>(original.size()));
                    EXPECT_EQ(image.bytes, original.substr(static_cast<std::size_t>(image.offset), image.bytes.size()))
                        << "offset " << image.offset;
                }
                // Only a window that holds more than one unit serves the
                // scattered units.
                const std::int64_t taken = TKXDBTableJournal::ReadAheadImages() - takenBefore;
                if (ahead == 0) {
                    EXPECT_EQ(taken, 0);
                } else if (ahead == TKXDBTableJournal::kDefaultReadAheadBytes && c.writes.size() > 10 && dieAfter > 2) {
                    EXPECT_GT(taken, 0);
                }
                if (ahead == 0)
                    first = images;
                else
                    EXPECT_TRUE(images == first) << "the journal differs from the one read unit by unit";
                DieAndRecover();
                EXPECT_EQ(kxtest::ReadFileBytes(dataName), original);
            }
        }
    }
}

}  // namespace table_journal_test
}  // namespace
