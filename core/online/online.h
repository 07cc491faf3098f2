#pragma once
// The program's online services without their windows: the download server
// and its three paths, the form list, downloading and installing form
// collections, the folder prefixes of the update description and the update
// check, the help pages and the forms folder; and the main window's commands
// of the help page and the form service (InstallOnlineCommands).
//
// The server's address is the setting [Online] Downloadserver of the
// program's INI file; no address is built in, so nothing is fetched until it
// is set (the online commands then say how: NoDownloadServerText). Only
// https is fetched, plain http only from this machine
// (platform/net/downloader.h).
//
// Nothing downloaded is ever run. The update check backs the open school up
// (through the callback its caller hands in), reads the update description and tells whether a newer version exists;
// installing it is left to the system's package tools.
//
// Form collections are ZIP archives. They are unpacked only through the
// guarded ZIP reader (platform/archive/zip_archive.h): an entry with "..",
// an absolute path or a link refuses the whole archive before anything is
// written, and only the collection's file types are taken. Downloads go to
// a private temporary folder (mode 0700) that is removed afterwards.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class QWidget;

namespace kx {

class TMainCommands;
class TQVProg;

// ---- server --------------------------------------------------------------

extern const QString kFormListPath;           // "formulare/KDX1_Formularliste.txt"
extern const QString kCollectionsPath;        // "formulare/kdx/"
extern const QString kUpdateInfoPath;         // "updates/KDX1_update.inf"
extern const QString kRemoteSupportPath;      // "hilfe/fernwartung" (on the web site)

// The download server's address from the program's INI file, with a
// trailing "/"; empty when none is set.
QString DownloadServerBase(const TQVProg& prog);
// How to set the server (the INI file, its section and key).
QString NoDownloadServerText(const TQVProg& prog);
// The maker's remote-support page (the web site of the help pages); empty
// when no help address is set.
QString RemoteSupportAddress(const TQVProg& prog);

// ---- form list -----------------------------------------------------------

// One line of the form list: name shown, file name of the collection,
// ticked in advance.
struct FormListEntry {
    QString name;
    QString fileName;
    bool preTicked = false;
};

// The lines of the list (code page 1252, fields separated by ";"); empty
// lines are left out, a line with fewer fields gets empty ones.
QList<FormListEntry> ParseFormList(const QByteArray& cp1252Text);

// A collection's file name as the server may name it: a plain file name
// without folder parts, "..", leading "." or control characters.
bool IsPlainFileName(const QString& name);
// A form number: digits only (after trimming), not empty.
bool IsFormNumber(const QString& number);
// "KDX_Formulare_" + number + ".zip" for a valid number, else empty.
QString FormNumberFileName(const QString& number);

// ---- installing a collection -----------------------------------------------

enum class InstallOutcome {
    NotAnArchive,   // no ZIP archive (or unreadable): nothing installed
    WrongPassword,  // the password does not open the first entry (or none given)
    Refused,        // a bad entry or a write failure: nothing installed
    Installed,
};

struct InstallResult {
    InstallOutcome outcome = InstallOutcome::NotAnArchive;
    int files = 0;          // written into the forms folder
    bool letterhead = false;  // the school's letterhead was replaced
    QString error;          // for Refused
};

// The collection's file types, in the order they are unpacked.
const QStringList& FormCollectionMasks();

// Installs the collection from zipFile into formsFolder (created when
// missing). An encrypted first entry asks prog for the password ("Dateikennwort").
// When the archive holds "Briefkopf.xqv", "Zeugniskopf.xqv" and
// "Briefkopf.xqv" also go, without their folders, into schoolFolder (when
// one is given). Shows nothing else.
InstallResult InstallFormCollection(TQVProg& prog, const QString& zipFile, const QString& formsFolder,
                                    const QString& schoolFolder);

// Downloads the collection fileName from folderUrl into a private temporary
// folder and installs it into the forms folder (hourglass meanwhile); the
// temporary folder is removed. A download that fails, a forms folder that
// cannot be written, or a refused archive give the message naming the file;
// a wrong password gives none. True when installed.
bool DownloadFormCollection(TQVProg& prog, const QString& fileName, const QUrl& folderUrl);

// " Öffnen": installs a collection file chosen by the user. True when the
// archive was installed (and the message shown).
bool InstallFormCollectionFromFile(TQVProg& prog);

// The forms folder in the file manager, behind the administrator gate.
void OpenFormsFolderGated(TQVProg& prog);

// ---- update description ------------------------------------------------------

struct UpdateFolders {
    QString programFolder;  // the program's folder
    QString dataFolder;
    QString formsFolder;
};

// The folders of prog.
UpdateFolders UpdateFoldersOf(const TQVProg& prog);

// Replaces the folder prefixes of a path in the update description, each
// once and without regard to case: "{APP}", "{APPDIR}" (program folder),
// "{PARENTAPPDIR}" (its parent), both without trailing separator (a root
// keeps it); "{DATADIR}" (data folder) and "{TEMPLATEDIR}", "{FORMULARDIR}"
// (forms folder), both with trailing separator.
QString WebUpdateConvertPrefix(const QString& path, const UpdateFolders& folders);

// -1, 0 or 1 as version a is older, equal or newer than b ("1.36.2": the
// numbers compared one by one, missing ones count as 0).
int CompareVersions(const QString& a, const QString& b);

// The update description: [Update] Version=..., and in [Dateien] the files
// the update would replace (prefixes converted).
struct UpdateDescription {
    QString version;
    QStringList files;
};
// False when the text names no version.
bool ParseUpdateDescription(const QByteArray& text, const UpdateFolders& folders, UpdateDescription& out);

struct UpdateCheckResult {
    bool fetched = false;
    bool newer = false;
    QString installed;
    QString available;
    QStringList files;
    QString error;
};

// " Updates suchen": backupBeforeUpdate (the engine backup of the open
// school; skipped when empty), then the update description from the server;
// tells the user whether a newer version exists. Downloads no program.
UpdateCheckResult CheckForUpdates(TQVProg& prog, const std::function<void()>& backupBeforeUpdate);

// ---- help pages and the forms folder ------------------------------------------

// The help menu's four pages ("home", "help", "manual", "forms") below a base
// address: the program settings' "Hilfe"/"Basisadresse" (programIni). No
// address is built in: without the setting every page is empty, as are
// unknown page names.
QString HelpPageAddress(const QString& page, const QString& programIni);
// The same for the program: the base address from the user's own settings
// (HelpSettingsFileName), else from the program's INI file beside the
// program (a setting for every user of the installation).
QString HelpPageAddress(const QString& page, const TQVProg& prog);
// The user's own settings file, where the help address is set: the file of
// the program's settings key, or the program's INI file when portable.
QString HelpSettingsFileName(const TQVProg& prog);
// How to set the help pages' address (the user's settings file, its
// section and key).
QString NoHelpAddressText(const TQVProg& prog);
// Opens the page through the program object's OpenUrl (the desktop); without
// an address the user is told how to set it.
void OpenHelpPage(TQVProg& prog, const QString& page);

// "Formularordner öffnen": the folder (made first when missing) handed to
// the desktop as a local-file address; no command line is built. When the
// desktop cannot open it, a message names the folder.
void OpenFormsFolder(const QString& formsFolder);

// ---- the main window's commands -------------------------------------------------

// Registers the work of these controls of the main window (the registry
// applies each row's gate and after-steps):
//   btUpdates           the update window (backupBeforeUpdate before a check)
//   btFernwartung       the remote-support window
//   mnuFormularservice  the form download window
//   mnuFormularordner   the forms folder in the file manager
//   btInfo              the program information
//   btDesktopsymbol     the desktop shortcut
//   btPagerHilfe        the ribbon page "Hilfe" of window's "AdvToolBarPager",
//                       then the program information
//   mnuHomepage, mnuHilfeSeite, mnuAnleitung, mnuZusatzformulare
//                       the help pages "home", "help", "manual", "forms"
// REQUIRES: prog and window outlive the registrations.
void InstallOnlineCommands(TMainCommands& commands, TQVProg& prog, QWidget* window,
                           std::function<void()> backupBeforeUpdate);

}  // namespace kx
