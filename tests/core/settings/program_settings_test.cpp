// The program settings: the data folder by its mode and in a portable
// installation, the sample forms unpacked only into an empty forms folder,
// the installation settings written back, and the school settings: a new
// school (migration finds nothing, the ten lists are seeded), the move of a
// legacy schule.ini (only into an almost empty table), values kept over a
// close and an open, the period's dates not carried into another school,
// and the administrator password never stored in clear.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/helpers/dates.h"
#include "core/settings/default_lists.h"
#include "core/domain/faecher.h"
#include "core/helpers/file_helpers.h"
#include "core/program/password_hash.h"
#include "core/settings/program_settings.h"
#include "core/domain/qvschule.h"
#include "platform/dataset/db_variant.h"
#include "platform/settings/ini_file.h"
#include "platform/settings/installation_settings.h"
#include "platform/system/clock.h"
#include "settings_fixture.h"

using kxplatform::EncodeDate;

namespace {
namespace program_settings_test {

// Writes the bytes as given, without any conversion, so a test decides on encoding and line ends
// itself. It returns void because ASSERT needs that.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every byte of every file in the folder tree.
QByteArray AllBytes(const QString& folder) {
    QByteArray out;
    QStringList files;
    // With false the names come back as full paths that QFile can open. The sample forms test
    // passes true and gets names relative to the folder.
    kx::ListFilesRecursive(folder, "*.*", files, false);
    for (const QString& name : files) {
        QFile f(name);
        // A file that cannot be opened is left out without a failure.
        if (f.open(QIODevice::ReadOnly)) out += f.readAll();
    }
    return out;
}

// Gives each test fresh settings, school and code lists, an empty installation settings store and
// a fixed date. Tests open and close schools through the helpers below, which keep the order the
// program needs.
class ProgramSettingsTest : public kxtest::SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        // The installation settings are removed before and after each test, so that no test reads
        // a folder or a database name left by another.
        QFile::remove(kx::InstallationSettings(prog->RegistryKey).FileName());
        kx::CreateQVOptions();
        kx::CreateQVSchule();
        kx::CreateCodeLists();
        // These values are global and outlive a test, so they are reset by hand.
        kx::ProgramWide() = {};
    }
    void TearDown() override {
        // The store is closed before the object that owns it is freed.
        kx::QVOptions().Close();
        kx::FreeQVOptions();
        kx::FreeQVSchule();
        kx::FreeCodeLists();
        QFile::remove(kx::InstallationSettings(prog->RegistryKey).FileName());
        SettingsFixture::TearDown();
    }

    // The data module opens a school: the store on its folder, then the
    // school settings.
    void OpenSchool(const QString& folder) {
        // The program is pointed at the folder first, then the table is opened, and only then can
        // the school settings be read from it. An ASSERT here ends this helper, not the calling
        // test.
        PointProgramAt(folder);
        ASSERT_TRUE(kx::QVOptions().OpenSettingsTable(folder, 1, 36));
        kx::LoadSchoolSettings();
    }
    // ... and closes it.
    void CloseSchool() {
        // Saving comes first, because a closed store takes no more values and SaveSchoolSettings()
        // then returns false.
        kx::SaveSchoolSettings();
        kx::QVOptions().Close();
    }

    // A program object of its own for a portable installation.
    void MakePortable() {
        // The file has to be there before the program object is created: Portable is already set
        // when the constructor returns.
        WriteBytes(temp.FilePath("setup.ini"), "[SETUP]\r\nPV=1\r\n");
        // Assigning to prog destroys the old program object, so the global pointer lets go of it
        // first.
        kx::QVProg = nullptr;
        prog = std::make_unique<kx::TQVProg>(temp.FilePath(QStringLiteral("Kladdix")));
        kx::QVProg = prog.get();
        ASSERT_TRUE(prog->Portable);
    }

    // Makes a new object for each call, so a check reads what is stored and not what an earlier
    // object may still hold.
    kx::InstallationSettings Registry() { return kx::InstallationSettings(prog->RegistryKey); }

    // 10 March 2024: school year 2023/2024, half-year 2.
    kx::FixedClock clock{EncodeDate(2024, 3, 10)};
    // Declared after the clock it refers to, and therefore destroyed before it.
    kx::ScopedClock clockGuard{clock};
};

// ---- installation settings ----------------------------------------------------------

