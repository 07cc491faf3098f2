#pragma once
// TPupilImport: the one way an import brings pupils into the open school.
// Every importer (exchange file, XML, dBase, spreadsheets and the entry
// grid, sibling databases) goes through it:
//
//   TPupilImport import(sessionName, databaseName);   // opens "schueler",
//                                                     // starts the transaction
//   for each row of the source:
//       if (!import.Accept(row, name, firstName, birthDate)) continue;
//       import.Begin(name, firstName, birthDate);     // found: edit, else append
//       ... import.SetText / SetDate / ... on import.Field(...) ...
//       import.Store();                                // counts it
//   import.Commit();                                   // all rows at once
//
// Rules:
//   1. One transaction: nothing is written to the school before Commit; an
//      error of the engine while storing (or anything the caller throws)
//      ends the import, and the destructor rolls every row back.
//   2. A pupil is found by surname, first name and birth date, the texts
//      compared without regard to case, in the whole pupil table (not in
//      the main window's filtered view). The pupils are read once when the
//      import starts into a look-up of their keys, so each row costs one
//      look-up and one positioning, whatever the size of the school.
//   3. A row without surname, first name or (unless SetBirthDateRequired
//      (false)) a birth date after 31 December 1899 is skipped and listed
//      with its reason; so is a row a caller refuses (Skip).
//   4. Texts enter as Windows-1252; a character without a byte of its own
//      becomes its nearest letter (ş -> s) and is counted (Replacements).
//   5. Inserted, Updated and Skipped tell the result; SummaryHtml makes the
//      lines of the result dialog from them.
//
// A found record keeps every column the source does not set: callers set
// defaults only when IsNew().
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/components/table_component.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"

namespace kx {

class TBulkTransaction;

class TPupilImport {
public:
    struct SkippedRow {
        int row = 0;         // the source's row, counted from 1
        QString pupil;       // "Name, Vorname" as far as known
        QString reason;      // German
    };
    // At most this many lines of skipped rows and notes go into the result
    // dialog; the rest is counted ("… und N weitere") and the whole list
    // can be saved from the dialog (FullList).
    static constexpr int kShownLines = 200;

    // Opens the pupil table of the database and starts the transaction.
    // Engine errors propagate.
    TPupilImport(const std::string& sessionName, const std::string& databaseName);
    ~TPupilImport();
    TPupilImport(const TPupilImport&) = delete;
    TPupilImport& operator=(const TPupilImport&) = delete;

    // Rule 3: true when the row may be imported; otherwise the row is listed
    // as skipped with its reason.
    bool Accept(int row, const QString& name, const QString& firstName, double birthDate);
    // Imports whose sources often lack birth dates (dBase, sibling
    // databases) take pupils without one; they are found by an empty date.
    void SetBirthDateRequired(bool required) { birthDateRequired_ = required; }
    // Lists a change of a value the row made on its way in (a text cut to
    // the column's size, a value that did not read and took a default).
    void Note(int row, const QString& pupil, const QString& what);
    // Makes the pupil's record current in edit state (found) or a new one
    // in insert state. True when found.
    bool Begin(const QString& name, const QString& firstName, double birthDate);
    bool IsNew() const { return isNew_; }
    // Posts the current record and counts it. Engine errors propagate.
    void Store();
    // Drops the current record (when one is begun) and lists the row.
    void Skip(int row, const QString& pupil, const QString& reason);
    // Makes every stored row part of the school, and closes the table
    // (counts and lists stay).
    void Commit();

    kxdb::TKXDBTable& Table() { return table_; }
    // The school's column, or nullptr when the table has none (names
    // without regard to case).
    kxplatform::TField* Field(std::string_view name) const;
    // Sets a text column (rule 4); false when the table has no such column.
    // A text longer than the column is cut to its size and noted (Note).
    bool SetText(std::string_view column, const QString& text);
    void SetFieldText(kxplatform::TField& field, const QString& text);
    // Notes on the row of the last Accept.
    void NoteCurrent(const QString& what) { Note(currentRow_, currentPupil_, what); }
    // The row that notes name when the caller does not use Accept.
    void SetCurrentRow(int row) { currentRow_ = row; }
    // Text of the program as the engine's bytes, counted by rule 4.
    std::string EngineText(const QString& text);

    int Inserted() const { return inserted_; }
    int Updated() const { return updated_; }
    const std::vector<SkippedRow>& Skipped() const { return skipped_; }
    const std::vector<SkippedRow>& Notes() const { return notes_; }
    // Every skipped row and note as plain text lines, for saving.
    QString FullList() const;
    const Cp1252Report& Replacements() const { return replacements_; }
    // "<br>" lines for the result dialog: the skipped rows with their
    // reasons and the replaced characters; empty when there is neither.
    QString SummaryHtml() const;

    // For tests: runs before each Store with the number of the store
    // (counted from 1); what it throws ends the import as an engine error
    // would.
    static std::function<void(int)>& FaultBeforeStore();

private:
    kxdb::TKXDBTable table_;
    std::unique_ptr<TBulkTransaction> transaction_;
    bool isNew_ = false;
    std::string currentKey_;
    int currentRow_ = 0;
    QString currentPupil_;
    int stores_ = 0;
    int inserted_ = 0;
    int updated_ = 0;
    std::vector<SkippedRow> skipped_;
    std::vector<SkippedRow> notes_;
    Cp1252Report replacements_;
    bool birthDateRequired_ = true;
    // Rule 2's look-up: the key of every pupil -> its bookmark.
    std::unordered_map<std::string, std::string> keys_;
    static std::string KeyOf(const QString& name, const QString& firstName, double birthDate);
};

// Shows an import's result dialog: the spec's counts and SummaryHtml (the
// caller has put both into its content). When the import has listed rows
// (fullList, see FullList), the dialog offers "Liste speichern …", which
// saves the whole list as a text file (UTF-8) and shows the dialog again.
// The dialog's result.
int ShowImportResult(const TaskDialogSpec& spec, const QString& fullList);
inline constexpr int kSaveListButton = 190;

}  // namespace kx
