/*
 * Handles paths, files, folder trees and desktop shortcuts for the rest of the program. Paths that
 * may come with backslashes go through NativePath first. Copying a file and unpacking a resource
 * both make sure of the folder and then stream through ReplaceFile, which swaps the finished file
 * in by renaming. The tree functions build on ListFilesRecursive, and CreateShellShortcut chooses
 * a folder and lets SaveShortcutFile write the text made by DesktopEntryText. Copying and
 * unpacking report failure by throwing FileError; the other functions return false or an empty
 * text, or show the user a message.
 */
#include "core/helpers/file_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/desktop.h"
#include "platform/system/private_temp.h"
#include "platform/ui/user_interface.h"

namespace kx {

namespace {

QString AppTitle() {
    const QString title = QGuiApplication::applicationDisplayName();
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

// Repeats the call because write may take fewer bytes than offered. A call interrupted by a signal
// is retried, and a result of 0 counts as failure so the loop cannot spin. The descriptor stays
// open; closing it is the caller's job.
bool WriteAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    std::size_t left = static_cast<std::size_t>(data.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes what source holds to a new file beside target (in pieces, so large
// files never sit in memory whole) and renames it over target.
bool ReplaceFile(const QString& target, QIODevice& source, QString* why) {
    const QFileInfo info(target);
    int fd = -1;
    // The temporary file has to lie in the target's own folder, because rename only works within
    // one file system.
    const QString temp = CreateExclusiveFile(info.absolutePath(), QStringLiteral(".") + info.fileName() + QLatin1Char('-'),
                                             QStringLiteral(".tmp"), fd);
    if (temp.isEmpty()) {
        if (why) *why = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    bool ok = true;
    while (ok) {
        const QByteArray piece = source.read(1 << 20);
        if (piece.isEmpty()) {
            // An empty piece means either the end or a read error; only atEnd tells them apart.
            // Without this check a half-read source would replace a good target.
            ok = source.atEnd();
            if (!ok && why) *why = source.errorString();
            break;
        }
        ok = WriteAll(fd, piece);
        if (!ok && why) *why = QString::fromLocal8Bit(strerror(errno));
    }
    // The data is forced to disk before the rename, so that after a crash the target name does not
    // point to a file whose contents were never written.
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that it runs after a failure too; its own error counts because some
    // file systems report a failed write only then.
    ok = (::close(fd) == 0) && ok;
    // The new file gets these rights whatever the old target had, since the rename puts a
    // different file under the name.
    if (ok) ::chmod(QFile::encodeName(temp).constData(), 0644);
    ok = ok && ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(info.absoluteFilePath()).constData()) == 0;
    if (!ok) {
        // A reason noted earlier, such as the source's read error, is kept; errno only fills the
        // gap for fsync, close and rename.
        if (why && why->isEmpty()) *why = QString::fromLocal8Bit(strerror(errno));
        ::unlink(QFile::encodeName(temp).constData());
    }
    return ok;
}

// Directory entries in the order a listing shows them: by name, letters
// compared without regard to case.
QStringList SortedEntries(const QDir& dir, QDir::Filters filters, const QStringList& nameFilters = {}) {
    // Leaving out "." and ".." matters for the recursion, which would otherwise enter the same
    // folder again.
    QStringList names = dir.entryList(nameFilters, filters | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Names that differ only in case can exist side by side, so an exact comparison decides
        // between them and the order stays the same from run to run.
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

// "*.*" means every name, as on Windows.
QString FileNameFilter(const QString& pattern) {
    // Taken literally, "*.*" would only match names that contain a point and miss one like
    // "README".
    return (pattern == QLatin1String("*.*") || pattern.isEmpty()) ? QStringLiteral("*") : pattern;
}

// Works character by character, so a backslash it adds is not escaped a second time. Line breaks
// must become \n or \r, because a real one would end the value and start a new line of the entry.
QString DesktopEscape(const QString& value) {
    QString out;
    for (QChar c : value) {
        switch (c.unicode()) {
            case '\\': out += QStringLiteral("\\\\"); break;
            case '\n': out += QStringLiteral("\\n"); break;
            case '\r': out += QStringLiteral("\\r"); break;
            case '\t': out += QStringLiteral("\\t"); break;
            default: out += c;
        }
    }
    return out;
}

// One argument of an Exec line: quoted, with ", `, $ and \ escaped, % doubled.
QString ExecArgument(const QString& arg) {
    QString quoted = QStringLiteral("\"");
    for (QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        // A single % in an Exec line introduces a field code such as %f, so a literal one has to
        // be written twice.
        if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

}  // namespace

// Swaps the separators and nothing else: drive letters, ".." and doubled slashes stay as they are.
QString NativePath(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

// Empty text stands for a folder with no counterpart here. Callers rely on that:
// CreateShellShortcut then falls back to the desktop, and BrowseForFolder returns the path it was
// given.
QString GetSpecialFolderPath(ShellFolder folder) {
    QStandardPaths::StandardLocation location;
    switch (folder) {
        case ShellFolder::Desktop: location = QStandardPaths::DesktopLocation; break;
        case ShellFolder::Personal: location = QStandardPaths::DocumentsLocation; break;
        // The generic location is shared by all programs and does not contain this program's name.
        case ShellFolder::AppData: location = QStandardPaths::GenericDataLocation; break;
        case ShellFolder::Programs:
        case ShellFolder::StartMenu: location = QStandardPaths::ApplicationsLocation; break;
        default: return {};
    }
    return QStandardPaths::writableLocation(location);
}

QString GetAppDataFolder() { return GetSpecialFolderPath(ShellFolder::AppData); }

QString GetMyDocumentsFolder() {
    QString folder = GetSpecialFolderPath(ShellFolder::Personal);
    if (folder.isEmpty()) folder = GetSpecialFolderPath(ShellFolder::Personal);
    return folder;
}

QString GetWindowsFolder() { return {}; }

QString GetTempDirectory() { return PrivateTempRoot(); }

// Appends "/" in spite of its name. An empty path stays empty, because a lone "/" would mean the
// root folder.
QString WithTrailingBackslash(const QString& path) {
    const QString p = NativePath(path);
    if (p.isEmpty() || p.endsWith(QLatin1Char('/'))) return p;
    return p + QLatin1Char('/');
}

QString GetParentDirectory(const QString& path) {
    const QString p = WithTrailingBackslash(path);
    // Starts left of the final slash: "/a/b/" gives "/a/". The root, or a single name without a
    // slash before it, has no parent to find and comes back with its trailing slash.
    for (qsizetype i = p.size() - 2; i >= 0; --i)
        if (p[i] == QLatin1Char('/')) return p.left(i + 1);
    return p;
}

QString JoinPath(const QString& folder, const QString& relative) {
    QString f = NativePath(folder);
    QString r = NativePath(relative);
    if (f.isEmpty()) return r;
    // The root keeps its slash here and gets its own case below, which avoids a doubled slash.
    if (f.size() > 1 && f.endsWith(QLatin1Char('/'))) f.chop(1);
    if (r.isEmpty()) return f;
    // A leading slash does not make the second part absolute: "/x" and "/y" give "/x/y".
    if (r.startsWith(QLatin1Char('/'))) r.remove(0, 1);
    if (f == QLatin1String("/")) return f + r;
    return f + QLatin1Char('/') + r;
}

bool EnsureDirectory(const QString& path) {
    if (path.isEmpty()) return false;
    const QString p = WithTrailingBackslash(path);
    QDir().mkpath(p);
    // The result of mkpath is not used; what counts is that a folder is there afterwards. One that
    // already existed is a success, a plain file of that name is not.
    return QFileInfo(p).isDir();
}

bool CanWriteToFolder(const QString& folder, bool showMessage) {
    const QString dir = NativePath(folder);
    // A missing folder gives false without the message, even when showMessage is set.
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) return false;
    int fd = -1;
    // Tries a real file instead of reading permission bits, so a read-only mount or a full disk is
    // noticed too. The probe is removed again in either case.
    const QString probe = CreateExclusiveFile(dir, QStringLiteral(".kx-probe-"), QStringLiteral(".tmp"), fd);
    bool writable = false;
    if (!probe.isEmpty()) {
        writable = WriteAll(fd, QByteArrayLiteral("[P]\r\nM=1\r\n"));
        ::close(fd);
        ::unlink(QFile::encodeName(probe).constData());
    }
    if (!writable && showMessage) {
        TaskDialogSpec spec;
        spec.title = QStringLiteral("Achtung");
        spec.instruction = QStringLiteral("Dateizugriff verweigert (ungenügende Zugriffsrechte)");
        // The content is shown as HTML, which is why the folder name is escaped before it is
        // appended.
        spec.content = QStringLiteral(
                           "Sie haben eine Funktion aufgerufen, die Dateien in einem Ordner ändern möchte, für den Sie "
                           "keine Zugriffsrechte besitzen.<br><br>Die gewünschte Änderung kann nicht durchgeführt "
                           "werden.<br><br><b>Zum Ausführen der Funktion muss das Programm von einem Administrator oder "
                           "Windowsbenutzer mit entsprechender Berechtigung gestartet werden.</b><br><br><br>") +
                       folder.toHtmlEscaped();
        spec.icon = UiIcon::Shield;
        spec.commonButtons = ubOk;
        Ui().TaskDialog(spec);
    }
    return writable;
}

QString FindFirstFileName(const QString& mask) {
    const QString m = NativePath(mask);
    const qsizetype slash = m.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : m.left(slash));
    const QString pattern = FileNameFilter(m.mid(slash + 1));
    const QStringList names =
        SortedEntries(QDir(folder), QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System, QStringList{pattern});
    // Gives the bare name without its folder, or empty text when nothing matches.
    return names.isEmpty() ? QString() : names.first();
}

// Forbidden characters are dropped, not replaced, so "Klasse 5/6: Übung" becomes "Klasse 56
// Übung", or "Klasse 56 Uebung" with transliteration. Different texts can therefore give the same
// name, and a text made only of such characters gives an empty one. Trimming comes first, so a
// space uncovered by the removal remains.
QString MakeSafeFileName(const QString& text, bool transliterate) {
    QString out = text.trimmed();
    for (const char c : {'?', '>', '|', '*', '<', ':', '\\', '/', '+'}) out.remove(QLatin1Char(c));
    if (transliterate) {
        static const struct {
            const char16_t* from;
            const char* to;
        } kPairs[] = {{u"ä", "ae"}, {u"Ä", "Ae"}, {u"ö", "oe"}, {u"Ö", "Oe"},
                      {u"ü", "ue"}, {u"Ü", "Ue"}, {u"ß", "ss"}};
        for (const auto& p : kPairs) out.replace(QString::fromUtf16(p.from), QLatin1String(p.to));
    }
    return out;
}

bool CopyFileCreatingFolder(const QString& source, const QString& target) {
    const QString to = NativePath(target);
    const QString folder = QFileInfo(to).absolutePath();
    if (!EnsureDirectory(folder)) throw FileError("cannot create the folder " + folder.toStdString());
    // The source is opened before the target is touched, so an unreadable source leaves an
    // existing target as it was.
    QFile in(NativePath(source));
    if (!in.open(QIODevice::ReadOnly))
        throw FileError("cannot read " + source.toStdString() + ": " + in.errorString().toStdString());
    QString why;
    if (!ReplaceFile(to, in, &why)) throw FileError("cannot copy to " + to.toStdString() + ": " + why.toStdString());
    return true;
}

void ListFilesRecursive(const QString& folder, const QString& mask, QStringList& list, bool relativeNames) {
    const QString base = WithTrailingBackslash(folder);
    const QString m = NativePath(mask);
    const qsizetype slash = m.lastIndexOf(QLatin1Char('/'));
    const QString relative = slash < 0 ? QString() : m.left(slash + 1);
    const QString pattern = m.mid(slash + 1);
    const QDir dir(base + relative);
    if (!dir.exists()) return;
    // Linked folders are left out, as a link to a parent folder would make the recursion endless.
    for (const QString& sub : SortedEntries(dir, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks)) {
        // Folders whose name starts with a point are skipped whole, while hidden files in other
        // folders are listed.
        if (sub.startsWith(QLatin1Char('.'))) continue;
        ListFilesRecursive(base, relative + sub + QLatin1Char('/') + pattern, list, relativeNames);
    }
    for (const QString& name :
         SortedEntries(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, {FileNameFilter(pattern)})) {
        list.prepend(relativeNames ? relative + name : base + relative + name);
    }
}

int CountFilesRecursive(const QString& folder) {
    // Needed for an empty path too, which ListFilesRecursive would take as the current folder.
    if (!QFileInfo(NativePath(folder)).isDir()) return 0;
    QStringList files;
    ListFilesRecursive(folder, QStringLiteral("*.*"), files, true);
    return static_cast<int>(files.size());
}

// Empty means that no file was listed, so a missing folder and one that holds only empty
// subfolders give true as well.
bool FolderIsEmpty(const QString& folder) { return CountFilesRecursive(folder) < 1; }

bool ClearReadOnlyFlag(const QString& file) {
    const QByteArray path = QFile::encodeName(NativePath(file));
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link is refused instead of changing the file
    // it points to.
    if (lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_mode & S_IWUSR) return true;
    // Adds the owner's write bit and keeps the other permission bits: 0444 becomes 0644.
    return ::chmod(path.constData(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool ClearReadOnlyInTree(const QString& folder) {
    QStringList files;
    ListFilesRecursive(folder, QStringLiteral("*.*"), files, false);
    bool all = true;
    // The call stands left of && so that the remaining files are still treated after one has
    // failed.
    for (const QString& f : files) all = ClearReadOnlyFlag(f) && all;
    return all;
}

bool DeleteFolderTree(const QString& folder) {
    QString path = NativePath(folder);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    if (path.isEmpty() || !QFileInfo(path).isDir()) return false;
    // The folder goes to the user's trash and is not erased.
    return UserTrash().MoveToTrash(path);
}

void SaveDataResourceToFile(const QString& resourceName, const QString& file) {
    QFile resource(QStringLiteral(":/DBDATA/") + resourceName);
    // Opened before the folder is made, so an unknown resource name leaves the disk unchanged.
    if (!resource.open(QIODevice::ReadOnly))
        throw FileError("the program holds no resource " + resourceName.toStdString());
    const QString target = NativePath(file);
    const QString folder = QFileInfo(target).absolutePath();
    if (!EnsureDirectory(folder)) throw FileError("cannot create the folder " + folder.toStdString());
    QString why;
    if (!ReplaceFile(target, resource, &why)) throw FileError("cannot write " + target.toStdString() + ": " + why.toStdString());
}

// The parameters are ignored; the desktop picks the application from the file itself.
void OpenWithShell(const QString& file, const QString& /*parameters*/) {
    const QString path = NativePath(file);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        Ui().MessageBox(QStringLiteral("Das ausgewählte Programm wurde nicht gefunden.\n\n") + file, AppTitle());
        return;
    }
    if (!Desktop().OpenUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())))
        Ui().MessageBox(QStringLiteral("Kann Program : ") + file + QStringLiteral(" nicht starten !!! "), AppTitle());
}

QString DesktopEntryText(const ShellLink& link) {
    const QFileInfo target(NativePath(link.target));
    const QString name = link.name.isEmpty() ? target.completeBaseName() : link.name;
    QString text = QStringLiteral("[Desktop Entry]\nVersion=1.0\n");
    // Only an executable file becomes an entry that starts something; a document, a folder or a
    // missing target becomes a link with a file URL.
    if (target.isFile() && target.isExecutable()) {
        text += QStringLiteral("Type=Application\n");
        // Two layers of escaping in this order: first the quoting of the Exec argument, then that
        // of the entry value. A path holding a$b becomes a\$b and then a\\$b, and a reader undoes
        // the two in reverse.
        text += QStringLiteral("Exec=") + DesktopEscape(ExecArgument(target.absoluteFilePath())) + QLatin1Char('\n');
        if (!link.workingFolder.isEmpty() && QFileInfo(NativePath(link.workingFolder)).isDir())
            text += QStringLiteral("Path=") + DesktopEscape(NativePath(link.workingFolder)) + QLatin1Char('\n');
        text += QStringLiteral("Terminal=false\n");
    } else {
        text += QStringLiteral("Type=Link\n");
        text += QStringLiteral("URL=") + DesktopEscape(QUrl::fromLocalFile(target.absoluteFilePath()).toString()) +
                QLatin1Char('\n');
    }
    text += QStringLiteral("Name=") + DesktopEscape(name) + QLatin1Char('\n');
    return text;
}

bool SaveShortcutFile(const QString& linkName, const QString& folder, const ShellLink& link) {
    const QByteArray data = DesktopEntryText(link).toUtf8();
    // Tries the plain name, then "name (1)" and "name (2)". The other names serve when a file
    // cannot be opened or written; an existing shortcut of the same name is overwritten.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString name =
            attempt == 0 ? linkName : linkName + QStringLiteral(" (%1)").arg(attempt);
        const QByteArray path = QFile::encodeName(JoinPath(folder, name + QStringLiteral(".desktop")));
        // O_NOFOLLOW makes the open fail when a symbolic link has this name, so its target is not
        // overwritten. The execute bits are there because desktops may refuse to start an entry
        // without them; the mode applies only to a newly created file.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0755);
        if (fd < 0) continue;
        bool ok = WriteAll(fd, data);
        ok = (::close(fd) == 0) && ok;
        if (ok) return true;
        ::unlink(path.constData());
    }
    return false;
}

// Writes the shortcut to the chosen place and then offers a second one on the desktop. The result
// is true when at least one of the two was written.
bool CreateShellShortcut(const QString& target, const QString& workingFolder, const QString& linkName, bool quiet,
                         int location, const QString& subfolder) {
    ShellLink link;
    link.target = target;
    if (!workingFolder.isEmpty() && QFileInfo(NativePath(workingFolder)).isDir()) link.workingFolder = workingFolder;

    // The name: given or the target's, "/" as "-", without extension.
    QString name = linkName.isEmpty() ? QFileInfo(NativePath(target)).fileName() : linkName;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Above 0 and not from 0, so a name such as ".profile" is not cut down to nothing.
    if (dot > 0) name.truncate(dot);
    link.name = name;

    QString folder;
    QString description;
    switch (location) {
        case 1: description = QStringLiteral("Quick Launch (SysTray) area"); break;
        case 2: description = QStringLiteral("SendTo menu"); break;
        case 3:
            folder = GetSpecialFolderPath(ShellFolder::StartMenu);
            description = QStringLiteral("Start Menu");
            break;
        case 4:
            folder = GetSpecialFolderPath(ShellFolder::Programs);
            description = QStringLiteral("\"Start | Programs\" menu");
            break;
        default: description = QStringLiteral("Desktop"); break;
    }
    const QString desktop = GetSpecialFolderPath(ShellFolder::Desktop);
    // Locations that set no folder, and menu folders that cannot be determined, end up on the
    // desktop.
    if (folder.isEmpty()) folder = desktop;
    if (folder.isEmpty()) {
        Ui().MessageBox(QStringLiteral("Could not determine where to create new shortcut!"), AppTitle());
        return false;
    }
    EnsureDirectory(folder);

    // Both values are filled in by one call, so a "%2" inside the name is not mistaken for a
    // placeholder.
    QString message = QStringLiteral("Added shortcut \"%1\" to the %2").arg(name, description);
    if (!subfolder.isEmpty() && (location == 0 || location == 2 || location == 4)) {
        const QString sub = JoinPath(folder, subfolder);
        // A subfolder is used only when it already exists; otherwise the shortcut goes into the
        // folder itself and the message says so.
        if (QFileInfo(sub).isDir()) {
            folder = sub;
            message += QStringLiteral(" in the subfolder \"%1\"").arg(subfolder);
        } else {
            message = QStringLiteral("\"%1\" is not a subfolder of the %2. Added the shortcut directly instead.")
                          .arg(subfolder, description);
        }
    }
    bool created = SaveShortcutFile(name, folder, link);
    if (!created) message = QStringLiteral("Could not create shortcut to ") + target;
    // quiet suppresses only the message of success; a failure is shown in any case.
    if (!created || !quiet) Ui().MessageBox(message, AppTitle());

    // The question is left out when the shortcut already lies on the desktop; the paths are
    // compared with a trailing slash so that "/d" and "/d/" count as equal. It is asked even with
    // quiet set or after a failed first try, which a desktop shortcut can still turn into success.
    if (!desktop.isEmpty() && WithTrailingBackslash(desktop) != WithTrailingBackslash(folder) &&
        Ui().Confirm(QStringLiteral("Möchten Sie auch ein Symbol auf dem Desktop einfügen?"), AppTitle())) {
        EnsureDirectory(desktop);
        const bool onDesktop = SaveShortcutFile(name, desktop, link);
        if (onDesktop) {
            created = true;
            message = QStringLiteral("Desktop shortcut to ") + target + QStringLiteral(" successfully created!");
        } else {
            message = QStringLiteral("Could not create desktop shortcut to ") + target;
        }
        if (!onDesktop || !quiet) Ui().MessageBox(message, AppTitle());
    }
    return created;
}

// Returns the given path unchanged when the root is unknown or the user chooses nothing, so a
// caller can assign the result directly. The root only provides the starting folder when path is
// not an existing one.
QString BrowseForFolder(ShellFolder root, const QString& title, const QString& path) {
    const QString rootPath = GetSpecialFolderPath(root);
    if (rootPath.isEmpty()) return path;
    const QString start = (!path.isEmpty() && QFileInfo(NativePath(path)).isDir()) ? NativePath(path) : rootPath;
    const QString chosen = Ui().ChooseFolder(title, start);
    return chosen.isEmpty() ? path : chosen;
}

}  // namespace kx
