// Backups of a school and their restore: ZIP archives of the school folder
// and the engine's backup files of the five tables.
#include <zip.h>
#include <sys/stat.h>

#include <QDialog>
#include <QDirIterator>
#include <QPushButton>

#include "platform/archive/zip_archive.h"
#include "platform/system/desktop.h"
#include "records/backup/backup.h"
#include "records/dm_data_fixture.h"

namespace kxtest {
namespace {

using kx::UiCallKind;

class BackupTest : public DataModuleFixture {
protected:
    void SetUp() override {
        DataModuleFixture::SetUp();
        // 1 August 2024, 12:30.
        clock.Set(Day(2024, 8, 1) + 12.5 / 24.0);
        prog->FilePrefix = QStringLiteral("KDX_");
        prog->ProductTag = QStringLiteral("ZIDoderezirorazur");
        prog->DatabaseName = QStringLiteral("Musterschule");
        // As the program's root does after making the data module.
        kx::InstallBackupServices(*dm);
    }
    void TearDown() override {
        kx::UninstallBackupServices();
        DataModuleFixture::TearDown();
    }

    QString Data() const { return prog->DataFolder; }
    QString BackupDir() const { return Data() + QStringLiteral("Backup/"); }
    QString ZipName() const { return BackupDir() + QStringLiteral("KDX_Musterschule_20240801_1230.zip"); }

    // The school with its tables, one pupil and some further files (the
    // engine keeps its lock file "kxdb.lck" there too).
    void MakeMusterschule(const std::string& pupil = "Abel") {
        MakeSchool({{pupil, "5a", Day(2020, 8, 1), 0, 5}}, QStringLiteral("Musterschule"));
        WriteFile(QStringLiteral("Musterschule/Briefkopf.xqv"), "kopf");
        WriteFile(QStringLiteral("Musterschule/Vorlagen/Brief.rtf"), "vorlage");
        WriteFile(QStringLiteral("Musterschule/Bild.JPG"), "bild");
        WriteFile(QStringLiteral("Musterschule/Programm.exe"), "exe");
    }

    void WriteFile(const QString& relative, const QByteArray& bytes) {
        const QString path = Data() + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Every file below the folder (relative name -> bytes), lock file aside.
    static std::map<QString, QByteArray> Tree(const QString& folder) {
        std::map<QString, QByteArray> out;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFileInfo(path).fileName() == QLatin1String("kxdb.lck")) continue;
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            out[QDir(folder).relativeFilePath(path)] = f.readAll();
        }
        return out;
    }

    // Names in the data folder (files and folders, first level).
    QStringList DataListing() const {
        return QDir(Data()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    bool Backup() {
        ui.AnswerSaveFile(ZipName());
        ui.AnswerTaskDialog(kx::mrOk);
        return kx::BackupDatabaseToZip(*prog);
    }

    // An archive built entry by entry; mode: Unix mode bits of the entry.
    struct RawEntry {
        std::string name;
        std::string data;
        unsigned mode = 0100644;
    };
    QString MakeRawArchive(const std::vector<RawEntry>& entries, const std::string& comment) {
        const QString file = temp.FilePath(QStringLiteral("roh.zip"));
        QFile::remove(file);
        int error = 0;
        zip_t* z = zip_open(file.toStdString().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(z, nullptr);
        for (const RawEntry& e : entries) {
            zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
            const zip_int64_t index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
            EXPECT_GE(index, 0) << e.name;
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(e.mode) << 16);
        }
        zip_set_archive_comment(z, comment.c_str(), static_cast<zip_uint16_t>(comment.size()));
        EXPECT_EQ(zip_close(z), 0);
        return file;
    }

    void ScriptRestore(const QString& file) {
        ui.AnswerOpenFile(file);
        ui.AnswerTaskDialog(100, QStringLiteral("wiederherstellen?"));
    }

    kx::FakeDesktopServices desktop;
    kx::ScopedDesktop desktopGuard{&desktop, nullptr, nullptr, nullptr};
};

// ---- writing a ZIP backup -----------------------------------------------------------------

TEST_F(BackupTest, ProposesTheNameAndStoresTheSchoolFolderBelowItsName) {
    MakeMusterschule();
    ASSERT_TRUE(Backup());

    const auto saves = ui.CallsOf(UiCallKind::SaveFile);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].folder, ZipName());
    EXPECT_EQ(Instructions().back(), QStringLiteral("Datensicherung durchgeführt"));

