// Delimited text and table streams through the table component, open or
// closed, with the progress events reporting while they run.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dataset_fixture.h"
#include "engine/components/table_component.h"
#include "engine/storage/files/file.h"
#include "support/engine_errors.h"

using namespace kxdb;
using kxplatform::TFieldType;

namespace {
namespace dataset_transfer_test {

// Moves table data out of and into TKXDBTable as delimited text files and as an in-memory byte
// stream, and checks what refusals and failures leave behind. A test fills source and target
// tables with Create, points further table components at them with Bind, runs the transfer, and
// judges it by the raw file bytes (FileText) or by the rows read back (Names). Tables, exported
// files and link targets share the fixture's one folder, so directory listings also contain the
// table files.
class DataSetTransferTest : public kxtest::DataSetFixture {
protected:
    // Leaves the table closed, so a caller can still choose an index or a filter before Open. The
    // folder path itself serves as the database name.
    void Bind(TKXDBTable& t, const std::string& name) {
        t.SetDatabaseName(dir.path());
        t.SetTableName(name);
    }
    // The unique index NrIdx makes a second row with the same Nr fail at Post, so callers pass
    // distinct numbers. An empty list leaves an empty table, ready to be an import target.
    void Create(const std::string& name, const std::vector<std::pair<int, std::string>>& rows) {
        TKXDBTable t;
        Bind(t, name);
        t.FieldDefs().Add("Nr", TFieldType::ftInteger, 0, true);
        t.FieldDefs().Add("Name", TFieldType::ftString, 20);
        t.IndexDefs().Add("NrIdx", "Nr", {TIndexOption::ixUnique});
        t.CreateTable(1031, 1, 0, false, "", "", 4096, 512, 0);
        t.Open();
        for (const auto& [nr, name2] : rows) {
            t.Append();
            t.FieldByName("Nr").SetAsInteger(nr);
            t.FieldByName("Name").SetAsString(name2);
            t.Post();
        }
    }
    // Rows come in the order of the active index, so callers that compare a list select NrIdx
    // first. The walk leaves the table at its end, not on the row it was on before.
    static std::vector<std::string> Names(TKXDBTable& t) {
        std::vector<std::string> out;
        for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("Name").AsString());
        return out;
    }
    // Binary mode keeps CR LF and bytes above 127 as they are on disk. A file that cannot be
    // opened gives an empty string, not an error.
    static std::string FileText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(DataSetTransferTest, ExportAndImportOfDelimitedText) {
    // The escape \xfc is one byte, and it ends there because l is no hexadecimal digit. A name
    // going on with a letter from a to f would need a split literal.
    Create("Quelle", {{1, "Anna"}, {2, "Bernd"}, {3, "M\xfcller"}});
    Create("Ziel", {});
    const std::string file = dir.path() + "/schueler.txt";
    {
        TKXDBTable t;  // closed: a cursor of its own for the export
        // A filter text without Filtered does not narrow the export.
        Bind(t, "Quelle");
        t.SetFilter("Nr>1");
        t.ExportTable(file, ';', true, "Name;Nr", "dd.mm.yyyy", "hh:mm:ss", ',');
        EXPECT_FALSE(t.Active());
    }
    const std::string text = FileText(file);
    // Bernd and Müller satisfy Nr>1 in any case. That the filter was ignored shows further down,
    // where Anna with Nr 1 arrives in the import too.
    EXPECT_NE(text.find("Bernd"), std::string::npos);
    EXPECT_NE(text.find("M\xfcller"), std::string::npos);

    TKXDBTable z;
    Bind(z, "Ziel");
    z.SetIndexName("NrIdx");
    z.Open();
    std::vector<int> progress;
    z.OnImportProgress = [&](TKXDBDataSet&, std::uint16_t p) { progress.push_back(p); };
    // The file was written with Name before Nr while Ziel holds Nr first, yet the values have to
    // land in their own fields.
    z.ImportTable(file, ';', true, "", "dd.mm.yyyy", "hh:mm:ss", ',');
    // The open table shows the imported records at once.
    EXPECT_EQ(Names(z), (std::vector<std::string>{"Anna", "Bernd", "M\xfcller"}));
    EXPECT_FALSE(progress.empty());
    for (int p : progress) EXPECT_LE(p, 100);
    // The cursor's own handlers are back after the operation.
    EXPECT_FALSE(static_cast<bool>(z.Handle()->OnProgress));

    TKXDBTable q;
    Bind(q, "Quelle");
    q.Open();
    // Fehlt is no field of Quelle. The export goes to the file that already holds the good text,
    // so the next check can tell whether a failure destroyed it.
    EXPECT_NE(kxtest::CodeOf([&] { q.ExportTable(file, ';', true, "Name;Fehlt", "dd.mm.yyyy", "hh:mm:ss", ','); }), 0);
    EXPECT_EQ(FileText(file), text);  // a failed export leaves the older file
}

TEST_F(DataSetTransferTest, TheTableRefusesADelimiterItsNumbersOrDatesWrite) {
    // A German decimal comma as the delimiter would split every fraction.
    Create("Quelle", {{1, "Anna"}});
    const std::string file = dir.path() + "/liste.txt";
    // Open and closed tables reach the export by different ways, as a closed one needs its own
    // cursor. Both must refuse, and neither may change whether the table is open.
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "open" : "closed");
        TKXDBTable t;
        Bind(t, "Quelle");
        if (open) t.Open();
        const std::string text =
            kxtest::ErrorText([&] { t.ExportTable(file, ',', true, "", "dd.mm.yyyy", "hh:mm:ss", ','); });
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and the rest of the message may vary.
        EXPECT_EQ(text.rfind("Das Zeichen ',' kann nicht als Trennzeichen dienen", 0), 0u) << text;
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(t.Active(), open);
    }
}

