#pragma once
// Paths, folders, files, built-in resources and the desktop shell, as free
// functions without state.
//
// Paths are native ("/" separators). A stored path in the documented form
// may still carry "\": every function here reads "\" as a separator too.
// Functions that answer true/false or a text report failure that way;
// CopyFileCreatingFolder and SaveDataResourceToFile throw FileError.
//
// Nothing here runs a program: files and folders are opened through the
// desktop (QDesktopServices), shortcuts are ".desktop" files, and folders
// are deleted by moving them to the trash (the folder itself; links inside
// are never followed).
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace kx {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Shell folders by their documented numbers.
enum class ShellFolder : int {
    Desktop = 0x00,
    Programs = 0x02,
    Personal = 0x05,  // the user's documents
    SendTo = 0x09,
    StartMenu = 0x0B,
    AppData = 0x1A,
};

// The "\" of a stored path turned into "/".
QString NativePath(const QString& path);

// The folder's path (no trailing "/"); empty when the desktop has none.
QString GetSpecialFolderPath(ShellFolder folder);
QString GetAppDataFolder();
QString GetMyDocumentsFolder();
// There is no Windows folder here: always empty.
QString GetWindowsFolder();
// This process's private temporary folder (mode 0700, removed at exit),
// with a trailing "/".
QString GetTempDirectory();

// The path with "/" appended unless it ends in a separator; empty stays empty.
QString WithTrailingBackslash(const QString& path);
// The path with a trailing separator, cut after the last separator before its
// final character: "/a/b" -> "/a/", "/a" -> "/", "/" -> "/", "C:\a\b" ->
// "C:/a/", "C:\" -> "C:/".
QString GetParentDirectory(const QString& path);
// folder (without trailing separator) + "/" + relative (without leading
// separator); an empty folder gives the relative path, an empty relative
// path the folder without its trailing separator.
QString JoinPath(const QString& folder, const QString& relative);
// Creates the folder tree; false for an empty path or when the folder does
// not exist afterwards.
bool EnsureDirectory(const QString& path);
// Whether a file can be created in the folder (probed with a new file of a
// unique name, removed again). false without a message for a missing
// folder; for a folder that refuses, with showMessage, the "Achtung" task
// dialog naming the folder.
bool CanWriteToFolder(const QString& folder, bool showMessage);
// The name, as stored, of the first entry (by name) that matches the mask
// ("folder/*.kxr", "folder/NAME.TXT"), letters compared without regard to
// case; empty when none matches.
QString FindFirstFileName(const QString& mask);
// Trimmed, without ? > | * < : \ / +; with transliterate, ä Ä ö Ö ü Ü ß
// become ae Ae oe Oe ue Ue ss.
QString MakeSafeFileName(const QString& text, bool transliterate);
// Creates the target's folder and copies the file (a new file beside the
// target, renamed over it when complete). Throws FileError.
bool CopyFileCreatingFolder(const QString& source, const QString& target);
// Files in the tree (ListFilesRecursive with "*.*"); 0 for a missing folder.
int CountFilesRecursive(const QString& folder);
// No file in the tree (empty sub-folders do not count); true when missing.
bool FolderIsEmpty(const QString& folder);
// Gives the owner write permission when it lacks it; true when the file is
// writable afterwards, false for a missing file or a failure.
bool ClearReadOnlyFlag(const QString& file);
// ClearReadOnlyFlag for every file of the tree; true when all succeeded.
bool ClearReadOnlyInTree(const QString& folder);
// Moves the folder to the trash; false when it does not exist (the trash is
// not asked) or the trash refused.
bool DeleteFolderTree(const QString& folder);
// Lists the files matching mask in the tree below folder; the mask may carry
// a relative folder part ("Sub/*.txt"). Folders whose names start with "."
// and links are skipped. Sub-folders are listed first, then the folder's own
// files; each name is inserted at the top of list, so the folder's own files
// come first, the last-found (deepest) last. Names are relative to folder
// (relativeNames) or full paths.
void ListFilesRecursive(const QString& folder, const QString& mask, QStringList& list, bool relativeNames);
// Writes the built-in resource ":/DBDATA/<name>" to file (folder created,
// file replaced in one step). Throws FileError.
void SaveDataResourceToFile(const QString& resourceName, const QString& file);
// Opens the file or folder with the user's program for it; a missing file
// and a refusal are told in a message box. Parameters cannot be handed to
// the program (nothing is started by command line); they are ignored.
void OpenWithShell(const QString& file, const QString& parameters);

// What a shortcut starts.
struct ShellLink {
    QString target;         // program or document
    QString workingFolder;  // empty: none
    QString name;           // shown name; empty: the file name
};
// The ".desktop" text of the link.
QString DesktopEntryText(const ShellLink& link);
// Saves the link as "<linkName>.desktop" in the folder, or under
// "<linkName> (1).desktop", "<linkName> (2).desktop" when a name cannot be
// written (never through a link); true when one was saved.
bool SaveShortcutFile(const QString& linkName, const QString& folder, const ShellLink& link);
// Shortcut to target: location 0 desktop, 1 quick launch, 2 send-to menu,
// 3 start menu, 4 programs menu (the last two are the desktop's applications
// menu; 1 and 2 have no folder here and fall back to the desktop). See the
// source for the messages and the question about an extra desktop icon.
bool CreateShellShortcut(const QString& target, const QString& workingFolder, const QString& linkName, bool quiet,
                         int location, const QString& subfolder);
// The folder chooser starting in the special folder; the chosen path, or path
// unchanged when cancelled or the special folder is unknown.
QString BrowseForFolder(ShellFolder root, const QString& title, const QString& path);

}  // namespace kx
