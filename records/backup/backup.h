#pragma once
// Backups of a school and their restore.
//
// ZIP backup: the school folder's files of the known kinds (BackupFileMasks,
// sub-folders included) go into an archive whose entries all begin with
// "<database>/"; the archive comment is the program's ProductTag. The
// archive is written under a temporary name beside the chosen file and gets
// that name only once it is complete (and, in the administration, tested):
// a cancelled, empty or failed backup leaves nothing that looks like one.
//
// ZIP restore: the archive is checked before anything on disk changes -
// every entry must be a plain file or folder below one school folder
// "<database>/" (absolute paths, "..", drive letters and links refuse the
// archive) and the comment must be ours. The entries are unpacked into a
// temporary folder inside the data folder; only then is an existing school
// folder renamed to "<database>_Alt_yyyymmdd_hhnn" and the new one moved
// into place.
//
// Engine backups (".bkp") of the five school tables: TdmData's
// BackupSchoolDatabase and RestoreSchoolDatabase below
// (records/dm_data_backup.cpp).
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/seams/backup_services.h"

namespace Ui {
class TfrmQVDirBackupZIP;
}

namespace kx {

class TdmData;
class TQVProg;

// The 19 file masks of a ZIP backup, in the order they are added.
const QStringList& BackupFileMasks();

// prefix + database + "_" + "yyyymmdd_hhnn" + ".zip" (now: date-time value).
QString ProposedZipBackupName(const QString& filePrefix, const QString& databaseName, double now);
// The backup folder: TQVProg::BackupFolder when set and present, else data
// folder + "Backup/"; with a trailing "/". Not created here.
QString ZipBackupFolder(const TQVProg& prog);

// Called before each file and at the end: files done, files in all. A
// false answer cancels the backup.
using ZipBackupProgress = std::function<bool(int done, int total)>;

struct ZipBackupResult {
    bool completed = false;  // the archive exists under its name
    int fileCount = 0;       // files stored (0 when not completed)
    bool damaged = false;    // the test found a damaged entry
    QString error;           // an error while writing, if any
};

// Writes the ZIP backup of dataFolder/databaseName into targetFile (see the
// top of this file). With testArchive every entry is read back before the
// archive gets its name. Never throws.
ZipBackupResult WriteZipBackup(const QString& dataFolder, const QString& databaseName, const QString& comment,
                               const QString& targetFile, bool testArchive, const ZipBackupProgress& progress = {});

// The result task dialog of a backup ("Datensicherung durchgeführt" or
// "Fehler: Datensicherung abgebrochen").
void ShowZipBackupResult(const TQVProg& prog, const ZipBackupResult& result, const QString& targetFile);

// Flushes and saves the open school (when a data module holds one), so that
// a backup reads the current files.
void SaveOpenSchoolBeforeBackup();

// The administration's ZIP backup of the school TQVProg::DatabaseName: save
// dialog, archive, test, result; after a cancelled backup the data folder is
// opened (behind the administrator gate). True when an archive was written.
bool BackupDatabaseToZip(TQVProg& prog, const ZipBackupProgress& progress = {});

// The administration's restore from a ".zip"/".qvz" archive or a ".bkp"
// engine backup (which goes to RestoreSchoolDatabase). True when a school
// was restored.
bool RestoreDatabaseFromZip(TQVProg& prog, const ZipBackupProgress& progress = {});

// Restores an engine backup file into data folder + the name its
// description gives (a name that is empty, "." or ".." or that holds a
// separator: "Wiederherstellung"). An existing folder of that name is kept
// as "<name>_Alt_yyyymmdd_hhnn" after the user agreed. True when restored.
bool RestoreSchoolDatabase(TQVProg& prog, const QString& fileName);

// The backup dialog offered on exit and before the school-year change.
class TfrmQVDirBackupZIP : public QDialog {
public:
    explicit TfrmQVDirBackupZIP(TQVProg& prog, QWidget* parent = nullptr);
    ~TfrmQVDirBackupZIP() override;

    // Filled by the caller.
    QString ArchiveComment;
    QString BaseFolder;    // the data folder
    QString DatabaseName;

    // Shows the dialog modally; true when it ended with OK (after a backup
    // or "ohne Sicherung weiter").
    bool Execute();

    // Writes the archive (save dialog, progress, result) and closes with OK.
    void btBackupClick();
    void btCancelClick() { cancel_ = true; }

    QString BackupFolder() const { return backupFolder_; }
    QString BackupFileName() const { return backupFileName_; }
    int StoredFileCount() const { return storedCount_; }

private:
    void ShowProgress(bool running);
    bool Progress(int done, int total);

    TQVProg& prog_;
    std::unique_ptr<Ui::TfrmQVDirBackupZIP> ui_;
    QString backupFolder_;
    QString backupFileName_;
    bool cancel_ = false;
    int storedCount_ = 0;
};

// The backup services that run TfrmQVDirBackupZIP for TQVProg::BackupOnExit
// (installed with SetBackupServices by the program entry).
class ZipBackupServices : public BackupServices {
public:
    explicit ZipBackupServices(TQVProg& prog) : prog_(prog) {}
    bool TfrmQVDirBackupZIP_Execute(const QString& dataFolder, const QString& databaseName,
                                    const QString& archiveComment) override;

private:
    TQVProg& prog_;
};

// ---- installation ------------------------------------------------------------------------

class TMainCommands;

// The database administration behind TdmData::RunDatabaseAdmin; undone by
// UninstallBackupServices.
void InstallBackupServices(TdmData& dm);
void UninstallBackupServices();
// btDatensicherung and mnuDatensicherung: the database administration.
void InstallBackupCommands(TMainCommands& commands, TdmData& dm, QWidget* window);

}  // namespace kx
