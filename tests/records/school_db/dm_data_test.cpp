// The data module and the lifecycle of a school database: creating the
// module, opening (with the repair of an older school, the refusal of a newer
// one, passwords, read-only folders and the stored sort order), closing,
// creating, selecting, administering, re-keying and emptying a school, the
// sample school, the pupil filter and the search.
#include <sys/stat.h>

#include <QFileInfo>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "core/seams/data_module.h"
#include "core/seams/letter_services.h"
#include "platform/archive/zip_archive.h"
#include "records/dm_data_fixture.h"
#include "records/menu_pointers.h"

using kx::UiCallKind;
using kxtest::Day;
using kxtest::FixturePupil;

namespace {
namespace dm_data_test {

// Instruction text of the dialog that ends a refused opening. The tests below queue it as the
// expected text before they call Open(), and SchemaTest also compares it with the instructions
// that were shown.
const QString kFehler200 = QStringLiteral("Datenbank konnte nicht geöffnet werden (Fehler 200)");

// Adds nothing to the fixture but gives the tests their suite name. PasswordSchoolTest and
// SchemaTest derive from it, so they share the same module, program data and scripted user
// interface.
class DataModuleTest : public kxtest::DataModuleFixture {};

// Three pupils: two present on 10 March 2024, one who left in 2023.
std::vector<FixturePupil> ThreePupils() {
    // A leaving date of 0 stands for a pupil who has not left. On 10 March 2024 the filter keeps
    // Adler and Berg, while Christ fails it because 31 July 2023 is not later than the reference
    // date. That is why the tests expect 2 pupils after opening and 3 once the filter is off.
    return {{"Adler", "3a", Day(2020, 8, 1), 0, 3},
            {"Berg", "3b", Day(2021, 8, 1), 0, 3},
            {"Christ", "2a", Day(2019, 8, 1), Day(2023, 7, 31), 2}};
}

// ---- creation -------------------------------------------------------------------------

TEST_F(DataModuleTest, CreationStartsTheSessionInAPrivateFolderAndKeepsTheTablePassword) {
    EXPECT_TRUE(dm->Session.Active());
    EXPECT_EQ(prog->SessionName, "Session_1");
    EXPECT_EQ(prog->TablePassword, "Hm5");
    const QString privateDir = QString::fromStdString(dm->Session.PrivateDir());
    EXPECT_TRUE(privateDir.startsWith(prog->TempFolder)) << privateDir.toStdString();
    // Calls stat directly so that the exact permission bits of the folder can be compared.
    struct stat st {};
    ASSERT_EQ(stat(prog->TempFolder.toLocal8Bit().constData(), &st), 0);
    // The mask 0777 strips the file type from st_mode. What remains must be 0700: the owner may
    // read, write and enter, group and others may do nothing.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The global accessor must hand out the very module the fixture created, so the addresses are
    // compared.
    EXPECT_EQ(&kx::dmData(), dm.get());
    EXPECT_EQ(kx::ReferenceDate, Day(2024, 3, 10));
    // The core sees the module.
    EXPECT_FALSE(kx::DataModule().DatabaseOpen());
    // The pupil table carries every column but AGS, and the four calculated fields.
    EXPECT_EQ(dm->tbDaten.FieldCount(), 141 + 4);
    // FindField answers null for a column that is absent, which lets the test state the absence as
    // an expectation.
    EXPECT_EQ(dm->tbDaten.FindField("AGS"), nullptr);
    EXPECT_TRUE(dm->tbDaten.FieldByName("NameVorname").Calculated());
}

TEST_F(DataModuleTest, CurrentPupilsFilterForTheReferenceDate) {
    // Moves the reference date away from the fixture's day to show that the filter text is built
    // from the current value of the global. The bounds differ: a pupil who enters on 1 August 2024
    // counts from that day, one who leaves on that day no longer does. A missing date on either
    // side counts as unlimited.
    kx::ReferenceDate = Day(2024, 8, 1);
    EXPECT_EQ(kx::QVDBStatus.CurrentPupilsFilter(),
              "((Zugangdatum<='2024-08-01') OR (Zugangdatum IS NULL)) AND ((Abgangdatum>'2024-08-01') OR (Abgangdatum "
              "IS NULL))");
}

// ---- opening -------------------------------------------------------------------------

TEST_F(DataModuleTest, OpeningAFolderShowsThePresentPupilsAndSetsTheSchoolUp) {
    MakeSchool(ThreePupils());
    ASSERT_TRUE(Open());
    EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);
    EXPECT_TRUE(kx::DataModule().DatabaseOpen());
    EXPECT_TRUE(kx::DataModule().DatabaseConnected());
    EXPECT_EQ(kx::DataModule().GetDatabaseFolder(), prog->DataFolder + "Schule");
    // Two of the three rows: Christ left in 2023 and is not counted.
    EXPECT_EQ(kx::QVDBStatus.PupilCount, 2);
    EXPECT_EQ(prog->EngineDatabaseName, "Data");
    EXPECT_FALSE(prog->ReadOnly);
    EXPECT_EQ(dm->FilterText, kx::QVDBStatus.CurrentPupilsFilter());
    EXPECT_EQ(kx::LetterheadFileName(), prog->DataFolder + "Schule/Briefkopf.xqv");
    EXPECT_TRUE(QFileInfo::exists(prog->DataFolder + "Schule/einstellungen.dat"));
    // Class 2a is missing from the list because its one pupil, Christ, is no longer present on the
    // reference date.
    EXPECT_EQ(kx::KlassenList, QStringList({"3a", "3b"}));
    // The entry date proposed for a new pupil is the reference date, not the day the test runs.
    EXPECT_EQ(kx::NewPupilDefaults.Zugangdatum, Day(2024, 3, 10));
    EXPECT_EQ(kx::NewPupilDefaults.Religion, "EV");
    // An ordinary opening must not show a dialog, ask for anything or beep. The fixture's user
    // interface records such calls.
    EXPECT_TRUE(ui.Calls().empty());

