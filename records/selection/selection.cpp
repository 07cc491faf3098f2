/*
 * Puts the user's selection commands to work on the pupil table: marking, filtering, bulk changes,
 * searching. The mark is the column M0, and the same condition M0=True serves as grid filter and
 * as WHERE clause of the bulk updates, so both cover the same pupils. Row-by-row work goes through
 * dm.tbDaten; updates of a whole set go through the shared query dm.Qy, which must first be bound
 * to the table's session and database and then runs inside a transaction. Statement and filter
 * texts are built by separate functions that touch no database. InstallSelectionCommands at the
 * end ties the command names to the functions above it.
 */
#include "records/selection/selection.h"

#include <QComboBox>
#include <QTableView>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/domain/faecher.h"
#include "core/helpers/dates.h"
#include "core/program/qvprog.h"
#include "core/domain/qvschule.h"
#include "core/seams/main_commands.h"
#include "platform/dataset/db_fields.h"
#include "platform/dataset/db_variant.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/bulk_change.h"
#include "records/school_db/dm_data.h"
#include "records/main_window/frm_main.h"
#include "records/selection/frm_db_filter.h"
#include "records/selection/frm_ds_mark_abgang.h"
#include "records/selection/frm_ds_mark_change_data.h"
#include "records/selection/frm_ds_mark_change_klasse.h"
#include "records/selection/frm_ds_mark_scan.h"
#include "records/selection/frm_ds_select.h"
#include "records/selection/frm_klassen_select.h"
#include "records/selection/frm_suchen_schueler.h"

