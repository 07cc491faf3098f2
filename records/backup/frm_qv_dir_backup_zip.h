#pragma once
// TfrmQVDirBackupZIP: the ZIP backup dialog of the open school that the
// program offers on exit and before the school-year change (through the
// backup services of core/seams/backup_services.h). "Sichern" writes the
// archive (records/backup/backup.h) after the open school was saved;
// "ohne Sicherung weiter" closes with OK as well.
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfrmQVDirBackupZIP;
}

namespace kx {

class TQVProg;

class TfrmQVDirBackupZIP : public QDialog {
public:
    explicit TfrmQVDirBackupZIP(TQVProg& prog, QWidget* parent = nullptr);
    ~TfrmQVDirBackupZIP() override;

    // Why the dialog is offered: on exit it asks for a backup "vor dem
    // Beenden"; in the school-year dialogs before the old data change.
    enum class Occasion { Exit, SchoolYear };
    void SetOccasion(Occasion occasion);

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

}  // namespace kx
