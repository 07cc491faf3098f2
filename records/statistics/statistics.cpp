#include "records/statistics/statistics.h"

#include "core/seams/main_commands.h"
#include "records/main_window/main_window.h"
#include "records/statistics/statistik_form.h"

namespace kx {

void InstallStatisticsCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window) {
    commands.Register(QStringLiteral("btStatistik"), [&dm, w = &window] {
        TfrmStatistik form(dm, w);
        form.Execute();
    });
}

}  // namespace kx
