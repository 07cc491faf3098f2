#pragma once
// The letters' commands of the main window:
//   mnuBriefkopf  "Briefkopf bearbeiten...": the letterhead editor
//                 (EditLetterheadOver) 20 pixels right of and below the
//                 main window's corner, after the wait text
//                 "Textverarbeitung wird gestartet".
class QWidget;

namespace kx {

class TMainCommands;
class TdmData;

void InstallLetterCommands(TMainCommands& commands, TdmData& dm, QWidget& window);

}  // namespace kx
