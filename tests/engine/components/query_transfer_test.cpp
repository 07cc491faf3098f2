// The query component's transfer of its open result: delimited text written
// from one query's result and read into another's, the engine's table stream
// the same way, and the refusals (closed or read-only query, unusable
// delimiters, missing files, damaged streams).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dataset_fixture.h"
#include "engine/components/kxdb_params.h"
#include "engine/components/query_component.h"
#include "engine/cursor/cursor.h"
#include "platform/dataset/db_common.h"
#include "support/engine_errors.h"

using kxdb::TKXDBQuery;

namespace {
namespace query_transfer_test {

// Every kind of value the school's tables hold.
constexpr const char* kColumns =
    "(Nr INTEGER, Name VARCHAR(40), Geburt DATE, Beginn TIME, Stempel TIMESTAMP, Betrag FLOAT, "
    "Summe DECIMAL(12,2), Aktiv BOOLEAN, Klein SMALLINT, Gross LARGEINT, Notiz MEMO, Bild BLOB)";

// Two tables with the same columns serve the tests: Quelle holds four rows and Ziel stays empty. A
// test opens a result over each, transfers from one to the other and compares them with Rows, or
// reads the written file with FileText. Each helper that runs a statement uses a query of its own,
// so no settings carry over.
class QueryTransferTest : public kxtest::DataSetFixture {
protected:
    void SetUp() override {
        DataSetFixture::SetUp();
        Run("CREATE TABLE Quelle " + std::string(kColumns));
        Run("CREATE TABLE Ziel " + std::string(kColumns));
        // Texts with the delimiters, both quotes and letters beyond ASCII;
        // negative and fractional numbers; a row of NULLs (but its number).
        Insert(1, "M\xfcller; Anna", "2011-02-28", "07:45:00", "2020-02-29 23:59:58", -1234.125, "-17.50", true, -7,
               5000000000LL, "Notiz mit \"Zitat\"\r\nund zweiter Zeile", std::string("\x00\x01\xff\x02", 4));
        Insert(2, "Sagt \"Hallo\", 'tsch\xfcss'", "1999-12-31", "23:59:59", "2000-01-01 00:00:00", 0.5, "1234567.89",
               false, 32000, -1, "kurz", "B");
        // With the last argument true the other values are ignored; only the number is stored.
        Insert(3, "", "", "", "", 0, "", false, 0, 0, "", "", true);
        Insert(4, "O'Brien|Tab\there", "2024-07-01", "12:00:01", "2024-07-01 12:00:01", 2.5e10, "0.01", true, 0, 0,
               "", "");
    }

    void Run(const std::string& sql) {
        TKXDBQuery q;
        q.SetDatabaseName(dir.path());
        q.SetSQL(sql);
        q.ExecSQL();
    }

    // Values that may contain quotes, letters beyond ASCII or raw bytes go in as parameters, so
    // they need no escaping. Date, time, timestamp and sum are written into the statement as
    // literals. The number for Klein is narrowed to 16 bits and has to lie between -32768 and
    // 32767.
    void Insert(int nr, const std::string& name, const std::string& date, const std::string& time,
                const std::string& stamp, double amount, const std::string& sum, bool active, int small,
                std::int64_t large, const std::string& memo, const std::string& blob, bool nulls = false) {
        TKXDBQuery q;
        q.SetDatabaseName(dir.path());
        if (nulls) {
            // Naming just Nr in the column list leaves the other eleven columns NULL, which empty
            // strings would not do.
            q.SetSQL("INSERT INTO Quelle (Nr) VALUES (" + std::to_string(nr) + ")");
            q.ExecSQL();
            return;
        }
        // There is no column list, so the twelve values must stand in the order of kColumns; a new
        // column there needs a value here.
        q.SetSQL("INSERT INTO Quelle VALUES (:Nr, :Name, '" + date + "', '" + time + "', '" + stamp +
                 "', :Betrag, " + sum + ", :Aktiv, :Klein, :Gross, :Notiz, :Bild)");
        q.ParamByName("Nr").SetAsInteger(nr);
        q.ParamByName("Name").SetAsString(name);
        q.ParamByName("Betrag").SetAsFloat(amount);
        q.ParamByName("Aktiv").SetAsBoolean(active);
        q.ParamByName("Klein").SetAsSmallInt(static_cast<std::int16_t>(small));
        q.ParamByName("Gross").SetAsLargeInt(large);
        q.ParamByName("Notiz").SetAsMemo(memo);
        q.ParamByName("Bild").SetAsBlob(blob);
        q.ExecSQL();
    }