    ASSERT_TRUE(dm->CloseSchoolDatabase());
    EXPECT_FALSE(kx::QVDBStatus.DatabaseOpen);
    EXPECT_FALSE(dm->tbDaten.Active());
    EXPECT_FALSE(dm->DataBase.Connected());
    EXPECT_EQ(prog->DatabaseName, "Schule");  // closing keeps the name
}

TEST_F(DataModuleTest, AFolderWithOnlyThePupilsGetsTheOtherTablesOnOpening) {
    MakeSchool(ThreePupils());
    for (const char* name : {"dokumente", "fehlzeiten", "zeugnisdaten"}) {
        // A fresh table object for each round, so its hold on the files ends with the loop body
        // and the opening below finds them free.
        kxdb::TKXDBTable t;
        Bind(t, name);
        // Deleting needs the table for itself, so exclusive use is set before DeleteTable.
        t.SetExclusive(true);
        t.DeleteTable();
    }
    // The pupil table is the one table left at this point. Opening has to create the three others
    // before it can use them.
    ASSERT_TRUE(Open());
    for (const char* name : {"dokumente.dat", "fehlzeiten.dat", "zeugnisdaten.dat"})
        EXPECT_TRUE(QFileInfo::exists(SchoolFolder() + "/" + name)) << name;
}

TEST_F(DataModuleTest, ADamagedSideTableIsNamedWhenTheSchoolOpens) {
    // (An undamaged school opens without a word: the other tests would meet
    // an unexpected message.)
    struct Case {
        // Name of the table without an extension. It is used both for the trace and to build the
        // path of the file that gets damaged.
        const char* table;
        // Text the message box has to contain, here the name of the damaged table.
        const char* says;
    };
    const Case cases[] = {{"fehlzeiten", "fehlzeiten"}, {"dokumente", "dokumente"}, {"zeugnisdaten", "zeugnisdaten"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // From the second round on the school of the round before is still open, because a damaged
        // side table does not stop the opening. It has to be closed before its folder is removed.
        if (dm->tbDaten.Active()) {
            ASSERT_TRUE(dm->CloseSchoolDatabase());
        }
        // Starts each round from an empty folder, so that the damage of the previous table cannot
        // add a second message.
        QDir(SchoolFolder()).removeRecursively();
        MakeSchool(ThreePupils());
        // The header of the table's data file garbled.
        QFile f(SchoolFolder() + QStringLiteral("/") + QString::fromLatin1(c.table) + QStringLiteral(".dat"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // XOR with 0xFF flips all eight bits, so each of the bytes 40 to 59 is certain to change
        // whatever it held: 0x00 becomes 0xFF, 0x41 becomes 0xBE. The file keeps its length.
        for (int i = 40; i < 60; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0xFF);
        // readAll() left the position at the end of the file. Without going back to the start,
        // write() would append a second copy and leave the original header intact.
        f.seek(0);
        f.write(bytes);
        f.close();
        // Answers are queued before the call that triggers the message, since Open() runs through
        // the dialog without returning to the test.
        ui.AnswerMessage(kx::mrOk, QString::fromLatin1(c.says));
        EXPECT_TRUE(Open());
        EXPECT_EQ(kx::QVDBStatus.PupilCount, 2);  // the present pupils
        // No answer left over proves that the message really appeared. The failure list checked
        // next would hold a dialog that did not fit the script.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(ui.CallsOf(kx::UiCallKind::MessageBox).back().text.contains(QStringLiteral("Reparaturfunktion")));
    }
}

TEST_F(DataModuleTest, AFolderNamedLikeTheLockFileIsNamedAtOnce) {
    MakeSchool(ThreePupils());
    // A regular lock file left by MakeSchool would keep mkpath from making a folder of that name,
    // so it goes first. The result is ignored because the file need not be there.
    QFile::remove(SchoolFolder() + QStringLiteral("/kxdb.lck"));
    ASSERT_TRUE(QDir().mkpath(SchoolFolder() + QStringLiteral("/kxdb.lck")));
    ui.AnswerMessage(kx::mrOk, QStringLiteral("\"kxdb.lck\""));
    EXPECT_FALSE(Open());
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(kx::QVDBStatus.DatabaseOpen);
    // A failed opening clears the database name, unlike closing, which keeps it.
    EXPECT_TRUE(prog->DatabaseName.isEmpty());
    // The obstacle must still be there as a folder: the opening reports it and does not clear it
    // away.
    EXPECT_TRUE(QFileInfo(SchoolFolder() + QStringLiteral("/kxdb.lck")).isDir());
}

TEST_F(DataModuleTest, OpeningFailsQuietlyWithoutANameAndWithFehler200ForAMissingFolder) {
    // With no name chosen there is nothing to report, so the opening returns false without a
    // dialog or a beep.
    prog->DatabaseName.clear();
    EXPECT_FALSE(dm->OpenSchoolDatabase());
    EXPECT_TRUE(ui.Calls().empty());

    // A name whose folder does not exist is a real error, by contrast, and is answered with the
    // dialog.
    ui.AnswerTaskDialog(kx::mrOk, kFehler200);
    EXPECT_FALSE(Open(QStringLiteral("Gibt es nicht")));
    EXPECT_FALSE(kx::QVDBStatus.DatabaseOpen);
    EXPECT_TRUE(prog->DatabaseName.isEmpty());
    const auto dialogs = ui.CallsOf(UiCallKind::TaskDialog);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].caption, prog->ProductName);
    EXPECT_TRUE(dialogs[0].content.startsWith("Die ausgewählte Datenbank <b>Gibt es nicht</b> wurde nicht gefunden"));
    // The message ends with the data folder that was searched, so the user can see whether the
    // wrong folder is set.
    EXPECT_TRUE(dialogs[0].content.endsWith("aktueller Datenordner:<br><br>" + prog->DataFolder));
    EXPECT_EQ(dialogs[0].icon, kx::UiIcon::Error);
    EXPECT_EQ(ui.CallsOf(UiCallKind::Beep).size(), 1u);
    // The failed attempt must not leave an empty folder behind, which would look like a school the
    // next time.
    EXPECT_FALSE(QFileInfo::exists(SchoolFolder(QStringLiteral("Gibt es nicht"))));
}

// The pupil table keyed with a database password, as a re-keyed school is.
class PasswordSchoolTest : public DataModuleTest {
protected:
    // The base SetUp comes first, because MakeSchool relies on what the fixture prepares there.
    // The school is then built with the usual key and re-keyed afterwards.
    void SetUp() override {
        DataModuleTest::SetUp();
        MakeSchool(ThreePupils());
        // The re-keying runs in a session of its own that ends with this function. Neither dm nor
        // prog is told the new password here, so the tests start as a program run that still has
        // to ask for it.
        kxdb::TKXDBSession keyer;
        keyer.SetSessionName("Schluessel");
        keyer.SetActive(true);
        kx::SchoolDatabaseContext context;
        context.session = &keyer;
        // The table gets the derived form of the password, not the typed text. An opening succeeds
        // only if the program derives the same form from what the user types.
        kx::AlterSchoolTable(context, SchoolFolder(), "schueler.dat", "", kx::FirstDerivedPassword("geheim"), 0);
    }
};

TEST_F(PasswordSchoolTest, TheTypedPasswordOpensTheSchoolAndIsKeptInItsDerivedForm) {
    // The prompt names the table the password protects.
    ui.AnswerPassword(QStringLiteral("geheim"), QStringLiteral("Die Schülertabelle dieser Datenbank ist durch ein"));
    ASSERT_TRUE(Open());
    // The kept password equals the key the table was given in SetUp. The next check makes sure the
    // typed text itself is not what is stored.
    EXPECT_EQ(prog->DatabasePassword.toStdString(), kx::FirstDerivedPassword("geheim"));
    EXPECT_NE(prog->DatabasePassword, "geheim");
    EXPECT_EQ(kx::QVDBStatus.PupilCount, 2);
    // Reopening needs no second prompt.
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    ASSERT_TRUE(Open());
    // Still one prompt after two openings: the second one used the password kept in prog.
    EXPECT_EQ(ui.CallsOf(UiCallKind::Password).size(), 1u);
}

TEST_F(PasswordSchoolTest, AWrongPasswordThenCancellingGivesFehler200) {
    // The answers are used up in this order: a wrong password leads to a second prompt, cancelling
    // that prompt ends the attempt, and the error dialog follows. If the program gave up after the
    // first wrong entry, the cancelled prompt would stay pending and the check below would fail.
    ui.AnswerPassword(QStringLiteral("falsch")).CancelPassword().AnswerTaskDialog(kx::mrOk, kFehler200);
    EXPECT_FALSE(Open());
    EXPECT_FALSE(kx::QVDBStatus.DatabaseOpen);
    EXPECT_TRUE(prog->DatabaseName.isEmpty());
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

// ---- schema versions -------------------------------------------------------------------

class SchemaTest : public DataModuleTest {
protected:
    // A pupil table as an older program left it (version given), with the
    // other three tables made as an opening does.
    void WriteOldSchool(std::uint16_t major, std::uint16_t minor, const std::set<std::string>& missing = {}) {
        QDir().mkpath(SchoolFolder());
        {
            // The inner block ends the life of this table object before CreateSchoolTables works
            // on the same folder.
            kxdb::TKXDBTable t;
            Bind(t, "schueler");
            t.SetExclusive(true);
            // Every column of today's table but a few that came later, and a
            // narrower class.
            const std::set<std::string> later = {"Ganztagsschule", "Team", "MIK", "MHBG", "Ausbildungsberuf",
                                                 "Ausbildungsbetrieb"};
            // The old table is derived from today's layout, so a column added to the layout later
            // appears here as well unless it is also listed in the set above.
            for (const kx::SchoolTableLayout& layout : kx::SchoolTableLayouts()) {
                if (layout.name != "schueler") continue;
                for (const kx::SchoolField& f : layout.fields) {
                    // Columns named by the caller are left out in addition to the later ones. This
                    // is how a test builds a table that the repair cannot handle.
                    if (later.count(f.name) != 0 || missing.count(f.name) != 0) continue;
                    // The class column gets 10 characters where the current layout has 25, so that
                    // the repair has a width to change as well as columns to add.
                    const int size = f.name == "Klasse" ? 10 : f.size;
                    t.FieldDefs().Add(f.name, f.type, size, f.name == "Name");
                }
            }
            t.IndexDefs().Add("", "ID", {kxplatform::TIndexOption::ixPrimary, kxplatform::TIndexOption::ixUnique});
            t.IndexDefs().Add("ixName", "Name;Vorname");
            // The hex escape stands for the single Latin-1 byte of the umlaut. It ends before the
            // l because that letter is not a hex digit; a following letter from a to f would be
            // swallowed by the escape.
            t.CreateTable(1031, major, minor, true, "Hm5", "Sch\xFClerdaten", 4096, 512, 0);
            // Exclusive use was needed for creating the table and is given up before it is opened
            // for the rows.
            t.SetExclusive(false);
            t.Open();
            for (const char* name : {"Adler", "Berg"}) {
                t.Append();
                t.FieldByName("Name").SetAsString(name);
                t.FieldByName("Klasse").SetAsString("4a");
                // With an entry date in 2020 and no leaving date both rows pass the filter for the
                // reference date, so the repaired school counts 2 pupils.
                t.FieldByName("Zugangdatum").SetAsDateTime(Day(2020, 8, 1));
                t.Post();
            }
        }
        // Supplies the other three tables. The pupil table already exists and has to stay as
        // written, since the repair test later reads its rows and the refusal test its version
        // 2.0.
        kx::CreateSchoolTables(SchoolFolder());
    }

    // Reads the version through a table object of its own that is never opened, so it can be asked
    // both while the school is open and after an opening was refused. Major comes first in the
    // pair.
    std::pair<int, int> Version(const std::string& table) {
        kxdb::TKXDBTable t;
        Bind(t, table);
        return {t.GetUserMajorVersion(), t.GetUserMinorVersion()};
    }
};

TEST_F(SchemaTest, AnOlderSchoolIsRepairedBetweenTheMessages111And112BeforeItsTablesOpen) {
    // Version 1.26 has the current major number but a minor number below 36, which makes the
    // repair necessary.
    WriteOldSchool(1, 26);
    // Both dialogs are queued in the order they must appear: the announcement before the repair,
    // the confirmation after it.
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenbankupdate erforderlich"))
        .AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenbankupdate ausgeführt"));
    ASSERT_TRUE(Open());
    EXPECT_EQ(Instructions(), (std::vector<QString>{"Datenbankupdate erforderlich", "Datenbankupdate ausgeführt"}));
    EXPECT_EQ(kx::QVDBStatus.PupilCount, 2);
    // The repair raises all four tables to 1.36, not just the pupil table that was written as old.
    for (const char* table : {"schueler", "fehlzeiten", "dokumente", "zeugnisdaten"})
        EXPECT_EQ(Version(table), std::make_pair(1, 36)) << table;
    // The rows are kept, the missing columns exist and read as the repair left them.
    dm->tbDaten.First();
    EXPECT_EQ(dm->tbDaten.FieldByName("Name").AsString(), "Adler");
    EXPECT_EQ(dm->tbDaten.FieldByName("Klasse").AsString(), "4a");
    // An added yes/no column must hold a definite false in the old rows. A null would be a third
    // state next to yes and no.
    EXPECT_FALSE(dm->tbDaten.FieldByName("Ganztagsschule").IsNull());
    EXPECT_FALSE(dm->tbDaten.FieldByName("Ganztagsschule").AsBoolean());
    // Widened from the 10 characters that WriteOldSchool gave it, with the stored class 4a intact.
    EXPECT_EQ(dm->tbDaten.FieldByName("Klasse").Size(), 25);
    // An added text column stays null in the old rows, unlike the yes/no column above.
    EXPECT_TRUE(dm->tbDaten.FieldByName("Ausbildungsbetrieb").IsNull());
    // The temporary folder must survive the repair, because the session's private folder lies
    // inside it.
    EXPECT_TRUE(QFileInfo(prog->TempFolder).isDir());
}

TEST_F(SchemaTest, AFailedRepairStepIsNamedInsteadOfTheSuccessMessage) {
    // Without "Geschlecht" the repair cannot build the index on it.
    WriteOldSchool(1, 26, {"Geschlecht"});
    // The three answers mix two kinds of dialog: the failed step arrives as a plain message box
    // between two task dialogs. The confirmation of success is not queued, so showing it would not
    // fit the script.
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenbankupdate erforderlich"))
        .AnswerMessage(kx::mrOk, QStringLiteral("Datenbankreparatur: Schritt 1 von 3 ist fehlgeschlagen"))
        .AnswerTaskDialog(kx::mrOk, kFehler200);
    EXPECT_FALSE(Open());
    // The message box does not appear in this list, which holds the instructions of the task
    // dialogs.
    EXPECT_EQ(Instructions(), (std::vector<QString>{"Datenbankupdate erforderlich", kFehler200}));
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

TEST_F(SchemaTest, CurrentAndLaterMinorVersionsOpenWithoutRepair) {
    MakeSchool(ThreePupils());
    // 36 is the version the repair writes and 40 a later minor one. Both rounds use the same
    // school, whose pupil table is raised from 36 to 40 in the second.
    for (int minor : {36, 40}) {
        SCOPED_TRACE(minor);
        {
            // The block releases the exclusive table before the school is opened.
            kxdb::TKXDBTable t;
            Bind(t, "schueler");
            t.SetExclusive(true);
            // Loads the existing columns, and the next line the indexes, into the definitions
            // before the table is altered. The alteration then restates the structure as it is and
            // changes the version.
            t.DataSetFieldDefs().Update();
            t.UpdateIndexDefs();
            t.AlterTable(1031, 1, static_cast<std::uint16_t>(minor), true, "Hm5", "Sch\xFClerdaten", 4096, 512, -1,
                         "", nullptr, "", "", false);
        }
        ASSERT_TRUE(Open());
        // Nothing is cleared between the rounds, so this covers the dialogs of both openings.
        EXPECT_TRUE(ui.Calls().empty());
        // The number must be the one set above: opening a 1.40 school may not bring it down to
        // 1.36.
        EXPECT_EQ(Version("schueler"), std::make_pair(1, minor));
        // The next round needs the pupil table exclusively, which an open school would prevent.
        ASSERT_TRUE(dm->CloseSchoolDatabase());
    }
}

TEST_F(SchemaTest, ANewerMajorVersionIsRefusedAndTheFolderLeftUnchanged) {
    // Version 2.0 has a minor number below 36. The major number must be looked at first, otherwise
    // this school would be taken for an old one and repaired.
    WriteOldSchool(2, 0);
    // Taken after the school was written and before the opening, so a difference can only come
    // from the refused attempt.
    const auto before = Snapshot(SchoolPath());
    ui.AnswerTaskDialog(kx::mrOk, kFehler200);
    EXPECT_FALSE(Open());
    // Exactly one task dialog: neither the announcement of an update nor its confirmation may
    // appear for a newer school.
    EXPECT_EQ(Instructions(), std::vector<QString>{kFehler200});
    EXPECT_EQ(Snapshot(SchoolPath()), before);
    EXPECT_EQ(Version("schueler"), std::make_pair(2, 0));
}

}  // namespace dm_data_test
}  // namespace

namespace {
namespace dm_data_test {

// ---- read-only schools and the stored sort order -------------------------------------------

TEST_F(DataModuleTest, AReadOnlySchoolFolderOpensReadOnlyWithItsNotice) {
    MakeSchool(ThreePupils());
    ASSERT_TRUE(Open());  // once writable: the settings table exists
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    // The administrator locks the folder: files and the folder itself.
    const std::filesystem::path folder = SchoolPath();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    // Gives the write permission back when the test ends, also when an ASSERT leaves it early. A
    // folder without write permission does not let its entries be deleted, so the cleanup of the
    // temporary folder would fail.
    struct Unlock {
        std::filesystem::path folder;
        ~Unlock() {
            // The folder first, then the files in it.
            std::filesystem::permissions(folder, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                             std::filesystem::perm_options::add);
        }
    } unlock{folder};

    // The notice is an ordinary step of this opening: it is answered and the opening still
    // succeeds.
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenbank schreibgeschützt!"));
    ASSERT_TRUE(Open());
    EXPECT_TRUE(prog->ReadOnly);
    // Read-only holds on two levels, as the program's flag and on the pupil table itself.
    EXPECT_TRUE(dm->tbDaten.ReadOnly());
    EXPECT_EQ(kx::QVDBStatus.PupilCount, 2);
    const auto dialogs = ui.CallsOf(UiCallKind::TaskDialog);
    ASSERT_EQ(dialogs.size(), 1u);
    // The shield marks this as a notice, while a failed opening shows the error icon.
    EXPECT_EQ(dialogs[0].icon, kx::UiIcon::Shield);
    EXPECT_TRUE(dialogs[0].content.startsWith("<b>Die ausgewählte Datenbank ist schreibgeschützt."));
    // The files stay as the administrator left them.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".dat") {
            // Masking with owner_write leaves either that bit or nothing. Nothing means the
            // opening did not make the file writable again.
            EXPECT_EQ(std::filesystem::status(entry.path()).permissions() & std::filesystem::perms::owner_write,
                      std::filesystem::perms::none)
                << entry.path();
        }
}

TEST_F(DataModuleTest, AReadOnlySchoolClosesWithoutAnErrorAndUnchanged) {
    MakeSchool(ThreePupils());
    ASSERT_TRUE(Open());  // once writable: the settings table exists
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    const std::filesystem::path folder = SchoolPath();
    // Reads the complete bytes of each file, keyed by file name. The map sorts by name, so two
    // results can be compared even if the folder is listed in a different order.
    auto contents = [&folder] {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    };
    // Taken while the school is closed and before the write permission goes, as the state that the
    // read-only session has to leave behind.
    const auto before = contents();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    // Restores the write permission on any way out of the test, as the cleanup needs it.
    struct Unlock {
        std::filesystem::path folder;
        ~Unlock() {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                             std::filesystem::perm_options::add);
        }
    } unlock{folder};

    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenbank schreibgeschützt!"));
    ASSERT_TRUE(Open());
    ASSERT_TRUE(prog->ReadOnly);
    // The user sorted by name; the read-only school cannot keep that.
    dm->tbDaten.SetIndexName("ixName");
    // Starts as false so that an exception inside the macro below, which skips the assignment,
    // also fails the check of the result.
    bool closed = false;
    EXPECT_NO_THROW(closed = dm->CloseSchoolDatabase());
    EXPECT_TRUE(closed);
    EXPECT_FALSE(kx::QVDBStatus.DatabaseOpen);
    // Compared inside EXPECT_TRUE with a message of its own. EXPECT_EQ would print the binary
    // contents of all the files on a mismatch.
    EXPECT_TRUE(contents() == before) << "a file of the read-only school changed";
}

TEST_F(DataModuleTest, ReadOnlyFilesInAWritableFolderAreMadeWritable) {
    MakeSchool(ThreePupils());
    // Only the files lose their write permission here. The folder keeps its own, and that is what
    // separates this case from the read-only school above.
    for (const auto& entry : std::filesystem::directory_iterator(SchoolPath()))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
    ASSERT_TRUE(Open());
    EXPECT_FALSE(prog->ReadOnly);
    EXPECT_TRUE(ui.Calls().empty());
}

TEST_F(DataModuleTest, TheStoredSortIndexIsRestoredAndAStaleOneDropped) {
    MakeSchool(ThreePupils());
    struct Case {
        // Index name put into the settings table by hand, as an earlier session might have left
        // it.
        const char* stored;
        // Index expected after reopening. An unknown name falls back to the empty one instead of
        // making the opening fail.
        const char* restored;
    };
    for (const Case& c : {Case{"ixName", "ixName"}, Case{"ixGibtsNicht", ""}, Case{"", ""}}) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(Open());
        dm->tbDaten.SetIndexName(c.restored);  // what closing stores ...
        kx::QVOptions().SetString("DATEI", "DBIndex", c.stored);  // ... unless the table says otherwise
        // The settings table must still be open here, so that the Close() that follows really ends
        // its use with the new value written.
        ASSERT_TRUE(kx::QVOptions().IsOpen());
        kx::QVOptions().Close();
        // Makes CloseSchoolDatabase treat the school as not open, so it skips storing the current
        // order. Otherwise the value planted above would be overwritten and the stale name never
        // tested.
        kx::QVDBStatus.DatabaseOpen = false;  // closing without storing the order again
        ASSERT_TRUE(dm->CloseSchoolDatabase());
        ASSERT_TRUE(Open());
        // Checks both the global that keeps the name and the table that is sorted by it. For
        // ixGibtsNicht both must be empty.
        EXPECT_EQ(kx::SortIndexName, c.restored);
        EXPECT_EQ(dm->tbDaten.IndexName(), c.restored);
        ASSERT_TRUE(dm->CloseSchoolDatabase());
    }
}

TEST_F(DataModuleTest, ClosingStoresTheSortOrderOfThePupilTable) {
    MakeSchool(ThreePupils());
    ASSERT_TRUE(Open());
    // Here the order goes the regular way: closing stores it and the next opening reads it back,
    // with nothing written to the settings by hand.
    dm->tbDaten.SetIndexName("ixKlasse");
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    ASSERT_TRUE(Open());
    EXPECT_EQ(kx::SortIndexName, "ixKlasse");
    EXPECT_EQ(dm->tbDaten.IndexName(), "ixKlasse");
}

// ---- creating and selecting -------------------------------------------------------------------

TEST_F(DataModuleTest, ANewSchoolStartsItsPupilNumbersAtTheTypedValueAndStaysClosed) {
    MakeSchool(ThreePupils());
    ASSERT_TRUE(Open());
    // Scripted answer of the dialog for a new school: the name and the first pupil number.
    dialogs.newSchool = std::make_pair(QStringLiteral("Neue Schule"), 100);
    ASSERT_TRUE(dm->CreateSchoolDatabase(QStringLiteral("Vorschlag")));
    // The suggested name has to arrive in the dialog as its preset. The school is still created
    // under the name typed there.
    EXPECT_EQ(dialogs.presets, std::vector<QString>{"Vorschlag"});
    EXPECT_FALSE(kx::QVDBStatus.DatabaseOpen);
    // The new school does not become the current one. The name stays with the previous school
    // although that is closed now.
    EXPECT_EQ(prog->DatabaseName, "Schule");
    for (const char* table : {"schueler.dat", "fehlzeiten.dat", "dokumente.dat", "zeugnisdaten.dat"})
        EXPECT_TRUE(QFileInfo::exists(SchoolFolder("Neue Schule") + "/" + table)) << table;
    const auto ids = AddPupils({{"Erster", "1a"}, {"Zweiter", "1a"}}, QStringLiteral("Neue Schule"));
    // The first pupil gets the typed number itself, 100, and the second the next one, 101.
    EXPECT_EQ(ids, (std::vector<int>{100, 101}));
}

TEST_F(DataModuleTest, CancellingTheNewSchoolReopensThePreviousOne) {
    MakeSchool(ThreePupils());
    ASSERT_TRUE(Open());
    // No answer was set in dialogs.newSchool, which counts as cancelling. The previous school must
    // be open again afterwards.
    EXPECT_FALSE(dm->CreateSchoolDatabase(QString()));
    EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);
    EXPECT_EQ(prog->DatabaseName, "Schule");
}

