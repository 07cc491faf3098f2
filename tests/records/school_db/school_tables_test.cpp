// The school tables of a database folder: creating the missing ones, the
// re-stamping of one table, the repair and upgrade of an older database
// (written here through the engine as an older program left it), the refusal
// of a newer one, and the optimisation.
#include <gtest/gtest.h>

#include <QString>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "engine/cursor/old_table_writer.h"
#include "support_app/scripted_ui_services.h"
#include "records/school_db/school_tables.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

using kx::SchemaAge;
using kx::SchoolDatabaseContext;
using kxdb::TKXDBTable;
using kxplatform::TFieldType;
using kxplatform::TIndexOption;

namespace {
namespace school_tables_test {

namespace fs = std::filesystem;

// Every file of the folder with its bytes (but the engine's lock file,
// which records who has the folder open).
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    // The map is keyed and sorted by file name, so two snapshots compare with == although
    // directory_iterator gives no fixed order.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() == "kxdb.lck") continue;
        // Binary mode keeps the bytes unchanged on platforms that translate line ends in text
        // mode.
        std::ifstream in(entry.path(), std::ios::binary);
        out[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

// Gives each test its own folder and two engine sessions. The code under test works through
// Session_1, handed over in context, while the checks read the tables through the separate session
// Pruefer. This way the results are read from the stored tables and not from components of the
// session that changed them.
class SchoolTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine components and the school passwords outlive a single test, so both are reset
        // here and again in TearDown. Otherwise the passwords set by one test would still apply in
        // the next.
        kxdb::FinalizeEngineComponents();
        kx::SetSchoolPasswords({});
        session = std::make_unique<kxdb::TKXDBSession>();
        session->SetSessionName("Session_1");
        session->SetActive(true);
        context.session = session.get();
        // The callback just counts its calls. The tests compare the count to tell whether a repair
        // or an optimisation got as far as closing the database: 1 after a completed run, 0 when
        // the pupil table is missing.
        context.closeSchoolDatabase = [this] { ++closed; };
        reader = std::make_unique<kxdb::TKXDBSession>();
        reader->SetSessionName("Pruefer");
        reader->SetActive(true);
        // The reading session needs the default table password to read the encrypted tables. A
        // test that encrypts with another password and then reads the table's protected data adds
        // that one itself.
        reader->AddPassword("Hm5");
    }
    void TearDown() override {
        // Both sessions are destroyed before the engine components are finalized, so neither
        // outlives the engine state it was created in.
        reader.reset();
        session.reset();
        kxdb::FinalizeEngineComponents();
        kx::SetSchoolPasswords({});
    }

    QString Folder() const { return QString::fromStdString(path); }

    // A closed component on a table of the folder in the reading session.
    void Bind(TKXDBTable& t, const std::string& name) {
        t.SetSessionName("Pruefer");
        t.SetDatabaseName(path);
        t.SetTableName(name);
    }

    // Loads the field and index definitions from the stored table without opening it, so that a
    // test can look at the structure through FieldDefs and IndexDefs. Without the two updates a
    // freshly bound component would have no definitions to compare.
    void LoadDefs(TKXDBTable& t, const std::string& name) {
        Bind(t, name);
        t.DataSetFieldDefs().Update();
        t.UpdateIndexDefs();
    }

    // Lists the names in the order in which the engine reports them. The callers compare whole
    // vectors, so a changed index order fails a test just as a missing index does.
    std::vector<std::string> IndexNames(const std::string& table) {
        TKXDBTable t;
        LoadDefs(t, table);
        std::vector<std::string> names;
        for (int i = 0; i < t.IndexDefs().Count(); ++i) names.push_back(t.IndexDefs()[i].Name());
        return names;
    }

    // Uses a new component for each call, so the pair comes from the table as it is now and not
    // from a component bound before a repair or re-stamping. The major number comes first.
    std::pair<int, int> Version(const std::string& table) {
        TKXDBTable t;
        Bind(t, table);
        return {t.GetUserMajorVersion(), t.GetUserMinorVersion()};
    }