struct ModeCase {
    // The two folder columns below are only switches: any text means that the test writes a real
    // folder for that key, the text itself is not used as a path.
    const char* mode;
    const char* folderA;     // Datei/DatenordnerA
    const char* folderOld;   // Datei/Datenordner
    const char* expectKind;  // "default", "documents", "custom", "program"
};

TEST_F(ProgramSettingsTest, DataFolderFollowsTheMode) {
    const QString custom = temp.FilePath("Eigene Daten");
    const QString older = temp.FilePath("Alter Ordner");
    // Mode A takes DatenordnerA first, then the older key Datenordner, and with neither of them
    // the default folder. An empty mode gives the same folder as S.
    const ModeCase cases[] = {
        {"", "", "", "default"},       {"S", "", "", "default"},  {"E", "", "", "documents"},
        {"A", "x", "", "custom"},      {"A", "", "y", "older"},   {"P", "", "", "program"},
        {"A", "", "", "default"},
    };
    for (const ModeCase& c : cases) {
        {
            // The block ends the life of reg before LoadProgramSettings() reads the same settings.
            auto reg = Registry();
            reg.WriteString("Datei", "DO", c.mode);
            reg.WriteString("Datei", "DatenordnerA", *c.folderA ? custom : QString());
            reg.WriteString("Datei", "Datenordner", *c.folderOld ? older : QString());
        }
        // A folder no case expects, so a mode that leaves the old value in place is noticed.
        prog->DataFolder = "/unverändert/";
        kx::LoadProgramSettings();
        const QString kind = c.expectKind;
        QString expected;
        if (kind == "default") expected = prog->GetDefaultDataFolder();
        if (kind == "documents") expected = kx::WithTrailingBackslash(kx::GetMyDocumentsFolder()) + "QVS Kladdix/";
        if (kind == "custom") expected = custom + "/";
        if (kind == "older") expected = older + "/";
        if (kind == "program") expected = temp.Path() + "/Daten/";
        EXPECT_EQ(prog->DataFolder, expected) << c.mode << " " << c.folderA << c.folderOld;
        // The letter is kept as it was read, even where the folder fell back: the last case stays
        // "A" with the default folder.
        EXPECT_EQ(prog->DataFolderMode, QString(c.mode));
        // Loading also creates the folder if it does not exist.
        EXPECT_TRUE(QDir(prog->DataFolder).exists()) << c.mode;
        // The data folder ends with a separator and the forms folder does not; code that appends a
        // file name has to add one.
        EXPECT_EQ(prog->FormsFolder, prog->DataFolder + "Formulare");
    }
    // Any other letter keeps the data folder as it was.
    Registry().WriteString("Datei", "DO", "X");
    // Put inside the test's own folder, because the load may create what belongs to the data
    // folder.
    prog->DataFolder = temp.FilePath("Bleibt") + "/";
    kx::LoadProgramSettings();
    EXPECT_EQ(prog->DataFolder, temp.FilePath("Bleibt") + "/");
    EXPECT_EQ(prog->ProductTag, "ZIDoderezirorazur");
    EXPECT_EQ(prog->FilePrefix, "KDX_");
}

TEST_F(ProgramSettingsTest, InstallationSettingsAreReadAndWrittenBack) {
    {
        auto reg = Registry();
        reg.WriteString("Datei", "DO", "A");
        reg.WriteString("Datei", "DatenordnerA", temp.FilePath("Daten A"));
        reg.WriteString("Datei", "Datenbank", "Grundschule Nord");
        reg.WriteString("Datei", "Backupordner", temp.FilePath("Sicherung"));
        reg.WriteBool("Programm", "AutoBackup", false);
    }
    // Set to true beforehand to show that loading resets it.
    prog->ReadOnly = true;
    kx::LoadProgramSettings();
    EXPECT_FALSE(prog->ReadOnly);
    EXPECT_EQ(prog->DatabaseName, "Grundschule Nord");
    // The folder was written without a final separator, and the program adds it.
    EXPECT_EQ(prog->BackupFolder(), temp.FilePath("Sicherung") + "/");
    EXPECT_FALSE(prog->AutoBackup);

    prog->DatabaseName = "Realschule Süd";
    prog->AutoBackup = true;
    kx::SaveProgramSettings();
    auto reg = Registry();
    EXPECT_EQ(reg.ReadString("Datei", "Datenbank"), "Realschule Süd");
    // Mode and folder were not changed in this run and must come back from the save as they were
    // read.
    EXPECT_EQ(reg.ReadString("Datei", "DO"), "A");
    EXPECT_EQ(reg.ReadString("Datei", "DatenordnerA"), temp.FilePath("Daten A"));
    // A boolean is stored as the text "1".
    EXPECT_EQ(reg.ReadString("Programm", "AutoBackup"), "1");
}