TEST_F(DataModuleTest, ASchoolThatCannotBeCreatedGivesFehler100) {
    // A file stands where the school's folder should go.
    QFile blocker(prog->DataFolder + "Belegt");
    // Opening for writing creates the empty file. It is closed at once, since its mere existence
    // keeps a folder of that name from being made.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    dialogs.newSchool = std::make_pair(QStringLiteral("Belegt"), 0);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenbank konnte nicht angelegt werden (Fehler 100)"));
    EXPECT_FALSE(dm->CreateSchoolDatabase(QString()));
    const auto shown = ui.CallsOf(UiCallKind::TaskDialog);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].icon, kx::UiIcon::Error);
    // The data folder stands on a line of its own between blank lines, so the user can see where
    // the creation was tried.
    EXPECT_TRUE(shown[0].content.contains("\r\n\r\n" + prog->DataFolder + "\r\n\r\n"));
    EXPECT_TRUE(shown[0].content.endsWith("(z.B. den vom Programm vorgegebenen Standardordner)"));
}

TEST_F(DataModuleTest, ANameThatLeavesTheDataFolderIsRefused) {
    // The first two names lead out of the data folder, the other two into a folder below another
    // one, written with either separator. The backslash form is refused too, although Linux would
    // allow it within a plain file name.
    for (const char* name : {"../Ausserhalb", "..", "Unter/Ordner", "Unter\\Ordner"}) {
        SCOPED_TRACE(name);
        dialogs.newSchool = std::make_pair(QString::fromUtf8(name), 0);
        // Refused by the rules of school names before anything is made.
        ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenbank konnte nicht angelegt werden"));
        EXPECT_FALSE(dm->CreateSchoolDatabase(QString()));
    }
    // The place where the first name would have led: beside the data folder instead of inside it.
    EXPECT_FALSE(QFileInfo::exists(temp.FilePath("Ausserhalb")));
    // A path taken apart at the slash would have left at least this outer folder behind.
    EXPECT_FALSE(QFileInfo::exists(prog->DataFolder + "Unter"));
    EXPECT_TRUE(ui.Failures().isEmpty());
}

