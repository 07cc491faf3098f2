/*
 * Writes ZIP archives through libzip and unpacks them with every stored name vetted first. The
 * writer only queues files, buffers and folders; libzip does the reading and packing inside
 * Close(), and an archive not closed by then is dropped. The reader keeps one libzip handle open
 * and its methods address entries by index. Lookups, refusals and extraction turn names into paths
 * through the same SafeEntryPath, so the path that was checked is the path that is used. Both
 * extracting methods ask Refusals() first, collect a list of items and leave the disk work to
 * ExtractItems.
 */
#include "platform/archive/zip_archive.h"

#include <QDir>
#include <QHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

#include "platform/system/private_temp.h"

namespace kx {

namespace {

// Tested on the attribute value unshifted: DOS-style systems keep their attributes in the low
// bits, whereas a Unix mode sits in the upper sixteen.
constexpr std::uint32_t kWindowsReparsePoint = 0x400;

// Never returns, so the code after a failed check can rely on the condition, and a function may
// end with this call instead of a return.
[[noreturn]] void Fail(const QString& text) { throw ZipError(text.toStdString()); }

// Gives the text of the handle's last error, so it has to be called before the handle is
// discarded.
QString ArchiveError(zip_t* z) { return QString::fromUtf8(zip_strerror(z)); }

QByteArray NameBytes(const QString& name) { return name.toUtf8(); }

// Tells links, devices and the like from plain files and folders by the attributes stored for the
// entry. An entry whose attributes cannot be read counts as ordinary.
bool IsSpecial(zip_t* z, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attr) != 0) return false;
    if (opsys == ZIP_OPSYS_UNIX) {
        // The Unix mode is in the upper half: 0xA1FF0000 gives 0xA1FF, and its type bits 0xA000
        // mean a symbolic link. Type 0 means that the archive stored only permissions or nothing,
        // which is taken as a plain file.
        const mode_t type = (attr >> 16) & S_IFMT;
        return type != 0 && type != S_IFREG && type != S_IFDIR;
    }
    if (opsys == ZIP_OPSYS_DOS || opsys == ZIP_OPSYS_WINDOWS_NTFS || opsys == ZIP_OPSYS_VFAT)
        return (attr & kWindowsReparsePoint) != 0;
    return false;
}

// Permissions for a new file, still narrowed by the process's umask when it is created. A stored
// 0777 becomes 0755, and 0444 becomes 0644 because the owner's read and write bits are added.
// Without Unix permissions the result is 0644.
mode_t FileMode(zip_t* z, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX) {
        const mode_t perms = (attr >> 16) & 0777;
        if (perms != 0) return (perms & 0755) | 0600;  // never set-id, always ours to read and write
    }
    return 0644;
}

