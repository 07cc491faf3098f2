// "kladdix-run-setup": prepares the data folder of a development run (see
// scripts/run-kladdix.sh): the sample school unpacked and made the last
// school when the data folder holds none.
#include <QApplication>
#include <cstdio>

#include "app/program_entry.h"
#include "platform/ui/qt_ui_services.h"
#include "app/program_modules.h"
#include "app/run_folder.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kx::QtUiServices ui;
    kx::ScopedUiServices uiScope(ui);
    kx::KladdixModules modules;
    kx::ProgramUnits units(modules);
    if (!units.StartAllowed()) return 1;
    modules.CreateDataModule();
    const QString school = kx::PrepareSampleSchoolRun();
    modules.FreeDataModule();
    if (!school.isEmpty()) std::printf("Sample school \"%s\" unpacked and chosen.\n", qPrintable(school));
    return 0;
}