namespace kx {

namespace {

const QString kQuestionTitle = QStringLiteral("Kladdix");
// Filter text for SetPupilFilter. The bulk statements repeat this condition in their WHERE clause;
// if one changes, the other must follow, or the grid shows other pupils than the update touches.
const char* const kMarkedOnly = "M0=True";

QString MessageTitle(TdmData& dm) { return dm.Prog().ProductName; }

// Used for cleanup, partly inside catch blocks: an error while closing must neither replace the
// message about to be shown nor undo an update that has already run.
void CloseQuietly(kxdb::TKXDBQuery& q) {
    try {
        q.Close();
    } catch (const std::exception&) {
    }
}

// The shared query on the pupil table's session and database.
void BindToPupilTable(TdmData& dm) {
    // The query is shared and may still hold another caller's result, so it is closed before its
    // session and database change.
    dm.Qy.Close();
    dm.Qy.SetSessionName(dm.tbDaten.SessionName());
    dm.Qy.SetDatabaseName(dm.tbDaten.DatabaseName());
}

// A null window is allowed, so the commands also work without a main window.
void RefreshAndStatus(TfrmMain* window) {
    if (window == nullptr) return;
    window->RefreshGrid();
    window->UpdateStatus();
}

QString ErrorText(const std::exception& e) { return MessageBytesToQString(e.what()); }

}  // namespace

// ---- marking commands ------------------------------------------------------------------------

bool ToggleMark(TdmData& dm, TfrmMain* window) {
    kxdb::TKXDBTable& table = dm.tbDaten;
    bool done = false;
    // Without a current pupil there is nothing to mark (editing an empty
    // table would insert a new, empty pupil).
    if (table.Active() && !table.IsEmpty()) {
        // Remembers whether the edit below is opened here. If the user was already editing this
        // pupil, a failed post must not cancel their input.
        const bool wasBrowsing = table.State() == kxplatform::TDataSetState::dsBrowse;
        table.DisableControls();
        try {
            table.Edit();
            kxplatform::TField& mark = table.FieldByName("M0");
            mark.SetAsBoolean(!mark.AsBoolean());
            // If the row was already being edited, this also writes the user's other pending
            // changes.
            table.Post();
            table.EnableControls();
            Ui().Beep();
            done = true;
        } catch (const std::exception&) {
            // A mark that could not be posted is not left pending.
            if (wasBrowsing) {
                try {
                    if (table.State() != kxplatform::TDataSetState::dsBrowse) table.Cancel();
                } catch (const std::exception&) {
                }
            }
            // Controls come back on before the message box opens, matching the DisableControls
            // above; without this the grid would stay frozen after an error.
            table.EnableControls();
            Ui().MessageBox(QStringLiteral("Problem: Schüler konnte nicht markiert werden."), MessageTitle(dm),
                            UiIcon::Warning);
        }
    }
    if (window != nullptr) window->RefreshGrid();
    return done;
}

// Walks the table itself instead of running one UPDATE, so that the table's filter decides which
// pupils get the mark. Returns true only when the whole list was walked.
bool MarkWholeList(TdmData& dm, TfrmMain* window) {
    if (!Ui().Confirm(QStringLiteral("Möchten Sie alle Schüler in der aktuellen Liste markieren?\r\r"
                                     "(falls der Datenfilter gesetzt ist, werden nur die gefilterten Schüler markiert)"),
                      kQuestionTitle))
        return false;
    kxdb::TKXDBTable& table = dm.tbDaten;
    // Shared by the success and the failure path. It balances DisableControls, and a failing
    // refresh is swallowed so that it cannot hide the outcome of the marking itself.
    auto restore = [&] {
        table.EnableControls();
        try {
            if (table.Active()) table.Refresh();
        } catch (const std::exception&) {
        }
        if (window != nullptr && window->Grid() != nullptr) window->Grid()->viewport()->update();
    };
    {
        HourglassCursor hourglass;
        table.DisableControls();
        try {
            if (table.Active()) {
                for (table.First(); !table.Eof(); table.Next()) {
                    table.Edit();
                    table.FieldByName("M0").SetAsBoolean(true);
                    table.Post();
                }
            }
        } catch (const std::exception& e) {
            // What was posted stays; the rest of the walk is given up.
            try {
                // The row that failed may still be in edit state; it is dropped before restore
                // refreshes the table.
                if (table.State() != kxplatform::TDataSetState::dsBrowse) table.Cancel();
            } catch (const std::exception&) {
            }
            restore();
            Ui().MessageBox(ErrorText(e), MessageTitle(dm), UiIcon::Error);
            return false;
        }
        restore();
    }
    RefreshAndStatus(window);
    Ui().Beep();
    return true;
}

// Works on the whole table, not only on the pupils the current filter shows, because the UPDATE
// has no WHERE clause.
bool ClearAllMarks(TdmData& dm, TfrmMain* window) {
    Ui().Beep();
    if (!Ui().Confirm(QStringLiteral("Möchten Sie alle Auswahl-Markierungen entfernen?"), kQuestionTitle)) return false;
    bool done = false;
    try {
        kxdb::TKXDBTable& table = dm.tbDaten;
        // A row still being edited is posted first. The update below bypasses the table's edit
        // buffer, so a later post could otherwise write the old mark back. If this post fails, the
        // update is never started.
        if (table.Active() && (table.State() == kxplatform::TDataSetState::dsEdit ||
                               table.State() == kxplatform::TDataSetState::dsInsert))
            table.Post();
        // Has to come before the transaction, which is built on this query and so on the session
        // and database set here.
        BindToPupilTable(dm);
        {
            // All marks go, or none.
            TBulkTransaction transaction(dm.Qy);
            dm.Qy.SetSQL(std::string("Update schueler SET M0=False"));
            dm.Qy.ExecSQL();
            CloseQuietly(dm.Qy);
            // Reached only when the update raised nothing; an exception leaves the block without a
            // commit.
            transaction.Commit();
        }
        // No pupil is marked any more, so a filter on M0=True would leave the grid empty; the view
        // goes back to the current pupils.
        dm.SetPupilFilter(QVDBStatus.CurrentPupilsFilter());
        done = true;
    } catch (const std::exception&) {
        CloseQuietly(dm.Qy);
        Ui().MessageBox(QStringLiteral("Problem: Markierungen konnten nicht entfernt werden.\r\r") +
                            NothingChangedSentence(),
                        MessageTitle(dm), UiIcon::Warning);
    }
    RefreshAndStatus(window);
    return done;
}

// Replaces the present filter instead of adding to it. Errors pass through to the caller:
// RunMarkedChange reports them itself, the menu command relies on Shown.
void ShowMarkedOnly(TdmData& dm) { dm.SetPupilFilter(QString::fromLatin1(kMarkedOnly)); }

// Returns true only when the filter was really changed. False means either that it was already in
// place, in which case the table is not filtered again, or that setting it failed and a message
// was shown.
bool RestoreCurrentPupils(TdmData& dm) {
    const QString present = QVDBStatus.CurrentPupilsFilter();
    if (dm.FilterText == present) return false;
    try {
        dm.SetPupilFilter(present);
    } catch (const std::exception& e) {
        Ui().MessageBox(ErrorText(e), QVDBStatus.ProgramLabel, UiIcon::Error);
        return false;
    }
    return true;
}

// ---- statements --------------------------------------------------------------------------------

std::vector<std::string> ScannedPupilStatement(int id) {
    // The strings are successive parts of one statement, not several statements. The ID is an int,
    // so it can be written in as plain digits without quoting.
    return {"SELECT ID, Name, Vorname, Klasse FROM \"schueler.dat\"", "WHERE ID=" + std::to_string(id)};
}

std::vector<std::string> MarkScannedPupilStatement(int id) {
    // Sets the mark instead of toggling it, so scanning the same pupil twice leaves the pupil
    // marked.
    return {"UPDATE \"schueler.dat\"", "SET M0=TRUE", "WHERE ID=" + std::to_string(id)};
}

// The whole trimmed text must be a number: " 7 " gives 7, while "7a" and an empty text give 0. The
// result is an int and can therefore stand unquoted in MarkedKlasseStatement.
int GradeOfText(const QString& text) {
    bool ok = false;
    const int grade = text.trimmed().toInt(&ok);
    return ok ? grade : 0;
}

std::vector<std::string> MarkedKlasseStatement(const QString& klasse, const QString& stufe, const QString& schulform) {
    // One statement in parts, which is why the later columns start with a comma. All three columns
    // are written each time; a Stufe that is not a number is stored as 0.
    return {"Update schueler SET Klasse=" + QuotedSQL(klasse), ", Stufe=" + std::to_string(GradeOfText(stufe)),
            ", Schulform=" + QuotedSQL(schulform), "WHERE M0=True"};
}

std::vector<std::string> MarkedAbgangStatement(double date, const QString& abschluss, const QString& schule) {
    // All three columns are written on each call, so an empty Abschluss or school replaces the
    // value the pupil had.
    return {"Update schueler SET Abgangdatum=" + SQLDate(date), ", Abschluss=" + QuotedSQL(abschluss),
            ", Abgangschule=" + QuotedSQL(schule), "WHERE M0=True"};
}

const QStringList& MarkedDataFields() {
    // Static, so the returned reference stays valid for the rest of the program.
    // MarkedDataStatement writes the value as quoted text, so a new entry has to be a text column.
    static const QStringList fields = {"F1",          "F2",       "F3",       "AG",          "Betreuungsgruppe",
                                       "FUnterricht", "Fremdsprachen", "PLZ", "Ort",         "Ortsteil",
                                       "Strasse",     "Linie",    "Haltestelle", "Zugangschule", "Abgangschule"};
    return fields;
}

std::vector<std::string> MarkedDataStatement(const QString& field, const QString& value) {
    // The column name is taken from the fixed list only, never from the
    // text as given.
    const qsizetype at = MarkedDataFields().indexOf(field);
    // indexOf compares exactly, including case: "ort" is refused although "Ort" is in the list.
    // The exception comes before any SQL text is built.
    if (at < 0) throw std::invalid_argument("not a column of the list: " + field.toStdString());
    const QString& column = MarkedDataFields().at(at);
    return {"Update schueler SET " + column.toStdString() + "=" + QuotedSQL(value), "WHERE M0=True"};
}

// ---- bulk changes ---------------------------------------------------------------------------------

namespace {

// Describes a column of the open pupil table for the data change dialog. An unknown column or an
// error gives a default TMarkedColumn instead of an exception.
TMarkedColumn ColumnOfPupilTable(TdmData& dm, const QString& field) {
    TMarkedColumn column;
    try {
        kxplatform::TField* f = dm.tbDaten.FindField(QStringToCp1252(field));
        if (f == nullptr) return column;
        column.exists = true;
        const kxplatform::TFieldType type = f->DataType();
        // Only these types carry a length limit. A string field of size 30 gives isText with size
        // 30, a memo gives isText with size 0, and an integer field gives neither.
        const bool sized = type == kxplatform::TFieldType::ftString || type == kxplatform::TFieldType::ftWideString ||
                           type == kxplatform::TFieldType::ftFixedChar;
        column.isText = sized || type == kxplatform::TFieldType::ftMemo;
        column.size = sized ? f->Size() : 0;
    } catch (const std::exception&) {
        // exists may already be true when the error comes, so the half-filled description is
        // thrown away.
        column = TMarkedColumn();
    }
    return column;
}

// Builds and fills the dialog for one kind of change. The main window is its Qt parent, but the
// unique_ptr owns it; it is destroyed first and then removes itself from the parent's children.
std::unique_ptr<TfrmDSMarkChangeBase> MakeChangeDialog(TdmData& dm, TfrmMain* window, TMarkedChange change) {
    switch (change) {
        case TMarkedChange::Klasse: {
            auto dialog = std::make_unique<TfrmDSMarkChangeKlasse>(window);
            // The list is shared and read only while it is empty. A failed load is not fatal: the
            // dialog then opens with an empty list.
            if (SchulformList.isEmpty()) {
                try {
                    dm.LoadSchulformList();
                } catch (const std::exception&) {
                }
            }
            QString schulform1;
            try {
                schulform1 = QVSchule().Schulform1;
            } catch (const std::exception&) {
            }
            dialog->Prepare(schulform1, SchulformList);
            return dialog;
        }
        case TMarkedChange::Abgang: {
            auto dialog = std::make_unique<TfrmDSMarkAbgang>(window);
            QStringList codes;
            // CodeList may return null when there is no such list; codes then stays empty and the
            // dialog still opens.
            if (const TQVFaecher* list = CodeList(QStringLiteral("Abschluesse"))) list->GetCodes(codes);
            dialog->Prepare(codes);
            return dialog;
        }
        case TMarkedChange::Data: {
            // The callback holds dm by reference, so the dialog must not outlive the data module.
            // RunMarkedChange destroys the dialog before it returns.
            auto dialog = std::make_unique<TfrmDSMarkChangeData>(
                [&dm](const QString& field) { return ColumnOfPupilTable(dm, field); }, window);
            dialog->Prepare();
            return dialog;
        }
    }
    // Reached only for a value outside the three cases; RunMarkedChange treats the null dialog
    // like a cancelled one.
    return nullptr;
}

}  // namespace

// Shows the marked pupils, lets a dialog collect the new values and runs its statement on all of
// them at once. Returns false when the filter cannot be set, the dialog is cancelled or a step of
// the change raises an error.
bool RunMarkedChange(TdmData& dm, TfrmMain* window, TMarkedChange change) {
    // 1. The grid shows the marked pupils, also afterwards.
    if (window != nullptr) window->RefreshGrid();
    // Without the filter the user could not see which pupils are about to change, so a failure
    // here ends the command before the dialog opens.
    try {
        ShowMarkedOnly(dm);
    } catch (const std::exception& e) {
        Ui().MessageBox(ErrorText(e), MessageTitle(dm), UiIcon::Error);
        RefreshAndStatus(window);
        return false;
    }
    // 2.
    bool done = false;
    {
        std::unique_ptr<TfrmDSMarkChangeBase> dialog = MakeChangeDialog(dm, window, change);
        if (dialog && dialog->Execute()) {
            // 3.
            try {
                // Fetched inside the try and before the query is touched, so a statement that
                // cannot be built is reported like a failed update.
                const std::vector<std::string> statement = dialog->Statement();
                BindToPupilTable(dm);
                {
                    // Every marked pupil changes, or none does.
                    TBulkTransaction transaction(dm.Qy);
                    dm.Qy.SetSQL(statement);
                    dm.Qy.ExecSQL();
                    CloseQuietly(dm.Qy);
                    transaction.Commit();
                }
                // The update went through the query, past the table, so the table has to read its
                // rows again to show the new values.
                if (dm.tbDaten.Active()) dm.tbDaten.Refresh();
                Ui().Beep();
                Ui().MessageBox(dialog->SuccessMessage(), MessageTitle(dm), UiIcon::Information);
                done = true;
            } catch (const std::exception&) {
                // The transaction object is already destroyed here, because unwinding runs before
                // the handler. The refresh below therefore reads the state left after the
                // transaction has ended.
                CloseQuietly(dm.Qy);
                try {
                    if (dm.tbDaten.Active()) dm.tbDaten.Refresh();
                } catch (const std::exception&) {
                }
                Ui().MessageBox(dialog->FailureMessage() + QStringLiteral("\r\r") + NothingChangedSentence(),
                                MessageTitle(dm), UiIcon::Error);
            }
        }
    }
    // 4.
    RefreshAndStatus(window);
    return done;
}

// ---- print selections -----------------------------------------------------------------------------

int AskSingleOrSerialPrint(const QString& title, const QString& pupilName) {
    TfrmDSSelect dialog;
    dialog.Prepare(title, pupilName);
    return dialog.Choice(Ui().ExecDialog(dialog));
}

QString SelectKlasseForPrint(const QString& title, const QString& presetClass) {
    // The class list is shared and read only while it is empty. With no data module, or when
    // loading fails, the dialog opens with an empty list.
    if (KlassenList.isEmpty()) {
        if (TdmData* dm = dmDataOrNull()) {
            try {
                dm->LoadKlassenList();
            } catch (const std::exception&) {
            }
        }
    }
    TfrmKlassenSelect dialog;
    dialog.Prepare(title, KlassenList, presetClass);
    return dialog.Choice(Ui().ExecDialog(dialog));
}

// Expects the caller to have opened dm.Qy with its pupils. On true the query stays open for the
// caller to read; on false the user has been told and the query is closed. A query that is not
// open, or cannot be counted, is treated as an empty one.
bool CheckPupilsFound(TdmData& dm) {
    bool found = false;
    try {
        found = dm.Qy.Active() && dm.Qy.RecordCount() > 0;
    } catch (const std::exception&) {
        found = false;
    }
    if (found) return true;
    Ui().MessageBox(QStringLiteral("Keine passenden Schüler gefunden"), MessageTitle(dm), UiIcon::Information);
    CloseQuietly(dm.Qy);
    return false;
}

bool CheckPupilsFound() { return CheckPupilsFound(dmData()); }


// ---- the data filter ------------------------------------------------------------------------

namespace {

// List entry for "no choice". Chosen treats it like an empty text, so neither adds a condition.
const QString kNone = QStringLiteral("--");
const QString kAlle = QStringLiteral("<alle>");
const QString kAlleAktiven = QStringLiteral("<alle aktiven>");

// QuotedSQL returns Cp1252 bytes, while the filter is put together as a QString; the conversion
// keeps umlauts in values intact.
QString Quoted(const QString& value) { return Cp1252ToQString(QuotedSQL(value)); }

bool Chosen(const QString& value) { return !value.isEmpty() && value != kNone; }

// The rule for every condition after the class part.
void Append(QString& text, const QString& condition) {
    // The first condition goes in bare, later ones in brackets: "M0=True" and then "F4=True" give
    // "M0=True AND (F4=True)". A condition containing OR must therefore bring its own outer
    // brackets, or a following AND would bind to its last part only.
    if (text.isEmpty())
        text = condition;
    else
        text += QStringLiteral(" AND (") + condition + QStringLiteral(")");
}

// "((F>=v) AND (F<=b))" for a "von" date, b the "bis" date or v.
void AppendDateRange(QString& text, const QString& field, const QString& from, const QString& to) {
    // A result of 1 or less counts as no date. The whole range is then dropped, even when a "bis"
    // date was entered.
    const double v = ParseYearOrDate(from.trimmed());
    if (v <= 1) return;
    double b = ParseYearOrDate(to.trimmed());
    // Without a "bis" date both bounds are v, so only that one date matches. Bounds entered in
    // reverse are not swapped and match no pupil.
    if (b == 0) b = v;
    const QString vs = QString::fromLatin1(SQLDate(v));
    const QString bs = QString::fromLatin1(SQLDate(b));
    Append(text, QStringLiteral("((") + field + QStringLiteral(">=") + vs + QStringLiteral(") AND (") + field +
                     QStringLiteral("<=") + bs + QStringLiteral("))"));
}

void AppendField(QString& text, const QString& field, const QString& value) {
    // Field names come only from the fixed list; anything else adds nothing.
    if (!Chosen(field) || !FilterFieldNames().contains(field)) return;
    Append(text, field + QStringLiteral("=") + Quoted(value));
}

}  // namespace
// Serves as the allow-list for AppendField, which compares the column with a quoted text; a new
// entry must be the exact name of a text column. The leading "--" is listed but never becomes a
// condition, since Chosen rejects it first.
const QStringList& FilterFieldNames() {
    static const QStringList names = {
        QStringLiteral("--"),           QStringLiteral("Geburtsort"),     QStringLiteral("PLZ"),
        QStringLiteral("Strasse"),      QStringLiteral("Ort"),            QStringLiteral("Ortsteil"),
        QStringLiteral("Schulform"),    QStringLiteral("Zugangschule"),   QStringLiteral("Abgangschule"),
        QStringLiteral("Abschluss"),    QStringLiteral("EmpfehlungOS"),   QStringLiteral("AG"),
        QStringLiteral("FUnterricht"),  QStringLiteral("Betreuungsgruppe"), QStringLiteral("Klassenlehrer"),
        QStringLiteral("Arzt"),         QStringLiteral("Krankenkasse"),   QStringLiteral("Notfallhinweis"),
        QStringLiteral("Linie"),        QStringLiteral("Haltestelle"),    QStringLiteral("F1"),
        QStringLiteral("F2"),           QStringLiteral("F3")};
    return names;
}

// Joins all choices with AND into one filter text; an empty result means no restriction at all.
// Example: Klasse "7a", Schulform "<alle>" and Markiert give the condition for present pupils,
// then " AND Klasse=" with the quoted "7a*", then " AND (M0=True)", and currentKlasse becomes
// "7a".
QString BuildPupilFilter(const TDBFilterChoices& c, double referenceDate, QString* currentKlasse) {
    // 1. The class part.
    if (currentKlasse != nullptr) currentKlasse->clear();
    const QString d = QString::fromLatin1(SQLDate(referenceDate));
    const QString present = PresentPupilsCondition(d);
    const QString& k = c.Klasse;
    QString text;
    if (k.isEmpty() || k == kAlle) {
    } else if (k == QLatin1String("<M>")) {
        text = QStringLiteral("M0=True");
    } else if (k == kAlleAktiven) {
        text = present;
    } else if (k == QStringLiteral("<Zugänger>")) {
        // The reference date itself is included, here and for the leavers below, so a pupil whose
        // date falls on that day is found by the matching entry.
        text = QStringLiteral("(Zugangdatum>=") + d + QStringLiteral(")");
    } else if (k == QStringLiteral("<Abgänger>")) {
        text = QStringLiteral("(Abgangdatum<=") + d + QStringLiteral(")");
    } else {
        // The trailing "*" makes the comparison a prefix match.
        text = present + QStringLiteral(" AND Klasse=") + Quoted(k + QStringLiteral("*"));
        // Only a real class is reported, without the star; the entries in angle brackets leave it
        // empty. Through the prefix match the choice "7" also finds "7a" and "7b".
        if (currentKlasse != nullptr) *currentKlasse = k;
    }

    // 2. The further conditions, in their order.
    if (c.Schulform != kAlle) Append(text, QStringLiteral("(Schulform=") + Quoted(c.Schulform) + QStringLiteral(")"));
    AppendDateRange(text, QStringLiteral("Zugangdatum"), c.ZugangdatumVon, c.ZugangdatumBis);
    AppendDateRange(text, QStringLiteral("Abgangdatum"), c.AbgangdatumVon, c.AbgangdatumBis);
    if (c.Markiert) Append(text, QStringLiteral("M0=True"));
    // Both boxes ticked means the same as none: no condition on Geschlecht, so pupils with another
    // or no entry stay in the list too.
    if (c.Jungen && !c.Maedchen) Append(text, QStringLiteral("(Geschlecht=") + Quoted(QStringLiteral("M")) + ")");
    if (c.Maedchen && !c.Jungen) Append(text, QStringLiteral("(Geschlecht=") + Quoted(QStringLiteral("W")) + ")");
    // Either nationality is enough. The outer brackets keep the OR together even when this is the
    // first condition, which Append does not wrap.
    if (Chosen(c.Staat))
        Append(text, QStringLiteral("((Staat=") + Quoted(c.Staat) + QStringLiteral(") OR (Staat2=") + Quoted(c.Staat) +
                         QStringLiteral("))"));
    if (Chosen(c.Religion)) Append(text, QStringLiteral("(Religion=") + Quoted(c.Religion) + QStringLiteral(")"));
    if (c.Aussiedler) Append(text, QStringLiteral("Aussiedler=True"));
    // Compared as text, not as a number: "0" itself and an empty value do not count, "1" does.
    if (c.AuFoe) Append(text, QStringLiteral("AuFö>") + Quoted(QStringLiteral("0")));
    if (c.Zurueckgestellt) Append(text, QStringLiteral("Rückstellung=True"));
    if (c.NichtVersetzt) Append(text, QStringLiteral("NV=True"));
    if (c.Beurlaubt) Append(text, QStringLiteral("Beurlaubt=True"));
    if (c.Fahrschueler) Append(text, QStringLiteral("Fahrschüler=True"));
    if (c.Bild) Append(text, QStringLiteral("Bild IS NOT NULL"));
    if (c.Nichtschwimmer) Append(text, QStringLiteral("Nichtschwimmer=True"));
    if (c.Schulessen) Append(text, QStringLiteral("Schulessen=True"));
    if (c.Inklusion) Append(text, QStringLiteral("MIK=True"));
    if (c.Hochbegabt) Append(text, QStringLiteral("MHBG=True"));
    AppendField(text, c.Feld1, c.Wert1);
    AppendField(text, c.Feld2, c.Wert2);
    if (c.F4) Append(text, QStringLiteral("F4=True"));
    if (c.F5) Append(text, QStringLiteral("F5=True"));
    if (c.F6) Append(text, QStringLiteral("F6=True"));
    if (c.LMATeilnahme) Append(text, QStringLiteral("LMATeilnahme=True"));
    if (c.LMABezahlt) Append(text, QStringLiteral("LMABezahlt=True"));
    // Ticked together with LMABezahlt this leaves no pupil, because the two opposite conditions
    // are joined with AND.
    if (c.LMANichtBezahlt) Append(text, QStringLiteral("LMABezahlt<>True"));
    return text;
}

// ---- the pupil search -------------------------------------------------------------------------

std::string SearchPupilStatement(bool byNumber, bool byFirstName) {
    // The separators of the display text Eintrag. Searching by name gives "Muster, Eva 7a",
    // searching by first name "Eva Muster 7a".
    const std::string comma = QuotedSQL(std::string_view(", "));
    const std::string blank = QuotedSQL(std::string_view(" "));
    const std::string expression = byFirstName ? "(Vorname||" + blank + "||Name||" + blank + "||Klasse)"
                                               : "(Name||" + comma + "||Vorname||" + blank + "||Klasse)";
    // byNumber decides only the WHERE clause; byFirstName still shapes Eintrag then. The caller
    // must fill the parameter that fits, :ID or :SuchName. No wildcard is added here, so a search
    // for beginnings needs the "%" inside the value of :SuchName.
    std::string sql = "SELECT ID, SNR, Name, Vorname, Klasse, " + expression;
    if (byNumber)
        sql += " AS Eintrag FROM schueler WHERE ID = :ID";
    else if (byFirstName)
        sql += " AS Eintrag FROM schueler WHERE LOWER(Vorname) LIKE LOWER(:SuchName)";
    else
        sql += " AS Eintrag FROM schueler WHERE LOWER(Name) LIKE LOWER(:SuchName)";
    return sql;
}

// ---- the main window's search and filter ----------------------------------------------------

namespace {

// The class chooser on "<Auswahl>" and the grade chooser on its first entry:
// the grid shows a selection of its own, not one class.
void ShowChoosersAsSelection(TfrmMain& window) {
    if (auto* klasse = window.findChild<QComboBox*>(QStringLiteral("cbKlasse"))) {
        // A window without the chooser, or a chooser without this entry, is left as it is.
        const int at = klasse->findText(QStringLiteral("<Auswahl>"));
        if (at >= 0) klasse->setCurrentIndex(at);
    }
    if (auto* stufe = window.findChild<QComboBox*>(QStringLiteral("cbStufe")); stufe && stufe->count() > 0)
        stufe->setCurrentIndex(0);
}

}  // namespace

void RunMainWindowSearch(TfrmMain& window) {
    // 1.
    int id = -1;
    {
        // The inner block destroys the dialog, and with it its own query on the pupil data, before
        // the table's filter is changed.
        TfrmSuchenSchueler dialog(&window);
        id = dialog.Execute();
    }
    if (id >= 0) {
        // 2. Every pupil of the table, also former ones.
        TdmData& dm = dmData();
        // Locate finds only rows the filter lets through, so the filter has to go before the
        // search; otherwise a former pupil picked in the dialog would be reported as not found.
        dm.tbDaten.SetFiltered(false);
        dm.SetPupilFilter(QString());
        // 3.
        bool found = false;
        try {
            // A closed table and a failing search both count as not found and lead to the same
            // message.
            found = dm.tbDaten.Active() && dm.tbDaten.Locate("ID", {kxplatform::TVariant(id)}, {});
        } catch (const std::exception&) {
            found = false;
        }
        if (found) {
            // The grid shows every pupil now: the choosers say so.
            ShowChoosersAsSelection(window);
            window.RefreshGrid();
            window.UpdateStatus();
        } else {
            Ui().MessageBox(QStringLiteral("Schüler SID \"%1\" nicht gefunden").arg(id), QVDBStatus.ProgramLabel,
                            UiIcon::Information);
        }
    }
    // 4.
    window.UpdateStatus();
}

void RunMainWindowFilter(TfrmMain& window) {
    window.RefreshGrid();
    TfrmDBFilter dialog(&window);
    if (dialog.Execute()) {
        try {
            // The dialog left the class of a class filter in CurrentKlasse.
            const QString klasse = CurrentKlasse;
            dmData().SetPupilFilter(dialog.FilterText);
            // Set only after SetPupilFilter has accepted the text; a refused filter skips this
            // line. The class was copied beforehand, so this does not depend on CurrentKlasse
            // staying unchanged during the call.
            FilterKlasse = klasse;
        } catch (const std::exception& e) {
            // A text the filter language refuses.
            Ui().MessageBox(ErrorText(e), QVDBStatus.ProgramLabel, UiIcon::Error);
        }
        ShowChoosersAsSelection(window);
    }
    window.RefreshGrid();
    window.UpdateStatus();
}

// ---- the data module's search dialog ------------------------------------------------------

SearchPupilDialogs::SearchPupilDialogs() = default;

SearchPupilDialogs::~SearchPupilDialogs() {
    // Puts the former dialogs back only while this object is still the installed one; otherwise it
    // would push out a set installed later. The former dialogs must outlive this object, which
    // keeps only a pointer to them.
    if (installed_ && &DbDialogs() == this) SetDatabaseDialogs(previous_);
}

void SearchPupilDialogs::Install() {
    // A second call would get this object itself back as previous_, and NewSchool and SelectSchool
    // would then call themselves without end.
    if (installed_) return;
    previous_ = SetDatabaseDialogs(this);
    installed_ = true;
}

bool SearchPupilDialogs::NewSchool(const QString& presetName, QString* name, int* startValue) {
    DatabaseDialogs* before = previous_;
    // Only the pupil search is replaced here; the school dialogs are passed on to whatever was
    // installed before. When there was nothing, a temporary PendingDatabaseDialogs answers
    // instead.
    if (before == nullptr) {
        PendingDatabaseDialogs pending;
        return pending.NewSchool(presetName, name, startValue);
    }
    return before->NewSchool(presetName, name, startValue);
}

bool SearchPupilDialogs::SelectSchool(const QString& dataFolder, QString* schoolName) {
    if (previous_ == nullptr) {
        PendingDatabaseDialogs pending;
        return pending.SelectSchool(dataFolder, schoolName);
    }
    return previous_->SelectSchool(dataFolder, schoolName);
}

int SearchPupilDialogs::SearchPupil() {
    TfrmSuchenSchueler dialog;
    return dialog.Execute();
}

// ---- the commands ---------------------------------------------------------------------------

namespace {

// A command's work with its errors shown: no error of one command ends the
// program.
std::function<void()> Shown(std::function<void()> work) {
    // The work is moved into the returned function, which can therefore be stored and run long
    // after this call. It catches what the commands let through, such as an error from
    // ShowMarkedOnly or from a grid refresh.
    return [work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& e) {
            Ui().MessageBox(ErrorText(e), QVDBStatus.ProgramLabel, UiIcon::Error);
        }
    };
}

}  // namespace

