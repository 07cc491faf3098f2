/*
 * Takes source rows into the table "schueler" inside one bulk transaction and builds the German
 * result texts. The constructor fills keys_ from the table. Then, row by row, Accept filters,
 * Begin turns the key into a record in edit or insert state, the caller sets fields, and Store
 * posts it. currentRow_, currentPupil_, currentKey_ and isNew_ carry the row's state between these
 * calls, so their order matters. Commit ends the work, while the counts and lists stay readable
 * for SummaryHtml, FullList and ShowImportResult.
 */
#include "exchange/exchange_file/pupil_import.h"

#include <QSaveFile>
#include <cmath>

#include "records/school_db/bulk_change.h"

namespace kx {

using kxplatform::TLocateOption;
using kxplatform::TVariant;

// One hook serves all imports of the process. It comes back by reference so that a caller can
// assign it, and Store skips it while it is empty.
std::function<void(int)>& TPupilImport::FaultBeforeStore() {
    static std::function<void(int)> hook;
    return hook;
}

// The table is opened before the transaction starts. The three field references are fetched once
// and give the values of whatever record the loop stands on.
TPupilImport::TPupilImport(const std::string& sessionName, const std::string& databaseName) {
    table_.SetSessionName(sessionName);
    table_.SetDatabaseName(databaseName);
    table_.SetTableName("schueler");
    table_.Open();
    transaction_ = std::make_unique<TBulkTransaction>(sessionName, databaseName);
    kxplatform::TField& name = table_.FieldByName("Name");
    kxplatform::TField& firstName = table_.FieldByName("Vorname");
    kxplatform::TField& birth = table_.FieldByName("Geburtsdatum");
    for (table_.First(); !table_.Eof(); table_.Next()) {
        // A null date becomes 0, the number KeyOf also uses for a missing date, so pupils without
        // a birth date can still be matched.
        const double day = birth.IsNull() ? 0 : birth.AsDateTime();
        // The first pupil of a key is the one found, as a walk would find it.
        keys_.emplace(KeyOf(Cp1252ToQString(name.AsString()), Cp1252ToQString(firstName.AsString()), day),
                      table_.GetBookmark());
    }
}

// "Muster", "Eva" and 36526.75 give "MUSTER", "EVA" and "36526" joined by character 1: the time of
// day is dropped. The separator keeps "AB" + "C" apart from "A" + "BC". Dates of 0 or below all
// become 0.
std::string TPupilImport::KeyOf(const QString& name, const QString& firstName, double birthDate) {
    // The texts as the engine stores them (Windows-1252, cut to nothing
    // here) and compared without regard to case.
    const QString key = name.toUpper() + QChar(1) + firstName.toUpper() + QChar(1) +
                        QString::number(birthDate > 0 ? static_cast<long long>(std::floor(birthDate)) : 0);
    return key.toStdString();
}

// The open record is cancelled first, then the transaction goes, then the table closes. The engine
// calls on the table sit in separate try blocks because an exception leaving a destructor ends the
// program, and a failed Cancel must not prevent the rollback.
TPupilImport::~TPupilImport() {
    // Rule 1: without Commit every row goes back.
    try {
        if (table_.Active()) table_.Cancel();
    } catch (...) {
    }
    // Does nothing after a successful Commit, which has already emptied the pointer.
    transaction_.reset();
    try {
        table_.Close();
    } catch (...) {
    }
}

// Row and label are remembered before the checks, so later notes name this row. The checks run in
// order and the first that fails gives the reason, so a row lacking everything is listed as "kein
// Name".
bool TPupilImport::Accept(int row, const QString& name, const QString& firstName, double birthDate) {
    currentRow_ = row;
    currentPupil_ = name;
    if (!firstName.isEmpty()) currentPupil_ += (name.isEmpty() ? QString() : QStringLiteral(", ")) + firstName;
    // The label may reach 81 characters: 80 of the text and the ellipsis.
    if (currentPupil_.size() > 80) currentPupil_ = currentPupil_.left(80) + QStringLiteral("…");
    QString reason;
    if (name.trimmed().isEmpty())
        reason = QStringLiteral("kein Name");
    else if (firstName.trimmed().isEmpty())
        reason = QStringLiteral("kein Vorname");
    else if (birthDateRequired_ && !(birthDate > 1))
        reason = QStringLiteral("kein Geburtsdatum");
    if (reason.isEmpty()) return true;
    skipped_.push_back({row, currentPupil_, reason});
    return false;
}

// A record left open by an earlier row that never reached Store is dropped first. The search key
// is built from the texts in their stored form, because keys_ was read from stored texts and a
// longer source text would otherwise miss its own pupil.
bool TPupilImport::Begin(const QString& name, const QString& firstName, double birthDate) {
    if (table_.State() != kxplatform::TDataSetState::dsBrowse) table_.Cancel();
    // The key as the engine will hold it: Windows-1252 (replacements are
    // not counted here: the same texts are counted when the caller stores
    // them), without the blanks the engine drops at the end.
    auto stored = [this](const QString& text, const char* column) {
        std::string bytes = QStringToCp1252(text);
        // With a column size of 30, a name of 35 characters is compared by its first 30 bytes.
        // Windows-1252 has one byte per character, so the cut cannot split one.
        if (const kxplatform::TField* f = Field(column); f != nullptr && f->Size() > 0 &&
                                                         bytes.size() > static_cast<std::size_t>(f->Size()))
            bytes.resize(static_cast<std::size_t>(f->Size()));
        QString t = Cp1252ToQString(bytes);
        while (t.endsWith(QLatin1Char(' '))) t.chop(1);
        return t;
    };
    currentPupil_ = name;
    if (!firstName.isEmpty()) currentPupil_ += (name.isEmpty() ? QString() : QStringLiteral(", ")) + firstName;
    if (currentPupil_.size() > 80) currentPupil_ = currentPupil_.left(80) + QStringLiteral("…");
    currentKey_ = KeyOf(stored(name, "Name"), stored(firstName, "Vorname"), birthDate);
    const auto it = keys_.find(currentKey_);
    const bool found = it != keys_.end();
    if (found) {
        // The cursor must stand on the found pupil before Edit, which works on the current record.
        table_.GotoBookmark(it->second);
        table_.Edit();
    } else {
        table_.Append();
    }
    isNew_ = !found;
    return found;
}

// The store is numbered and the hook run before Post, so a throwing hook leaves the record
// unposted. The key added for a new pupil is the one Begin computed, not one read back from the
// fields.
void TPupilImport::Store() {
    ++stores_;
    if (const auto& hook = FaultBeforeStore()) hook(stores_);
    table_.Post();
    // A new pupil is found by the rows after it (a file that names one
    // pupil twice updates the first).
    if (isNew_) keys_.emplace(currentKey_, table_.GetBookmark());
    // Reached only when Post did not throw, so a failed record counts neither as inserted nor as
    // updated.
    if (isNew_)
        ++inserted_;
    else
        ++updated_;
}

// Works before or after Begin. The entry takes row and pupil from the arguments, not from the
// remembered current row.
void TPupilImport::Skip(int row, const QString& pupil, const QString& reason) {
    if (table_.State() != kxplatform::TDataSetState::dsBrowse) table_.Cancel();
    skipped_.push_back({row, pupil, reason});
}

// A record begun but not stored is dropped, not committed. If the transaction's Commit throws,
// transaction_ is still set and the destructor disposes of it. Afterwards the table is closed, so
// no further Begin may follow.
void TPupilImport::Commit() {
    if (table_.State() != kxplatform::TDataSetState::dsBrowse) table_.Cancel();
    transaction_->Commit();
    // The school is free again; the counts and lists stay for the result.
    transaction_.reset();
    table_.Close();
}

kxplatform::TField* TPupilImport::Field(std::string_view name) const { return table_.FindField(name); }

// For a missing column the text is not even converted, so its replaced characters do not enter the
// count.
bool TPupilImport::SetText(std::string_view column, const QString& text) {
    kxplatform::TField* field = Field(column);
    if (field == nullptr) return false;
    SetFieldText(*field, text);
    return true;
}

// Conversion comes before the cut because the size is compared with the converted bytes. 26
// characters for a column "Ort" of size 20 are cut to 20 and noted as "„Ort“ auf 20 von 26 Zeichen
// gekürzt". Fields of other than the three text types are passed on uncut.
void TPupilImport::SetFieldText(kxplatform::TField& field, const QString& text) {
    std::string bytes = EngineText(text);
    const bool isText = field.DataType() == kxplatform::TFieldType::ftString ||
                        field.DataType() == kxplatform::TFieldType::ftFixedChar ||
                        field.DataType() == kxplatform::TFieldType::ftWideString;
    if (isText && field.Size() > 0 && bytes.size() > static_cast<std::size_t>(field.Size())) {
        NoteCurrent(QStringLiteral("„%1“ auf %2 von %3 Zeichen gekürzt")
                        .arg(Cp1252ToQString(field.FieldName()))
                        .arg(field.Size())
                        .arg(bytes.size()));
        bytes.resize(static_cast<std::size_t>(field.Size()));
    }
    field.SetAsString(bytes);
}

std::string TPupilImport::EngineText(const QString& text) { return QStringToCp1252(text, &replacements_); }

void TPupilImport::Note(int row, const QString& pupil, const QString& what) { notes_.push_back({row, pupil, what}); }

namespace {

// Gives, for example, "Zeile 12 (Muster, Eva): kein Geburtsdatum"; without a pupil the brackets
// are left out.
QString ListLine(const TPupilImport::SkippedRow& s) {
    return QStringLiteral("Zeile %1%2: %3")
        .arg(s.row)
        .arg(s.pupil.isEmpty() ? QString() : QStringLiteral(" (") + s.pupil + QStringLiteral(")"))
        .arg(s.reason);
}

}  // namespace

QString TPupilImport::SummaryHtml() const {
    // Counts first, then at most kShownLines lines of rows.
    QString out;
    if (!skipped_.empty()) out += QStringLiteral("<br>%1 Zeilen wurden übersprungen").arg(skipped_.size());
    if (!notes_.empty()) out += QStringLiteral("<br>%1 Werte wurden gekürzt oder ersetzt").arg(notes_.size());
    if (!replacements_.Clean())
        out += QStringLiteral("<br>%1 Zeichen wurden ersetzt (%2)")
                   .arg(replacements_.changed)
                   .arg(replacements_.Describe().toHtmlEscaped());
    // One counter runs over both lists, skipped rows first. 150 skipped rows and 100 notes show
    // all 150 and 50 notes, then "… und 50 weitere".
    int shown = 0;
    const std::size_t total = skipped_.size() + notes_.size();
    if (!skipped_.empty()) out += QStringLiteral("<br><br>Übersprungen:");
    for (const SkippedRow& s : skipped_) {
        if (shown == kShownLines) break;
        // Names and reasons can hold text from the source, so they are escaped before they join
        // the markup.
        out += QStringLiteral("<br>") + ListLine(s).toHtmlEscaped();
        ++shown;
    }
    // The heading is left out when skipped rows have used up the limit, as no line would follow
    // it.
    if (!notes_.empty() && shown < kShownLines) out += QStringLiteral("<br><br>Geändert:");
    for (const SkippedRow& s : notes_) {
        if (shown == kShownLines) break;
        out += QStringLiteral("<br>") + ListLine(s).toHtmlEscaped();
        ++shown;
    }
    if (total > static_cast<std::size_t>(shown))
        out += QStringLiteral("<br>… und %1 weitere").arg(total - static_cast<std::size_t>(shown));
    return out;
}

// Plain text without limit or escaping. It is empty when nothing was skipped or noted, and
// ShowImportResult then offers no save button.
QString TPupilImport::FullList() const {
    QString out;
    for (const SkippedRow& s : skipped_) out += QStringLiteral("Übersprungen: ") + ListLine(s) + QLatin1Char('\n');
    for (const SkippedRow& s : notes_) out += QStringLiteral("Geändert: ") + ListLine(s) + QLatin1Char('\n');
    return out;
}

int ShowImportResult(const TaskDialogSpec& spec, const QString& fullList) {
    TaskDialogSpec shown = spec;
    const bool listed = !fullList.isEmpty();
    if (listed) {
        shown.buttons.push_back({kSaveListButton, QStringLiteral("Liste speichern …"), QString()});
        if (shown.defaultButton == 0) shown.defaultButton = mrOk;
    }
    // Only a button other than the save button leaves the loop; a cancelled, failed or finished
    // save leads back to the result.
    for (;;) {
        const int result = Ui().TaskDialog(shown);
        if (result != kSaveListButton) return result;
        FileDialogSpec save;
        save.caption = QStringLiteral("Liste speichern");
        save.folder = QStringLiteral("Importliste.txt");
        save.filter = QStringLiteral("Textdatei (*.txt)");
        save.defaultSuffix = QStringLiteral("txt");
        const QString file = Ui().SaveFileName(save);
        if (file.isEmpty()) continue;
        // QSaveFile replaces the target only in commit(), so a failed write leaves an existing
        // file of that name as it was.
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(fullList.toUtf8()) < 0 || !out.commit())
            Ui().MessageBox(QStringLiteral("Die Liste kann nicht gespeichert werden:\n") + file, spec.title,
                            UiIcon::Error);
    }
}

}  // namespace kx
