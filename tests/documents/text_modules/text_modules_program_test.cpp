// The text-module table editor in the whole program on the sample school:
// "Textbausteinsammlung bearbeiten..." of the main window's forms menu opens
// it over the window on the school's text modules, where a click on a star
// marks a module; closing saves the collection.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QTableWidget>
#include <QTest>

#include "core/program/qvprog.h"
#include "core/settings/program_settings.h"
#include "documents/text_modules/frm_tb_tabelle.h"
#include "documents/text_modules/text_modules.h"
#include "engine/components/engine_component.h"
#include "platform/system/private_temp.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/sample_school.h"
#include "support_app/program_test_helpers.h"
#include "support_app/scripted_ui_services.h"
#include "support_app/whole_program.h"

namespace {
namespace text_modules_program_test {

using kxtest::Registry;

// Gives each test a private folder with an unpacked sample school, registry values that point the
// program at it, and scripted UI services that answer its dialogs. What the test leaves behind in
// files or in program-wide state is cleared again in TearDown.
class TextModulesProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        QFile::remove(Registry().FileName());
        dataFolder = temp.FilePath(QStringLiteral("Daten"));
        // A failed ASSERT here ends SetUp, and the test body is then skipped; TearDown still runs.
        ASSERT_TRUE(kx::HasSampleSchool());
        kx::UnpackSampleSchoolInto(dataFolder);
        auto reg = Registry();
        reg.WriteString("Datei", "DO", "A");
        // The data folder and the database name together form the school's folder, the same path
        // that ModuleFile() builds. Change them together.
        reg.WriteString("Datei", "DatenordnerA", dataFolder);
        reg.WriteString("Datei", "Datenbank", QStringLiteral("Musterschule"));
        reg.WriteBool("Programm", "AutoBackup", false);
    }
    void TearDown() override {
        kxdb::FinalizeEngineComponents();
        QFile::remove(Registry().FileName());
        kx::ProgramWide() = {};
        // An answer still pending means that an expected dialog did not come up.
        EXPECT_EQ(ui.PendingAnswers(), 0u);
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
    }
    QString ModuleFile() const { return dataFolder + QStringLiteral("/Musterschule/textbausteine.tbs"); }

    kx::PrivateTempDir temp;
    QString dataFolder;
    kx::ScriptedUiServices ui;
    // Declared after ui, which it refers to, so it is destroyed first.
    kx::ScopedUiServices uiGuard{ui};
};

TEST_F(TextModulesProgramTest, TheFormsMenuOpensTheSchoolsTextModulesWhereAStarMarksAModule) {
    {
        // A library object of its own writes the school's file before the program starts, since
        // the program reads it when it opens the school.
        kx::TQVTextbausteine school;
        school.FileName = ModuleFile();
        school.AddOrUpdate(QStringLiteral("AV1"), QStringLiteral("<Schülervorname> arbeitet sehr gut."), 1,
                           QStringLiteral("AV"));
        school.AddOrUpdate(QStringLiteral("SV2"), QStringLiteral("Verhält sich gut."), 2, QStringLiteral("SV"));
        ASSERT_TRUE(school.SaveToFile());
    }
    // Filled inside the callbacks and checked after the run, when the windows are no longer at
    // hand.
    bool inFormsMenu = false, markedAfter = false;
    QStringList codes;
    QRect windowBounds, tableBounds;
    const int rc = kxtest::RunWholeProgram(temp.FilePath(QStringLiteral("kladdix")), [&](kx::TfrmMain& w) {
        auto* item = w.findChild<QAction*>(QStringLiteral("mnuTextbausteine"));
        auto* forms = w.findChild<QMenu*>(QStringLiteral("mnuFormulare"));
        // ASSERT leaves only this lambda. The test then goes on, and the checks after the run fail
        // on the initial values.
        ASSERT_TRUE(item != nullptr && forms != nullptr);
        inFormsMenu = forms->actions().contains(item);
        EXPECT_EQ(item->text().remove(QLatin1Char('&')), QStringLiteral("Textbausteinsammlung bearbeiten..."));
        windowBounds = w.isMaximized() ? w.normalGeometry() : w.geometry();
        // The answer must be queued before the menu item is triggered, because the table opens
        // within that call.
        ui.AnswerDialog(
            [&](QDialog& d) {
                // Read before show(), so it is the place the program gave the table.
                tableBounds = d.geometry();
                auto* table = dynamic_cast<kx::TfrmTBTabelle*>(&d);
                auto* grid = d.findChild<QTableWidget*>(QStringLiteral("sgTB"));
                EXPECT_TRUE(table != nullptr && grid != nullptr);
                // ASSERT needs a function returning void and this lambda returns int, hence the
                // explicit way out before the null pointers are used.
                if (table == nullptr || grid == nullptr) return int(QDialog::Rejected);
                for (int row = 0; row < grid->rowCount(); ++row) codes << grid->item(row, 0)->text();
                // The grid needs its layout before a row's star has a real rectangle to click; the
                // click goes to the viewport, as a table's cells are drawn there.
                d.show();
                QCoreApplication::processEvents();
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, table->StarRect(0).center());
                d.findChild<QAction*>(QStringLiteral("mnuClose"))->trigger();
                return d.result();
            },
            QStringLiteral("TfrmTBTabelle"));
        item->trigger();
        // The program-wide library is read while the program still runs; the mark has to be found
        // here, as the file does not hold it.
        kx::TQVTextbausteine& library = kx::TextModuleLibrary();
        markedAfter = library.Item(library.IndexOfCode(QStringLiteral("AV1"))).Markiert;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(inFormsMenu);
    EXPECT_EQ(codes, QStringList({QStringLiteral("AV1"), QStringLiteral("SV2")}));
    // Over the main window (no narrower than the table's own least width).
    EXPECT_EQ(tableBounds.top(), windowBounds.top());
    EXPECT_EQ(tableBounds.height(), windowBounds.height());
    EXPECT_GE(tableBounds.width(), windowBounds.width());
    EXPECT_TRUE(markedAfter);
    // Closing saved the collection; the mark is the session's, not the file's.
    kx::TQVTextbausteine stored;
    // A fresh object shows what is on disk, whatever the program's library holds in memory.
    stored.FileName = ModuleFile();
    stored.LoadFromFile();
    ASSERT_EQ(stored.Count(), 2);
    EXPECT_FALSE(stored.Item(0).Markiert);
}

}  // namespace text_modules_program_test
}  // namespace
