#pragma once
// The class batch commands in the main window's registry (their services
// stay with InstallClassBatchCommands in class_batch.h).
namespace kx {

class TMainCommands;
class TdmData;
class TfrmMain;

// btAendern (TfrmSchuelerdatenUpdate), btFaecher (TfrmSetFaecherKlasse),
// mnuDatenpruefung (TfrmDatenCheck).
void InstallBatchCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window);

}  // namespace kx
