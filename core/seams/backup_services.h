#pragma once
// The ZIP backup dialog of the open school that the program object offers on
// exit (TfrmQVDirBackupZIP). The backups part installs the real dialog with
// SetBackupServices; until then the stand-in records the call, tells the user
// that backups are not there yet and lets the caller go on.
#include <QString>

namespace kx {

class BackupServices {
public:
    virtual ~BackupServices() = default;
    // Runs the dialog for the school folder dataFolder/databaseName with the
    // archive comment; the dialog proposes its own file name. True when it
    // ended with OK (after a backup or "ohne Sicherung weiter"), false when
    // it was closed otherwise.
    virtual bool TfrmQVDirBackupZIP_Execute(const QString& dataFolder, const QString& databaseName,
                                            const QString& archiveComment) = 0;
    // The same dialog offered in the school-year dialogs before old data
    // change: it asks for a backup before going on, not before closing.
    // Services without a dialog of their own for it run the one above.
    virtual bool SchoolYearBackup_Execute(const QString& dataFolder, const QString& databaseName,
                                          const QString& archiveComment) {
        return TfrmQVDirBackupZIP_Execute(dataFolder, databaseName, archiveComment);
    }
};

class PlaceholderBackupServices : public BackupServices {
public:
    // Records, shows the notice, answers true.
    bool TfrmQVDirBackupZIP_Execute(const QString& dataFolder, const QString& databaseName,
                                    const QString& archiveComment) override;
};

// The installed services; the stand-in when none is installed.
BackupServices& Backups();
// Installs services (not owned); nullptr restores the stand-in. Returns the
// previous (nullptr for the stand-in).
BackupServices* SetBackupServices(BackupServices* services);

}  // namespace kx
