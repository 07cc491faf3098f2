#pragma once
// The rows a banded report runs over: a small interface on the dataset
// layer, so that a report reads the data module's shared query in the
// program and a test's own rows in a test.
//
// Design notes:
//   1. A banded report walks its rows twice: once to learn where its groups
//      change (First, Next, Value of the group columns), once to print.
//      Reading must therefore not change what a second walk sees.
//   2. Field names compare without case. Texts come as QString (the engine's
//      Windows-1252 converted), dates as QDateTime, BLOBs as QByteArray, an
//      empty (NULL) value as an empty text.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace kxplatform {
class TDataSet;
}

namespace kx::reports {

class BandDataSet {
public:
    virtual ~BandDataSet() = default;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() const = 0;
    // The value of a field of the present row; false when there is no such
    // field or no row.
    virtual bool Value(const QString& field, QVariant& value) const = 0;
};

class DbTemplateDataset;

// A dataset of the dataset layer (not owned, never opened or closed here);
// one that is not open has no rows.
class DbBandDataSet : public BandDataSet {
public:
    explicit DbBandDataSet(kxplatform::TDataSet* source = nullptr);
    ~DbBandDataSet() override;
    void SetSource(kxplatform::TDataSet* source);
    void First() override;
    void Next() override;
    bool Eof() const override;
    bool Value(const QString& field, QVariant& value) const override;

private:
    std::unique_ptr<DbTemplateDataset> rows_;
};

// Rows held in memory: the column names and one list of values per row.
class MemoryBandDataSet : public BandDataSet {
public:
    MemoryBandDataSet() = default;
    explicit MemoryBandDataSet(QStringList columns) : columns_(std::move(columns)) {}
    void SetColumns(QStringList columns) { columns_ = std::move(columns); }
    void AddRow(QVariantList values) { rows_.push_back(std::move(values)); }
    int RowCount() const { return static_cast<int>(rows_.size()); }

    void First() override { row_ = 0; }
    void Next() override {
        if (row_ < RowCount()) ++row_;
    }
    bool Eof() const override { return row_ >= RowCount(); }
    bool Value(const QString& field, QVariant& value) const override;

private:
    QStringList columns_;
    std::vector<QVariantList> rows_;
    int row_ = 0;
};

}  // namespace kx::reports