    kxtest::TempDir dir;
    // Initialised from dir, which therefore has to be declared before it. The member is not const
    // because one test points it at a new folder for each pass, and Folder and Bind then follow.
    std::string path = dir.path();  // the school's folder
    std::unique_ptr<kxdb::TKXDBSession> session;
    std::unique_ptr<kxdb::TKXDBSession> reader;
    SchoolDatabaseContext context;
    int closed = 0;
    // Declared before uiGuard, which takes a reference to it. Members are destroyed in reverse
    // order, so the guard ends while the scripted services still exist.
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices uiGuard{ui};
};

// ---- schema version -------------------------------------------------------------

TEST(SchoolSchema, VersionsAreComparedAsAPair) {
    struct Case {
        int major, minor;
        SchemaAge age;
    };
    // The boundary is 1.36. With major 1 a minor of 35 is older, while 36 and everything tested
    // above it, up to 400, is current. A different major decides alone: 0.99 is older although 99
    // exceeds 36, and 2.0 is newer although 0 is below it.
    const Case cases[] = {{0, 99, SchemaAge::Older},  {1, 0, SchemaAge::Older},    {1, 26, SchemaAge::Older},
                          {1, 35, SchemaAge::Older},  {1, 36, SchemaAge::Current}, {1, 37, SchemaAge::Current},
                          {1, 400, SchemaAge::Current}, {2, 0, SchemaAge::Newer},    {3, 40, SchemaAge::Newer}};
    for (const Case& c : cases)
        EXPECT_EQ(kx::CompareSchoolSchema(static_cast<std::uint16_t>(c.major), static_cast<std::uint16_t>(c.minor)),
                  c.age)
            << c.major << "." << c.minor;
}

// ---- creating -------------------------------------------------------------------

TEST_F(SchoolTablesTest, NewFolderGetsTheFourTablesWithTheirAttributes) {
    kx::CreateSchoolTables(Folder());

    struct Expected {
        std::string table, description;
        bool encrypted;
        int minor, fields;
        std::vector<std::string> indexes;
        std::vector<std::string> indexFields;
    };
    // New tables do not share one version: dokumente and fehlzeiten start at 1.26, schueler and
    // zeugnisdaten at 1.36. The entries of indexes and indexFields belong together by position and
    // must stay equally long, because one loop reads both. The \xFC in the descriptions is a
    // single-byte umlaut, not UTF-8.
    const std::vector<Expected> expected = {
        {"dokumente", "Dokumente", true, 26, 14, {"", "ixSID", "ixBezeichnung"}, {"ID", "SID;DatumE", "Bezeichnung;DatumE"}},
        {"fehlzeiten", "Sch\xFCler: Fehlzeiten", false, 26, 11, {"", "ixSchueler"}, {"ID", "SchuelerID;Datum"}},
        {"schueler",
         "Sch\xFClerdaten",
         true,
         36,
         142,
         {"", "ixName", "ixKlasse", "ixGeschlecht"},
         {"ID", "Name;Vorname", "Schulform;Stufe;Klasse;Name;Vorname", "Geschlecht;Name;Vorname"}},
        {"zeugnisdaten", "Zeugnisdaten", true, 36, 10, {"", "ixSchueler"}, {"ID", "SID;Jahr;Halbjahr"}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.table);
        TKXDBTable t;
        LoadDefs(t, e.table);
        EXPECT_EQ(t.GetTableVersion(), "4.00");
        EXPECT_EQ(t.GetUserMajorVersion(), 1);
        EXPECT_EQ(t.GetUserMinorVersion(), e.minor);
        EXPECT_EQ(t.GetEncrypted(), e.encrypted);
        if (e.encrypted) {
            EXPECT_EQ(t.GetPassword(), "Hm5");
        }
        EXPECT_EQ(t.GetDescription(), e.description);
        ASSERT_EQ(t.FieldDefs().Count(), e.fields);
        EXPECT_EQ(t.FieldDefs()[0].Name(), "ID");
        EXPECT_EQ(t.FieldDefs()[0].DataType(), TFieldType::ftAutoInc);
        // Has to be an ASSERT, since the loop below indexes the stored definitions by the expected
        // length and would run past the end of a shorter list.
        ASSERT_EQ(t.IndexDefs().Count(), static_cast<int>(e.indexes.size()));
        for (std::size_t i = 0; i < e.indexes.size(); ++i) {
            EXPECT_EQ(t.IndexDefs()[static_cast<int>(i)].Name(), e.indexes[i]);
            EXPECT_EQ(t.IndexDefs()[static_cast<int>(i)].Fields(), e.indexFields[i]);
        }
        // The primary index is expected at position 0, which is why the loop over the remaining
        // indexes starts at 1.
        const auto& primary = t.IndexDefs()[0];
        EXPECT_TRUE(primary.Options().Contains(TIndexOption::ixPrimary));
        EXPECT_TRUE(primary.Options().Contains(TIndexOption::ixUnique));
        for (int i = 1; i < t.IndexDefs().Count(); ++i) {
            EXPECT_FALSE(t.IndexDefs()[i].Options().Contains(TIndexOption::ixUnique));
            EXPECT_FALSE(t.IndexDefs()[i].Options().Contains(TIndexOption::ixCaseInsensitive));
        }
    }

    // The pupil table field by field at a few telling places.
    TKXDBTable pupils;
    LoadDefs(pupils, "schueler");
    struct Field {
        int no;
        std::string name;
        TFieldType type;
        int size;
    };
    // The numbers are one-based column positions, hence the f.no - 1 below; number 142 is the last
    // column. Some names are split into two literals because a hex escape takes every hex digit
    // that follows: without the split, \xFC before "ckstellung" would also swallow the c.
    const Field fields[] = {{2, "M0", TFieldType::ftBoolean, 0},        {4, "SNR", TFieldType::ftLargeint, 0},
                            {7, "Klasse", TFieldType::ftString, 25},     {8, "Name", TFieldType::ftString, 40},
                            {25, "EMail", TFieldType::ftString, 160},    {39, "Laufbahn", TFieldType::ftBlob, 0},
                            {45, "EB1Art", TFieldType::ftString, 15},    {56, "EB1EMail", TFieldType::ftString, 40},
                            {68, "EB2EMail", TFieldType::ftString, 40},  {72, "R\xFC" "ckstellung", TFieldType::ftBoolean, 0},
                            {74, "AuF\xF6", TFieldType::ftString, 2},    {94, "Fremdsprachen", TFieldType::ftString, 10},
                            {97, "F\xE4" "cher", TFieldType::ftString, 6}, {99, "WPF", TFieldType::ftString, 60},
                            {114, "SLE_ZeitElterninfo", TFieldType::ftTime, 0},
                            {121, "LMAEntgelt", TFieldType::ftCurrency, 0}, {130, "GYMZweig", TFieldType::ftBoolean, 0},
                            {142, "Ausbildungsbetrieb", TFieldType::ftString, 60}};
    for (const Field& f : fields) {
        const auto& def = pupils.FieldDefs()[f.no - 1];
        EXPECT_EQ(def.Name(), f.name) << f.no;
        EXPECT_EQ(def.DataType(), f.type) << f.name;
        EXPECT_EQ(def.Size(), f.size) << f.name;
    }
    EXPECT_TRUE(pupils.FieldDefs().Find("Name").Required());
    EXPECT_FALSE(pupils.FieldDefs().Find("Vorname").Required());

    TKXDBTable reports;
    LoadDefs(reports, "zeugnisdaten");
    // Of the two report columns checked here, Felddaten is stored compressed and Feldtext is not.
    // A change to the column definitions has to keep that difference.
    EXPECT_EQ(reports.FieldDefs().Find("Felddaten").Compression(), 6);
    EXPECT_EQ(reports.FieldDefs().Find("Feldtext").Compression(), 0);
    TKXDBTable documents;
    LoadDefs(documents, "dokumente");
    EXPECT_EQ(documents.FieldDefs().Find("GUID").DataType(), TFieldType::ftGuid);
    // 38 characters is the text form of a GUID in braces: 32 hex digits, 4 hyphens and 2 braces.
    EXPECT_EQ(documents.FieldDefs().Find("GUID").Size(), 38);
}

// A pupil is stored between the two calls, so a second call that created the table anew would lose
// the row and change the bytes. The inner block ends the component before the snapshot reads the
// files.
TEST_F(SchoolTablesTest, CreatingTwiceChangesNothing) {
    kx::CreateSchoolTables(Folder());
    {
        TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        t.Append();
        t.FieldByName("Name").SetAsString("Adler");
        t.Post();
    }
    const auto before = Snapshot(path);
    kx::CreateSchoolTables(Folder());
    EXPECT_EQ(Snapshot(path), before);
}

TEST_F(SchoolTablesTest, FolderWithOnlyThePupilsGainsTheOtherThree) {
    kx::CreateSchoolTables(Folder());
    for (const char* name : {"dokumente", "fehlzeiten", "zeugnisdaten"}) {
        TKXDBTable t;
        Bind(t, name);
        t.SetExclusive(true);
        t.DeleteTable();
    }
    {
        TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        t.Append();
        t.FieldByName("Name").SetAsString("Berg");
        t.Post();
    }
    // At this point the folder holds the files of the pupil table but none of the other three, so
    // this snapshot is exactly what the second creation must leave alone.
    const auto pupilsBefore = Snapshot(path);

    kx::CreateSchoolTables(Folder());
    EXPECT_EQ(Version("dokumente"), std::make_pair(1, 26));
    EXPECT_EQ(Version("fehlzeiten"), std::make_pair(1, 26));
    EXPECT_EQ(Version("zeugnisdaten"), std::make_pair(1, 36));
    const auto after = Snapshot(path);
    // Loops over the old files, because the new ones have no counterpart. The call to at throws
    // when a file has disappeared, so a lost file fails the test as well as a changed one.
    for (const auto& [file, bytes] : pupilsBefore) EXPECT_EQ(after.at(file), bytes) << file;
    EXPECT_GT(after.size(), pupilsBefore.size());
}

TEST_F(SchoolTablesTest, TheConfiguredTablePasswordEncryptsTheTables) {
    // The first of the three passwords is the one that encrypts the tables, as the checks below
    // show. It has to be set before the tables are created.
    kx::SetSchoolPasswords({"Anders9", "Kx", "Kd"});
    kx::CreateSchoolTables(Folder());
    TKXDBTable t;
    Bind(t, "schueler");
    // The reading session still knows just the default password, so the refusal proves that the
    // table was encrypted with another one. Once the configured password is added, the same
    // component can read the table.
    EXPECT_EQ(kxtest::CodeOf([&] { t.GetDescription(); }), kxdb::KXDB_NOTSUFFTABLERIGHTS);
    reader->AddPassword("Anders9");
    EXPECT_EQ(t.GetPassword(), "Anders9");
}

// ---- re-stamping ------------------------------------------------------------------

TEST_F(SchoolTablesTest, RestampingSetsVersionAndPasswordAndKeepsTheDescription) {
    kx::CreateSchoolTables(Folder());
    // The plain absences table becomes encrypted with the table password.
    kx::AlterSchoolTable(context, Folder(), "fehlzeiten.dat", "", "", 0);
    TKXDBTable t;
    Bind(t, "fehlzeiten");
    EXPECT_EQ(Version("fehlzeiten"), std::make_pair(1, 36));
    EXPECT_TRUE(t.GetEncrypted());
    EXPECT_EQ(t.GetPassword(), "Hm5");
    EXPECT_EQ(t.GetDescription(), "Sch\xFCler: Fehlzeiten");

    kx::AlterSchoolTable(context, Folder(), "dokumente.dat", "Akte", "Eigenes1", 0);
    // The table now has a password of its own that the reading session has not been given, so it
    // is added before the description is read.
    reader->AddPassword("Eigenes1");
    TKXDBTable d;
    Bind(d, "dokumente");
    EXPECT_EQ(d.GetDescription(), "Akte");
    EXPECT_EQ(d.GetPassword(), "Eigenes1");
    LoadDefs(d, "dokumente");
    // The same 14 columns and three indexes as after creation: re-stamping changes the attributes
    // of the table but not its structure.
    EXPECT_EQ(d.FieldDefs().Count(), 14);
    EXPECT_EQ(IndexNames("dokumente"), (std::vector<std::string>{"", "ixSID", "ixBezeichnung"}));
}

// With a start value of 100 the next two pupils get 100 and 101. The later start value of 50 lies
// below the counter and is ignored, so the third pupil gets 102. Lowering the counter could hand
// out a number that is already in use.
TEST_F(SchoolTablesTest, StartValueGivesTheNextPupilThatNumberButNeverLowersTheCounter) {
    kx::CreateSchoolTables(Folder());
    // Each call uses its own component, which is gone when the lambda returns. So no table
    // component of the test is left open when AlterSchoolTable runs next.
    auto appendPupil = [&](const std::string& name) {
        TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        t.Append();
        t.FieldByName("Name").SetAsString(name);
        t.Post();
        return t.FieldByName("ID").AsInteger();
    };
    kx::AlterSchoolTable(context, Folder(), "schueler.dat", "", "", 100);
    EXPECT_EQ(appendPupil("Adler"), 100);
    EXPECT_EQ(appendPupil("Berg"), 101);
    kx::AlterSchoolTable(context, Folder(), "schueler.dat", "", "", 50);
    EXPECT_EQ(appendPupil("Christ"), 102);
}

// ---- repairing an older database --------------------------------------------------

class SchoolRepairTest : public SchoolTablesTest {
protected:
    // A pupil table as version 1.26 left it: fewer fields, a narrow Klasse,
    // EMail already at 160, AG at 100, Fremdsprachen at 10, lower-case
    // "gymzweig", one index, two pupils.
    void WriteOldPupils(const std::string& password = "Hm5") {
        // The password is a parameter so that a test can also write the pupils under a password
        // derived from the database password. The columns include all fields of the indexes that
        // the repair adds, without which it would refuse the table.
        TKXDBTable t;
        Bind(t, "schueler");
        t.SetExclusive(true);
        t.FieldDefs().Add("ID", TFieldType::ftAutoInc);
        t.FieldDefs().Add("M0", TFieldType::ftBoolean);
        t.FieldDefs().Add("Schulform", TFieldType::ftString, 6);
        t.FieldDefs().Add("Stufe", TFieldType::ftInteger);
        t.FieldDefs().Add("Klasse", TFieldType::ftString, 10);
        t.FieldDefs().Add("Name", TFieldType::ftString, 40, true);
        t.FieldDefs().Add("Vorname", TFieldType::ftString, 40);
        t.FieldDefs().Add("Geschlecht", TFieldType::ftString, 1);
        t.FieldDefs().Add("EMail", TFieldType::ftString, 160);
        t.FieldDefs().Add("AG", TFieldType::ftString, 100);
        t.FieldDefs().Add("Fremdsprachen", TFieldType::ftString, 10);
        t.FieldDefs().Add("gymzweig", TFieldType::ftBoolean);
        t.FieldDefs().Add("Nichtschwimmer", TFieldType::ftBoolean);
        t.IndexDefs().Add("", "ID", {TIndexOption::ixPrimary, TIndexOption::ixUnique});
        t.IndexDefs().Add("ixName", "Name;Vorname");
        t.CreateTable(1031, 1, 26, true, password, "Sch\xFClerdaten", 4096, 512, 0);
        // Exclusive use was for creating the table; it is given up before the table is opened for
        // the rows.
        t.SetExclusive(false);
        t.Open();
        const std::vector<std::vector<std::string>> rows = {{"GS", "3", "3b", "Adler", "Anna", "W", "a@x.de"},
                                                            {"HS", "7", "7a", "Berg", "Bernd", "M", ""}};
        for (const auto& r : rows) {
            t.Append();
            t.FieldByName("Schulform").SetAsString(r[0]);
            t.FieldByName("Stufe").SetAsString(r[1]);
            t.FieldByName("Klasse").SetAsString(r[2]);
            t.FieldByName("Name").SetAsString(r[3]);
            t.FieldByName("Vorname").SetAsString(r[4]);
            t.FieldByName("Geschlecht").SetAsString(r[5]);
            t.FieldByName("EMail").SetAsString(r[6]);
            t.Post();
        }
        // One pupil can swim: a set flag stays as it is.
        t.First();
        t.Edit();
        // Adler's flag is now true while Berg's was never set and stays null. The upgrade test
        // relies on both: the repair must turn the null into false and leave the true alone.
        t.FieldByName("Nichtschwimmer").SetAsBoolean(true);
        t.Post();
    }

