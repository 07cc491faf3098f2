/*
 * Turns the inputs of the batch dialogs into UPDATE statements on the table schueler and runs them
 * inside one transaction. The builders in the upper half only compute: they take text, return SQL
 * lines or an empty optional for unreadable input, and touch neither the screen nor the database.
 * The helpers in namespace batch surround a run with the guard, the question, the query binding
 * and the messages. BindQuery has to come before RunBatch, which sets neither session nor database
 * on the query it is given. The install functions at the end connect the dialogs to the side views
 * and the command registry.
 */
#include "records/batch/batch.h"

#include <QComboBox>
#include <QLabel>
#include <QWidget>
#include <cmath>
#include <exception>
#include <functional>
#include <utility>

#include "core/helpers/dates.h"
#include "core/program/qvprog.h"
#include "core/domain/qvschule.h"
#include "core/seams/main_commands.h"
#include "engine/components/query_component.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "records/batch/frm_daten_check.h"
#include "records/batch/frm_schuelerdaten_update.h"
#include "records/batch/frm_set_faecher_klasse.h"
#include "records/batch/frm_set_lma_daten_klasse.h"
#include "records/editor/record_side_views.h"
#include "records/main_window/main_command_table.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/bulk_change.h"
#include "records/school_db/dm_data.h"