    kx::ZipReader reader(ZipName());
    EXPECT_EQ(reader.Comment(), QStringLiteral("ZIDoderezirorazur"));
    QStringList names;
    for (const kx::ZipEntryInfo& e : reader.Entries()) names << e.name;
    for (const QString& n : names) EXPECT_TRUE(n.startsWith(QStringLiteral("Musterschule/"))) << n.toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Musterschule/schueler.dat")));
    EXPECT_TRUE(names.contains(QStringLiteral("Musterschule/Vorlagen/Brief.rtf")));
    EXPECT_TRUE(names.contains(QStringLiteral("Musterschule/Bild.JPG")));
    EXPECT_TRUE(QFileInfo::exists(Data() + QStringLiteral("Musterschule/kxdb.lck")));
    EXPECT_FALSE(names.contains(QStringLiteral("Musterschule/kxdb.lck")));
    EXPECT_FALSE(names.contains(QStringLiteral("Musterschule/Programm.exe")));
    // The result names the count of stored files.
    EXPECT_TRUE(ui.CallsOf(UiCallKind::TaskDialog)
                    .back()
                    .content.contains(QStringLiteral("enthält %1 Einzeldateien").arg(names.size())));
    EXPECT_EQ(QDir(BackupDir()).entryList(QDir::Files), QStringList{QFileInfo(ZipName()).fileName()});
    EXPECT_TRUE(desktop.opened.isEmpty());
}

TEST_F(BackupTest, AFolderWithOnlyTheLockFileIsReportedCancelledAndLeavesNoArchive) {
    WriteFile(QStringLiteral("Musterschule/kxdb.lck"), "lock");
    EXPECT_FALSE(Backup());
    EXPECT_EQ(Instructions().back(), QStringLiteral("Fehler: Datensicherung abgebrochen"));
    EXPECT_TRUE(QDir(BackupDir()).entryList(QDir::Files).isEmpty());
    // The data folder is opened for a backup by hand.
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(QDir(desktop.opened[0].toLocalFile()), QDir(Data()));
}

TEST_F(BackupTest, ACancelAfterSomeFilesKeepsAnOlderArchiveOfThatName) {
    MakeMusterschule();
    WriteFile(QStringLiteral("Backup/KDX_Musterschule_20240801_1230.zip"), "older backup");
    ui.AnswerSaveFile(ZipName());
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Fehler: Datensicherung abgebrochen"));
    const bool written = kx::BackupDatabaseToZip(*prog, [](int done, int) { return done < 2; });
    EXPECT_FALSE(written);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    QFile older(ZipName());
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), QByteArray("older backup"));
    EXPECT_EQ(QDir(BackupDir()).entryList(QDir::Files).size(), 1);
}

// ---- installation by the program's root ------------------------------------------------

TEST_F(BackupTest, TheRootsInstallPutsTheZipDialogInChargeAndItsUninstallTheStandIn) {
    // Installed by the fixture as the root does.
    EXPECT_NE(dynamic_cast<kx::ZipBackupServices*>(&kx::Backups()), nullptr);
    // Installing again replaces the installation; one uninstall undoes it.
    kx::InstallBackupServices(*dm);
    EXPECT_NE(dynamic_cast<kx::ZipBackupServices*>(&kx::Backups()), nullptr);
    kx::UninstallBackupServices();
    EXPECT_NE(dynamic_cast<kx::PlaceholderBackupServices*>(&kx::Backups()), nullptr);
    kx::UninstallBackupServices();  // nothing installed: nothing happens
    EXPECT_NE(dynamic_cast<kx::PlaceholderBackupServices*>(&kx::Backups()), nullptr);

    // The data module alone installs nothing.
    dm.reset();
    dm = std::make_unique<kx::TdmData>(prog.get());
    EXPECT_NE(dynamic_cast<kx::PlaceholderBackupServices*>(&kx::Backups()), nullptr);
    ui.AnswerMessage(kx::mrOk, QStringLiteral("noch nicht verfügbar"));
    EXPECT_TRUE(prog->BackupOnExit());
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
}

