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

// The rows whose work belongs to subsystems that do not exist yet (data
// exchange and letter templates).
const char* const kLaterSubsystems[] = {"btExport", "btImport", "mnuBriefe"};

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

TEST_F(ProgramModulesTest, EveryCommandRowIsRegisteredExceptThoseOfLaterSubsystems) {
    kx::KladdixModules modules;
    kx::ProgramEntryOptions options;
    options.exeFile = temp.FilePath(QStringLiteral("kladdix"));
    options.arguments = {options.exeFile};
    QStringList registered;
    QStringList unregistered;
    bool noticeForLater = true;
    options.messageLoop = [&](QWidget& main) {
        auto& w = dynamic_cast<kx::TfrmMain&>(main);
        for (const kx::MainCommand& row : kx::MainCommands())
            (w.Commands().IsRegistered(row.objectName) ? registered : unregistered) << row.objectName;
        // A later subsystem's row tells the user it is not there yet.
        ui.AnswerMessage(kx::mrOk,
                         QStringLiteral("Briefe und Drucksachen bearbeiten... ist in dieser Version noch nicht verfügbar."));
        noticeForLater = !w.Commands().Run(QStringLiteral("mnuBriefe")) && ui.PendingAnswers() == 0;
        w.close();
        return 0;
    };
    ASSERT_EQ(kx::RunProgramEntry(modules, options), 0);

    QStringList later;
    for (const char* name : kLaterSubsystems) later << QString::fromLatin1(name);
    // Each name on the list is a row of the table and is really left
    // unregistered; every other row is registered.
    for (const QString& name : later) {
        EXPECT_NE(kx::FindMainCommandByObjectName(name), nullptr) << name.toStdString();
        EXPECT_FALSE(registered.contains(name)) << name.toStdString() << " is registered: take it off the list";
    }
    for (const QString& name : unregistered)
        EXPECT_TRUE(later.contains(name)) << name.toStdString() << " has no registered work";
    EXPECT_EQ(registered.size() + later.size(), qsizetype(kx::MainCommands().size()));
    EXPECT_TRUE(noticeForLater);
    EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join("\n").toStdString();
}

}  // namespace