TEST_F(DataModuleTest, ANameTakenByASchoolIsRefusedWhateverItsCaseAndTheSchoolStaysAsItWas) {
    // Musterschule with its pupil table keyed by a database password.
    MakeSchool(ThreePupils(), QStringLiteral("Musterschule"));
    {
        // The block ends the keying session before the snapshot is taken, so nothing it still had
        // to write can show up later as a change.
        kxdb::TKXDBSession keyer;
        keyer.SetSessionName("Schluessel");
        keyer.SetActive(true);
        kx::SchoolDatabaseContext context;
        context.session = &keyer;
        kx::AlterSchoolTable(context, SchoolFolder(QStringLiteral("Musterschule")), "schueler.dat", "",
                             kx::FirstDerivedPassword("geheim"), 0);
    }
    const auto before = Snapshot(SchoolPath(QStringLiteral("Musterschule")));
    // The same spelling and two that differ in case alone. On a case-sensitive file system the
    // latter two would otherwise become separate folders.
    for (const char* name : {"Musterschule", "musterschule", "MUSTERSCHULE"}) {
        SCOPED_TRACE(name);
        dialogs.newSchool = std::make_pair(QString::fromUtf8(name), 50);
        // The message quotes the name as the existing school is spelled, not as it was typed.
        ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("bereits eine Schule mit dem Namen \"Musterschule\""));
        EXPECT_FALSE(dm->CreateSchoolDatabase(QString()));
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        // Checked after each refusal: the existing tables may not be replaced or given the new
        // first number of 50.
        EXPECT_EQ(Snapshot(SchoolPath(QStringLiteral("Musterschule"))), before);
    }
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
    // A twin such as musterschule would appear in this list as a second folder.
    EXPECT_EQ(QDir(prog->DataFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Musterschule")});
    EXPECT_EQ(ui.CallsOf(UiCallKind::TaskDialog).at(0).instruction,
              QStringLiteral("Datenbank konnte nicht angelegt werden"));
    // Its password is still needed.
    ui.AnswerPassword(QStringLiteral("geheim"));
    ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
    EXPECT_EQ(ui.CallsOf(UiCallKind::Password).size(), 1u);
    EXPECT_EQ(kx::QVDBStatus.PupilCount, 2);
}

TEST_F(DataModuleTest, RefusingATakenNameOpensTheSchoolOpenBeforeAgain) {
    MakeSchool(ThreePupils());
    ASSERT_TRUE(Open());
    dialogs.newSchool = std::make_pair(QStringLiteral("SCHULE"), 0);
    // Typed in capitals, but the message has to quote the spelling of the folder.
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("\"Schule\""));
    EXPECT_FALSE(dm->CreateSchoolDatabase(QString()));
    EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);
    EXPECT_EQ(prog->DatabaseName, "Schule");
    // Column reads the table without the pupil filter, so Christ, who left, is listed as well.
    EXPECT_EQ(Column("schueler", "Name"), (std::vector<std::string>{"Adler", "Berg", "Christ"}));
}