namespace kx {

// ---- one field for many pupils ----------------------------------------------------------

const std::vector<TBatchField>& BatchFieldChoices() {
    using K = BatchValueKind;
    // Built once at the first call and kept until the program ends, so pointers to its entries
    // stay valid. The captions have to be unique, because the field dialog finds its entry again
    // by caption. The column goes into the statement unquoted.
    static const std::vector<TBatchField> choices = {
        {QStringLiteral("Einschulungsdatum"), "Einschuldatum", K::Date},
        {QStringLiteral("Zugangdatum"), "Zugangdatum", K::Date},
        {QStringLiteral("Zugangschule"), "Zugangschule", K::Text},
        {QStringLiteral("Abgangdatum"), "Abgangdatum", K::Date},
        {QStringLiteral("Abgangschule"), "Abgangschule", K::Text},
        {QStringLiteral("Schulempfehlung"), "Schulempfehlung", K::Text},
        {QStringLiteral("Abschluss"), "Abschluss", K::Text},
        {QStringLiteral("Klasse"), "Klasse", K::Text},
        {QStringLiteral("Stufe"), "Stufe", K::Integer},
        {QStringLiteral("Schulform"), "Schulform", K::Text},
        {QStringLiteral("Teilnahme Religion"), "Relikurs", K::Text},
        {QStringLiteral("Muttersprachl. Unterricht"), "Muttersprache", K::Text},
        {QStringLiteral("Fremdsprachen"), "Fremdsprachen", K::Text},
        {QStringLiteral("Pflichtfächer"), "PF", K::Text},
        {QStringLiteral("Wahlpflichtfächer"), "WPF", K::Text},
        {QStringLiteral("Wahlfächer"), "WF", K::Text},
        {QStringLiteral("AG"), "AG", K::Text},
        {QStringLiteral("Förderunterricht"), "FUnterricht", K::Text},
        {QStringLiteral("Betreuungsgruppe"), "Betreuungsgruppe", K::Text},
        {QStringLiteral("Klassenlehrer"), "Klassenlehrer", K::Text},
        {QStringLiteral("Zusatzfeld F1"), "F1", K::Text},
        {QStringLiteral("Zusatzfeld F2"), "F2", K::Text},
        {QStringLiteral("Zusatzfeld F3"), "F3", K::Text},
        {QStringLiteral("LM-Ausleihe Datum"), "LMADatumAusleihe", K::Date},
        {QStringLiteral("LM-Rückgabe Datum"), "LMADatumRueckgabe", K::Date},
    };
    return choices;
}

// Text goes through untrimmed and cannot fail here, so an empty optional comes only from a date or
// an integer.
std::optional<std::string> BatchFieldValueSQL(const TBatchField& field, const QString& value) {
    switch (field.kind) {
        case BatchValueKind::Text: return QuotedSQL(value);
        case BatchValueKind::Integer: {
            bool ok = false;
            // The SQL gets the parsed number, not the typed characters: " 07 " gives 7. An empty
            // value, "7a" or a number beyond the range of int is refused.
            const int v = value.trimmed().toInt(&ok);
            if (!ok) return std::nullopt;
            return std::to_string(v);
        }
        case BatchValueKind::Date: {
            // Tested before parsing, because an empty date clears the column while an unreadable
            // one must be refused.
            if (value.trimmed().isEmpty()) return std::string("NULL");
            const double day = ParseYearOrDate(value.trimmed());
            // Zero and negative day values count as no date and never reach SQLDate.
            if (day <= 0) return std::nullopt;
            return SQLDate(day);
        }
    }
    // The cases above return for the three kinds; this covers a value outside the enum.
    return std::nullopt;
}

// An empty result means no restriction. BatchFieldStatement then drops the line, and the update
// reaches every record of the table.
std::string BatchWhereLine(const QString& klasse) {
    if (klasse == kBatchMarked) return "WHERE (M0=True)";
    if (klasse == kBatchAll) return {};
    return "WHERE (Klasse =" + QuotedSQL(klasse) + ")";
}

// valueSQL is inserted as it stands, so it must already be quoted or formatted. For the column
// Stufe, the value 7 and the marked pupils the lines are "UPDATE schueler", "SET Stufe=7", "WHERE
// (M0=True)".
std::vector<std::string> BatchFieldStatement(const TBatchField& field, const std::string& valueSQL,
                                             const QString& klasse) {
    std::vector<std::string> lines = {"UPDATE schueler", "SET " + field.column + "=" + valueSQL};
    if (const std::string where = BatchWhereLine(klasse); !where.empty()) lines.push_back(where);
    return lines;
}

// ---- subjects --------------------------------------------------------------------------

std::vector<std::string> SubjectsStatement(const std::string& setParts, const QString& klasse,
                                           const std::optional<QString>& religion) {
    // The condition on ID gives the statement a WHERE in each case, so the two optional conditions
    // below can both be appended with AND.
    std::vector<std::string> lines = {"UPDATE schueler", "SET " + setParts, "WHERE ID IS NOT NULL"};
    if (klasse == kBatchMarked) lines.push_back("AND (M0=True)");
    else if (klasse != kBatchAll) lines.push_back("AND (Klasse =" + QuotedSQL(klasse) + ")");
    // Tests whether a religion was given, not whether it has text: an empty string still adds the
    // condition, only nullopt leaves it out.
    if (religion) lines.push_back("AND (Religion =" + QuotedSQL(*religion) + ")");
    return lines;
}

// ---- textbook lending ------------------------------------------------------------------

std::optional<std::int64_t> ReadLendingFee(const QString& text) {
    // " 12.50 " becomes "12,50" here, passes the checks, turns back into "12.50" and ends as
    // 125000. "1.234,50" holds two commas after the replacement and is refused, so thousands
    // separators are not accepted.
    QString t = text.trimmed();
    t.replace(QLatin1Char('.'), QLatin1Char(','));
    // Digits with at most one "," and an optional sign in front.
    if (t.isEmpty() || t.count(QLatin1Char(',')) > 1) return std::nullopt;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c.isDigit() && c.unicode() < 128) continue;
        if (c == u',' ) continue;
        if ((c == u'-' || c == u'+') && i == 0) continue;
        return std::nullopt;
    }
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);  // always with "." as decimal separator
    // A lone "," or "-" passes the loop and fails here. The limit keeps the product below at
    // 9.0e18, which still fits into 64 signed bits.
    if (!ok || !std::isfinite(v) || std::fabs(v) > 9.0e14) return std::nullopt;
    // Rounds to the nearest ten-thousandth: "0.12346" gives 1235.
    return static_cast<std::int64_t>(std::llround(v * 10000.0));
}

