/*
 * Turns class choices and a reference date into SQL lines and carries out the two kinds of list
 * run. Each run puts its lines into the data module's shared query through TListStatement, opens
 * it and goes on only if there are rows; the form or template then reads from that open query.
 * Because the query is shared, a new run replaces the rows of the previous one. The class
 * functions differ in how their first line joins the clause before it, so each fits only
 * statements with the matching opening.
 */
#include "reports/lists/list_routines.h"

#include <QCoreApplication>
#include <string>
#include <vector>

#include "core/program/qvprog.h"
#include "engine/components/query_component.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "records/selection/selection.h"
#include "reports/lists/list_dispatcher.h"

namespace kx {

QString SqlTextLiteral(const QString& text) { return QuotedSQLText(text); }
QString SqlDateLiteral(double date) { return QString::fromLatin1(SQLDate(date)); }

QStringList PresenceLines(double date, bool opensCondition) {
    // The data module's rule, shared with the pupil grid and the statistics
    // window: a pupil without entry date counts as entered.
    const QString d = SqlDateLiteral(date);
    // The first line starts with "WHERE " or "AND ", the second with "AND " in both cases, so the
    // pair can open a condition or continue one.
    return {(opensCondition ? QStringLiteral("WHERE ") : QStringLiteral("AND ")) + EnteredByCondition(d),
            QStringLiteral("AND ") + NotLeftByCondition(d)};
}

// ---- the statement ----------------------------------------------------------------------------

TListStatement::TListStatement(kxdb::TKXDBQuery& query) : query_(query) {
    // Closed before its text changes, so the result of the previous list does not stay open under
    // a new statement.
    query_.Close();
    query_.SetSQL(std::vector<std::string>());
}

TListStatement& TListStatement::Add(const QString& line) {
    lines_ << line;
    return *this;
}

TListStatement& TListStatement::Add(const QStringList& lines) {
    lines_ << lines;
    return *this;
}

TListStatement& TListStatement::FromPupils() { return Add(QStringLiteral("FROM schueler")); }

TListStatement& TListStatement::FromPupilFile(const QString& rest) {
    return Add(QStringLiteral("FROM \"schueler.dat\"") + rest);
}

TListStatement& TListStatement::Presence(double date, bool opensCondition) {
    return Add(PresenceLines(date, opensCondition));
}

void TListStatement::Open() {
    std::vector<std::string> sql;
    sql.reserve(static_cast<std::size_t>(lines_.size()));
    // The query takes Windows-1252 bytes, so umlauts in class names or conditions are converted
    // here, at the last step.
    for (const QString& line : lines_) sql.push_back(QStringToCp1252(line));
    query_.SetSQL(sql);
    query_.Open();
}

// ---- the class choices ------------------------------------------------------------------------

namespace {

// "M*" must match exactly, while "<M>" is accepted in either case.
bool IsMarkedChoice(const QString& choice) {
    return choice == QLatin1String("M*") || choice.compare(QLatin1String("<M>"), Qt::CaseInsensitive) == 0;
}

bool IsAllChoice(const QString& choice) {
    return choice.isEmpty() || choice.compare(QLatin1String("<Alle>"), Qt::CaseInsensitive) == 0;
}

const QString kChoiceZugaenger = QStringLiteral("<Zugänger>");
const QString kChoiceAbgaenger = QStringLiteral("<Abgänger>");

// The presence lines continuing a condition ("AND ((Zugangdatum<=...").
QStringList PresenceContinuing(double d) { return PresenceLines(d, false); }

}  // namespace

// With choice "5" the lines are "Klasse LIKE '5%' AND" and then the two presence lines, the first
// without its "AND ". The class line carries the "AND" at its end because the caller's line has
// just opened the WHERE clause.
QStringList ClassListClassLines(const QString& choice, double d) {
    if (choice == kChoiceZugaenger) return {QStringLiteral("(Zugangdatum>") + SqlDateLiteral(d) + QLatin1Char(')')};
    if (IsMarkedChoice(choice)) return {QStringLiteral("(M0=True)")};
    QStringList lines;
    if (!IsAllChoice(choice))
        lines << QStringLiteral("Klasse LIKE ") + SqlTextLiteral(choice + QLatin1Char('%')) + QStringLiteral(" AND");
    // The presence condition, its first line without "AND " (the from line
    // opened the WHERE clause, a class line ends in "AND").
    QStringList presence = PresenceContinuing(d);
    // Four characters are the length of "AND ", which PresenceLines puts first when it does not
    // open the condition.
    presence[0].remove(0, 4);
    return lines + presence;
}

QStringList SubjectListClassLines(const QString& choice, double d) {
    // Marked pupils are taken whatever their entry and leaving dates; the presence lines are left
    // out on purpose of the choice itself.
    if (IsMarkedChoice(choice)) return {QStringLiteral("AND M0=True")};
    // All classes: the pupils present on the day, as in every other list.
    if (IsAllChoice(choice)) return PresenceContinuing(d);
    return QStringList{QStringLiteral("AND Klasse=") + SqlTextLiteral(choice)} + PresenceContinuing(d);
}

QStringList BirthdayCalendarClassLines(const QString& choice, double d) {
    if (choice == kChoiceZugaenger) return {QStringLiteral("AND (Zugangdatum>") + SqlDateLiteral(d) + QLatin1Char(')')};
    if (IsMarkedChoice(choice)) return {QStringLiteral("AND (M0=True)")};
    QStringList lines;
    if (!IsAllChoice(choice)) lines << QStringLiteral("AND Klasse=") + SqlTextLiteral(choice);
    return lines + PresenceContinuing(d);
}

QStringList AbsenceListClassLines(const QString& choice) {
    if (IsMarkedChoice(choice)) return {QStringLiteral("AND (M0=True)")};
    if (IsAllChoice(choice)) return {};
    // A prefix match: "5" finds "5a" and "5b" as well as "5".
    return {QStringLiteral("AND Klasse LIKE ") + SqlTextLiteral(choice + QLatin1Char('%'))};
}

QStringList ClassDialogClassLines(const QString& choice, double d) {
    if (IsMarkedChoice(choice)) return {QStringLiteral("AND (M0=True)")};
    if (choice == kChoiceZugaenger) return {QStringLiteral("AND (Zugangdatum>=") + SqlDateLiteral(d) + QLatin1Char(')')};
    if (choice == kChoiceAbgaenger) return {QStringLiteral("AND (Abgangdatum<=") + SqlDateLiteral(d) + QLatin1Char(')')};
    QStringList lines;
    // "<alle getrennt>" adds no class line, so it selects the same pupils as "<Alle>"; only the
    // presence lines follow.
    if (!IsAllChoice(choice) && choice.compare(QLatin1String("<alle getrennt>"), Qt::CaseInsensitive) != 0)
        lines << QStringLiteral("AND (Klasse= ") + SqlTextLiteral(choice) + QLatin1Char(')');
    return lines + PresenceContinuing(d);
}

// ---- the two shapes of a run ------------------------------------------------------------------

void RunBandedList(TdmData& dm, const QStringList& statement,
                   const std::function<std::unique_ptr<TBandedListForm>()>& createForm,
                   const std::function<void(TBandedListForm&)>& setUp) {
    TListStatement(dm.Qy).Add(statement).Open();
    if (!CheckPupilsFound(dm)) return;
    // Released when the run ends, also by an exception.
    const std::unique_ptr<TBandedListForm> form = createForm ? createForm() : nullptr;
    // A missing factory or one that returns null ends the run quietly, with the query still open.
    if (!form) return;
    if (setUp) setUp(*form);
    // A busy report is neither shown nor printed; the form is released on return.
    if (form->ReportBusy()) return;
    QCoreApplication::processEvents();
    if (PrintPreviewFlag != 0)
        form->Preview();
    else
        form->Print();
}

void RunTemplateList(TdmData& dm, const QStringList& statement, const std::function<void()>& showTemplatePreview,
                     const QString& emptyText) {
    bool found = false;
    try {
        // An engine error (a damaged table, say) ends like an empty result.
        TListStatement(dm.Qy).Add(statement).Open();
        // RecordCount is asked only on an active query, so a statement that did not open counts as
        // no rows.
        found = dm.Qy.Active() && dm.Qy.RecordCount() > 0;
    } catch (const std::exception&) {
        found = false;
    }
    if (!found) {
        Ui().MessageBox(emptyText, dm.Prog().ProductName, UiIcon::Information);
        try {
            // After an engine error closing can fail too; that second error is swallowed because
            // the user has already had the message.
            dm.Qy.Close();
        } catch (const std::exception&) {
        }
        return;
    }
    if (showTemplatePreview) showTemplatePreview();
}

}  // namespace kx
