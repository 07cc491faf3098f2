/*
 * Holds the state the program shares and finds out whether it may start. ProgramObjectScope
 * creates the TQVProg object, publishes it as QVProg and then has the start password checked. The
 * constructor's steps build on one another: the version info gives ProductName, which goes into
 * RegistryKey and folder names, and Portable decides where data and passwords live. The password
 * gates compare against hashes read from the INI file or the installation settings. Wait window,
 * task dialogs and window placement work on the same object, and three free functions near the end
 * forward to it.
 */
#include "core/program/qvprog.h"

#include <QApplication>
#include <QPointer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "core/helpers/file_helpers.h"
#include "core/program/frm_qv_get_kennwort.h"
#include "core/program/frm_qv_password_get_db.h"
#include "core/program/frm_qv_password_get_sqlite.h"
#include "core/program/frm_qvp_info_frm.h"
#include "core/program/frm_qv_wait_info.h"
#include "core/program/password_hash.h"
#include "core/seams/backup_services.h"
#include "core/program/sqlite_probe.h"
#include "platform/settings/ini_file.h"
#include "platform/settings/installation_settings.h"
#include "platform/system/desktop.h"
#include "platform/system/private_temp.h"
#include "platform/ui/user_interface.h"

namespace kx {

// Set and cleared by ProgramObjectScope, which owns the object. It is still null while the
// constructor of TQVProg runs and null again while its destructor runs, so code called from there
// must not go through Global.
TQVProg* QVProg = nullptr;

namespace {
// The layers below the program object title their messages with its product
// name while it exists (core/helpers/version_info.h).
[[maybe_unused]] const bool kProductNameSourceInstalled = [] {
    // Registered during static initialisation, before the object exists. The pointer is therefore
    // looked up at each call and not captured once.
    SetProductNameSource([]() -> const QString* { return QVProg != nullptr ? &QVProg->ProductName : nullptr; });
    return true;
}();
}  // namespace

namespace {

// Where the installation keeps the hashes of its passwords: the settings
// key of the product, or in a portable installation the INI file beside the
// program (the passwords travel with the installation).
const QString kPasswordSection = QStringLiteral("Sicherheit");

// These names are the keys in the store. After a change, a password saved under the old name would
// no longer be found and would read as "none set".
QString PasswordValueName(InstallationPassword which) {
    return which == InstallationPassword::Admin ? QStringLiteral("PWAdmin") : QStringLiteral("PWProgramm");
}

// Null when no window of the program is active, as can happen at the password question during
// start; the dialog then has no parent.
QWidget* DialogOwner() { return QApplication::activeWindow(); }

// Makes the folder with mode 0700, or accepts an existing one only when it is
// a real folder (no link) of this user; then tightens it to 0700.
bool MakeOwnFolder(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    // An existing entry is no error yet; the checks below decide whether it can be used.
    if (mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat looks at the entry itself, so a link to a folder fails S_ISDIR even when its target
    // belongs to this user.
    if (lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    // An existing folder with 0755 differs from 0700 and goes through chmod; if that fails, the
    // folder is refused.
    return (st.st_mode & 0777) == 0700 || chmod(p.constData(), 0700) == 0;
}

struct NumberedMessage {
    int number;
    const char16_t* instruction;
    const char16_t* content;  // "%1": the data folder
};

// Looked up by number in ShowNumberedMessage. Only the content of 201 has a "%1"; another text
// with a placeholder needs its own replacement there.
const NumberedMessage kNumberedMessages[] = {
    {111, u"Datenbankupdate erforderlich",
     u"Nach einem Programmupdate sind zusätzliche Änderungen an den Datenbankdateien erforderlich. Diese werden "
     u"im nächsten Schritt automatisch ausgeführt.<br><br> Je nach Datenmenge kann der Vorgang mehrere Minuten "
     u"dauern.<br><br>Anschließend können Sie die Datenbank wieder wie gewohnt über \"Datei>Schule öffnen\" "
     u"öffnen."},
    {112, u"Datenbankupdate ausgeführt",
     u"Das automatische Datenbankupdate wurde ausgeführt.<br><br>Sie können die Datenbank jetzt über "
     u"\"Datei>Schule öffnen\" öffnen und weiterarbeiten."},
    {201, u"Datenordner kann nicht angelegt werden (Fehler 201)",
     u"Der ausgewählte Datenordner \"%1\" kann nicht angelegt werden, da Sie keine Zugriffsrechte für diesen "
     u"Ordner besitzen.<br><br>Wenden Sie sich an den Administrator oder installieren Sie das Programm neu und "
     u"wählen Sie dabei im Installationsprogramm die Installationsart \"Standardinstallation auf Festplatte\"."},
    {510, u"Kennwort ungültig",
     u"Sie haben ein ungültiges Administratorkennwort eingegeben und dürfen die gewünschte Funktion nicht "
     u"ausführen.<br><br>Bitte wenden Sie sich an den Administrator."},
};

// Turns a call made outside the life of the ProgramObjectScope into an exception instead of a null
// access.
TQVProg& Global() {
    if (QVProg == nullptr) throw std::logic_error("the program object does not exist");
    return *QVProg;
}

}  // namespace

// ---- creation and end --------------------------------------------------------

TQVProg::TQVProg(const QString& exeFile)
    : exeFile_(exeFile.isEmpty() ? QCoreApplication::applicationFilePath() : NativePath(exeFile)) {
    // 1. The defaults are the member initialisers.
    // 2.
    ReadVersionInfo();
    // 3.
    Portable = IsPortableInstallation();
    // 4.
    RegistryKey = QStringLiteral("Software\\Quivel Software\\") + ProductName;
    // 5.
    DataFolder = Portable ? GetExeFolder() + QStringLiteral("Daten/") : GetDefaultDataFolder();
    // 6.
    SetBackupFolder(QString());
    ReadOnly = false;
    // 7. Below this process's private temporary folder; left empty when no
    //    folder of our own can be made there.
    const QString tempRoot = GetTempDirectory();
    if (!tempRoot.isEmpty()) {
        TempFolder = WithTrailingBackslash(tempRoot) + ProductName;
        // Must be emptied on refusal: the destructor deletes the whole tree under a TempFolder
        // that is not empty, and that may only be a folder accepted here.
        if (!MakeOwnFolder(TempFolder)) TempFolder.clear();
    }
}

// Each step has its own try, so a failure while closing the wait window does not keep the
// temporary folder from being removed, and no exception leaves the destructor.
TQVProg::~TQVProg() {
    try {
        HideWaitInfo();
    } catch (...) {
    }
    try {
        if (!TempFolder.isEmpty()) RemoveTreeNoFollow(TempFolder);
    } catch (...) {
    }
}

// The object is published before the password check, so that the product name source already finds
// it while the question is shown. A refused password is no exception: the object stays, and
// startAllowed_ is false.
ProgramObjectScope::ProgramObjectScope(const QString& exeFile) {
    if (QVProg != nullptr) throw std::logic_error("the program object exists already");
    prog_ = std::make_unique<TQVProg>(exeFile);
    QVProg = prog_.get();
    try {
        // 8.
        startAllowed_ = QVProg->CheckProgramPassword();
    } catch (...) {
        // The scope's destructor does not run when its constructor throws. Without this line
        // QVProg would point to the object that prog_ frees during unwinding.
        QVProg = nullptr;
        throw;
    }
}

// The pointer goes first, so code that runs during the destruction finds no object rather than one
// half taken down.
ProgramObjectScope::~ProgramObjectScope() {
    QVProg = nullptr;
    try {
        prog_.reset();
    } catch (...) {
    }
}

// ---- folders -------------------------------------------------------------------

void TQVProg::SetBackupFolder(const QString& folder) { backupFolder_ = WithTrailingBackslash(folder); }

// The trailing separator is part of the contract: callers append "Daten/" or "setup.ini" directly.
QString TQVProg::GetExeFolder() const { return WithTrailingBackslash(QFileInfo(exeFile_).absolutePath()); }

QString TQVProg::GetDataFolder() const { return WithTrailingBackslash(DataFolder); }

// Three choices in order: beside the program for a portable installation, the user's application
// data folder, and beside the program again when no such folder is known. The constructor may call
// this only after Portable and ProductName are set.
QString TQVProg::GetDefaultDataFolder() const {
    if (Portable) return GetExeFolder() + QStringLiteral("Daten/");
    const QString appData = GetAppDataFolder();
    if (!appData.isEmpty())
        return WithTrailingBackslash(appData) + QStringLiteral("Quivel Software/") + ProductName + QLatin1Char('/');
    return GetExeFolder() + QStringLiteral("Daten/");
}

QString TQVProg::GetFormsFolder() const { return WithTrailingBackslash(FormsFolder); }

// The INI file lies beside the program and takes its name up to the last dot: "prog.exe" gives
// "prog.ini", "a.b.exe" gives "a.b.ini". A name without a dot just gets the ending added.
QString TQVProg::GetProgramIniFileName() const {
    const QFileInfo info(exeFile_);
    QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place is part of the name, not the start of an ending: ".prog" becomes
    // ".prog.ini", not ".ini".
    if (dot > 0) name.truncate(dot);
    return WithTrailingBackslash(info.absolutePath()) + name + QStringLiteral(".ini");
}

// Portable means exactly the value 1 for PV in setup.ini beside the program; a missing file or a
// missing entry means a normal installation.
bool TQVProg::IsPortableInstallation() const {
    const QString found = FindFirstFileName(GetExeFolder() + QStringLiteral("setup.ini"));
    if (found.isEmpty()) return false;
    const IniFile setup(GetExeFolder() + found);
    return setup.ReadInteger(QStringLiteral("SETUP"), QStringLiteral("PV"), 0) == 1;
}

// On failure the user has already been told by message 201 when this returns false, so a caller
// need not report it again.
bool TQVProg::EnsureDataFolder() {
    if (EnsureDirectory(GetDataFolder())) return true;
    ShowNumberedMessage(201);
    return false;
}

bool TQVProg::IsWindowsAdministrator() const { return Admin().IsAdministrator(); }

// ---- version -------------------------------------------------------------------

void TQVProg::ReadVersionInfo() { ApplyVersionInfo(BuildVersionInfo()); }

// An empty field keeps the value the member already has. This matters most for ProductName, from
// which the registry key and the folder names are built.
void TQVProg::ApplyVersionInfo(const VersionInfo& info) {
    if (!info.InternalName.isEmpty()) InternalName = info.InternalName;
    if (!info.ProductVersion.isEmpty()) ProductVersion = info.ProductVersion;
    if (!info.ProductName.isEmpty()) ProductName = info.ProductName;
    if (!info.Copyright.isEmpty()) Copyright = info.Copyright;
}

// ---- messages and windows ----------------------------------------------------

void TQVProg::ShowNumberedMessage(int number) {
    // A number that is not in the table ends the loop without a beep or a dialog.
    for (const NumberedMessage& m : kNumberedMessages) {
        if (m.number != number) continue;
        QString content = QString::fromUtf16(m.content);
        if (number == 201) content = content.arg(GetDataFolder());
        Ui().Beep();
        TaskDialogSpec spec;
        spec.title = ProductName;
        spec.instruction = QString::fromUtf16(m.instruction);
        spec.content = content;
        spec.icon = UiIcon::Warning;
        spec.commonButtons = ubOk;
        Ui().TaskDialog(spec);
        return;
    }
}

namespace {
// The window the user worked in when the wait window came up: it keeps the
// keyboard (the notice takes none) and has it again when the notice goes.
QPointer<QWidget> g_waitOwner;

// always: also when the platform activates the shown notice only later.
void GiveKeyboardBack(QWidget* wait, bool always) {
    // The pointer is a QPointer, so an owner destroyed while the notice was up reads as null and
    // is left alone.
    QWidget* owner = g_waitOwner.data();
    if (owner == nullptr || owner == wait || !owner->isVisible()) return;
    QWidget* active = QApplication::activeWindow();
    // ShowWaitInfo passes true and takes the keyboard back in every case. HideWaitInfo passes
    // false: if the user has meanwhile gone to another window of the program, that one keeps the
    // keyboard.
    if (always || active == nullptr || active == wait) owner->activateWindow();
}
}  // namespace

// Can be called again while the notice is up: the same window then gets the new text and is
// centred anew.
void TQVProg::ShowWaitInfo(const QString& message) {
    // The notice itself must never be remembered as the owner, or the keyboard would be given back
    // to a window that is about to go. With no active window the earlier owner stays.
    if (QWidget* active = QApplication::activeWindow(); active != nullptr && active != waitInfo_.data())
        g_waitOwner = active;
    if (waitInfo_.isNull()) {
        auto window = std::make_unique<TfrmQVWaitInfo>();
        window->setObjectName(QStringLiteral("TfrmQVWaitInfo"));
        waitInfo_ = window.release();  // frees itself when closed
    }
    auto* window = static_cast<TfrmQVWaitInfo*>(waitInfo_.data());
    window->SetMessage(message);
    // Centred on the main window (the active one), else on the screen.
    QRect area;
    // With the active window at 100,100 and 800x600 in size the centre is 499,399, so a notice of
    // 300x100 goes to 349,349.
    if (QWidget* main = QApplication::activeWindow(); main != nullptr && main != window)
        area = main->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr)
        area = screen->availableGeometry();
    if (area.isValid()) window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    window->show();
    // Paints at once, since the work being announced may keep the event loop from running for a
    // while.
    window->repaint();
    GiveKeyboardBack(window, true);
}

// Does nothing without a notice, so it can be called at any time, also from the destructor.
void TQVProg::HideWaitInfo() {
    if (waitInfo_.isNull()) return;
    // Ownership moves from the self-deleting window to this function. Switching WA_DeleteOnClose
    // off before close keeps Qt from deleting the window a second time, and the window lives on
    // until GiveKeyboardBack has compared it with the active one.
    std::unique_ptr<QWidget> window(waitInfo_.data());
    waitInfo_.clear();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->close();
    GiveKeyboardBack(window.get(), false);
}

TfrmQVWaitInfo* TQVProg::WaitInfo() const { return static_cast<TfrmQVWaitInfo*>(waitInfo_.data()); }

void TQVProg::ShowProgramInfo(const QString& title) {
    TfrmQVPInfoFRM form(DialogOwner());
    form.Execute({title, ProductName, ProductVersion, Portable, Copyright});
}

void TQVProg::OpenUrl(const QString& addressOrFile) {
    const QUrl asUrl(addressOrFile, QUrl::StrictMode);
    // "http:", "mailto:" and the like; a one-letter scheme is a drive letter.
    const bool isAddress = asUrl.isValid() && asUrl.scheme().size() > 1;
    // A plain file name has an empty scheme (size 0) and takes the file route, as does text that
    // strict parsing rejects.
    Desktop().OpenUrl(isAddress ? asUrl : QUrl::fromLocalFile(NativePath(addressOrFile)));
}

void TQVProg::CreateDesktopShortcut() {
    TaskDialogSpec spec;
    spec.title = ProductName;
    spec.commonButtons = ubOk;
    // The shortcut points to the same executable path from which the folders are derived. Its
    // result only picks the text and icon; both outcomes end in the one dialog below.
    if (CreateShellShortcut(exeFile_, GetExeFolder(), ProductName, true, 0, QStringLiteral("Quivel Software"))) {
        spec.instruction = QStringLiteral("Programmsymbol angelegt");
        spec.content = QStringLiteral("Auf dem Desktop wurde ein Programmsymbol mit dem Namen <b>") + ProductName +
                       QStringLiteral("</b> angelegt.<br><br>") +
                       QStringLiteral("Zukünftig können Sie das Programm durch Klick auf dieses Symbol starten.");
        spec.icon = UiIcon::Information;
    } else {
        spec.instruction = QStringLiteral("Fehler");
        spec.content = QStringLiteral("Programmsymbol auf dem Desktop konnte nicht angelegt werden.");
        spec.icon = UiIcon::Error;
    }
    Ui().TaskDialog(spec);
}

// ---- passwords and gates -------------------------------------------------------

QString TQVProg::AskPassword(const QString& title, const QString& text) {
    TfrmQVGetKennwort form(DialogOwner());
    return form.Execute(title, text);
}

QString TQVProg::AskDatabasePassword(const QString& title, const QString& databaseFileName) {
    TfrmQVPasswordGetDB form(DialogOwner());
    return form.Execute(ProductName, title, databaseFileName);
}

// An empty text that is present means the file opens without a key, and no question is asked.
// Otherwise the result of the password dialog is passed on as it is.
std::optional<QString> TQVProg::GetSQLiteFilePassword(const QString& fileName) {
    if (SQLiteProbe().OpensWithoutKey(fileName)) return QString();
    TfrmQVPasswordGetSQLite form(DialogOwner());
    return form.Execute(ProductName, QString(), fileName);
}

// Reads both passwords from the store that fits the kind of installation. After this the fields
// hold a hash or are empty, never clear text. AdminPassword starts as a copy of the installation's
// password and is the value CheckAdminPassword works with.
void TQVProg::ReadInstallationPasswords() {
    auto read = [this](InstallationPassword which) -> QString {
        const QString name = PasswordValueName(which);
        QString stored;
        try {
            if (Portable) {
                stored = IniFile(GetProgramIniFileName()).ReadString(kPasswordSection, name);
            } else {
                stored = InstallationSettings(RegistryKey).ReadString(kPasswordSection, name);
            }
        } catch (const std::invalid_argument&) {
            return QString();  // no settings key: nothing set
        }
        if (stored.isEmpty() || IsPasswordHash(stored)) return stored;
        // A clear value (set by hand): replaced by its hash, in the store too
        // when that can be written.
        const QString hash = HashPassword(stored);
        // A store that cannot be written does not stop the reading: the hash serves in memory, and
        // the next read tries the replacement again.
        try {
            StoreInstallationPasswordHash(which, hash);
        } catch (const std::exception&) {
        }
        return hash;
    };
    InstallationAdminPassword = read(InstallationPassword::Admin);
    AdminPassword = InstallationAdminPassword;
    ProgramPassword = read(InstallationPassword::ProgramStart);
}

// An empty clear text gives an empty hash, which deletes the entry; that is how a password is
// removed. The fields in memory stay as they are until ReadInstallationPasswords runs again.
void TQVProg::WriteInstallationPassword(InstallationPassword which, const QString& clearText) {
    StoreInstallationPasswordHash(which, HashPassword(clearText));
}

void TQVProg::StoreInstallationPasswordHash(InstallationPassword which, const QString& hash) {
    const QString name = PasswordValueName(which);
    if (Portable) {
        IniFile ini(GetProgramIniFileName());
        if (hash.isEmpty())
            ini.DeleteKey(kPasswordSection, name);
        else
            ini.WriteString(kPasswordSection, name, hash);
        // Changes to the INI file count only once Save succeeds, so a failure is thrown and not
        // passed over.
        if (!ini.Save()) throw SettingsError("cannot write " + ini.FileName().toStdString());
        return;
    }
    InstallationSettings settings(RegistryKey);
    if (hash.isEmpty())
        settings.DeleteValue(kPasswordSection, name);
    else
        settings.WriteString(kPasswordSection, name, hash);
}

// No administrator password means no gate. Otherwise one correct entry is remembered, and later
// calls pass without a question as long as AdminPassword stays the same.
bool TQVProg::CheckAdminPassword() {
    if (AdminPassword.isEmpty()) return true;
    // A clear value handed in from an older store is not kept: its hash
    // takes its place before anything is compared.
    if (!IsPasswordHash(AdminPassword)) AdminPassword = HashPassword(AdminPassword);
    // Compares hash with hash, not clear text. Each new hash has a new random salt, so setting
    // even the same password again gives a different text and the question returns.
    if (!EnteredAdminPassword.isEmpty() && EnteredAdminPassword == AdminPassword) return true;
    const QString typed = AskPassword(QStringLiteral("Administratorkennwort"), QString());
    if (!typed.isEmpty() && VerifyPassword(typed, AdminPassword)) {
        EnteredAdminPassword = AdminPassword;
        return true;
    }
    // Cancelling or leaving the entry empty is treated like a wrong password: the remembered entry
    // is dropped and message 510 appears.
    EnteredAdminPassword.clear();
    ShowNumberedMessage(510);
    return false;
}

// Reads the stored passwords first, so AdminPassword is filled as well, even when no start
// password is set. The user has one try; an empty entry is refused without a hash check.
bool TQVProg::CheckProgramPassword() {
    ReadInstallationPasswords();
    if (ProgramPassword.isEmpty()) return true;
    const QString typed = AskPassword(QStringLiteral("Programmkennwort"), QString());
    if (typed.isEmpty() || !VerifyPassword(typed, ProgramPassword)) {
        Ui().MessageBox(QStringLiteral("Sie haben ein ungültiges Kennwort eingegeben\n"
                                       "und dürfen das Programm nicht verwenden."),
                        ProductName);
        return false;
    }
    return true;
}

// ---- start and end -------------------------------------------------------------

bool TQVProg::HandleUpdateParameter() { return HandleUpdateParameter(QCoreApplication::arguments()); }

// Looks only at the first argument after the program name, and the case matters: "/UPDATE"
// matches, "/update" does not. Without administrator rights the argument is ignored.
bool TQVProg::HandleUpdateParameter(const QStringList& arguments) {
    if (!IsWindowsAdministrator()) return false;
    const QString first = arguments.size() > 1 ? arguments[1] : QString();
    if (!first.contains(QLatin1String("UPDATE"), Qt::CaseSensitive)) return false;
    Ui().MessageBox(QStringLiteral("Programmversion ") + ProductVersion +
                        QStringLiteral(" wurde installiert.\n\n"
                                       "Klicken Sie auf OK, um den Vorgang abzuschließen\n"
                                       "und starten Sie dann das Progamm unter Ihrem gewohnten "
                                       "Windows-Benutzerkonto neu."),
                    ProductName);
    // quit acts only on a running event loop; a caller that has not started one yet must go by the
    // true result.
    QCoreApplication::quit();
    return true;
}

// True also stands for "nothing to back up": read-only use, no open database, an administrator
// password in force or no data folder. Otherwise the result of the backup dialog is returned.
bool TQVProg::BackupOnExit() {
    if (ReadOnly || DatabaseName.isEmpty() || !AdminPassword.isEmpty()) return true;
    const QString dataFolder = GetDataFolder();
    if (dataFolder.isEmpty() || !QFileInfo(dataFolder).isDir()) return true;
    return Backups().TfrmQVDirBackupZIP_Execute(dataFolder, DatabaseName, ProductTag);
}

// ---- window placement --------------------------------------------------------

void TQVProg::SaveWindowPlacement(QWidget& form, const QString& registryKey) {
    // The object name is the name of the stored value, so a form without one cannot be saved, and
    // two forms with the same name under one key share a placement. A portable installation writes
    // nothing to the settings.
    if (Portable || form.objectName().isEmpty()) return;
    std::unique_ptr<InstallationSettings> settings;
    try {
        settings = std::make_unique<InstallationSettings>(registryKey);
    } catch (const std::invalid_argument&) {
        return;  // a key that cannot be opened is skipped
    }
    settings->WriteBinary(QString(), form.objectName(), form.saveGeometry());
}

void TQVProg::RestoreWindowPlacement(QWidget& form, const QString& registryKey) {
    if (Portable) return;
    if (!form.objectName().isEmpty()) {
        try {
            const InstallationSettings settings(registryKey);
            const QByteArray geometry = settings.ReadBinary(QString(), form.objectName());
            // With nothing stored yet, the form keeps the place it has and goes on to the clamps.
            if (!geometry.isEmpty()) form.restoreGeometry(geometry);
        } catch (const std::invalid_argument&) {
        }
    }
    // The clamps, whether or not a placement was applied.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QSize screenSize = screen->geometry().size();
    QPoint pos = form.pos();
    // On a screen 1920 wide, x = -5 and x = 2500 both become 0, while 1920 itself is still kept. x
    // and y are corrected separately.
    if (pos.x() < 0 || pos.x() > screenSize.width()) pos.setX(0);
    if (pos.y() < 0 || pos.y() > screenSize.height()) pos.setY(0);
    if (pos != form.pos()) form.move(pos);
    // A form 2000 wide on a 1920 screen moves to 0,0 and becomes 1920 wide; its height is left
    // alone.
    if (form.width() < 0 || form.width() > screenSize.width()) {
        form.move(0, 0);
        form.resize(screenSize.width(), form.height());
    }
}

// ---- on the global object ------------------------------------------------------

void ShowNumberedMessage(int number) { Global().ShowNumberedMessage(number); }

void SaveWindowPlacement(QWidget& form, const QString& registryKey) { Global().SaveWindowPlacement(form, registryKey); }

void RestoreWindowPlacement(QWidget& form, const QString& registryKey) {
    Global().RestoreWindowPlacement(form, registryKey);
}

// Only the value 1 picks the first text; 0 and also 2 or 255 give the second.
QString ChooseText(std::uint8_t flag, const QString& first, const QString& second) {
    return flag == 1 ? first : second;
}

}  // namespace kx