    // Absences without the two late-arrival columns, plain, 1.26.
    void WriteOldAbsences() {
        // SchuelerID and Datum are present although no index uses them yet, so the repair is able
        // to build ixSchueler. The single row with 1.5 serves to show that the values survive.
        TKXDBTable t;
        Bind(t, "fehlzeiten");
        t.SetExclusive(true);
        t.FieldDefs().Add("ID", TFieldType::ftAutoInc);
        t.FieldDefs().Add("SchuelerID", TFieldType::ftInteger);
        t.FieldDefs().Add("Datum", TFieldType::ftDate);
        t.FieldDefs().Add("FTG_E", TFieldType::ftFloat);
        t.IndexDefs().Add("", "ID", {TIndexOption::ixPrimary, TIndexOption::ixUnique});
        t.CreateTable(1031, 1, 26, false, "", "Sch\xFCler: Fehlzeiten", 4096, 512, 0);
        t.SetExclusive(false);
        t.Open();
        t.Append();
        t.FieldByName("SchuelerID").SetAsInteger(1);
        t.FieldByName("FTG_E").SetAsFloat(1.5);
        t.Post();
    }
};

// Follows a complete repair: read-only files, missing columns, narrow columns, missing indexes,
// null flags and version stamps. The old tables are written before CreateSchoolTables is called,
// which then adds just dokumente and zeugnisdaten.
TEST_F(SchoolRepairTest, OlderDatabaseIsUpgradedWithItsRowsKept) {
    WriteOldPupils();
    WriteOldAbsences();
    kx::CreateSchoolTables(Folder());  // the two missing tables, as an opening does
    // Files copied from a CD or a backup come read-only.
    for (const auto& entry : fs::directory_iterator(path))
        fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);

