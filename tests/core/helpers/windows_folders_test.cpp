// Fixed Windows folders of other programs, found below the configured root.
#include "core/helpers/windows_folders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/system/private_temp.h"

namespace {

TEST(WindowsFoldersTest, APathLiesBelowTheRootOfTheIniFileOrTheHomeFolder) {
    kx::PrivateTempDir temp;
    const QString ini = temp.FilePath(QStringLiteral("Kladdix.ini"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The configured root ends in a slash, yet the expected paths hold a single slash where root
    // and remainder meet.
    f.write("[Ordner]\nWindowslaufwerk=/srv/laufwerk-c/\n");
    // Closing flushes the text to disk before the functions read the file by its name.
    f.close();
    struct Case {
        const char* windows;
        const char* local;
    };
    // The drive letter matches in either case, and a trailing backslash survives as a slash. Steps
    // upwards stop at the root, so "c:\\..\\..\\etc\\" stays below it as "etc/", while "." and
    // doubled separators vanish.
    const Case cases[] = {
        {"c:\\sibwin\\Bilder\\", "/srv/laufwerk-c/sibwin/Bilder/"},
        {"C:\\zeugnis\\zdaten", "/srv/laufwerk-c/zeugnis/zdaten"},
        {"c:\\..\\..\\etc\\", "/srv/laufwerk-c/etc/"},
        {"c:\\a\\.\\\\b", "/srv/laufwerk-c/a/b"},
        {"c:\\", "/srv/laufwerk-c/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx::LocalWindowsFolder(QString::fromLatin1(c.windows), ini), QString::fromLatin1(c.local)) << c.windows;
    // No INI file, or none with the setting: the home folder.
    EXPECT_EQ(kx::LocalWindowsFolder(QStringLiteral("c:\\sibwin\\Bilder\\"), QString()),
              QDir::homePath() + QStringLiteral("/sibwin/Bilder/"));
    // An INI path that does not exist is no error; it gives the home folder without a trailing
    // slash.
    EXPECT_EQ(kx::WindowsDriveRoot(temp.FilePath(QStringLiteral("fehlt.ini"))), QDir::homePath());
}

}  // namespace
