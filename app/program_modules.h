#pragma once
// The program's modules for the entry routine (core/program_entry.h): the
// data unit, the data module TdmData and the main window TfrmMain.
#include "app/program_entry.h"

namespace kx {

class TfrmMain;
class TdmData;
class DatabaseDialogForms;
class SearchPupilDialogs;

class KladdixModules : public ProgramModules {
public:
    KladdixModules();
    ~KladdixModules() override;

    void StartDataUnit() override;
    void EndDataUnit() override;
    void CreateDataModule() override;
    QWidget* CreateMainWindow() override;
    void FreeMainWindow() override;
    void FreeDataModule() override;

    // The main window while it exists (tests).
    TfrmMain* MainWindow() const { return mainWindow_.get(); }

    TdmData* DataModule() const { return dataModule_.get(); }

private:
    std::unique_ptr<TdmData> dataModule_;
    std::unique_ptr<SearchPupilDialogs> searchDialogs_;
    std::unique_ptr<DatabaseDialogForms> databaseDialogs_;
    std::unique_ptr<TfrmMain> mainWindow_;
};

// The program: QApplication, the UI services and the clock, then the entry
// routine on the program's modules. The process's exit code.
int KladdixMain(int argc, char** argv);
// Has every file dialog start in the folder last used for its purpose,
// kept in the installation settings (section "Dateidialoge"; portable:
// for the run only), the documents folder before (file_dialog_folders.h).
void InstallFileDialogFolders();

}  // namespace kx
