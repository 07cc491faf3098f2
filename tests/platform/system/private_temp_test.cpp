#include "platform/system/private_temp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/desktop.h"
#include "support/temp_dir.h"

namespace kx {
namespace {

// Uses lstat, so a link would report its own mode and not its target's. The mask drops the file
// type but keeps the setuid, setgid and sticky bits, so a stray one fails the comparison. A failed
// call gives 0, which matches none of the expected modes.
mode_t ModeOf(const QString& path) {
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(PrivateTemp, FoldersAreOursAlone) {
    QString path;
    {
        PrivateTempDir dir;
        ASSERT_TRUE(dir.IsValid());
        path = dir.Path();
        EXPECT_TRUE(path.startsWith(PrivateTempRoot()));
        EXPECT_EQ(ModeOf(path), 0700u);
        EXPECT_EQ(ModeOf(PrivateTempRoot()), 0700u);
        // Leaves a file inside, so the folder is not empty when dir is destroyed. The file object
        // is declared later and therefore closes first.
        QFile f(dir.FilePath(QStringLiteral("x")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    // A parent folder that does not exist leaves the object invalid; it does not throw.
    EXPECT_FALSE(PrivateTempDir(QStringLiteral("/nonexistent/folder")).IsValid());
}

TEST(PrivateTemp, ExclusiveFilesNeverShareAName) {
    kxtest::TempDir tmp;
    const QString folder = QString::fromStdString(tmp.path());
    QSet<QString> names;
    for (int i = 0; i < 50; ++i) {
        int fd = -1;
        // Returns the full path and hands over an open descriptor, which the caller has to close.
        // The files stay in place, so later rounds run beside the names already taken.
        const QString name = CreateExclusiveFile(folder, QStringLiteral("probe-"), QStringLiteral(".tmp"), fd);
        ASSERT_FALSE(name.isEmpty());
        ASSERT_GE(fd, 0);
        close(fd);
        EXPECT_TRUE(name.endsWith(QStringLiteral(".tmp")));
        EXPECT_EQ(ModeOf(name), 0600u);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 50);
    // Starts at 0, a valid descriptor, so the -1 below proves that the failing call reset it.
    int fd = 0;
    EXPECT_TRUE(CreateExclusiveFile(folder + QStringLiteral("/missing"), QStringLiteral("p"), {}, fd).isEmpty());
    EXPECT_EQ(fd, -1);
}

TEST(PrivateTemp, RemovingATreeNeverFollowsLinks) {
    kxtest::TempDir tmp;
    const QString root = QString::fromStdString(tmp.path());
    QDir().mkpath(root + QStringLiteral("/outside"));
    QFile keep(root + QStringLiteral("/outside/keep"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    QDir().mkpath(root + QStringLiteral("/tree/a/b"));
    // One link to a folder lies deep in the tree and one to a file lies at its top, so both kinds
    // are met during the removal.
    ASSERT_EQ(symlink(QFile::encodeName(root + QStringLiteral("/outside")).constData(),
                      QFile::encodeName(root + QStringLiteral("/tree/a/b/dirlink")).constData()),
              0);
    ASSERT_EQ(symlink(QFile::encodeName(root + QStringLiteral("/outside/keep")).constData(),
                      QFile::encodeName(root + QStringLiteral("/tree/filelink")).constData()),
              0);
    EXPECT_TRUE(RemoveTreeNoFollow(root + QStringLiteral("/tree")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/tree")));
    // Following either link would have deleted this file.
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/outside/keep")));

    // A link given itself goes, its target stays.
    ASSERT_EQ(symlink(QFile::encodeName(root + QStringLiteral("/outside")).constData(),
                      QFile::encodeName(root + QStringLiteral("/toplink")).constData()),
              0);
    EXPECT_TRUE(RemoveTreeNoFollow(root + QStringLiteral("/toplink")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/outside/keep")));
    // A path that does not exist counts as removed.
    EXPECT_TRUE(RemoveTreeNoFollow(root + QStringLiteral("/gone")));
}

TEST(DesktopStandIns, InstallAndRestore) {
    FakeDesktopServices desktop;
    FakeTrash trash;
    FakeSoundPlayer sound;
    FakeAdminCheck admin(true);
    DesktopServices* realDesktop = &Desktop();
    {
        ScopedDesktop guard(&desktop, &trash, &sound, &admin);
        EXPECT_EQ(&Desktop(), &desktop);
        EXPECT_TRUE(Admin().IsAdministrator());
        Sound().PlayWave(QByteArray("RIFF"), true);
        // The fake records the second argument of each PlayWave call, here a single true.
        EXPECT_EQ(sound.loops, QList<bool>{true});
    }
    // Compares addresses, so the very same object has to be back and not just an equal one.
    EXPECT_EQ(&Desktop(), realDesktop);
    // Root administers the machine.
    if (geteuid() == 0) {
        EXPECT_TRUE(SystemAdminCheck().IsAdministrator());
    }
}

}  // namespace
}  // namespace kx
