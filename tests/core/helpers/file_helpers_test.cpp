/*
 * Checks the path, folder, copy, trash and shortcut helpers against real files, comparing both
 * their results and what they leave on disk. Path tests work on plain strings, while the others
 * run on a fixture that supplies a temporary folder and a scripted user interface. Where a helper
 * may talk to the user, the test first queues the answers together with the expected texts, then
 * calls the helper, and last looks at the recorded calls or at the number of answers still
 * pending. Opening files and one trash case go through fake desktop services that a scope guard
 * installs, so the guard has to be alive during the call.
 */
#include "core/helpers/file_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/desktop.h"
#include "support_app/scripted_ui_services.h"
#include "support/temp_dir.h"

namespace kx {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Creates the parent folders first, because QFile::open does not create them. WriteOnly truncates,
// so a second call on the same path replaces the old content. A failed ASSERT returns from this
// helper but not from the calling test, which goes on running.
void Touch(const QString& path, const QByteArray& data = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// Gives an empty array for a file that cannot be opened, so comparing with non-empty bytes also
// proves that the file exists. A missing file and an empty one look the same here.
QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class FileHelpers : public ::testing::Test {
protected:
    // The shortcut tests work on the desktop and the programs menu of the
    // run's HOME: each test starts with neither and leaves neither behind,
    // so that no later test (of this run or of another in the same HOME)
    // meets their sub-folders or blocked names.
    void SetUp() override { ResetShellFolders(); }
    void TearDown() override { ResetShellFolders(); }
    static void ResetShellFolders() {
        for (ShellFolder f : {ShellFolder::Desktop, ShellFolder::Programs}) {
            const QString folder = GetSpecialFolderPath(f);
            // Never the HOME itself (where a system has no desktop folder).
            if (!folder.isEmpty() && QDir(folder) != QDir(QDir::homePath())) {
                // No type check is needed: remove fails on a directory and leaves it for
                // removeRecursively, and a path that does not exist is left as it is. The results
                // are ignored because a missing folder is the normal case.
                QFile::remove(folder);  // a file where the folder belongs
                QDir(folder).removeRecursively();
            }
        }
    }

    // Must stay declared before root, whose initializer reads tmp.path(); members are initialized
    // in declaration order.
    kxtest::TempDir tmp;
    QString root = Q(tmp.path());
    // Declared before uiGuard, which is bound to it. Destruction runs in reverse, so the guard is
    // gone before the object it refers to.
    ScriptedUiServices ui;
    ScopedUiServices uiGuard{ui};
};

// ---- paths and names --------------------------------------------------------

TEST(FileHelperPaths, PathTable) {
    // Column b matters for JoinPath alone. Backslashes in the input come out as forward slashes,
    // and a parent keeps its trailing slash: "/a/b/" gives "/a/". The root is its own parent.
    // JoinPath puts one slash at the seam, so "C:\a\" and "\b" give "C:/a/b", and an empty second
    // part drops the trailing slash of "/a/" but not that of "/".
    const struct {
        const char* function;
        const char* a;
        const char* b;
        const char* expected;
    } cases[] = {
        {"WithTrailingBackslash", "C:\\Daten\\", "", "C:/Daten/"},
        {"WithTrailingBackslash", "", "", ""},
        {"WithTrailingBackslash", "/home/a", "", "/home/a/"},
        {"WithTrailingBackslash", "/home/a/", "", "/home/a/"},
        {"GetParentDirectory", "C:\\a\\b", "", "C:/a/"},
        {"GetParentDirectory", "C:\\", "", "C:/"},
        {"GetParentDirectory", "/a/b", "", "/a/"},
        {"GetParentDirectory", "/a/b/", "", "/a/"},
        {"GetParentDirectory", "/a", "", "/"},
        {"GetParentDirectory", "/", "", "/"},
        {"GetParentDirectory", "Daten\\Schule", "", "Daten/"},
        {"JoinPath", "C:\\a\\", "\\b", "C:/a/b"},
        {"JoinPath", "/a/", "/b", "/a/b"},
        {"JoinPath", "/a", "b/c", "/a/b/c"},
        {"JoinPath", "", "Sub\\x.txt", "Sub/x.txt"},
        {"JoinPath", "/a/", "", "/a"},
        {"JoinPath", "/", "b", "/b"},
        {"JoinPath", "/", "", "/"},
    };
    for (const auto& c : cases) {
        const QString a = QString::fromLatin1(c.a), b = QString::fromLatin1(c.b);
        QString got;
        const std::string f = c.function;
        // A row naming neither of the first two functions runs JoinPath, so a further helper in
        // the table needs its own branch here.
        if (f == "WithTrailingBackslash") got = WithTrailingBackslash(a);
        else if (f == "GetParentDirectory") got = GetParentDirectory(a);
        else got = JoinPath(a, b);
        EXPECT_EQ(got.toStdString(), c.expected) << f << "(\"" << c.a << "\", \"" << c.b << "\")";
    }
}

TEST(FileHelperPaths, MakeSafeFileNameBothWays) {
    // Both modes drop the forbidden characters and the outer blanks, and the plus sign goes too:
    // "5+6?" becomes "56". The second mode also spells out umlauts, as in "Straße" to "Strasse". A
    // text made up of forbidden characters and blanks ends up empty, so callers have to expect an
    // empty name.
    const struct {
        const char16_t* text;
        const char16_t* plain;
        const char16_t* transliterated;
    } cases[] = {
        {u"  Müller/Meier: 5+6?  ", u"MüllerMeier 56", u"MuellerMeier 56"},
        {u"a<b>c|d*e\\f", u"abcdef", u"abcdef"},
        {u"Äpfel Öl Übung Straße", u"Äpfel Öl Übung Straße", u"Aepfel Oel Uebung Strasse"},
        {u" ?*: ", u"", u""},
        {u"Klasse 5a", u"Klasse 5a", u"Klasse 5a"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(MakeSafeFileName(text, false), QString::fromUtf16(c.plain)) << text.toStdString();
        EXPECT_EQ(MakeSafeFileName(text, true), QString::fromUtf16(c.transliterated)) << text.toStdString();
    }
}

TEST(FileHelperPaths, SpecialFoldersLieInTheUsersHome) {
    const QString home = QDir::homePath();
    EXPECT_TRUE(GetAppDataFolder().startsWith(home)) << GetAppDataFolder().toStdString();
    EXPECT_EQ(GetMyDocumentsFolder(), home + QStringLiteral("/Documents"));
    // The send-to and Windows folders have no counterpart here, and an empty string is the agreed
    // answer for that.
    EXPECT_EQ(GetSpecialFolderPath(ShellFolder::SendTo), QString());
    EXPECT_EQ(GetWindowsFolder(), QString());
    const QString temp = GetTempDirectory();
    ASSERT_TRUE(temp.endsWith(QLatin1Char('/')));
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(temp).constData(), &st), 0);
    // The mask removes the file type bits from st_mode, so a directory open to its owner alone
    // compares equal to 0700. The next check adds that this owner is the effective user of the
    // process.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
}

// ---- folders and listing ----------------------------------------------------

TEST_F(FileHelpers, ListingOrderOfASmallTree) {
    for (const char* f : {"b.txt", "a.txt", "x.dat", ".dotfile", "Sub/c.txt", "Sub/Deep/d.txt", "Zed/e.txt",
                          ".hidden/h.txt"})
        Touch(root + QLatin1Char('/') + QLatin1String(f));
    // A link to a folder inside the same tree: a walk that followed it would report c.txt and
    // Deep/d.txt a second time.
    ASSERT_EQ(symlink((tmp.path() + "/Sub").c_str(), (tmp.path() + "/Link").c_str()), 0);

    QStringList list{QStringLiteral("kept")};
    // With true the paths are relative to the root, and the new entries come before those already
    // in the list. The expected order is what results when sub-folders are walked before files,
    // both by name, and each hit goes to the front: d.txt first, then c.txt, e.txt, a.txt and
    // finally b.txt, which therefore leads the list.
    ListFilesRecursive(root, QStringLiteral("*.txt"), list, true);
    EXPECT_EQ(list, (QStringList{"b.txt", "a.txt", "Zed/e.txt", "Sub/c.txt", "Sub/Deep/d.txt", "kept"}));

    QStringList sub;
    // The mask may carry a folder part, even with a backslash, and the search still descends below
    // that folder. With false the paths are absolute, and the trailing slash of the root is not
    // doubled.
    ListFilesRecursive(root + QLatin1Char('/'), QStringLiteral("Sub\\*.txt"), sub, false);
    EXPECT_EQ(sub, (QStringList{root + "/Sub/c.txt", root + "/Sub/Deep/d.txt"}));

    QStringList upper;
    // Masks ignore case: the same five .txt files match "*.TXT".
    ListFilesRecursive(root, QStringLiteral("*.TXT"), upper, true);
    EXPECT_EQ(upper.size(), 5);

    // Every file, hidden ones included; dot-folders and links are left out.
    EXPECT_EQ(CountFilesRecursive(root), 7);
}

TEST_F(FileHelpers, EmptinessCountsFilesOnly) {
    // A missing folder counts as empty and holds zero files, so callers get no separate sign that
    // it does not exist.
    EXPECT_TRUE(FolderIsEmpty(root + QStringLiteral("/missing")));
    EXPECT_EQ(CountFilesRecursive(root + QStringLiteral("/missing")), 0);
    QDir().mkpath(root + QStringLiteral("/f/a/b"));
    QDir().mkpath(root + QStringLiteral("/f/c"));
    // Three nested folders without a file are still empty; a single file two levels down changes
    // the answer.
    EXPECT_TRUE(FolderIsEmpty(root + QStringLiteral("/f")));
    Touch(root + QStringLiteral("/f/a/b/file"));
    EXPECT_FALSE(FolderIsEmpty(root + QStringLiteral("\\f")));
}

TEST_F(FileHelpers, EnsureDirectoryBuildsTheTree) {
    // An empty path is refused, while an existing plain file in the middle of the path, as below,
    // makes the call fail instead of being replaced.
    EXPECT_FALSE(EnsureDirectory(QString()));
    EXPECT_TRUE(EnsureDirectory(root + QStringLiteral("\\x\\y\\z")));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/x/y/z")).isDir());
    Touch(root + QStringLiteral("/plain"));
    EXPECT_FALSE(EnsureDirectory(root + QStringLiteral("/plain/sub")));
}

TEST_F(FileHelpers, FindFirstFileNameGivesTheStoredName) {
    for (const char* f : {"b.txt", "A.TXT", "c.dat"}) Touch(root + QStringLiteral("/d/") + QLatin1String(f));
    // The result is the bare name as spelled on disk, not as spelled in the mask: "B.TXT" finds
    // "b.txt". Among several hits the first by name wins, so "*.txt" gives "A.TXT" although b.txt
    // was created earlier. No hit and a missing folder both give an empty string.
    const struct {
        const char* mask;
        const char* name;
    } cases[] = {
        {"/d/*.txt", "A.TXT"}, {"/d/B.TXT", "b.txt"}, {"\\d\\*.dat", "c.dat"}, {"/d/*.*", "A.TXT"},
        {"/d/*.xls", ""},      {"/missing/*.*", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindFirstFileName(root + QLatin1String(c.mask)).toStdString(), c.name) << c.mask;
}

TEST_F(FileHelpers, CanWriteToFolderProbesWithoutLeavingAFile) {
    // A missing folder: false, and no dialog (the stand-in refuses any).
    EXPECT_FALSE(CanWriteToFolder(root + QStringLiteral("/missing"), true));
    // A file that was there before the probe has to survive it byte for byte, and the listing
    // below includes hidden entries so that a leftover probe file would show up.
    Touch(root + QStringLiteral("/test.tmp"), "[Mine]\r\nKeep=1\r\n");
    EXPECT_TRUE(CanWriteToFolder(root, true));
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("test.tmp")});
    EXPECT_EQ(Contents(root + QStringLiteral("/test.tmp")), QByteArray("[Mine]\r\nKeep=1\r\n"));
    EXPECT_TRUE(ui.Calls().empty());
}

