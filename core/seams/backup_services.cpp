#include "core/seams/backup_services.h"

#include "core/seams/seam_calls.h"

namespace kx {

namespace {
BackupServices* g_backups = nullptr;
}

bool PlaceholderBackupServices::TfrmQVDirBackupZIP_Execute(const QString& dataFolder, const QString& databaseName,
                                                           const QString& archiveComment) {
    RecordSeamCall(QStringLiteral("TfrmQVDirBackupZIP.Execute"), {dataFolder, databaseName, archiveComment});
    ShowNotYetAvailable(QStringLiteral("Die Datensicherung beim Beenden"));
    // True counts as the dialog's OK, so a caller that waits for the answer goes on although
    // nothing was saved.
    return true;
}

BackupServices& Backups() {
    static PlaceholderBackupServices placeholder;
    return g_backups != nullptr ? *g_backups : placeholder;
}

BackupServices* SetBackupServices(BackupServices* services) {
    BackupServices* previous = g_backups;
    g_backups = services;
    return previous;
}

}  // namespace kx
