/*
 * Lets an import go on only when the administrator password check passes and the program is not
 * read-only, in that order.
 */
#include "exchange/exchange_file/import_gate.h"

#include "core/program/qvprog.h"
#include "platform/ui/user_interface.h"
#include "records/main_window/main_command_table.h"

namespace kx {

bool PassImportGate(TQVProg& prog) {
    if (!prog.CheckAdminPassword()) return false;
    if (prog.ReadOnly) {
        Ui().MessageBox(QString::fromUtf16(kReadOnlyMessage), prog.ProductName, UiIcon::Warning);
        return false;
    }
    return true;
}

}  // namespace kx
