#pragma once
// The one program object: what every part of the program needs to know about
// the installation and the running session (folders, product and version,
// settings key, portable flag, passwords, read-only state of the open school)
// and the small services around it (numbered messages, the wait window, the
// password prompts, the administrator gate, the backup offer on exit, window
// placement, desktop shortcut, shell open, program information).
//
// Lifetime: main() makes the one instance through ProgramObjectScope, after
// the QApplication and the UI services exist, which sets the global QVProg;
// nothing creates it in a static initialiser. Tests make their own TQVProg
// objects and leave QVProg alone.
//
// Creation runs these steps (the constructor does 1 to 7, the scope step 8):
//   1. ProductName "QVS-Programm", ProductTag "QVSDaten", FilePrefix "QVS_",
//      Portable false, ColorScheme 0, every other text empty.
//   2. ReadVersionInfo.
//   3. Portable := IsPortableInstallation.
//   4. RegistryKey := "Software\Quivel Software\" + ProductName.
//   5. DataFolder := program folder + "Daten/" when portable, else
//      GetDefaultDataFolder.
//   6. SetBackupFolder(""); ReadOnly := false.
//   7. TempFolder := the private temporary folder + ProductName, made with
//      mode 0700 (removed, without following links, when the object goes).
//   8. CheckProgramPassword; false ends the program before any window.
//
// Passwords the program checks (administrator, program start) exist here only
// as salted slow hashes (core/password_hash.h): AdminPassword and
// ProgramPassword hold hashes, and the gate remembers in EnteredAdminPassword
// the hash it matched, never the typed text. No password is shown or logged.
//
// Folders are native paths with a trailing "/" (see core/file_helpers.h).
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/helpers/version_info.h"

namespace kx {

class TfrmQVWaitInfo;

// Which installation password.
enum class InstallationPassword { Admin, ProgramStart };

class TQVProg {
public:
    // Creation steps 1 to 7. exeFile is the program file; empty means this
    // process's own (QCoreApplication::applicationFilePath()).
    explicit TQVProg(const QString& exeFile = {});
    // Removes TempFolder (links inside are removed as links, never followed).
    ~TQVProg();
    TQVProg(const TQVProg&) = delete;
    TQVProg& operator=(const TQVProg&) = delete;

    // ---- fields, in their documented order ------------------------------
    QString DataFolder;        // parent of the school folders, trailing "/"
    QString CustomDataFolder;  // data-folder mode "A"
    QString FormsFolder;       // data folder + "Formulare"
    QString ExeFolder;         // set by StoreExeFolder
    QString DatabaseName;      // open school; empty when none
    QString ProductName = QStringLiteral("QVS-Programm");
    QString InternalName;
    QString ProductVersion;
    QString Copyright;  // legal line of the version strings
    QString ProductTag = QStringLiteral("QVSDaten");
    QString FilePrefix = QStringLiteral("QVS_");
    bool Portable = false;
    QString RegistryKey;
    QString DatabasePassword;      // derived form kept by the data module
    QString TablePassword;         // encrypted school tables (data module)
    QString AdminPassword;         // salted hash (a clear value is hashed at the first gate); empty = none
    QString EnteredAdminPassword;  // the hash the gate last matched; never clear text
    // The installation's administrator password (hash; empty = none), read
    // with the program-start password. It applies whenever the open school
    // has no password of its own (AdminPassword then holds it).
    QString InstallationAdminPassword;
    QString ProgramPassword;       // salted hash; empty = no prompt at start
    std::int32_t ColorScheme = 0;
    QString SessionName;
    QString EngineDatabaseName;
    QString TempFolder;      // private temporary folder + ProductName (no trailing "/")
    QString DataFolderMode;  // "S", "P", "E" or "A"
    bool ReadOnly = false;
    bool AutoBackup = true;

    // Backup folder with a trailing "/", or empty (the dialogs choose).
    const QString& BackupFolder() const { return backupFolder_; }
    // Stores the folder with a trailing "/"; an empty text stays empty.
    void SetBackupFolder(const QString& folder);

