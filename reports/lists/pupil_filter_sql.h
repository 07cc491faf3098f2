#pragma once
// The pupil selection of the class-list dialog as one statement over the
// pupil table, without widgets: the dialog collects its controls into
// TPupilFilterChoices and BuildPupilFilterSql turns them into the statement
// (lines joined by "\n"), whether the template runs once per class, and the
// selection values the templates print.
//
// Statement lines, in this order:
//   1. "SELECT *, " and the barcode column ("300" and the ID in six digits,
//      column BarcodeS), then "FROM schueler WHERE Name IS NOT NULL";
//   2. sex, school form, grade;
//   3. the pupil block: the ID block when IDs are typed, else the class block
//      (pseudo-classes, an entry or leaving date, else the presence
//      condition on the reference date);
//   4. the groups (working group, remedial course, all-day offer), each a
//      whole code of the pupil's comma list;
//   5. the data field (a fixed item mapped to its column; the typed value is
//      a quoted literal), entry and leaving school, class teacher, bus line;
//   6. the flags; 7. the order (sex first when boys and girls are separated).
// Every typed value enters as a quoted literal and every number as a whole
// number, so no input changes what the statement does.
#include <QString>
#include <QStringList>

namespace kx {

struct TPupilFilterChoices {
    QString klasse;         // the class box's text ("<alle>", "<alle getrennt>", "<M>", a class ...)
    QString geschlecht;     // "<alle>", "Jungen", "Mädchen"
    QString schulform;      // "<alle>" or a school form
    QString stufe;          // "<alle>" or a grade
    QString sid;            // the typed pupil IDs
    QString zugangdatum;    // texts of the date boxes (a year or a date)
    QString abgangdatum;
    QString zugangschule;   // empty or "<alle>": not chosen
    QString abgangschule;
    QString klassenlehrer;
    QString buslinie;
    QString gruppe;         // "code=name" entries of the group boxes
    QString funterricht;
    QString ganztagsangebot;
    QString datenfeld;      // an item of DataFieldItems(); "<Datenfeld>": none
    QString datenfeldInhalt;
    bool fahrschueler = false;
    bool lmAusleihe = false;
    bool schulessen = false;
    bool ganztagsschule = false;
    bool inklusion = false;
    bool hochbegabt = false;
    bool aussiedler = false;
    bool nv = false;
    bool f4 = false;
    bool f5 = false;
    bool f6 = false;
    bool mw = false;  // boys and girls separated
};

struct TPupilFilterResult {
    QString sql;           // lines joined by "\n"
    bool proKlasse = false;
    QString klasse;        // the chosen class for the templates (empty: none)
    QString schulform;
    int stufe = 0;
    bool byIds = false;    // typed pupil IDs chose the pupils, not the class
};

// The statement with its order line led by the class ("ORDER BY Klasse,...")
// unless it is led by the class already; for a template that starts a page
// with each class.
QString OrderedByClassFirst(const QString& sql);

// The select line of the barcode column BarcodeS.
QString BarcodeColumnLine();

// The data-field items the dialog offers, "<Datenfeld>" first.
const QStringList& DataFieldItems();
// The pupil-table column of a data-field item; empty for "<Datenfeld>" and
// any text that is no item.
QString DataFieldColumn(const QString& item);

// The condition that a column's comma list holds the code as a whole entry
// ("CH" is not found in "MCH"); blanks around the entries do not count.
QString GroupCodeCondition(const QString& code, const QString& column);

// The ID block of typed pupil IDs (never empty for a non-empty text).
QStringList PupilIdLines(const QString& ids);

TPupilFilterResult BuildPupilFilterSql(const TPupilFilterChoices& choices, double referenceDate);

}  // namespace kx
