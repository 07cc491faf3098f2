// The composition root makes the main window with every subsystem's
// commands: each row of the main window's command table is registered in
// the window's registry, except the rows of subsystems that are not there
// yet, which stay unregistered and give the not-yet notice.
#include <gtest/gtest.h>

#include <ostream>

#include <QFile>
#include <QSet>

#include "app/program_entry.h"
#include "app/program_modules.h"
#include "core/settings/program_settings.h"
#include "engine/components/engine_component.h"
#include "platform/settings/installation_settings.h"
#include "platform/system/private_temp.h"
#include "records/main_window/main_command_table.h"
#include "records/main_window/frm_main.h"
#include "support_app/scripted_ui_services.h"
#include "support_app/program_test_helpers.h"

// Readable QString values in failure messages.
namespace {
namespace program_modules_test {

using kxtest::Registry;

class ProgramModulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        QFile::remove(Registry().FileName());
        auto reg = Registry();
        reg.WriteString("Datei", "DO", "A");
        reg.WriteString("Datei", "DatenordnerA", temp.FilePath(QStringLiteral("Daten")));
        reg.WriteString("Datei", "Datenbank", QString());
        reg.WriteBool("Programm", "AutoBackup", false);
    }
    void TearDown() override {
        kxdb::FinalizeEngineComponents();
        QFile::remove(Registry().FileName());
        kx::ProgramWide() = {};
    }

    kx::PrivateTempDir temp;
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices uiGuard{ui};
};

TEST_F(ProgramModulesTest, EveryCommandRowIsRegistered) {
    kx::KladdixModules modules;
    kx::ProgramEntryOptions options;
    options.exeFile = temp.FilePath(QStringLiteral("kladdix"));
    options.arguments = {options.exeFile};
    QStringList registered;
    QStringList unregistered;
    options.messageLoop = [&](QWidget& main) {
        auto& w = dynamic_cast<kx::TfrmMain&>(main);
        for (const kx::MainCommand& row : kx::MainCommands())
            (w.Commands().IsRegistered(row.objectName) ? registered : unregistered) << row.objectName;
        w.close();
        return 0;
    };
    ASSERT_EQ(kx::RunProgramEntry(modules, options), 0);

    // Every row of the table has its work registered at start.
    EXPECT_TRUE(unregistered.isEmpty()) << unregistered.join(", ").toStdString() << " have no registered work";
    EXPECT_EQ(registered.size(), qsizetype(kx::MainCommands().size()));
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

}  // namespace program_modules_test
}  // namespace
