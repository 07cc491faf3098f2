// The program's default printer and the current printer's margins, on fake
// printers, with the default kept in the program's settings (installation
// settings, or the INI file of a portable installation).
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/program/qvprog.h"
#include "platform/reports/printer_service.h"
#include "platform/settings/ini_file.h"
#include "platform/settings/installation_settings.h"
#include "reports/templates/qvprint.h"

namespace kx {
namespace {
namespace qvprint_test {

using reports::FakePrinterService;

// Checks how the program's own default printer is chosen, stored and found again, and how a
// printer's margins are reported, on fake printers. A test connects the printers to the program's
// settings with UseProgramSettings and puts them in force with a scope, after which the free
// functions under test work on them. Stored then reads the saved name back from the place that the
// Portable flag selects. The flag is therefore set before the settings are connected.
class DefaultPrinter : public ::testing::Test {
protected:
    // The folder is declared before the program, so it already exists when its path is used here.
    DefaultPrinter() : program(folder.filePath(QStringLiteral("kladdix"))) {}
    void SetUp() override {
        program.RegistryKey = QStringLiteral("Software\\Quivel Software\\Druckertest");
        // Installation settings can outlast a test, so a name saved earlier is removed; otherwise
        // it could take the place of the system's default.
        InstallationSettings(program.RegistryKey).DeleteValue(QStringLiteral("Drucker"), QStringLiteral("Standarddrucker"));
        printers.AddPrinter({QStringLiteral("Laser"), QSizeF(210, 297), QMarginsF(5, 5, 5, 5)});
        // QMarginsF takes left, top, right, bottom, here in millimetres.
        printers.AddPrinter({QStringLiteral("Tinte"), QSizeF(210, 297), QMarginsF(3, 4, 6, 8)});
        printers.SetSystemDefaultPrinter(QStringLiteral("Laser"));
    }
    // Opens the settings anew on each call, so it reports what was really written and not what the
    // printer service remembers.
    QString Stored() const {
        if (program.Portable)
            return IniFile(program.GetProgramIniFileName()).ReadString(QStringLiteral("Drucker"), QStringLiteral("Standarddrucker"));
        return InstallationSettings(program.RegistryKey)
            .ReadString(QStringLiteral("Drucker"), QStringLiteral("Standarddrucker"));
    }

    QTemporaryDir folder;
    QTemporaryDir jobs;
    TQVProg program;
    // Declared before the printers and so destroyed after them, since they keep a plain pointer to
    // it.
    std::unique_ptr<ProgramPrinterSettings> settings;
    FakePrinterService printers{jobs.path()};
    void UseProgramSettings() {
        // The old settings object goes away here while the printers may still point to it, so the
        // next line has to follow directly.
        settings = std::make_unique<ProgramPrinterSettings>(program);
        printers.SetSettings(settings.get());
    }
};

TEST_F(DefaultPrinter, AnInstalledPrinterBecomesTheProgramsDefaultAndStaysSo) {
    for (const bool portable : {false, true}) {
        program.Portable = portable;
        UseProgramSettings();
        // Without this the second turn would begin with "Tinte" still selected from the first. The
        // INI file holds no name yet, so the system's "Laser" is expected again.
        printers.SelectPrinter(QString());  // as a fresh run starts
        reports::ScopedPrinterService scope(printers);
        EXPECT_EQ(GetCurrentPrinterName(), QStringLiteral("Laser")) << portable;

        SetDefaultPrinter(QStringLiteral("Tinte"));
        EXPECT_EQ(GetCurrentPrinterName(), QStringLiteral("Tinte"));
        EXPECT_EQ(Stored(), QStringLiteral("Tinte")) << portable;
        // The system's default is left alone.
        EXPECT_EQ(printers.SystemDefaultPrinter(), QStringLiteral("Laser"));

        // A later run reads it from the settings.
        FakePrinterService nextRun(jobs.path());
        nextRun.AddPrinter({QStringLiteral("Laser"), QSizeF(210, 297), QMarginsF()});
        nextRun.AddPrinter({QStringLiteral("Tinte"), QSizeF(210, 297), QMarginsF()});
        nextRun.SetSystemDefaultPrinter(QStringLiteral("Laser"));
        ProgramPrinterSettings nextSettings(program);
        nextRun.SetSettings(&nextSettings);
        // The new service has never been told about "Tinte", and its system default is "Laser", so
        // the name can come from the settings alone.
        EXPECT_EQ(nextRun.CurrentPrinter(), QStringLiteral("Tinte")) << portable;
    }
    // The portable installation keeps it in its INI file beside the program.
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("kladdix.ini"))));
}