    // The files are read-only here, so the repair has to make them writable itself before it can
    // change a table. The loop below checks that the owner's write permission is back on each
    // file.
    ASSERT_TRUE(kx::RepairSchoolDatabase(context, Folder()));
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(ui.Calls().empty());
    for (const auto& entry : fs::directory_iterator(path))
        EXPECT_NE(fs::status(entry.path()).permissions() & fs::perms::owner_write, fs::perms::none)
            << entry.path().filename();

    TKXDBTable t;
    LoadDefs(t, "schueler");
    // The fixture's 13 fields plus the missing ones of the repair list.
    ASSERT_EQ(t.FieldDefs().Count(), 13 + 55);
    EXPECT_EQ(t.FieldDefs()[t.FieldDefs().Count() - 1].Name(), "Ausbildungsbetrieb");
    // The original columns keep positions 0 to 12, so position 13 is the first added one. Columns
    // are appended at the end and not sorted into the order of a new table.
    EXPECT_EQ(t.FieldDefs()[13].Name(), "F\xE4" "cher");  // the first appended one
    struct Size {
        std::string field;
        int size;
    };
    // Klasse grows from 10 to 25 and AG from 100 to 200, while EMail and Fremdsprachen already
    // have their size. WPF is added with 25 although a newly created table has 60, so a repaired
    // table is not identical to a new one.
    const Size sizes[] = {{"Klasse", 25},       {"EMail", 160}, {"AG", 200},  {"Fremdsprachen", 10},
                          {"WPF", 25},          {"WF", 25},     {"Schulempfehlung", 2}, {"Ausbildungsbetrieb", 60}};
    for (const Size& s : sizes) EXPECT_EQ(t.FieldDefs().Find(s.field).Size(), s.size) << s.field;
    // Both spellings must lead to the same position, which works because the lookup ignores case.
    // Had the repair added the column a second time, the count above would be 69 instead of 68.
    EXPECT_EQ(t.FieldDefs().IndexOf("GYMZWEIG"), t.FieldDefs().IndexOf("gymzweig"));  // kept, not added again
    EXPECT_EQ(t.GetUserMajorVersion(), 1);
    EXPECT_EQ(t.GetUserMinorVersion(), 36);
    EXPECT_TRUE(t.GetEncrypted());
    EXPECT_EQ(t.GetPassword(), "Hm5");
    EXPECT_EQ(t.GetDescription(), "Sch\xFClerdaten");
    // The existing ixName keeps its place and the missing indexes follow it. That gives a
    // different order from a new table, where ixKlasse comes before ixGeschlecht.
    EXPECT_EQ(IndexNames("schueler"), (std::vector<std::string>{"", "ixName", "ixGeschlecht", "ixKlasse"}));

