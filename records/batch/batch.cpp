#include "records/batch/batch.h"

#include "core/seams/main_commands.h"
#include "records/batch/class_batch.h"
#include "records/main_window/main_window.h"
#include "records/school_db/dm_data.h"

namespace kx {

void InstallBatchCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window) {
    TfrmMain* w = &window;
    commands.Register(QStringLiteral("btAendern"), [&dm, w] {
        TfrmSchuelerdatenUpdate form(dm, w);
        if (form.Execute() && dm.tbDaten.Active()) dm.tbDaten.Refresh();
    });
    commands.Register(QStringLiteral("btFaecher"), [&dm, w] {
        TfrmSetFaecherKlasse form(dm, w);
        if (form.Execute() && dm.tbDaten.Active()) dm.tbDaten.Refresh();
    });
    commands.Register(QStringLiteral("mnuDatenpruefung"), [&dm, w] {
        TfrmDatenCheck form(dm, w);
        form.Execute();
    });
}

}  // namespace kx
