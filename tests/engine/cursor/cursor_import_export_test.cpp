// Delimited text import and export of the cursor: the exact text of an
// export (quotes, delimiters inside values, NULLs, numbers and dates in the
// given formats, BLOB columns), the round trip back into a table, header
// lines, the import's errors with their line and column (and what stays in
// the table), lines crossing the 64 KiB read pieces, and an export that
// fails leaving an older file untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "engine/cursor/cursor.h"
#include "engine/base/datetime_text.h"
#include "engine/base/sql_literals.h"
#include "engine/base/bcd.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using namespace kxdb;

namespace {
namespace cursor_import_export_test {

using Buffer = std::vector<std::uint8_t>;

// Drives the cursor's ExportTable and ImportTable with files in a temporary folder and compares
// bytes, counts, error details and table contents exactly. The tests create a table with
// MakeListe, open a cursor on it, fill it through Add or an import, and read it back through Rows
// as one text per record. Add and Rows must agree on the binary form of each field type, because
// values pass between them and the cursor as untyped memory. The enumerators are one-based field
// numbers and must keep the order in which MakeListe lists the fields.
enum Column { kNr = 1, kName, kBetrag, kPreis, kTag, kZeit, kStempel, kAktiv, kNotiz };

// These formats differ on purpose from the SQL texts in Row: 2025-07-03 is stored and must leave
// the export as 03.07.2025. The import case with a date in another format relies on the same
// difference.
constexpr const char* kDateFormat = "dd.mm.yyyy";
constexpr const char* kTimeFormat = "hh:mm:ss";

// One row of the test table; an empty optional is NULL.
struct Row {
    // Rows are written as positional initialisers, so the member order is part of every use:
    // Row{2} sets nr and leaves the rest NULL, Row{7, "Albers"} sets nr and name. A new member
    // belongs at the end.
    std::optional<std::int32_t> nr{};
    std::optional<std::string> name{};
    std::optional<double> betrag{};
    // Written with a decimal point whatever decimal character the file uses, so "12.30" here
    // appears as 12,3 in a file with a decimal comma.
    std::optional<std::string> preis{};  // SQL currency text
    std::optional<std::string> tag{};    // SQL date text
    std::optional<std::string> zeit{};   // SQL time text
    std::optional<std::string> stempel{};
    std::optional<bool> aktiv{};
};

class CursorImportExportTest : public kxtest::CursorFixture {
protected:
    // Nr Integer, Name String 40, Betrag Float, Preis BCD (2 decimals), Tag
    // Date, Zeit Time, Stempel Timestamp, Aktiv Boolean, Notiz memo BLOB;
    // unique primary index on Nr.
    void MakeListe(const std::string& name, const std::string& nameDefault = {}) {
        // The key list {1} is the field number of Nr. Since that index is unique, one table cannot
        // take the same rows twice, which is why tests that import repeatedly make a new table
        // each time.
        auto def = kxtest::MakeTableDefinition({{"Nr", kxftInteger},
                                                {"Name", kxftString, 40},
                                                {"Betrag", kxftFloat},
                                                {"Preis", kxftBCD},
                                                {"Tag", kxftDate},
                                                {"Zeit", kxftTime},
                                                {"Stempel", kxftTimestamp},
                                                {"Aktiv", kxftBoolean},
                                                {"Notiz", kxftBLOB, 0, kxstMemo}},
                                               {}, {"", {1}});
        // Fields counts from zero and the enumerators from one, hence the minus one. The scale of
        // 2 has to match the 2 that Add passes to CurrencyToBCD.
        def.Fields[kPreis - 1].Scale = 2;
        def.Fields[kName - 1].DefaultValue = nameDefault;
        CreateTable(name, def);
    }

    // Gives a new cursor on each call, so a source and a target can be open together with their
    // own position and their own OnProgress and OnLog handlers. The table name has to be set
    // before the cursor is opened.
    TKXDBCursor* Open(const std::string& table) {
        TKXDBCursor* c = TKXDBCursor::Create(*db);
        c->SetTableName(table);
        c->OpenCursor();
        return c;
    }

    // The value pointer carries no type or size, so the caller must hand over storage of the
    // field's own width: 32-bit integers for Integer, Date and Time, doubles for Float and
    // Timestamp, 16 bits for Boolean, and zero-terminated text for String.
    static void Set(TKXDBCursor& c, Buffer& r, int field, const void* value) { c.SetFieldData(field, r.data(), value); }

