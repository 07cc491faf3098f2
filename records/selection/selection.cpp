#include "records/selection/selection.h"

#include "core/seams/main_commands.h"
#include "records/main_window/main_command_table.h"
#include "records/main_window/main_window.h"
#include "records/school_db/dm_data.h"
#include "records/selection/marking.h"
#include "records/selection/marking_forms.h"
#include "records/selection/search_pupil.h"

namespace kx {

void InstallSelectionCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window) {
    TfrmMain* w = &window;
    RegisterSearchCommands(window);
    commands.Register(QStringLiteral("mnuEinzelmarkierung"), [&dm, w] { ToggleMark(dm, w); });
    commands.Register(QStringLiteral("mnuGesamteListe"), [&dm, w] { MarkWholeList(dm, w); });
    commands.Register(QStringLiteral("mnuMarkierungenEntfernen"), [&dm, w] { ClearAllMarks(dm, w); });
    commands.Register(QStringLiteral("btMarkieren"), [&dm, w] {
        w->RefreshGrid();
        TfrmDSMarkScan dialog(dm, w);
        dialog.Execute();
    });
    commands.Register(QStringLiteral("mnuNurMarkierte"), [&dm] { dm.SetPupilFilter(QStringLiteral("M0=True")); });
    commands.Register(QStringLiteral("mnuDatenfilterEntfernen"), [&dm] {
        RestoreCurrentPupilsFilter(dm.FilterText, QVDBStatus.CurrentPupilsFilter(),
                                   [&dm](const QString& filter) { dm.SetPupilFilter(filter); });
    });
    commands.Register(QStringLiteral("mnuMarkierteKlasse"), [&dm, w] { RunMarkedChange(dm, w, TMarkedChange::Klasse); });
    commands.Register(QStringLiteral("mnuMarkierteAbgang"), [&dm, w] { RunMarkedChange(dm, w, TMarkedChange::Abgang); });
    commands.Register(QStringLiteral("mnuMarkierteDaten"), [&dm, w] { RunMarkedChange(dm, w, TMarkedChange::Data); });
}

}  // namespace kx
