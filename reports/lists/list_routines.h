#pragma once
// What the list routines share: the statement lines they write into the data
// module's shared query, the presence condition, the class choices turned
// into statement lines (one function per kind of list), and the two shapes
// of a list run (a banded list form, a report template).
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace kxdb {
class TKXDBQuery;
}

namespace kx {

class TdmData;

// A text as an SQL literal ('O''Brien'); a date-time value's date as
// 'yyyy-mm-dd'.
QString SqlTextLiteral(const QString& text);
QString SqlDateLiteral(double date);

// The two lines that keep the pupils present on the date: entered on or
// before it (or without entry date), not left or left after it; the data
// module's rule (EnteredByCondition, NotLeftByCondition). The first opens with "WHERE " when it
// opens the condition, else with "AND ".
QStringList PresenceLines(double date, bool opensCondition);

// Fills a query's statement line by line: made on the query, it closes it and
// clears its statement; Open sets the lines and opens it.
class TListStatement {
public:
    explicit TListStatement(kxdb::TKXDBQuery& query);

    TListStatement& Add(const QString& line);
    TListStatement& Add(const QStringList& lines);
    // "FROM schueler".
    TListStatement& FromPupils();
    // "FROM \"schueler.dat\"" with the rest of the line (" WHERE ...").
    TListStatement& FromPupilFile(const QString& rest = {});
    TListStatement& Presence(double date, bool opensCondition);

    const QStringList& Lines() const { return lines_; }
    // Sets the lines as the query's statement and opens it; engine errors
    // reach the caller.
    void Open();

private:
    kxdb::TKXDBQuery& query_;
    QStringList lines_;
};

// The class choices of the class choosers as statement lines, d the
// reference date. A marked-pupils choice is "M*" or "<M>" (any case); "all"
// is an empty choice or "<Alle>" (any case).
//
// The class-chosen banded lists, after a from line that opens the WHERE
// clause: a class name selects the classes beginning with it, plus the
// presence condition; all: the presence condition; "<Zugänger>": entered
// after d; marked: only the marked pupils.
QStringList ClassListClassLines(const QString& choice, double d);
// The subject lists, after a WHERE line: a class exactly, plus the presence
// condition; all: the presence condition; marked: only the marked pupils.
QStringList SubjectListClassLines(const QString& choice, double d);
// The birthday calendar, after a WHERE line: as the subject lists, but all
// gives the presence condition and "<Zugänger>" entered after d.
QStringList BirthdayCalendarClassLines(const QString& choice, double d);
// The absence lists, after a WHERE line: the classes beginning with the
// name; all: no line; marked: the marked pupils. No date condition.
QStringList AbsenceListClassLines(const QString& choice);
// The class-list dialog and the lending list, after a WHERE line: a class
// exactly, plus the presence condition; all and "<alle getrennt>": the
// presence condition; "<Zugänger>": entered on or after d; "<Abgänger>":
// left on or before d; marked: the marked pupils.
QStringList ClassDialogClassLines(const QString& choice, double d);

// A banded list form as a list run sees it: created for one run, shown in
// the list preview or printed, then released.
class TBandedListForm {
public:
    virtual ~TBandedListForm() = default;
    // True while the form's report is still at work (then nothing is shown).
    virtual bool ReportBusy() const { return false; }
    // The modal list preview; returns when it is closed.
    virtual void Preview() = 0;
    // Straight to the printer.
    virtual void Print() = 0;
};

// The run of a banded list after its preparation: the statement into the
// shared query and open it; "Keine passenden Schüler gefunden" on no rows
// (and nothing else); otherwise the form is created, set up (titles, group
// expression), shown in the preview when PrintPreviewFlag is set or printed,
// and released, also when a step fails. The query stays open with the rows.
// Engine errors while opening reach the caller before any form exists.
void RunBandedList(TdmData& dm, const QStringList& statement,
                   const std::function<std::unique_ptr<TBandedListForm>()>& createForm,
                   const std::function<void(TBandedListForm&)>& setUp = {});

inline const QString kNoMatchingData = QStringLiteral("Keine zur Auswahl passenden Daten vorhanden.");

// The run of a template list: the statement into the shared query and open
// it; the empty text (kNoMatchingData unless the list has its own) on no
// rows or an engine error, and the query closed; otherwise the template
// preview. The preview flag plays no part: the
// template preview has its own print command.
void RunTemplateList(TdmData& dm, const QStringList& statement, const std::function<void()>& showTemplatePreview,
                     const QString& emptyText = kNoMatchingData);

}  // namespace kx