TEST_F(DataSetTransferTest, AnExportNeverReplacesALinkADeviceOrAFolder) {
    namespace fs = std::filesystem;
    Create("Quelle", {{1, "Anna"}, {2, "Bernd"}});
    const std::string older = dir.path() + "/liste.txt";
    {
        // The stream is a temporary that dies at the end of the statement, which flushes the text
        // to disk before an export looks at the file.
        std::ofstream(older, std::ios::binary) << "older text";
    }
    const std::string link = dir.path() + "/verweis.txt";
    fs::create_symlink(older, link);
    const std::string dangling = dir.path() + "/ins-leere.txt";
    fs::create_symlink(dir.path() + "/fehlt.txt", dangling);
    const std::string folder = dir.path() + "/ordner.txt";
    fs::create_directory(folder);
    const std::string pipe = dir.path() + "/rohr.txt";
    // Opening a pipe for writing normally blocks until there is a reader, and this one has none.
    // An export that opened the target before looking at its type could hang here.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    struct Case {
        const char* what;
        std::string target;
    };
    const std::vector<Case> cases = {
        {"link to a file", link}, {"dangling link", dangling}, {"folder", folder}, {"pipe", pipe}, {"device", "/dev/null"}};
    // Taken once all targets in the folder exist, so any additional name later is something an
    // export left. Sorting is needed because directory iteration has no defined order.
    const auto before = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The link itself is examined, not what it points to. Following it would report the
        // dangling link as not found and could not tell a kept link from a regular file put in its
        // place.
        const fs::file_status was = fs::symlink_status(c.target);
        TKXDBTable t;
        Bind(t, "Quelle");
        TKXDBErrorContext raised;
        EXPECT_EQ(kxtest::CodeOf([&] { t.ExportTable(c.target, ';', true, "", "dd.mm.yyyy", "hh:mm:ss", ','); },
                                 &raised),
                  KXDB_EXPORTERROR);
        EXPECT_NE(raised.Message.find("is not replaced"), std::string::npos) << raised.Message;
        EXPECT_EQ(fs::symlink_status(c.target).type(), was.type());
    }
    // The links still point where they did, the file behind one is untouched,
    // and no temporary file is left.
    EXPECT_EQ(fs::read_symlink(link), fs::path(older));
    EXPECT_EQ(fs::read_symlink(dangling), fs::path(dir.path() + "/fehlt.txt"));
    EXPECT_EQ(FileText(older), "older text");
    std::vector<std::string> after;
    for (const auto& entry : fs::directory_iterator(dir.path())) after.push_back(entry.path().filename().string());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);

    // A regular file is still replaced.
    TKXDBTable t;
    Bind(t, "Quelle");
    t.ExportTable(older, ';', false, "Name", "dd.mm.yyyy", "hh:mm:ss", ',');
    // With only Name listed and no header line asked for, each record is one quoted text ending in
    // CR LF.
    EXPECT_EQ(FileText(older), "\"Anna\"\r\n\"Bernd\"\r\n");
}