TEST_F(ProgramSettingsTest, PortableInstallationUsesOnlyItsIniFile) {
    {
        // Contrary values in the installation settings, so that a portable program reading any of
        // them gives itself away.
        auto reg = Registry();
        reg.WriteString("Datei", "DO", "A");
        reg.WriteString("Datei", "DatenordnerA", temp.FilePath("Fremd"));
        reg.WriteString("Datei", "Datenbank", "aus der Registry");
    }
    MakePortable();
    // The ini file is read as Windows-1252: the single byte 0xFC arrives as "ü".
    WriteBytes(prog->GetProgramIniFileName(), "[Datei]\r\nDatenbank=Schule M\xfcnster\r\n[Programm]\r\nAutoBackup=0\r\n");
    kx::LoadProgramSettings();
    EXPECT_EQ(prog->DataFolderMode, "P");
    EXPECT_EQ(prog->DataFolder, temp.Path() + "/Daten/");
    EXPECT_TRUE(QDir(prog->DataFolder).exists());
    // The foreign folder must not even be created.
    EXPECT_FALSE(QDir(temp.FilePath("Fremd")).exists());
    EXPECT_EQ(prog->DatabaseName, "Schule Münster");
    EXPECT_FALSE(prog->AutoBackup);
    EXPECT_TRUE(prog->CustomDataFolder.isEmpty());

    prog->DatabaseName = "Neue Schule";
    prog->SetBackupFolder(temp.FilePath("B"));
    kx::SaveProgramSettings();
    const kx::IniFile ini(prog->GetProgramIniFileName());
    // The save goes to the ini file, and the installation settings keep their old values, as the
    // last two checks show.
    EXPECT_EQ(ini.ReadString("Datei", "Datenbank"), "Neue Schule");
    EXPECT_EQ(ini.ReadString("Datei", "Backupordner"), temp.FilePath("B") + "/");
    EXPECT_EQ(Registry().ReadString("Datei", "Datenbank"), "aus der Registry");
    EXPECT_EQ(Registry().ReadString("Datei", "DO"), "A");
}

TEST_F(ProgramSettingsTest, SampleFormsGoOnlyIntoAnEmptyFormsFolder) {
    Registry().WriteString("Datei", "DO", "A");
    Registry().WriteString("Datei", "DatenordnerA", temp.FilePath("Leer"));
    QDir().mkpath(temp.FilePath("Leer/Formulare/Unterordner"));  // folders alone count as empty
    kx::LoadProgramSettings();
    // These three stand for the unpacked set, one from each of three main folders.
    for (const char* file : {"Briefe und Drucksachen/Briefe/Elternbrief.xqv", "Schuelerformulare/Schuelerstammblatt.kxr",
                             "Schuelerlisten/Klassenliste A.kxr"})
        EXPECT_TRUE(QFile::exists(prog->FormsFolder + "/" + file)) << file;
    // The temporary file used for unpacking must be gone after the load.
    EXPECT_FALSE(QFile::exists(kx::GetTempDirectory() + kx::kSampleFormsTempFile));

    // A forms folder with any file, even deep down, is left alone.
    Registry().WriteString("Datei", "DatenordnerA", temp.FilePath("Voll"));
    // A single file two levels down is enough to make the folder count as filled, so the check has
    // to search the whole tree.
    WriteBytes(temp.FilePath("Voll/Formulare/Eigene/Mein.kxr"), "eigen");
    kx::LoadProgramSettings();
    QStringList files;
    kx::ListFilesRecursive(prog->FormsFolder, "*.*", files, true);
    // Exactly the user's own file is left, and nothing has been unpacked beside it.
    EXPECT_EQ(files, QStringList{"Eigene/Mein.kxr"});
}

// ---- school settings ---------------------------------------------------------------