    static void Add(TKXDBCursor& c, const Row& row, const std::string& notiz = {}) {
        Buffer r(c.RecordSize());
        // InitRecord has to come first: fields whose optional is empty are never set below and
        // keep what it left there, which the export tests then see as NULL.
        c.InitRecord(r.data());
        if (row.nr) Set(c, r, kNr, &*row.nr);
        if (row.name) Set(c, r, kName, row.name->c_str());
        if (row.betrag) Set(c, r, kBetrag, &*row.betrag);
        if (row.preis) {
            // The text goes to a currency value, then to BCD with two decimals, then to the raw
            // bytes that the field stores.
            std::uint8_t bcd[kBCDValueSize] = {};
            BCDToBytes(CurrencyToBCD(SQLTextToCurrency(*row.preis), 2), bcd);
            Set(c, r, kPreis, bcd);
        }
        if (row.tag) {
            // A date is stored as a 32-bit day number, not as a date-time value, so the parsed
            // text is converted before its address is passed on.
            const std::int32_t day = DateTimeToDayNumber(SQLTextToDate(*row.tag));
            Set(c, r, kTag, &day);
        }
        if (row.zeit) {
            const std::int32_t ms = DateTimeToTimeMSecs(SQLTextToTime(*row.zeit));
            Set(c, r, kZeit, &ms);
        }
        if (row.stempel) {
            // Kept as a double because a day already has 86,400,000 milliseconds: a 32-bit count
            // would be used up in less than 50 days.
            const double ms = DateTimeToTimestampMSecs(SQLTextToTimestamp(*row.stempel));
            Set(c, r, kStempel, &ms);
        }
        if (row.aktiv) {
            // The field takes 16 bits. Passing the address of the bool itself would offer one byte
            // where two are expected.
            const std::uint16_t b = *row.aktiv ? 1 : 0;
            Set(c, r, kAktiv, &b);
        }
        if (!notiz.empty()) {
            std::uint32_t size = 0;
            // The BLOB is opened and written against the record buffer while the record is still
            // in memory, so this must happen before AppendRecord stores that buffer.
            c.OpenBlob(kNotiz, r.data(), KXDB_BLOB_OPEN_WRITE, false, true, size);
            c.PutBlob(kNotiz, r.data(), 0, notiz.data(), static_cast<std::uint32_t>(notiz.size()), false);
        }
        c.AppendRecord(r.data(), true, true);
    }

    // The records in the cursor's order as comparable texts ("-" is NULL).
    static std::vector<std::string> Rows(TKXDBCursor& c) {
        std::vector<std::string> out;
        Buffer r(c.RecordSize());
        // Puts the cursor before its first record, so the first GetNextRecord delivers that one.
        // Calling Rows therefore moves the cursor, and a range set on it limits what is returned.
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == KXDB_READ_OK) {
            std::string line;
            auto field = [&](int f) {
                // Zeroed and 64 bytes long: a 40-character name and its terminator fit, and the
                // default branch below can read the value as a C string. A longer string field
                // would need a larger buffer.
                std::uint8_t value[64] = {};
                bool isNull = false;
                c.GetFieldData(f, r.data(), value, isNull);
                // The bar is left out while the line is still empty. This works because the first
                // field, Nr, yields digits or a dash and so is never an empty text.
                if (!line.empty()) line += "|";
                if (isNull) {
                    line += "-";
                    return;
                }
                std::int32_t i = 0;
                double d = 0;
                std::uint16_t w = 0;
                // The bytes are copied into typed variables instead of being read through a cast
                // pointer, which keeps alignment and aliasing rules. The sizes 4, 8, 4, 8 and 2
                // mirror the types that Add writes.
                switch (c.CursorFieldDesc(f)->FieldType) {
                    case kxftInteger: std::memcpy(&i, value, 4); line += std::to_string(i); break;
                    // std::to_string prints six decimals, so 1.5 becomes 1.500000 and differences
                    // beyond the sixth decimal do not show in a comparison.
                    case kxftFloat: std::memcpy(&d, value, 8); line += std::to_string(d); break;
                    case kxftBCD: line += CurrencyToSQLText(BCDToCurrency(value)); break;
                    case kxftDate: std::memcpy(&i, value, 4); line += DateToSQLText(DayNumberToDateTime(i)); break;
                    case kxftTime: std::memcpy(&i, value, 4); line += TimeToSQLText(true, TimeMSecsToDateTime(i)); break;
                    case kxftTimestamp:
                        std::memcpy(&d, value, 8);
                        line += TimestampToSQLText(true, TimestampMSecsToDateTime(d));
                        break;
                    case kxftBoolean: std::memcpy(&w, value, 2); line += w ? "T" : "F"; break;
                    // Tells a BLOB from NULL without comparing its content.
                    case kxftBLOB: line += "blob"; break;
                    default: line += reinterpret_cast<const char*>(value);
                }
            };
            for (int f = kNr; f <= kNotiz; ++f) field(f);
            out.push_back(line);
        }
        return out;
    }