    // Reading through the added index shows that it was built with its entries. It sorts by
    // Schulform first, so Adler in GS comes before Berg in HS, and First and Last below depend on
    // that.
    t.SetIndexName("ixKlasse");
    t.Open();
    ASSERT_EQ(t.RecordCount(), 2);
    t.First();
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Adler");
    EXPECT_EQ(t.FieldByName("Klasse").AsString(), "3b");
    EXPECT_EQ(t.FieldByName("EMail").AsString(), "a@x.de");
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), 1);
    EXPECT_TRUE(t.FieldByName("Nichtschwimmer").AsBoolean());
    for (t.First(); !t.Eof(); t.Next()) {
        // These columns did not exist before the repair. They must hold false and not null in the
        // old rows too, so each row is checked.
        for (const char* flag : {"Ganztagsschule", "Schulessen", "MIK", "MHBG"}) {
            EXPECT_FALSE(t.FieldByName(flag).IsNull()) << flag;
            EXPECT_FALSE(t.FieldByName(flag).AsBoolean()) << flag;
        }
        EXPECT_FALSE(t.FieldByName("Nichtschwimmer").IsNull());
    }
    t.Last();
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Berg");
    EXPECT_FALSE(t.FieldByName("Nichtschwimmer").AsBoolean());
    t.Edit();
    t.FieldByName("Klasse").SetAsString("Abschlussklasse 10 Profil");  // 25 characters fit now
    t.Post();
    EXPECT_EQ(t.FieldByName("Klasse").AsString(), "Abschlussklasse 10 Profil");
    t.Close();

    TKXDBTable absences;
    LoadDefs(absences, "fehlzeiten");
    EXPECT_GE(absences.FieldDefs().IndexOf("VSP_E"), 0);
    EXPECT_GE(absences.FieldDefs().IndexOf("VSP_UE"), 0);
    // The repair raises the version but leaves a plain table plain, unlike AlterSchoolTable, which
    // encrypts this same table in the re-stamping test.
    EXPECT_FALSE(absences.GetEncrypted());
    EXPECT_EQ(IndexNames("fehlzeiten"), (std::vector<std::string>{"", "ixSchueler"}));
    absences.Open();
    ASSERT_EQ(absences.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(absences.FieldByName("FTG_E").AsFloat(), 1.5);
    absences.Close();

    // CreateSchoolTables made this table with an index named ixSchueler; after the repair it is
    // named ixSID. Code that selects the index by name has to allow for both.
    EXPECT_EQ(IndexNames("zeugnisdaten"), (std::vector<std::string>{"", "ixSID"}));
    for (const char* table : {"schueler", "fehlzeiten", "dokumente", "zeugnisdaten"})
        EXPECT_EQ(Version(table), std::make_pair(1, 36)) << table;
}

