// The table component: holding the database by name, creating a table from
// definitions (a pupil-like table of 140 fields), reading the definitions
// back, restructuring with the data kept, maintenance through the cursor
// with exclusive access, header queries, index selection, ranges and the
// master link.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "dataset_fixture.h"
#include "../cursor/old_table_writer.h"
#include "engine/components/table_component.h"
#include "engine/cursor/cursor.h"

using namespace kxdb;
using kxplatform::TDataSetState;
using kxplatform::TFieldType;

namespace {
namespace table_component_test {

// Base of the tests below. Each test binds its own components to the folder dir and checks them
// from outside: by Database(), which is null when the component holds nothing, by error codes, or
// by reading a column back.
class TableComponentTest : public kxtest::DataSetFixture {
protected:
    // Expects a closed component, since an open table refuses a new name. Pass a bare table name:
    // one with a folder in it would replace the database name set just before.
    void Bind(TKXDBTable& t, const std::string& name, const std::string& session = {}) {
        t.SetSessionName(session);
        t.SetDatabaseName(dir.path());
        t.SetTableName(name);
    }

    // Nr (integer), Name (string 20), Klasse (string 5); indexes on Nr
    // (unique) and on Klasse;Name.
    void DefinePupils(TKXDBTable& t) {
        t.FieldDefs().Add("Nr", TFieldType::ftInteger, 0, true);
        t.FieldDefs().Add("Name", TFieldType::ftString, 20);
        t.FieldDefs().Add("Klasse", TFieldType::ftString, 5);
        // Neither index is a primary one.
        // AddIndexOnAnExclusiveOpenTableBuildsItAndReportsDuplicates relies on that when it counts
        // what is left after DeleteAllIndexes.
        t.IndexDefs().Add("NrIdx", "Nr", {TIndexOption::ixUnique});
        t.IndexDefs().Add("KlasseIdx", "Klasse;Name", {TIndexOption::ixCaseInsensitive});
    }

    // Records are appended in the order given, which is their order when no index is chosen. Call
    // it once per test, because CreateTable refuses a table that exists. The component is local,
    // so it is gone before the test opens its own.
    void CreatePupilTable(const std::vector<std::tuple<int, std::string, std::string>>& rows) {
        TKXDBTable t;
        Bind(t, "Schueler");
        DefinePupils(t);
        // The second and third arguments come back as the user major and minor version, the next
        // three as encryption flag, password and description; EncryptedTableReportsItsHeader reads
        // them back.
        t.CreateTable(1031, 1, 0, false, "", "", 4096, 512, 0);
        t.Open();
        for (const auto& [nr, name, klasse] : rows) {
            t.Append();
            t.FieldByName("Nr").SetAsInteger(nr);
            t.FieldByName("Name").SetAsString(name);
            t.FieldByName("Klasse").SetAsString(klasse);
            t.Post();
        }
    }