TEST_F(BackupTest, BackupServicesInstalledBeforeStayInChargeThroughInstallAndUninstall) {
    struct Answering : kx::BackupServices {
        bool TfrmQVDirBackupZIP_Execute(const QString&, const QString& databaseName, const QString&) override {
            asked << databaseName;
            return false;
        }
        QStringList asked;
    } mine;
    kx::UninstallBackupServices();
    kx::SetBackupServices(&mine);
    kx::InstallBackupServices(*dm);
    EXPECT_EQ(&kx::Backups(), &mine);
    EXPECT_FALSE(prog->BackupOnExit());
    EXPECT_EQ(mine.asked, QStringList{QStringLiteral("Musterschule")});
    kx::UninstallBackupServices();
    EXPECT_EQ(&kx::Backups(), &mine);
    kx::SetBackupServices(nullptr);
}

TEST_F(BackupTest, TheExitDialogFlushesTheOpenSchoolAndWritesTheArchive) {
    MakeMusterschule();
    ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
    dm->tbDaten.Append();
    dm->tbDaten.FieldByName("Name").SetAsString("Zuletzt");
    dm->tbDaten.FieldByName("Klasse").SetAsString("5a");
    dm->tbDaten.FieldByName("Zugangdatum").SetAsDateTime(Day(2024, 8, 1));

    ui.AnswerDialog(
        [](QDialog& d) {
            EXPECT_FALSE(d.findChild<QWidget*>(QStringLiteral("btCancel"))->isVisibleTo(&d));
            d.findChild<QPushButton*>(QStringLiteral("btBackup"))->click();
            return d.result();
        },
        QStringLiteral("TfrmQVDirBackupZIP"));
    ui.AnswerSaveFile(ZipName());
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Datensicherung durchgeführt"));
    EXPECT_TRUE(prog->BackupOnExit());
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ui.CallsOf(UiCallKind::SaveFile).at(0).folder, ZipName());
    EXPECT_EQ(ui.CallsOf(UiCallKind::Dialog).at(0).caption, QStringLiteral(" ") + prog->ProductName +
                                                                QStringLiteral(" - Datensicherung"));

    // The unposted pupil is in the archive.
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    const QString unpacked = temp.FilePath(QStringLiteral("Ausgepackt"));
    kx::ZipReader(ZipName()).ExtractAll(unpacked);
    kxdb::TKXDBTable t;
    t.SetSessionName("Pruefer");
    t.SetDatabaseName((unpacked + QStringLiteral("/Musterschule")).toStdString());
    t.SetTableName("schueler");
    t.Open();
    std::vector<std::string> names;
    for (t.First(); !t.Eof(); t.Next()) names.push_back(t.FieldByName("Name").AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"Abel", "Zuletzt"}));
}

TEST_F(BackupTest, TheExitDialogGoesOnWithoutBackup) {
    MakeMusterschule();
    ui.AnswerDialog([](QDialog& d) {
        d.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        return d.result();
    });
    EXPECT_TRUE(prog->BackupOnExit());
    EXPECT_FALSE(QFileInfo::exists(BackupDir()));
}

// ---- restoring a ZIP backup ---------------------------------------------------------------

TEST_F(BackupTest, BackupThenRestoreGivesTheSameFilesAndKeepsTheOldFolder) {
    MakeMusterschule();
    const auto saved = Tree(Data() + QStringLiteral("Musterschule"));
    ASSERT_TRUE(Backup());
    // Changes after the backup.
    WriteFile(QStringLiteral("Musterschule/Briefkopf.xqv"), "geändert");
    QFile::remove(Data() + QStringLiteral("Musterschule/Vorlagen/Brief.rtf"));
    const auto changed = Tree(Data() + QStringLiteral("Musterschule"));

    ScriptRestore(ZipName());
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Wiederherstellung durchgeführt"));
    ASSERT_TRUE(kx::RestoreDatabaseFromZip(*prog));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();

    auto restored = Tree(Data() + QStringLiteral("Musterschule"));
    auto expected = saved;
    expected.erase(QStringLiteral("Programm.exe"));  // not a kind that is backed up
    EXPECT_EQ(restored, expected);
    EXPECT_EQ(Tree(Data() + QStringLiteral("Musterschule_Alt_20240801_1230")), changed);
    // Nothing else is left in the data folder.
    EXPECT_EQ(DataListing(), (QStringList{QStringLiteral("Backup"), QStringLiteral("Musterschule"),
                                          QStringLiteral("Musterschule_Alt_20240801_1230")}));
    EXPECT_TRUE(ui.CallsOf(UiCallKind::TaskDialog).at(1).content.contains(QStringLiteral("<B>Musterschule</B>")));
}