TEST_F(SchoolRepairTest, PupilsInAnOlderEngineFormatAreUpgradedFirst) {
    // Builds a string field of the old record layout: the text followed by zero bytes up to the
    // given width. The callers pass the column size plus one, for example 41 for a column of 40.
    // The text must not be longer than the width, because memcpy copies it in full.
    auto text = [](const std::string& s, std::size_t width) {
        std::string b(width, '\0');
        std::memcpy(b.data(), s.data(), s.size());
        return kxtest::OldValue{false, b};
    };
    kxtest::OldTableSpec old;
    old.Version = 3;
    old.Description = "Sch\xFClerdaten";
    old.Encrypted = true;
    old.Password = "Hm5";
    old.UserMajor = 1;
    old.UserMinor = 20;
    // Matches the highest ID among the two records below, so the counter and the rows agree.
    old.LastAutoInc = 2;
    old.Fields = {{"ID", kxdb::kxftInteger, kxdb::kxstAutoInc}, {"Name", kxdb::kxftString, 0, 40},
                  {"Klasse", kxdb::kxftString, 0, 5},           {"Vorname", kxdb::kxftString, 0, 40},
                  {"Geschlecht", kxdb::kxftString, 0, 1},       {"Schulform", kxdb::kxftString, 0, 6},
                  {"Stufe", kxdb::kxftInteger}};
    old.Indexes = {{"", {1}, true, false, 5}};
    const std::string w = "W", gs = "GS";
    // The values follow the order of old.Fields: ID, Name, Klasse, Vorname, Geschlecht, Schulform,
    // Stufe. The second record has nulls in the last four, so the upgrade also meets empty values
    // in columns that the new indexes use.
    old.Records = {{0, 1, {kxtest::OldInt(1), text("Adler", 41), text("3b", 6), text("Anna", 41), text(w, 2),
                           text(gs, 7), kxtest::OldInt(3)}},
                   {0, 2, {kxtest::OldInt(2), text("Berg", 41), text("7a", 6), kxtest::OldNull(), kxtest::OldNull(),
                           kxtest::OldNull(), kxtest::OldNull()}}};
    kxtest::WriteOldTable(path, "schueler", old);
    {
        TKXDBTable t;
        Bind(t, "schueler");
        ASSERT_EQ(t.GetTableVersion(), "");  // not the current format
    }

    // CreateSchoolTables is not called first here, so the folder contains the pupil table alone,
    // and the repair is still expected to succeed.
    ASSERT_TRUE(kx::RepairSchoolDatabase(context, Folder()));
    TKXDBTable t;
    LoadDefs(t, "schueler");
    EXPECT_EQ(t.GetTableVersion(), "4.00");
    EXPECT_EQ(Version("schueler"), std::make_pair(1, 36));
    // This table has seven columns, and three columns of the repair list that the other fixture
    // already has are missing here. So 58 are added instead of 55, which gives 65.
    EXPECT_EQ(t.FieldDefs().Count(), 7 + 58);
    EXPECT_EQ(t.FieldDefs().Find("Klasse").Size(), 25);
    t.Open();
    std::vector<std::string> rows;
    for (t.First(); !t.Eof(); t.Next())
        rows.push_back(t.FieldByName("ID").AsString() + " " + t.FieldByName("Name").AsString() + " " +
                       t.FieldByName("Klasse").AsString());
    EXPECT_EQ(rows, (std::vector<std::string>{"1 Adler 3b", "2 Berg 7a"}));
    t.First();
    EXPECT_EQ(t.FieldByName("Stufe").AsInteger(), 3);
    EXPECT_EQ(t.FieldByName("Vorname").AsString(), "Anna");
}

