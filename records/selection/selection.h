#pragma once
// The selection's commands in the main window's registry: search, filter,
// the marking assistant and the marking context menu.
namespace kx {

class TMainCommands;
class TdmData;
class TfrmMain;

// btSuchen, btFilter, btFilterRechts, StatusPanel2, btMarkieren,
// mnuEinzelmarkierung, mnuGesamteListe, mnuMarkierungenEntfernen,
// mnuNurMarkierte, mnuDatenfilterEntfernen, mnuMarkierteKlasse,
// mnuMarkierteDaten, mnuMarkierteAbgang.
void InstallSelectionCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window);

}  // namespace kx