TEST_F(DataSetTransferTest, AnExportToAFullDiskSaysSoAndKeepsTheOlderFile) {
    namespace fs = std::filesystem;
    std::vector<std::pair<int, std::string>> rows;
    // The names alone take at least 6 bytes each, over 30,000 in all, so the export cannot fit
    // into the 1000 bytes of the second case.
    for (int i = 1; i <= 5000; ++i) rows.push_back({i, "Name " + std::to_string(i)});
    Create("Quelle", rows);
    const std::string file = dir.path() + "/liste.txt";
    {
        std::ofstream(file, std::ios::binary) << "older text";
    }
    struct Case {
        const char* what;
        std::int32_t room;  // bytes the disk takes before it is full
        int osError;
    };
    const std::vector<Case> cases = {
        {"nothing fits", 0, ENOSPC}, {"part of the first block", 1000, ENOSPC}, {"quota", 0, EDQUOT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::int64_t used = 0;
        // The hook answers how many bytes of a write succeed. With room for 1000, a first write of
        // 4096 bytes gets 1000 and the following one gets 0, because used remembers what was taken
        // across calls.
        SetWriteFaultHook([&](const std::string& name, std::int32_t count, std::int64_t, int& osError) {
            // Only the export's temporary file meets the full disk; writes to other files, such as
            // the tables, pass with their full count.
            if (name.find("liste.txt.~kx") == std::string::npos) return count;
            const auto left = static_cast<std::int32_t>(std::max<std::int64_t>(0, c.room - used));
            osError = c.osError;
            used += std::min(count, left);
            return std::min(count, left);
        });
        TKXDBTable t;
        Bind(t, "Quelle");
        TKXDBErrorContext raised;
        const std::uint16_t code = kxtest::CodeOf(
            [&] { t.ExportTable(file, ';', true, "", "dd.mm.yyyy", "hh:mm:ss", ','); }, &raised);
        // The hook holds references to this round's locals, so it has to go before they do.
        SetWriteFaultHook({});
        EXPECT_EQ(code, KXDB_EXPORTERROR);
        EXPECT_NE(raised.Message.find("disk is full"), std::string::npos) << raised.Message;
        EXPECT_NE(raised.Message.find(fs::path(file).filename().string()), std::string::npos) << raised.Message;
        EXPECT_EQ(raised.Message.find('\\'), std::string::npos) << raised.Message;
        EXPECT_EQ(FileText(file), "older text");
        std::size_t files = 0;
        // A temporary name starts with the target's name too, so the prefix counts both, and a
        // total of 1 means that just the older file is there.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            files += entry.path().filename().string().rfind("liste.txt", 0) == 0 ? 1 : 0;
        EXPECT_EQ(files, 1u);  // no temporary file left
    }
}

TEST_F(DataSetTransferTest, TableStreamSavedAndLoaded) {
    Create("Quelle", {{1, "Anna"}, {2, "Bernd"}});
    Create("Ziel", {{9, "Zora"}});
    std::vector<std::uint8_t> stream;
    {
        TKXDBTable t;
        Bind(t, "Quelle");
        t.Open();
        int calls = 0;
        t.OnSaveToStreamProgress = [&](TKXDBDataSet&, std::uint16_t) { ++calls; };
        t.SaveToStream(stream);
        EXPECT_FALSE(stream.empty());
    }
    TKXDBTable z;
    Bind(z, "Ziel");
    z.SetIndexName("NrIdx");
    z.Open();
    // Loading adds to what the table holds: Zora with Nr 9 stays and sorts behind the two loaded
    // records.
    z.LoadFromStream(stream);
    EXPECT_EQ(Names(z), (std::vector<std::string>{"Anna", "Bernd", "Zora"}));

    // A damaged stream is refused as a whole.
    std::vector<std::uint8_t> damaged = stream;
    // XOR with a nonzero value is certain to change the byte, whatever it was.
    damaged[damaged.size() / 2] ^= 0x5A;
    EXPECT_EQ(kxtest::CodeOf([&] { z.LoadFromStream(damaged); }), KXDB_LOADSTREAMERROR);
    // Still the three records from the good load, so no part of the damaged stream was taken in.
    EXPECT_EQ(z.RecordCount(), 3);
    EXPECT_EQ(z.State(), kxplatform::TDataSetState::dsBrowse);
}

}  // namespace dataset_transfer_test
}  // namespace