// Works on integers only, so no binary rounding gets into the text. -255000 gives the magnitude
// 255000, the whole part 25 and the fraction "5000", cut to "5": "-25.5".
std::string FeeSQLNumber(std::int64_t tenThousandths) {
    const bool negative = tenThousandths < 0;
    // Negating in unsigned arithmetic also gives the right magnitude for the smallest 64-bit
    // value, whose signed negation would overflow.
    const std::uint64_t a = negative ? 0 - static_cast<std::uint64_t>(tenThousandths)
                                     : static_cast<std::uint64_t>(tenThousandths);
    std::string out;
    if (negative) out += '-';
    out += std::to_string(a / 10000);
    // Adding 10000 and dropping the first digit keeps the leading zeros: a remainder of 50 becomes
    // 10050, then "0050", then "005".
    std::string fraction = std::to_string(a % 10000 + 10000).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    // Whole amounts have no fraction left and get no point: 120000 gives "12".
    if (!fraction.empty()) {
        out += '.';
        out += fraction;
    }
    return out;
}

// The order matters: if setPart changes LMATeilnahme, the later statements select by the new
// value. A change with nothing set gives an empty list.
std::vector<std::vector<std::string>> LendingStatements(const TLendingChange& change) {
    const std::string klasse = "(Klasse =" + QuotedSQL(change.klasse) + ")";
    const std::string participants = "WHERE " + klasse + " AND LMATeilnahme=True";
    std::vector<std::vector<std::string>> statements;
    if (!change.setPart.empty()) statements.push_back({"UPDATE schueler", "SET " + change.setPart, "WHERE " + klasse});
    if (change.allPaid) statements.push_back({"UPDATE schueler", "SET LMABezahlt=True", participants});
    if (change.lendingDate > 1)
        statements.push_back({"UPDATE schueler", "SET LMADatumAusleihe=" + SQLDate(change.lendingDate), participants});
    if (change.returnDate > 1)
        statements.push_back({"UPDATE schueler", "SET LMADatumRueckgabe=" + SQLDate(change.returnDate), participants});
    return statements;
}

// ---- the steps the batch forms share ------------------------------------------------------