TEST_F(ProgramSettingsTest, NewSchoolGetsDefaultsAndTheTenBuiltInLists) {
    OpenSchool(school);
    auto& o = kx::QVOptions();
    for (const kx::DefaultListResource& list : kx::DefaultListResources())
        EXPECT_GT(o.CountEntries(list.category), 0) << list.category.toStdString();
    QStringList staaten;
    o.LoadListPairs(staaten, "STAAT");
    // The resource line is "D=Deutschland#000"; the pairs come back without the number behind "#".
    EXPECT_TRUE(staaten.contains("D=Deutschland"));
    // All 55 countries of the built-in list, "USA=USA#368" among them.
    EXPECT_TRUE(staaten.contains("USA=USA")) << staaten.join(' ').toStdString();
    // The same number as in the resource, so no country was lost or merged while seeding.
    EXPECT_EQ(o.CountEntries("STAAT"), 55);
    // Captions nobody has set are F1 to F6.
    EXPECT_EQ(kx::ProgramWide().ExtraFieldCaptions, (QStringList{"F1", "F2", "F3", "F4", "F5", "F6"}));
    auto& s = kx::QVSchule();
    EXPECT_EQ(s.StufeVon, 1);
    // The legacy defaults (no schule.ini: its defaults) fill the master data.
    EXPECT_EQ(s.Schulname1, "Schulzentrum Musterhausen");
    EXPECT_EQ(s.Schuljahr, "2023/2024");
    EXPECT_EQ(s.Halbjahr, 2);
    // Backup and sound are on in a new school, and there is no password.
    EXPECT_TRUE(prog->AutoBackup);
    EXPECT_TRUE(kx::ProgramWide().Sound);
    EXPECT_TRUE(prog->AdminPassword.isEmpty());
}

TEST_F(ProgramSettingsTest, LegacySchoolIniMovesIntoAnAlmostEmptyTable) {
    // The file must be found although its name is in mixed case. The sections carry the legacy
    // names, among them "F-Relgionsunterricht", which has to be matched in exactly this spelling.
    WriteBytes(school + "/Schule.INI",
               "[SCHULE]\r\nSchulname1=Grundschule Am M\xfchlbach\r\n"
               "BriefPostanschrift=Grundschule#Postfach 4#12345 Seedorf\r\n"
               "Schuljahr=2023/2024\r\nHalbjahr=2\r\n"
               "[F-Relgionsunterricht]\r\nEV=Evangelisch\r\nPH=Philosophie\r\n"
               "[Fehlzeiten-Grund]\r\nK=krank\r\nAbc=Text=mehr\r\n"
               "[Schulformen]\r\nGS=Grundschule\r\n"
               "[Kladdix]\r\nZusatzfeld2=Buslinie\r\n");
    PointProgramAt(school);
    // The table is opened here without OpenSchool(), because the rows below have to be in it
    // before the settings are loaded.
    ASSERT_TRUE(kx::QVOptions().OpenSettingsTable(school, 1, 36));
    // Four rows: still "almost empty"; SCHULFORM already filled stays.
    auto& o = kx::QVOptions();
    // One row here and three below make four, one less than the five at which the file is ignored.
    o.SetString("SCHULFORM", "RS", "Realschule");
    o.SetString("A", "1", "");
    o.SetString("A", "2", "");
    o.SetString("A", "3", "");
    kx::LoadSchoolSettings();

    auto& s = kx::QVSchule();
    EXPECT_EQ(s.Schulname1, "Grundschule Am Mühlbach");
    // The legacy file keeps the address on one line with "#" between its parts, and the move turns
    // each "#" into CR LF.
    EXPECT_EQ(s.BriefPostanschrift, "Grundschule\r\nPostfach 4\r\n12345 Seedorf");
    QStringList list;
    o.LoadListPairs(list, "FACH-RE");
    // A list taken from the file is not mixed with the built-in one.
    EXPECT_EQ(list, (QStringList{"EV=Evangelisch", "PH=Philosophie"}));  // not the built-in list
    o.LoadListPairs(list, "FEHLZEITEN");
    // The text ends at the second "=", so "Abc=Text=mehr" gives "Text". The pairs come back sorted
    // by code, not in the order of the file.
    EXPECT_EQ(list, (QStringList{"Abc=Text", "K=krank"}));
    o.LoadListPairs(list, "SCHULFORM");
    // A category that already has entries wins over the file, so GS is not added.
    EXPECT_EQ(list, QStringList{"RS=Realschule"});
    // Zusatzfeld2 is element 1, since the keys count from 1. Captions the file does not name keep
    // their default.
    EXPECT_EQ(kx::ProgramWide().ExtraFieldCaptions.value(1), "Buslinie");
    EXPECT_EQ(kx::ProgramWide().ExtraFieldCaptions.value(0), "F1");
    // Lists the file did not fill are seeded.
    EXPECT_GT(o.CountEntries("STAAT"), 0);
    // The master data reach the table with the next save.
    CloseSchool();
    // The second load finds the data in the table itself, saved there by CloseSchool().
    OpenSchool(school);
    EXPECT_EQ(kx::QVOptions().GetString("SCHULE", "Schulname1", ""), "Grundschule Am Mühlbach");
    EXPECT_EQ(kx::QVSchule().BriefPostanschrift, "Grundschule\r\nPostfach 4\r\n12345 Seedorf");
}

