/*
 * Creates uniquely named temporary folders and files and removes trees without following links.
 * PrivateTempRoot() makes one folder per process, keeps its path in g_root and registers its
 * removal at exit; PrivateTempDir makes folders below it, or below a given parent, and removes
 * them when destroyed. Failures show as empty paths or false.
 */
#include "platform/system/private_temp.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kx {

namespace {

QByteArray Bytes(const QString& path) { return QFile::encodeName(path); }

QString BaseTempFolder() {
    // A relative, missing or non-folder TMPDIR is ignored in favour of /tmp.
    if (const char* env = std::getenv("TMPDIR"); env != nullptr && env[0] == '/') {
        struct stat st;
        if (stat(env, &st) == 0 && S_ISDIR(st.st_mode)) {
            QString base = QFile::decodeName(env);
            while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
            return base;
        }
    }
    return QStringLiteral("/tmp");
}

std::string g_root;  // system bytes, with trailing "/"

void RemoveRootAtExit() {
    if (!g_root.empty()) RemoveTreeNoFollow(QFile::decodeName(QByteArray::fromStdString(g_root)));
}

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
    // With FTW_DEPTH a folder arrives as FTW_DP, after its contents, so rmdir can succeed. An
    // entry that has already vanished counts as removed; another error returns -1, which ends the
    // walk.
    const int rc = (type == FTW_DP) ? rmdir(path) : unlink(path);
    return rc == 0 || errno == ENOENT ? 0 : -1;
}

}  // namespace

QString PrivateTempRoot() {
    static std::once_flag once;
    std::call_once(once, [] {
        const QString dir = MakePrivateTempDir(BaseTempFolder(), QStringLiteral("kladdix-"));
        // A failure is final: call_once does not run again, so later calls return empty too.
        if (dir.isEmpty()) return;
        g_root = (Bytes(dir) + '/').toStdString();
        std::atexit(RemoveRootAtExit);
    });
    return g_root.empty() ? QString() : QFile::decodeName(QByteArray::fromStdString(g_root));
}

QString MakePrivateTempDir(const QString& parent, const QString& prefix) {
    if (parent.isEmpty()) return {};
    QString base = parent;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
    // mkdtemp overwrites the six X in place, so tmpl holds the real name afterwards.
    QByteArray tmpl = Bytes(base + QLatin1Char('/') + prefix) + "XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) return {};
    return QFile::decodeName(tmpl);
}

QString CreateExclusiveFile(const QString& folder, const QString& prefix, const QString& suffix, int& fd) {
    // Set before the first return, so that a failure leaves no stale descriptor with the caller.
    fd = -1;
    if (folder.isEmpty()) return {};
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
    // mkostemps finds the X by the suffix length in bytes, which can exceed its length in
    // characters.
    const QByteArray suffixBytes = Bytes(suffix);
    QByteArray tmpl = Bytes(base + QLatin1Char('/') + prefix) + "XXXXXX" + suffixBytes;
    // mkostemps opens with O_CREAT | O_EXCL and mode 0600.
    fd = mkostemps(tmpl.data(), static_cast<int>(suffixBytes.size()), O_CLOEXEC);
    if (fd < 0) return {};
    return QFile::decodeName(tmpl);
}

bool RemoveTreeNoFollow(const QString& path) {
    const QByteArray p = Bytes(path);
    struct stat st;
    // lstat looks at a link itself, so a link to a folder is unlinked below instead of walked. A
    // path that does not exist counts as success.
    if (lstat(p.constData(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlink(p.constData()) == 0;
    // FTW_PHYS: links are reported as links and never followed; FTW_DEPTH:
    // a folder after its contents.
    return nftw(p.constData(), RemoveEntry, 32, FTW_PHYS | FTW_DEPTH) == 0;
}

// When the root cannot be made, the empty parent makes MakePrivateTempDir() fail too, and
// IsValid() is false.
PrivateTempDir::PrivateTempDir(const QString& parent, const QString& prefix)
    : path_(MakePrivateTempDir(parent.isEmpty() ? PrivateTempRoot() : parent, prefix)) {}

PrivateTempDir::~PrivateTempDir() {
    // The path is empty after Release() or a failed creation; then nothing is removed.
    if (!path_.isEmpty()) RemoveTreeNoFollow(path_);
}

}  // namespace kx