namespace batch {

const QString kKeepBackup = QStringLiteral(
    "Klicken Sie auf NEIN, wenn Sie abbrechen wollen.\r"
    "Klicken Sie nur auf JA, wenn Sie vorher eine Datensicherung durchgeführt haben.");

// Reads the flag at each call, so a dialog opened while writing was allowed still stops once
// ReadOnly is set.
bool WritableOrTell(TdmData& dm) {
    if (!dm.Prog().ReadOnly) return true;
    Ui().MessageBox(QString::fromUtf16(kReadOnlyMessage), dm.Prog().ProductName, UiIcon::Warning);
    return false;
}

bool Ask(TdmData& dm, const QString& question) {
    Ui().Beep();
    return Ui().Confirm(question, dm.Prog().ProductName);
}

// Adds the sentence that no data was changed, so it may be called only before a statement has run.
void Refuse(TdmData& dm, const QString& text) {
    Ui().MessageBox(text + QStringLiteral("\r\nEs wurden keine Daten geändert."), dm.Prog().ProductName,
                    UiIcon::Warning);
}

// The program's own session name wins; the data module's session is used when that name is empty.
// Program strings are converted to code page 1252 bytes for the engine.
void BindQuery(kxdb::TKXDBQuery& q, TdmData& dm, const std::string& databaseName) {
    q.SetName("QY");
    q.SetSessionName(dm.Prog().SessionName.isEmpty() ? dm.Session.SessionName()
                                                     : QStringToCp1252(dm.Prog().SessionName));
    q.SetDatabaseName(databaseName);
}

// Follows the same precedence as the session name in BindQuery.
std::string SchoolDatabaseName(TdmData& dm) {
    return dm.Prog().EngineDatabaseName.isEmpty() ? dm.DataBase.DatabaseName()
                                                  : QStringToCp1252(dm.Prog().EngineDatabaseName);
}

// An exception skips Commit, and the transaction object is destroyed during unwinding, before the
// handler closes the query and shows the message. False therefore means that the caller has
// nothing to refresh.
bool RunBatch(TdmData& dm, kxdb::TKXDBQuery& q, const std::vector<std::vector<std::string>>& statements,
              std::initializer_list<QWidget*> controls) {
    bool ok = false;
    {
        // The inner block ends the hourglass before the success message opens.
        const HourglassCursor hourglass;
        // No destructor enables these again, so both the handler and the normal path have to do
        // it.
        for (QWidget* w : controls) w->setEnabled(false);
        try {
            q.Close();
            // The statements change every pupil they select, or none.
            TBulkTransaction transaction(q);
            // An empty list still reaches Commit and the success message; a caller with nothing to
            // change has to stop earlier.
            for (const std::vector<std::string>& lines : statements) {
                q.Close();
                q.SetSQL(lines);
                q.ExecSQL();
            }
            q.Close();
            // Stays inside the try block and ahead of ok, so a failing commit is reported like a
            // failing statement.
            transaction.Commit();
            ok = true;
        } catch (const std::exception& error) {
            q.Close();
            for (QWidget* w : controls) w->setEnabled(true);
            Ui().MessageBox(MessageBytesToQString(error.what()) + QStringLiteral("\r\n") + NothingChangedSentence(),
                            dm.Prog().ProductName, UiIcon::Error);
            return false;
        }
        q.Close();
        for (QWidget* w : controls) w->setEnabled(true);
    }
    Ui().Beep();
    // The signal is an optional callback; without one the run just stays silent here.
    if (dm.SignalSound) dm.SignalSound();
    Ui().MessageBox(QStringLiteral("Schülerdaten wurden bei allen Schülern der Klasse geändert."),
                    dm.Prog().ProductName, UiIcon::Information);
    return ok;
}

void FillClassChooser(TdmData& dm, QComboBox& combo, QLabel& label) {
    dm.LoadKlassenList();
    combo.clear();
    combo.addItem(kBatchMarked);
    combo.addItem(kBatchAll);
    combo.addItems(KlassenList);
    // Qt selects the first entry added to an empty combo box. Clearing the selection makes the
    // user choose the pupils deliberately.
    combo.setCurrentIndex(-1);
    const QString group = QVSchule().Gruppenbezeichnung;
    label.setText(group.isEmpty() ? QStringLiteral("Klasse") : group);
}

QString ProgramDatabaseName(TdmData& dm) { return dm.Prog().DatabaseName; }

}  // namespace batch

// ---- install --------------------------------------------------------------------------------

void InstallClassBatchCommands() {
    // The form lives only for one call, and its result goes straight back to the side view.
    SideViews().SetClassLendingData = [](TdmData& dm, QWidget* parent, const QString& klasse) {
        TfrmSetLMADatenKlasse form(dm, parent);
        return form.Execute(klasse);
    };
}

void InstallBatchCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window) {
    // The registered functions run long after this call returns, so they hold pointers by value;
    // the data module and the window must outlive the registered commands.
    TdmData* d = &dm;
    TfrmMain* w = &window;
    // A command's error is shown; it never ends the program.
    auto shown = [d](std::function<void()> work) {
        // Moves the work into the returned function, which therefore owns it.
        return [d, work = std::move(work)] {
            try {
                work();
            } catch (const std::exception& e) {
                Ui().MessageBox(MessageBytesToQString(e.what()), d->Prog().ProductName, UiIcon::Error);
            }
        };
    };
    commands.Register(QStringLiteral("btAendern"), shown([d, w] {
                          TfrmSchuelerdatenUpdate form(*d, w);
                          // The update ran through the dialog's own query, past the open table, so
                          // the table has to be read again. An error in Refresh is caught by the
                          // wrapper too.
                          if (form.Execute() && d->tbDaten.Active()) d->tbDaten.Refresh();
                      }));
    commands.Register(QStringLiteral("btFaecher"), shown([d, w] {
                          TfrmSetFaecherKlasse form(*d, w);
                          if (form.Execute() && d->tbDaten.Active()) d->tbDaten.Refresh();
                      }));
    // Needs no refresh, since the check edits tbDaten itself.
    commands.Register(QStringLiteral("mnuDatenpruefung"), shown([d, w] {
                          TfrmDatenCheck form(*d, w);
                          form.Execute();
                      }));
}

}  // namespace kx
