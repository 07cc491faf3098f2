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
// archive), the pupil table "<database>/schueler.dat" must be among them,
// the sizes the entries state must add up to no more than the unpacked-size
// limit (RestoreLimits), and the comment must be ours.
//
// The school's name must be one a new school could take (school_names.h:
// no twin of another folder's name in another case, not "Backup" or
// "Formulare", no leading "." or "_"); only a folder of exactly that name is
// replaced. A refused name changes nothing on disk.
//
// Every restore (ZIP and engine backup) works the same way:
//   1. the school is unpacked or restored into a working folder inside the
//      data folder (".restore-XXXXXX/<database>");
//   2. its tables are opened and verified there (CheckSchoolTables), and
//      their layouts compared with the school tables' (CheckSchoolTableLayouts):
//      a table of another program under a school table's name is refused;
//   3. only then is an existing school folder renamed to
//      "<database>_Alt_yyyymmdd_hhnn" and the new one moved into place; when
//      that move fails the old folder gets its name back.
// A failure at any step leaves the school folder exactly as it was, removes
// the working folder and names its cause in the result.
//
// Engine backups (".bkp") of the five school tables: written by
// TdmData::BackupSchoolDatabase (records/school_db/dm_data.h), restored by
// RestoreSchoolDatabase below.
//
// The dialogs: TfrmQVDirBackupZIP (frm_qv_dir_backup_zip.h) behind the
// backup services, TfrmQVDBBackup (frm_qvdb_backup.h), the database
// administration. The program's root installs both with
// InstallBackupServices and the main window's commands with
// InstallBackupCommands.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/seams/backup_services.h"

class QWidget;

namespace kx {

class TMainCommands;
class TQVProg;
class TdmData;

// The unpacked-size limit of a ZIP restore: sizeFactor times the archive's
// size, but never below minimumBytes.
struct RestoreSettings {
    std::uint64_t sizeFactor = 200;
    std::uint64_t minimumBytes = std::uint64_t{512} << 20;
};
const RestoreSettings& RestoreLimits();
void SetRestoreLimits(const RestoreSettings& settings);
// The limit for an archive of that many bytes.
std::uint64_t UnpackedSizeLimit(std::uint64_t archiveBytes);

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
// separator: "Wiederherstellung"). A backup without the pupil table is
// refused. An existing folder of that name is kept as
// "<name>_Alt_yyyymmdd_hhnn" after the user agreed (see the top of this
// file). True when restored.
bool RestoreSchoolDatabase(TQVProg& prog, const QString& fileName);

// The backup services that run TfrmQVDirBackupZIP for TQVProg::BackupOnExit
// and the school-year dialogs (installed by InstallBackupServices).
class ZipBackupServices : public BackupServices {
public:
    explicit ZipBackupServices(TQVProg& prog) : prog_(prog) {}
    bool TfrmQVDirBackupZIP_Execute(const QString& dataFolder, const QString& databaseName,
                                    const QString& archiveComment) override;
    bool SchoolYearBackup_Execute(const QString& dataFolder, const QString& databaseName,
                                  const QString& archiveComment) override;

private:
    TQVProg& prog_;
};

// ---- installation ----------------------------------------------------------------

// Installs what the backups offer the data module dm and the program: the
// database administration behind TdmData::RunDatabaseAdmin and the ZIP
// backup dialog as the backup services. Backup services that were installed
// before (a test's, say) stay in charge. The root calls it after making the
// data module; installing again replaces the earlier installation.
void InstallBackupServices(TdmData& dm);
// Undoes InstallBackupServices' backup services: the ones before it (the
// stand-in when there were none) are in charge again. The root calls it
// before it frees the data module; nothing happens when nothing is installed.
void UninstallBackupServices();

// The main window's commands of the backups: btDatensicherung and
// mnuDatensicherung run the database administration (dm.RunDatabaseAdmin()).
void InstallBackupCommands(TMainCommands& commands, TdmData& dm, QWidget* window);

}  // namespace kx
