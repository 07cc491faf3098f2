#pragma once
// Connects the main window's command table to the work that exists: every
// command of the table whose control the window has is registered in the
// window's command registry (the window's own registrations stay), runs
// through the administrator gate and the read-only guard, and then calls
// its handler; a handler that is not there yet tells the user so.
#include <QString>
#include <functional>

namespace kx {

class TfrmMain;
class TdmData;

void WireMainCommands(TfrmMain& window, TdmData& dataModule);

// The work behind a handler name of the command table, supplied by the module
// that owns it (the record editor, the marking commands, the statistics ...).
// A registered handler runs after the table's gate and guard and before its
// after-steps; registering a name again replaces the earlier handler. Names
// the wiring handles itself are looked up here first, so a module can take
// one over.
using MainHandler = std::function<void(TfrmMain& window, TdmData& dataModule, const QString& argument)>;
void RegisterMainHandler(const QString& handler, MainHandler work);
// Removes every registered handler (tests).
void ClearMainHandlers();

}  // namespace kx
