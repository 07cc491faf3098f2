#pragma once
// The pupil exports for spreadsheet programs, started from the export
// window: the pupils of the main window's current view (the data module's
// pupil table with its filter and order) as
//   - an XLS workbook, sheet "Schülerdaten", 45 text columns with a silver
//     caption row 35 pixels high and columns sized to their texts
//     (ExportSchuelerXls), and
//   - a delimited text file through the engine's table export: ";", a
//     header line, dates "dd.mm.yyyy", times "hh:mm:ss zzz", decimal point
//     "." and 27 fields (ExportSchuelerText).
// Both do nothing unless a school is open, ask for the file through the save
// dialog, write the file under a name of its own beside the target and put
// it in place only when complete, play the signal and tell where the file
// went. The current pupil stays current.
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/xls/xls_workbook.h"

namespace kxplatform {
class TDataSet;
}

namespace kx {

class TdmData;

// One column of the pupil workbook: its caption and the column of
// "schueler" it shows (empty: always empty); flag columns show "X".
struct PupilXlsColumn {
    QString caption;
    const char* source;
};
const std::vector<PupilXlsColumn>& PupilXlsColumns();

// The sheet of the workbook for the dataset's records from the first,
// read as the dataset shows them: texts as they are, dates "dd.mm.yyyy"
// when after day 1 (else empty), numbers as digits, flags "X" or empty.
// REQUIRES: the dataset is open on "schueler".
TXlsSheet PupilXlsSheet(kxplatform::TDataSet& pupils);

// The fields of the text file, in order.
const QStringList& PupilTextExportFields();

// The folder the data module's save dialog starts in next (empty: the
// dialog's own choice); every export that saved a file sets it to that
// file's folder.
QString& ExportSaveFolder();

void ExportSchuelerXls(TdmData& dm);
void ExportSchuelerText(TdmData& dm);

}  // namespace kx
