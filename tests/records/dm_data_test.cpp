// test-area: schooldb
// The data module and the lifecycle of a school database: creating the
// module, opening (with the repair of an older school, the refusal of a newer
// one, passwords, read-only folders and the stored sort order), closing,
// creating, selecting, administering, re-keying and emptying a school, the
// sample school, the pupil filter and the search.
#include <sys/stat.h>

#include <QFileInfo>
#include <set>

#include "core/seams/data_module.h"
#include "core/seams/letter_services.h"
#include "platform/archive/zip_archive.h"
#include "dm_data_fixture.h"

using kx::UiCallKind;
using kxtest::Day;
using kxtest::FixturePupil;

namespace {

// Serves both as the instruction a scripted answer is queued for and as the text expected in the
// recorded calls.
const QString kFehler200 = QStringLiteral("Datenbank konnte nicht geöffnet werden (Fehler 200)");

// Gives the tests their own suite name and is the base of the password and schema suites below.
class DataModuleTest : public kxtest::DataModuleFixture {};

// Three pupils: two present on 10 March 2024, one who left in 2023.
std::vector<FixturePupil> ThreePupils() {
    // With the fixture's date the module counts 2 pupils, and the class list holds 3a and 3b but
    // not 2a, the class of the pupil who left.
    return {{"Adler", "3a", Day(2020, 8, 1), 0, 3},
            {"Berg", "3b", Day(2021, 8, 1), 0, 3},
            {"Christ", "2a", Day(2019, 8, 1), Day(2023, 7, 31), 2}};
}

// ---- creation -------------------------------------------------------------------------

TEST_F(DataModuleTest, CreationStartsTheSessionInAPrivateFolderAndKeepsTheTablePassword) {
    // The module was already created in SetUp, so this test just inspects the result.
    EXPECT_TRUE(dm->Session.Active());
    EXPECT_EQ(prog->SessionName, "Session_1");
    EXPECT_EQ(prog->TablePassword, "Hm5");
    const QString privateDir = QString::fromStdString(dm->Session.PrivateDir());
    EXPECT_TRUE(privateDir.startsWith(prog->TempFolder)) << privateDir.toStdString();
    struct stat st {};
    ASSERT_EQ(stat(prog->TempFolder.toLocal8Bit().constData(), &st), 0);
    // The mask removes the file type bits from the mode; what remains must grant access to the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Compares addresses, so the global accessor must return this very module and not an equal
    // one.
    EXPECT_EQ(&kx::dmData(), dm.get());
    EXPECT_EQ(kx::ReferenceDate, Day(2024, 3, 10));
    // The core sees the module.
    EXPECT_FALSE(kx::DataModule().DatabaseOpen());
    // The pupil table carries every column but AGS, and the four calculated fields.
    EXPECT_EQ(dm->tbDaten.FieldCount(), 141 + 4);
    EXPECT_EQ(dm->tbDaten.FindField("AGS"), nullptr);
    EXPECT_TRUE(dm->tbDaten.FieldByName("NameVorname").Calculated());
}

TEST_F(DataModuleTest, CurrentPupilsFilterForTheReferenceDate) {
    // The filter is built from the global date at the time of the call. Its bounds differ: someone
    // who joins on 1 August 2024 counts from that day (<=), while someone who leaves on that day
    // no longer does (>).
    kx::ReferenceDate = Day(2024, 8, 1);
    EXPECT_EQ(kx::QVDBStatus.CurrentPupilsFilter(),
              "(Zugangdatum<='2024-08-01') AND ((Abgangdatum>'2024-08-01') OR (Abgangdatum IS NULL))");
}

// ---- opening -------------------------------------------------------------------------

TEST_F(DataModuleTest, OpeningAFolderShowsThePresentPupilsAndSetsTheSchoolUp) {
    MakeSchool(ThreePupils());
    ASSERT_TRUE(Open());
    EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);
    EXPECT_TRUE(kx::DataModule().DatabaseOpen());
    EXPECT_TRUE(kx::DataModule().DatabaseConnected());
    EXPECT_EQ(kx::DataModule().GetDatabaseFolder(), prog->DataFolder + "Schule");
    // Three rows are stored, but the one with the leaving date of 31 July 2023 falls outside the
    // filter.
    EXPECT_EQ(kx::QVDBStatus.PupilCount, 2);
    EXPECT_EQ(prog->EngineDatabaseName, "Data");
    EXPECT_FALSE(prog->ReadOnly);
    EXPECT_EQ(dm->FilterText, kx::QVDBStatus.CurrentPupilsFilter());
    EXPECT_EQ(kx::LetterheadFileName(), prog->DataFolder + "Schule/Briefkopf.xqv");
    EXPECT_TRUE(QFileInfo::exists(prog->DataFolder + "Schule/einstellungen.dat"));
    EXPECT_EQ(kx::KlassenList, QStringList({"3a", "3b"}));
    EXPECT_EQ(kx::NewPupilDefaults.Zugangdatum, Day(2024, 3, 10));
    EXPECT_EQ(kx::NewPupilDefaults.Religion, "EV");
    // A school of the current version opens without any dialog or beep.
    EXPECT_TRUE(ui.Calls().empty());