// The rules of a new school: no twin in another case, no folder of the
// backups or forms, nothing hidden; no folder is made, and the school open
// before is open again.
TEST_F(DataModuleTest, NamesANewSchoolCannotTakeAreRefusedWithTheFolderUnchanged) {
    MakeSchool(ThreePupils());
    ASSERT_TRUE(Open());
    // Closing keeps the database name. That is why a refused creation can open this school again
    // even though it was closed when the creation started.
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    // Hidden entries are included, or a folder made for the name .x would go unnoticed.
    const auto listing = QDir(prog->DataFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // In order: a twin of Schule in lower case, the folders of the backups and the forms, a name
    // with a leading underscore and one with a leading dot.
    for (const char* name : {"schule", "Backup", "formulare", "_x", ".x"}) {
        SCOPED_TRACE(name);
        dialogs.newSchool = std::make_pair(QString::fromLatin1(name), 0);
        ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datenbank konnte nicht angelegt werden"));
        EXPECT_FALSE(dm->CreateSchoolDatabase(QString()));
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(QDir(prog->DataFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), listing);
        EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);
        // Back to the closed state, so that the next round shows again that the refusal itself
        // opens the school.
        ASSERT_TRUE(dm->CloseSchoolDatabase());
    }
}

TEST_F(DataModuleTest, SelectingASchoolOpensItAndCancellingChangesNothing) {
    MakeSchool(ThreePupils());
    MakeSchool({{"Zander", "5c", Day(2023, 8, 1)}}, QStringLiteral("Zweite"));
    ASSERT_TRUE(Open());

    // No selection was scripted yet, which the dialog reports as cancelled.
    dm->SelectSchoolDatabase();  // cancelled
    EXPECT_EQ(prog->DatabaseName, "Schule");
    EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);

    dialogs.selected = QStringLiteral("Zweite");
    dm->SelectSchoolDatabase();
    // The dialog has to be given the data folder to look for schools in.
    EXPECT_EQ(dialogs.selectFolders.back(), prog->DataFolder);
    EXPECT_EQ(prog->DatabaseName, "Zweite");
    EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);
    EXPECT_EQ(kx::QVDBStatus.PupilCount, 1);
    // The class list is rebuilt for the new school; 3a and 3b of the school that was left must be
    // gone.
    EXPECT_EQ(kx::KlassenList, QStringList{"5c"});
}