TEST_F(BackupTest, AnArchiveWithBackslashNamesRestoresIntoItsSchoolFolder) {
    const QString file = MakeRawArchive({{"Neue\\schueler.dat", "daten"}, {"Neue\\Vorlagen\\a.rtf", "rtf"}},
                                        "ZIDoderezirorazur");
    ScriptRestore(file);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Wiederherstellung durchgeführt"));
    ASSERT_TRUE(kx::RestoreDatabaseFromZip(*prog));
    const std::map<QString, QByteArray> expected = {{QStringLiteral("schueler.dat"), "daten"},
                                                    {QStringLiteral("Vorlagen/a.rtf"), "rtf"}};
    EXPECT_EQ(Tree(Data() + QStringLiteral("Neue")), expected);
}

TEST_F(BackupTest, AForeignCommentIsRefusedWithTheDiskUntouched) {
    MakeMusterschule();
    const auto before = Tree(Data());
    const QString file = MakeRawArchive({{"Musterschule/schueler.dat", "fremd"}}, "AndereSoftware");
    ScriptRestore(file);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Zurückholen nicht möglich"));
    EXPECT_FALSE(kx::RestoreDatabaseFromZip(*prog));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Tree(Data()), before);
}

TEST_F(BackupTest, UnsafeOrForeignEntriesRefuseTheWholeArchive) {
    struct Case {
        const char* what;
        std::vector<RawEntry> entries;
    };
    const std::vector<Case> cases = {
        {"traversal", {{"Musterschule/a.dat", "a"}, {"Musterschule/../evil.txt", "x"}}},
        {"traversal with backslashes", {{"Musterschule\\..\\..\\evil.txt", "x"}}},
        {"absolute path", {{"Musterschule/a.dat", "a"}, {"/tmp/evil.txt", "x"}}},
        {"drive letter", {{"C:Musterschule/a.dat", "a"}}},
        {"link", {{"Musterschule/a.dat", "a"}, {"Musterschule/link.txt", "/etc/passwd", 0120777}}},
        {"second school", {{"Musterschule/a.dat", "a"}, {"Andere/b.dat", "b"}}},
        {"file beside the school folder", {{"Musterschule/a.dat", "a"}, {"evil.txt", "x"}}},
    };
    MakeMusterschule();
    const auto before = Tree(Data());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = MakeRawArchive(c.entries, "ZIDoderezirorazur");
        ui.AnswerOpenFile(file);
        ui.AnswerMessage(kx::mrOk);
        EXPECT_FALSE(kx::RestoreDatabaseFromZip(*prog));
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        EXPECT_EQ(Tree(Data()), before);
        EXPECT_EQ(DataListing(), QStringList{QStringLiteral("Musterschule")});
    }
    EXPECT_TRUE(ui.CallsOf(UiCallKind::TaskDialog).empty());  // never asked
}

TEST_F(BackupTest, NoArchiveOrAnEmptyArchiveHasNoUsableData) {
    WriteFile(QStringLiteral("kaputt.zip"), "no zip at all");
    const QString empty = MakeRawArchive({}, "ZIDoderezirorazur");
    for (const QString& file : {Data() + QStringLiteral("kaputt.zip"), empty}) {
        ui.AnswerOpenFile(file);
        ui.AnswerMessage(kx::mrOk, QStringLiteral("keine verwendbaren Daten."));
        EXPECT_FALSE(kx::RestoreDatabaseFromZip(*prog));
    }
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
}