    // Opens at once, so settings such as RequestLive or ReadOnly must be made on the query before
    // this call.
    void Open(TKXDBQuery& q, const std::string& sql) {
        q.SetDatabaseName(dir.path());
        q.SetSQL(sql);
        q.Open();
    }

    // The rows as the user reads them, each field "<NULL>" or its text;
    // fields named in `skip` are left out.
    static std::vector<std::string> Rows(TKXDBQuery& q, const std::vector<std::string>& skip = {}) {
        // NULL gets a text of its own, because AsString alone would not tell it from an empty
        // string. The field names are part of each row, so comparing two results also compares
        // their columns and the order of these. The walk ends at Eof.
        std::vector<std::string> out;
        for (q.First(); !q.Eof(); q.Next()) {
            std::string row;
            for (int i = 0; i < q.FieldCount(); ++i) {
                const kxplatform::TField& f = q.Fields()[i];
                if (std::find(skip.begin(), skip.end(), f.FieldName()) != skip.end()) continue;
                row += f.FieldName() + "=" + (f.IsNull() ? std::string("<NULL>") : f.AsString()) + "|";
            }
            out.push_back(row);
        }
        return out;
    }

    static std::string FileText(const std::string& path) {
        // Binary mode keeps \r\n and raw bytes as they are in the file. A file that cannot be
        // opened gives an empty string, not an error.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// ---- delimited text --------------------------------------------------------------------------

TEST_F(QueryTransferTest, DelimitedTextOfAResultReadsBackIntoAnotherResult) {
    // One set of transfer settings. The same values go to the export and to the import, since the
    // file itself does not say how its dates and decimals are written.
    struct Format {
        const char* what;
        char delimiter;
        bool headers;
        const char* fields;  // empty: every field
        const char* date;
        const char* time;
        char decimal;
    };
    // The third format names its fields in another order than the table has them. Without a header
    // line, that list alone tells the import that the first value is Name and the second Nr.
    const Format formats[] = {
        {"German, with headers", ';', true, "", "dd.mm.yyyy", "hh:nn:ss", ','},
        {"ISO, tab, no headers", '\t', false, "", "yyyy-mm-dd", "hh:nn:ss", '.'},
        {"field list, no headers, the date's slash", '/', false, "Name;Nr;Stempel;Summe", "dd/mm/yyyy", "hh:nn:ss",
         ','},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.what);
        // Every round starts with an empty Ziel, which the record count confirms before the
        // import.
        Run("DELETE FROM Ziel");
        const std::string file = dir.path() + "/liste.txt";
        TKXDBQuery source;
        Open(source, "SELECT * FROM Quelle ORDER BY Nr");
        int exported = 0;
        // Only the fact that progress was reported is checked, not how often.
        source.OnExportProgress = [&](int) { ++exported; };
        source.ExportTable(file, f.delimiter, f.headers, f.fields, f.date, f.time, f.decimal);
        EXPECT_TRUE(source.Active());
        EXPECT_GT(exported, 0);

        TKXDBQuery target;
        // Opened without RequestLive, so the import fills a copy; the COUNT at the end of the
        // round relies on this.
        Open(target, "SELECT * FROM Ziel ORDER BY Nr");
        ASSERT_EQ(target.RecordCount(), 0);
        int progress = 0;
        target.OnImportProgress = [&](int) { ++progress; };
        target.ImportTable(file, f.delimiter, f.headers, f.fields, f.date, f.time, f.decimal);
        // The query's own import event hears the progress.
        EXPECT_GT(progress, 0);
        // The open result shows the rows at once, every value as it was; a
        // memo or BLOB has no place in delimited text and comes back empty.
        const std::vector<std::string> blobs = {"Notiz", "Bild"};
        if (std::string(f.fields).empty()) {
            EXPECT_EQ(Rows(target, blobs), Rows(source, blobs));
            for (target.First(); !target.Eof(); target.Next()) {
                EXPECT_TRUE(target.FieldByName("Notiz").IsNull());
                EXPECT_TRUE(target.FieldByName("Bild").IsNull());
            }
        } else {
            TKXDBQuery narrow;
            Open(narrow, "SELECT * FROM Quelle ORDER BY Nr");
            // The target has all twelve columns but received four, so whole rows cannot be
            // compared. Both sides are built field by field from the same list of names instead,
            // again with NULL kept apart from empty text.
            std::vector<std::string> expected;
            for (narrow.First(); !narrow.Eof(); narrow.Next()) {
                std::string row;
                for (const char* name : {"Name", "Nr", "Stempel", "Summe"}) {
                    const kxplatform::TField& field = narrow.FieldByName(name);
                    row += std::string(name) + "=" + (field.IsNull() ? "<NULL>" : field.AsString()) + "|";
                }
                expected.push_back(row);
            }
            std::vector<std::string> got;
            for (target.First(); !target.Eof(); target.Next()) {
                std::string row;
                for (const char* name : {"Name", "Nr", "Stempel", "Summe"}) {
                    const kxplatform::TField& field = target.FieldByName(name);
                    row += std::string(name) + "=" + (field.IsNull() ? "<NULL>" : field.AsString()) + "|";
                }
                got.push_back(row);
                // Geburt stands for the columns that were not in the field list: they stay NULL in
                // the imported rows.
                EXPECT_TRUE(target.FieldByName("Geburt").IsNull());
            }
            EXPECT_EQ(got, expected);
        }
        // Four, so the row with nothing but a number was imported too and not dropped as blank.
        EXPECT_EQ(target.RecordCount(), 4);
        // The table behind the result is not touched: the result is the
        // query's own.
        TKXDBQuery table;
        Open(table, "SELECT COUNT(*) FROM Ziel");
        EXPECT_EQ(table.Fields()[0].AsInteger(), 0);
    }
}

TEST_F(QueryTransferTest, TheFileHoldsTheResultRowsWithQuotedTexts) {
    const std::string file = dir.path() + "/auswahl.txt";
    TKXDBQuery q;
    // Fewer columns, in another order than the table's, and rows sorted downwards: the file has to
    // follow the result, not the table.
    Open(q, "SELECT Name, Nr, Betrag, Geburt FROM Quelle WHERE Nr <= 2 ORDER BY Nr DESC");
    q.ExportTable(file, ';', true, "", "dd.mm.yyyy", "hh:nn:ss", ',');
    // Only the result's rows, in its order; quotes inside texts doubled.
    EXPECT_EQ(FileText(file),
              "Name;Nr;Betrag;Geburt\r\n"
              "\"Sagt \"\"Hallo\"\", 'tsch\xfcss'\";2;0,5;31.12.1999\r\n"
              "\"M\xfcller; Anna\";1;-1234,125;28.02.2011\r\n");
}

TEST_F(QueryTransferTest, RawBytesComeBackWholeAndWhatTextCannotCarryIsRefusedBeforeWriting) {
    const char* const columns = " (Nr INTEGER, Kurz BYTES(6), Lang VARBYTES(10), Wort VARCHAR(20))";
    Run(std::string("CREATE TABLE Roh") + columns);
    Run(std::string("CREATE TABLE RohZiel") + columns);
    struct Row {
        int nr;
        std::string kurz, lang, text;
    };
    // The delimiter, double and single quotes, a leading blank, and a value
    // that starts like a quoted one.
    const Row rows[] = {{1, "a;b", "x\"y;z", "schlicht"},
                        {2, "'q'", " vorne", "Semi;kolon"},
                        {3, "\"", ";", "\"\""},
                        {4, "\xe4;\xdf", "''", ""}};
    // Appends one row through a live result, so that Post reaches the table; in a canned result
    // the row would stay in the copy. Setting the fields directly also brings raw bytes in without
    // SQL literals.
    auto append = [this](const std::string& table, const Row& r) {
        TKXDBQuery live;
        live.SetRequestLive(true);
        Open(live, "SELECT * FROM " + table);
        live.Append();
        live.FieldByName("Nr").SetAsInteger(r.nr);
        live.FieldByName("Kurz").SetAsString(r.kurz);
        live.FieldByName("Lang").SetAsString(r.lang);
        live.FieldByName("Wort").SetAsString(r.text);
        live.Post();
    };
    for (const Row& r : rows) append("Roh", r);

    const std::string file = dir.path() + "/roh.txt";
    for (bool headers : {true, false}) {
        SCOPED_TRACE(headers ? "with headers" : "without headers");
        // The import below writes into the table itself, so the rows of the first round have to go
        // before the second.
        Run("DELETE FROM RohZiel");
        TKXDBQuery source;
        Open(source, "SELECT * FROM Roh ORDER BY Nr");
        source.ExportTable(file, ';', headers, "", "yyyy-mm-dd", "hh:nn:ss", '.');
        // Raw bytes that hold the delimiter or a quote, or start with a
        // quote or a blank, are quoted as texts are.
        EXPECT_NE(FileText(file).find("1;\"a;b\";\"x\"\"y;z\";\"schlicht\"\r\n2;\"'q'\";\" vorne\";"), std::string::npos)
            << FileText(file);
        TKXDBQuery target;
        // Live this time: the imported rows land in RohZiel, and a separate query reads them back
        // from there.
        target.SetRequestLive(true);
        Open(target, "SELECT * FROM RohZiel");
        target.ImportTable(file, ';', headers, "", "yyyy-mm-dd", "hh:nn:ss", '.');
        TKXDBQuery back;
        Open(back, "SELECT * FROM RohZiel ORDER BY Nr");
        EXPECT_EQ(Rows(back), Rows(source));
        back.First();
        // The value stored was x"y;z, five bytes long. It reads back with a NUL behind it, which
        // is why six bytes are compared with an explicit length. Such trailing NULs do not get in
        // the way of the export; a NUL with more bytes behind it does, as row 7 below shows.
        EXPECT_EQ(back.FieldByName("Lang").AsString().substr(0, 6), std::string("x\"y;z\0", 6));
    }
    // Values the delimited text cannot carry refuse the export; the file
    // written before stays as it was and no other file is left.
    const std::string before = FileText(file);
    // Rows 5 and 6 carry a line break in Wort, once as \r\n and once as a lone \n; row 7 has a NUL
    // in the middle of Kurz. Sorted by Nr, the bad row follows four good ones, so the refusal must
    // leave the old file alone even though most rows could be written.
    for (const Row& bad : {Row{5, "ok", "ok", "Zeile 1\r\nZeile 2"}, Row{6, "ok", "ok", "nur\nLF"},
                           Row{7, std::string("a\0b", 3), "ok", "NUL im Feld"}}) {
        SCOPED_TRACE(bad.text);
        append("Roh", bad);
        TKXDBQuery source;
        Open(source, "SELECT * FROM Roh ORDER BY Nr");
        kxdb::TKXDBErrorContext raised;
        EXPECT_EQ(kxtest::CodeOf([&] { source.ExportTable(file, ';', true, "", "yyyy-mm-dd", "hh:nn:ss", '.'); },
                                 &raised),
                  kxdb::KXDB_EXPORTERROR);
        // The message has to name the field at fault and the reason: Kurz with a NUL byte for row
        // 7, Wort with a line break for the other two.
        EXPECT_NE(raised.Message.find(bad.nr == 7 ? "field Kurz" : "field Wort"), std::string::npos) << raised.Message;
        EXPECT_NE(raised.Message.find(bad.nr == 7 ? "a NUL byte" : "a line break"), std::string::npos)
            << raised.Message;
        EXPECT_EQ(FileText(file), before);
        // Looks for leftovers beside the target whose names begin with "roh.txt.", such as a
        // temporary file of the failed export would have.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string().find("roh.txt."), std::string::npos) << entry.path();
        source.Close();
        // Removed again so that the next round meets its own bad row and no other.
        Run("DELETE FROM Roh WHERE Nr = " + std::to_string(bad.nr));
    }
}

// ---- streams ---------------------------------------------------------------------------------

TEST_F(QueryTransferTest, StreamOfAResultLoadsIntoAnotherWithMemoAndBlob) {
    std::vector<std::uint8_t> stream;
    TKXDBQuery source;
    // Leaves out row 2, so the count of 3 after loading shows that the stream holds the result and
    // not the whole table.
    Open(source, "SELECT * FROM Quelle WHERE Nr <> 2 ORDER BY Nr");
    int saved = 0;
    source.OnSaveToStreamProgress = [&](kxdb::TKXDBDataSet&, std::uint16_t) { ++saved; };
    source.SaveToStream(stream);
    ASSERT_FALSE(stream.empty());
    EXPECT_TRUE(source.Active());

    TKXDBQuery target;
    Open(target, "SELECT * FROM Ziel ORDER BY Nr");
    target.LoadFromStream(stream);
    EXPECT_EQ(target.RecordCount(), 3);
    // No fields are skipped here: unlike delimited text, the stream carries memo and BLOB.
    EXPECT_EQ(Rows(target), Rows(source));
    target.First();
    // The value starts with a NUL byte, so the expected string needs its length; without it the
    // string would be empty.
    EXPECT_EQ(target.FieldByName("Bild").AsString(), std::string("\x00\x01\xff\x02", 4));
    EXPECT_EQ(target.FieldByName("Notiz").AsString(), "Notiz mit \"Zitat\"\r\nund zweiter Zeile");

    // A damaged stream is refused as a whole and leaves the result as it was.
    std::vector<std::uint8_t> damaged = stream;
    // XOR with a value other than zero changes the byte whatever it was, and the middle of the
    // stream is hit regardless of its length.
    damaged[damaged.size() / 2] ^= 0x5A;
    const std::vector<std::string> before = Rows(target);
    EXPECT_EQ(kxtest::CodeOf([&] { target.LoadFromStream(damaged); }), kxdb::KXDB_LOADSTREAMERROR);
    EXPECT_EQ(Rows(target), before);
    // The failed load must not leave the dataset in an insert or edit state.
    EXPECT_EQ(target.State(), kxplatform::TDataSetState::dsBrowse);
}

// ---- refusals --------------------------------------------------------------------------------

TEST_F(QueryTransferTest, AClosedQueryHasNoResultToTransfer) {
    TKXDBQuery q;
    q.SetDatabaseName(dir.path());
    q.SetSQL("SELECT * FROM Quelle");
    const std::string file = dir.path() + "/leer.txt";
    std::vector<std::uint8_t> stream;
    const std::string closed = kxplatform::msg::DataSetClosed;
    EXPECT_EQ(ErrorText([&] { q.ExportTable(file, ';', true, "", "dd.mm.yyyy", "hh:nn:ss", ','); }), closed);
    // The file does not exist and the stream below is empty, yet the error is the closed
    // dataset's: the state of the query is checked before its input.
    EXPECT_EQ(ErrorText([&] { q.ImportTable(file, ';', true, "", "dd.mm.yyyy", "hh:nn:ss", ','); }), closed);
    EXPECT_EQ(ErrorText([&] { q.SaveToStream(stream); }), closed);
    EXPECT_EQ(ErrorText([&] { q.LoadFromStream(stream); }), closed);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(q.Active());
    // The refused calls did not connect the query either.
    EXPECT_EQ(q.Database(), nullptr);
}

TEST_F(QueryTransferTest, AReadOnlyResultIsWrittenOutButNotChanged) {
    const std::string file = dir.path() + "/liste.txt";
    std::vector<std::uint8_t> stream;
    TKXDBQuery q;
    // Set before Open, so the result is read-only from the start.
    q.SetReadOnly(true);
    Open(q, "SELECT * FROM Quelle ORDER BY Nr");
    // The export and the stream supply usable input for the two calls below, so their refusal can
    // only come from the read-only state.
    q.ExportTable(file, ';', true, "", "dd.mm.yyyy", "hh:nn:ss", ',');
    q.SaveToStream(stream);
    const std::string readOnly = kxplatform::msg::DataSetReadOnly;
    EXPECT_EQ(ErrorText([&] { q.ImportTable(file, ';', true, "", "dd.mm.yyyy", "hh:nn:ss", ','); }), readOnly);
    EXPECT_EQ(ErrorText([&] { q.LoadFromStream(stream); }), readOnly);
    EXPECT_EQ(q.RecordCount(), 4);
}

TEST_F(QueryTransferTest, UnusableDelimitersAreRefusedBeforeAnythingIsWritten) {
    // One unusable delimiter with the formats it clashes with. The last member is how the message
    // shows the character: a printable one in single quotes, a control character as # and its
    // decimal code, so a line feed reads #10.
    struct Case {
        const char* what;
        char delimiter;
        const char* date;
        const char* time;
        char decimal;
        const char* shown;
    };
    const Case cases[] = {
        {"double quote", '"', "dd.mm.yyyy", "hh:nn:ss", ',', "'\"'"},
        {"single quote", '\'', "dd.mm.yyyy", "hh:nn:ss", ',', "'''"},
        {"line feed", '\n', "dd.mm.yyyy", "hh:nn:ss", ',', "#10"},
        {"carriage return", '\r', "dd.mm.yyyy", "hh:nn:ss", ',', "#13"},
        {"NUL", '\0', "dd.mm.yyyy", "hh:nn:ss", ',', "#0"},
        {"the decimal separator", ',', "dd.mm.yyyy", "hh:nn:ss", ',', "','"},
        {"the date's separator", '.', "dd.mm.yyyy", "hh:nn:ss", ',', "'.'"},
        {"the time's separator", ':', "dd.mm.yyyy", "hh:nn:ss", ',', "':'"},
        {"the separator a slash stands for", '.', "dd/mm/yyyy", "hh:nn:ss", ',', "'.'"},
        {"a blank (skipped between values)", ' ', "dd.mm.yyyy", "hh:nn:ss", ',', "' '"},
    };
    const std::string file = dir.path() + "/liste.txt";
    TKXDBQuery target;
    Open(target, "SELECT * FROM Ziel");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TKXDBQuery q;
        Open(q, "SELECT * FROM Quelle");
        const std::string expected = kxplatform::FormatMessage(
            "Das Zeichen %s kann nicht als Trennzeichen dienen: Anf\xfchrungszeichen, Zeilenenden, das Leerzeichen, "
            "das Nullzeichen, das Dezimaltrennzeichen und die Zeichen des Datums- und Zeitformats sind nicht erlaubt",
            {c.shown});
        EXPECT_EQ(ErrorText([&] { q.ExportTable(file, c.delimiter, true, "", c.date, c.time, c.decimal); }),
                  expected);
        // Holds in every round only because the file written below is removed at the end of each.
        EXPECT_FALSE(std::filesystem::exists(file));
        {
            // The import gets a file that exists, so the refusal comes from the delimiter and not
            // from a missing file. The temporary stream is destroyed at the end of the statement,
            // which writes and closes the file before the import reads it.
            std::ofstream(file, std::ios::binary) << "\"Nr\"\r\n5\r\n";
        }
        EXPECT_EQ(ErrorText([&] { target.ImportTable(file, c.delimiter, true, "", c.date, c.time, c.decimal); }),
                  expected);
        EXPECT_EQ(target.RecordCount(), 0);
        std::filesystem::remove(file);
    }
    // A slash of the date format is written as the settings' separator: it
    // is a delimiter like any other (the round trip above uses it).
    TKXDBQuery q;
    // The date 1999-12-31 comes out as 31.12.1999 although its format has slashes, so the slash
    // between the two values stays unambiguous.
    Open(q, "SELECT Nr, Geburt FROM Quelle WHERE Nr = 2");
    q.ExportTable(file, '/', false, "", "dd/mm/yyyy", "hh:nn:ss", ',');
    EXPECT_EQ(FileText(file), "2/31.12.1999\r\n");
}

TEST_F(QueryTransferTest, MissingFilesAndFoldersAreNamedAndTheResultStays) {
    TKXDBQuery target;
    Open(target, "SELECT * FROM Ziel");
    const std::string missing = dir.path() + "/fehlt.txt";
    // The engine's error of the system call, the file named in its context.
    kxdb::TKXDBErrorContext raised;
    // CodeOf returns the engine's code and fills raised, whose message is the bare path here; the
    // readable text around it is checked further down with ErrorText.
    EXPECT_EQ(kxtest::CodeOf([&] { target.ImportTable(missing, ';', true, "", "dd.mm.yyyy", "hh:nn:ss", ','); },
                             &raised),
              kxdb::KXDB_OSENOENT);
    EXPECT_EQ(raised.Message, missing);
    EXPECT_TRUE(target.Active());
    EXPECT_EQ(target.RecordCount(), 0);

    TKXDBQuery source;
    Open(source, "SELECT * FROM Quelle");
    const std::string nowhere = dir.path() + "/kein/ordner/liste.txt";
    EXPECT_EQ(kxtest::CodeOf([&] { source.ExportTable(nowhere, ';', true, "", "dd.mm.yyyy", "hh:nn:ss", ','); },
                             &raised),
              kxdb::KXDB_OSENOENT);
    EXPECT_EQ(raised.Message, nowhere);
    // The export does not create missing folders.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/kein"));
    // The message names the file the call failed on, not the table.
    EXPECT_NE(ErrorText([&] { source.ExportTable(nowhere, ';', true, "", "dd.mm.yyyy", "hh:nn:ss", ','); })
                  .find("'" + nowhere + "'"),
              std::string::npos);
    // A folder given in place of a file fails as well, and the message names that folder.
    EXPECT_NE(ErrorText([&] { target.ImportTable(dir.path(), ';', true, "", "dd.mm.yyyy", "hh:nn:ss", ','); })
                  .find("'" + dir.path() + "'"),
              std::string::npos);
    const std::string locked = dir.path() + "/gesperrt.txt";
    std::ofstream(locked, std::ios::binary) << "alt";
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    // Tries whether the read-only permission takes effect at all, since a privileged user may
    // write regardless. Append mode matters: if the open succeeds, the content is not truncated.
    if (std::ofstream(locked, std::ios::app)) {
        GTEST_LOG_(INFO) << "file permissions are not enforced here";
    } else {
        const std::string text =
            ErrorText([&] { source.ExportTable(locked, ';', true, "", "dd.mm.yyyy", "hh:nn:ss", ','); });
        EXPECT_NE(text.find("'" + locked + "'"), std::string::npos) << text;
        // The refused export left the old content in place.
        EXPECT_EQ(FileText(locked), "alt");
    }
    // Gives the write permission back, so that the file does not stay read-only when the fixture
    // cleans up.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    // A name that is no field of the result is the cursor's error.
    EXPECT_NE(kxtest::CodeOf([&] {
                  // Nr exists and Fehlt does not: one unknown name in the list is enough to refuse
                  // the export. Any code but 0 will do, and no file may have been created by then.
                  source.ExportTable(missing, ';', true, "Nr;Fehlt", "dd.mm.yyyy", "hh:nn:ss", ',');
              }),
              0);
    EXPECT_FALSE(std::filesystem::exists(missing));
    // After all these failures the source is still open with its four rows.
    EXPECT_EQ(source.RecordCount(), 4);
}

}  // namespace query_transfer_test
}  // namespace