    // Column list of all fields of the cursor.
    static std::vector<TKXDBFieldDescriptor> AllColumns(TKXDBCursor& c) {
        // The list holds copies of the descriptors, in field order; field numbers start at one.
        std::vector<TKXDBFieldDescriptor> list;
        for (int f = 1; f <= c.CursorFieldCount(); ++f) list.push_back(*c.CursorFieldDesc(f));
        return list;
    }
    static std::vector<TKXDBFieldDescriptor> Columns(TKXDBCursor& c, const std::vector<std::string>& names) {
        std::vector<TKXDBFieldDescriptor> list;
        for (const std::string& n : names) {
            // An empty name leaves a default descriptor in the list as a placeholder: the export
            // writes an empty column for it and the import skips the value at that position. Any
            // other name must be a field of the table, since the lookup result is dereferenced at
            // once.
            TKXDBFieldDescriptor d;
            if (!n.empty()) d = *c.FindFieldDesc(n);
            list.push_back(d);
        }
        return list;
    }

    // The decimal character is fixed to a comma, which goes with the default semicolon. Tests that
    // need a comma as delimiter call ExportTable directly with a decimal point, because numbers
    // are written without quotes.
    std::uint32_t Export(TKXDBCursor& c, const std::string& file, bool header = true, char delimiter = ';') {
        return c.ExportTable(dir.file(file), delimiter, AllColumns(c), kDateFormat, kTimeFormat, ',', header);
    }
    // Delimiter and decimal character are both a comma by default, so files read through this
    // helper with the default hold whole numbers only; a text such as 1,5 would be taken as two
    // values.
    std::uint32_t Import(TKXDBCursor& c, const std::string& file, const std::vector<TKXDBFieldDescriptor>& columns,
                         bool header, char delimiter = ',') {
        return c.ImportTable(dir.file(file), delimiter, columns, kDateFormat, kTimeFormat, ',', header);
    }

