/*
 * Checks that settings addressed by a registry-style key end up in a text file in the user's
 * configuration folder and come back from it. Values are written through one InstallationSettings
 * object and read back through the same one, through a second one or from the file itself. Each
 * test uses a product name of its own, so their files stay apart.
 */
#include "platform/settings/installation_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace kx {
namespace {

// Builds the expected path independently of the class. The first test compares it with FileName(),
// and the failed-write test relies on it to block the right file.
QString ConfigFile(const QString& product) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Quivel Software/") +
           product + QStringLiteral(".conf");
}

TEST(InstallationSettings, ValuesLiveUnderTheProductsKeyInTheUsersConfig) {
    const QString product = QStringLiteral("Kladdix Test A");
    {
        // The block ends this object before the file is opened below, so the checks see what was
        // really stored.
        InstallationSettings s(InstallationSettings::ProductKey(product));
        EXPECT_EQ(s.FileName(), ConfigFile(product));
        s.WriteString(QStringLiteral("Datei"), QStringLiteral("DO"), QStringLiteral("A"));
        s.WriteString(QStringLiteral("Datei"), QStringLiteral("DatenordnerA"), QStringLiteral("/srv/schule/Daten"));
        s.WriteBool(QStringLiteral("Programm"), QStringLiteral("AutoBackup"), false);
        s.WriteInteger(QStringLiteral("Programm"), QStringLiteral("Farbe"), -7);
    }
    QFile f(ConfigFile(product));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // A section becomes a group in the file, and its lines end in a plain LF.
    EXPECT_TRUE(text.contains(QStringLiteral("[Datei]\nDO=A\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("AutoBackup=0"))) << text.toStdString();

    // A second handle, the key written the documented way with "\".
    InstallationSettings s(QStringLiteral("Software\\Quivel Software\\") + product);
    EXPECT_EQ(s.ReadString(QStringLiteral("Datei"), QStringLiteral("DO")), QStringLiteral("A"));
    // A value that was never written gives the default passed in, even though its section exists.
    EXPECT_EQ(s.ReadString(QStringLiteral("Datei"), QStringLiteral("Datenbank"), QStringLiteral("-")),
              QStringLiteral("-"));
    EXPECT_FALSE(s.ReadBool(QStringLiteral("Programm"), QStringLiteral("AutoBackup"), true));
    EXPECT_TRUE(s.ReadBool(QStringLiteral("Programm"), QStringLiteral("Fehlt"), true));
    // The sign has to survive being stored as text.
    EXPECT_EQ(s.ReadInteger(QStringLiteral("Programm"), QStringLiteral("Farbe"), 0), -7);
    EXPECT_TRUE(s.SectionExists(QStringLiteral("Datei")));
    EXPECT_FALSE(s.SectionExists(QStringLiteral("Ansicht")));
    s.DeleteValue(QStringLiteral("Datei"), QStringLiteral("DO"));
    EXPECT_FALSE(s.ValueExists(QStringLiteral("Datei"), QStringLiteral("DO")));
}

TEST(InstallationSettings, BooleanTexts) {
    InstallationSettings s(InstallationSettings::ProductKey(QStringLiteral("Kladdix Test B")));
    // Equal results in both columns mean the text decided; different ones mean the default came
    // through. So "2" is true like any non-zero number here and " 1 " is read despite its blanks,
    // while "" and "ja" are no numbers and leave the choice to the default.
    const struct {
        const char* stored;
        bool whenDefaultFalse;
        bool whenDefaultTrue;
    } cases[] = {
        {"1", true, true}, {"0", false, false}, {"2", true, true}, {" 1 ", true, true},
        {"", false, true}, {"ja", false, true},
    };
    for (const auto& c : cases) {
        // Each round overwrites the same value, so a row sees only its own text.
        s.WriteString(QStringLiteral("Programm"), QStringLiteral("X"), QLatin1String(c.stored));
        EXPECT_EQ(s.ReadBool(QStringLiteral("Programm"), QStringLiteral("X"), false), c.whenDefaultFalse) << c.stored;
        EXPECT_EQ(s.ReadBool(QStringLiteral("Programm"), QStringLiteral("X"), true), c.whenDefaultTrue) << c.stored;
    }
}

TEST(InstallationSettings, SubkeysAndBinaryValues) {
    const QString key = InstallationSettings::ProductKey(QStringLiteral("Kladdix Test C"));
    // Zero bytes in the middle and a last byte of 0xFF show that neither embedded zeros nor bytes
    // above 127 are lost on the way through the text file.
    QByteArray placement(44, '\0');
    placement[0] = 44;
    placement[43] = '\xff';
    // Here the subkey is part of the key and the section is left empty; below, the product key is
    // used with the subkey as section. Both must lead to the same value, and "/" must work in
    // place of "\".
    InstallationSettings(key + QStringLiteral("\\Ansicht")).WriteBinary(QString(), QStringLiteral("frmMain"), placement);
    InstallationSettings s(key);
    EXPECT_EQ(s.ReadBinary(QStringLiteral("Ansicht"), QStringLiteral("frmMain")), placement);
    EXPECT_TRUE(s.SectionExists(QStringLiteral("Ansicht")));
    EXPECT_EQ(InstallationSettings(key + QStringLiteral("/Ansicht")).ReadBinary(QString(), QStringLiteral("frmMain")),
              placement);
}

TEST(InstallationSettings, BadKeysAndFailedWrites) {
    // The constructor refuses a key that does not begin with "Software", and in the next line one
    // that stops before the product name.
    EXPECT_THROW(InstallationSettings(QStringLiteral("Quivel Software\\QVS Kladdix")), std::invalid_argument);
    EXPECT_THROW(InstallationSettings(QStringLiteral("Software\\Quivel Software")), std::invalid_argument);
    // The settings file cannot be written where a folder stands.
    const QString product = QStringLiteral("Kladdix Test D");
    // Creates a folder at the exact path of the settings file, so the write cannot succeed.
    QDir().mkpath(ConfigFile(product));
    InstallationSettings s(InstallationSettings::ProductKey(product));
    // The error has to come from the write call itself. Construction stands outside the check
    // because it must succeed even with the path blocked.
    EXPECT_THROW(s.WriteString(QStringLiteral("Datei"), QStringLiteral("DO"), QStringLiteral("S")), SettingsError);
    QDir(ConfigFile(product)).removeRecursively();
}

}  // namespace
}  // namespace kx