TEST_F(ProgramSettingsTest, LegacySchoolIniIsIgnoredOnceTheTableHasFiveRows) {
    WriteBytes(school + "/schule.ini", "[SCHULE]\r\nSchulname1=Alt\r\n[F-Relgionsunterricht]\r\nPH=Philosophie\r\n");
    PointProgramAt(school);
    ASSERT_TRUE(kx::QVOptions().OpenSettingsTable(school, 1, 36));
    auto& o = kx::QVOptions();
    // Five rows are the limit: from here on the table counts as in use, whatever the rows contain.
    for (int i = 0; i < 5; ++i) o.SetString("A", QString::number(i), "");
    kx::LoadSchoolSettings();
    // Without the move the master data stay empty. Even the legacy default name a new school gets
    // is not filled in.
    EXPECT_TRUE(kx::QVSchule().Schulname1.isEmpty());
    QStringList list;
    o.LoadListNames(list, "FACH-RE", "<Kein Leerstring>");
    EXPECT_FALSE(list.contains("PH"));
    // Seeding does not depend on the move: the empty category still gets the built-in list, and PH
    // from the file is not in it.
    EXPECT_TRUE(list.contains("RK"));
}

TEST_F(ProgramSettingsTest, SchoolSettingsSurviveCloseAndOpen) {
    OpenSchool(school);
    // A reference to the one school object, which stays the same over every close and open below.
    auto& s = kx::QVSchule();
    s.Schulname1 = "Gesamtschule Ost";
    s.Schultraeger = "Stadt Seedorf";
    s.Bezirksregierung = "Landesschulbehörde";
    s.KontoIBAN = "DE02 1234";
    s.BriefAdresszeile = "GS Ost, Weg 1";
    s.StufeVon = 5;
    s.StufeBis = 13;
    s.Schuljahr = "2024/2025";
    s.Halbjahr = 1;
    s.Schulform1 = "GE";
    prog->AutoBackup = false;
    kx::ProgramWide().ExtraFieldCaptions[5] = "Allergien";
    CloseSchool();
    // The values in memory are wiped or reversed after the save, so that what is found later can
    // only come from the table.
    s.Clear();
    s.StufeVon = s.StufeBis = 0;
    prog->AutoBackup = true;
    kx::ProgramWide() = {};

    OpenSchool(school);
    EXPECT_EQ(s.Schulname1, "Gesamtschule Ost");
    EXPECT_EQ(s.Schultraeger, "Stadt Seedorf");
    EXPECT_EQ(s.Bezirksregierung, "Landesschulbehörde");
    EXPECT_EQ(s.KontoIBAN, "DE02 1234");
    EXPECT_EQ(s.BriefAdresszeile, "GS Ost, Weg 1");
    EXPECT_EQ(s.StufeVon, 5);
    EXPECT_EQ(s.StufeBis, 13);
    EXPECT_EQ(s.Schuljahr, "2024/2025");
    EXPECT_EQ(s.Halbjahr, 1);
    // The single field Schulform1 comes back as the only element of the list.
    EXPECT_EQ(s.Schulformen, QStringList{"GE"});
    EXPECT_FALSE(prog->AutoBackup);
    EXPECT_EQ(kx::ProgramWide().ExtraFieldCaptions.value(5), "Allergien");
    // Stored under the documented categories and types.
    auto& o = kx::QVOptions();
    EXPECT_EQ(o.GetInteger("SCHULE", "StufeBis", 0), 13);
    // Some keys differ from the field names: Schultraeger is stored as "Schulträger", and
    // AutoBackup as "Datensicherung" in PROGRAMM.
    EXPECT_EQ(o.GetString("SCHULE", "Schulträger", ""), "Stadt Seedorf");
    EXPECT_EQ(o.GetString("DATEI", "Programm", ""), prog->ProductName);
    // The day of the save, taken from the fixed clock.
    EXPECT_EQ(o.GetDateTime("DATEI", "Datum", 0), EncodeDate(2024, 3, 10));
    // The default passed is true, so false can only come from the table.
    EXPECT_FALSE(o.GetBool("PROGRAMM", "Datensicherung", true));
}

