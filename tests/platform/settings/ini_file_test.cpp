/*
 * Checks that an INI file written by Windows is read by Windows rules and that saving changes
 * leaves the other lines byte for byte as they were. Each test gets a temporary folder holding the
 * same legacy sample, runs an IniFile over it and compares either the returned values or the raw
 * bytes on disk. The editing tests change entries first and then call Save, whose result tells
 * whether the file was written.
 */
#include "platform/settings/ini_file.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kx {
namespace {
namespace ini_file_test {

// Opened without text translation, so CRLF and single-byte characters reach the comparison
// unchanged. A file that cannot be opened gives an empty array, which fails against the non-empty
// bytes expected by the callers.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that. The data is flushed when f is destroyed, so the
// file is complete once this returns.
void Write(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A legacy school file as Windows wrote it: Windows-1252, CRLF, comments.
const QByteArray kLegacy =
    "; Schuldaten\r\n"
    "[Schule]\r\n"
    "Name = Grundschule M\xFC" "hlbach \r\n"
    "Ort=\"  Bad Kladde  \"\r\n"
    "StufeVon=5\r\n"
    "\r\n"
    "[F-PF]\r\n"
    "D=Deutsch\r\n"
    "; alt: E=Englisch\r\n"
    "Abc=Text=mehr\r\n"
    "KeinGleich\r\n"
    "[setup]\r\n"
    "PV=0x1\r\n";

// GoogleTest builds a new fixture for each test, so edits made by one test cannot reach another.
class IniFileTest : public ::testing::Test {
protected:
    // Must stay declared before file, whose initializer calls tmp.file().
    kxtest::TempDir tmp;
    QString file = QString::fromStdString(tmp.file("schule.ini"));
    void SetUp() override { Write(file, kLegacy); }
};

TEST_F(IniFileTest, ReadsAsWindowsDoes) {
    IniFile ini(file);
    ASSERT_TRUE(ini.Loaded());
    // The rows pin the lookup rules: names match in either case, blanks around an unquoted value
    // go while quotes keep them, the value starts after the first "=" ("Text=mehr" stays whole),
    // and a commented-out entry counts as absent and gives the default.
    const struct {
        const char* section;
        const char* key;
        const char16_t* value;
    } cases[] = {
        {"Schule", "Name", u"Grundschule Mühlbach"},
        {"SCHULE", "name", u"Grundschule Mühlbach"},
        {"Schule", "Ort", u"  Bad Kladde  "},
        {"F-PF", "Abc", u"Text=mehr"},
        {"F-PF", "E", u"<none>"},
        {"Fehlt", "Name", u"<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(QLatin1String(c.section), QLatin1String(c.key), QStringLiteral("<none>")),
                  QString::fromUtf16(c.value))
            << c.section << "/" << c.key;
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Schule"), QStringLiteral("StufeVon"), 1), 5);
    // Text that is no number gives the default, here 1.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Schule"), QStringLiteral("Name"), 1), 1);
    // The stored text is "0x1", so the hexadecimal form has to count as a number.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("SETUP"), QStringLiteral("PV"), false));
    EXPECT_EQ(ini.Sections(), (QStringList{"Schule", "F-PF", "setup"}));
    // Comment lines are left out, but a line without "=" is kept here, whereas Keys below drops
    // it.
    EXPECT_EQ(ini.SectionLines(QStringLiteral("f-pf")), (QStringList{"D=Deutsch", "Abc=Text=mehr", "KeinGleich"}));
    EXPECT_EQ(ini.Keys(QStringLiteral("F-PF")), (QStringList{"D", "Abc"}));
}

TEST_F(IniFileTest, WritingKeepsEverythingElse) {
    {
        IniFile ini(file);
        // Replaces the line where it stands: the key takes the spelling of this call, while the
        // section header keeps its own.
        ini.WriteString(QStringLiteral("schule"), QStringLiteral("ORT"), QStringLiteral("Köln"));
        ini.WriteString(QStringLiteral("F-PF"), QStringLiteral("M"), QStringLiteral("Mathematik"));
        // The section does not exist yet, so it is added at the end of the file with a blank line
        // before it.
        ini.WriteBool(QStringLiteral("Programm"), QStringLiteral("AutoBackup"), false);
        ini.DeleteKey(QStringLiteral("Schule"), QStringLiteral("StufeVon"));
        ini.EraseSection(QStringLiteral("setup"));
        ASSERT_TRUE(ini.Save());
    }
    EXPECT_EQ(Read(file).toStdString(), std::string("; Schuldaten\r\n"
                                     "[Schule]\r\n"
                                     "Name = Grundschule M\xFC" "hlbach \r\n"
                                     "ORT=K\xF6" "ln\r\n"
                                     "\r\n"
                                     "[F-PF]\r\n"
                                     "D=Deutsch\r\n"
                                     "; alt: E=Englisch\r\n"
                                     "Abc=Text=mehr\r\n"
                                     "KeinGleich\r\n"
                                     "M=Mathematik\r\n"
                                     "\r\n"
                                     "[Programm]\r\n"
                                     "AutoBackup=0\r\n"));
    // Hidden files are listed too, so a temporary or backup file left behind by Save would fail
    // this.
    EXPECT_EQ(QDir(QString::fromStdString(tmp.path())).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("schule.ini")});
}

TEST_F(IniFileTest, MissingFilesAndFailedSaves) {
    // A missing file is no error: reads give the default, and Save creates the file, with no blank
    // line before its first section.
    IniFile missing(QString::fromStdString(tmp.file("neu.ini")));
    EXPECT_FALSE(missing.Loaded());
    EXPECT_EQ(missing.ReadString(QStringLiteral("Datei"), QStringLiteral("Datenbank"), QStringLiteral("x")),
              QStringLiteral("x"));
    missing.WriteString(QStringLiteral("Datei"), QStringLiteral("Datenbank"), QStringLiteral("Schule 1"));
    ASSERT_TRUE(missing.Save());
    EXPECT_EQ(Read(QString::fromStdString(tmp.file("neu.ini"))), QByteArray("[Datei]\r\nDatenbank=Schule 1\r\n"));

    // Save reports the missing parent folder by returning false and does not create that folder.
    IniFile nowhere(QString::fromStdString(tmp.file("kein/ordner.ini")));
    nowhere.WriteString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"));
    EXPECT_FALSE(nowhere.Save());
    EXPECT_FALSE(QDir(QString::fromStdString(tmp.file("kein"))).exists());
}

}  // namespace ini_file_test
}  // namespace
}  // namespace kx
