/*
 * Feeds a banded report either from a database dataset, by handing each step to a
 * DbTemplateDataset, or from rows held in memory.
 */
#include "platform/reports/banded_dataset.h"

#include "platform/reports/template_report.h"

namespace kx::reports {

DbBandDataSet::DbBandDataSet(kxplatform::TDataSet* source)
    : rows_(std::make_unique<DbTemplateDataset>(QStringLiteral("QR"))) {
    rows_->SetSource(source);
}

// Defined here because the header only declares DbTemplateDataset, and unique_ptr needs the full
// type to delete it.
DbBandDataSet::~DbBandDataSet() = default;

void DbBandDataSet::SetSource(kxplatform::TDataSet* source) { rows_->SetSource(source); }
void DbBandDataSet::First() { rows_->First(); }
void DbBandDataSet::Next() { rows_->Next(); }
bool DbBandDataSet::Eof() const { return rows_->Eof(); }

bool DbBandDataSet::Value(const QString& field, QVariant& value) const {
    if (rows_->Eof()) return false;
    return rows_->Value(field, value);
}

bool MemoryBandDataSet::Value(const QString& field, QVariant& value) const {
    if (Eof()) return false;
    for (qsizetype i = 0; i < columns_.size(); ++i)
        if (columns_[i].compare(field, Qt::CaseInsensitive) == 0) {
            const QVariantList& row = rows_[static_cast<size_t>(row_)];
            // A row may be shorter than the column list: with three columns and two values, the
            // third column gives an empty text and still counts as found.
            value = i < row.size() ? row[i] : QVariant(QString());
            return true;
        }
    return false;
}

}  // namespace kx::reports
