#pragma once
// The absence lists of a period as built-in templates: the sums per class of
// the whole school, the sums per pupil, and the single absence records by
// pupil or by date. Each asks for the period and the pupils
// (TfrmPrintFehlzeiten), joins the absences with the pupils in the shared
// query and shows its template; the reference date plays no part.
#include <QString>
#include <QStringList>

namespace kx {

class TdmData;

enum class TAbsenceList { Schule, Klassen, Schueler, Datum };

// The statement of a list for the period [start, end] (both days counted),
// the class choice (a class: the classes beginning with it; "<M>": the
// marked pupils; empty: all) and the separation of boys and girls.
QStringList AbsenceListStatement(TAbsenceList list, double start, double end, const QString& klasse, bool separated);
// "Zeitraum:  1.2.2025 - 31.7.2025".
QString AbsencePeriodTitle(double start, double end);
// The built-in template of the list.
QString AbsenceListTemplate(TAbsenceList list);

// The routine: the dialog (Cancel ends it without output), the selection
// values, the rows and the template preview.
void PrintAbsenceList(TdmData& dm, TAbsenceList list);

}  // namespace kx