    // Files of the test folder whose names start with prefix.
    std::vector<std::string> FilesStartingWith(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string n = e.path().filename().string();
            // A result of 0 from rfind started at position 0 means that the name begins with the
            // prefix. A temporary file whose name extends that of the export would therefore show
            // up in the list.
            if (n.rfind(prefix, 0) == 0) names.push_back(n);
        }
        // The directory iterator gives no particular order, so the names are sorted to make them
        // comparable with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Fills every field except the memo. The name holds both double quotes and the semicolon, so an
// export with that delimiter has to quote the value and double its inner quotes.
const Row kFull{1,       "Sag \"Hallo\"; bitte", 1.5, "12.30", "2025-07-03", "10:20:30", "2025-07-03 10:20:30",
                true};

// ---------------------------------------------------------------------------
// Export
// ---------------------------------------------------------------------------

TEST_F(CursorImportExportTest, ExportWritesQuotedStringsEmptyNullsAndValuesInTheGivenFormats) {
    MakeListe("Liste");
    TKXDBCursor* c = Open("Liste");
    // The memo is filled so that the empty last column in the expected text shows a BLOB being
    // left out, not merely a NULL.
    Add(*c, kFull, "Notiz wird nicht exportiert");
    Add(*c, Row{2});
    // Covers values that could be mistaken for nothing: midnight is written as 00:00:00 and false
    // as False, while the empty name comes out like a NULL, with nothing between its delimiters.
    Add(*c, Row{3, "", -0.25, "-7.05", "1999-12-31", "00:00:00", "2000-01-01 23:59:59", false});
    std::vector<int> progress;
    c->OnProgress = [&](int p) { progress.push_back(p); };

    EXPECT_EQ(Export(*c, "liste.txt"), 3u);
    // The price 12.30 loses its trailing zero and becomes 12,3, and a timestamp is the date
    // format, a blank and the time format. The last column is the memo, so each data line ends
    // with a delimiter before CR LF.
    EXPECT_EQ(kxtest::ReadFileBytes(dir.file("liste.txt")),
              "Nr;Name;Betrag;Preis;Tag;Zeit;Stempel;Aktiv;Notiz\r\n"
              "1;\"Sag \"\"Hallo\"\"; bitte\";1,5;12,3;03.07.2025;10:20:30;03.07.2025 10:20:30;True;\r\n"
              "2;;;;;;;;\r\n"
              "3;;-0,25;-7,05;31.12.1999;00:00:00;01.01.2000 23:59:59;False;\r\n");
    // Has to be an assertion that ends the test, since back() on an empty vector is undefined. The
    // order check below accepts repeated percentages but no step backwards.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // Nothing of the temporary file is left beside the export.
    EXPECT_EQ(FilesStartingWith("liste.txt"), std::vector<std::string>{"liste.txt"});
}

TEST_F(CursorImportExportTest, ExportFollowsTheColumnListAndWritesOnlyTheHeaderForAnEmptyTable) {
    MakeListe("Liste");
    TKXDBCursor* c = Open("Liste");
    // No records are counted, but the header is still written. The placeholder in the middle gives
    // an empty header name, hence the two commas in a row.
    EXPECT_EQ(c->ExportTable(dir.file("leer.csv"), ',', Columns(*c, {"Name", "", "Nr"}), kDateFormat, kTimeFormat,
                             '.', true),
              0u);
    EXPECT_EQ(kxtest::ReadFileBytes(dir.file("leer.csv")), "Name,,Nr\r\n");

    Add(*c, Row{7, "Albers"});
    EXPECT_EQ(c->ExportTable(dir.file("leer.csv"), ',', Columns(*c, {"Name", "", "Nr"}), kDateFormat, kTimeFormat,
                             '.', false),
              1u);
    EXPECT_EQ(kxtest::ReadFileBytes(dir.file("leer.csv")), "\"Albers\",,7\r\n") << "an older file is replaced";

    // The records of the cursor's range, in its index order.
    Add(*c, Row{3, "Zorn"});
    Add(*c, Row{5, "Berg"});
    Buffer low(c->RecordSize());
    Buffer high(c->RecordSize());
    c->InitRecord(low.data());
    c->InitRecord(high.data());
    const std::int32_t three = 3;
    const std::int32_t five = 5;
    c->SetFieldData(kNr, low.data(), &three);
    c->SetFieldData(kNr, high.data(), &five);
    // The records were appended as 7, 3, 5 and the range runs from 3 to 5. The expected 3 and 5
    // show that both bounds belong to the range, that 7 is left out and that the index order
    // decides, not the order of appending.
    c->SetRange(false, low.data(), 1, high.data(), 1);
    EXPECT_EQ(c->ExportTable(dir.file("bereich.csv"), ',', Columns(*c, {"Nr", "Name"}), kDateFormat, kTimeFormat,
                             '.', false),
              2u);
    EXPECT_EQ(kxtest::ReadFileBytes(dir.file("bereich.csv")), "3,\"Zorn\"\r\n5,\"Berg\"\r\n");
}

TEST_F(CursorImportExportTest, ExportErrorsNameTheCauseAndLeaveAnOlderFileAsItWas) {
    MakeListe("Liste");
    TKXDBCursor* c = Open("Liste");
    Add(*c, Row{1, "Albers"});
    // A record whose date is no valid day cannot be written as text.
    Buffer r(c->RecordSize());
    c->InitRecord(r.data());
    const std::int32_t nr = 2;
    // Set directly as a day number because Add accepts dates as text and could not produce this
    // value.
    const std::int32_t noDay = 0;
    c->SetFieldData(kNr, r.data(), &nr);
    c->SetFieldData(kTag, r.data(), &noDay);
    c->AppendRecord(r.data(), true, true);

    kxtest::WriteFileBytes(dir.file("alt.txt"), "alter Inhalt\r\n");
    TKXDBErrorContext raised;
    // The first record converts without trouble, so the failure comes at the second one, when the
    // export is already under way. The older file must still hold its text afterwards and no
    // temporary file may stay beside it.
    EXPECT_EQ(kxtest::CodeOf([&] { Export(*c, "alt.txt"); }, &raised), KXDB_EXPORTERROR);
    EXPECT_EQ(raised.Message, "Error exporting data value");
    EXPECT_EQ(raised.Field, "Tag");
    EXPECT_EQ(raised.Table, "Liste");
    EXPECT_EQ(kxtest::ReadFileBytes(dir.file("alt.txt")), "alter Inhalt\r\n");
    EXPECT_EQ(FilesStartingWith("alt.txt"), std::vector<std::string>{"alt.txt"});

    EXPECT_EQ(kxtest::CodeOf(
                  [&] { c->ExportTable(dir.file("x.txt"), ',', {}, kDateFormat, kTimeFormat, '.', true); }, &raised),
              KXDB_EXPORTERROR);
    EXPECT_EQ(raised.Message, "No fields specified for export data");
    // The empty column list is refused without leaving a target file behind, not even one with an
    // empty header.
    EXPECT_FALSE(FileExists("x.txt"));
}

// ---------------------------------------------------------------------------
// Round trip
// ---------------------------------------------------------------------------

TEST_F(CursorImportExportTest, ExportedTextImportsBackIntoTheSameValues) {
    MakeListe("Liste");
    TKXDBCursor* c = Open("Liste");
    Add(*c, kFull, "Notiz");
    Add(*c, Row{2});
    // The name contains two of the delimiters used below and both kinds of quotes, so it comes
    // back intact only if quoting works in both directions. The fraction .125 is exact in binary,
    // which makes the comparison of the Float value reliable. The date and the timestamp lie in
    // the first and last four-digit years.
    Add(*c, Row{3, "a,b;c 'x' \"y\"", 1234567.125, "-0.01", "0001-01-01", "23:59:59", "9999-12-31 00:00:01",
                false});
    Add(*c, Row{4, " vorn blank"});
    // The BLOB column comes back NULL, everything else as it was (a quoted
    // leading blank too).
    std::vector<std::string> expected = Rows(*c);
    // Replaces what follows the last bar with a dash: a row ending in |blob is then expected to
    // end in |-. The source rows are read once, before the loop, and serve as the expectation for
    // all delimiters.
    for (std::string& row : expected) row.replace(row.rfind('|') + 1, std::string::npos, "-");

    int n = 0;
    for (char delimiter : {';', ',', '\t', '|'}) {
        SCOPED_TRACE(std::string("delimiter ") + delimiter);
        // Numbers are not quoted: a comma delimiter needs another decimal
        // character.
        const char decimal = delimiter == ',' ? '.' : ',';
        const auto columns = AllColumns(*c);
        const std::string withHeader = "Kopie" + std::to_string(++n);
        const std::string byList = "Liste" + std::to_string(n);
        // Two fresh tables for each delimiter, one for the import by header and one for the import
        // by list, because the unique index on Nr would refuse the same records a second time.
        MakeListe(withHeader);
        MakeListe(byList);

        EXPECT_EQ(c->ExportTable(dir.file("rund.txt"), delimiter, columns, kDateFormat, kTimeFormat, decimal, true),
                  4u);
        TKXDBCursor* target = Open(withHeader);
        std::vector<int> progress;
        target->OnProgress = [&](int p) { progress.push_back(p); };
        // The column list is empty here, so the mapping can come only from the header line that
        // the export wrote.
        EXPECT_EQ(target->ImportTable(dir.file("rund.txt"), delimiter, {}, kDateFormat, kTimeFormat, decimal, true),
                  4u);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 100);
        EXPECT_EQ(Rows(*target), expected);

        // Without a header line, by column list.
        EXPECT_EQ(c->ExportTable(dir.file("ohne.txt"), delimiter, columns, kDateFormat, kTimeFormat, decimal, false),
                  4u);
        TKXDBCursor* second = Open(byList);
        // The columns are the descriptors of the importing cursor's own table, and their order has
        // to match the order of the exported columns.
        EXPECT_EQ(second->ImportTable(dir.file("ohne.txt"), delimiter, AllColumns(*second), kDateFormat, kTimeFormat,
                                      decimal, false),
                  4u);
        EXPECT_EQ(Rows(*second), expected);
    }
}

// ---------------------------------------------------------------------------
// Import
// ---------------------------------------------------------------------------

TEST_F(CursorImportExportTest, ImportMapsColumnsByListOrHeaderAndKeepsDefaultsOfMissingColumns) {
    MakeListe("Liste", "ohne Namen");
    TKXDBCursor* c = Open("Liste");

    // The edge case of the tokenizer: a single-quoted value and a number.
    kxtest::WriteFileBytes(dir.file("a.txt"), "1,'A'\r\n");
    EXPECT_EQ(Import(*c, "a.txt", Columns(*c, {"Nr", "Name"}), false), 1u);

    // A skipped column (empty entry), an empty line (nothing), columns
    // without a value (their defaults), a last line without CR LF.
    kxtest::WriteFileBytes(dir.file("b.txt"), "2,egal,\"Berg\",True\r\n\r\n3,egal,,False\r\n4,x\r\n5");
    // Five lines give four records, as the empty one counts for nothing. Record 3 has an empty
    // Name and records 4 and 5 end before that column; all three take the default text.
    EXPECT_EQ(Import(*c, "b.txt", Columns(*c, {"Nr", "", "Name", "Aktiv"}), false), 4u);

    // A header line in another order and letter case.
    kxtest::WriteFileBytes(dir.file("c.txt"), "aktiv;NR\r\nTrue;6\r\n");
    EXPECT_EQ(Import(*c, "c.txt", {}, true, ';'), 1u);

    std::vector<std::string> names;
    // The inner find locates the first bar and the outer one the second, so the cut leaves number
    // and name, for example 2|Berg.
    for (const std::string& row : Rows(*c)) names.push_back(row.substr(0, row.find('|', row.find('|') + 1)));
    EXPECT_EQ(names, (std::vector<std::string>{"1|A", "2|Berg", "3|ohne Namen", "4|ohne Namen", "5|ohne Namen",
                                               "6|ohne Namen"}));
    // Starts one character before the last bar, which is the Aktiv letter. Index 1 is record 2,
    // whose True in the file must arrive as T, followed by the dash of the NULL memo.
    EXPECT_EQ(Rows(*c)[1].substr(Rows(*c)[1].rfind('|') - 1), "T|-");
}

TEST_F(CursorImportExportTest, ImportErrorsGiveLineColumnAndFieldAndKeepTheRecordsBefore) {
    // One faulty file per entry. An empty message, a column of 0 and an empty field mean that the
    // item is not checked, whereas code, line and number of kept records are compared in each
    // case.
    struct Case {
        const char* what;
        // A std::string and not a C string, because one text contains a NUL byte. That entry gives
        // its length of 12 explicitly; without it the text would end at the NUL and the fault
        // would be missing.
        std::string text;
        bool header;
        std::uint16_t code;
        std::string message;  // the message item
        std::int32_t line;
        // Counted in characters from one, delimiters and quotes included. In 2,B,01.01.2020,D the
        // date fills columns 5 to 14 and the surplus D stands at 16; in 1,"A"B the B after the
        // closing quote stands at 6.
        std::int32_t column;
        std::string field;
        int keptRecords;
    } cases[] = {
        {"too many values", "1,A\r\n2,B,01.01.2020,D\r\n", false, KXDB_IMPORTERROR,
         "Invalid number of fields in import data", 2, 16, "", 1},
        {"value that does not convert", "1,A\r\n2,B\r\nx,C\r\n", false, KXDB_IMPORTERROR,
         "Invalid expression x found in import data", 3, 1, "Nr", 2},
        {"date in another format", "1,A,2025-07-03\r\n", false, KXDB_IMPORTERROR,
         "Invalid expression 2025-07-03 found in import data", 1, 5, "Tag", 0},
        {"unterminated quote", "1,A\r\n2,'abc\r\n", false, KXDB_IMPORTERROR, "Expected ' but instead found 'ab in import data",
         2, 3, "", 1},
        {"CR without LF", "1,A\rx\r\n", false, KXDB_IMPORTERROR,
         "Line end CR without LF (lines must end with CR LF or LF) in import data", 1, 0, "", 0},
        {"CR-only line ends", "1,A\r2,B\r", false, KXDB_IMPORTERROR,
         "Line end CR without LF (lines must end with CR LF or LF) in import data", 1, 0, "", 0},
        {"UTF-8 byte order mark", "\xEF\xBB\xBFNr,Name\r\n1,A\r\n", true, KXDB_IMPORTERROR,
         "UTF-8 byte order mark at the start of the file (the import reads Windows-1252 text; save the file as ANSI or "
         "Windows-1252) in import data",
         1, 0, "", 0},
        {"text after a closing quote", "1,\"A\"B\r\n", false, KXDB_IMPORTERROR, "Invalid expression B found in import data",
         1, 6, "", 0},
        {"CR alone inside a LF-only file", "1,A\n2,B\rC\n", false, KXDB_IMPORTERROR, "", 2, 5, "", 1},
        {"header naming a field twice", "Nr,Name,nr\r\n1,A,2\r\n", true, KXDB_IMPORTERROR,
         "Field Nr named twice in the header line in import data", 1, 9, "", 0},
        {"nan for a Float field", "Nr,Betrag\r\n1,nan\r\n", true, KXDB_IMPORTERROR,
         "Invalid expression nan found in import data", 2, 3, "Betrag", 0},
        {"inf for a Float field", "Nr,Betrag\n1,1\n2,-inf\n", true, KXDB_IMPORTERROR,
         "Invalid expression -inf found in import data", 3, 3, "Betrag", 1},
        {"NUL byte inside the text", std::string("1,A\r\n2,B\0C\r\n", 12), false, KXDB_IMPORTERROR, "", 2, 4, "", 1},
        {"header naming no field", "Nr,Gibtsnicht\r\n1,A\r\n", true, KXDB_OUTOFRANGE, "", 1, 4, "Gibtsnicht", 0},
        {"empty header line", "\r\n1,A\r\n", true, KXDB_IMPORTERROR, "No fields specified in import data", 1, 2, "", 0},
        {"duplicate key reports its line", "1,A\r\n2,B\r\n1,C\r\n", false, KXDB_KEYVIOL, "", 3, 0, "", 2},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string table = "T" + std::to_string(++n);
        MakeListe(table);
        TKXDBCursor* c = Open(table);
        kxtest::WriteFileBytes(dir.file("f.txt"), k.text);
        TKXDBErrorContext raised;
        // The same column list is passed in all cases, but a header line takes its place: the
        // cases with Betrag in the header report that field although the list does not name it.
        EXPECT_EQ(kxtest::CodeOf([&] { Import(*c, "f.txt", Columns(*c, {"Nr", "Name", "Tag"}), k.header); }, &raised),
                  k.code);
        if (!k.message.empty()) {
            EXPECT_EQ(raised.Message, k.message);
        }
        EXPECT_EQ(raised.Line, k.line);
        if (k.column != 0) {
            EXPECT_EQ(raised.Column, k.column);
        }
        if (!k.field.empty()) {
            EXPECT_EQ(raised.Field, k.field);
        }
        // The table name is compared for import errors only; the duplicate key and the unknown
        // header name carry other codes.
        if (k.code == KXDB_IMPORTERROR) {
            EXPECT_EQ(raised.Table, table);
        }
        EXPECT_EQ(static_cast<int>(Rows(*c).size()), k.keptRecords);
        c->Destroy();
    }

    MakeListe("Ohne");
    TKXDBCursor* c = Open("Ohne");
    kxtest::WriteFileBytes(dir.file("g.txt"), "1,A\r\n");
    TKXDBErrorContext raised;
    // With neither a column list nor a header there is nothing to map the values to, so the import
    // is refused although the file itself is well formed.
    EXPECT_EQ(kxtest::CodeOf([&] { Import(*c, "g.txt", {}, false); }, &raised), KXDB_IMPORTERROR);
    EXPECT_EQ(raised.Message, "No fields specified in import data");
    // For a file that does not exist the test asks for some error, without fixing its code.
    EXPECT_NE(kxtest::CodeOf([&] { Import(*c, "fehlt.txt", AllColumns(*c), false); }), 0);
    c->SetReadOnly(true);
    // The file and the columns are valid here, so the read-only setting alone causes the refusal.
    // The check for an empty table below covers all three failed imports.
    EXPECT_EQ(kxtest::CodeOf([&] { Import(*c, "g.txt", AllColumns(*c), false); }), KXDB_OSEACCES);
    EXPECT_TRUE(Rows(*c).empty());
}

TEST_F(CursorImportExportTest, LinesCrossingTheReadPiecesImportWholeAndAnOverlongLineIsRefused) {
    MakeListe("Liste");
    TKXDBCursor* c = Open("Liste");
    // More than three pieces of 64 KiB; line lengths vary so that the pieces
    // end inside values, between CR and LF and elsewhere. A skipped column
    // pads the lines.
    std::string text;
    const int count = 2200;
    for (int i = 1; i <= count; ++i) {
        // The two lengths repeat every 41 and every 53 lines and so together only after 2173
        // lines, which shifts the line ends against the piece borders almost throughout the file.
        text += std::to_string(i) + ",\"" + std::string(static_cast<std::size_t>(i % 41), 'x') + "\"," +
                std::string(static_cast<std::size_t>(60 + i % 53), 'p') + "\r\n";
    }
    // Guards the purpose of the test: if the generated text shrank below 196,608 bytes, the import
    // could pass while crossing fewer borders.
    ASSERT_GT(text.size(), 3u * 65536u);
    kxtest::WriteFileBytes(dir.file("viel.txt"), text);
    EXPECT_EQ(Import(*c, "viel.txt", Columns(*c, {"Nr", "Name", ""}), false), static_cast<std::uint32_t>(count));
    const std::vector<std::string> rows = Rows(*c);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(count));
    for (int i : {1, 600, 1199, 1800, count}) {
        const std::string name = i % 41 == 0 ? "-" : std::string(static_cast<std::size_t>(i % 41), 'x');
        // The records come back in the order of Nr, so record i is found at index i - 1.
        const std::string& row = rows[static_cast<std::size_t>(i - 1)];
        EXPECT_EQ(row.substr(0, row.find('|', row.find('|') + 1)), std::to_string(i) + "|" + name);
    }

