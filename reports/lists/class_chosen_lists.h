#pragma once
// The class-chosen lists: banded lists printed for a class chosen just
// before (class lists, name and address lists, class forms, name tags, photo
// lists, check slips, address labels). They are not offered in the print
// chooser's tree; a caller passes their caption to the list dispatcher.
//
// One routine runs them all, from a table of rows that the features fill
// (AddClassChosenList; each feature adds the rows of its own forms):
//   1. the class chooser (SelectKlasseForPrint) with the row's chooser title
//      and the class of the main window's filter (FilterKlasse) preset;
//      cancelled ("-1"): the routine ends, no message;
//   2. the row's preparation, if any (the label runs' sheet dialog); false
//      ends the routine without output;
//   3. the statement into the shared query Qy: the select line, the from
//      line (opening the WHERE clause), the class block
//      (ClassListClassLines), the order line;
//   4. no rows: "Keine passenden Schüler gefunden", no form;
//   5. the form over Qy; for a row with a class group the group band
//      QRGroupKlasse gets the expression "Klasse", or none for the marked
//      pupils ("M*"), who then print as one group under "Schüler";
//   6. the row's set-up (titles, modes), then the list preview or the
//      printer (PrintPreviewFlag), and the form is released.
//
// A class choice takes every class that begins with it ("5" gives 5a, 5b
// and 5c): the class block is "Klasse LIKE '5%'" plus the presence
// condition.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace kxplatform {
class TDataSet;
}

namespace kx {

class TBandedListForm;
class TListForm;

// The from line of a row: "FROM schueler WHERE" (Table) or the file form
// "FROM \"schueler.dat\" WHERE" (File).
enum class TClassChosenFrom { Table, File };

// What the routine does with the form's class group QRGroupKlasse.
enum class TClassChosenGroup {
    Keep,     // leaves the form's grouping as it is
    ByChoice  // "Klasse", or empty for the marked pupils
};

struct TClassChosenList {
    QString caption;       // the dispatcher's caption
    QString chooserTitle;  // the class chooser's title
    // Makes the form over the open rows (the shared query).
    std::function<std::unique_ptr<TListForm>(kxplatform::TDataSet* rows)> form;
    QString select;  // "SELECT * ", "SELECT Name,Vorname,..."
    TClassChosenFrom from = TClassChosenFrom::File;
    QString order;  // "ORDER BY Klasse,Geschlecht,Name,Vorname"
    TClassChosenGroup group = TClassChosenGroup::Keep;
    // Runs after the class choice, before the statement; false ends the
    // routine without output. choice: the chooser's answer.
    std::function<bool(const QString& choice)> prepare;
    // Runs on the form after the class group was set, before the preview or
    // print (titles, modes; the Checkliste's heading).
    std::function<void(TListForm& form, const QString& choice)> setUp;
};

// Adds a row to the table (a row of the same caption is replaced) and
// registers its routine with the list dispatcher (RegisterPrintListRoutine),
// so call it after the dispatcher's routines were cleared.
void AddClassChosenList(TClassChosenList row);
// The row of the caption; nullptr when none was added.
const TClassChosenList* FindClassChosenList(const QString& caption);
// The captions of the rows, in the order they were added.
QStringList ClassChosenListCaptions();
// Empties the table (the dispatcher keeps what was registered).
void ClearClassChosenLists();

// The from line of a row ("FROM schueler WHERE", "FROM \"schueler.dat\" WHERE").
QString ClassChosenFromLine(TClassChosenFrom from);
// The statement of a row for a choice (a class, "<Zugänger>", "M*", empty)
// and the reference date d, line by line.
QStringList ClassChosenStatement(const QString& select, TClassChosenFrom from, const QString& choice, double d,
                                 const QString& order);
QStringList ClassChosenStatement(const TClassChosenList& row, const QString& choice, double d);

// The class group's expression for a choice: empty for "M*", else "Klasse".
QString ClassGroupExpression(const QString& choice);
// Sets the expression of the form's QRGroupKlasse (when it has one).
void SetClassGroupExpression(TListForm& form, const QString& choice);

// Runs the row of the caption (steps 1 to 6 above); nothing for a caption
// without a row.
void RunClassChosenList(const QString& caption);

}  // namespace kx