// Registers each command under its control's name. The functions' bool results are dropped, since
// messages to the user have already been shown by then.
void InstallSelectionCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window) {
    // The registered functions keep these plain pointers, so the data module and the window must
    // exist for as long as the commands can be run.
    TdmData* d = &dm;
    TfrmMain* w = &window;
    // ribbon "Auswahl" and the status bar's filter panel
    commands.Register(QStringLiteral("btSuchen"), Shown([w] { RunMainWindowSearch(*w); }));
    commands.Register(QStringLiteral("btFilter"), Shown([w] { RunMainWindowFilter(*w); }));
    // This button, the status panel and the menu entry mnuDatenfilterEntfernen all do the same:
    // they go back to the current pupils, not to a table without any filter.
    commands.Register(QStringLiteral("btFilterRechts"), Shown([d] { RestoreCurrentPupils(*d); }));
    commands.Register(QStringLiteral("StatusPanel2"), Shown([d] { RestoreCurrentPupils(*d); }));
    commands.Register(QStringLiteral("btMarkieren"), Shown([d, w] {
        w->RefreshGrid();
        TfrmDSMarkScan dialog(*d, w);
        dialog.Execute();
    }));
    // context menu mnuMarkData
    commands.Register(QStringLiteral("mnuEinzelmarkierung"), Shown([d, w] { ToggleMark(*d, w); }));
    commands.Register(QStringLiteral("mnuGesamteListe"), Shown([d, w] { MarkWholeList(*d, w); }));
    commands.Register(QStringLiteral("mnuMarkierungenEntfernen"), Shown([d, w] { ClearAllMarks(*d, w); }));
    commands.Register(QStringLiteral("mnuNurMarkierte"), Shown([d] { ShowMarkedOnly(*d); }));
    commands.Register(QStringLiteral("mnuDatenfilterEntfernen"), Shown([d] { RestoreCurrentPupils(*d); }));
    commands.Register(QStringLiteral("mnuMarkierteKlasse"),
                      Shown([d, w] { RunMarkedChange(*d, w, TMarkedChange::Klasse); }));
    commands.Register(QStringLiteral("mnuMarkierteDaten"),
                      Shown([d, w] { RunMarkedChange(*d, w, TMarkedChange::Data); }));
    commands.Register(QStringLiteral("mnuMarkierteAbgang"),
                      Shown([d, w] { RunMarkedChange(*d, w, TMarkedChange::Abgang); }));
}

}  // namespace kx