    // A line longer than the read piece grows the buffer and is read whole;
    // its long value is cut to what the field holds, and the cut reported.
    MakeListe("Lang");
    TKXDBCursor* l = Open("Lang");
    std::vector<std::string> log;
    l->OnLog = [&](const std::string& line) { log.push_back(line); };
    // The short line after the long one matters: it is read correctly only if reading goes on at
    // the right place once the buffer has grown.
    kxtest::WriteFileBytes(dir.file("lang.txt"), "1,A\r\n2," + std::string(70000, 'y') + "\r\n3,C\r\n");
    EXPECT_EQ(Import(*l, "lang.txt", Columns(*l, {"Nr", "Name"}), false), 3u);
    EXPECT_EQ(Rows(*l).size(), 3u);
    EXPECT_EQ(l->LastImportReport().CutValues, 1u);
    ASSERT_EQ(log.size(), 1u);
    // The column in the report is where the value begins in its line, here right after the 2 and
    // the comma, and the length is that before cutting.
    EXPECT_EQ(log[0], "Import into Lang, line 2, column 3: value of 70000 characters cut to 40 for field Name");
}

// Files from other programs: LF-only and mixed line ends, long lines, values
// longer than their fields. What is read is counted in the import report;
// every cut value is reported (the first ones one by one in the log, then
// their number).
TEST_F(CursorImportExportTest, LfAndCrLfFilesImportAndCutValuesAreReported) {
    std::string manyLf;
    // The names have 0 to 36 characters and thus stay below the field's 40, so no cut may be
    // reported for this file.
    for (int i = 1; i <= 3000; ++i) manyLf += std::to_string(i) + "," + std::string(static_cast<std::size_t>(i % 37), 'n') + "\n";
    std::string longNames;
    // The names run from 42 to 66 characters, so each of the 25 lines causes one cut.
    for (int i = 1; i <= 25; ++i) longNames += std::to_string(i) + "," + std::string(41 + static_cast<std::size_t>(i), 'L') + "\r\n";
    struct Case {
        const char* what;
        std::string text;
        std::uint32_t records;
        // Lines count empty ones too, unlike records: the text with two empty lines in the middle
        // gives 2 records and 4 lines. A last line without a line end counts as well.
        std::uint32_t lines;
        std::uint32_t cut;
        // One cut gives one log line. The 25 cuts give 21: the first 20 one by one and a closing
        // line with the total.
        std::size_t logLines;
        std::string firstLog;
    } cases[] = {
        {"LF-only line ends", "1,A\n2,B\n", 2, 2, 0, 0, ""},
        {"mixed line ends, last line without one", "1,A\r\n2,B\n3,C", 3, 3, 0, 0, ""},
        {"empty LF lines append nothing", "1,A\n\n\n2,B\n", 2, 4, 0, 0, ""},
        {"LF-only lines across many read pieces", manyLf, 3000, 3000, 0, 0, ""},
        {"a line of 200 KB", "1,A\n2,\"" + std::string(200000, 'z') + "\"\n3,C\n", 3, 3, 1, 1,
         "Import into T5, line 2, column 3: value of 200000 characters cut to 40 for field Name"},
        {"25 names longer than the field", longNames, 25, 25, 25, 21,
         "Import into T6, line 1, column 3: value of 42 characters cut to 40 for field Name"},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The table name follows the position in the array, and the expected log texts contain T5
        // and T6. Inserting or moving a case before them means changing those texts.
        const std::string table = "T" + std::to_string(++n);
        MakeListe(table);
        TKXDBCursor* c = Open(table);
        std::vector<std::string> log;
        c->OnLog = [&](const std::string& line) { log.push_back(line); };
        kxtest::WriteFileBytes(dir.file("f.txt"), k.text);
        EXPECT_EQ(Import(*c, "f.txt", Columns(*c, {"Nr", "Name"}), false), k.records);
        EXPECT_EQ(Rows(*c).size(), k.records);
        EXPECT_EQ(c->LastImportReport().Appended, k.records);
        EXPECT_EQ(c->LastImportReport().Lines, k.lines);
        EXPECT_EQ(c->LastImportReport().CutValues, k.cut);
        ASSERT_EQ(log.size(), k.logLines);
        if (!log.empty()) {
            EXPECT_EQ(log.front(), k.firstLog);
        }
        // The closing line with the total is expected only when there are more cuts than are
        // logged singly; up to that limit the single lines already tell everything.
        if (k.cut > KXDB_IMPORT_LOGGED_CUTS) {
            EXPECT_EQ(log.back(), "Import into " + table + ": " + std::to_string(k.cut) +
                                      " values were cut to what their fields hold");
        }
        c->Destroy();
    }

    // A line beyond the longest line read is refused with its number; the
    // records before it stay.
    MakeListe("Riesig");
    TKXDBCursor* c = Open("Riesig");
    kxtest::WriteFileBytes(dir.file("riesig.txt"),
                           "1,A\n2," + std::string(KXDB_IMPORT_MAX_LINE + 10, 'r') + "\n3,C\n");
    TKXDBErrorContext raised;
    EXPECT_EQ(kxtest::CodeOf([&] { Import(*c, "riesig.txt", Columns(*c, {"Nr", "Name"}), false); }, &raised),
              KXDB_IMPORTERROR);
    EXPECT_EQ(raised.Message, "Line longer than 16 MB in import data");
    EXPECT_EQ(raised.Line, 2);
    EXPECT_EQ(Rows(*c).size(), 1u);
    // The report can also be read after a failed import and then tells how many records had been
    // appended before the error.
    EXPECT_EQ(c->LastImportReport().Appended, 1u);
}

}  // namespace cursor_import_export_test
}  // namespace
