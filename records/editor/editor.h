#pragma once
// The record editor's commands in the main window's registry, and its
// services (the editor and the side views behind SideViews()).
namespace kx {

class TMainCommands;
class TdmData;
class TfrmMain;

// btSchueler (the record editor), btZeugnis, btLernmittel, btEmpfehlung (the
// side views).
void InstallEditorCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window);

}  // namespace kx
