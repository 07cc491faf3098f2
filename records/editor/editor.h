#pragma once
// The pupil record: the record editor (TfrmDatenblatt, frm_datenblatt.h) and
// the windows beside it, all on the data module's current pupil of tbDaten:
//   TfrmLaufbahndaten      the career entry of one school year (read only);
//   TfrmSchulempfehlung    the school recommendation, data-aware on tbDaten;
//   TfrmLernmittelausleihe textbook lending of one class;
//   TfrmZeugnisdaten       the stored report-card rows by year and half-year;
// and the two list tabs of the editor (record_tabs.h). This file holds what
// they share without widgets: the statements of the side windows, a few
// helpers on the current pupil, and the install function.
//
// Statements (Windows-1252 bytes, as the engine takes them):
//   1. The lending filter on schueler.dat: the pupils of the class present
//      on the day (entered on or before it, not left on or before it).
//   2. The report-card rows of one pupil, optionally of one year and one
//      half-year, ordered by field kind.
// The class enters the texts only through the SQL literal helper; the day
// only as a date literal; the pupil, year and half-year only as numbers.
#include <QString>
#include <string>
#include <vector>

namespace kx {

class TdmData;
class TfrmMain;
class TMainCommands;
class TQVSchule;

// 1.
std::string TextbookLendingFilter(const QString& klasse, double day);
// 2. year 0: every year; half 0: both half-years.
std::vector<std::string> ReportCardDataStatement(int pupilId, int year, int half);

// A report-card field's label: "Note_Mathe" -> " Mathe", "Soziales_Lernen"
// -> "Soziales Lernen".
QString ReportCardFieldLabel(const QString& feldname);

// The current pupil's column as text; empty without a current pupil.
QString PupilText(TdmData& dm, const char* field);
// On OK of a side window: a pending edit or insert of the pupil record is
// written. A failed post was already reported by the pupil table's events.
void PostPupilIfEditing(TdmData& dm);
// The school's master data, or nullptr before the program made it.
const TQVSchule* SchoolOrNull();

// Puts the editor, the four windows and the two list tabs into SideViews()
// (record_side_views.h) and registers the main window's commands:
//   btSchueler    the record editor on the current pupil (OpenRecordEditor);
//   btZeugnis     the report-card data;
//   btLernmittel  the textbook lending;
//   btEmpfehlung  the school recommendation.
void InstallEditorCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window);

}  // namespace kx