    // Walks the open table in its current order, so index, range and master link all shape the
    // result. It leaves the table at its end: call First() before reading a field afterwards. A
    // NULL comes out as "", so use IsNull() where the difference counts.
    static std::vector<std::string> Column(TKXDBTable& t, const std::string& field) {
        std::vector<std::string> out;
        for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName(field).AsString());
        return out;
    }
};

// ---- holding the database -------------------------------------------------------

TEST_F(TableComponentTest, ExistsHoldsTheDatabaseOnlyWhileItAsks) {
    TKXDBTable t;
    EXPECT_FALSE(t.Exists());  // no table name
    Bind(t, "Fehlt");
    EXPECT_FALSE(t.Exists());
    // Exists() has to reach the database to give its answer, so a null here shows that it let go
    // again.
    EXPECT_EQ(t.Database(), nullptr);
    CreatePupilTable({{1, "Anna", "5a"}});
    TKXDBTable s;
    Bind(s, "Schueler");
    EXPECT_TRUE(s.Exists());
    s.Open();
    ASSERT_NE(s.Database(), nullptr);
    EXPECT_TRUE(s.DBFlag(TDBFlag::dbfOpened));
    // Asked while the table is open, the answer is the same. The hold taken by Open() is checked
    // to end with Close() below.
    EXPECT_TRUE(s.Exists());
    s.Close();
    EXPECT_EQ(s.Database(), nullptr);
}

TEST_F(TableComponentTest, NamesAreCheckedAndATableNameWithAFolderSetsTheDatabase) {
    TKXDBTable t;
    t.SetTableName(dir.path() + "/schueler.dat");
    // The expected folder is written with backslashes and one at the end: a folder "/tmp/x" has to
    // come back as "\tmp\x\". The file name keeps its extension.
    std::string folder = dir.path() + "\\";
    std::replace(folder.begin(), folder.end(), '/', '\\');
    EXPECT_EQ(t.DatabaseName(), folder);
    EXPECT_EQ(t.TableName(), "schueler.dat");

    TKXDBTable unnamed;
    unnamed.SetDatabaseName(dir.path());
    EXPECT_EQ(ErrorText([&] { unnamed.Open(); }), "Missing table name");
    EXPECT_EQ(unnamed.Database(), nullptr);

    TKXDBTable lost;
    // Binding to an unknown session raises nothing by itself; the name is only refused when Open()
    // needs the session.
    Bind(lost, "Schueler", "Unbekannt");
    EXPECT_EQ(ErrorText([&] { lost.Open(); }), "Session name 'Unbekannt' is not valid");

    CreatePupilTable({});
    TKXDBTable open;
    Bind(open, "Schueler");
    open.Open();
    // An open table refuses a new name and a new access mode. Setting the value it already has is
    // no change and passes, as the third call shows.
    EXPECT_FALSE(ErrorText([&] { open.SetTableName("Andere"); }).empty());
    EXPECT_FALSE(ErrorText([&] { open.SetExclusive(true); }).empty());
    EXPECT_NO_THROW(open.SetTableName("Schueler"));  // unchanged
    EXPECT_STREQ(open.EngineVersion(), "4.48 Build 4");
}

TEST_F(TableComponentTest, AFailedOpenLetsGoOfTheDatabase) {
    CreatePupilTable({{1, "Anna", "5a"}});
    TKXDBTable t;
    Bind(t, "Schueler");
    // A wrong index name is accepted while the table is closed and fails in Open(). By then the
    // database is already in use, so the failure has to undo that hold as well.
    t.SetIndexName("Fehlt");
    EXPECT_EQ(kxtest::CodeOf([&] { t.Open(); }), KXDB_INVALIDINDEXNAME);
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(t.Database(), nullptr);
    // The same component is used again, to show that the failed open left nothing behind that
    // blocks a correct one.
    t.SetIndexName("NrIdx");
    t.Open();
    EXPECT_EQ(t.RecordCount(), 1);
}

TEST_F(TableComponentTest, OnlyChangesOfOthersMarkTheDefinitionsForStoring) {
    CreatePupilTable({});
    TKXDBTable t;
    Bind(t, "Schueler");
    t.Open();
    // Open() has filled the field definitions and this call fills the index definitions. Neither
    // may set StoreDefs, or merely opening a table would mark its definitions as changed by the
    // user.
    t.UpdateIndexDefs();
    EXPECT_EQ(t.FieldDefs().Count(), 3);
    EXPECT_FALSE(t.StoreDefs());  // filled by the table itself
    t.IndexDefs().Add("Neu", "Name");
    EXPECT_TRUE(t.StoreDefs());
}

TEST_F(TableComponentTest, DisplayLabelsComeFromTheDescriptionsWhenAskedFor) {
    {
        TKXDBTable t;
        Bind(t, "Beschrieben");
        t.FieldDefs().Add("Nr", TFieldType::ftInteger);
        // The last argument is the field's description, the text that may become the display
        // label. Nr gets none, so it shows what happens without one.
        t.FieldDefs().Add("GebDat", TFieldType::ftDate, 0, false, "", "", "", "Geburtsdatum");
        t.CreateTable(1031, 1, 0, false, "", "", 4096, 512, 0);
    }
    TKXDBTable t;
    Bind(t, "Beschrieben");
    t.Open();
    // Without the setting the label is the field name, even though a description is stored in the
    // table.
    EXPECT_EQ(t.FieldByName("GebDat").DisplayLabel(), "GebDat");
    t.SetAutoDisplayLabels(true);  // while open: at once
    EXPECT_EQ(t.FieldByName("GebDat").DisplayLabel(), "Geburtsdatum");
    // A field with no description keeps its name as label instead of getting an empty one.
    EXPECT_EQ(t.FieldByName("Nr").DisplayLabel(), "Nr");
    t.Close();
    t.Open();  // and at every open
    EXPECT_EQ(t.FieldByName("GebDat").DisplayLabel(), "Geburtsdatum");
}

TEST_F(TableComponentTest, EncryptedTableReportsItsHeader) {
    TKXDBTable t;
    Bind(t, "Geheim");
    t.FieldDefs().Add("Nr", TFieldType::ftInteger);
    t.CreateTable(1031, 2, 5, true, "Kennwort1", "Vertraulich", 4096, 512, 0);
    // The header of the closed table is read with the password the session
    // knows (the creating one); a session without it is refused.
    EXPECT_TRUE(t.GetEncrypted());
    EXPECT_EQ(t.GetDescription(), "Vertraulich");
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(t.Database(), nullptr);
    // This component belongs to the second session, which has never been given the password. A
    // refused header query must let go of the database just as a successful one does.
    TKXDBTable stranger;
    Bind(stranger, "Geheim", "Zweite");
    EXPECT_EQ(kxtest::CodeOf([&] { stranger.GetDescription(); }), KXDB_NOTSUFFTABLERIGHTS);
    EXPECT_EQ(stranger.Database(), nullptr);
    // The password is given to the session and not to the component: stranger itself is untouched,
    // yet GetPassword() now finds the right one.
    other->AddPassword("Kennwort1");
    EXPECT_EQ(stranger.GetPassword(), "Kennwort1");
    EXPECT_EQ(t.GetPassword(), "Kennwort1");
    EXPECT_EQ(t.GetUserMajorVersion(), 2);
    EXPECT_EQ(t.GetUserMinorVersion(), 5);
    // The same questions are put to the open table and have to give the answers the closed one
    // gave.
    t.Open();
    EXPECT_EQ(t.GetDescription(), "Vertraulich");
    EXPECT_TRUE(t.GetEncrypted());
}

// ---- creating from definitions ----------------------------------------------------

TEST_F(TableComponentTest, PupilLikeTableIsCreatedFromDefinitionsAndReadBack) {
    // The fill fields take their type by number modulo 6: F9 gives 3 and is a Boolean, F140 gives
    // 2 and is a date.
    const TFieldType cycle[] = {TFieldType::ftString, TFieldType::ftInteger, TFieldType::ftDate,
                                TFieldType::ftBoolean, TFieldType::ftFloat, TFieldType::ftSmallint};
    {
        TKXDBTable t;
        Bind(t, "schueler");
        t.FieldDefs().Add("ID", TFieldType::ftAutoInc);
        t.FieldDefs().Add("Name", TFieldType::ftString, 30, true, "", "", "", "Nachname");
        t.FieldDefs().Add("Vorname", TFieldType::ftString, 30);
        t.FieldDefs().Add("Klasse", TFieldType::ftString, 5, false, "", "", "", "", TFieldCharCase::fcUpperCase);
        t.FieldDefs().Add("Geburtsdatum", TFieldType::ftDate);
        t.FieldDefs().Add("M0", TFieldType::ftBoolean, 0, false, "False");
        t.FieldDefs().Add("Laufbahn", TFieldType::ftMemo);
        t.FieldDefs().Add("Foto", TFieldType::ftGraphic);
        // Eight fields are defined above, so the loop adds 132 and makes 140 in all. Each name
        // carries the field's own position, which is why F140 must read back with FieldNo 140.
        // Only the string type is given a size.
        for (int i = 9; i <= 140; ++i) {
            const TFieldType type = cycle[i % 6];
            t.FieldDefs().Add("F" + std::to_string(i), type, type == TFieldType::ftString ? 20 : 0);
        }
        t.IndexDefs().Add("NameIdx", "Name;Vorname", {TIndexOption::ixCaseInsensitive});
        t.IndexDefs().Add("KlasseIdx", "Klasse;Name");
        t.IndexDefs().Add("GebIdx", "Geburtsdatum", {TIndexOption::ixDescending});
        // It is added as the fourth definition but must read back as the first, because the
        // primary index leads the list whatever the order of definition.
        t.IndexDefs().Add("", "ID", {TIndexOption::ixPrimary});  // the primary placed last
        EXPECT_FALSE(t.Exists());
        // The umlaut is given as the single byte FC. The escape ends there because the following
        // "l" is no hex digit. The description has to come back byte for byte.
        t.CreateTable(1031, 1, 36, false, "", "Sch\xfcler", 4096, 512, 0);
        EXPECT_TRUE(t.Exists());
        EXPECT_EQ(t.Database(), nullptr);
        EXPECT_EQ(t.GetTableVersion(), "4.00");
        EXPECT_EQ(t.GetUserMajorVersion(), 1);
        EXPECT_EQ(t.GetUserMinorVersion(), 36);
        EXPECT_EQ(t.GetDescription(), "Sch\xfcler");
        EXPECT_FALSE(t.GetEncrypted());
        // Creating over an existing table raises an error and does not replace it.
        EXPECT_EQ(kxtest::CodeOf([&] { t.CreateTable(1031, 1, 36, false, "", "", 4096, 512, 0); }),
                  KXDB_TABLEEXISTS);
    }

    // A new component has no definitions of its own, so all that is checked from here on was read
    // from the table on disk.
    TKXDBTable t;
    Bind(t, "schueler");
    t.Open();
    EXPECT_EQ(t.FieldCount(), 140);
    EXPECT_EQ(t.GetTableVersion(), "4.00");
    ASSERT_EQ(t.FieldDefs().Count(), 140);
    EXPECT_EQ(t.FieldDefs().Find("Name").Description(), "Nachname");
    EXPECT_EQ(t.FieldDefs().Find("Klasse").CharCase(), TFieldCharCase::fcUpperCase);
    EXPECT_EQ(t.FieldDefs().Find("F140").FieldNo(), 140);
    EXPECT_EQ(t.FieldByName("Laufbahn").DataType(), TFieldType::ftMemo);

    t.UpdateIndexDefs();
    ASSERT_EQ(t.IndexDefs().Count(), 4);
    const TKXDBIndexDef& primary = t.IndexDefs()[0];
    EXPECT_TRUE(primary.Options().Contains(TIndexOption::ixPrimary));
    EXPECT_EQ(primary.Fields(), "ID");
    EXPECT_EQ(t.IndexDefs().Find("NameIdx").Fields(), "Name;Vorname");
    EXPECT_TRUE(t.IndexDefs().Find("NameIdx").Options().Contains(TIndexOption::ixCaseInsensitive));
    // The index was defined with the descending option and no list of fields. Read back, the
    // direction appears as the names of the descending fields.
    EXPECT_EQ(t.IndexDefs().Find("GebIdx").DescFields(), "Geburtsdatum");

    // The definitions work: defaults, character case and the indexes.
    for (const char* name : {"Zorn", "alt", "Meier"}) {
        // Only Name and Klasse are set. M0 therefore shows its default, and the lower case "5a"
        // shows the conversion to upper case. The dataset stays on the last record posted, which
        // the next two checks read.
        t.Append();
        t.FieldByName("Name").SetAsString(name);
        t.FieldByName("Klasse").SetAsString("5a");
        t.Post();
    }
    EXPECT_EQ(t.FieldByName("Klasse").AsString(), "5A");
    EXPECT_FALSE(t.FieldByName("M0").AsBoolean());
    t.SetIndexName("NameIdx");
    // The order proves the case-insensitive option: by plain byte values "alt" would come after
    // "Zorn", since small letters follow capitals.
    EXPECT_EQ(Column(t, "Name"), (std::vector<std::string>{"alt", "Meier", "Zorn"}));
}

TEST_F(TableComponentTest, DefinitionsThatCannotBeBuiltAreRefusedBeforeAnythingIsCreated) {
    // An empty message means that some error is expected but its wording is not checked.
    struct Case {
        const char* name;
        std::function<void(TKXDBTable&)> define;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"two primary indexes",
         [](TKXDBTable& t) {
             t.FieldDefs().Add("A", TFieldType::ftInteger);
             t.IndexDefs().Add("P1", "A", {TIndexOption::ixPrimary});
             t.IndexDefs().Add("P2", "A", {TIndexOption::ixPrimary});
         },
         "Only one primary index allowed per table"},
        {"unknown key field",
         [](TKXDBTable& t) {
             t.FieldDefs().Add("A", TFieldType::ftInteger);
             t.IndexDefs().Add("I", "B");
         },
         "Das Feld 'B' wurde nicht gefunden"},
        {"too many fields",
         [](TKXDBTable& t) {
             // The names differ, F0 to F1024, so it is the number of 1025 fields that gets refused
             // and not a duplicate name.
             for (int i = 0; i < 1025; ++i) t.FieldDefs().Add("F" + std::to_string(i), TFieldType::ftInteger);
         },
         ""},
        {"too many indexes",
         [](TKXDBTable& t) {
             t.FieldDefs().Add("A", TFieldType::ftInteger);
             // The 32 indexes share one valid key field and have different names, which leaves
             // their number as the reason for the refusal.
             for (int i = 0; i < 32; ++i) t.IndexDefs().Add("I" + std::to_string(i), "A");
         },
         ""},
    };
    for (const Case& c : cases) {
        TKXDBTable t;
        Bind(t, "Neu");
        c.define(t);
        const std::string error = ErrorText([&] { t.CreateTable(1031, 1, 0, false, "", "", 4096, 512, 0); });
        EXPECT_FALSE(error.empty()) << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(error, c.message) << c.name;
        }
        // The refusal has to come before a file is made: the table must not exist afterwards, and
        // the database must be free again.
        EXPECT_FALSE(t.Exists()) << c.name;
        EXPECT_EQ(t.Database(), nullptr) << c.name;
    }
}