// The table has Name but not Vorname, and ixName needs both. The repair must notice this before
// its first change, so version 1.26 and the old index have to be found unchanged afterwards.
TEST_F(SchoolRepairTest, TableWithoutAnIndexFieldIsRefusedBeforeItChanges) {
    {
        TKXDBTable t;
        Bind(t, "schueler");
        t.SetExclusive(true);
        t.FieldDefs().Add("ID", TFieldType::ftAutoInc);
        t.FieldDefs().Add("Name", TFieldType::ftString, 40);
        t.IndexDefs().Add("", "ID", {TIndexOption::ixPrimary, TIndexOption::ixUnique});
        t.IndexDefs().Add("ixName", "Name");
        t.CreateTable(1031, 1, 26, true, "Hm5", "Sch\xFClerdaten", 4096, 512, 0);
    }
    // The lambda runs at once and returns the message of the exception, because the test needs its
    // text and not just its type. If nothing is thrown, it returns an empty string, in which
    // Vorname is not found, and the test fails.
    const std::string error = [&] {
        try {
            kx::RepairSchoolDatabase(context, Folder());
        } catch (const kx::SchoolSchemaError& e) {
            return std::string(e.what());
        }
        return std::string();
    }();
    EXPECT_NE(error.find("Vorname"), std::string::npos) << error;
    EXPECT_EQ(Version("schueler"), std::make_pair(1, 26));
    EXPECT_EQ(IndexNames("schueler"), (std::vector<std::string>{"", "ixName"}));
}

TEST_F(SchoolRepairTest, RepairingACurrentDatabaseAgainKeepsItsShape) {
    kx::CreateSchoolTables(Folder());
    ASSERT_TRUE(kx::RepairSchoolDatabase(context, Folder()));
    // The second run starts from the result of the first, so a repair that adds a column or an
    // index again each time would show up in the counts below.
    ASSERT_TRUE(kx::RepairSchoolDatabase(context, Folder()));
    TKXDBTable t;
    LoadDefs(t, "schueler");
    EXPECT_EQ(t.FieldDefs().Count(), 142);
    EXPECT_EQ(t.FieldDefs().Find("EMail").Size(), 160);  // never narrowed
    // The repair adds a missing WPF with 25, as the upgrade test shows, but here the column
    // already exists with 60 and must not shrink to that.
    EXPECT_EQ(t.FieldDefs().Find("WPF").Size(), 60);     // an existing column keeps its size
    EXPECT_EQ(t.FieldDefs().Find("GYMZweig").Name(), "GYMZweig");
    EXPECT_EQ(IndexNames("dokumente"), (std::vector<std::string>{"", "ixSID", "ixBezeichnung"}));
}

