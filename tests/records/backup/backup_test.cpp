// Backups of a school and their restore: ZIP archives of the school folder
// and the engine's backup files of the five tables.
#include <zip.h>
#include <sys/stat.h>

#include <QDialog>
#include <QDirIterator>
#include <QLabel>
#include <QPushButton>

#include "platform/archive/zip_archive.h"
#include "platform/system/desktop.h"
#include "records/menu_pointers.h"
#include "records/backup/backup.h"
#include "records/dm_data_fixture.h"

namespace kxtest {
namespace {
namespace backup_test {

using kx::UiCallKind;

// Fixture for the backup and restore tests. Each test queues the answers to the dialogs it
// expects, calls the backup or restore function, and then compares the files on disk, the tables
// and the recorded dialog calls with what they should be. The clock stands still, so the time
// stamps in names of archives and of folders moved aside are known beforehand. The order matters:
// an answer has to be queued before the call that asks for it, and a tree that serves as reference
// has to be taken before the step under test.
class BackupTest : public DataModuleFixture {
protected:
    // The base fixture goes first, because the lines after it use its clock, prog and dm.
    void SetUp() override {
        DataModuleFixture::SetUp();
        // 1 August 2024, 12:30.
        clock.Set(Day(2024, 8, 1) + 12.5 / 24.0);
        // Prefix, database name and clock together give the proposed archive name: "KDX_" +
        // "Musterschule" + "_20240801_1230.zip", as ZipName() spells it out.
        prog->FilePrefix = QStringLiteral("KDX_");
        // The backup writes this tag as the archive comment and the restore compares against it.
        // Archives built by hand in the tests must carry the same text, or they are refused for
        // the comment before the point under test is reached.
        prog->ProductTag = QStringLiteral("ZIDoderezirorazur");
        prog->DatabaseName = QStringLiteral("Musterschule");
        // As the program's root does after making the data module.
        kx::InstallBackupServices(*dm);
    }
    // The limits and the installed services outlive a single test, so both are put back here. The
    // services were installed with *dm and therefore go before the base fixture takes its own
    // things down.
    void TearDown() override {
        kx::SetRestoreLimits({});
        kx::UninstallBackupServices();
        DataModuleFixture::TearDown();
    }

    // Paths are made by plain appending, here and in the tests, so DataFolder has to end with a
    // slash.
    QString Data() const { return prog->DataFolder; }
    QString BackupDir() const { return Data() + QStringLiteral("Backup/"); }
    // Holds only as long as the clock, prefix and database name of SetUp() stay as they are. A
    // change there must be repeated here, and in the "_Alt_20240801_1230" and "20240801-1230"
    // names further down.
    QString ZipName() const { return BackupDir() + QStringLiteral("KDX_Musterschule_20240801_1230.zip"); }

    // The school with its tables, one pupil and some further files (the
    // engine keeps its lock file "kxdb.lck" there too).
    void MakeMusterschule(const std::string& pupil = "Abel") {
        // The single pupil is what the tests look for after a restore: the name read back from
        // "schueler" tells which state of the school is on disk.
        MakeSchool({{pupil, "5a", Day(2020, 8, 1), 0, 5}}, QStringLiteral("Musterschule"));
        WriteFile(QStringLiteral("Musterschule/Briefkopf.xqv"), "kopf");
        WriteFile(QStringLiteral("Musterschule/Vorlagen/Brief.rtf"), "vorlage");
        // The ending in capitals checks that the choice of files by kind does not depend on case;
        // Programm.exe below is the opposite, a kind that must stay out of the archive.
        WriteFile(QStringLiteral("Musterschule/Bild.JPG"), "bild");
        WriteFile(QStringLiteral("Musterschule/Programm.exe"), "exe");
    }

    // Folders on the way are created, so a relative name such as "Musterschule/Vorlagen/Brief.rtf"
    // works at once. The ASSERT leaves only this helper: after a failed open the test itself runs
    // on, marked as failed.
    void WriteFile(const QString& relative, const QByteArray& bytes) {
        const QString path = Data() + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Every file below the folder (relative name -> bytes), lock file aside.
    static std::map<QString, QByteArray> Tree(const QString& folder) {
        // Names are relative to the folder, so the tree of "Musterschule" can be compared directly
        // with that of "Musterschule_Alt_20240801_1230". A folder without files leaves no trace in
        // the map; DataListing() covers that at the first level.
        std::map<QString, QByteArray> out;
        // Hidden files are included, so a leftover whose name starts with a dot counts as a
        // difference too.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The lock file is not backed up, so a restored school would never equal the saved one
            // if it were counted.
            if (QFileInfo(path).fileName() == QLatin1String("kxdb.lck")) continue;
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            out[QDir(folder).relativeFilePath(path)] = f.readAll();
        }
        return out;
    }