TEST_F(FileHelpers, CanWriteToFolderTellsWhyItRefuses) {
    // /proc takes no new files, not even from root.
    if (!QFileInfo(QStringLiteral("/proc")).isDir()) GTEST_SKIP() << "no /proc";
    ui.AnswerTaskDialog(mrOk, QStringLiteral("Dateizugriff verweigert (ungenügende Zugriffsrechte)"));
    EXPECT_FALSE(CanWriteToFolder(QStringLiteral("/proc"), true));
    // Has to be an ASSERT, since the next line indexes the first recorded call.
    ASSERT_EQ(ui.Calls().size(), 1u);
    const UiCall& call = ui.Calls()[0];
    EXPECT_EQ(call.caption, QStringLiteral("Achtung"));
    EXPECT_EQ(call.icon, UiIcon::Shield);
    EXPECT_TRUE(call.content.endsWith(QStringLiteral("gestartet werden.</b><br><br><br>/proc")))
        << call.content.toStdString();
    // The second argument decides about the dialog alone: with false the refusal is the same, but
    // the call count stays at 1.
    EXPECT_FALSE(CanWriteToFolder(QStringLiteral("/proc"), false));
    EXPECT_EQ(ui.Calls().size(), 1u);
}

TEST_F(FileHelpers, ClearReadOnlyFlags) {
    const QString a = root + QStringLiteral("/t/a"), b = root + QStringLiteral("/t/s/b");
    Touch(a);
    Touch(b);
    // The two modes differ on purpose: 0444 lets everyone read and 0400 just the owner, so the
    // last check can tell whether more than the owner's write bit was added.
    chmod(QFile::encodeName(a).constData(), 0444);
    chmod(QFile::encodeName(b).constData(), 0400);
    EXPECT_FALSE(ClearReadOnlyFlag(root + QStringLiteral("/t/missing")));
    EXPECT_TRUE(ClearReadOnlyFlag(a));
    // Looks at the permission bit itself rather than at isWritable, which would be true for root
    // even on a read-only file.
    EXPECT_TRUE(QFileInfo(a).permission(QFileDevice::WriteOwner));
    EXPECT_TRUE(ClearReadOnlyFlag(a));  // already writable
    chmod(QFile::encodeName(a).constData(), 0444);
    // File b lies one folder deeper than a, so this covers the descent as well. Its mode goes from
    // 0400 to owner read and write, and group read stays off.
    EXPECT_TRUE(ClearReadOnlyInTree(root + QStringLiteral("/t")));
    EXPECT_TRUE(QFileInfo(a).permission(QFileDevice::WriteOwner));
    EXPECT_TRUE(QFileInfo(b).permission(QFileDevice::WriteOwner));
    EXPECT_FALSE(QFileInfo(b).permission(QFileDevice::ReadGroup));  // nothing else granted
}

