#pragma once
// The label-sheet geometry of the address labels (TQVEtiketten): one
// program-wide object holding the sheet's top and left margin, the size of
// one label and whether each label gets a frame. The label runs overwrite
// the four lengths with their sheet's preset before the label-sheet dialog
// (TfrmQVEtiketten) shows them; the dialog writes back the frame and the
// two margins; the label forms read all of it when they print.
//
// Invariants:
//   1. The lengths are tenths of a millimetre; every reader turns them into
//      millimetres by multiplying by 0.1. What the program writes is a whole
//      number.
//   2. Nothing is stored: every program run starts from the defaults
//      (21.0 mm, 10.0 mm, 96.0 mm, 42.3 mm, no frame).
//   3. One instance lives from InstallLabelSheet (called by the composition
//      root at program start) to UninstallLabelSheet.

namespace kx {

class TQVEtiketten {
public:
    double RandOben = 210;   // top margin of the sheet
    double RandLinks = 100;  // left margin of the sheet
    double Breite = 960;     // width of one label
    double Hoehe = 423;      // height of one label
    bool Rahmen = false;     // a frame around each label
};

// The one instance. REQUIRES: InstallLabelSheet ran (else std::logic_error).
TQVEtiketten& QVEtiketten();
// Makes the instance with the defaults (a second call keeps the first).
void InstallLabelSheet();
void UninstallLabelSheet();

}  // namespace kx
