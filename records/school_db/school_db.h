#pragma once
// The school database's commands in the main window's registry.
class QWidget;

namespace kx {

class TMainCommands;
class TdmData;

// btOeffnen and mnuSchuleOeffnen (choose and open a school), btSchuldaten
// (the school settings dialog).
void InstallSchoolDbCommands(TMainCommands& commands, TdmData& dm, QWidget* window);

}  // namespace kx