TEST_F(ProgramSettingsTest, TermDatesStayWithTheirSchoolAndPeriod) {
    OpenSchool(school);
    auto& s = kx::QVSchule();
    s.Zeugnisausgabe = EncodeDate(2024, 7, 3);
    s.ErsterSchultagHJ = EncodeDate(2024, 2, 1);
    s.Elternsprechtag = "12.03.2024";
    s.SLESchuleGY = "Gymnasium am See";
    s.SLEDatumEMAusgabe = "bis 1. März";
    CloseSchool();
    // close, open, close: the dates are read back and written again.
    OpenSchool(school);
    // Checked between two saves: a date that was not read back here would be overwritten as empty
    // by the next close.
    EXPECT_EQ(s.Zeugnisausgabe, EncodeDate(2024, 7, 3));
    CloseSchool();
    OpenSchool(school);
    EXPECT_EQ(s.Zeugnisausgabe, EncodeDate(2024, 7, 3));
    EXPECT_EQ(s.ErsterSchultagHJ, EncodeDate(2024, 2, 1));
    EXPECT_EQ(s.Elternsprechtag, "12.03.2024");
    EXPECT_EQ(s.SLESchuleGY, "Gymnasium am See");
    EXPECT_EQ(s.SLEDatumEMAusgabe, "bis 1. März");
    // In letters the date appears as day, month and four-digit year.
    EXPECT_EQ(s.GetVariable("DatZeugnisausgabe", "", "\n"), "03.07.2024");
    CloseSchool();

    // A second school starts without them and does not save them.
    const QString other = temp.FilePath("Schule B");
    OpenSchool(other);
    // Opening another school has to clear dates and texts of the first one, because both use the
    // same object in memory.
    EXPECT_EQ(s.Zeugnisausgabe, 0);
    EXPECT_TRUE(s.Elternsprechtag.isEmpty());
    EXPECT_TRUE(s.SLESchuleGY.isEmpty());
    EXPECT_EQ(s.GetVariable("DatZeugnisausgabe", "?", "\n"), "");
    CloseSchool();
    OpenSchool(other);
    // The entry exists and is empty. A result of -1 would mean that it was not saved, and 3 July
    // that it came over from the first school.
    EXPECT_EQ(kx::QVOptions().GetDateTime("TERMINE-2023-2", "Zeugnisausgabe", -1), 0);
    CloseSchool();

    // Another period of the first school has dates of its own, and opening
    // reads those of the period the school is in.
    OpenSchool(school);
    // Changed in memory only. The save on closing therefore writes the dates under TERMINE-2023-1
    // and leaves those of the second half-year alone.
    s.Halbjahr = 1;
    s.Zeugnisausgabe = EncodeDate(2024, 1, 26);
    CloseSchool();
    OpenSchool(school);
    EXPECT_EQ(s.Halbjahr, 1);
    EXPECT_EQ(s.Zeugnisausgabe, EncodeDate(2024, 1, 26));
    EXPECT_EQ(kx::QVOptions().GetDateTime("TERMINE-2023-2", "Zeugnisausgabe", -1), EncodeDate(2024, 7, 3));
    // Written into the store behind the school object's back. The store is then closed without
    // saving, since a save would put the 1 still in memory over the 2.
    kx::QVOptions().SetInteger("SCHULE", "Halbjahr", 2);
    kx::QVOptions().Close();
    OpenSchool(school);
    EXPECT_EQ(s.Halbjahr, 2);
    EXPECT_EQ(s.Zeugnisausgabe, EncodeDate(2024, 7, 3));
}

