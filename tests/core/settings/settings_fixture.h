#pragma once
// Set-up of the settings tests: a fresh engine per test, a private school
// folder, the program's engine database pointed at it, a data module that
// reports the school open, and a scripted user.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <memory>

#include "core/qvoptions.h"
#include "core/seams/data_module.h"
#include "engine/components/engine_component.h"
#include "platform/system/private_temp.h"
#include "platform/ui/scripted_ui_services.h"

namespace kx::settings_bridge {
extern std::string gSession;
extern std::string gDatabase;
extern QString gBase;
extern int gPreviews;
}  // namespace kx::settings_bridge

namespace kxtest {

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        school = temp.FilePath(QStringLiteral("Schule A"));
        PointProgramAt(school);
        status.connected = true;
        status.open = true;
        status.folder = school;
        kx::settings_bridge::gPreviews = 0;
    }
    void TearDown() override {
        options.reset();
        kxdb::FinalizeEngineComponents();
    }

    // The program's engine database (for the list loaders, counting and
    // seeding) is the school folder.
    void PointProgramAt(const QString& folder) {
        kx::settings_bridge::gSession.clear();
        kx::settings_bridge::gDatabase = QFile::encodeName(folder).toStdString();
        status.folder = folder;
    }

    // Opens a store on the folder (created with the table when missing).
    kx::TQVOptions& Open(const QString& folder) {
        PointProgramAt(folder);
        options = std::make_unique<kx::TQVOptions>();
        EXPECT_TRUE(options->OpenSettingsTable(folder, 1, 36));
        return *options;
    }
    kx::TQVOptions& Open() { return Open(school); }

    kx::PrivateTempDir temp;
    QString school;
    kx::FixedDataModuleStatus status;
    kx::ScopedDataModuleStatus statusGuard{status};
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices uiGuard{ui};
    std::unique_ptr<kx::TQVOptions> options;
};

}  // namespace kxtest
