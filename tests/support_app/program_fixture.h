#pragma once
// The whole program around a test of the main window's commands: a school
// written by the test ("Musterschule" in the data folder "Daten" of a private
// folder), the installation settings pointing at it, the program units, the
// data module and the main window with every registered command, a fixed
// clock (1 August 2024, 9:36), the exchange module and a scripted user. A test class derives from
// it and writes its school in WriteSchoolFiles.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "app/program_entry.h"
#include "app/program_modules.h"
#include "core/program/qvprog.h"
#include "core/seams/exchange_services.h"
#include "core/seams/seam_calls.h"
#include "core/settings/program_settings.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "platform/system/clock.h"
#include "platform/system/private_temp.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/school_tables.h"
#include "support_app/program_test_helpers.h"
#include "support_app/scripted_ui_services.h"

namespace kxtest {

class ProgramFixture : public ::testing::Test {
protected:
    // Writes the school's files into the folder (made by the fixture).
    virtual void WriteSchoolFiles(const QString& folder) = 0;

    // The school's tables, and count pupils appended to its pupil table
    // through a session of the fixture's own; fill sets the fields of the
    // n-th (from 0) before it is posted.
    static void WriteSchoolPupils(const QString& folder, int count,
                                  const std::function<void(int n, kxdb::TKXDBTable& pupils)>& fill) {
        kx::CreateSchoolTables(folder);
        kxdb::TKXDBSession session;
        session.SetSessionName("Fixture");
        session.SetActive(true);
        session.AddPassword(kx::SchoolPasswords().tablePassword);
        {
            kxdb::TKXDBTable t;
            t.SetSessionName("Fixture");
            t.SetDatabaseName(folder.toStdString());
            t.SetTableName("schueler.dat");
            t.Open();
            for (int n = 0; n < count; ++n) {
                t.Append();
                fill(n, t);
                t.Post();
            }
            t.Close();
        }
        session.SetActive(false);
    }

    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        QFile::remove(Registry().FileName());
        kx::ClearSeamCalls();
        const QString dataFolder = temp.FilePath(QStringLiteral("Daten"));
        const QString school = dataFolder + QStringLiteral("/Musterschule");
        ASSERT_TRUE(QDir().mkpath(school));
        WriteSchoolFiles(school);
        auto reg = Registry();
        reg.WriteString("Datei", "DO", "A");
        reg.WriteString("Datei", "DatenordnerA", dataFolder);
        reg.WriteString("Datei", "Datenbank", QStringLiteral("Musterschule"));
        reg.WriteBool("Programm", "AutoBackup", false);
        units = std::make_unique<kx::ProgramUnits>(modules, temp.FilePath(QStringLiteral("kladdix")));
        ASSERT_TRUE(units->StartAllowed());
        modules.CreateDataModule();
        modules.CreateMainWindow();
        ASSERT_TRUE(kx::QVDBStatus.DatabaseOpen);
        modules.DataModule()->SignalSound = [] {};
        // The exchange module, which the program entry makes after the main
        // window.
        kx::Exchange().CreateTdmQVSDatenaustausch(kx::QVProg->SessionName, kx::QVProg->EngineDatabaseName);
    }
    void TearDown() override {
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        kx::Exchange().FreeTdmQVSDatenaustausch();
        modules.FreeMainWindow();
        modules.FreeDataModule();
        units.reset();
        kxdb::FinalizeEngineComponents();
        QFile::remove(Registry().FileName());
        kx::ProgramWide() = {};
    }

    kx::TfrmMain& Window() { return *modules.MainWindow(); }
    kx::TdmData& DM() { return *modules.DataModule(); }
    // Runs the main window's command by its object name.
    bool Run(const char* command) { return Window().Commands().Run(QString::fromLatin1(command)); }

    kx::PrivateTempDir temp;
    kx::FixedClock clock{kxplatform::EncodeDate(2024, 8, 1) + 0.4};
    kx::ScopedClock clockGuard{clock};
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices uiGuard{ui};
    kx::KladdixModules modules;
    std::unique_ptr<kx::ProgramUnits> units;
};

}  // namespace kxtest
