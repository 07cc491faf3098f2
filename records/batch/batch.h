#pragma once
// Changes of many pupil records at once, and the data check. The forms:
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
// This file holds their statements and the steps they share.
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
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QWidget;

namespace kxdb {
class TKXDBQuery;
}

namespace kx {

class TdmData;
class TfrmMain;
class TMainCommands;

// The class chooser entries of the batch dialogs besides the classes.
inline const QString kBatchMarked = QStringLiteral("<M>");
inline const QString kBatchAll = QStringLiteral("<alle>");

// ---- one field for many pupils ----------------------------------------------------------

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

// The field dialog's statement: the field's column set to valueSQL (from
// BatchFieldValueSQL) for the class chooser entry.
std::vector<std::string> BatchFieldStatement(const TBatchField& field, const std::string& valueSQL,
                                             const QString& klasse);

// ---- subjects --------------------------------------------------------------------------

// The subjects dialog's statement: setParts (the SET assignments, see
// TfrmSetFaecherKlasse::SetParts) for the class chooser entry and, when
// given, the pupils of one religion only.
std::vector<std::string> SubjectsStatement(const std::string& setParts, const QString& klasse,
                                           const std::optional<QString>& religion);

// ---- textbook lending ------------------------------------------------------------------

// A typed fee: every "." read as ",", then a decimal number with "," as the
// decimal separator; in ten-thousandths of a euro. Nothing when it cannot be
// read.
std::optional<std::int64_t> ReadLendingFee(const QString& text);
// A fee in ten-thousandths as an SQL number: "." as decimal separator,
// no trailing zeros ("25.5", "12", "0.125").
std::string FeeSQLNumber(std::int64_t tenThousandths);

// What the lending dialog changes for one class.
struct TLendingChange {
    QString klasse;
    std::string setPart;      // the SET part for every pupil of the class (empty: none)
    bool allPaid = false;     // the participants have paid
    double lendingDate = 0;   // date-time values; 1 or less: none
    double returnDate = 0;
};
// The lending dialog's statements whose condition holds, in order: the SET
// part for the class, then paid, lending date and return date for the
// class's participants.
std::vector<std::vector<std::string>> LendingStatements(const TLendingChange& change);

// ---- the steps the batch forms share ------------------------------------------------------

namespace batch {

// The backup reminder under every confirmation.
extern const QString kKeepBackup;

// The read-only guard every dialog passes before it writes.
bool WritableOrTell(TdmData& dm);
// Beep, then the Yes/No question titled with the product name.
bool Ask(TdmData& dm, const QString& question);
// A value the dialog cannot use: told, nothing is run.
void Refuse(TdmData& dm, const QString& text);
// The dialog's own query on the school's session and the given database
// (a database name or a folder).
void BindQuery(kxdb::TKXDBQuery& q, TdmData& dm, const std::string& databaseName);
std::string SchoolDatabaseName(TdmData& dm);
QString ProgramDatabaseName(TdmData& dm);
// Runs the statements in order on the query with the hourglass shown and the
// controls disabled; the controls come back and the query is closed also
// after an error, which is shown and gives false. Success: beep, signal and
// the success message.
bool RunBatch(TdmData& dm, kxdb::TKXDBQuery& q, const std::vector<std::vector<std::string>>& statements,
              std::initializer_list<QWidget*> controls);
// The class chooser of the batch dialogs: "<M>", "<alle>", the classes;
// the label shows the school's class word.
void FillClassChooser(TdmData& dm, QComboBox& combo, QLabel& label);

}  // namespace batch

// ---- install --------------------------------------------------------------------------------

// The class lending dialog as the record side views' SetClassLendingData.
void InstallClassBatchCommands();

// Registers the work of btAendern (TfrmSchuelerdatenUpdate), btFaecher
// (TfrmSetFaecherKlasse) and mnuDatenpruefung (TfrmDatenCheck); the command
// table's gate, guard and after-steps come from the registry.
void InstallBatchCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window);

}  // namespace kx
