// The backup dialog offered on exit and before the school-year change.
#include "records/backup/frm_qv_dir_backup_zip.h"

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <cmath>

#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "platform/system/clock.h"
#include "platform/ui/user_interface.h"
#include "records/backup/backup.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_qv_dir_backup_zip.h"

namespace kx {

// Runs a ZIP backup from a modal dialog, on the same thread that draws it. DatabaseName,
// BaseFolder and ArchiveComment must be set before Execute. btBackupClick asks for the target and
// calls WriteZipBackup, which reports back through Progress; that call refreshes the bars, lets
// waiting clicks run and returns false once cancel_ is set, which stops the archive.
TfrmQVDirBackupZIP::TfrmQVDirBackupZIP(TQVProg& prog, QWidget* parent)
    : QDialog(parent), prog_(prog), ui_(std::make_unique<Ui::TfrmQVDirBackupZIP>()) {
    ui_->setupUi(this);
    setObjectName(QStringLiteral("TfrmQVDirBackupZIP"));
    ShowProgress(false);
    connect(ui_->btBackup, &QPushButton::clicked, this, [this] { btBackupClick(); });
    connect(ui_->btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
    connect(ui_->btnOK, &QPushButton::clicked, this, [this] { accept(); });
}

// Defined here because the unique_ptr needs the complete form class to delete it, and this file
// includes that class.
TfrmQVDirBackupZIP::~TfrmQVDirBackupZIP() = default;

// Only SchoolYear replaces the text; any other occasion leaves the label as it is.
void TfrmQVDirBackupZIP::SetOccasion(Occasion occasion) {
    if (occasion == Occasion::SchoolYear)
        ui_->lbErklaerung->setText(QStringLiteral(
            "Legen Sie vor dem Schuljahreswechsel eine Sicherungsdatei der Datenbank an. Die Sicherungsdatei "
            "enthält alle Dateien der Datenbank und kann über \"Datei>Datensicherung>Wiederherstellen\" "
            "wiederhergestellt werden."));
}

// True means the dialog was accepted, not that an archive exists: a backup attempt accepts it
// whatever its result.
bool TfrmQVDirBackupZIP::Execute() {
    cancel_ = false;
    setWindowTitle(QStringLiteral(" ") + prog_.ProductName + QStringLiteral(" - Datensicherung"));
    ui_->lbDataBaseName->setText(DatabaseName);
    return Ui().ExecDialog(*this) == QDialog::Accepted;
}

// Progress handles events during the backup, so btBackup and btnOK are disabled to keep a second
// run or an early close from starting inside the first.
void TfrmQVDirBackupZIP::ShowProgress(bool running) {
    ui_->lbFortschritt->setVisible(running);
    ui_->gOverallS->setVisible(running);
    ui_->gFileS->setVisible(running);
    ui_->btCancel->setVisible(running);
    ui_->btBackup->setEnabled(!running);
    ui_->btnOK->setEnabled(!running);
}

bool TfrmQVDirBackupZIP::Progress(int done, int total) {
    // 3 of 7 files give 42.86, rounded to 43. A total of 0 counts as 100 and avoids the division.
    const int percent = total > 0 ? static_cast<int>(std::lround(100.0 * done / total)) : 100;
    ui_->gOverallS->setValue(percent);
    ui_->gFileS->setValue(percent);
    // Without this the window would neither repaint nor react to a click until the archive is
    // finished.
    QCoreApplication::processEvents();
    return !cancel_;
}

void TfrmQVDirBackupZIP::btBackupClick() {
    // 1.-2.
    backupFolder_ = prog_.BackupFolder();
    if (backupFolder_.isEmpty() || !QFileInfo(backupFolder_).isDir())
        backupFolder_ = WithTrailingBackslash(BaseFolder) + QStringLiteral("Backup/");
    EnsureDirectory(backupFolder_);
    cancel_ = false;
    // Reset before the save dialog, so that leaving it without a file does not keep the count of
    // an earlier run.
    storedCount_ = 0;
    // 3.
    FileDialogSpec save;
    save.caption = QStringLiteral("QVS Sicherungsdatei speichern unter");
    save.folder = backupFolder_ + ProposedZipBackupName(prog_.FilePrefix, DatabaseName, CurrentClock().Now());
    save.defaultSuffix = QStringLiteral("zip");
    save.filter = QStringLiteral("QVS Sicherungsdatei (*.zip)");
    const QString target = Ui().SaveFileName(save);
    // The dialog stays open here, and the user can start again.
    if (target.isEmpty()) return;
    backupFileName_ = target;
    // 4.-8.
    SaveOpenSchoolBeforeBackup();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ShowProgress(true);
    // The false skips reading the entries back. WriteZipBackup never throws, so the buttons and
    // the cursor are always restored below.
    const ZipBackupResult result = WriteZipBackup(BaseFolder, DatabaseName, ArchiveComment, target, false,
                                                  [this](int done, int total) { return Progress(done, total); });
    ShowProgress(false);
    QApplication::restoreOverrideCursor();
    storedCount_ = result.fileCount;
    // 9.-10.
    ShowZipBackupResult(prog_, result, target);
    accept();
}

}  // namespace kx
