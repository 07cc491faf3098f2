#pragma once
// A Qt table model over a dataset, for grids that show a dataset.
//
// Design
//  1. Rows are read lazily: the model starts with no rows and the view asks
//     for more (canFetchMore/fetchMore) as it scrolls. A batch walks the
//     dataset from the last row read, keeps each record's bookmark and its
//     display texts, and returns to the record that was current. Controls are
//     disabled meanwhile, so the other controls of the dataset see no moves.
//     Batches are read only while the dataset browses: an edit in progress is
//     never posted by the model's own reading.
//  2. The model follows the dataset through a data link. A data-set change
//     that altered the set of records (open, close, layout, a filter switched
//     on or off or changed, the record count changed) resets the model; any
//     other one (a move, a post or cancel of an edit) re-reads the current
//     row and reports it as changed. A field change while editing reports the
//     current row as changed.
//  3. The current row: SetCurrentRow moves the dataset to the row's record;
//     a move of the dataset calls OnCurrentRowChanged with the new row
//     (reading further batches when the record lies beyond the rows read).
//     AttachView keeps a view's current index and the dataset in step.
#include <QAbstractTableModel>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dataset/db_dataset.h"

class QAbstractItemView;

namespace kxplatform {

class TDataSetTableModel : public QAbstractTableModel {
public:
    // The role that gives a cell's field name.
    static constexpr int FieldNameRole = Qt::UserRole + 1;

    // batchSize: rows read per batch (at least 1).
    explicit TDataSetTableModel(TDataSource& source, int batchSize = 100, QObject* parent = nullptr);
    ~TDataSetTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    int BatchSize() const { return batchSize_; }
    void SetBatchSize(int n) { batchSize_ = n < 1 ? 1 : n; }
    // The column showing a field, -1 when none.
    int ColumnOfField(std::string_view fieldName) const;
    // The row of the dataset's current record, -1 when it is not among the
    // rows read (or there is none).
    int CurrentRow() const { return currentRow_; }
    // Moves the dataset to the row's record (an edit is posted first, as
    // any move does). Throws what the move throws.
    void SetCurrentRow(int row);
    // Drops every row read and starts again.
    void Reload();
    std::function<void(int row)> OnCurrentRowChanged;

    // Keeps the view's current row and the dataset's in step; the view must
    // show this model.
    void AttachView(QAbstractItemView* view);

    // How the dataset's byte texts (cell texts, field names, labels) become
    // QString; UTF-8 unless set. Engine tables hold Windows-1252 bytes:
    // their grids pass the program's Windows-1252 converter. Re-reads the
    // rows.
    using TextDecoder = std::function<QString(const std::string& bytes)>;
    void SetTextDecoder(TextDecoder decoder);

private:
    class Link;
    struct Row {
        TBookmark Bookmark;
        std::vector<QString> Texts;
    };
    struct Shape {
        bool Active = false;
        bool Filtered = false;
        std::string Filter;
        int Count = -1;
        bool operator==(const Shape&) const = default;
    };

    Shape CurrentShape() const;
    void RebuildColumns();
    std::vector<QString> ReadTexts() const;
    QString Decode(const std::string& bytes) const;
    void FetchBatch();
    // Reads batches until the bookmark is among the rows; its row or -1.
    int EnsureRow(const TBookmark& bookmark);
    void Reset();
    void OnDataSetChanged();
    void OnRecordChanged();
    void SyncCurrentRow();
    void SetCurrent(int row);

    TDataSource& source_;
    std::unique_ptr<Link> link_;
    std::vector<TField*> columns_;
    std::vector<Row> rows_;
    std::unordered_map<TBookmark, int> rowOf_;
    Shape shape_;
    bool atEnd_ = false;
    bool fetching_ = false;
    bool moving_ = false;
    bool resetting_ = false;  // while the reset is announced: no reading
    bool closing_ = false;
    int batchSize_ = 100;
    int currentRow_ = -1;
    QPointer<QAbstractItemView> view_;
    TextDecoder decode_;
};

}  // namespace kxplatform
