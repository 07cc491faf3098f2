#pragma once
// Connects the main window's command table to the work that exists: every
// command of the table whose control the window has is registered in the
// window's command registry (the window's own registrations stay), runs
// through the administrator gate and the read-only guard, and then calls
// its handler; a handler that is not there yet tells the user so.
namespace kx {

class TfrmMain;
class TdmData;

void WireMainCommands(TfrmMain& window, TdmData& dataModule);

}  // namespace kx