// The school that is left is let go of entirely: no handle of the program
// keeps its lock file open (another workstation would see it in use).
TEST_F(DataModuleTest, SwitchingSchoolsClosesTheLockFileOfTheSchoolLeft) {
    MakeSchool(ThreePupils());
    MakeSchool({{"Zander", "5c", Day(2023, 8, 1)}}, QStringLiteral("Zweite"));
    // Counts the open descriptors of this process that point to the file, by following the links
    // in /proc/self/fd. This works on Linux. The path is made canonical first because the links
    // name the resolved file, and canonical() throws if the file does not exist.
    const auto handlesOn = [](const QString& file) {
        const std::string wanted = std::filesystem::canonical(file.toStdString()).string();
        int n = 0;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            // The overload with an error code returns an empty path for a descriptor that vanished
            // in the meantime, which matches nothing, instead of throwing.
            if (std::filesystem::read_symlink(fd.path(), ec).string() == wanted) ++n;
        }
        return n;
    };
    ASSERT_TRUE(Open());
    const QString lock = SchoolFolder() + QStringLiteral("/kxdb.lck");
    // Proves that the count notices an open lock file at all. Without it the expected 0 further
    // down could also come from a path that never matches.
    ASSERT_GT(handlesOn(lock), 0);
    dialogs.selected = QStringLiteral("Zweite");
    dm->SelectSchoolDatabase();
    ASSERT_EQ(prog->DatabaseName, "Zweite");
    ASSERT_TRUE(kx::QVDBStatus.DatabaseOpen);
    EXPECT_EQ(handlesOn(lock), 0);
    // The counterpart: the lock file of the school now open is held.
    EXPECT_GT(handlesOn(SchoolFolder(QStringLiteral("Zweite")) + QStringLiteral("/kxdb.lck")), 0);
}

// A table of another layout under a school table's name (the absences
// copied over the documents) keeps the school from opening, and says which.
TEST_F(DataModuleTest, AForeignTableUnderASchoolTablesNameIsRefusedAtOpening) {
    MakeSchool(ThreePupils());
    namespace fs = std::filesystem;
    const fs::path folder = SchoolFolder().toStdString();
    // A table consists of up to three files with the same base name. They are exchanged together,
    // so the result is an intact table with the wrong layout and not a damaged one.
    for (const char* ext : {".dat", ".idx", ".blb"}) {
        fs::remove(folder / (std::string("dokumente") + ext));
        // The absences need not have a file for each extension. The old file of the documents is
        // removed in any case, so no part of that table is left to mix with the copy.
        if (fs::exists(folder / (std::string("fehlzeiten") + ext)))
            fs::copy_file(folder / (std::string("fehlzeiten") + ext), folder / (std::string("dokumente") + ext));
    }
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Fehler 200"));
    EXPECT_FALSE(Open());
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    // The last task dialog shown, which is the one that ended the opening.
    const QString content = ui.CallsOf(kx::UiCallKind::TaskDialog).back().content;
    EXPECT_TRUE(content.contains(QStringLiteral("dokumente: Die Tabelle gehört nicht zu einer Schuldatenbank")))
        << content.toStdString();
    // The ways out it names are the program's own menu entries.
    EXPECT_TRUE(content.contains(QStringLiteral("Datei>Schule öffnen"))) << content.toStdString();
    kxtest::ExpectRealMenuPointers(content);
    EXPECT_FALSE(kx::QVDBStatus.DatabaseOpen);
}