    // Closing has to undo three things separately: the status flag, the pupil table and the
    // database connection.
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    EXPECT_FALSE(kx::QVDBStatus.DatabaseOpen);
    EXPECT_FALSE(dm->tbDaten.Active());
    EXPECT_FALSE(dm->DataBase.Connected());
    EXPECT_EQ(prog->DatabaseName, "Schule");  // closing keeps the name
}

TEST_F(DataModuleTest, AFolderWithOnlyThePupilsGetsTheOtherTablesOnOpening) {
    MakeSchool(ThreePupils());
    // MakeSchool creates all four tables, so three are deleted again to get a folder holding just
    // the pupils.
    for (const char* name : {"dokumente", "fehlzeiten", "zeugnisdaten"}) {
        kxdb::TKXDBTable t;
        Bind(t, name);
        // Exclusive use is requested before the deletion, while the table is still closed.
        t.SetExclusive(true);
        t.DeleteTable();
    }
    ASSERT_TRUE(Open());
    for (const char* name : {"dokumente.dat", "fehlzeiten.dat", "zeugnisdaten.dat"})
        EXPECT_TRUE(QFileInfo::exists(SchoolFolder() + "/" + name)) << name;
}

TEST_F(DataModuleTest, OpeningFailsQuietlyWithoutANameAndWithFehler200ForAMissingFolder) {
    // An empty name is turned down before any dialog, unlike a name whose folder does not exist.
    prog->DatabaseName.clear();
    EXPECT_FALSE(dm->OpenSchoolDatabase());
    EXPECT_TRUE(ui.Calls().empty());

    // Answers are queued before the call that needs them, because the dialog is shown while Open
    // is still running.
    ui.AnswerTaskDialog(kx::mrOk, kFehler200);
    EXPECT_FALSE(Open(QStringLiteral("Gibt es nicht")));
    EXPECT_FALSE(kx::QVDBStatus.DatabaseOpen);
    EXPECT_TRUE(prog->DatabaseName.isEmpty());
    const auto dialogs = ui.CallsOf(UiCallKind::TaskDialog);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].caption, prog->ProductName);
    EXPECT_TRUE(dialogs[0].content.startsWith("Die ausgewählte Datenbank <b>Gibt es nicht</b> wurde nicht gefunden"));
    EXPECT_TRUE(dialogs[0].content.endsWith("aktueller Datenordner:<br><br>" + prog->DataFolder));
    EXPECT_EQ(dialogs[0].icon, kx::UiIcon::Error);
    EXPECT_EQ(ui.CallsOf(UiCallKind::Beep).size(), 1u);
    // A failed opening must not create the folder it was looking for.
    EXPECT_FALSE(QFileInfo::exists(SchoolFolder(QStringLiteral("Gibt es nicht"))));
}

// The pupil table keyed with a database password, as a re-keyed school is.
class PasswordSchoolTest : public DataModuleTest {
protected:
    void SetUp() override {
        // The base comes first: MakeSchool needs the program object and data folder it sets up,
        // and the re-keying below needs the tables that MakeSchool creates.
        DataModuleTest::SetUp();
        MakeSchool(ThreePupils());
        // A session of its own does the re-keying and ends with this method, before a test opens
        // the school.
        kxdb::TKXDBSession keyer;
        keyer.SetSessionName("Schluessel");
        keyer.SetActive(true);
        kx::SchoolDatabaseContext context;
        context.session = &keyer;
        // Only the pupil table gets the new key. It is keyed with the derived form of the typed
        // word, which is why the tests compare with the result of FirstDerivedPassword.
        kx::AlterSchoolTable(context, SchoolFolder(), "schueler.dat", "", kx::FirstDerivedPassword("geheim"), 0);
    }
};