TEST_F(ProgramSettingsTest, AdministratorPasswordIsNeverStoredInClear) {
    // An older table holds the password in clear.
    PointProgramAt(school);
    // Opened without loading the school settings, as loading would already replace the clear text
    // by its hash.
    ASSERT_TRUE(kx::QVOptions().OpenSettingsTable(school, 1, 36));
    kx::QVOptions().SetString("DATEI", "PWAdmin", "Sonnenblume42");
    kx::QVOptions().Close();

    OpenSchool(school);
    // The hash is made while loading, and the save on closing writes it to the table.
    EXPECT_TRUE(kx::IsPasswordHash(prog->AdminPassword));
    EXPECT_TRUE(kx::VerifyPassword("Sonnenblume42", prog->AdminPassword));
    CloseSchool();
    // Shuts the database engine down before the files are read, so that the search sees what is
    // left on disk after it has finished.
    kxdb::FinalizeEngineComponents();
    // Looks through all files of the school's folder, since checking only the current entry would
    // miss an old copy of the text elsewhere in them.
    EXPECT_FALSE(AllBytes(school).contains("Sonnenblume42"));

    OpenSchool(school);
    const QString stored = kx::QVOptions().GetString("DATEI", "PWAdmin", "");
    EXPECT_TRUE(kx::VerifyPassword("Sonnenblume42", stored));
    // The second load finds a hash and takes it over as it is, without hashing it again.
    EXPECT_EQ(prog->AdminPassword, stored);
    // A password set in this run is saved as its hash too.
    prog->AdminPassword = kx::HashPassword("Regenbogen7", 1000);
    CloseSchool();
    kxdb::FinalizeEngineComponents();
    const QByteArray bytes = AllBytes(school);
    EXPECT_FALSE(bytes.contains("Regenbogen7"));
    EXPECT_FALSE(bytes.contains("Sonnenblume42"));
}

TEST_F(ProgramSettingsTest, TheInstallationPasswordStandsInForASchoolWithoutItsOwn) {
    prog->InstallationAdminPassword = kx::HashPassword("Installation1", 1000);
    OpenSchool(school);
    // A school without a password of its own uses the one of the installation while it is open.
    EXPECT_EQ(prog->AdminPassword, prog->InstallationAdminPassword);
    CloseSchool();
    // The school did not take it over as its own.
    OpenSchool(school);
    // -1 means that there is no such entry: the save has to tell a borrowed password from the
    // school's own and leave the borrowed one out.
    EXPECT_EQ(kx::QVOptions().FindID("DATEI", "PWAdmin"), -1);
    // A school's own password wins.
    prog->AdminPassword = kx::HashPassword("Schule2", 1000);
    CloseSchool();
    OpenSchool(school);
    EXPECT_TRUE(kx::VerifyPassword("Schule2", prog->AdminPassword));
    CloseSchool();
}

TEST_F(ProgramSettingsTest, LetterCaptionsAreStoredAndNotCarriedIntoTheNextSchool) {
    OpenSchool(school);
    auto& s = kx::QVSchule();
    s.BriefUnterschrift = "Der Rektor";
    s.BriefBearbeitet = "Frau Weber";
    s.LeitungUnterschrift = "gez. Berg";
    s.BriefkopfArt = 2;
    CloseSchool();
    const QString other = temp.FilePath("Schule B");
    OpenSchool(other);
    // The same school object serves both schools. What opening does not reset would be saved into
    // the second school on closing.
    EXPECT_TRUE(s.BriefUnterschrift.isEmpty());
    EXPECT_TRUE(s.BriefBearbeitet.isEmpty());
    EXPECT_TRUE(s.LeitungUnterschrift.isEmpty());
    // 0 is the value of a school that has never set it.
    EXPECT_EQ(s.BriefkopfArt, 0);
    CloseSchool();
    OpenSchool(school);
    EXPECT_EQ(s.BriefUnterschrift, "Der Rektor");
    EXPECT_EQ(s.BriefBearbeitet, "Frau Weber");
    EXPECT_EQ(s.LeitungUnterschrift, "gez. Berg");
    EXPECT_EQ(s.BriefkopfArt, 2);
    // Letter captions have the category BRIEF and are not stored with SCHULE.
    EXPECT_EQ(kx::QVOptions().GetString("BRIEF", "BriefUnterschrift", ""), "Der Rektor");
}