// ---- restructuring --------------------------------------------------------------------

TEST_F(TableComponentTest, AlterKeepsTheDataAndNeverHandsADroppedFieldsDataToANewOne) {
    CreatePupilTable({{1, "Anna", "5a"}, {2, "Bernd", "6b"}});
    TKXDBTable t;
    Bind(t, "Schueler");
    // Reads the field definitions without opening the table. AlterTable builds the new structure
    // from the component's definitions, so they must first match the table as it is.
    t.DataSetFieldDefs().Update();
    ASSERT_EQ(t.FieldDefs().Count(), 3);
    t.UpdateIndexDefs();

    // Klasse goes (with its index); Ort comes without a number.
    t.IndexDefs().Delete(t.IndexDefs().IndexOf("KlasseIdx"));
    // Position 2 counts from zero and is Klasse. Ort then takes the same place, which is the trap
    // here: matching old and new fields by position would put "5a" and "6b" into Ort.
    t.FieldDefs().Delete(2);
    t.FieldDefs().Add("Ort", TFieldType::ftString, 30);
    int lost = 0;
    // Setting cont lets the alter go on after a lost value. The last flag is left as it came, so
    // the handler may be called again for the next loss.
    t.OnDataLost = [&](TKXDBDataSet&, int, const std::string&, bool& cont, bool&) {
        ++lost;
        cont = true;
    };
    // The header values are read from the table and handed straight back, so that only the
    // structure changes.
    t.AlterTable(1031, t.GetUserMajorVersion(), t.GetUserMinorVersion(), t.GetEncrypted(), t.GetPassword(),
                 t.GetDescription(), 4096, 512, -1, "", nullptr, "", "", true);
    EXPECT_EQ(t.Database(), nullptr);
    EXPECT_GT(lost, 0);  // dropping Klasse's values went through OnDataLost
    const int lostByDrop = lost;

    t.Open();
    EXPECT_EQ(t.FieldCount(), 3);
    EXPECT_EQ(Column(t, "Name"), (std::vector<std::string>{"Anna", "Bernd"}));
    EXPECT_EQ(Column(t, "Ort"), (std::vector<std::string>{"", ""}));  // not the old Klasse values
    // Column() has left the table at its end. IsNull() is needed because the "" seen above could
    // also be an empty string.
    t.First();
    EXPECT_TRUE(t.FieldByName("Ort").IsNull());
    EXPECT_EQ(t.FieldByName("Nr").AsInteger(), 1);
    // Gives the new field a value in the first record, so that the second alter has something in
    // Ort that it could lose.
    t.Edit();
    t.FieldByName("Ort").SetAsString("Kiel");
    t.Post();

    // A second alter that adds a field carries every kept field over.
    t.Close();
    t.FieldDefs().Add("Telefon", TFieldType::ftString, 20);
    t.AlterTable(1031, 1, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "", true);
    t.Open();
    EXPECT_EQ(t.FieldCount(), 4);
    EXPECT_EQ(Column(t, "Ort"), (std::vector<std::string>{"Kiel", ""}));
    EXPECT_EQ(Column(t, "Telefon"), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(Column(t, "Nr"), (std::vector<std::string>{"1", "2"}));
    // Adding a field loses nothing, so the handler, which is still attached, must not have been
    // called again.
    EXPECT_EQ(lost, lostByDrop);
}

TEST_F(TableComponentTest, TableLevelWorkNeedsTheTableClosedAndExclusive) {
    CreatePupilTable({{1, "Anna", "5a"}, {2, "Bernd", "6b"}});
    TKXDBTable t;
    Bind(t, "Schueler");
    t.Open();
    // The table is open but not exclusively, so these three calls are refused, and the dataset
    // must still be browsing afterwards.
    EXPECT_FALSE(ErrorText([&] { t.OptimizeTable("", true); }).empty());  // the dataset is open
    EXPECT_EQ(kxtest::CodeOf([&] { t.AddIndex("NameIdx", "Name", {}); }), KXDB_NEEDEXCLACCESS);
    EXPECT_EQ(kxtest::CodeOf([&] { t.EmptyTable(); }), KXDB_NEEDEXCLACCESS);
    EXPECT_EQ(t.State(), TDataSetState::dsBrowse);

    // Another session's open table keeps the maintenance out.
    TKXDBTable work;
    Bind(work, "Schueler", "Zweite");
    // The component work is closed itself; what keeps it out is the table t holds open. Any error
    // code will do, but the database must be let go.
    EXPECT_NE(kxtest::CodeOf([&] { work.OptimizeTable("", true); }), 0);
    EXPECT_EQ(work.Database(), nullptr);
    t.Close();

    EXPECT_TRUE(work.RepairTable(false));
    work.OptimizeTable("NrIdx", true);
    work.AddIndex("NameIdx", "Name", {TIndexOption::ixCaseInsensitive});
    work.UpdateIndexDefs();
    EXPECT_GE(work.IndexDefs().IndexOf("NameIdx"), 0);
    // The values of Klasse, "5a" and "6b", differ, so a unique index over them can be built. A
    // code of 0 means that no error was raised.
    EXPECT_EQ(kxtest::CodeOf([&] { work.AddIndex("NameU", "Klasse", {TIndexOption::ixUnique}); }), 0);
    work.Open();
    EXPECT_EQ(work.RecordCount(), 2);
    work.Close();
    // The table is closed before it is emptied and again before it is deleted. The open in between
    // shows that the table itself is still there with no records.
    work.EmptyTable();
    work.Open();
    EXPECT_EQ(work.RecordCount(), 0);
    work.Close();
    work.DeleteTable();
    EXPECT_FALSE(work.Exists());
}

TEST_F(TableComponentTest, OlderTableIsUpgradedWithItsRecordsAndReportsItsProgress) {
    // Builds the stored form of a 20-character string: 21 bytes filled with zeros, the text at the
    // front. "Adler" is 5 letters and 16 zeros. The text may have at most 20 characters, so that a
    // zero always ends it.
    auto name = [](const std::string& s) {
        std::string b(21, '\0');
        std::memcpy(b.data(), s.data(), s.size());
        return kxtest::OldValue{false, b};
    };
    kxtest::OldTableSpec old;
    old.Version = 3;
    old.Description = "Alt";
    old.UserMajor = 1;
    old.UserMinor = 30;
    old.Fields = {{"Nr", kxftInteger}, {"Name", kxftString, 0, 20}};
    old.Indexes = {{"", {1}, true, false, 5}};
    old.Records = {{0, 1, {kxtest::OldInt(1), name("Adler")}}, {0, 2, {kxtest::OldInt(2), name("Berg")}}};
    kxtest::WriteOldTable(dir.path(), "Alt", old);

    TKXDBTable t;
    Bind(t, "Alt");
    // Asking an older table for its version gives an empty string and raises nothing, while Open()
    // refuses the same table with an error code of its own.
    EXPECT_EQ(t.GetTableVersion(), "");  // another format
    EXPECT_EQ(t.Database(), nullptr);
    EXPECT_EQ(kxtest::CodeOf([&] { t.Open(); }), KXDB_OLDVERSION);
    EXPECT_EQ(t.Database(), nullptr);
    std::vector<std::string> log;
    int steps = 0;
    // Both handlers must be attached before UpgradeTable() runs. Only their being called is
    // checked, not the wording of the log or the number of steps.
    t.OnUpgradeLog = [&](TKXDBDataSet&, const std::string& line) { log.push_back(line); };
    t.OnUpgradeProgress = [&](TKXDBDataSet&, const std::string&, std::uint16_t) { ++steps; };
    t.UpgradeTable();
    EXPECT_FALSE(log.empty());
    EXPECT_GT(steps, 0);
    EXPECT_EQ(t.GetTableVersion(), "4.00");
    // The user version was written into the old header as 1 and 30, so the upgrade has to carry
    // the header over as well as the records.
    EXPECT_EQ(t.GetUserMinorVersion(), 30);
    t.Open();
    EXPECT_EQ(Column(t, "Name"), (std::vector<std::string>{"Adler", "Berg"}));
}

TEST_F(TableComponentTest, AddIndexOnAnExclusiveOpenTableBuildsItAndReportsDuplicates) {
    CreatePupilTable({{1, "Anna", "5a"}, {2, "Anna", "6b"}});
    TKXDBTable t;
    Bind(t, "Schueler");
    // Has to be set before Open(), as an open table refuses the change. With shared access
    // AddIndex would end in KXDB_NEEDEXCLACCESS.
    t.SetExclusive(true);
    t.Open();
    // Moves off the first record on purpose: had AddIndex gone back to the start, a check made on
    // record 1 would not show it.
    t.Next();
    int progress = 0;
    t.OnIndexProgress = [&](TKXDBDataSet&, std::uint16_t) { ++progress; };
    t.AddIndex("KlasseDesc", "Klasse", {TIndexOption::ixDescending});
    EXPECT_EQ(t.FieldByName("Nr").AsInteger(), 2);  // still on its record
    t.SetIndexName("KlasseDesc");
    EXPECT_EQ(Column(t, "Klasse"), (std::vector<std::string>{"6b", "5a"}));
    // Both pupils are called Anna, so the unique index cannot be built. The call raises an error,
    // and both records must still be there.
    EXPECT_EQ(kxtest::CodeOf([&] { t.AddIndex("NameU", "Name", {TIndexOption::ixUnique}); }), KXDB_KEYVIOL);
    EXPECT_EQ(t.RecordCount(), 2);
    t.DeleteAllIndexes();
    // The selected index KlasseDesc is gone as well, so the selection has to fall back to the
    // empty name.
    EXPECT_EQ(t.IndexName(), "");
    t.UpdateIndexDefs();
    EXPECT_EQ(t.IndexDefs().Count(), 1);  // the record-identifier primary index
    t.EmptyTable();
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(t.RecordCount(), 0);
}

TEST_F(TableComponentTest, ReadOnlyTableRefusesChanges) {
    CreatePupilTable({{1, "Anna", "5a"}});
    TKXDBTable t;
    Bind(t, "Schueler");
    t.SetReadOnly(true);
    t.Open();
    EXPECT_FALSE(t.CanModify());
    EXPECT_FALSE(ErrorText([&] { t.Edit(); }).empty());
    // The refused Edit() must not leave the dataset half in edit state.
    EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
}

// ---- index selection, ranges, master link ------------------------------------------------

TEST_F(TableComponentTest, IndexSelectionByNameAndByFieldNames) {
    // The records are entered out of order, so that neither index gives the order of entry by
    // chance.
    CreatePupilTable({{3, "Carla", "5a"}, {1, "Anna", "6b"}, {2, "Bernd", "5a"}});
    TKXDBTable t;
    Bind(t, "Schueler");
    // Chooses the index by its key fields instead of its name; Klasse;Name belongs to KlasseIdx.
    // Within "5a" Bernd comes before Carla, and Anna in "6b" is last.
    t.SetIndexFieldNames("Klasse;Name");
    t.Open();
    EXPECT_EQ(Column(t, "Name"), (std::vector<std::string>{"Bernd", "Carla", "Anna"}));
    EXPECT_EQ(t.IndexFieldNames(), "Klasse;Name");
    EXPECT_EQ(t.IndexName(), "");
    t.SetIndexName("NrIdx");
    EXPECT_EQ(Column(t, "Nr"), (std::vector<std::string>{"1", "2", "3"}));
    // Name and field names are two ways to make one choice, so setting one empties the other.
    EXPECT_EQ(t.IndexFieldNames(), "");
    // A failed change must keep the index used before, both in the property and in the order of
    // the records.
    EXPECT_EQ(kxtest::CodeOf([&] { t.SetIndexName("Fehlt"); }), KXDB_INVALIDINDEXNAME);
    EXPECT_EQ(t.IndexName(), "NrIdx");
    EXPECT_EQ(Column(t, "Nr"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(TableComponentTest, RangeOnTheActiveIndex) {
    CreatePupilTable({{1, "Anna", "5a"}, {2, "Bernd", "5a"}, {3, "Carla", "6b"}, {4, "Dora", "7c"}});
    TKXDBTable t;
    Bind(t, "Schueler");
    t.SetIndexName("NrIdx");
    t.Open();
    // After this call, and after SetRangeEnd() below, field assignments fill the bounds of the
    // range and no record. Both bounds belong to it: 2 to 3 gives Bernd and Carla.
    t.SetRangeStart();
    t.FieldByName("Nr").SetAsInteger(2);
    t.SetRangeEnd();
    t.FieldByName("Nr").SetAsInteger(3);
    t.ApplyRange();
    EXPECT_EQ(Column(t, "Name"), (std::vector<std::string>{"Bernd", "Carla"}));
    // The count follows the range and returns to 4 once the range is cancelled.
    EXPECT_EQ(t.RecordCount(), 2);
    t.CancelRange();
    EXPECT_EQ(t.RecordCount(), 4);
}

TEST_F(TableComponentTest, DetailFollowsItsMaster) {
    CreatePupilTable({{1, "Anna", "5a"}, {2, "Bernd", "6b"}, {3, "Carla", "5a"}});
    {
        TKXDBTable k;
        Bind(k, "Klassen");
        k.FieldDefs().Add("Klasse", TFieldType::ftString, 5);
        k.IndexDefs().Add("", "Klasse", {TIndexOption::ixPrimary});
        k.CreateTable(1031, 1, 0, false, "", "", 4096, 512, 0);
        k.Open();
        for (const char* name : {"5a", "6b", "7c"}) {
            k.Append();
            k.FieldByName("Klasse").SetAsString(name);
            k.Post();
        }
    }
    TKXDBTable master;
    Bind(master, "Klassen");
    // The order of declaration matters, because locals are destroyed in reverse: each data source
    // goes before the table it points to, and detail goes before the source it is linked to.
    kxplatform::TDataSource source(&master);
    TKXDBTable detail;
    Bind(detail, "Schueler");
    // The link field Klasse is the first key field of this index, so the pupils of one class lie
    // next to each other in it.
    detail.SetIndexName("KlasseIdx");
    detail.SetMasterSource(&source);
    detail.SetMasterFields("Klasse");
    master.Open();
    detail.Open();
    EXPECT_EQ(Column(detail, "Name"), (std::vector<std::string>{"Anna", "Carla"}));
    master.Next();
    EXPECT_EQ(Column(detail, "Name"), (std::vector<std::string>{"Bernd"}));
    master.Next();
    // No pupil is in "7c". The detail is then empty and does not keep showing the pupils of the
    // class before.
    EXPECT_TRUE(detail.IsEmpty());
    detail.Append();
    // A record added under a master starts with the master's value in the link field, and so it is
    // visible under "7c" once posted.
    EXPECT_EQ(detail.FieldByName("Klasse").AsString(), "7c");
    detail.FieldByName("Nr").SetAsInteger(4);
    detail.FieldByName("Name").SetAsString("Dora");
    detail.Post();
    EXPECT_EQ(Column(detail, "Name"), (std::vector<std::string>{"Dora"}));

    kxplatform::TDataSource detailSource(&detail);
    // Detail already follows master, so a link the other way round would close a loop.
    EXPECT_EQ(ErrorText([&] { master.SetMasterSource(&detailSource); }), "Circular data links are not allowed");
    detail.SetMasterSource(nullptr);
    // Without the link all pupils are visible again: the three created at the start and Dora.
    EXPECT_EQ(detail.RecordCount(), 4);
}


// A table opened alone: a record its cursor wrote past the dataset between
// the open and First() is seen by First(), with the open's row kept when
// nothing changed and without that shortcut.
TEST_F(TableComponentTest, FirstAfterOpenSeesARecordTheCursorWroteMeanwhile) {
    CreatePupilTable({{1, "Anna", "5a"}, {2, "Bert", "6b"}});
    // The setting is shared by all datasets, so the value found here is put back at the end for
    // the tests that follow.
    const bool before = TKXDBDataSet::FirstKeepsOpenFetchByDefault();
    int round = 0;
    for (const bool keep : {true, false}) {
        TKXDBDataSet::SetFirstKeepsOpenFetchByDefault(keep);
        SCOPED_TRACE(keep ? "kept" : "walked");
        TKXDBTable t;
        Bind(t, "Schueler");
        t.SetExclusive(true);
        t.SetIndexName("NrIdx");
        t.Open();
        t.First();
        // The record written in the first round stays in the table, so the second round starts
        // with -1 in front instead of 1.
        const std::int32_t first = round == 0 ? 1 : -1;
        EXPECT_EQ(t.FieldByName("Nr").AsInteger(), first);
        kxdb::TKXDBCursor& c = *t.Handle();
        std::vector<std::uint8_t> r(c.RecordSize());
        c.InitRecord(r.data());
        // Gives -1 in the first round and -2 in the second. Each is below every number present, so
        // in NrIdx the new record comes first and First() has to land on it.
        const std::int32_t nr = -1 - round;
        c.SetFieldData(1, r.data(), &nr);
        // The record goes in through the cursor, so the dataset's own Append and Post are not
        // involved. If First() kept the row it had, it would still show the old number.
        c.AppendRecord(r.data(), false, true);
        t.First();
        EXPECT_EQ(t.FieldByName("Nr").AsInteger(), nr);
        t.Close();
        ++round;
    }
    TKXDBDataSet::SetFirstKeepsOpenFetchByDefault(before);
}

}  // namespace table_component_test
}  // namespace
