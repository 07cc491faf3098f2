// The import's file reader: pieces hold whole lines only (the rest of the
// file at its end), every byte of the file is handed out once and in order,
// the buffer grows for a long line up to the longest line allowed, and a
// file that cannot be opened raises its system error with the file's name.
#include "engine/storage/maintenance/import_file_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

namespace kxdb {
namespace {
namespace import_file_reader_test {

constexpr std::size_t kPiece = 8;
constexpr std::size_t kMaxLine = 32;

struct ReadOutcome {
    std::vector<std::string> pieces;
    bool tooLong = false;
};

// Reads the whole file as the import does: a piece, then its release.
ReadOutcome ReadAll(const std::string& path) {
    TKXDBImportFileReader reader(path, {}, kMaxLine, kPiece);
    reader.Open();
    ReadOutcome out;
    for (int guard = 0; guard < 1000; ++guard) {
        const TKXDBImportFileReader::TRead read = reader.ReadPiece();
        if (read == TKXDBImportFileReader::TRead::LineTooLong) {
            out.tooLong = true;
            return out;
        }
        if (read == TKXDBImportFileReader::TRead::NoWholeLine) continue;
        out.pieces.emplace_back(reader.Piece());
        if (reader.EndOfFile()) {
            EXPECT_EQ(reader.BytesRead(), reader.FileSize());
            return out;
        }
        reader.ReleasePiece();
    }
    ADD_FAILURE() << "the reader never reached the end of the file";
    return out;
}

struct PieceCase {
    const char* name;
    std::string text;
};

void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

class ImportFilePieces : public ::testing::TestWithParam<PieceCase> {};

TEST_P(ImportFilePieces, HandOutEveryByteOnceInWholeLines) {
    kxtest::TempDir dir;
    const std::string path = dir.file("data.txt");
    kxtest::WriteFileBytes(path, GetParam().text);
    const ReadOutcome out = ReadAll(path);
    ASSERT_FALSE(out.tooLong);
    ASSERT_FALSE(out.pieces.empty());
    std::string joined;
    for (std::size_t i = 0; i < out.pieces.size(); ++i) {
        joined += out.pieces[i];
        // Before the last piece each one ends with the LF of its last line.
        if (i + 1 < out.pieces.size()) {
            ASSERT_FALSE(out.pieces[i].empty()) << i;
            EXPECT_EQ(out.pieces[i].back(), '\n') << i;
        }
    }
    EXPECT_EQ(joined, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportFilePieces,
    ::testing::Values(PieceCase{"Empty", ""}, PieceCase{"ShortLines", "a,b\r\nc\nd,e,f\r\n"},
                      PieceCase{"NoLineEnd", "no end of line at all"},
                      // The buffer is full to its last byte with a whole line:
                      // the next read finds the end of the file.
                      PieceCase{"ExactlyOnePiece", "1234567\n"},
                      PieceCase{"LinesAcrossPieces", "first line\r\nsecond, longer line\r\n3\r\nlast"},
                      // The longest line allowed, LF included, fills the grown
                      // buffer exactly.
                      PieceCase{"LongestLine", std::string(kMaxLine - 1, 'x') + "\n" + "y\n"}),
    [](const ::testing::TestParamInfo<PieceCase>& info) { return std::string(info.param.name); });

TEST(ImportFileReaderTest, ALineLongerThanAllowedIsReportedAfterTheBufferGrewToItsLimit) {
    kxtest::TempDir dir;
    const std::string path = dir.file("long.txt");
    kxtest::WriteFileBytes(path, "ok\n" + std::string(kMaxLine, 'x') + "\nrest\n");
    TKXDBImportFileReader reader(path, {}, kMaxLine, kPiece);
    reader.Open();
    ASSERT_EQ(reader.ReadPiece(), TKXDBImportFileReader::TRead::Piece);
    EXPECT_EQ(reader.Piece(), "ok\n");
    reader.ReleasePiece();
    TKXDBImportFileReader::TRead read = TKXDBImportFileReader::TRead::Piece;
    for (int guard = 0; guard < 10 && read != TKXDBImportFileReader::TRead::LineTooLong; ++guard) {
        read = reader.ReadPiece();
        ASSERT_NE(read, TKXDBImportFileReader::TRead::Piece) << "a piece of a line without its end";
    }
    EXPECT_EQ(read, TKXDBImportFileReader::TRead::LineTooLong);
    EXPECT_EQ(reader.Capacity(), kMaxLine);
    EXPECT_FALSE(reader.EndOfFile());
}

TEST(ImportFileReaderTest, AFileThatCannotBeOpenedRaisesItsSystemErrorWithItsName) {
    kxtest::TempDir dir;
    const std::string path = dir.file("missing.txt");
    TKXDBErrorItems items;
    items.Table = "Schueler";
    items.Database = "Schule";
    TKXDBImportFileReader reader(path, items, kMaxLine, kPiece);
    TKXDBErrorContext raised;
    EXPECT_EQ(kxtest::CodeOf([&] { reader.Open(); }, &raised), KXDB_OSENOENT);
    EXPECT_EQ(raised.Message, path);
    // The message names the file the call failed on, not the table.
    EXPECT_EQ(raised.Table, path);
    EXPECT_EQ(ErrorMessageText(KXDB_OSENOENT, raised), "Table or backup file '" + path + "' does not exist");
    EXPECT_EQ(raised.Database, "Schule");
}

}  // namespace import_file_reader_test
}  // namespace
}  // namespace kxdb