TEST_F(BackupTest, DecliningTheQuestionChangesNothing) {
    MakeMusterschule();
    ASSERT_TRUE(Backup());
    const auto before = Tree(Data());
    ui.AnswerOpenFile(ZipName());
    ui.AnswerTaskDialog(101);
    EXPECT_FALSE(kx::RestoreDatabaseFromZip(*prog));
    EXPECT_EQ(Tree(Data()), before);
}

// ---- engine backups -------------------------------------------------------------------------

TEST_F(BackupTest, EngineBackupRoundTripKeepsTheOldFolder) {
    MakeMusterschule("Abel");
    ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
    dm->BackupSchoolDatabase();
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(ui.CallsOf(UiCallKind::MessageBox).empty());
    const QString bkp = Data() + QStringLiteral("_Backup/KDX1Musterschule_20240801-1230.bkp");
    ASSERT_TRUE(QFileInfo::exists(bkp));
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    AddPupils({{"Nachher", "6b", Day(2024, 8, 1), 0, 6}}, QStringLiteral("Musterschule"));

    ScriptRestore(bkp);
    ASSERT_TRUE(kx::RestoreDatabaseFromZip(*prog));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Column("schueler", "Name", QStringLiteral("Musterschule")), std::vector<std::string>{"Abel"});
    EXPECT_EQ(Column("schueler", "Name", QStringLiteral("Musterschule_Alt_20240801_1230")),
              (std::vector<std::string>{"Abel", "Nachher"}));
}

TEST_F(BackupTest, EngineBackupGoesIntoTheBackupFolderWhenOneIsSet) {
    MakeMusterschule();
    ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
    const QString folder = temp.FilePath(QStringLiteral("Sicherungen"));
    prog->SetBackupFolder(folder);
    dm->BackupSchoolDatabase();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/KDX1Musterschule_20240801-1230.bkp")));
    EXPECT_FALSE(QFileInfo::exists(Data() + QStringLiteral("_Backup")));
}

TEST_F(BackupTest, AnEngineBackupDescriptionCannotLeaveTheDataFolder) {
    const std::vector<std::pair<std::string, QString>> cases = {
        {" # Datenbanksicherung", QStringLiteral("Wiederherstellung")},
        {".. # Datenbanksicherung", QStringLiteral("Wiederherstellung")},
        {"../../Fremd # x", QStringLiteral("....Fremd")},
    };
    MakeMusterschule("Abel");
    int n = 0;
    for (const auto& [description, folder] : cases) {
        SCOPED_TRACE(description);
        const QString bkp = temp.FilePath(QStringLiteral("t%1.bkp").arg(++n));
        {
            kxdb::TKXDBDatabase db(reader.get());
            db.SetDatabaseName("Quelle");
            db.SetDirectory(SchoolPath(QStringLiteral("Musterschule")));
            db.Open();
            ASSERT_TRUE(db.Backup(bkp.toStdString(), description, 9, {"schueler"}));
            db.Close();
        }
        ui.AnswerTaskDialog(100, QStringLiteral("<B>") + folder + QStringLiteral("</B>"));
        ASSERT_TRUE(kx::RestoreSchoolDatabase(*prog, bkp));
    }
    for (const auto& [description, folder] : cases)
        EXPECT_EQ(Column("schueler", "Name", folder), std::vector<std::string>{"Abel"}) << description;
    // The second restore into "Wiederherstellung" kept the first one.
    EXPECT_EQ(DataListing(), (QStringList{QStringLiteral("....Fremd"), QStringLiteral("Musterschule"),
                                          QStringLiteral("Wiederherstellung"),
                                          QStringLiteral("Wiederherstellung_Alt_20240801_1230")}));
    EXPECT_FALSE(QFileInfo::exists(temp.FilePath(QStringLiteral("Fremd"))));
}

TEST_F(BackupTest, AFileThatIsNoEngineBackupIsRefused) {
    WriteFile(QStringLiteral("kaputt.bkp"), "nothing of the kind");
    ui.AnswerMessage(kx::mrOk, QStringLiteral("keine verwendbaren Daten"));
    EXPECT_FALSE(kx::RestoreSchoolDatabase(*prog, Data() + QStringLiteral("kaputt.bkp")));
    EXPECT_EQ(DataListing(), QStringList{QStringLiteral("kaputt.bkp")});
}

}  // namespace
}  // namespace kxtest
