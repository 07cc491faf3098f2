// An UPDATE of scattered rows of a journalled table: its commit's journal
// takes the old bytes of close neighbours out of one read ahead. With that
// read ahead on and off the statement leaves the same rows and the journal
// the same records with the same old images, and the images are the bytes
// the table's data file held before the statement.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/sql/sql_exec_fixture.h"
#include "engine/storage/files/data_file.h"
#include "engine/storage/files/table_journal.h"
#include "engine/storage/session/table_manager.h"
#include "support/journal_images.h"
#include "support/temp_dir.h"

using namespace kxdb;
using namespace kxtest;

namespace {
namespace update_journal_test {

using Image = JournalImage;

class UpdateJournal : public SqlExecFixture {
protected:
    void SetUp() override {
        SqlExecFixture::SetUp();
        // The tables lie in the database folder: they are journalled.
        UseOwnPrivateFolder();
    }

    // The one file in the database folder whose name begins with the
    // table's and ends in the extension.
    std::string TableFile(const std::string& table, const std::string& extension) {
        std::string found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(table + ".", 0) == 0 && entry.path().extension() == extension) {
                EXPECT_TRUE(found.empty()) << "two files: " << found << ", " << name;
                found = entry.path().string();
            }
        }
        EXPECT_FALSE(found.empty()) << table << extension;
        return found;
    }
};

TEST_F(UpdateJournal, ReadAheadBeforeImagesAreTheImagesReadOneByOne) {
    constexpr std::int32_t kRows = 3000;
    std::vector<SqlRow> rows;
    for (std::int32_t nr = 1; nr <= kRows; ++nr)
        rows.push_back({I(nr), S("Name " + std::to_string(nr * 7919 % kRows)), S(std::to_string(5 + nr % 10) + "a"),
                        I(nr % 13)});
    struct Case {
        const char* name;
        std::string where;
        bool scattered;  // rows with others between them: read ahead serves them
    };
    const Case cases[] = {
        {"every tenth row", "WHERE Klasse = '7a'", true},
        {"about every second row", "WHERE Fehltage > 6", true},
        {"a block of neighbours (one read)", "WHERE Nr BETWEEN 1200 AND 1500", false},
        {"every row (one read)", "", false},
    };
    struct RestoreReadAhead {
        std::int32_t bytes = TKXDBTableJournal::ReadAheadBytes();
        ~RestoreReadAhead() { TKXDBTableJournal::SetReadAheadBytes(bytes); }
    } restore;

    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Image> first;
        std::vector<std::string> firstRows;
        for (const std::int32_t ahead : {0, TKXDBTableJournal::kDefaultReadAheadBytes}) {
            SCOPED_TRACE("read ahead " + std::to_string(ahead));
            TKXDBTableJournal::SetReadAheadBytes(ahead);
            const std::string table = "Schueler" + std::to_string(++made);
            MakeTable(table, {{"Nr", "I"}, {"Name", "S200"}, {"Klasse", "S4"}, {"Fehltage", "I"}}, rows);
            // A cursor keeps the table open, and with it the journal file.
            TKXDBCursor* holder = TKXDBCursor::Create(*db);
            holder->SetTableName(table);
            holder->OpenCursor();
            const std::int64_t firstRecord = holder->TableManager()->DataFile().GetFirstBufferOffset();
            const std::string before = ReadFileBytes(TableFile(table, ".dat"));
            const std::int64_t takenBefore = TKXDBTableJournal::ReadAheadImages();

            ExecuteSql("UPDATE " + table + " SET Fehltage = Fehltage + 1, Name = 'geaendert' " + c.where);

            const std::int64_t taken = TKXDBTableJournal::ReadAheadImages() - takenBefore;
            // The records' old images; the headers (counts, change stamps)
            // differ from table to table and are left out.
            std::vector<Image> images;
            for (Image& image : JournalImages(ReadFileBytes(TableFile(table, ".jnl")), true))
                if (image.which == 0 && image.offset >= firstRecord) images.push_back(std::move(image));
            holder->Destroy();
            ASSERT_FALSE(images.empty());
            for (const Image& image : images) {
                ASSERT_LE(image.offset + static_cast<std::int64_t>(image.bytes.size()),
                          static_cast<std::int64_t>(before.size()));
                EXPECT_EQ(image.bytes, before.substr(static_cast<std::size_t>(image.offset), image.bytes.size()))
                    << "offset " << image.offset;
            }
            const std::vector<std::string> after = RecordRows(*db, table);
            if (ahead == 0) {
                EXPECT_EQ(taken, 0);
                first = images;
                firstRows = after;
            } else {
                if (c.scattered) {
                    EXPECT_GT(taken, 0) << "no image came from a read ahead";
                }
                EXPECT_TRUE(images == first) << "the journal differs from the one read unit by unit";
                EXPECT_EQ(after, firstRows);
            }
        }
    }
}

}  // namespace update_journal_test
}  // namespace