TEST_F(ProgramSettingsTest, CodeListsComeFromTheirCategoriesElseTheDefaults) {
    PointProgramAt(school);
    ASSERT_TRUE(kx::QVOptions().OpenSettingsTable(school, 1, 36));
    auto& o = kx::QVOptions();
    for (int i = 0; i < 5; ++i) o.SetString("A", QString::number(i), "");  // no legacy migration
    // U comes before A on purpose of the order check below: the category keeps the order it was
    // given, not the alphabet.
    ASSERT_TRUE(o.ReplaceList("FEHLZEITEN", {{"U", "Urlaub"}, {"A", "Arzt"}}));
    kx::LoadSchoolSettings();
    // The section is the name under which the program asks for a list; the category in the table
    // can have a different name, as with Fehlzeiten-Grund and FEHLZEITEN.
    struct Case {
        const char* section;
        const char* code;
        const char* text;  // nullptr: the code is not in the list
    };
    const Case cases[] = {
        {"Fehlzeiten-Grund", "A", "Arzt"},      // the category, in its order
        {"Fehlzeiten-Grund", "K", nullptr},     // ... and nothing else
        {"Staaten", "D", "Deutschland"},        // a seeded category
        {"Abschluesse", "FHR", "Fachhochschulreife"},
        {"Schwerpunkt", "2", "Sprache"},        // no category: the defaults
        {"F-Ausbildungsberuf", "182", "Koch/Köchin"},  // empty category: the defaults
        {"Notenkuerzel", "BF", "befreit"},
    };
    for (const Case& c : cases) {
        const kx::TQVFaecher* list = kx::CodeList(c.section);
        ASSERT_NE(list, nullptr) << c.section;
        // Asked for in both directions; the text is compared only where the code is expected.
        EXPECT_EQ(list->ContainsCode(c.code), c.text != nullptr) << c.section << " " << c.code;
        if (c.text != nullptr) {
            EXPECT_EQ(list->GetName(c.code, false), QString::fromUtf8(c.text)) << c.section;
        }
    }
    QStringList reasons;
    kx::CodeList("Fehlzeiten-Grund")->GetCodes(reasons);
    // The codes come in stored order, unlike LoadListPairs(), which sorts by code.
    EXPECT_EQ(reasons, (QStringList{"U", "A"}));
    // A list changed in memory is stored in its category and comes back.
    kx::CodeList("Fehlzeiten-Grund")->Add("E", "Exkursion");
    ASSERT_TRUE(kx::StoreCodeList("Fehlzeiten-Grund"));
    // A list without a category has no place in the table, and the return value says so.
    EXPECT_FALSE(kx::StoreCodeList("Schwerpunkt"));  // no category
    // Emptied in memory, so that the codes below must have been read from the table again.
    kx::CodeList("Fehlzeiten-Grund")->Clear();
    kx::LoadCodeLists();
    kx::CodeList("Fehlzeiten-Grund")->GetCodes(reasons);
    // The added code was stored at the end and comes back there.
    EXPECT_EQ(reasons, (QStringList{"U", "A", "E"}));
}

TEST_F(ProgramSettingsTest, AClosedStoreGivesTheDefaultsWithoutAnError) {
    // The store failed to open (its opening told the user): nothing throws,
    // the master data and the lists get their defaults, nothing more is said.
    kx::QVSchule().Ort = "Alt";
    // No table was opened in this test, and false is the only sign of that the caller gets.
    EXPECT_FALSE(kx::LoadSchoolSettings());
    // The old value is replaced even though nothing could be read, so data of an earlier school do
    // not stay in memory.
    EXPECT_TRUE(kx::QVSchule().Ort.isEmpty());
    EXPECT_TRUE(kx::CodeList("Fehlzeiten-Grund")->ContainsCode("K"));
    // Saving without an open table must not throw either.
    EXPECT_FALSE(kx::SaveSchoolSettings());
    EXPECT_TRUE(ui.Calls().empty());
}

TEST_F(ProgramSettingsTest, ImportIniSectionReplacesTheCategory) {
    PointProgramAt(school);
    ASSERT_TRUE(kx::QVOptions().OpenSettingsTable(school, 1, 36));
    auto& o = kx::QVOptions();
    // KURS is the target, while KURSE has a similar name and bears that of the ini section; it
    // must stay untouched.
    o.SetString("KURS", "ALT", "verschwindet");
    o.SetString("KURSE", "X", "bleibt");
    const QString ini = temp.FilePath("alt.ini");
    // The sample holds a text with more "=" signs, a comment, an empty line and a code without
    // text.
    WriteBytes(ini, "[Kurse]\r\nE=Erweiterungskurs\r\nG=Grund=kurs=alt\r\n; Kommentar\r\n\r\nF=\r\n");
    kx::ImportIniSection(ini, "Kurse", "KURS");
    QStringList list;
    o.LoadListPairs(list, "KURS");
    // Comment and empty line are skipped, F stays with an empty text, and G is cut at its second
    // "=". The old entry ALT is gone.
    EXPECT_EQ(list, (QStringList{"E=Erweiterungskurs", "F=", "G=Grund"}));
    EXPECT_EQ(o.GetString("KURSE", "X", ""), "bleibt");
    // A missing section empties the category.
    kx::ImportIniSection(ini, "Fehlt", "KURS");
    // A section that is not in the file counts as an empty list, so a mistyped section name clears
    // the category.
    EXPECT_EQ(o.CountEntries("KURS"), 0);
}

}  // namespace program_settings_test
}  // namespace
