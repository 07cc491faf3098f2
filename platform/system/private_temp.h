#pragma once
// Temporary folders and files that nobody else can touch: folders are made
// with mkdtemp (mode 0700), files with O_EXCL under a unique name, and
// trees are removed without following links.
#include <QString>

namespace kx {

// This process's private temporary folder below $TMPDIR (or /tmp), made once
// on first use with mode 0700 and removed with everything in it when the
// process ends; with a trailing "/". Empty when it cannot be made.
QString PrivateTempRoot();

// Makes a new folder "<parent>/<prefix>XXXXXX" with mode 0700; its path
// (without trailing "/"), or empty on failure.
QString MakePrivateTempDir(const QString& parent, const QString& prefix);

// Creates a new file "<folder>/<prefix>XXXXXX<suffix>" with O_EXCL (mode
// 0600); returns its path and leaves the descriptor in fd (the caller closes
// it), or returns empty (fd -1) on failure.
QString CreateExclusiveFile(const QString& folder, const QString& prefix, const QString& suffix, int& fd);

// Removes a file, a link (the link, not its target) or a folder tree; links
// met inside the tree are removed as links. True when nothing is left.
bool RemoveTreeNoFollow(const QString& path);

// Owns a private temporary folder and removes it on destruction.
class PrivateTempDir {
public:
    // Made below parent, or below PrivateTempRoot() when parent is empty.
    explicit PrivateTempDir(const QString& parent = {}, const QString& prefix = QStringLiteral("tmp-"));
    ~PrivateTempDir();
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;

    bool IsValid() const { return !path_.isEmpty(); }
    // Without trailing "/".
    const QString& Path() const { return path_; }
    QString FilePath(const QString& name) const { return path_ + QLatin1Char('/') + name; }
    // Forgets the folder, so that it stays.
    void Release() { path_.clear(); }

private:
    QString path_;
};

}  // namespace kx