TEST_F(DataModuleTest, TheAdministrationClosesTheSchoolAndOpensItAgainAlsoWhenItFails) {
    MakeSchool(ThreePupils());
    ASSERT_TRUE(Open());
    // The module has no administration dialog set at this point, so the call ends in a message and
    // an entry in the seam log.
    ui.AnswerMessage(kx::mrOk, QStringLiteral("noch nicht verfügbar"));
    dm->RunDatabaseAdmin();
    EXPECT_TRUE(std::any_of(kx::SeamCalls().begin(), kx::SeamCalls().end(),
                            [](const kx::SeamCall& c) { return c.function == "TfrmDBAdmin.Execute"; }));
    EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);

    bool sawClosed = false;
    dm->DatabaseAdminDialog = [&](kx::TdmData& module) {
        // While the dialog runs, the connection and the status flag must both say closed, as the
        // administration works on the files of the school.
        sawClosed = !module.DataBase.Connected() && !kx::QVDBStatus.DatabaseOpen;
        throw std::runtime_error("Verwaltung fehlgeschlagen");
    };
    // The exception has to reach the caller, and the school has to be open again all the same, so
    // the reopening must also happen on the way out by exception.
    EXPECT_THROW(dm->RunDatabaseAdmin(), std::runtime_error);
    EXPECT_TRUE(sawClosed);
    EXPECT_TRUE(kx::QVDBStatus.DatabaseOpen);
}

// ---- re-keying and emptying ----------------------------------------------------------------------

TEST_F(DataModuleTest, ANewDatabasePasswordKeysThePupilTableAndAnEmptyOneRestoresTheTablePassword) {
    MakeSchool(ThreePupils());
    ASSERT_TRUE(Open());
    ui.AnswerMessage(kx::mrOk, QStringLiteral("Das Datenbankkennwort wurde geändert."));
    // Re-keying leaves the school closed, which the next check expects.
    ASSERT_TRUE(dm->ChangeDatabasePassword(QStringLiteral("neu")));
    EXPECT_FALSE(kx::QVDBStatus.DatabaseOpen);
    {
        // A session apart from the module's, given just the passwords added here, so the answers
        // do not depend on what the module remembers.
        kxdb::TKXDBSession probe;
        probe.SetSessionName("Probe");
        probe.SetActive(true);
        probe.AddPassword(kx::FirstDerivedPassword("neu"));
        kxdb::TKXDBTable t;
        t.SetSessionName("Probe");
        t.SetDatabaseName(SchoolPath());
        t.SetTableName("schueler");
        // The key read back from the table is the derived form, not the typed text.
        EXPECT_EQ(t.GetPassword(), kx::FirstDerivedPassword("neu"));
        EXPECT_EQ(t.GetDescription(), "Kladdix");
        t.SetTableName("zeugnisdaten");
        // Added only now: the pupil table above was read while this session knew the new password
        // alone.
        probe.AddPassword("Hm5");
        EXPECT_EQ(t.GetPassword(), "Hm5");  // the other tables keep the table password
    }
    // A fresh program run asks for it.
    dm.reset();
    // Ends the engine's global state after the module is gone, so the next module starts without
    // the passwords its session had.
    kxdb::FinalizeEngineComponents();
    reader.reset();
    // prog outlives the module and still holds the derived password. Without clearing it the
    // opening would succeed without the prompt this part is about.
    prog->DatabasePassword.clear();
    dm = std::make_unique<kx::TdmData>(prog.get());
    ui.AnswerPassword(QStringLiteral("neu"));
    ASSERT_TRUE(Open());

    ui.AnswerMessage(kx::mrOk, QStringLiteral("Das Datenbankkennwort wurde geändert."));
    // An empty text means no database password: the pupil table goes back to the key of the other
    // tables.
    ASSERT_TRUE(dm->ChangeDatabasePassword(QString()));
    dm.reset();
    kxdb::FinalizeEngineComponents();
    prog->DatabasePassword.clear();
    dm = std::make_unique<kx::TdmData>(prog.get());
    ASSERT_TRUE(Open());  // no prompt: the table password opens it
    // The count runs over the whole test, so the one prompt is that for the new password and the
    // last opening added none.
    EXPECT_EQ(ui.CallsOf(UiCallKind::Password).size(), 1u);
}

TEST_F(DataModuleTest, EmptyingThePupilTableTakesTheirAbsencesAndDocumentsAlong) {
    const auto ids = MakeSchool(ThreePupils());
    for (int id : ids) {
        // Each pupil gets an absence and a document, Christ included, so rows left over from a
        // pupil outside the current filter would show.
        AddAbsence(id, Day(2024, 1, 10));
        AddDocument(id);
    }
    ASSERT_TRUE(Open());
    // Drops what the opening logged, so that the count below covers the emptying alone.
    kx::ClearSeamCalls();
    ASSERT_TRUE(dm->EmptySchuelerTable());
    EXPECT_FALSE(kx::QVDBStatus.DatabaseOpen);
    EXPECT_TRUE(Column("schueler", "Name").empty());  // the pupil who left too
    EXPECT_TRUE(Column("fehlzeiten", "ID").empty());
    EXPECT_TRUE(Column("dokumente", "ID").empty());
    std::vector<QString> deleted;
    for (const kx::SeamCall& c : kx::SeamCalls())
        if (c.function == "TQVAkte.DeletePupilEntries") deleted.push_back(c.arguments.value(0));
    // One call for each of the three pupils, including the one who is not present on the reference
    // date.
    EXPECT_EQ(deleted.size(), ids.size());
}

TEST_F(DataModuleTest, EmptyingFailsWhenTheSchoolDoesNotOpen) {
    // No school is chosen, so there is nothing to open and the function has to report failure
    // without touching a table.
    prog->DatabaseName.clear();
    EXPECT_FALSE(dm->EmptySchuelerTable());
}

// ---- the sample school -----------------------------------------------------------------------------