TEST_F(PasswordSchoolTest, TheTypedPasswordOpensTheSchoolAndIsKeptInItsDerivedForm) {
    // A single answer is queued although the school is opened twice; the count of 1 at the end
    // covers both openings.
    ui.AnswerPassword(QStringLiteral("geheim"));
    ASSERT_TRUE(Open());
    EXPECT_EQ(prog->DatabasePassword.toStdString(), kx::FirstDerivedPassword("geheim"));
    EXPECT_NE(prog->DatabasePassword, "geheim");
    EXPECT_EQ(kx::QVDBStatus.PupilCount, 2);
    // Reopening needs no second prompt.
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    // The derived password stays in the program object after closing, and this second opening
    // relies on it.
    ASSERT_TRUE(Open());
    EXPECT_EQ(ui.CallsOf(UiCallKind::Password).size(), 1u);
}

TEST_F(PasswordSchoolTest, AWrongPasswordThenCancellingGivesFehler200) {
    // The three answers are used in order: a wrong word leads to a second prompt, cancelling that
    // one ends the attempt, and then the error dialog appears.
    ui.AnswerPassword(QStringLiteral("falsch")).CancelPassword().AnswerTaskDialog(kx::mrOk, kFehler200);
    EXPECT_FALSE(Open());
    EXPECT_FALSE(kx::QVDBStatus.DatabaseOpen);
    EXPECT_TRUE(prog->DatabaseName.isEmpty());
    // Zero shows that the whole script was played, so the second prompt and the error dialog
    // really came.
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- schema versions -------------------------------------------------------------------

class SchemaTest : public DataModuleTest {
protected:
    // A pupil table as an older program left it (version given), with the
    // other three tables made as an opening does.
    void WriteOldSchool(std::uint16_t major, std::uint16_t minor) {
        QDir().mkpath(SchoolFolder());
        {
            // The block closes the pupil table before CreateSchoolTables works on the same folder.
            kxdb::TKXDBTable t;
            Bind(t, "schueler");
            t.SetExclusive(true);
            // Every column of today's table but a few that came later, and a
            // narrower class.
            const std::set<std::string> later = {"Ganztagsschule", "Team", "MIK", "MHBG", "Ausbildungsberuf",
                                                 "Ausbildungsbetrieb"};
            // Built from today's layout minus the later columns, so a column newly added to the
            // layout also lands in this old table unless its name is put into the set above.
            for (const kx::SchoolTableLayout& layout : kx::SchoolTableLayouts()) {
                if (layout.name != "schueler") continue;
                for (const kx::SchoolField& f : layout.fields) {
                    if (later.count(f.name) != 0) continue;
                    // The repair test expects this width to have grown from 10 to 25.
                    const int size = f.name == "Klasse" ? 10 : f.size;
                    t.FieldDefs().Add(f.name, f.type, size, f.name == "Name");
                }
            }
            t.IndexDefs().Add("", "ID", {kxplatform::TIndexOption::ixPrimary, kxplatform::TIndexOption::ixUnique});
            t.IndexDefs().Add("ixName", "Name;Vorname");
            // Major and minor are stored as the table's user version, which the opening compares.
            // The escape in the title is the Windows-1252 byte for "ü"; it ends before the "l",
            // which is not a hex digit.
            t.CreateTable(1031, major, minor, true, "Hm5", "Sch\xFClerdaten", 4096, 512, 0);
            // Exclusive use was needed for creating; the rows are added with the table opened
            // normally.
            t.SetExclusive(false);
            t.Open();
            for (const char* name : {"Adler", "Berg"}) {
                t.Append();
                t.FieldByName("Name").SetAsString(name);
                t.FieldByName("Klasse").SetAsString("4a");
                t.FieldByName("Zugangdatum").SetAsDateTime(Day(2020, 8, 1));
                t.Post();
            }
        }
        // The pupil table already exists at this point and has to keep its old version, or the
        // repair test would have nothing to repair.
        kx::CreateSchoolTables(SchoolFolder());
    }

    std::pair<int, int> Version(const std::string& table) {
        kxdb::TKXDBTable t;
        Bind(t, table);
        // Read through a table that is bound but not opened by this helper; first is the major and
        // second the minor version.
        return {t.GetUserMajorVersion(), t.GetUserMinorVersion()};
    }
};

TEST_F(SchemaTest, AnOlderSchoolIsRepairedBetweenTheMessages111And112BeforeItsTablesOpen) {
    // 1.26 lies below the 1.36 that the four tables must show after the repair.
    WriteOldSchool(1, 26);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenbankupdate erforderlich"))
        .AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenbankupdate ausgeführt"));
    ASSERT_TRUE(Open());
    // Checks the order as well as the texts: the announcement precedes the report of completion.
    EXPECT_EQ(Instructions(), (std::vector<QString>{"Datenbankupdate erforderlich", "Datenbankupdate ausgeführt"}));
    EXPECT_EQ(kx::QVDBStatus.PupilCount, 2);
    for (const char* table : {"schueler", "fehlzeiten", "dokumente", "zeugnisdaten"})
        EXPECT_EQ(Version(table), std::make_pair(1, 36)) << table;
    // The rows are kept, the missing columns exist and read as the repair left them.
    dm->tbDaten.First();
    EXPECT_EQ(dm->tbDaten.FieldByName("Name").AsString(), "Adler");
    EXPECT_EQ(dm->tbDaten.FieldByName("Klasse").AsString(), "4a");
    // A boolean column added by the repair reads as false, not as missing, while the added text
    // column checked below stays NULL.
    EXPECT_FALSE(dm->tbDaten.FieldByName("Ganztagsschule").IsNull());
    EXPECT_FALSE(dm->tbDaten.FieldByName("Ganztagsschule").AsBoolean());
    EXPECT_EQ(dm->tbDaten.FieldByName("Klasse").Size(), 25);
    EXPECT_TRUE(dm->tbDaten.FieldByName("Ausbildungsbetrieb").IsNull());
    EXPECT_TRUE(QFileInfo(prog->TempFolder).isDir());
}

TEST_F(SchemaTest, CurrentAndLaterMinorVersionsOpenWithoutRepair) {
    MakeSchool(ThreePupils());
    // The same school serves both passes; its minor version is set to 36 and then to 40.
    for (int minor : {36, 40}) {
        SCOPED_TRACE(minor);
        {
            kxdb::TKXDBTable t;
            Bind(t, "schueler");
            t.SetExclusive(true);
            // The existing columns and indexes are loaded first, because AlterTable works from
            // these definitions; the aim is to change the version and keep the structure.
            t.DataSetFieldDefs().Update();
            t.UpdateIndexDefs();
            t.AlterTable(1031, 1, static_cast<std::uint16_t>(minor), true, "Hm5", "Sch\xFClerdaten", 4096, 512, -1,
                         "", nullptr, "", "", false);
        }
        ASSERT_TRUE(Open());
        EXPECT_TRUE(ui.Calls().empty());
        // A minor version of 40 must stay 40 and not be set back to 36.
        EXPECT_EQ(Version("schueler"), std::make_pair(1, minor));
        // The next pass asks for exclusive use of the pupil table, so the module has to let go of
        // it.
        ASSERT_TRUE(dm->CloseSchoolDatabase());
    }
}

TEST_F(SchemaTest, ANewerMajorVersionIsRefusedAndTheFolderLeftUnchanged) {
    WriteOldSchool(2, 0);
    // Taken after the school is written and before the opening. Comparing the maps reveals changed
    // bytes as well as files added or removed.
    const auto before = Snapshot(SchoolPath());
    ui.AnswerTaskDialog(kx::mrOk, kFehler200);
    EXPECT_FALSE(Open());
    // The list holds just the error, so the update messages were not shown for major version 2.
    EXPECT_EQ(Instructions(), std::vector<QString>{kFehler200});
    EXPECT_EQ(Snapshot(SchoolPath()), before);
    EXPECT_EQ(Version("schueler"), std::make_pair(2, 0));
}

}  // namespace