    // ---- folders and installation ----------------------------------------
    // The program file this object was made for.
    const QString& ExeFile() const { return exeFile_; }
    // Folder of the program file, trailing "/".
    QString GetExeFolder() const;
    QString GetDataFolder() const;
    // Portable: program folder + "Daten"; else the application-data folder +
    // "Quivel Software/" + ProductName, or program folder + "Daten" when there
    // is none; always with a trailing "/".
    QString GetDefaultDataFolder() const;
    QString GetFormsFolder() const;
    // The program file with its extension replaced by ".ini".
    QString GetProgramIniFileName() const;
    // setup.ini beside the program: [SETUP] PV=1.
    bool IsPortableInstallation() const;
    // Creates the data folder tree; message 201 and false when it still
    // does not exist.
    bool EnsureDataFolder();
    // The user administers this machine (the installed AdminCheck).
    bool IsWindowsAdministrator() const;

    // ---- version ---------------------------------------------------------
    // Fills the version fields from this build's version strings.
    void ReadVersionInfo();
    // The same from given strings; an empty value leaves its field unchanged.
    void ApplyVersionInfo(const VersionInfo& info);

    // ---- messages and windows --------------------------------------------
    // 111, 112, 201, 510: beep, then the task dialog; any other number shows
    // nothing.
    void ShowNumberedMessage(int number);
    // The modeless one-line wait window, made on first use.
    void ShowWaitInfo(const QString& message);
    void HideWaitInfo();
    // The wait window while it is shown, else nullptr.
    TfrmQVWaitInfo* WaitInfo() const;
    void ShowProgramInfo(const QString& title);
    // Hands the address or file to the desktop; the result is not checked.
    void OpenUrl(const QString& addressOrFile);
    void CreateDesktopShortcut();

    // ---- passwords and gates -----------------------------------------------
    // TfrmQVGetKennwort; the typed text, or empty when not confirmed.
    QString AskPassword(const QString& title, const QString& text);
    // TfrmQVPasswordGetDB; the typed text, or empty.
    QString AskDatabasePassword(const QString& title, const QString& databaseFileName);
    // The empty text when the file opens without a key; else the text typed
    // into the prompt (any text, also "***Cancel***"), or nothing when the
    // prompt was cancelled.
    std::optional<QString> GetSQLiteFilePassword(const QString& fileName);
    // AdminPassword, InstallationAdminPassword and ProgramPassword from the
    // installation's store.
    void ReadInstallationPasswords();
    // Stores the salted hash of the password (empty text: none) in the
    // installation's store. For the administration tool.
    void WriteInstallationPassword(InstallationPassword which, const QString& clearText);
    bool CheckAdminPassword();
    bool CheckProgramPassword();

    // ---- start and end ---------------------------------------------------
    // Administrator and first parameter containing "UPDATE": the notice, the
    // application told to end, true. The first form reads the process's own
    // arguments (arguments[0] is the program).
    bool HandleUpdateParameter();
    bool HandleUpdateParameter(const QStringList& arguments);
    // The backup offer on exit; true = go on.
    bool BackupOnExit();

    // ---- window placement ------------------------------------------------
    // The form's geometry as value <objectName> under the key (the main
    // window passes RegistryKey + "\Ansicht"); nothing when portable.
    void SaveWindowPlacement(QWidget& form, const QString& registryKey);
    // The stored geometry, then the screen clamps; nothing when portable.
    void RestoreWindowPlacement(QWidget& form, const QString& registryKey);

private:
    void StoreInstallationPasswordHash(InstallationPassword which, const QString& hash);

    QString exeFile_;
    QString backupFolder_;
    QPointer<QWidget> waitInfo_;
};

// The program's one instance while main() runs; nullptr otherwise.
extern TQVProg* QVProg;

// main()'s owner of QVProg: makes it (creation steps 1 to 8) and frees it at
// the end, swallowing failures of that step.
class ProgramObjectScope {
public:
    explicit ProgramObjectScope(const QString& exeFile = {});
    ~ProgramObjectScope();
    ProgramObjectScope(const ProgramObjectScope&) = delete;
    ProgramObjectScope& operator=(const ProgramObjectScope&) = delete;

    // False when the program-start password was refused: the program ends.
    bool StartAllowed() const { return startAllowed_; }

private:
    std::unique_ptr<TQVProg> prog_;
    bool startAllowed_ = false;
};

// The same services on the global QVProg (std::logic_error without one).
void ShowNumberedMessage(int number);
void SaveWindowPlacement(QWidget& form, const QString& registryKey);
void RestoreWindowPlacement(QWidget& form, const QString& registryKey);

// first when flag is 1, else second.
QString ChooseText(std::uint8_t flag, const QString& first, const QString& second);

}  // namespace kx