    // Names in the data folder (files and folders, first level).
    QStringList DataListing() const {
        // Sorted by name, so it can be compared with a literal list. Empty folders show up here,
        // which makes it the check for working folders left behind by a restore.
        return QDir(Data()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Scripts the whole course of a backup: the save dialog takes the proposed name, and the
    // closing message is confirmed with OK. That message comes on success and on failure alike, so
    // the helper serves both and the return value tells them apart.
    bool Backup() {
        ui.AnswerSaveFile(ZipName());
        ui.AnswerTaskDialog(kx::mrOk);
        return kx::BackupDatabaseToZip(*prog);
    }

    // An archive built entry by entry; mode: Unix mode bits of the entry.
    struct RawEntry {
        std::string name;
        std::string data;
        // The default 0100644 is a regular file. Tests pass 0120777 for a symbolic link and 040755
        // for a folder.
        unsigned mode = 0100644;
    };
    // Writes with libzip directly instead of the program's own writer, so names, modes and
    // comments can be ones that writer would not produce. The target is the same "roh.zip" on each
    // call: a second call replaces the first archive, so an archive must be used before the next
    // one is made.
    QString MakeRawArchive(const std::vector<RawEntry>& entries, const std::string& comment) {
        const QString file = temp.FilePath(QStringLiteral("roh.zip"));
        QFile::remove(file);
        int error = 0;
        zip_t* z = zip_open(file.toStdString().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(z, nullptr);
        for (const RawEntry& e : entries) {
            // The last argument 0 leaves the buffer with the caller. libzip reads it no earlier
            // than zip_close(), so the entries have to stay alive and unchanged until then; the
            // reference to the caller's vector ensures that.
            zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
            const zip_int64_t index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
            EXPECT_GE(index, 0) << e.name;
            // For entries marked as Unix the mode sits in the upper 16 bits of the attributes. A
            // link with mode 0120777, which is 0xA1FF, is stored as 0xA1FF0000.
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(e.mode) << 16);
        }
        zip_set_archive_comment(z, comment.c_str(), static_cast<zip_uint16_t>(comment.size()));
        // Nothing is written before this call, so errors in writing the archive surface here and
        // not at the single entries.
        EXPECT_EQ(zip_close(z), 0);
        return file;
    }

    // A copy of the file, damaged as one of the cases says.
    enum class Damage { Truncated, BitFlipped, Empty };
    // The source is left alone and the damage goes into a new file under the given name in the
    // temporary folder, so several damaged copies can exist side by side. The source must not be
    // empty, since BitFlipped touches the byte in the middle.
    QString DamagedCopy(const QString& source, Damage damage, const QString& name) {
        QFile in(source);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        switch (damage) {
            // A ZIP archive keeps its directory at the end, so the front half has lost it and can
            // no longer be listed.
            case Damage::Truncated: bytes.truncate(bytes.size() / 2); break;
            // Flips one bit and keeps the length: a byte 0x41 becomes 0x51. The structure around
            // it stays readable, so the damage comes to light only when the contents are unpacked.
            case Damage::BitFlipped: bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10); break;
            case Damage::Empty: bytes.clear(); break;
        }
        const QString target = temp.FilePath(name);
        QFile out(target);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        return target;
    }

    // The school "Musterschule" as the user finds it after a failed restore:
    // its files as before, nothing beside it, and it opens with its pupils.
    // Opening the school writes its settings: before is taken again then.
    void ExpectSchoolUntouched(std::map<QString, QByteArray>& before, const QStringList& listing,
                               const std::vector<std::string>& pupils) {
        // Compares through Differences() and not with ==, so a failure prints the names of the
        // files and not their bytes.
        EXPECT_EQ(Differences(Tree(Data() + QStringLiteral("Musterschule")), before), QStringList{});
        // Catches what a broken-off restore might leave next to the school, such as an unpacked
        // copy or an "_Alt_" folder.
        EXPECT_EQ(DataListing(), listing);
        // Equal bytes are not enough here; the program itself has to be able to open the school
        // and count its pupils.
        ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
        EXPECT_EQ(kx::QVDBStatus.PupilCount, static_cast<int>(pupils.size()));
        // The school is closed before its table is read by Column() and before the new tree is
        // taken, so that tree shows the files as closing left them.
        ASSERT_TRUE(dm->CloseSchoolDatabase());
        EXPECT_EQ(Column("schueler", "Name", QStringLiteral("Musterschule")), pupils);
        // The parameter is changed on purpose: a caller that loops over several cases passes the
        // same variable again, and the next case is measured against the files as this opening
        // left them. Callers therefore cannot declare it const.
        before = Tree(Data() + QStringLiteral("Musterschule"));
    }

    // The names of the files that differ between two trees.
    static QStringList Differences(const std::map<QString, QByteArray>& a, const std::map<QString, QByteArray>& b) {
        QStringList out;
        // The first pass finds files that are missing from b or have other bytes there, the second
        // those that only b has. With a = {x:1, y:2} and b = {x:1, y:3, z:4} the result is y, z; a
        // changed file is named once.
        for (const auto& [name, bytes] : a)
            if (!b.count(name) || b.at(name) != bytes) out << name;
        for (const auto& [name, bytes] : b)
            if (!a.count(name)) out << name;
        return out;
    }

    // Queues the two steps that start a restore: the file is chosen and the question is answered
    // with 100, the button that goes ahead (101 declines). The closing message is left to the
    // test, because its text differs from case to case.
    void ScriptRestore(const QString& file) {
        ui.AnswerOpenFile(file);
        ui.AnswerTaskDialog(100, QStringLiteral("wiederherstellen?"));
    }

    // Records the addresses the program asks the desktop to open, so no real file manager starts.
    // It is declared before the guard that points to it and is thus destroyed after it.
    kx::FakeDesktopServices desktop;
    kx::ScopedDesktop desktopGuard{&desktop, nullptr, nullptr, nullptr};
};

// ---- writing a ZIP backup -----------------------------------------------------------------

TEST_F(BackupTest, ProposesTheNameAndStoresTheSchoolFolderBelowItsName) {
    MakeMusterschule();
    ASSERT_TRUE(Backup());

    const auto saves = ui.CallsOf(UiCallKind::SaveFile);
    ASSERT_EQ(saves.size(), 1u);
    // The recorded call holds the full proposed path in its folder field, so folder and file name
    // are checked in one go.
    EXPECT_EQ(saves[0].folder, ZipName());
    EXPECT_EQ(Instructions().back(), QStringLiteral("Datensicherung durchgeführt"));

    kx::ZipReader reader(ZipName());
    EXPECT_EQ(reader.Comment(), QStringLiteral("ZIDoderezirorazur"));
    QStringList names;
    for (const kx::ZipEntryInfo& e : reader.Entries()) names << e.name;
    // The restore takes the school's name from this first part of the entry names, so nothing may
    // lie beside it.
    for (const QString& n : names) EXPECT_TRUE(n.startsWith(QStringLiteral("Musterschule/"))) << n.toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Musterschule/schueler.dat")));
    EXPECT_TRUE(names.contains(QStringLiteral("Musterschule/Vorlagen/Brief.rtf")));
    EXPECT_TRUE(names.contains(QStringLiteral("Musterschule/Bild.JPG")));
    // Makes sure the lock file was really there; otherwise its absence from the archive in the
    // next line would prove nothing.
    EXPECT_TRUE(QFileInfo::exists(Data() + QStringLiteral("Musterschule/kxdb.lck")));
    EXPECT_FALSE(names.contains(QStringLiteral("Musterschule/kxdb.lck")));
    EXPECT_FALSE(names.contains(QStringLiteral("Musterschule/Programm.exe")));
    // The result names the count of stored files.
    EXPECT_TRUE(ui.CallsOf(UiCallKind::TaskDialog)
                    .back()
                    .content.contains(QStringLiteral("enthält %1 Einzeldateien").arg(names.size())));
    // The finished archive is the sole file in the folder, so no temporary file of the writing is
    // left over.
    EXPECT_EQ(QDir(BackupDir()).entryList(QDir::Files), QStringList{QFileInfo(ZipName()).fileName()});
    // The data folder is shown to the user after a failed backup; a successful one must not open
    // it.
    EXPECT_TRUE(desktop.opened.isEmpty());
}

TEST_F(BackupTest, AFolderWithOnlyTheLockFileIsReportedCancelledAndLeavesNoArchive) {
    // The lock file is left out of backups, so this folder counts as having nothing to store.
    WriteFile(QStringLiteral("Musterschule/kxdb.lck"), "lock");
    EXPECT_FALSE(Backup());
    EXPECT_EQ(Instructions().back(), QStringLiteral("Fehler: Datensicherung abgebrochen"));
    EXPECT_TRUE(QDir(BackupDir()).entryList(QDir::Files).isEmpty());
    // The data folder is opened for a backup by hand.
    ASSERT_EQ(desktop.opened.size(), 1);
    // Compared as QDir and not as text, so a slash at the end makes no difference.
    EXPECT_EQ(QDir(desktop.opened[0].toLocalFile()), QDir(Data()));
}

TEST_F(BackupTest, ACancelAfterSomeFilesKeepsAnOlderArchiveOfThatName) {
    MakeMusterschule();
    // Lies exactly where the new archive is to go. Its text is no ZIP archive, so any writing into
    // it would show at once.
    WriteFile(QStringLiteral("Backup/KDX_Musterschule_20240801_1230.zip"), "older backup");
    ui.AnswerSaveFile(ZipName());
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Fehler: Datensicherung abgebrochen"));
    // The callback gets the count of files done and stops the backup by returning false. It goes
    // on at 0 and 1 and stops once 2 is reached, so the cancel comes in the middle of the work and
    // not before it.
    const bool written = kx::BackupDatabaseToZip(*prog, [](int done, int) { return done < 2; });
    EXPECT_FALSE(written);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    QFile older(ZipName());
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    // The older bytes survive only if the new archive takes the name after it is complete. The
    // count of one in the next check shows that the unfinished one was removed as well.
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
    // The old module is destroyed by the reset() above before the new one is built; assigning
    // directly would have both alive for a moment.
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
    // Takes away what the fixture installed, so that the services set next are the ones the
    // install finds in place.
    kx::UninstallBackupServices();
    kx::SetBackupServices(&mine);
    kx::InstallBackupServices(*dm);
    EXPECT_EQ(&kx::Backups(), &mine);
    EXPECT_FALSE(prog->BackupOnExit());
    EXPECT_EQ(mine.asked, QStringList{QStringLiteral("Musterschule")});
    // An uninstall may remove only what an install has put there. As the install above stepped
    // back for these services, they have to remain.
    kx::UninstallBackupServices();
    EXPECT_EQ(&kx::Backups(), &mine);
    // The services are a local object of this test, so the global pointer to them has to be
    // cleared before the test returns and TearDown() runs.
    kx::SetBackupServices(nullptr);
}

TEST_F(BackupTest, TheExitDialogFlushesTheOpenSchoolAndWritesTheArchive) {
    MakeMusterschule();
    ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
    // The record is deliberately not posted. At the time of the backup it exists only in the edit
    // buffer of the open table.
    dm->tbDaten.Append();
    dm->tbDaten.FieldByName("Name").SetAsString("Zuletzt");
    dm->tbDaten.FieldByName("Klasse").SetAsString("5a");
    dm->tbDaten.FieldByName("Zugangdatum").SetAsDateTime(Day(2024, 8, 1));

    // The handler runs while the dialog is open, and its click starts the backup from within. The
    // answers for the save dialog and the message are queued behind it and are used up before the
    // handler returns.
    ui.AnswerDialog(
        [](QDialog& d) {
            // When the program is being left, the dialog offers going on with or without a backup
            // but no cancel. isVisibleTo() asks whether the button would be seen if the dialog
            // were shown, so the check does not depend on the dialog being on screen.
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
    // Unpacked to a place of its own, so that the names read below come from the archive and
    // cannot come from the live school.
    const QString unpacked = temp.FilePath(QStringLiteral("Ausgepackt"));
    kx::ZipReader(ZipName()).ExtractAll(unpacked);
    kxdb::TKXDBTable t;
    // A session name of its own keeps this check apart from the sessions the program and the
    // fixture use.
    t.SetSessionName("Pruefer");
    t.SetDatabaseName((unpacked + QStringLiteral("/Musterschule")).toStdString());
    t.SetTableName("schueler");
    t.Open();
    std::vector<std::string> names;
    for (t.First(); !t.Eof(); t.Next()) names.push_back(t.FieldByName("Name").AsString());
    // "Zuletzt" can be here only if the pending record was posted and written out before the files
    // were read into the archive.
    EXPECT_EQ(names, (std::vector<std::string>{"Abel", "Zuletzt"}));
}

TEST_F(BackupTest, TheExitDialogGoesOnWithoutBackup) {
    MakeMusterschule();
    ui.AnswerDialog([](QDialog& d) {
        // The explanation names where a backup is restored: the menu the
        // program has, not a "Datenbankverwaltung" it does not.
        const QString explanation = d.findChild<QLabel*>(QStringLiteral("lbErklaerung"))->text();
        EXPECT_FALSE(explanation.contains(QStringLiteral("Datenbankverwaltung"))) << explanation.toStdString();
        EXPECT_TRUE(explanation.contains(QStringLiteral("Datei>Datensicherung>Wiederherstellen")));
        // Checks the menu paths in the text against the menus the program has, so a renamed menu
        // entry makes this test fail.
        kxtest::ExpectRealMenuPointers(explanation);
        d.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        return d.result();
    });
    // True means the program may end. Not even the backup folder is created on this way, as the
    // next line checks.
    EXPECT_TRUE(prog->BackupOnExit());
    EXPECT_FALSE(QFileInfo::exists(BackupDir()));
}

// ---- restoring a ZIP backup ---------------------------------------------------------------

TEST_F(BackupTest, BackupThenRestoreGivesTheSameFilesAndKeepsTheOldFolder) {
    MakeMusterschule();
    // Taken before the backup and still containing Programm.exe, which has to be removed again
    // before the comparison with the restored tree.
    const auto saved = Tree(Data() + QStringLiteral("Musterschule"));
    ASSERT_TRUE(Backup());
    // Changes after the backup.
    WriteFile(QStringLiteral("Musterschule/Briefkopf.xqv"), "geändert");
    // One file is changed and one is deleted, so the restore has to bring back old contents as
    // well as a missing file.
    QFile::remove(Data() + QStringLiteral("Musterschule/Vorlagen/Brief.rtf"));
    // The state just before the restore. It has to turn up unchanged under the "_Alt_" name, which
    // shows that the old folder was moved aside whole and not mixed with the restored one.
    const auto changed = Tree(Data() + QStringLiteral("Musterschule"));

    ScriptRestore(ZipName());
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Wiederherstellung durchgeführt"));
    ASSERT_TRUE(kx::RestoreDatabaseFromZip(*prog));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    // The notice sends the user to the program's own menu to open the school.
    const QString notice = ui.CallsOf(kx::UiCallKind::TaskDialog).back().content;
    EXPECT_TRUE(notice.contains(QStringLiteral("<i>Datei>Schule öffnen</i>"))) << notice.toStdString();
    kxtest::ExpectRealMenuPointers(notice);

    auto restored = Tree(Data() + QStringLiteral("Musterschule"));
    auto expected = saved;
    expected.erase(QStringLiteral("Programm.exe"));  // not a kind that is backed up
    EXPECT_EQ(restored, expected);
    EXPECT_EQ(Tree(Data() + QStringLiteral("Musterschule_Alt_20240801_1230")), changed);
    // Nothing else is left in the data folder.
    EXPECT_EQ(DataListing(), (QStringList{QStringLiteral("Backup"), QStringLiteral("Musterschule"),
                                          QStringLiteral("Musterschule_Alt_20240801_1230")}));
    // Index 0 is the closing message of the backup, 1 the question of the restore and 2 its
    // closing message.
    EXPECT_TRUE(ui.CallsOf(UiCallKind::TaskDialog).at(1).content.contains(QStringLiteral("<B>Musterschule</B>")));
    // The question said what happened to the school there: kept under the
    // name it now has, not deleted.
    const QString question = ui.CallsOf(UiCallKind::TaskDialog).at(1).content;
    EXPECT_EQ(ui.CallsOf(UiCallKind::TaskDialog).at(1).instruction, "Datenbank aus Sicherungsdatei wiederherstellen?");
    EXPECT_TRUE(question.contains(QStringLiteral("wird sie nicht gelöscht: Sie wird in <B>Musterschule_Alt_20240801_1230</B> "
                                                 "umbenannt")))
        << question.toStdString();
    // The earlier wording would contradict what happens, since the old folder is kept under a new
    // name.
    EXPECT_FALSE(question.contains(QStringLiteral("wird diese gelöscht")));
}

TEST_F(BackupTest, AnArchiveWithBackslashNamesRestoresIntoItsSchoolFolder) {
    // The pupil table of another school, stored as an archive made on Windows.
    MakeSchool({{"Abel", "5a", Day(2020, 8, 1), 0, 5}}, QStringLiteral("Quelle"));
    std::vector<RawEntry> entries;
    std::map<QString, QByteArray> expected;
    for (const QString& name : QDir(SchoolFolder(QStringLiteral("Quelle")))
                                   .entryList({QStringLiteral("schueler.*")}, QDir::Files)) {
        // Real table files are used because the restore opens the unpacked tables before it
        // accepts them; made-up bytes would be refused.
        QFile f(SchoolFolder(QStringLiteral("Quelle")) + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Gives names such as "Neue\schueler.dat". Read without translation this would be one file
        // with a backslash in its name and no school folder at all.
        entries.push_back({"Neue\\" + name.toStdString(), bytes.toStdString()});
        expected[name] = bytes;
    }
    // A second level, so that backslashes after the first one have to be turned into folders too.
    entries.push_back({"Neue\\Vorlagen\\a.rtf", "rtf"});
    expected[QStringLiteral("Vorlagen/a.rtf")] = "rtf";
    const QString file = MakeRawArchive(entries, "ZIDoderezirorazur");
    ScriptRestore(file);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Wiederherstellung durchgeführt"));
    ASSERT_TRUE(kx::RestoreDatabaseFromZip(*prog));
    EXPECT_EQ(Tree(Data() + QStringLiteral("Neue")), expected);
    // Reading the pupil back shows that the table works under its new school name and not merely
    // that the bytes arrived.
    EXPECT_EQ(Column("schueler", "Name", QStringLiteral("Neue")), std::vector<std::string>{"Abel"});
}

TEST_F(BackupTest, AForeignCommentIsRefusedWithTheDiskUntouched) {
    MakeMusterschule();
    const auto before = Tree(Data());
    // The entry carries the name of a pupil table below a school folder, so the names give no
    // ground for a refusal; the comment is what differs from ProductTag.
    const QString file = MakeRawArchive({{"Musterschule/schueler.dat", "fremd"}}, "AndereSoftware");
    ScriptRestore(file);
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Zurückholen nicht möglich"));
    EXPECT_FALSE(kx::RestoreDatabaseFromZip(*prog));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Tree(Data()), before);
}

TEST_F(BackupTest, UnsafeOrForeignEntriesRefuseTheWholeArchive) {
    // One archive that must be refused, with a name for the trace of a failing check.
    struct Case {
        const char* what;
        std::vector<RawEntry> entries;
    };
    // Several cases put a harmless entry first, so skipping just the bad one would not pass:
    // nothing of the archive may be written. The twins matter because on a file system that
    // ignores case the second entry would overwrite the first.
    const std::vector<Case> cases = {
        {"traversal", {{"Musterschule/a.dat", "a"}, {"Musterschule/../evil.txt", "x"}}},
        {"traversal with backslashes", {{"Musterschule\\..\\..\\evil.txt", "x"}}},
        {"absolute path", {{"Musterschule/a.dat", "a"}, {"/tmp/evil.txt", "x"}}},
        {"drive letter", {{"C:Musterschule/a.dat", "a"}}},
        {"link", {{"Musterschule/a.dat", "a"}, {"Musterschule/link.txt", "/etc/passwd", 0120777}}},
        {"second school", {{"Musterschule/a.dat", "a"}, {"Andere/b.dat", "b"}}},
        {"file beside the school folder", {{"Musterschule/a.dat", "a"}, {"evil.txt", "x"}}},
        {"twins but for case", {{"Musterschule/schueler.dat", "a"}, {"Musterschule/SCHUELER.DAT", "b"}}},
        {"twins but for case, folder", {{"Musterschule/Fotos/a.jpg", "a"}, {"Musterschule/FOTOS/A.JPG", "b"}}},
    };
    MakeMusterschule();
    const auto before = Tree(Data());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The tag is the right one in each case, so the refusal must come from the entries.
        const QString file = MakeRawArchive(c.entries, "ZIDoderezirorazur");
        ui.AnswerOpenFile(file);
        // A plain message is queued and no question: these archives are turned down from their
        // list of entries, before the user is asked anything.
        ui.AnswerMessage(kx::mrOk);
        EXPECT_FALSE(kx::RestoreDatabaseFromZip(*prog));
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        // An answer left in the queue would mean that the expected message never appeared.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        EXPECT_EQ(Tree(Data()), before);
        // The listing is checked besides the tree because an empty folder left behind would not
        // show in the tree.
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

TEST_F(BackupTest, ADamagedArchiveLeavesTheSchoolAsItWas) {
    MakeMusterschule();
    // More pupils than the one of MakeMusterschule(), so the counts and names checked after each
    // case say more about the table being whole.
    AddPupils({{"Berg", "5a", Day(2020, 8, 1), 0, 5}, {"Cramer", "6b", Day(2019, 8, 1), 0, 6}},
              QStringLiteral("Musterschule"));
    ASSERT_TRUE(Backup());
    // An archive in good order whose pupil table is cut short: only opening
    // the restored tables finds it.
    QByteArray pupilTable;
    {
        QFile f(Data() + QStringLiteral("Musterschule/schueler.dat"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        pupilTable = f.readAll();
    }
    // The checksums in this archive are made from the shortened bytes and therefore match.
    // Unpacking succeeds, and the fault shows only when the table is opened.
    const QString cutTable = MakeRawArchive(
        {{"Musterschule/schueler.dat", pupilTable.left(pupilTable.size() - 700).toStdString()}}, "ZIDoderezirorazur");
    // Newer pupils than the backup: a restore that went through would lose them.
    AddPupils({{"Dorn", "7c", Day(2024, 2, 1), 0, 7}}, QStringLiteral("Musterschule"));
    // Not const, because ExpectSchoolUntouched() replaces it after each case.
    auto before = Tree(Data() + QStringLiteral("Musterschule"));
    const QStringList listing = DataListing();
    const std::vector<std::string> pupils = {"Abel", "Berg", "Cramer", "Dorn"};

    // One damaged archive and how far the restore is expected to get with it.
    struct Case {
        const char* what;
        QString file;
        bool asked;        // the archive reads as one: the user is asked first
        const char* says;  // the message that ends the restore
    };
    // Where the damage lies decides how far the restore gets. Without the directory at the end, or
    // without any bytes, the file is not an archive and a message ends it at once. With one bit
    // flipped or a shortened table the list of entries is still good, so the question comes first
    // and the failure follows during unpacking or checking.
    const std::vector<Case> cases = {
        {"truncated", DamagedCopy(ZipName(), Damage::Truncated, QStringLiteral("halb.zip")), false,
         "keine verwendbaren Daten"},
        {"bit flipped", DamagedCopy(ZipName(), Damage::BitFlipped, QStringLiteral("kippt.zip")), true,
         "Wiederherstellung abgebrochen"},
        {"empty", DamagedCopy(ZipName(), Damage::Empty, QStringLiteral("leer.zip")), false,
         "keine verwendbaren Daten"},
        {"pupil table cut short", cutTable, true, "schueler"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.AnswerOpenFile(c.file);
        // The two ways end in different kinds of dialog: a task dialog after the question, a plain
        // message box before it. Queuing the wrong kind would leave an answer unused.
        if (c.asked) {
            ui.AnswerTaskDialog(100, QStringLiteral("wiederherstellen?"));
            ui.AnswerTaskDialog(kx::mrOk, QString::fromUtf8(c.says));
        } else {
            ui.AnswerMessage(kx::mrOk, QString::fromUtf8(c.says));
        }
        EXPECT_FALSE(kx::RestoreDatabaseFromZip(*prog));
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        if (c.asked) {
            EXPECT_TRUE(ui.CallsOf(UiCallKind::TaskDialog).back().content.contains(
                QStringLiteral("Die vorhandene Datenbank wurde nicht verändert.")));
        }
        // Runs after each case, so damage done by one archive is reported under its own trace and
        // not under that of a later one.
        ExpectSchoolUntouched(before, listing, pupils);
    }
}

TEST_F(BackupTest, AnArchiveWithoutAPupilTableIsRefusedBeforeAnyWrite) {
    MakeMusterschule();
    const auto before = Tree(Data());
    // Archives with the right tag and acceptable paths that still hold no school. The last one has
    // a table and a letterhead but no schueler.dat, which shows that the pupil table is the one
    // required.
    const std::vector<std::pair<const char*, std::vector<RawEntry>>> cases = {
        {"folder entries only", {{"Musterschule/", "", 040755}, {"Musterschule/Vorlagen/", "", 040755}}},
        {"only the backup folder", {{"Backup/", "", 040755}, {"Backup/KDX_alt.zip", "zip"}}},
        {"only the forms", {{"Formulare/", "", 040755}, {"Formulare/Liste.kxr", "kxr"}}},
        {"tables but the pupils", {{"Musterschule/fehlzeiten.dat", "f"}, {"Musterschule/Briefkopf.xqv", "k"}}},
    };
    for (const auto& [what, entries] : cases) {
        SCOPED_TRACE(what);
        ui.AnswerOpenFile(MakeRawArchive(entries, "ZIDoderezirorazur"));
        ui.AnswerMessage(kx::mrOk, QStringLiteral("keine verwendbaren Daten."));
        EXPECT_FALSE(kx::RestoreDatabaseFromZip(*prog));
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Tree(Data()), before);
        EXPECT_EQ(DataListing(), QStringList{QStringLiteral("Musterschule")});
    }
    EXPECT_TRUE(ui.CallsOf(UiCallKind::TaskDialog).empty());  // never asked
}

TEST_F(BackupTest, AnArchiveLargerUnpackedThanTheLimitIsRefusedBeforeAnyWrite) {
    MakeMusterschule();
    const auto before = Tree(Data());
    // 4 MB of zeros pack into a few kilobytes.
    const QString file = MakeRawArchive(
        {{"Musterschule/schueler.dat", std::string(4u << 20, '\0')}}, "ZIDoderezirorazur");
    // The size is needed twice: it proves that the archive really is small, and it feeds the
    // calculation of the default limit below.
    const auto archiveBytes = static_cast<std::uint64_t>(QFileInfo(file).size());
    ASSERT_LT(archiveBytes, 64u << 10);

    // The default limit is generous: a multiple of the archive, at least 512 MB.
    EXPECT_EQ(kx::UnpackedSizeLimit(archiveBytes), std::uint64_t{512} << 20);
    // An archive of 10 MB may unpack to 2000 MB, which is 200 times its size. For the small
    // archive above, 200 times less than 64 KB stays under 12.5 MB, so the lower bound of 512 MB
    // applies.
    EXPECT_EQ(kx::UnpackedSizeLimit(std::uint64_t{10} << 20), std::uint64_t{2000} << 20);

    // Lowers the bound to 1 << 20 = 1048576 bytes, the 1 MB named in the message, so 4 MB unpacked
    // is too much. The default bound would let this archive through. TearDown() puts the limits
    // back for the next test.
    kx::SetRestoreLimits({100, 1u << 20});
    ui.AnswerOpenFile(file);
    ui.AnswerMessage(kx::mrOk, QStringLiteral("erlaubt sind höchstens 1 MB"));
    EXPECT_FALSE(kx::RestoreDatabaseFromZip(*prog));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(ui.CallsOf(UiCallKind::TaskDialog).empty());
    EXPECT_EQ(Tree(Data()), before);
    EXPECT_EQ(DataListing(), QStringList{QStringLiteral("Musterschule")});
}

TEST_F(BackupTest, DecliningTheQuestionChangesNothing) {
    MakeMusterschule();
    ASSERT_TRUE(Backup());
    // Taken after the backup, so the new archive in the backup folder belongs to the expected
    // state.
    const auto before = Tree(Data());
    ui.AnswerOpenFile(ZipName());
    // 101 is the answer that declines. No closing message is queued after it.
    ui.AnswerTaskDialog(101);
    EXPECT_FALSE(kx::RestoreDatabaseFromZip(*prog));
    EXPECT_EQ(Tree(Data()), before);
}

// ---- engine backups -------------------------------------------------------------------------

TEST_F(BackupTest, EngineBackupRoundTripKeepsTheOldFolder) {
    MakeMusterschule("Abel");
    ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
    // Works on the open school through the data module, unlike the ZIP backup, which collects the
    // files of the folder.
    dm->BackupSchoolDatabase();
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(ui.CallsOf(UiCallKind::MessageBox).empty());
    // With no backup folder set, the file goes to "_Backup" below the data folder. Its name has a
    // hyphen between date and time where the ZIP name has an underscore.
    const QString bkp = Data() + QStringLiteral("_Backup/KDX1Musterschule_20240801-1230.bkp");
    ASSERT_TRUE(QFileInfo::exists(bkp));
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    // Added after the backup, so this pupil has to be missing from the restored school and present
    // in the folder moved aside.
    AddPupils({{"Nachher", "6b", Day(2024, 8, 1), 0, 6}}, QStringLiteral("Musterschule"));

    ScriptRestore(bkp);
    // The same entry point takes engine backups as well. No closing message is queued here, unlike
    // for a ZIP archive.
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
    // From here on the set folder takes the place of "_Backup", which must not even be created.
    prog->SetBackupFolder(folder);
    dm->BackupSchoolDatabase();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/KDX1Musterschule_20240801-1230.bkp")));
    EXPECT_FALSE(QFileInfo::exists(Data() + QStringLiteral("_Backup")));
}

TEST_F(BackupTest, AnEngineBackupDescriptionCannotLeaveTheDataFolder) {
    // The restore takes the name of the school from the part of the description before " # ". An
    // empty name and ".." are no folder names, so both fall back to "Wiederherstellung".
    const std::vector<std::pair<std::string, QString>> cases = {
        {" # Datenbanksicherung", QStringLiteral("Wiederherstellung")},
        {".. # Datenbanksicherung", QStringLiteral("Wiederherstellung")},
    };
    MakeMusterschule("Abel");
    int n = 0;
    for (const auto& [description, folder] : cases) {
        SCOPED_TRACE(description);
        // The counter is raised first, so the files are t1.bkp and t2.bkp and the second case does
        // not write over the backup of the first.
        const QString bkp = temp.FilePath(QStringLiteral("t%1.bkp").arg(++n));
        {
            kxdb::TKXDBDatabase db(reader.get());
            db.SetDatabaseName("Quelle");
            db.SetDirectory(SchoolPath(QStringLiteral("Musterschule")));
            db.Open();
            ASSERT_TRUE(db.Backup(bkp.toStdString(), description, 9, {"schueler"}));
            db.Close();
        }
        // The question has to show the folder that will really be used, not the text from the
        // description.
        ui.AnswerTaskDialog(100, QStringLiteral("<B>") + folder + QStringLiteral("</B>"));
        // The path is passed in directly, so no answer for a file dialog is queued.
        ASSERT_TRUE(kx::RestoreSchoolDatabase(*prog, bkp));
    }
    for (const auto& [description, folder] : cases)
        EXPECT_EQ(Column("schueler", "Name", folder), std::vector<std::string>{"Abel"}) << description;
    // The second restore into "Wiederherstellung" kept the first one.
    EXPECT_EQ(DataListing(), (QStringList{QStringLiteral("Musterschule"), QStringLiteral("Wiederherstellung"),
                                          QStringLiteral("Wiederherstellung_Alt_20240801_1230")}));
    // "../../Fremd" becomes "....Fremd", a name no new school may take.
    const QString bkp = temp.FilePath(QStringLiteral("fremd.bkp"));
    {
        kxdb::TKXDBDatabase db(reader.get());
        db.SetDatabaseName("Quelle");
        db.SetDirectory(SchoolPath(QStringLiteral("Musterschule")));
        db.Open();
        // Removing the slashes leaves "....Fremd": the dots stay and the name begins with one, so
        // the restore refuses it and does not use the fallback name.
        ASSERT_TRUE(db.Backup(bkp.toStdString(), "../../Fremd # x", 9, {"schueler"}));
        db.Close();
    }
    ui.AnswerMessage(kx::mrOk, QStringLiteral("wird nicht wiederhergestellt"));
    EXPECT_FALSE(kx::RestoreSchoolDatabase(*prog, bkp));
    EXPECT_FALSE(QFileInfo::exists(temp.FilePath(QStringLiteral("Fremd"))));
    // Still the three folders from above; the refused restore added none.
    EXPECT_EQ(DataListing().size(), 3);
}

// The rules of a new school hold for both restores: a name that differs
// from a school's only in case, the folders of the backups and forms, and
// hidden names are refused before anything is written.
TEST_F(BackupTest, BothRestoresRefuseTheNamesANewSchoolCannotTake) {
    MakeMusterschule("Abel");
    MakeSchool({{"Berg", "5a", Day(2020, 8, 1), 0, 5}}, QStringLiteral("Schule"));
    // A genuine pupil table goes into the archives, so that the name remains the only reason to
    // refuse them.
    QFile pupils(SchoolFolder(QStringLiteral("Schule")) + QStringLiteral("/schueler.dat"));
    ASSERT_TRUE(pupils.open(QIODevice::ReadOnly));
    const std::string pupilTable = pupils.readAll().toStdString();
    const auto before = Tree(Data());
    const QStringList listing = DataListing();
    int n = 0;
    // "schule" and "SCHULE" collide with the existing "Schule". "formulare" shows that reserved
    // folders are compared without regard to case, and "Grund-Schule" that a hyphen is not
    // accepted either.
    for (const char* name : {"schule", "SCHULE", "Backup", "formulare", ".x", "_x", "Grund-Schule"}) {
        SCOPED_TRACE(name);
        // A ZIP archive of a school of that name.
        ui.AnswerOpenFile(MakeRawArchive({{std::string(name) + "/schueler.dat", pupilTable}}, "ZIDoderezirorazur"));
        ui.AnswerMessage(kx::mrOk, QStringLiteral("wird nicht wiederhergestellt"));
        EXPECT_FALSE(kx::RestoreDatabaseFromZip(*prog));
        // An engine backup whose description names it.
        const QString bkp = temp.FilePath(QStringLiteral("n%1.bkp").arg(++n));
        {
            kxdb::TKXDBDatabase db(reader.get());
            db.SetDatabaseName("Quelle");
            db.SetDirectory(SchoolPath(QStringLiteral("Schule")));
            db.Open();
            // The same name again, this time in the description, so both kinds of backup are held
            // to the same rule.
            ASSERT_TRUE(db.Backup(bkp.toStdString(), std::string(name) + " # Datenbanksicherung", 9, {"schueler"}));
            db.Close();
        }
        ui.AnswerMessage(kx::mrOk, QStringLiteral("wird nicht wiederhergestellt"));
        EXPECT_FALSE(kx::RestoreSchoolDatabase(*prog, bkp));
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        // Both schools are covered, since the tree starts at the data folder; a restore over
        // "Schule" under another spelling would show here.
        EXPECT_EQ(Differences(Tree(Data()), before), QStringList{});
        EXPECT_EQ(DataListing(), listing);
    }
    EXPECT_TRUE(ui.CallsOf(UiCallKind::TaskDialog).empty());  // never asked
    // A school of exactly the name is replaced as before.
    std::vector<RawEntry> whole;
    // A table may consist of up to three files. One that does not exist for this table fails to
    // open and is simply left out of the archive.
    for (const char* ext : {".dat", ".idx", ".blb"}) {
        QFile f(SchoolFolder(QStringLiteral("Schule")) + QStringLiteral("/schueler") + QLatin1String(ext));
        if (f.open(QIODevice::ReadOnly)) whole.push_back({std::string("Schule/schueler") + ext, f.readAll().toStdString()});
    }
    ui.AnswerOpenFile(MakeRawArchive(whole, "ZIDoderezirorazur"));
    ui.AnswerTaskDialog(100, QStringLiteral("wiederherstellen?"));
    ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Wiederherstellung durchgeführt"));
    // The counterpart to the refusals: with exactly the same spelling the name is taken as the
    // existing school, and the restore goes through.
    EXPECT_TRUE(kx::RestoreDatabaseFromZip(*prog));
}

// A table of another layout under a school table's name (the absences as
// "schueler", the absences over the documents) is refused before the school
// that is there is moved aside.
TEST_F(BackupTest, ARestoreWithAForeignTableLeavesTheSchoolAsItWas) {
    MakeMusterschule("Abel");
    MakeSchool({{"Berg", "5a", Day(2020, 8, 1), 0, 5}}, QStringLiteral("Quelle"));
    // Gives the raw bytes of a table file of "Quelle", so that it can be stored in an archive
    // under the name of a different table.
    const auto read = [&](const QString& file) {
        QFile f(SchoolFolder(QStringLiteral("Quelle")) + QLatin1Char('/') + file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        return f.readAll().toStdString();
    };
    auto before = Tree(Data() + QStringLiteral("Musterschule"));
    const QStringList listing = DataListing();
    // In the first case the pupil table itself is the wrong one. In the second it is complete and
    // correct and just the documents are foreign, so a check that stops after the pupil table
    // would let it pass.
    const std::vector<std::pair<const char*, std::vector<RawEntry>>> cases = {
        {"absences as pupils",
         {{"Musterschule/schueler.dat", read(QStringLiteral("fehlzeiten.dat"))},
          {"Musterschule/schueler.idx", read(QStringLiteral("fehlzeiten.idx"))}}},
        {"absences over the documents",
         {{"Musterschule/schueler.dat", read(QStringLiteral("schueler.dat"))},
          {"Musterschule/schueler.idx", read(QStringLiteral("schueler.idx"))},
          {"Musterschule/schueler.blb", read(QStringLiteral("schueler.blb"))},
          {"Musterschule/dokumente.dat", read(QStringLiteral("fehlzeiten.dat"))},
          {"Musterschule/dokumente.idx", read(QStringLiteral("fehlzeiten.idx"))}}},
    };
    for (const auto& [what, entries] : cases) {
        SCOPED_TRACE(what);
        // The file names are those of a proper school, so the question is asked. The layout can be
        // seen only in the unpacked tables, and the refusal has to come between unpacking and
        // moving the old school aside.
        ScriptRestore(MakeRawArchive(entries, "ZIDoderezirorazur"));
        ui.AnswerTaskDialog(kx::mrOk, QStringLiteral("Wiederherstellung abgebrochen"));
        EXPECT_FALSE(kx::RestoreDatabaseFromZip(*prog));
        const QString result = ui.CallsOf(UiCallKind::TaskDialog).back().content;
        EXPECT_TRUE(result.contains(QStringLiteral("gehört nicht zu einer Schuldatenbank"))) << result.toStdString();
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        // "Abel" must still be the pupil; "Berg" here would mean that tables from the archive had
        // reached the school.
        ExpectSchoolUntouched(before, listing, {"Abel"});
    }
}

TEST_F(BackupTest, ADamagedEngineBackupLeavesTheSchoolAsItWas) {
    MakeMusterschule("Abel");
    AddPupils({{"Berg", "5a", Day(2020, 8, 1), 0, 5}}, QStringLiteral("Musterschule"));
    ASSERT_TRUE(Open(QStringLiteral("Musterschule")));
    dm->BackupSchoolDatabase();
    // Closed before the next steps, which open the same folder through another session and add a
    // pupil.
    ASSERT_TRUE(dm->CloseSchoolDatabase());
    const QString bkp = Data() + QStringLiteral("_Backup/KDX1Musterschule_20240801-1230.bkp");
    ASSERT_TRUE(QFileInfo::exists(bkp));
    // A backup of the other tables only holds no school.
    const QString noPupils = temp.FilePath(QStringLiteral("ohne.bkp"));
    {
        kxdb::TKXDBDatabase db(reader.get());
        db.SetDatabaseName("Quelle");
        db.SetDirectory(SchoolPath(QStringLiteral("Musterschule")));
        db.Open();
        // The description is in order and names the school, so what is missing is the pupil table
        // alone.
        ASSERT_TRUE(db.Backup(noPupils.toStdString(), "Musterschule # Datenbanksicherung", 9, {"fehlzeiten"}));
        db.Close();
    }
    // Added after both backups: if one of the restores went through, "Cramer" would be gone.
    AddPupils({{"Cramer", "6b", Day(2024, 2, 1), 0, 6}}, QStringLiteral("Musterschule"));
    auto before = Tree(Data() + QStringLiteral("Musterschule"));
    const QStringList listing = DataListing();
    const std::vector<std::string> pupils = {"Abel", "Berg", "Cramer"};

    // One damaged backup file and whether the user is asked before it is refused.
    struct Case {
        const char* what;
        QString file;
        bool asked;  // the file reads as a backup: the user is asked first
        const char* says;
    };
    // Half an engine backup still gets as far as the question, unlike half a ZIP archive, so the
    // restore has to find the damage while it unpacks and leave the school alone. The last two
    // cases end before the question.
    const std::vector<Case> cases = {
        {"truncated", DamagedCopy(bkp, Damage::Truncated, QStringLiteral("halb.bkp")), true,
         "Die vorhandene Datenbank wurde nicht verändert."},
        {"bit flipped", DamagedCopy(bkp, Damage::BitFlipped, QStringLiteral("kippt.bkp")), true,
         "Die vorhandene Datenbank wurde nicht verändert."},
        {"empty", DamagedCopy(bkp, Damage::Empty, QStringLiteral("leer.bkp")), false, "keine verwendbaren Daten"},
        {"no pupil table", noPupils, false, "keine verwendbaren Daten"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.AnswerOpenFile(c.file);
        if (c.asked) ui.AnswerTaskDialog(100, QStringLiteral("wiederherstellen?"));
        // Engine restores report a failure in a plain message even after the question, where the
        // ZIP restore uses a task dialog.
        ui.AnswerMessage(kx::mrOk, QString::fromUtf8(c.says));
        EXPECT_FALSE(kx::RestoreDatabaseFromZip(*prog));
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        ExpectSchoolUntouched(before, listing, pupils);
    }
}

TEST_F(BackupTest, AFileThatIsNoEngineBackupIsRefused) {
    WriteFile(QStringLiteral("kaputt.bkp"), "nothing of the kind");
    ui.AnswerMessage(kx::mrOk, QStringLiteral("keine verwendbaren Daten"));
    EXPECT_FALSE(kx::RestoreSchoolDatabase(*prog, Data() + QStringLiteral("kaputt.bkp")));
    // The refused file itself is all there is in the data folder: no school folder was started for
    // it, and it was not deleted.
    EXPECT_EQ(DataListing(), QStringList{QStringLiteral("kaputt.bkp")});
}

}  // namespace backup_test
}  // namespace
}  // namespace kxtest
