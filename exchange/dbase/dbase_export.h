#pragma once
// The pupil exports into dBase IV files (code page 850, language driver
// 0x10), each a function on the data module:
//
//   ExportSchuelerDbf        "schueler.dbf": every pupil of the pupil
//                            table's current view, in its order (23 fields);
//   ExportGesundheitsamtDbf  "S<Schulnummer>GA.dbf" for the health office:
//                            the same pupils (13 fields);
//   ExportFahrschuelerDbf    "FS<Schulnummer>.dbf": the bus pupils who have
//                            not left by today, through the memory table
//                            "\Memory\TMP" (BusPupilsSQL; 14 fields).
//
// Each one:
//   1. does nothing unless a school is open;
//   2. asks the school number (not the general export): cancelled or empty
//      ends it; a number with anything but digits is refused with a message
//      (it becomes part of the file name);
//   3. asks for the file (the two with a number start in the documents
//      folder); cancelled ends it;
//   4. fills the table in memory: per pupil one record; a record that cannot
//      be filled is dropped, the export goes on; a missing date stays empty;
//   5. writes the file in one step (a temporary file beside it, renamed over
//      the old one), so a failed export leaves no half-written file;
//   6. the sound "signal" and the task dialog "Datenexport abgeschlossen"
//      naming the file and its folder.
#include <QString>
#include <string>
#include <vector>

#include "platform/dbase/dbase_file.h"

namespace kx {

class TdmData;

// One field of an export file and the pupil column that fills it.
struct DbfExportColumn {
    kxdbase::TDbfField field;
    const char* source;  // column of "schueler" (Windows-1252 name)
};

const std::vector<DbfExportColumn>& SchuelerDbfColumns();
const std::vector<DbfExportColumn>& GesundheitsamtDbfColumns();
const std::vector<DbfExportColumn>& FahrschuelerDbfColumns();

// The statement of the bus pupils on the day (a date-time value), one line
// each.
std::vector<std::string> BusPupilsSQL(double today);

// A school number may become part of a file name: one or more digits.
bool IsSafeSchoolNumber(const QString& number);

// The input box "Schulnummer" preset with the school's number; false when
// cancelled or left empty, else the trimmed number.
bool AskSchoolNumber(QString& number);

void ExportSchuelerDbf(TdmData& dm);
void ExportGesundheitsamtDbf(TdmData& dm);
void ExportFahrschuelerDbf(TdmData& dm);

}  // namespace kx
