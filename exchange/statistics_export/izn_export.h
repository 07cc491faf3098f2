#pragma once
// The class counts for the school-statistics program izn-stabil ("Daten der
// Klassen") and their fixed-form file KLIMP.TXT, without the dialog.
//
// Which pupils count: those of the class present on the day the dialog
// shows (the program's reference date), by the program's one rule for
// present pupils (PresentPupilsCondition). The grid and the counts use the
// same day.
//
// KLIMP.TXT: Windows-1252 lines with CR LF. Line 1 "HDR.KLIMP." + school
// number; then one line per class row (KlimpLine):
//
//   pos  width  content
//   1    2      statistics code of the school form ("%.2d")
//   3    10     class name, left-aligned, blanks to 10, cut at 10
//   13   1      site ("SO", "0" when empty)
//   14   2      "NN"
//   16   3      IGK, FöAL, FöAS ("J" or "N"; "N" when empty)
//   19   2      "JG"
//   21   2      grade ("%.2d"): the row's grade, 14 with FöAL, 15 with FöAS
//   23   4x12   pupils, non-German pupils in support and the girls among
//               them, religion EV, RK, IS, rest, O, religious education
//               EV, RK, WN (always 0), rest (each "%.4d")
//   71   18     zeros
//   89   13     "ZBS" + type code + pupils + girls
//   then 14 each  "STA" + nationality number ("%.3d") + pupils + girls,
//               for each nationality with a number above 0
//   then 9 or 0   "FSP11" + pupils, for school-form code 1 above grade 2
//   then 15 each  "GEB" + birth year + pupils + girls, for years after 1970
//
// The counts of the religions count occurrences of the code in the column
// (OCCURS), so "O" also counts inside "SO".
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace kxdb {
class TKXDBQuery;
}

namespace kx {

// The counts of one class, in the order of the file.
struct TKlassenZahlen {
    int SchulformCode = 0;
    QString Klasse;
    int Stufe = 0;
    int Schueler = 0;
    int Maedchen = 0;
    int FoerderNichtdeutsch = 0;
    int FoerderNichtdeutschMaedchen = 0;
    int ReligionEV = 0;
    int ReligionRK = 0;
    int ReligionIS = 0;
    int ReligionRest = 0;
    int ReligionO = 0;
    int UnterrichtEV = 0;
    int UnterrichtRK = 0;
    int UnterrichtWN = 0;
    int UnterrichtRest = 0;
    QString ZbsGruppe;
    QString StaGruppen;
    QString FspGruppe;
    QString GebGruppen;
};

// One row of the dialog's grid as the user left it.
struct IznClassRow {
    QString schulform;
    QString klasse;
    QString stufe;  // the "Stufe" cell (empty for grades 13 and above)
    QString so;     // the "SO" cell
    QString igk;    // "J", "N" or empty
    QString foeal;
    QString foeas;
};

// A row of the grid's statement: school form, class, the grade of the class
// name, pupils and girls.
struct IznGridClass {
    QString schulform;
    QString klasse;
    int grade = 0;
    int total = 0;
    int girls = 0;
};

// The ZBS type code: code 1: grade 1 "50", else "01"; code 11: grade 5
// "01", else "03"; code 12: "01" / "04"; code 13: "01" / "05"; others "01".
QString ZbsSchoolTypeCode(int schulformCode, int stufe);
// The whole number after "#" in the nationality key table's entry
// ("D=Deutschland#000") for the code (without regard to case); 0 when the
// code has no entry or the entry no number.
int StaatStatistikCode(const QStringList& staaten, const QString& staat);
// The grade written for a row: the "Stufe" cell (0 when it is no number),
// 14 when FöAL is "J", 15 when FöAS is "J" (FöAS wins).
int IznRowGrade(const IznClassRow& row);

// The statements, one line per entry (day: the SQL date literal's day).
QStringList IznClassGridSQL(double day);
QStringList IznCountsSQL(const QString& klasse, double day);           // query 1
QStringList IznSupportSQL(const QString& klasse, double day);          // query 2
QStringList IznNationalitySQL(const QString& klasse, double day);      // query 3
QStringList IznBirthYearSQL(const QString& klasse, double day);        // query 4

// Runs a statement on the query (closed first, then opened).
void RunIznStatement(kxdb::TKXDBQuery& query, const QStringList& lines);

// The grid's classes on the day: one per class that has a name, in the
// statement's order.
std::vector<IznGridClass> ReadIznGridClasses(kxdb::TKXDBQuery& query, double day);

// The four queries for one class: school form S, class K, day D, grade G;
// staaten is the nationality key table.
TKlassenZahlen ComputeClassCounts(kxdb::TKXDBQuery& query, const QString& schulform, const QString& klasse,
                                  double day, int grade, const QStringList& staaten);

// The file line of a class (see the table above); the class name cut at 10
// characters, an empty "SO" cell written "0" and an empty class-kind cell
// "N", so that every position holds.
QString KlimpLine(const TKlassenZahlen& counts, const IznClassRow& row);

// The whole file: the header and a line per row, counted on the day.
// progress runs after each row with the rows done. Class names longer than
// 10 characters are cut; their names go to cutNames.
QStringList BuildKlimpLines(kxdb::TKXDBQuery& query, const QString& schoolNumber,
                            const std::vector<IznClassRow>& rows, double day, const QStringList& staaten,
                            QStringList* cutNames = nullptr, const std::function<void(int)>& progress = {});

// Writes the lines as Windows-1252 with CR LF, in one step (a file that
// cannot be written completely is not left half-written). False on error.
bool SaveKlimpFile(const QString& fileName, const QStringList& lines);

}  // namespace kx
