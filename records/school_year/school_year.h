#pragma once
// The change of the school year: promoting whole classes, letting leaving
// classes go, recording the year in every present pupil's school career, and
// clearing data of the old year. The routines work on the open school of the
// data module and are independent of the dialogs that show them.
//
// Promotion run (TSchoolYearChange::RunPromotion), in its numbered steps:
//   1. beep and ask; anything but Yes stops;
//   2. sort the rows by their new grade as a number (0 when not a number),
//      keeping the order of equal grades;
//   3. in one transaction:
//      3.1 fix the pupils of every ticked row (present on ReferenceDate, no
//          leaving date, NV not true) before anything changes;
//      3.2 leaving pass, last row to first: rows ticked AB get the leaving
//          date (their pupils keep their class);
//      3.3 promotion pass, last row to first: rows ticked VS with a new
//          class move their fixed pupils;
//      3.4 commit; any failure rolls every change of the run back;
//   4. refresh the pupil table, beep.
// Invariants:
//   1. A run changes each pupil at most once, whatever the grades or the
//      class names typed into the rows: the pupils of a row are fixed in 3.1
//      and a pupil handled once is skipped afterwards.
//   2. A run either changes everything it was asked to or nothing.
//   3. Every value reaches SQL as a parameter.
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/components/query_component.h"

class QWidget;

namespace kx {

class TMainCommands;
class TQVSchule;
class TdmData;

// The grade a class name stands for: the integer value of its first two
// characters; when that is not a number or is 0, of the first character;
// else 0 ("10b" 10, "4a" 4, "Kl3" 0).
int GradeOfClassName(const QString& className);

// The grade whose classes leave the school at the change of the year, so
// that the proposal offers them no next class: a primary school (its school
// forms all "GS" and its highest grade, StufeBis, a primary grade from 1 to
// 6) ends with its highest grade, any other school with grade 13.
int LeavingGrade(const TQVSchule& schule);

// The class name of the row for the marked pupils.
inline const QString kMarkedPupilsRow = QStringLiteral("<M>");

// One row of the promotion grid: the columns "aktuelle Klasse", "neue Klasse",
// "Jahrgangstufe", "Schulform", "VS", "AB".
struct TPromotionRow {
    QString AltKlasse;
    QString NeuKlasse;
    QString Stufe;  // as typed; read as an integer (0 when not a number)
    QString Schulform;
    bool VS = false;
    bool AB = false;
};

class TSchoolYearChange {
public:
    // REQUIRES: a school is open in dm.
    explicit TSchoolYearChange(TdmData& dm);
    TSchoolYearChange(const TSchoolYearChange&) = delete;
    TSchoolYearChange& operator=(const TSchoolYearChange&) = delete;

    // The proposal for the given classes: a row per class in list order;
    // below the school's leaving grade (LeavingGrade) the next class (the grade's digits replaced by the next
    // grade's), the next grade and the school form the class's present
    // pupils have now (the most frequent one; the first of the given forms
    // when none of them has one); then sorted by the new grade, and the row
    // "<M>" appended.
    void FillRows(const QStringList& klassen, const QStringList& schulformen);

    // The promotion run (see the steps above); true when it ran and
    // committed, false when the user said no or a failure rolled it back
    // (the user is told then).
    bool RunPromotion();
    // Moves the pupils of the class (or the marked pupils for "<M>") who are
    // present on ReferenceDate, have no leaving date and are not NV into the
    // new class, school form and grade. Errors propagate.
    void PromoteClass(const QString& altKlasse, const QString& neuKlasse, const QString& neuSchulform, int neuStufe);
    // Gives the same pupils the leaving date and their grade as leaving
    // grade. Errors propagate.
    void MarkClassLeft(const QString& altKlasse, double abgangDatum);
    // Writes the career entry of the school year in Schuljahr (its first
    // four characters) for every pupil present on ReferenceDate, replacing
    // an entry of that year; true when it ran. An error stops at that pupil
    // (the pupils before keep their entry; running again replaces it) and
    // is shown. A pupil whose stored career cannot be read whole (damaged,
    // or another program's) keeps its bytes untouched and is named in
    // UnreadCareers and in one message (UnreadCareersText).
    bool UpdateCareerTable();
    // "Name, Vorname (Klasse)" of the pupils the last UpdateCareerTable left
    // untouched.
    QStringList UnreadCareers;

    // The promotion grid's data rows.
    std::vector<TPromotionRow> Rows;
    // The leaving date for rows ticked AB (today when made).
    double AbgangDatum = 0;
    // The school name and the school year ("2024/2025") of the career page.
    QString Schulname;
    QString Schuljahr;
    // The run's log, one line per class.
    QStringList Log;

    // Called before each statement that changes data (a test injects a
    // failure by throwing).
    std::function<void()> BeforeChange;

private:
    std::vector<int> PupilsOfClass(const QString& altKlasse);
    // Class name to the most frequent school form of its present pupils.
    std::map<QString, QString> CurrentSchoolForms();
    void PromotePupils(const std::vector<int>& ids, const QString& neuKlasse, const QString& neuSchulform,
                       int neuStufe);
    void MarkPupilsLeft(const std::vector<int>& ids, double abgangDatum);
    void SortRows();

    TdmData& dm_;
    kxdb::TKXDBQuery QY;
};

// The deletions of old data; each passes the administrator gate and the
// read-only guard and asks before it changes anything.
// The message naming the pupils whose careers the year change left alone.
QString UnreadCareersText(const QStringList& pupils);

class TOldDataDeletion {
public:
    explicit TOldDataDeletion(TdmData& dm);
    TOldDataDeletion(const TOldDataDeletion&) = delete;
    TOldDataDeletion& operator=(const TOldDataDeletion&) = delete;

    // The boxes of the first group (and the foreign languages, off unless
    // ticked).
    bool cbPFWPF = false, cbGruppen = false, cbGanztagsangebote = false, cbNV = false, cbGanztagsschule = false,
         cbSchulessen = false, cbLM = false, cbFremdsprachen = false;
    // Each deletion: true when it ran; an engine error is shown and gives
    // false.
    // Resets the ticked columns in all pupil records; true when it ran.
    bool DeleteYearData();
    // The SET assignments of the ticked boxes, in box order (empty: none).
    std::string YearDataAssignments() const;

    // The pupils whose leaving date is on or before ReferenceDate, with
    // their absences and documents, in one transaction.
    bool DeleteLeavers();
    bool DeleteAllDocuments();
    bool DeleteAllAbsences();

private:
    bool Gate();
    bool Ask(const QString& question);
    void Run(const std::string& sql);
    // Runs the work; an error is shown and gives false, success plays the
    // signal and gives true.
    bool Guarded(const std::function<void()>& work);

    TdmData& dm_;
    kxdb::TKXDBQuery Qy;
};

// The main window's commands of the school-year change: btVersetzung shows
// TfrmVSVersetzung, btLoeschen TfrmDatenLoeschen, both for dm's school and
// with window as their parent.
void InstallSchoolYearCommands(TMainCommands& commands, TdmData& dm, QWidget* window);

}  // namespace kx
