#pragma once
// TfrmExportIZN: the izn-stabil export ("QVS Kladdix ---> izn-stabil").
// One grid row per class present on the reference date (sg: school form,
// class, "Stufe" and "SO" with spin editors, the check cells "IGK", "FöAL"
// and "FöAS" holding "J" or "N", pupils "(m/w)"); the school number; and
// "Ausführen", which:
//   1. takes the school number, digits only (anything else is refused with
//      a message); a writable school keeps it as its number;
//   2. offers to save "KLIMP.TXT" in "c:\EXC<number>" below the mapped
//      Windows drive (created when missing);
//   3. writes the file (WriteKlimpFile) with the counts of the reference
//      date the dialog shows, then tells where it is and how izn-stabil
//      reads it; class names longer than 10 characters are cut and named.
// The counts and the file's layout: exchange/statistics_export/izn_export.h.
#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

#include "exchange/statistics_export/izn_export.h"

namespace Ui {
class TfrmExportIZN;
}

namespace kx {

class TdmData;

class TfrmExportIZN : public QDialog {
    Q_OBJECT
public:
    explicit TfrmExportIZN(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmExportIZN() override;

    // Fills the dialog and shows it through the UI services; true when
    // closed with "Schließen".
    bool Execute();
    // The grid's rows anew from the pupil table (hourglass).
    void FillClassGrid();
    void btExecuteClick();
    // Writes the file; true when written.
    bool WriteKlimpFile(const QString& fileName);

    // The grid as the user left it.
    std::vector<IznClassRow> GridRows() const;
    // The file last written, else empty.
    QString FileName;

private:
    TdmData& dm_;
    std::unique_ptr<Ui::TfrmExportIZN> ui_;
};

// Creates the dialog, runs Execute and frees it (the exchange services'
// TfrmExportIZN_Execute and the export window call it). Nothing without an
// open school.
void ExecuteExportIZN(TdmData& dm, QWidget* parent = nullptr);

}  // namespace kx
