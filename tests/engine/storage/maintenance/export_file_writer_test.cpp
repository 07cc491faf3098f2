// The export's file writer: the file appears under its name only when it is
// committed and then holds exactly the text given (values, delimiters, CR LF
// line ends, also across the 64 KiB buffer); a writer that is not committed
// leaves no file of its own behind and an older file as it was; a target
// whose folder is missing raises its system error with the name.
#include "engine/storage/maintenance/export_file_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

namespace kxdb {
namespace {

// The names of the files in the folder.
std::vector<std::string> Names(const kxtest::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(ExportFileWriterTest, ACommittedFileHoldsExactlyTheLinesAndNothingElseRemains) {
    kxtest::TempDir dir;
    const std::string path = dir.file("out.txt");
    kxtest::WriteFileBytes(path, "older text");
    // Values of sizes that make the buffer flush at different places, one
    // of them larger than the buffer itself.
    const std::vector<std::size_t> sizes = {10, 65000, 530, 1, 70000, 65533, 0, 12};
    std::string expected;
    {
        TKXDBExportFileWriter writer(path, {}, ';');
        writer.Open();
        EXPECT_EQ(kxtest::ReadFileBytes(path), "older text");  // untouched while the export runs
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const std::string value(sizes[i], static_cast<char>('a' + i));
            const bool last = i % 3 == 2 || i + 1 == sizes.size();
            writer.PutValue(value, last);
            expected += value + (last ? "\r\n" : ";");
        }
        writer.Commit();
    }
    EXPECT_EQ(kxtest::ReadFileBytes(path), expected);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.txt"});
}

TEST(ExportFileWriterTest, AWriterThatIsNotCommittedLeavesTheOlderFileAndNoTemporaryFile) {
    kxtest::TempDir dir;
    const std::string path = dir.file("out.txt");
    for (const bool older : {true, false}) {
        SCOPED_TRACE(older ? "with an older file" : "without an older file");
        if (older) kxtest::WriteFileBytes(path, "older text");
        {
            TKXDBExportFileWriter writer(path, {}, ',');
            writer.Open();
            ASSERT_FALSE(writer.TempName().empty());
            EXPECT_TRUE(std::filesystem::exists(writer.TempName()));
            writer.PutValue(std::string(100000, 'z'), true);  // partly written already
        }
        if (older) {
            EXPECT_EQ(kxtest::ReadFileBytes(path), "older text");
            EXPECT_EQ(Names(dir), std::vector<std::string>{"out.txt"});
            std::filesystem::remove(path);
        } else {
            EXPECT_TRUE(Names(dir).empty());
        }
    }
}

TEST(ExportFileWriterTest, ATargetInAMissingFolderRaisesItsSystemErrorWithTheName) {
    kxtest::TempDir dir;
    const std::string path = dir.file("no-such-folder/out.txt");
    TKXDBErrorItems items;
    items.Table = "Kurse";
    TKXDBExportFileWriter writer(path, items, ',');
    TKXDBErrorContext raised;
    EXPECT_EQ(kxtest::CodeOf([&] { writer.Open(); }, &raised), KXDB_OSENOENT);
    EXPECT_EQ(raised.Message, path);
    // The message names the file the call failed on, not the table.
    EXPECT_EQ(raised.Table, path);
    EXPECT_TRUE(Names(dir).empty());
}

}  // namespace
}  // namespace kxdb
