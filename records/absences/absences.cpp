#include "records/absences/absences.h"

#include "records/absences/uebersicht_fehlzeiten.h"
#include "records/main_window/main_window.h"

namespace kx {

void InstallAbsencesCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window) {
    RegisterAbsenceCommands(commands, dm, &window);
}

}  // namespace kx
