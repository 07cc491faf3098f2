/*
 * Exercises ZipWriter, ZipReader and SafeEntryPath on real files in a temporary folder. A test
 * builds its archive with ZipWriter, or with WriteRawZip when entry names or data must be set
 * exactly, then extracts it and compares the resulting folder through Tree and Get. The helpers
 * share no state but the file system, and the fixture supplies the folder they work in. Several
 * tests check what must stay unchanged: an archive that is refused or damaged has to leave the
 * target as it was.
 */
#include "platform/archive/zip_archive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "support/temp_dir.h"

namespace kx {
namespace {
namespace zip_archive_test {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Creates missing parent folders and replaces an existing file, since WriteOnly truncates it. A
// failed ASSERT leaves only this helper: the calling test is marked as failed but runs on.
void Put(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// An unreadable file yields a marker text, so it can't pass for an empty file in a comparison.
QByteArray Get(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every path below root, relative, sorted.
QStringList Tree(const QString& root) {
    QStringList out;
    // Hidden and System entries are listed too, so a leftover dot folder or a dangling link shows
    // up in the comparison.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    // The iterator promises no order. The sort is case-sensitive, so Leer and Schule come before
    // liesmich.txt in the expected lists.
    out.sort();
    return out;
}

// Neither the name nor the data is copied for libzip, so the entries must live until WriteRawZip
// has closed the archive.
struct RawEntry {
    const char* name;
    QByteArray data;
    bool link = false;  // stored as a Unix symbolic link to data
};

// An archive written with libzip directly, names exactly as given (stored,
// not compressed, so a test can damage the data).
void WriteRawZip(const QString& file, const std::vector<RawEntry>& entries) {
    int error = 0;
    // ZIP_TRUNCATE drops the content of an existing file, which lets a test write the same path
    // again in a loop.
    zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    for (const RawEntry& e : entries) {
        // The final 0 leaves ownership of the buffer with the entry. libzip reads it only in
        // zip_close, so e has to be a reference into entries and not a copy local to the loop.
        zip_source_t* src = zip_source_buffer(z, e.data.constData(), static_cast<zip_uint64_t>(e.data.size()), 0);
        ASSERT_NE(src, nullptr);
        const zip_int64_t index = zip_file_add(z, e.name, src, ZIP_FL_ENC_RAW);
        ASSERT_GE(index, 0) << e.name;
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        // The Unix mode belongs in the upper 16 bits of the attributes: S_IFLNK | 0777 is 0xA1FF,
        // stored as 0xA1FF0000.
        if (e.link)
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    // The archive is written to disk only here, so errors in reading the sources also surface at
    // this point.
    ASSERT_EQ(zip_close(z), 0);
}

class ZipArchive : public ::testing::Test {
protected:
    // Must stay declared before root, which is initialised from its path.
    kxtest::TempDir tmp;
    QString root = Q(tmp.path());
};

TEST(ZipEntryNames, SafePathTable) {
    // Two dots count only as a whole path part: "..a/b.." passes, while "a/.." is refused even
    // though it would not leave the folder. A trailing slash or backslash is kept as "/" to mark a
    // folder, and "./" is refused like an empty name.
    const struct {
        const char* name;
        const char* path;  // empty: refused
    } cases[] = {
        {"Brief.xqt", "Brief.xqt"},
        {"Briefe\\Zeugnis.xqt", "Briefe/Zeugnis.xqt"},
        {"./a//b.txt", "a/b.txt"},
        {"Ordner/", "Ordner/"},
        {"Ordner\\", "Ordner/"},
        {"..a/b..", "..a/b.."},
        {"../evil", ""},
        {"a/../../evil", ""},
        {"a\\..\\evil", ""},
        {"a/..", ""},
        {"/etc/evil", ""},
        {"\\evil", ""},
        {"\\\\server\\share\\evil", ""},
        {"C:evil", ""},
        {"c:\\Windows\\evil", ""},
        {"", ""},
        {"./", ""},
    };
    for (const auto& c : cases) {
        QString why;
        const QString got = SafeEntryPath(QString::fromLatin1(c.name), &why);
        EXPECT_EQ(got.toStdString(), c.path) << c.name;
        if (got.isEmpty()) {
            EXPECT_FALSE(why.isEmpty()) << c.name;
        }
    }
}

TEST_F(ZipArchive, WrittenArchiveComesBackWhole) {
    const QString src = root + QStringLiteral("/src");
    Put(src + QStringLiteral("/einstellungen.dat"), QByteArray(70000, 'x'));
    // The length is given because the data starts with a zero byte, where a plain literal would
    // end.
    Put(src + QStringLiteral("/schueler.idx"), QByteArray("\x00\x01\x02", 3));
    Put(src + QStringLiteral("/Fotos/Müller.jpg"), QByteArray("jpeg"));
    ASSERT_EQ(symlink("/etc/passwd", QFile::encodeName(src + QStringLiteral("/passwd")).constData()), 0);

    const QString archive = root + QStringLiteral("/KDX_Schule.zip");
    {
        ZipWriter w(archive);
        w.SetComment(QStringLiteral("ZIDoderezirorazur"));
        // Two files in src and one in Fotos make three; the link passwd is not among them. The
        // last argument becomes the leading folder of the entry names.
        EXPECT_EQ(w.AddByMask(src, QStringLiteral("*.*"), true, QStringLiteral("Schule")), 3);
        w.AddData(QStringLiteral("liesmich.txt"), QByteArray("Hallo"));
        w.AddFolder(QStringLiteral("Leer"));
        w.Close();
    }
    ZipReader r(archive);
    EXPECT_EQ(r.Comment(), QStringLiteral("ZIDoderezirorazur"));
    QStringList names;
    for (const ZipEntryInfo& e : r.Entries()) names << e.name;
    names.sort();
    EXPECT_EQ(names, (QStringList{"Leer/", "Schule/Fotos/Müller.jpg", "Schule/einstellungen.dat", "Schule/schueler.idx",
                                  "liesmich.txt"}));
    EXPECT_TRUE(r.Test());
    // The entry is stored with a forward slash, so Read has to accept the backslash form as well.
    EXPECT_EQ(r.Read(QStringLiteral("Schule\\schueler.idx")), QByteArray("\x00\x01\x02", 3));

    const QString target = root + QStringLiteral("/out");
    // Only files are counted: of the five entries, "Leer/" is created as a folder but adds nothing
    // to the number.
    EXPECT_EQ(r.ExtractAll(target), 4);
    EXPECT_EQ(Tree(target), (QStringList{"Leer", "Schule", "Schule/Fotos", "Schule/Fotos/Müller.jpg",
                                         "Schule/einstellungen.dat", "Schule/schueler.idx", "liesmich.txt"}));
    EXPECT_EQ(Get(target + QStringLiteral("/Schule/einstellungen.dat")), QByteArray(70000, 'x'));
}

TEST_F(ZipArchive, BackslashNamesBecomeFolders) {
    const QString archive = root + QStringLiteral("/formulare.zip");
    // On Linux a backslash is an ordinary character in a file name, so without conversion each
    // entry would become one oddly named file directly in the target.
    WriteRawZip(archive, {{"Briefe und Drucksachen\\Elternbrief.xqt", "brief"}, {"Schuelerlisten\\Liste.kxr", "liste"}});
    const QString target = root + QStringLiteral("/Formulare");
    EXPECT_EQ(ZipReader(archive).ExtractAll(target), 2);
    EXPECT_EQ(Get(target + QStringLiteral("/Briefe und Drucksachen/Elternbrief.xqt")), QByteArray("brief"));
    EXPECT_EQ(Get(target + QStringLiteral("/Schuelerlisten/Liste.kxr")), QByteArray("liste"));
}

TEST_F(ZipArchive, HostileEntriesRefuseTheWholeArchiveWithNothingWritten) {
    // The first six entries fail by name, innocent.txt because it is a link. The last two differ
    // only in case from a good neighbour: GOOD1.TXT follows its twin, ZZ/Good2.txt precedes it, so
    // a clash has to be found in either order.
    const std::vector<RawEntry> hostile = {
        {"../evil.txt", "evil"},
        {"Sub\\..\\..\\evil.txt", "evil"},
        {"/tmp/evil.txt", "evil"},
        {"\\evil.txt", "evil"},
        {"C:evil.txt", "evil"},
        {"d:\\evil.txt", "evil"},
        {"innocent.txt", "/etc/passwd", true},
        {"GOOD1.TXT", "twin"},
        {"ZZ/Good2.txt", "twin"},
    };
    Put(root + QStringLiteral("/existing/keep.txt"), "keep");
    for (const RawEntry& bad : hostile) {
        SCOPED_TRACE(bad.name);
        const QString archive = root + QStringLiteral("/hostile.zip");
        // The bad entry sits between two good ones.
        WriteRawZip(archive, {{"good1.txt", "ok"}, bad, {"zz/good2.txt", "ok"}});
        // Taken after the archive is written, so hostile.zip itself is part of both lists.
        const QStringList before = Tree(root);
        ZipReader r(archive);
        // One refusal per archive: the good neighbours are not reported, and a pair of twins
        // counts once.
        EXPECT_EQ(r.Refusals().size(), 1);
        // The first target does not exist and must not be created; the second exists and must gain
        // nothing.
        EXPECT_THROW(r.ExtractAll(root + QStringLiteral("/new")), ZipError);
        EXPECT_THROW(r.ExtractAll(root + QStringLiteral("/existing")), ZipError);
        EXPECT_EQ(Tree(root), before);
        // This path lies outside root, where the Tree comparison can't see it.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/evil.txt")));
    }
}

TEST_F(ZipArchive, DamagedDataIsFoundAndNothingMovesIntoPlace) {
    const QString archive = root + QStringLiteral("/damaged.zip");
    WriteRawZip(archive, {{"a.txt", "first file"}, {"b.txt", "SECOND-FILE-PAYLOAD"}});
    QByteArray bytes = Get(archive);
    const qsizetype at = bytes.indexOf("SECOND-FILE-PAYLOAD");
    ASSERT_GT(at, 0);
    // Turns SECOND into SECXND. The length stays the same, so the archive still opens and only the
    // checksum of b.txt no longer fits.
    bytes[at + 3] = 'X';
    Put(archive, bytes);

    ZipReader r(archive);
    QString damaged;
    EXPECT_FALSE(r.Test(&damaged));
    EXPECT_EQ(damaged, QStringLiteral("b.txt"));
    // a.txt is intact and comes first in the archive. Extracting straight into the target would
    // have replaced the old file before the damage in b.txt was met.
    Put(root + QStringLiteral("/target/a.txt"), "old");
    EXPECT_THROW(r.ExtractAll(root + QStringLiteral("/target")), ZipError);
    EXPECT_EQ(Tree(root + QStringLiteral("/target")), QStringList{QStringLiteral("a.txt")});
    EXPECT_EQ(Get(root + QStringLiteral("/target/a.txt")), QByteArray("old"));
}

TEST_F(ZipArchive, ExistingFilesAreReplacedButLinksAreNotWrittenThrough) {
    const QString archive = root + QStringLiteral("/forms.zip");
    WriteRawZip(archive, {{"a.txt", "new a"}, {"b.txt", "new b"}});
    const QString target = root + QStringLiteral("/t");
    Put(target + QStringLiteral("/a.txt"), "old a");
    Put(root + QStringLiteral("/victim"), "victim");
    ASSERT_EQ(symlink(QFile::encodeName(root + QStringLiteral("/victim")).constData(),
                      QFile::encodeName(target + QStringLiteral("/b.txt")).constData()),
              0);

    // With false as second argument an existing file makes the whole extraction fail; the default
    // used below replaces it.
    EXPECT_THROW(ZipReader(archive).ExtractAll(target, false), ZipError);
    EXPECT_EQ(Get(target + QStringLiteral("/a.txt")), QByteArray("old a"));

    EXPECT_EQ(ZipReader(archive).ExtractAll(target), 2);
    EXPECT_EQ(Get(target + QStringLiteral("/a.txt")), QByteArray("new a"));
    EXPECT_EQ(Get(target + QStringLiteral("/b.txt")), QByteArray("new b"));
    // The link itself is replaced by a regular file. Writing through it would have changed victim
    // instead.
    EXPECT_FALSE(QFileInfo(target + QStringLiteral("/b.txt")).isSymLink());
    EXPECT_EQ(Get(root + QStringLiteral("/victim")), QByteArray("victim"));
    EXPECT_EQ(Tree(target), (QStringList{"a.txt", "b.txt"}));  // no staging folder left
}

TEST_F(ZipArchive, TargetMayBeReachedThroughALink) {
    const QString archive = root + QStringLiteral("/forms.zip");
    WriteRawZip(archive, {{"Schuelerlisten/Liste.kxr", "liste"}});
    QDir().mkpath(root + QStringLiteral("/real"));
    // Here the target folder itself is the link, which is followed, unlike a link lying at the
    // place of an extracted file.
    ASSERT_EQ(symlink(QFile::encodeName(root + QStringLiteral("/real")).constData(),
                      QFile::encodeName(root + QStringLiteral("/Formulare")).constData()),
              0);
    EXPECT_EQ(ZipReader(archive).ExtractAll(root + QStringLiteral("/Formulare")), 1);
    EXPECT_EQ(Get(root + QStringLiteral("/real/Schuelerlisten/Liste.kxr")), QByteArray("liste"));
}

TEST_F(ZipArchive, NotAnArchive) {
    Put(root + QStringLiteral("/plain.zip"), "this is no zip");
    // The constructor itself throws, both for content that is no archive and for a file that does
    // not exist.
    EXPECT_THROW(ZipReader(root + QStringLiteral("/plain.zip")), ZipError);
    EXPECT_THROW(ZipReader(root + QStringLiteral("/missing.zip")), ZipError);
}

}  // namespace zip_archive_test
}  // namespace
}  // namespace kx