TEST_F(DataModuleTest, TheSampleSchoolIsUnpackedIntoTheDataFolderAndOpens) {
    // An archive like the built-in one: one school folder with its tables.
    kx::PrivateTempDir source;
    // Built outside the data folder, so that the school found there later can only come from the
    // archive.
    const QString school = source.FilePath("Musterschule");
    QDir().mkpath(school);
    kx::CreateSchoolTables(school);
    {
        kxdb::TKXDBTable t;
        t.SetSessionName("Pruefer");
        t.SetDatabaseName(school.toStdString());
        t.SetTableName("schueler");
        t.Open();
        t.Append();
        t.FieldByName("Name").SetAsString("Muster");
        t.FieldByName("Zugangdatum").SetAsDateTime(Day(2023, 8, 1));
        t.Post();
    }
    // The module goes before the engine is finalized, and the fixture's reader as well, since both
    // use engine sessions that may hold files open.
    dm.reset();
    reader.reset();
    kxdb::FinalizeEngineComponents();  // every file closed before zipping
    const QString zipFile = source.FilePath("muster.zip");
    {
        kx::ZipWriter writer(zipFile);
        // The folder gets an entry of its own, and the files added next carry the same prefix.
        // Unpacking therefore creates Musterschule and does not scatter tables over the data
        // folder.
        writer.AddFolder("Musterschule/");
        writer.AddByMask(school, "*.*", false, "Musterschule/");
        writer.Close();
    }
    QFile in(zipFile);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // Kept in memory, as the module takes the sample school as bytes.
    const QByteArray archive = in.readAll();

    dm = std::make_unique<kx::TdmData>(prog.get());
    // Captures the archive by reference, so the source may be called only while this test body
    // runs; dm belongs to the fixture and lives longer.
    dm->SampleSchoolSource = [&] { return archive; };
    // The return value says nothing about success. The file and the opening checked below do.
    EXPECT_FALSE(dm->UnpackSampleSchool());  // the answer is always false
    EXPECT_TRUE(QFileInfo::exists(prog->DataFolder + "Musterschule/schueler.dat"));
    ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
    EXPECT_EQ(kx::QVDBStatus.PupilCount, 1);
    // Nothing of the archive stays in the temporary folder.
    EXPECT_TRUE(QDir(prog->TempFolder).entryList({"*.zip"}, QDir::Files).isEmpty());
}

TEST_F(DataModuleTest, TheBuiltInSampleSchoolOpensWithItsPupils) {
    // The resource is optional in a build, so the test is skipped, not failed, when it is absent.
    if (!QFile::exists(kx::TdmData::DefaultSampleSchoolResource()))
        GTEST_SKIP() << "this build carries no sample school";
    EXPECT_FALSE(dm->UnpackSampleSchool());
    ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
    // The bounds are loose on purpose of the check: the pupils present depend on the sample's own
    // data, and the test asks only that there are some.
    EXPECT_GT(kx::QVDBStatus.PupilCount, 0);
    EXPECT_FALSE(kx::KlassenList.isEmpty());
    EXPECT_FALSE(prog->ReadOnly);
}

TEST_F(DataModuleTest, ABrokenSampleArchiveIsIgnored) {
    dm->SampleSchoolSource = [] { return QByteArray("kein ZIP"); };
    EXPECT_FALSE(dm->UnpackSampleSchool());
    // As the answer is false in any case, the empty data folder is the evidence that nothing was
    // unpacked or left half done.
    EXPECT_TRUE(QDir(prog->DataFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(ui.Calls().empty());
}

// ---- filter and search -----------------------------------------------------------------------------

TEST_F(DataModuleTest, ThePupilFilterIsKeptAndAppliedToThePupilTable) {
    MakeSchool(ThreePupils());
    ASSERT_TRUE(Open());
    // An empty text switches filtering off, so the record count rises from the 2 present pupils to
    // all 3 rows.
    dm->SetPupilFilter(QString());
    EXPECT_EQ(dm->FilterText, "");
    EXPECT_FALSE(dm->tbDaten.Filtered());
    EXPECT_EQ(dm->tbDaten.RecordCount(), 3);
    dm->SetPupilFilter(QStringLiteral("Klasse='3b'"));
    EXPECT_TRUE(dm->tbDaten.Filtered());
    EXPECT_EQ(dm->tbDaten.RecordCount(), 1);
    // Setting the filter leaves the table on a matching row, here the single one.
    EXPECT_EQ(dm->tbDaten.FieldByName("Name").AsString(), "Berg");
    // A closed table keeps the text for later.
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    // Klasse 2a would match just Christ. With the table closed nothing is evaluated and the text
    // alone is kept.
    dm->SetPupilFilter(QStringLiteral("Klasse='2a'"));
    EXPECT_EQ(dm->FilterText, "Klasse='2a'");
}

TEST_F(DataModuleTest, ARefusedFilterKeepsTheFilterInForceBefore) {
    MakeSchool(ThreePupils());
    ASSERT_TRUE(Open());
    const QString present = kx::QVDBStatus.CurrentPupilsFilter();
    ASSERT_EQ(dm->FilterText, present);
    // The parenthesis opened at the end is never closed, so the expression cannot be parsed.
    EXPECT_ANY_THROW(dm->SetPupilFilter(QStringLiteral("(Klasse='3b') AND (")));
    // The kept text and the filter on the table have to agree after the refusal. If the text were
    // replaced first, later users of FilterText would get an expression the table does not apply.
    EXPECT_EQ(dm->FilterText, present);
    EXPECT_TRUE(dm->tbDaten.Filtered());
    EXPECT_EQ(dm->tbDaten.RecordCount(), 2);
    // Also after another filter.
    dm->SetPupilFilter(QStringLiteral("Klasse='3b'"));
    // The comparison lacks its right side. This round shows that the filter restored is the latest
    // valid one, not the one from the opening.
    EXPECT_ANY_THROW(dm->SetPupilFilter(QStringLiteral("Klasse=")));
    EXPECT_EQ(dm->FilterText, "Klasse='3b'");
    EXPECT_EQ(dm->tbDaten.RecordCount(), 1);
}

TEST_F(DataModuleTest, TheSearchFindsPupilsOfTheFilteredTableOnly) {
    const auto ids = MakeSchool(ThreePupils());
    ASSERT_TRUE(Open());
    // Scripted result of the search dialog: the number of the pupil chosen. MakeSchool returns the
    // numbers in the order of ThreePupils, so index 1 is Berg.
    dialogs.searchResult = ids[1];
    EXPECT_EQ(dm->SearchSchueler(), ids[1]);
    // A successful search also moves the pupil table to the row found.
    EXPECT_EQ(dm->tbDaten.FieldByName("Name").AsString(), "Berg");

    // The dialog may offer a pupil whom the filter hides. The module then explains why and answers
    // -1, the same value as for a cancelled search.
    dialogs.searchResult = ids[2];  // left in 2023: not in the current pupils
    ui.AnswerMessage(kx::mrOk, QStringLiteral("gehört nicht zu der im Hauptfenster ausgewählten Klasse"));
    EXPECT_EQ(dm->SearchSchueler(), -1);

    // Cancelled: again -1, but this time without a message.
    dialogs.searchResult = -1;
    EXPECT_EQ(dm->SearchSchueler(), -1);
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

}  // namespace dm_data_test
}  // namespace
