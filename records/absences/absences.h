#pragma once
// The absences' command in the main window's registry.
namespace kx {

class TMainCommands;
class TdmData;
class TfrmMain;

// btFehlzeiten: the absence overview.
void InstallAbsencesCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window);

}  // namespace kx
