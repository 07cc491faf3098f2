#pragma once
// The whole program around the print commands: a small school written by the
// test ("Musterschule", four pupils, 1 August 2024 as today), the forms folder
// in the data folder, the main window with its registered commands and a
// scripted user. The list routines a test registers record what they were
// run with; the registry is empty before and after each test.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/program_entry.h"
#include "app/program_modules.h"
#include "core/program/qvprog.h"
#include "core/seams/seam_calls.h"
#include "core/settings/program_settings.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "platform/dataset/db_variant.h"
#include "platform/settings/installation_settings.h"
#include "platform/system/clock.h"
#include "platform/system/private_temp.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/dm_data.h"
#include "records/school_db/sample_school.h"
#include "records/school_db/school_tables.h"
#include "reports/chooser/dbprint_frm.h"
#include "reports/lists/list_dispatcher.h"
#include "support_app/scripted_ui_services.h"

namespace kxtest {

struct PrintFixturePupil {
    const char* name;
    const char* klasse;
};

class PrintProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        QFile::remove(Registry().FileName());
        kx::ClearSeamCalls();
        kx::ClearPrintListRoutines();
        dataFolder = temp.FilePath(QStringLiteral("Daten"));
        if (useSampleSchool)
            kx::UnpackSampleSchoolInto(dataFolder);
        else
            WriteSchool(dataFolder + QStringLiteral("/Musterschule"));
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
    }
    void TearDown() override {
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        modules.FreeMainWindow();
        modules.FreeDataModule();
        units.reset();
        kx::ClearPrintListRoutines();
        kxdb::FinalizeEngineComponents();
        QFile::remove(Registry().FileName());
        kx::ProgramWide() = {};
    }

    static kx::InstallationSettings Registry() {
        return kx::InstallationSettings(kx::InstallationSettings::ProductKey(QStringLiteral("QVS Kladdix")));
    }

    static void WriteSchool(const QString& folder) {
        ASSERT_TRUE(QDir().mkpath(folder));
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
            for (const PrintFixturePupil& p : kPupils) {
                t.Append();
                t.FieldByName("Name").SetAsString(p.name);
                t.FieldByName("Vorname").SetAsString("Kim");
                t.FieldByName("Klasse").SetAsString(p.klasse);
                t.FieldByName("Zugangdatum").SetAsDateTime(kxplatform::EncodeDate(2022, 8, 1));
                t.Post();
            }
            t.Close();
        }
        session.SetActive(false);
    }

    // Files of a forms sub-folder (created), each empty.
    void WriteForms(const QString& subfolder, const QStringList& names) {
        const QString folder = FormsFolder() + subfolder;
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const QString& name : names) {
            QFile f(folder + QLatin1Char('/') + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    // The program put its sample forms into the new forms folder; a test
    // that needs a sub-folder empty or missing removes it.
    void RemoveForms(const QString& subfolder) { ASSERT_TRUE(QDir(FormsFolder() + subfolder).removeRecursively()); }
    QString FormsFolder() const { return dataFolder + QStringLiteral("/Formulare/"); }

    kx::TfrmMain& Window() { return *modules.MainWindow(); }
    kx::TdmData& DM() { return *modules.DataModule(); }
    bool Run(const char* command) { return Window().Commands().Run(QString::fromLatin1(command)); }

    // Registers a routine for every caption that records the caption and the
    // preview flag it ran with; the template run likewise.
    void RecordEveryRoutine() {
        for (const QString& caption : kx::PrintListCaptions())
            kx::RegisterPrintListRoutine(caption, [this, caption] {
                ran << QStringLiteral("%1 %2").arg(caption).arg(kx::PrintPreviewFlag);
            });
        kx::RegisterPrintTemplateForSelection([this](const QString& file, const QString& resource) {
            ran << QStringLiteral("template [%1] [%2] %3").arg(file, resource).arg(kx::PrintPreviewFlag);
        });
    }

    static kx::TDBPrintFRM& Chooser(QDialog& d) {
        EXPECT_EQ(d.objectName(), "TDBPrintFRM");
        return dynamic_cast<kx::TDBPrintFRM&>(d);
    }
    static QTreeWidget& Tree(QDialog& d) { return *d.findChild<QTreeWidget*>(QStringLiteral("tvFormu")); }
    static QPushButton& Button(QDialog& d, const char* name) {
        auto* b = d.findChild<QPushButton*>(QString::fromLatin1(name));
        if (b == nullptr) throw std::runtime_error(std::string("no button ") + name);
        return *b;
    }
    // The node of the caption (the first one of that caption: a template of
    // the forms folder before the list of the same name in the groups after
    // the fixed tree), selected as a click on it selects it.
    static QTreeWidgetItem* Select(QDialog& d, const QString& caption) {
        QTreeWidgetItem* found = nullptr;
        for (QTreeWidgetItem* node : Chooser(d).Nodes())
            if (found == nullptr && node->text(0) == caption) found = node;
        if (found == nullptr) throw std::runtime_error("no node " + caption.toStdString());
        Tree(d).setCurrentItem(found);
        return found;
    }
    // The user picks the caption and presses "Drucken".
    static std::function<int(QDialog&)> PickAndPrint(const QString& caption) {
        return [caption](QDialog& d) {
            Select(d, caption);
            Button(d, "btPrint").click();
            return d.result();
        };
    }

    // All entered on 1 August 2022.
    inline static const PrintFixturePupil kPupils[] = {
        {"Albers", "5a"}, {"Berg", "5b"}, {"Claus", "6a"}, {"Dorn", "6a"}};

    // Set by a test class's constructor: the program's shipped sample school
    // in place of the four pupils.
    bool useSampleSchool = false;
    kx::PrivateTempDir temp;
    QString dataFolder;
    kx::FixedClock clock{kxplatform::EncodeDate(2024, 8, 1) + 0.4};
    kx::ScopedClock clockGuard{clock};
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices uiGuard{ui};
    kx::KladdixModules modules;
    std::unique_ptr<kx::ProgramUnits> units;
    QStringList ran;
};

}  // namespace kxtest
