#pragma once
// Set-up of the settings tests: a fresh engine per test, a program object
// (as QVProg) for a program file in a private folder, a school folder there
// with the program's engine database pointed at it, a data module that
// reports the school open, a scripted user, and a settings preview that
// records what it was shown.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <memory>
#include <vector>

#include "engine/components/query_component.h"

#include "core/settings/qvoptions.h"
#include "core/program/qvprog.h"
#include "core/seams/report_services.h"
#include "core/seams/data_module.h"
#include "engine/components/engine_component.h"
#include "platform/system/private_temp.h"
#include "support_app/scripted_ui_services.h"

namespace kxtest {

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        kxdb::FinalizeEngineComponents();
        ASSERT_TRUE(temp.IsValid());
        prog = std::make_unique<kx::TQVProg>(temp.FilePath(QStringLiteral("Kladdix")));
        kx::QVProg = prog.get();
        previousReports = kx::SetReportServices(&reports);
        school = temp.FilePath(QStringLiteral("Schule A"));
        PointProgramAt(school);
        status.connected = true;
        status.open = true;
        status.folder = school;
    }
    void TearDown() override {
        options.reset();
        kxdb::FinalizeEngineComponents();
        kx::SetReportServices(previousReports);
        kx::QVProg = nullptr;
        prog.reset();
    }

    // The program's engine database (for the list loaders, counting and
    // seeding) is the school folder.
    void PointProgramAt(const QString& folder) {
        prog->SessionName.clear();
        prog->EngineDatabaseName = folder;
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

    // The settings preview: the categories of the rows it was shown.
    struct RecordingReports : kx::PlaceholderReportServices {
        bool TfrmQVAuswahldatenDBPrint_ShowQueryPreview(kxdb::TKXDBQuery& query) override;
        std::vector<QStringList> shown;
    };

    kx::PrivateTempDir temp;
    std::unique_ptr<kx::TQVProg> prog;
    RecordingReports reports;
    kx::ReportServices* previousReports = nullptr;
    QString school;
    kx::FixedDataModuleStatus status;
    kx::ScopedDataModuleStatus statusGuard{status};
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices uiGuard{ui};
    std::unique_ptr<kx::TQVOptions> options;
};

inline bool SettingsFixture::RecordingReports::TfrmQVAuswahldatenDBPrint_ShowQueryPreview(kxdb::TKXDBQuery& query) {
    QStringList categories;
    for (query.First(); !query.Eof(); query.Next())
        categories << QString::fromStdString(query.FieldByName("Kategorie").AsString()) + QLatin1Char('/') +
                          QString::fromStdString(query.FieldByName("Bezeichnung").AsString());
    shown.push_back(categories);
    return false;
}

}  // namespace kxtest
