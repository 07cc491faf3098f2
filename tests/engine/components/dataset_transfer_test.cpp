// Delimited text and table streams through the table component, open or
// closed, with the progress events reporting while they run.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dataset_fixture.h"
#include "engine/components/table_component.h"

using namespace kxdb;
using kxplatform::TFieldType;

namespace {

class DataSetTransferTest : public kxtest::DataSetFixture {
protected:
    void Bind(TKXDBTable& t, const std::string& name) {
        t.SetDatabaseName(dir.path());
        t.SetTableName(name);
    }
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
    static std::vector<std::string> Names(TKXDBTable& t) {
        std::vector<std::string> out;
        for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("Name").AsString());
        return out;
    }
    static std::string FileText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(DataSetTransferTest, ExportAndImportOfDelimitedText) {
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
    EXPECT_NE(text.find("Bernd"), std::string::npos);
    EXPECT_NE(text.find("M\xfcller"), std::string::npos);

    TKXDBTable z;
    Bind(z, "Ziel");
    z.SetIndexName("NrIdx");
    z.Open();
    std::vector<int> progress;
    z.OnImportProgress = [&](TKXDBDataSet&, std::uint16_t p) { progress.push_back(p); };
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
    EXPECT_NE(kxtest::CodeOf([&] { q.ExportTable(file, ';', true, "Name;Fehlt", "dd.mm.yyyy", "hh:mm:ss", ','); }), 0);
    EXPECT_EQ(FileText(file), text);  // a failed export leaves the older file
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
    z.LoadFromStream(stream);
    EXPECT_EQ(Names(z), (std::vector<std::string>{"Anna", "Bernd", "Zora"}));

    // A damaged stream is refused as a whole.
    std::vector<std::uint8_t> damaged = stream;
    damaged[damaged.size() / 2] ^= 0x5A;
    EXPECT_EQ(kxtest::CodeOf([&] { z.LoadFromStream(damaged); }), KXDB_LOADSTREAMERROR);
    EXPECT_EQ(z.RecordCount(), 3);
    EXPECT_EQ(z.State(), kxplatform::TDataSetState::dsBrowse);
}

}  // namespace