TEST_F(SchoolRepairTest, PupilsUnderTheDatabasePasswordAreRepaired) {
    WriteOldPupils("geheimKx");  // the first derived form of "geheim"
    // Without the stored database password the repair cannot open the
    // pupils; they stay as they were.
    EXPECT_EQ(kxtest::CodeOf([&] { kx::RepairSchoolDatabase(context, Folder()); }),
              kxdb::KXDB_NOTSUFFTABLERIGHTS);
    EXPECT_EQ(Version("schueler"), std::make_pair(1, 26));

    // With the database password in the context the repair can derive the password of the pupil
    // table. The table must keep that password afterwards and not be changed to the general table
    // password.
    context.databasePassword = "geheim";
    ASSERT_TRUE(kx::RepairSchoolDatabase(context, Folder()));
    TKXDBTable t;
    Bind(t, "schueler");
    EXPECT_EQ(t.GetPassword(), "geheimKx");
    EXPECT_EQ(Version("schueler"), std::make_pair(1, 36));
}

TEST_F(SchoolRepairTest, MissingPupilTableIsReportedAndNothingChanges) {
    kx::CreateSchoolTables(Folder());
    {
        TKXDBTable t;
        Bind(t, "schueler");
        t.SetExclusive(true);
        t.DeleteTable();
    }
    // Taken after the pupil table has been deleted, so the comparison covers the three remaining
    // tables.
    const auto before = Snapshot(path);
    // Provides the answer to the one message that the repair shows; the call count below makes
    // sure that there is no second one.
    ui.AnswerMessage();
    EXPECT_FALSE(kx::RepairSchoolDatabase(context, Folder()));
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_EQ(ui.Calls()[0].text,
              QStringLiteral("Die ausgewählte Datenbank existiert nicht und kann daher nicht repariert werden"));
    // The refusal comes before the callback that closes the database, so a wrong choice of folder
    // leaves the open school open.
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(Snapshot(path), before);
}

TEST_F(SchoolRepairTest, TableOfANewerProgramIsRefusedAndLeftUntouched) {
    for (const char* newer : {"schueler", "fehlzeiten", "zeugnisdaten"}) {
        SCOPED_TRACE(newer);
        // Each pass works in a folder of its own, because the previous one contains a table
        // already stamped 2.0. Assigning path makes Folder and Bind use the new folder.
        kxtest::TempDir own;
        path = own.path();
        WriteOldPupils();
        kx::CreateSchoolTables(Folder());
        {
            TKXDBTable t;
            // The definitions are loaded before AlterTable so that the table is rewritten with its
            // own columns and indexes. Encryption, password and description are passed back as
            // read, which leaves the version 2.0 as the intended change.
            LoadDefs(t, newer);
            t.SetExclusive(true);
            t.AlterTable(1031, 2, 0, t.GetEncrypted(), t.GetEncrypted() ? t.GetPassword() : "", t.GetDescription(),
                         4096, 512, -1, "", nullptr, "", "", true);
        }
        const auto before = Snapshot(path);
        EXPECT_THROW(kx::RepairSchoolDatabase(context, Folder()), kx::SchoolSchemaError);
        EXPECT_EQ(Snapshot(path), before);
        EXPECT_EQ(Version(newer), std::make_pair(2, 0));
        // If the pupil table is the newer one, its minor number is 0. Otherwise the pupils must
        // still be at 1.26, so the versions of the other tables have to be checked before the
        // pupil table is upgraded.
        EXPECT_EQ(Version("schueler").second, std::string(newer) == "schueler" ? 0 : 26);
    }
}

// ---- optimising -------------------------------------------------------------------

TEST_F(SchoolTablesTest, OptimisingKeepsTheRowsInOrderAndLeavesNoBackups) {
    kx::CreateSchoolTables(Folder());
    {
        TKXDBTable t;
        Bind(t, "schueler");
        t.Open();
        for (int i = 0; i < 40; ++i) {
            t.Append();
            t.FieldByName("Name").SetAsString("Kind" + std::to_string(i));
            t.Post();
        }
        // The loop header has no step because Delete already moves to the following record.
        // Calling Next after it as well would skip a row.
        for (t.First(); !t.Eof();) {
            if (t.FieldByName("ID").AsInteger() % 2 == 0)
                t.Delete();
            else
                t.Next();
        }
    }
    const auto before = Snapshot(path);
    kx::OptimizeSchoolDatabase(context, Folder());
    EXPECT_EQ(closed, 1);
    const auto after = Snapshot(path);
    // Just the file names are compared, since optimising may rewrite the contents of the files.
    std::vector<std::string> namesBefore, namesAfter;
    for (const auto& [name, bytes] : before) namesBefore.push_back(name);
    for (const auto& [name, bytes] : after) namesAfter.push_back(name);
    EXPECT_EQ(namesAfter, namesBefore);  // no backup files

    TKXDBTable t;
    Bind(t, "schueler");
    t.Open();
    std::vector<int> ids;
    for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.FieldByName("ID").AsInteger());
    ASSERT_EQ(ids.size(), 20u);
    // Of the IDs 1 to 40 the even ones were deleted, which leaves 20 rows: position 0 holds 1,
    // position 1 holds 3 and position 19 holds 39. The rows therefore keep their numbers and are
    // not counted anew.
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], static_cast<int>(2 * i + 1));
}

}  // namespace school_tables_test
}  // namespace
