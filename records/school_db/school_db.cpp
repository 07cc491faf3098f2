/*
 * Binds three main-window commands to their actions; the lambdas hold dm by reference and window
 * as a plain pointer, so both must outlive the registered commands.
 */
#include "records/school_db/school_db.h"

#include <QString>

#include "core/seams/main_commands.h"
#include "core/settings/frm_schuldaten.h"
#include "records/school_db/dm_data.h"

namespace kx {

void InstallSchoolDbCommands(TMainCommands& commands, TdmData& dm, QWidget* window) {
    for (const char* name : {"btOeffnen", "mnuSchuleOeffnen"})
        commands.Register(QString::fromLatin1(name), [&dm] { dm.SelectSchoolDatabase(); });
    commands.Register(QStringLiteral("btSchuldaten"), [window] { ShowSchuldatenDialog(window); });
}

}  // namespace kx
