#include "exchange/exchange_file/pupil_import.h"

#include "records/school_db/bulk_change.h"

namespace kx {

using kxplatform::TLocateOption;
using kxplatform::TVariant;

std::function<void(int)>& TPupilImport::FaultBeforeStore() {
    static std::function<void(int)> hook;
    return hook;
}

TPupilImport::TPupilImport(const std::string& sessionName, const std::string& databaseName) {
    table_.SetSessionName(sessionName);
    table_.SetDatabaseName(databaseName);
    table_.SetTableName("schueler");
    table_.Open();
    transaction_ = std::make_unique<TBulkTransaction>(sessionName, databaseName);
}

TPupilImport::~TPupilImport() {
    // Rule 1: without Commit every row goes back.
    try {
        if (table_.Active()) table_.Cancel();
    } catch (...) {
    }
    transaction_.reset();
    try {
        table_.Close();
    } catch (...) {
    }
}

bool TPupilImport::Accept(int row, const QString& name, const QString& firstName, double birthDate) {
    QString reason;
    if (name.trimmed().isEmpty())
        reason = QStringLiteral("kein Name");
    else if (firstName.trimmed().isEmpty())
        reason = QStringLiteral("kein Vorname");
    else if (!(birthDate > 1))
        reason = QStringLiteral("kein Geburtsdatum");
    if (reason.isEmpty()) return true;
    QString who = name;
    if (!firstName.isEmpty()) who += (who.isEmpty() ? QString() : QStringLiteral(", ")) + firstName;
    skipped_.push_back({row, who, reason});
    return false;
}

bool TPupilImport::Begin(const QString& name, const QString& firstName, double birthDate) {
    if (table_.State() != kxplatform::TDataSetState::dsBrowse) table_.Cancel();
    // The key's replacements are not counted: the same texts are counted
    // when the caller stores them.
    // A pupil without birth date (day 0 or none) is found as one whose date
    // is empty, not as one born on day 0.
    const std::vector<TVariant> key = {TVariant(QStringToCp1252(name)), TVariant(QStringToCp1252(firstName)),
                                       birthDate > 0 ? TVariant::Date(birthDate) : TVariant::Null()};
    const bool found =
        table_.Locate("Name;Vorname;Geburtsdatum", key, kxplatform::TLocateOptions{TLocateOption::loCaseInsensitive});
    if (found)
        table_.Edit();
    else
        table_.Append();
    isNew_ = !found;
    return found;
}

void TPupilImport::Store() {
    ++stores_;
    if (const auto& hook = FaultBeforeStore()) hook(stores_);
    table_.Post();
    if (isNew_)
        ++inserted_;
    else
        ++updated_;
}

void TPupilImport::Skip(int row, const QString& pupil, const QString& reason) {
    if (table_.State() != kxplatform::TDataSetState::dsBrowse) table_.Cancel();
    skipped_.push_back({row, pupil, reason});
}

void TPupilImport::Commit() {
    if (table_.State() != kxplatform::TDataSetState::dsBrowse) table_.Cancel();
    transaction_->Commit();
}

kxplatform::TField* TPupilImport::Field(std::string_view name) const { return table_.FindField(name); }

bool TPupilImport::SetText(std::string_view column, const QString& text) {
    kxplatform::TField* field = Field(column);
    if (field == nullptr) return false;
    field->SetAsString(EngineText(text));
    return true;
}

std::string TPupilImport::EngineText(const QString& text) { return QStringToCp1252(text, &replacements_); }

QString TPupilImport::SummaryHtml() const {
    QString out;
    if (!skipped_.empty()) {
        out += QStringLiteral("<br>%1 Zeilen wurden übersprungen:").arg(skipped_.size());
        for (const SkippedRow& s : skipped_) {
            QString who = s.pupil.toHtmlEscaped();
            out += QStringLiteral("<br>Zeile %1%2: %3")
                       .arg(s.row)
                       .arg(who.isEmpty() ? QString() : QStringLiteral(" (") + who + QStringLiteral(")"))
                       .arg(s.reason.toHtmlEscaped());
        }
    }
    if (!replacements_.Clean())
        out += QStringLiteral("<br>%1 Zeichen wurden ersetzt (%2)")
                   .arg(replacements_.changed)
                   .arg(replacements_.Describe().toHtmlEscaped());
    return out;
}

}  // namespace kx