TEST_F(FileHelpers, DeleteFolderTreeGoesToTheTrashWithoutFollowingLinks) {
    FakeTrash fake;
    {
        // The block limits the guard's lifetime: the fake trash serves the missing folder alone,
        // for which nothing may be handed over.
        ScopedDesktop guard(nullptr, &fake, nullptr, nullptr);
        EXPECT_FALSE(DeleteFolderTree(root + QStringLiteral("/missing")));
        EXPECT_TRUE(fake.trashed.isEmpty());
    }
    // The real trash, in the test's own HOME.
    const QString outside = root + QStringLiteral("/outside/keep.txt");
    Touch(outside, "precious");
    Touch(root + QStringLiteral("/doomed/sub/file.txt"));
    // The link inside the doomed folder leads to a folder outside it. If the deletion followed it,
    // keep.txt would be lost, which the content check after the call would reveal.
    ASSERT_EQ(symlink(QFile::encodeName(root + QStringLiteral("/outside")).constData(),
                      QFile::encodeName(root + QStringLiteral("/doomed/sub/link")).constData()),
              0);
    // The trailing slash must not get in the way: the folder still arrives in the trash under its
    // own name, with its sub-folders intact.
    ASSERT_TRUE(DeleteFolderTree(root + QStringLiteral("/doomed/")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/doomed")));
    EXPECT_EQ(Contents(outside), QByteArray("precious"));
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
    EXPECT_TRUE(QFileInfo(trash + QStringLiteral("/doomed/sub/file.txt")).isFile());
}

// ---- copying and resources --------------------------------------------------

TEST_F(FileHelpers, CopyFileCreatesTheFolderAndReplacesTheTarget) {
    const QString src = root + QStringLiteral("/src.bin");
    // The explicit length is needed because the data starts with a zero byte; without it
    // QByteArray would stop there and be empty. Two control bytes and four letters make 6.
    Touch(src, QByteArray("\x00\x01zwei", 6));
    const QString target = root + QStringLiteral("/a/b/target.bin");
    EXPECT_TRUE(CopyFileCreatingFolder(src, target));
    EXPECT_EQ(Contents(target), QByteArray("\x00\x01zwei", 6));
    // The new content is shorter, 3 bytes after 6, so a target that was overwritten without being
    // truncated would keep an old tail and fail the comparison.
    Touch(src, "neu");
    EXPECT_TRUE(CopyFileCreatingFolder(src, target));
    EXPECT_EQ(Contents(target), QByteArray("neu"));

    // A missing source throws instead of returning false. The existing target keeps its content,
    // and no partial or temporary file, hidden or not, stays beside it.
    EXPECT_THROW(CopyFileCreatingFolder(root + QStringLiteral("/none"), target), FileError);
    EXPECT_EQ(Contents(target), QByteArray("neu"));
    EXPECT_EQ(QDir(root + QStringLiteral("/a/b")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("target.bin")});
}

TEST_F(FileHelpers, SaveDataResourceWritesTheBuiltInBytes) {
    const QString target = root + QStringLiteral("\\neu\\Probe.zip");
    // The target has backslashes and a folder that does not exist yet, and the file must still
    // appear at the slash form of the path. The resource holds a zero byte, hence the length of 21
    // in the comparison.
    SaveDataResourceToFile(QStringLiteral("ZIP_Probe"), target);
    EXPECT_EQ(Contents(root + QStringLiteral("/neu/Probe.zip")), QByteArray("Probe\x00\x01\xff Musterdaten\n", 21));
    // An unknown resource name throws, and no empty target file is left behind.
    EXPECT_THROW(SaveDataResourceToFile(QStringLiteral("ZIP_Fehlt"), root + QStringLiteral("/x/y.zip")), FileError);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/x/y.zip")));
}

// ---- the shell ---------------------------------------------------------------

TEST_F(FileHelpers, OpenWithShellHandsTheFileToTheDesktop) {
    FakeDesktopServices desktop;
    ScopedDesktop guard(&desktop, nullptr, nullptr, nullptr);
    const QString missing = root + QStringLiteral("/fehlt.pdf");
    // The answer is queued with the full expected text, path included. The missing file is
    // reported to the user and the desktop is not asked to open anything.
    ui.AnswerMessage(mrOk, QStringLiteral("Das ausgewählte Programm wurde nicht gefunden.\n\n") + missing);
    OpenWithShell(missing, QString());
    EXPECT_TRUE(desktop.opened.isEmpty());

    // Blanks, a semicolon and a tilde in the name have to reach the desktop as parts of one file
    // URL, not as pieces of a command line. The parameters given in the call leave no trace in
    // that URL.
    const QString file = root + QStringLiteral("/Brief; rm -rf ~.pdf");
    Touch(file);
    OpenWithShell(file, QStringLiteral("/n,/e"));
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(file));

    desktop.succeed = false;
    ui.AnswerMessage(mrOk, QStringLiteral("Kann Program : ") + file + QStringLiteral(" nicht starten !!! "));
    OpenWithShell(file, QString());
    // Zero pending answers proves that both messages, for the missing file and for the failed
    // start, were really shown.
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(FileHelpers, BrowseForFolderKeepsThePathWhenCancelled) {
    // Answers are used up in order: the first dialog returns a folder, and the empty string stands
    // for a cancelled one, after which the path passed in comes back unchanged.
    ui.AnswerFolder(root + QStringLiteral("/chosen")).AnswerFolder(QString());
    EXPECT_EQ(BrowseForFolder(ShellFolder::Personal, QStringLiteral("Ordner"), QStringLiteral("/alt")),
              root + QStringLiteral("/chosen"));
    EXPECT_EQ(BrowseForFolder(ShellFolder::Personal, QStringLiteral("Ordner"), QStringLiteral("/alt")),
              QStringLiteral("/alt"));
    EXPECT_EQ(ui.Calls()[0].folder, GetMyDocumentsFolder());
    // A root the desktop does not know: no dialog at all.
    EXPECT_EQ(BrowseForFolder(ShellFolder::SendTo, QStringLiteral("Ordner"), QStringLiteral("/alt")),
              QStringLiteral("/alt"));
    EXPECT_EQ(ui.Calls().size(), 2u);
}

TEST_F(FileHelpers, ShortcutIsSavedAsOneWhenThePlainNameIsTaken) {
    ShellLink link;
    link.target = QStringLiteral("/opt/kladdix/kladdix");
    // A folder of the plain name: it cannot be written.
    QDir().mkpath(root + QStringLiteral("/Kladdix.desktop"));
    ASSERT_TRUE(SaveShortcutFile(QStringLiteral("Kladdix"), root, link));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Kladdix (1).desktop")).isFile());

    // A link in the way is not written through.
    const QString victim = root + QStringLiteral("/victim");
    Touch(victim, "unchanged");
    ASSERT_EQ(symlink(QFile::encodeName(victim).constData(),
                      QFile::encodeName(root + QStringLiteral("/Other.desktop")).constData()),
              0);
    // The link occupies the name just as the folder did above, so the shortcut moves on to "(1)"
    // and the file behind the link stays as it was.
    ASSERT_TRUE(SaveShortcutFile(QStringLiteral("Other"), root, link));
    EXPECT_EQ(Contents(victim), QByteArray("unchanged"));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Other (1).desktop")).isFile());

    // With the plain name and the numbers 1 and 2 all taken by folders the attempts are used up,
    // and the call returns false rather than counting further.
    QDir().mkpath(root + QStringLiteral("/Full.desktop"));
    QDir().mkpath(root + QStringLiteral("/Full (1).desktop"));
    QDir().mkpath(root + QStringLiteral("/Full (2).desktop"));
    EXPECT_FALSE(SaveShortcutFile(QStringLiteral("Full"), root, link));
}

TEST_F(FileHelpers, DesktopEntryQuotesTheProgramAndKeepsNamesOnOneLine) {
    const QString program = root + QStringLiteral("/my $HOME \"x\"/run`me`");
    Touch(program);
    // The executable bit marks this target as a program with an Exec line; Brief.txt further down
    // is created without it and turns into a link entry.
    chmod(QFile::encodeName(program).constData(), 0755);
    ShellLink link;
    link.target = program;
    link.workingFolder = root;
    // Written raw, the line break would start a second Exec key. It has to come out as a backslash
    // followed by n, which keeps the whole text in the Name line and leaves one Exec line.
    link.name = QStringLiteral("Evil\nExec=/bin/false");
    const QStringList lines = DesktopEntryText(link).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Exec="))).size(), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("Name=Evil\\nExec=/bin/false")));
    // Two escaping steps add up: quoting turns $ into \$, and the string form doubles that
    // backslash, so the file holds \\$HOME. The C++ literal below doubles them once more, hence
    // four in the source.
    const QString exec = lines.filter(QRegularExpression(QStringLiteral("^Exec="))).first();
    // Quoted, with " ` $ \ escaped, and the backslashes of the string form doubled.
    EXPECT_EQ(exec, QStringLiteral("Exec=\"") + root + QStringLiteral("/my \\\\$HOME \\\\\"x\\\\\"/run\\\\`me\\\\`\""));
    EXPECT_TRUE(lines.contains(QStringLiteral("Path=") + root));

    // A document becomes a link to its URL.
    link.target = root + QStringLiteral("/Brief.txt");
    Touch(link.target);
    EXPECT_TRUE(DesktopEntryText(link).contains(QStringLiteral("Type=Link\nURL=file://")));
}

TEST_F(FileHelpers, CreateShellShortcutMessagesAndTheDesktopQuestion) {
    const QString desktop = GetSpecialFolderPath(ShellFolder::Desktop);
    const QString menu = GetSpecialFolderPath(ShellFolder::Programs);
    QDir(desktop).removeRecursively();
    QDir(menu).removeRecursively();

    // Desktop, quiet: no message, no question; the name loses its extension.
    EXPECT_TRUE(CreateShellShortcut(QStringLiteral("/opt/kx/kladdix.bin"), QString(), QString(), true, 0, QString()));
    EXPECT_TRUE(QFileInfo(desktop + QStringLiteral("/kladdix.desktop")).isFile());
    EXPECT_TRUE(ui.Calls().empty());

    // Programs menu, a missing sub-folder, not quiet; then Yes to the desktop icon.
    ui.AnswerMessage(mrOk,
                     QStringLiteral("\"Quivel Software\" is not a subfolder of the \"Start | Programs\" menu. Added the "
                                    "shortcut directly instead."))
        .AnswerConfirm(true, QStringLiteral("Möchten Sie auch ein Symbol auf dem Desktop einfügen?"))
        .AnswerMessage(mrOk, QStringLiteral("Desktop shortcut to /opt/kx/kladdix successfully created!"));
    // The slash in the name becomes a dash, since it would otherwise be read as a folder
    // separator. Both copies, in the menu and on the desktop, get the same changed name.
    EXPECT_TRUE(CreateShellShortcut(QStringLiteral("/opt/kx/kladdix"), QString(), QStringLiteral("QVS/Kladdix"), false,
                                    4, QStringLiteral("Quivel Software")));
    EXPECT_TRUE(QFileInfo(menu + QStringLiteral("/QVS-Kladdix.desktop")).isFile());
    EXPECT_TRUE(QFileInfo(desktop + QStringLiteral("/QVS-Kladdix.desktop")).isFile());
    EXPECT_EQ(ui.PendingAnswers(), 0u);

    // Desktop with an existing sub-folder: saved there, No to the extra icon.
    QDir().mkpath(desktop + QStringLiteral("/Quivel Software"));
    // The sub-folder exists this time, so the message confirms it instead of reporting a fallback.
    // After the No, nothing may appear directly on the desktop.
    ui.AnswerMessage(mrOk, QStringLiteral("Added shortcut \"Kladdix\" to the Desktop in the subfolder \"Quivel Software\""))
        .AnswerConfirm(false);
    EXPECT_TRUE(CreateShellShortcut(QStringLiteral("/opt/kx/kladdix"), QString(), QStringLiteral("Kladdix"), false, 0,
                                    QStringLiteral("Quivel Software")));
    EXPECT_TRUE(QFileInfo(desktop + QStringLiteral("/Quivel Software/Kladdix.desktop")).isFile());
    EXPECT_FALSE(QFileInfo::exists(desktop + QStringLiteral("/Kladdix.desktop")));
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

TEST_F(FileHelpers, CreateShellShortcutReportsAFailureEvenWhenQuiet) {
    const QString desktop = GetSpecialFolderPath(ShellFolder::Desktop);
    QDir().mkpath(desktop);
    // Folders block the plain name and both numbered alternatives, which leaves the helper no file
    // name to write to.
    for (const char* n : {"/Blocked.desktop", "/Blocked (1).desktop", "/Blocked (2).desktop"})
        QDir().mkpath(desktop + QLatin1String(n));
    // The quiet flag holds back questions and success messages but not this one; the pending count
    // at the end proves that it was shown.
    ui.AnswerMessage(mrOk, QStringLiteral("Could not create shortcut to /opt/kx/Blocked"));
    EXPECT_FALSE(CreateShellShortcut(QStringLiteral("/opt/kx/Blocked"), QString(), QString(), true, 0, QString()));
    EXPECT_EQ(ui.PendingAnswers(), 0u);
}

}  // namespace
}  // namespace kx
