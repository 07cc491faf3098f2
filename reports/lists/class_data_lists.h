#pragma once
// The class-chosen lists of the class lists with pupil data and of the
// address labels, added to the routine of the class-chosen lists
// (class_chosen_lists.h):
//   "Klassenliste A", "Klassenliste B", "Klassenliste F (mit Schülerfotos)",
//   "Namensliste", "Adressenliste", "Telefonliste", "Geburtstagsliste":
//   one class per page block, the class group emptied for the marked pupils;
//   "Adressetiketten 1 (Schüler)", "... (Eltern)", "Adressetiketten 2
//   (Schüler)", "... (Eltern)": the sheet's geometry preset, the label-sheet
//   dialog (Cancel ends the run without output), then the labels ordered by
//   name, addressed to the pupil ("S") or the guardians ("E").
#include <QString>

namespace kx {

class TQVEtiketten;

// The label sheets of the address labels.
enum class TLabelSheet { Sheet1, Sheet2 };

// Writes the sheet's four lengths (tenths of a mm) into the settings; the
// frame keeps its value.
void PresetLabelSheet(TQVEtiketten& settings, TLabelSheet sheet);

// Adds the rows above with AddClassChosenList (after the dispatcher's
// routines were cleared).
void InstallClassDataLists();

}  // namespace kx
