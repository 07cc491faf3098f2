// The program keeps the folder last used by each file dialog in its
// installation settings, so that the next run starts there too; before any
// use the dialogs start in the documents folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/program_modules.h"
#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "core/settings/program_settings.h"
#include "engine/components/engine_component.h"
#include "platform/system/private_temp.h"
#include "platform/ui/file_dialog_folders.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/sample_school.h"
#include "support_app/program_test_helpers.h"
#include "support_app/scripted_ui_services.h"
#include "support_app/whole_program.h"

namespace {
namespace file_dialog_settings_test {

using kxtest::Registry;

// Runs the whole program once on a fresh copy of the sample school and, inside that run, asks for
// a dialog's start path, remembers a chosen file, then empties and reinstalls the folder store in
// place of a restart and asks again. The lambda only collects the three results in locals declared
// outside it. They are compared after the run has ended and the process-wide state has been reset.
TEST(FileDialogSettingsTest, TheFolderLastUsedPerDialogIsKeptInTheInstallationSettings) {
    kxdb::FinalizeEngineComponents();
    kx::PrivateTempDir temp;
    ASSERT_TRUE(temp.IsValid());
    QFile::remove(Registry().FileName());
    const QString dataFolder = temp.FilePath(QStringLiteral("Daten"));
    kx::UnpackSampleSchoolInto(dataFolder);
    {
        // reg lives only in this block, so this settings object is gone before the program starts
        // and reads the same settings.
        auto reg = Registry();
        reg.WriteString("Datei", "DO", "A");
        reg.WriteString("Datei", "DatenordnerA", dataFolder);
        reg.WriteString("Datei", "Datenbank", QStringLiteral("Musterschule"));
        reg.WriteBool("Programm", "AutoBackup", false);
    }
    const QString imports = temp.FilePath(QStringLiteral("Import"));
    QDir().mkpath(imports);
    QDir().mkpath(kx::GetMyDocumentsFolder());
    kx::ScriptedUiServices ui;
    kx::ScopedUiServices guard(ui);
    kx::InstallFileDialogFolders();
    QString firstStart, stored, nextStart;
    const int rc = kxtest::RunWholeProgram(temp.FilePath(QStringLiteral("kladdix")), [&](kx::TfrmMain&) {
        kx::FileDialogSpec spec;
        spec.caption = QStringLiteral("Importdatei auswählen");
        // A bare file name without a folder: the start path is the remembered or default folder
        // with this name appended.
        spec.folder = QStringLiteral("schueler.dbf");
        firstStart = kx::FileDialogStartPath(spec);
        // Takes the path of a file but keeps only its folder: "<temp>/Import/schueler.dbf" is
        // stored as "<temp>/Import", with the caption as the key.
        kx::RememberFileDialogFolder(kx::FileDialogPurpose(spec.caption), imports + QStringLiteral("/schueler.dbf"));
        stored = Registry().ReadString(QStringLiteral("Dateidialoge"), QStringLiteral("Importdatei auswählen"));
        kx::SetFileDialogFolderStore({});  // forgets the run's own memory
        // With the memory emptied, nextStart can get the import folder only from the settings.
        kx::InstallFileDialogFolders();
        nextStart = kx::FileDialogStartPath(spec);
    });
    kx::SetFileDialogFolderStore({});
    kx::SetFileDialogDocumentsFolder(QString());
    kxdb::FinalizeEngineComponents();
    QFile::remove(Registry().FileName());
    kx::ProgramWide() = {};
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(QDir::cleanPath(firstStart), QDir::cleanPath(kx::GetMyDocumentsFolder() + QStringLiteral("/schueler.dbf")));
    EXPECT_EQ(stored, imports);
    EXPECT_EQ(nextStart, imports + QStringLiteral("/schueler.dbf"));
}

}  // namespace file_dialog_settings_test
}  // namespace
