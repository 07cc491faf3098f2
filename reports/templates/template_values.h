#pragma once
// What a template report asks the program for, without widgets: the values
// of its bracketed names, the selection the list routines hand to it, the
// built-in templates, and the statements of a run per class.
//
// Design notes:
//   1. A name is split at "." into the dataset part and the field part. The
//      dataset part is compared with case ("schueler.Name" is no pupil
//      value), the field part and whole names without case.
//   2. An answer of ResolveTemplateValue is a text (or an integer for
//      counts); a name it does not know stays unset (an invalid QVariant),
//      so the report prints it as written. Resolving never throws: any error
//      (a missing column, no row) gives the empty text.
//   3. "The row" is the current row of the run's dataset, read as it stands;
//      the resolver never moves it.
//   4. The built-in templates are Qt resources under ":/DBDATA/", found by
//      their names without regard to case.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <string>
#include <vector>

namespace kxplatform {
class TDataSet;
}

namespace kx {

// The selection of a template run, which templates read as
// "Auswahl.<Field>". The option dialogs and list routines set it before a
// run; the per-class run sets Klasse for each class.
struct TReportSelection {
    QString Klasse;
    int Stufe = 0;
    QString Schulform;
    QString Schuljahr;  // "2024/2025"
    int Halbjahr = 0;   // 1, 2, or 3 for both half-years
    QString Kategorie;
    QString Titel;      // the list's subtitle
    int Jahr = 0;
    int Monat = 0;
};

// The program-wide selection.
TReportSelection& ReportSelection();

// The value of a template name (note 1 to 3). value comes in as the
// report's own value (its text is the default of the merge variables) and
// goes out as the answer, or unchanged-invalid when the name stays unset.
void ResolveTemplateValue(const QString& name, QVariant& value, const kxplatform::TDataSet* row);

// Built-in templates ------------------------------------------------------------

// The names of the program's built-in templates.
const QStringList& BuiltInTemplateNames();
// The resource path (":/DBDATA/...") of the built-in template of that name,
// compared without case; empty when there is none.
QString BuiltInTemplateResource(const QString& name);

// Runs per class ------------------------------------------------------------------

// The distinct values of column "Klasse" over the rows of an open dataset,
// in case-insensitive order; values differing only in case are each kept
// (each is a class of its own). Walks the dataset from its first row; a
// dataset that is not open, or has no such column, gives none.
QStringList DistinctClasses(kxplatform::TDataSet& dataset);
// The caller's statement for one class: its lines, with the line
// "AND Klasse=<class> AND Klasse<>'<AB>'" inserted before the last one (the
// ORDER BY line). Values are quoted with the program's literal helper.
QStringList PerClassStatement(const QString& sql, const QString& klasse);

// "hh:mm" of a date-time value's time of day ("00:00" for 0).
QString FormatTimeOfDay(double dateTime);

}  // namespace kx
