#pragma once
// The statistics' command in the main window's registry.
namespace kx {

class TMainCommands;
class TdmData;
class TfrmMain;

// btStatistik: the statistics window.
void InstallStatisticsCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window);

}  // namespace kx