TEST_F(DefaultPrinter, ANameDifferingOnlyInCaseOrNotInstalledChangesNothing) {
    UseProgramSettings();
    reports::ScopedPrinterService scope(printers);
    SetDefaultPrinter(QStringLiteral("Laser"));
    // Names must match exactly: other case, a leading blank, an unknown printer and an empty name
    // each leave both the stored and the current printer at "Laser".
    for (const char* name : {"tinte", "TINTE", "laser", "Kopierer", " Tinte", ""}) {
        SetDefaultPrinter(QString::fromLatin1(name));
        EXPECT_EQ(Stored(), QStringLiteral("Laser")) << name;
        EXPECT_EQ(GetCurrentPrinterName(), QStringLiteral("Laser")) << name;
    }
}

TEST_F(DefaultPrinter, SettingTheDefaultFirstGoesBackFromAChosenPrinter) {
    UseProgramSettings();
    reports::ScopedPrinterService scope(printers);
    // Selects a printer for the moment without making it the default.
    ASSERT_TRUE(printers.SelectPrinter(QStringLiteral("Tinte")));
    EXPECT_EQ(GetCurrentPrinterName(), QStringLiteral("Tinte"));
    // The name isn't installed, so no new default is set, but the chosen "Tinte" is given up all
    // the same and the system's "Laser" is current again.
    SetDefaultPrinter(QStringLiteral("kein Drucker"));
    EXPECT_EQ(GetCurrentPrinterName(), QStringLiteral("Laser"));
}

TEST_F(DefaultPrinter, MarginsAreTheUnprintableStripsInCentimetres) {
    reports::ScopedPrinterService scope(printers);
    TPrinterMargins m;
    SetDefaultPrinter(QStringLiteral("Laser"));
    GetPrinterMarginsCm(m);
    EXPECT_NEAR(m.Left, 0.5, 0.01);
    EXPECT_NEAR(m.Right, 0.5, 0.01);
    EXPECT_NEAR(m.Top, 0.5, 0.01);
    EXPECT_NEAR(m.Bottom, 0.5, 0.01);

    // Strips of their own at every edge, so none is taken for another.
    SetDefaultPrinter(QStringLiteral("Tinte"));
    // Millimetres become centimetres: left 3 gives 0.3, top 4 gives 0.4, right 6 gives 0.6 and
    // bottom 8 gives 0.8.
    GetPrinterMarginsCm(m);
    EXPECT_NEAR(m.Left, 0.3, 0.01);
    EXPECT_NEAR(m.Top, 0.4, 0.01);
    EXPECT_NEAR(m.Right, 0.6, 0.01);
    EXPECT_NEAR(m.Bottom, 0.8, 0.01);
}

TEST(NoPrinter, NameIsEmptyAndMarginsAreZero) {
    QTemporaryDir jobs;
    FakePrinterService none(jobs.path());
    reports::ScopedPrinterService scope(none);
    EXPECT_EQ(GetCurrentPrinterName(), QString());
    // Starts from values other than zero, so the checks show that the margins are overwritten and
    // not just left alone.
    TPrinterMargins m{1, 2, 3, 4};
    GetPrinterMarginsCm(m);
    EXPECT_EQ(m.Left, 0);
    EXPECT_EQ(m.Right, 0);
    EXPECT_EQ(m.Top, 0);
    EXPECT_EQ(m.Bottom, 0);
    // With no printers installed this name can't match, so the current name stays empty.
    SetDefaultPrinter(QStringLiteral("Laser"));
    EXPECT_EQ(GetCurrentPrinterName(), QString());
}

}  // namespace qvprint_test
}  // namespace
}  // namespace kx
