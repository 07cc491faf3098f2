#pragma once
// The check every pupil import of the import window and the transfer dialog
// passes before it starts: the administrator gate (a correct entry is
// remembered for the run, so the main window's gate before it asks no
// second time), then the read-only state of the open school, which is told
// with the read-only message.
namespace kx {

class TQVProg;

// True when the import may start; false when the gate was refused (told by
// the gate) or the school is read-only (told here).
bool PassImportGate(TQVProg& prog);

}  // namespace kx
