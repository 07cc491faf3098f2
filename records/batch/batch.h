#pragma once
// Changes of many pupil records at once, and the data check:
//   TfrmSchuelerdatenUpdate  one chosen field set to one value for a class,
//                            the marked pupils ("<M>") or every record
//                            ("<alle>", former pupils included);
//   TfrmSetFaecherKlasse     subjects, foreign languages and the religious-
//                            education course for a class, the marked pupils
//                            or everyone, optionally one religion only;
//   TfrmSetLMADatenKlasse    the textbook-lending data of one class;
//   TfrmDatenCheck           a walk over the pupil table (current filter and
//                            order) that posts every record again and brings
//                            each photo to the passport format.
//
// Every dialog refuses to write while the school is read-only, asks before
// it writes, and plays the signal after a successful run. The batch changes
// run as UPDATE statements on the dialog's own query:
//   1. read-only guard; 2. inputs read and checked (a value that cannot be
//   read is refused with a message, nothing is run); 3. confirmation;
//   4. hourglass, buttons and data group disabled; the statements in order;
//   controls enabled again and the query closed, also after an error;
//   5. an engine error is shown and ends the run; success: beep, signal,
//   "Schülerdaten wurden bei allen Schülern der Klasse geändert.".
// Invariants:
//   1. Column names come only from the fixed tables of this module, never
//      from typed text.
//   2. Every typed value reaches SQL through QuotedSQL / SQLDate, or as a
//      number the program has read and written itself.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/components/query_component.h"

class QLineEdit;
class QWidget;

namespace Ui {
class TfrmSchuelerdatenUpdate;
class TfrmSetFaecherKlasse;
class TfrmSetLMADatenKlasse;
class TfrmDatenCheck;
}  // namespace Ui

namespace kx {

class TdmData;

// The class chooser entries of the batch dialogs besides the classes.
inline const QString kBatchMarked = QStringLiteral("<M>");
inline const QString kBatchAll = QStringLiteral("<alle>");

// ---- the field dialog ------------------------------------------------------------------

enum class BatchValueKind { Text, Date, Integer };

// One choice of "Datenfeld": the caption the user sees, the column of
// schueler it sets and how the typed value is read.
struct TBatchField {
    QString caption;
    std::string column;
    BatchValueKind kind;
};

// The 25 choices in list order.
const std::vector<TBatchField>& BatchFieldChoices();

// The right-hand side of "SET column=" for the typed value, or nothing when
// the value cannot be read for the field's kind (a date that is none, an
// integer that is none). An empty date gives NULL.
std::optional<std::string> BatchFieldValueSQL(const TBatchField& field, const QString& value);

// The WHERE line of the field dialog for a class chooser entry: none for
// "<alle>".
std::string BatchWhereLine(const QString& klasse);

class TfrmSchuelerdatenUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSchuelerdatenUpdate(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmSchuelerdatenUpdate() override;

    // Shows the dialog modally; true when a change was made.
    bool Execute();

    void btExecuteClick();
    // " Ausführen" enabled when a field and a class entry are chosen.
    void UpdateExecuteButton();

private:
    std::unique_ptr<Ui::TfrmSchuelerdatenUpdate> ui_;
    TdmData& dm_;
    kxdb::TKXDBQuery QY;
    bool changed_ = false;
};

// ---- the subjects dialog -------------------------------------------------------------

class TfrmSetFaecherKlasse : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSetFaecherKlasse(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmSetFaecherKlasse() override;

    // Shows the dialog modally; true when a change was made.
    bool Execute();

    void btExecuteClick();
    // " Ausführen" enabled when a class entry is chosen.
    void UpdateExecuteButton();
    // The SET assignments of the edits (trimmed) in the order Fremdsprachen,
    // PF, WPF, WF, AG, FUnterricht, Relikurs, joined with ","; "0" clears
    // the column, an empty edit adds nothing.
    std::string SetParts() const;

    // The pickers: each replaces its edit's text with the answer.
    void btPFClick();
    void btWPFClick();
    void btWFClick();
    void btAGClick();
    void btFUClick();
    void btFSClick();

private:
    void PickCodes(const QString& section, QLineEdit& edit);

    std::unique_ptr<Ui::TfrmSetFaecherKlasse> ui_;
    TdmData& dm_;
    kxdb::TKXDBQuery QY;
    bool changed_ = false;
};

// ---- the textbook-lending dialog ------------------------------------------------------

// A typed fee: every "." read as ",", then a decimal number with "," as the
// decimal separator; in ten-thousandths of a euro. Nothing when it cannot be
// read.
std::optional<std::int64_t> ReadLendingFee(const QString& text);
// A fee in ten-thousandths as an SQL number: "." as decimal separator,
// no trailing zeros ("25.5", "12", "0.125").
std::string FeeSQLNumber(std::int64_t tenThousandths);

class TfrmSetLMADatenKlasse : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSetLMADatenKlasse(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmSetLMADatenKlasse() override;

    // Shows the dialog for the class modally; true when a change was made.
    bool Execute(const QString& klasse);
    // Fills the controls for the class without showing the dialog.
    void Fill(const QString& klasse);

    void btExecuteClick();
    // Any click on " Alle Eintragungen zur Lernmittelausleihe löschen".
    void eDeleteAllClick();
    // The SET part of the first statement (empty: none).
    std::string SetPart() const;

private:
    std::unique_ptr<Ui::TfrmSetLMADatenKlasse> ui_;
    TdmData& dm_;
    kxdb::TKXDBQuery QY;
    QString klasse_;
    bool changed_ = false;
};

// ---- the data check --------------------------------------------------------------------

class TfrmDatenCheck : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDatenCheck(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmDatenCheck() override;

    // Shows the dialog modally; true when a check ran.
    bool Execute();

    // " Prüfung starten".
    void btStartClick();
    // The report lines of the last run.
    QStringList Report() const;

private:
    std::unique_ptr<Ui::TfrmDatenCheck> ui_;
    TdmData& dm_;
    bool ran_ = false;
};

// Registers "ClassBatchChange", "AssignSubjects" and "DataCheck" with the
// main window and the class lending dialog with the record side views.
void InstallClassBatchCommands();

}  // namespace kx