// write() may take only part of the data, so the loop goes on with the rest. An interrupted call
// is repeated; a result of 0 counts as failure, as the loop might otherwise never end.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Folders of a relative path below root, made one by one without following
// links (a part that exists as anything but a real folder is an error).
bool MakeFolders(const QByteArray& root, const QString& relative) {
    // For "a/b" the path grows to root/a and then root/a/b, each level looked at before the next
    // one is entered. The root itself is not examined; the caller vouches for it.
    QByteArray path = root;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += '/' + QFile::encodeName(part);
        struct stat st;
        // lstat and not stat: a link that points to a folder must show up as a link and be turned
        // down.
        if (lstat(path.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return false;
            continue;
        }
        if (mkdir(path.constData(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

// Builds the clean path from the parts of the name: "a\.\b//c.txt" becomes "a/b/c.txt", and
// "docs\" becomes "docs/". An empty result always means refusal, since an accepted name has at
// least one part.
QString SafeEntryPath(const QString& entryName, QString* why) {
    auto refuse = [why](const char* reason) {
        if (why) *why = QString::fromUtf8(reason);
        return QString();
    };
    QString name = entryName;
    // Has to come before the checks, which then need to know one separator only: "\\server\x" is
    // caught as absolute, and "..\x" splits into a ".." part.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty()) return refuse("leerer Name");
    if (name.startsWith(QLatin1Char('/'))) return refuse("absoluter Pfad");
    // Refused even without a separator after the colon, as in "C:x". "1:x" passes, because a drive
    // is named by a letter.
    if (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].isLetter()) return refuse("Laufwerksbuchstabe");
    if (name.contains(QChar(0))) return refuse("Steuerzeichen im Namen");
    QStringList parts;
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        // Refused and not resolved, so "a/../b" fails too although it would stay inside. Only a
        // whole part counts: "..x" is a normal name.
        if (part == QLatin1String("..")) return refuse("\"..\" im Pfad");
        parts << part;
    }
    // Names such as "./" pass the first test for emptiness but have no part left here.
    if (parts.isEmpty()) return refuse("leerer Name");
    QString out = parts.join(QLatin1Char('/'));
    // The split dropped the final separator; it is put back because callers recognise a folder
    // entry by it.
    if (name.endsWith(QLatin1Char('/'))) out += QLatin1Char('/');
    return out;
}

// ---- writing ------------------------------------------------------------

ZipWriter::ZipWriter(const QString& fileName) : fileName_(fileName) {
    int error = 0;
    zip_ = zip_open(QFile::encodeName(fileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip_ == nullptr) {
        // There is no handle to ask for the error yet, so the text comes from a temporary error
        // object. It is copied into the QString before that object is released.
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        const QString text = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        Fail(QStringLiteral("Archiv %1 kann nicht angelegt werden: %2").arg(fileName, text));
    }
}

ZipWriter::~ZipWriter() {
    // Close() sets the pointer to null, so only an archive that was never closed is discarded
    // here, without writing anything.
    if (zip_ != nullptr) zip_discard(zip_);
}

void ZipWriter::SetComment(const QString& comment) {
    const QByteArray c = comment.toUtf8();
    if (zip_set_archive_comment(zip_, c.constData(), static_cast<zip_uint16_t>(c.size())) != 0)
        Fail(QStringLiteral("Archivkommentar: %1").arg(ArchiveError(zip_)));
}

// Registers the whole file (start 0, length -1) without packing it yet: it must stay in place and
// unchanged until Close(). An entry already added under the same name is replaced.
void ZipWriter::AddFile(const QString& entryName, const QString& sourceFile) {
    zip_source_t* src = zip_source_file(zip_, QFile::encodeName(sourceFile).constData(), 0, -1);
    if (src == nullptr) Fail(QStringLiteral("%1: %2").arg(sourceFile, ArchiveError(zip_)));
    if (zip_file_add(zip_, NameBytes(entryName).constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
        // The archive takes over the source only when adding succeeds; after a failure it is still
        // ours to free.
        zip_source_free(src);
        Fail(QStringLiteral("%1: %2").arg(entryName, ArchiveError(zip_)));
    }
}

void ZipWriter::AddData(const QString& entryName, const QByteArray& data) {
    // libzip reads the buffer when the archive is closed: it gets its own copy.
    void* copy = std::malloc(static_cast<std::size_t>(data.size()) + 1);
    // The extra byte in the allocation keeps the size above zero, so null means lack of memory
    // even for empty data.
    if (copy == nullptr) Fail(QStringLiteral("%1: out of memory").arg(entryName));
    std::memcpy(copy, data.constData(), static_cast<std::size_t>(data.size()));
    // The final 1 hands the copy to the source, which frees it. From here on only the source may
    // be released, never the copy as well.
    zip_source_t* src = zip_source_buffer(zip_, copy, static_cast<zip_uint64_t>(data.size()), 1);
    if (src == nullptr) {
        std::free(copy);
        Fail(QStringLiteral("%1: %2").arg(entryName, ArchiveError(zip_)));
    }
    if (zip_file_add(zip_, NameBytes(entryName).constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
        zip_source_free(src);
        Fail(QStringLiteral("%1: %2").arg(entryName, ArchiveError(zip_)));
    }
}

void ZipWriter::AddFolder(const QString& entryName) {
    // No overwrite flag here: unlike a file, a folder name added a second time is an error.
    if (zip_dir_add(zip_, NameBytes(entryName).constData(), ZIP_FL_ENC_UTF_8) < 0)
        Fail(QStringLiteral("%1: %2").arg(entryName, ArchiveError(zip_)));
}

// With prefix "backup", the file a/b.txt below folder is stored as "backup/a/b.txt". Only files
// are collected, so empty sub-folders leave no trace in the archive.
int ZipWriter::AddByMask(const QString& folder, const QString& mask, bool recursive, const QString& prefix) {
    // As a wildcard "*.*" demands a dot and would miss a file called "README"; it is therefore
    // widened to "*".
    const QString pattern = (mask == QLatin1String("*.*") || mask.isEmpty()) ? QStringLiteral("*") : mask;
    QDir root(folder);
    QDirIterator it(folder, QStringList{pattern}, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    QStringList files;
    while (it.hasNext()) files << it.next();
    // Directory order depends on the file system; sorting gives the same entry order for the same
    // files.
    files.sort();
    QString base = prefix;
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    for (const QString& file : files) AddFile(base + root.relativeFilePath(file), file);
    return static_cast<int>(files.size());
}

// Ends the writer's life: the handle is gone afterwards, whether this succeeded or threw, and no
// other method may follow.
void ZipWriter::Close() {
    if (zip_close(zip_) != 0) {
        // A failed zip_close leaves the handle open. The text is fetched first, then the handle is
        // discarded, and the null pointer keeps the destructor from doing so again.
        const QString text = ArchiveError(zip_);
        zip_discard(zip_);
        zip_ = nullptr;
        Fail(QStringLiteral("Archiv %1 kann nicht geschrieben werden: %2").arg(fileName_, text));
    }
    zip_ = nullptr;
}

// ---- reading ------------------------------------------------------------

ZipReader::ZipReader(const QString& fileName) : fileName_(fileName) {
    int error = 0;
    zip_ = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error);
    if (zip_ == nullptr) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        const QString text = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        Fail(QStringLiteral("Archiv %1 kann nicht geöffnet werden: %2").arg(fileName, text));
    }
}

ZipReader::~ZipReader() {
    // Discarding is enough, as a reader has no changes to write back.
    if (zip_ != nullptr) zip_discard(zip_);
}

QString ZipReader::Comment() const {
    int length = 0;
    const char* c = zip_get_archive_comment(zip_, &length, ZIP_FL_ENC_GUESS);
    return c ? QString::fromUtf8(c, length) : QString();
}

QList<ZipEntryInfo> ZipReader::Entries() const {
    QList<ZipEntryInfo> out;
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        // An entry without readable data is left out, so a position in the list need not be the
        // entry's index in the archive.
        if (zip_stat_index(zip_, index, ZIP_FL_ENC_GUESS, &st) != 0) continue;
        ZipEntryInfo e;
        e.name = QString::fromUtf8(st.name);
        // 0 stands for an empty entry as well as for a size the archive does not tell.
        e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        e.isFolder = e.name.endsWith(QLatin1Char('/')) || e.name.endsWith(QLatin1Char('\\'));
        e.isLink = IsSpecial(zip_, index);
        out << e;
    }
    return out;
}

// Reads each entry to its end, because the checksum can only be judged once all data have gone
// through. An encrypted entry that cannot be opened for lack of a password is reported as damaged
// too.
bool ZipReader::Test(QString* damaged) const {
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    std::vector<char> buffer(64 * 1024);
    for (zip_int64_t i = 0; i < n; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_file_t* f = zip_fopen_index(zip_, index, 0);
        bool ok = f != nullptr;
        while (ok) {
            const zip_int64_t got = zip_fread(f, buffer.data(), buffer.size());
            if (got < 0) ok = false;
            if (got <= 0) break;
        }
        if (f != nullptr && zip_fclose(f) != 0) ok = false;
        if (!ok) {
            if (damaged) *damaged = QString::fromUtf8(zip_get_name(zip_, index, ZIP_FL_ENC_GUESS));
            return false;
        }
    }
    return true;
}

// Compares cleaned names, so "a\b.txt" finds an entry stored as "a/b.txt". Case matters, and the
// first match wins.
QByteArray ZipReader::Read(const QString& entryName) const {
    const QString wanted = SafeEntryPath(entryName);
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const QString name = QString::fromUtf8(zip_get_name(zip_, index, ZIP_FL_ENC_GUESS));
        // A refused name is cleaned to an empty string. Without the first test, a refused request
        // would match the first refused entry.
        if (wanted.isEmpty() || SafeEntryPath(name) != wanted) continue;
        zip_file_t* f = zip_fopen_index(zip_, index, 0);
        if (f == nullptr) Fail(QStringLiteral("%1: %2").arg(name, ArchiveError(zip_)));
        QByteArray data;
        std::vector<char> buffer(64 * 1024);
        zip_int64_t got = 0;
        while ((got = zip_fread(f, buffer.data(), buffer.size())) > 0) data.append(buffer.data(), got);
        const bool ok = got == 0 && zip_fclose(f) == 0;
        if (!ok) Fail(QStringLiteral("%1 ist beschädigt").arg(name));
        return data;
    }
    Fail(QStringLiteral("%1 fehlt im Archiv %2").arg(entryName, fileName_));
}

// Goes through all entries and collects every objection instead of stopping at the first. An empty
// list is the condition for both extracting methods to go on.
QStringList ZipReader::Refusals() const {
    QStringList out;
    // Two entries whose paths differ only in the case of letters would land
    // as two files here and as one elsewhere (and a folder found without
    // regard to case would take either): such an archive is refused whole.
    QHash<QString, QString> folded;
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const QString name = QString::fromUtf8(zip_get_name(zip_, index, ZIP_FL_ENC_GUESS));
        QString why;
        QString path = SafeEntryPath(name, &why);
        if (path.isEmpty()) {
            out << QStringLiteral("%1: %2").arg(name, why);
            continue;
        }
        if (IsSpecial(zip_, index)) {
            out << QStringLiteral("%1: Verknüpfung oder Sonderdatei").arg(name);
            continue;
        }
        // Without the separator, a folder "Docs/" and a file "docs" are compared as the same name.
        if (path.endsWith(QLatin1Char('/'))) path.chop(1);
        const QString key = path.toCaseFolded();
        const auto twin = folded.constFind(key);
        // The first spelling is remembered. After "Brief.txt", an entry "brief.txt" has the same
        // key but another path and is reported; an exact repetition is not reported here.
        if (twin == folded.constEnd()) {
            folded.insert(key, path);
        } else if (*twin != path) {
            out << QStringLiteral("%1: gleicher Name wie \"%2\" bis auf Groß- und Kleinschreibung").arg(name, *twin);
        }
    }
    return out;
}

namespace {

// One entry to unpack. The path has passed SafeEntryPath and carries no trailing separator; the
// folder flag holds that information instead.
struct ExtractItem {
    zip_uint64_t index;
    QString path;  // relative, "/" separators
    bool folder;
};

int ExtractItems(zip_t* zip_, const QString& targetFolder, bool overwrite, const std::vector<ExtractItem>& items);

}  // namespace

int ZipReader::ExtractAll(const QString& targetFolder, bool overwrite) const {
    // 1. Check every name before anything is written.
    const QStringList refused = Refusals();
    if (!refused.isEmpty())
        Fail(QStringLiteral("Archiv %1 wird nicht entpackt: %2").arg(fileName_, refused.join(QStringLiteral("; "))));
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    std::vector<ExtractItem> items;
    for (zip_int64_t i = 0; i < n; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        // Cannot be empty here, since Refusals() would have listed the entry.
        QString path = SafeEntryPath(QString::fromUtf8(zip_get_name(zip_, index, ZIP_FL_ENC_GUESS)));
        const bool folder = path.endsWith(QLatin1Char('/'));
        if (folder) path.chop(1);
        items.push_back({index, path, folder});
    }
    return ExtractItems(zip_, targetFolder, overwrite, items);
}

// The masks form the outer loop, so an earlier mask has precedence over the order in the archive.
// Existing files are always overwritten.
int ZipReader::ExtractMatching(const QString& targetFolder, const QStringList& masks, bool keepFolders) const {
    const QStringList refused = Refusals();
    if (!refused.isEmpty())
        Fail(QStringLiteral("Archiv %1 wird nicht entpackt: %2").arg(fileName_, refused.join(QStringLiteral("; "))));
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    std::vector<ExtractItem> items;
    QSet<zip_uint64_t> taken;
    QSet<QString> flatNames;
    for (const QString& mask : masks) {
        // The expression is anchored at both ends: "*.txt" does not match "a.txt.bak".
        const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(mask),
                                         QRegularExpression::CaseInsensitiveOption);
        for (zip_int64_t i = 0; i < n; ++i) {
            const auto index = static_cast<zip_uint64_t>(i);
            // An entry matching two masks must be listed once only; the second copy would fail
            // when its file is created.
            if (taken.contains(index)) continue;
            const QString path = SafeEntryPath(QString::fromUtf8(zip_get_name(zip_, index, ZIP_FL_ENC_GUESS)));
            if (path.endsWith(QLatin1Char('/'))) continue;
            // "a/b.txt" gives "b.txt". Without a separator lastIndexOf returns -1, and mid(0)
            // keeps the whole name.
            const QString own = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            if (!pattern.match(own).hasMatch()) continue;
            if (!keepFolders) {
                // Flattening can bring "x/Brief.txt" and "y/brief.txt" together. They count as
                // equal, and the later one is skipped without an error.
                if (flatNames.contains(own.toLower())) continue;
                flatNames.insert(own.toLower());
            }
            taken.insert(index);
            items.push_back({index, keepFolders ? path : own, false});
        }
    }
    // Returns before ExtractItems, so a search without a hit does not create the target folder.
    if (items.empty()) return 0;
    return ExtractItems(zip_, targetFolder, true, items);
}

void ZipReader::SetPassword(const QString& password) {
    const QByteArray bytes = password.toUtf8();
    // A null pointer removes a password set earlier. libzip keeps its own copy, so the local bytes
    // may go.
    zip_set_default_password(zip_, password.isEmpty() ? nullptr : bytes.constData());
}

bool ZipReader::FirstEntryEncrypted() const {
    if (zip_get_num_entries(zip_, 0) <= 0) return false;
    zip_stat_t st;
    if (zip_stat_index(zip_, 0, 0, &st) != 0) return false;
    // The method field only means something when its valid bit is set.
    return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
}

// Opening alone does not prove a password: the short check of traditional encryption can let a
// wrong one through. Only reading to the end brings the checksum into play.
bool ZipReader::FirstEntryReadable() const {
    if (zip_get_num_entries(zip_, 0) <= 0) return false;
    zip_file_t* f = zip_fopen_index(zip_, 0, 0);
    if (f == nullptr) return false;
    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    while (true) {
        const zip_int64_t got = zip_fread(f, buffer.data(), buffer.size());
        if (got < 0) ok = false;
        if (got <= 0) break;
    }
    if (zip_fclose(f) != 0) ok = false;
    return ok;
}

namespace {

// Works in two passes, unpacking everything first and moving afterwards, so that damaged data is
// found before an existing file is replaced. The items must come from an archive that Refusals()
// passed.
int ExtractItems(zip_t* zip_, const QString& targetFolder, bool overwrite, const std::vector<ExtractItem>& items) {
    using Item = ExtractItem;
    // The target itself may be reached through a link (a data folder kept
    // elsewhere); below it, no link is ever followed.
    QString target = QDir::cleanPath(QFileInfo(targetFolder).absoluteFilePath());
    // canonicalFilePath is empty for a folder that does not exist yet; the cleaned absolute path
    // then stays.
    if (const QString real = QFileInfo(target).canonicalFilePath(); !real.isEmpty()) target = real;
    const QByteArray targetBytes = QFile::encodeName(target);
    // Runs before anything is created. lstat also finds a link whose target is missing; folders
    // are skipped because they are merged.
    if (!overwrite) {
        for (const Item& item : items) {
            struct stat st;
            if (!item.folder && lstat((targetBytes + '/' + QFile::encodeName(item.path)).constData(), &st) == 0)
                Fail(QStringLiteral("%1 besteht bereits").arg(QDir(target).filePath(item.path)));
        }
    }

    // 2. Unpack into a private folder inside the target.
    const bool targetExisted = QFileInfo::exists(target);
    if (!targetExisted && !QDir().mkpath(target)) Fail(QStringLiteral("Ordner %1 kann nicht angelegt werden").arg(target));
    {
        struct stat st;
        // Links were resolved above, so what stands here must be a real folder; a plain file of
        // that name ends the extraction.
        if (lstat(targetBytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            Fail(QStringLiteral("%1 ist kein Ordner").arg(target));
    }
    // Placed inside the target because rename() cannot cross file systems.
    PrivateTempDir staging(target, QStringLiteral(".unzip-"));
    // For failures before the first move. The staging folder goes first, as rmdir removes only an
    // empty folder, and the target is removed only if this call created it.
    auto failAndClean = [&](const QString& text) {
        if (staging.IsValid()) RemoveTreeNoFollow(staging.Path());
        staging.Release();
        if (!targetExisted) QDir().rmdir(target);
        Fail(text);
    };
    if (!staging.IsValid()) failAndClean(QStringLiteral("Ordner in %1 kann nicht angelegt werden").arg(target));
    const QByteArray stageBytes = QFile::encodeName(staging.Path());
    std::vector<char> buffer(64 * 1024);
    int files = 0;
    for (const Item& item : items) {
        if (item.folder) {
            if (!MakeFolders(stageBytes, item.path)) failAndClean(QStringLiteral("%1: Ordner nicht anlegbar").arg(item.path));
            continue;
        }
        const qsizetype slash = item.path.lastIndexOf(QLatin1Char('/'));
        // A cleaned path never begins with a separator, so this is true exactly when the file has
        // a parent folder. Archives need not hold entries for their folders.
        if (slash > 0 && !MakeFolders(stageBytes, item.path.left(slash)))
            failAndClean(QStringLiteral("%1: Ordner nicht anlegbar").arg(item.path));
        const QByteArray out = stageBytes + '/' + QFile::encodeName(item.path);
        // O_EXCL makes a second entry with the same path fail instead of overwriting the first.
        const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FileMode(zip_, item.index));
        if (fd < 0) failAndClean(QStringLiteral("%1 kann nicht geschrieben werden (doppelter Name?)").arg(item.path));
        zip_file_t* f = zip_fopen_index(zip_, item.index, 0);
        bool ok = f != nullptr;
        zip_uint64_t total = 0;
        while (ok) {
            const zip_int64_t got = zip_fread(f, buffer.data(), buffer.size());
            if (got < 0) ok = false;
            if (got <= 0) break;
            total += static_cast<zip_uint64_t>(got);
            // A failed write ends the loop just as a failed read does.
            ok = WriteAll(fd, buffer.data(), static_cast<std::size_t>(got));
        }
        if (f != nullptr && zip_fclose(f) != 0) ok = false;
        zip_stat_t st;
        if (ok && zip_stat_index(zip_, item.index, 0, &st) == 0) {
            // Catches an entry that ends early or late: with 1000 bytes announced and 900 read, it
            // counts as damaged.
            if ((st.valid & ZIP_STAT_SIZE) && st.size != total) ok = false;
            if (ok && (st.valid & ZIP_STAT_MTIME)) {
                // Access and modification time both get the stored time. This has to follow the
                // last write, which would change it again; a failure is ignored, as the content is
                // complete.
                const struct timespec times[2] = {{st.mtime, 0}, {st.mtime, 0}};
                futimens(fd, times);
            }
        }
        // Some write errors only show when the file is closed, so the result counts.
        if (::close(fd) != 0) ok = false;
        if (!ok) failAndClean(QStringLiteral("%1 ist im Archiv beschädigt").arg(item.path));
        ++files;
    }

    // 3. Move into place: folders are merged, files renamed over old ones.
    for (const Item& item : items) {
        const QByteArray to = targetBytes + '/' + QFile::encodeName(item.path);
        if (item.folder) {
            // Existing folders are accepted, but a link standing where a folder belongs is refused
            // in the target as well.
            if (!MakeFolders(targetBytes, item.path)) Fail(QStringLiteral("%1: Ordner nicht anlegbar").arg(item.path));
            continue;
        }
        const qsizetype slash = item.path.lastIndexOf(QLatin1Char('/'));
        if (slash > 0 && !MakeFolders(targetBytes, item.path.left(slash)))
            Fail(QStringLiteral("%1: Ordner nicht anlegbar").arg(item.path));
        const QByteArray from = stageBytes + '/' + QFile::encodeName(item.path);
        // Replaces an old file in one step, and a link at that place is itself replaced and not
        // written through. A folder of the same name makes it fail.
        if (::rename(from.constData(), to.constData()) != 0)
            Fail(QStringLiteral("%1 kann nicht an seinen Platz gebracht werden").arg(item.path));
    }
    return files;
}

}  // namespace

}  // namespace kx
