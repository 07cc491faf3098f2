/*
 * Presents the records of a dataset as table rows read in batches, and keeps a current row in step
 * with the dataset's position. Notifications arrive through Link and lead either to Reset, which
 * empties the cache, or to a re-read of the current record. SyncCurrentRow turns the dataset's
 * position into a row, and EnsureRow calls FetchBatch for it until the bookmark turns up. Reading
 * and positioning move the dataset themselves, so the flags fetching_, moving_, resetting_ and
 * closing_ hold off the calls that come back meanwhile. rows_ and the bookmark index rowOf_ are
 * filled and emptied together.
 */
#include "platform/qtbridge/dataset_table_model.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

namespace kxplatform {

class TDataSetTableModel::Link : public TDataLink {
public:
    explicit Link(TDataSetTableModel& model) : model_(model) {}

protected:
    void ActiveChanged() override { model_.Reset(); }
    void LayoutChanged() override { model_.Reset(); }
    void DataSetChanged() override { model_.OnDataSetChanged(); }
    void DataSetScrolled(int) override { model_.OnDataSetChanged(); }
    void RecordChanged(const TField*) override { model_.OnRecordChanged(); }
    void EditingChanged() override { model_.OnRecordChanged(); }

private:
    TDataSetTableModel& model_;
};

TDataSetTableModel::TDataSetTableModel(TDataSource& source, int batchSize, QObject* parent)
    : QAbstractTableModel(parent), source_(source), link_(std::make_unique<Link>(*this)) {
    // The size must stand before the reset, which may already read batches to find the dataset's
    // current record.
    SetBatchSize(batchSize);
    link_->SetDataSource(&source_);
    Reset();
}

TDataSetTableModel::~TDataSetTableModel() {
    // Set before the link is detached: should that raise a notification, Reset returns at once and
    // canFetchMore refuses to read.
    closing_ = true;
    OnCurrentRowChanged = nullptr;
    link_->SetDataSource(nullptr);
}

int TDataSetTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDataSetTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TDataSetTableModel::data(const QModelIndex& index, int role) const {
    // After this check row and column are known to lie inside rows_ and columns_, so both can be
    // indexed directly.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto r = static_cast<std::size_t>(index.row());
    const auto c = static_cast<std::size_t>(index.column());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return rows_[r].Texts[c];
        case FieldNameRole: return Decode(columns_[c]->FieldName());
        default: return {};
    }
}

QVariant TDataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Row numbers count from 1 and need no dataset access, so the section is not checked against
    // the rows.
    if (orientation == Qt::Vertical) return section + 1;
    if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
    return Decode(columns_[static_cast<std::size_t>(section)]->DisplayLabel());
}

bool TDataSetTableModel::canFetchMore(const QModelIndex& parent) const {
    // atEnd_, once set by a batch, is cleared by nothing but a Reset of an open dataset.
    if (parent.isValid() || atEnd_ || fetching_ || resetting_ || closing_) return false;
    const TDataSet* ds = source_.DataSet();
    return ds && ds->Active() && ds->State() == TDataSetState::dsBrowse;
}

void TDataSetTableModel::fetchMore(const QModelIndex& parent) {
    // The check is repeated because FetchBatch uses the dataset without testing it for null.
    if (canFetchMore(parent)) FetchBatch();
}

int TDataSetTableModel::ColumnOfField(std::string_view fieldName) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (SameText(columns_[i]->FieldName(), fieldName)) return static_cast<int>(i);
    return -1;
}

TDataSetTableModel::Shape TDataSetTableModel::CurrentShape() const {
    Shape s;
    const TDataSet* ds = source_.DataSet();
    // A closed dataset keeps the default shape with Count -1, so it differs from an open one
    // without records.
    if (!ds || !ds->Active()) return s;
    s.Active = true;
    s.Filtered = ds->Filtered();
    s.Filter = ds->Filter();
    s.Count = ds->RecordCount();
    return s;
}

void TDataSetTableModel::RebuildColumns() {
    columns_.clear();
    const TDataSet* ds = source_.DataSet();
    if (!ds || !ds->Active()) return;
    // Hidden fields are left out, so a column number is not a field number: with fields A, B
    // (hidden) and C, C is column 1. The pointers lead into the dataset's own fields, which is why
    // each Reset collects them anew.
    for (int i = 0; i < ds->FieldCount(); ++i)
        if (ds->Fields()[i].Visible()) columns_.push_back(&ds->Fields()[i]);
}

std::vector<QString> TDataSetTableModel::ReadTexts() const {
    std::vector<QString> texts;
    texts.reserve(columns_.size());
    for (const TField* f : columns_) texts.push_back(Decode(f->DisplayText()));
    return texts;
}

// The caller must have asked canFetchMore first. With 250 records and a batch size of 100,
// successive calls add 100, 100 and 50 rows; the third runs into the end and sets atEnd_.
void TDataSetTableModel::FetchBatch() {
    TDataSet& ds = *source_.DataSet();
    const TBookmark saved = ds.GetBookmark();
    std::vector<Row> batch;
    fetching_ = true;
    ds.DisableControls();
    try {
        if (rows_.empty()) {
            ds.First();
        } else {
            ds.GotoBookmark(rows_.back().Bookmark);
            ds.Next();
        }
        while (!ds.Eof() && !ds.IsEmpty()) {
            const TBookmark b = ds.GetBookmark();
            if (b.empty() || rowOf_.count(b)) break;
            batch.push_back({b, ReadTexts()});
            // Leaves before moving on, as the next batch goes back to the last row's bookmark and
            // steps forward from there.
            if (static_cast<int>(batch.size()) >= batchSize_) break;
            ds.Next();
        }
        if (ds.Eof() || ds.IsEmpty()) atEnd_ = true;
        if (!saved.empty()) ds.GotoBookmark(saved);
    } catch (...) {
        // The record read last has gone: start again from the first.
        atEnd_ = true;
        batch.clear();
    }
    // fetching_ is still set here, so a data-set or record change that reaches the link when the
    // controls come back is ignored.
    ds.EnableControls();
    if (!batch.empty()) {
        // Still fetching: whoever hears of the new rows may ask for more,
        // which must wait until they are announced.
        const int first = static_cast<int>(rows_.size());
        // The range is inclusive: 50 new rows after 100 existing ones are announced as 100 to 149.
        beginInsertRows({}, first, first + static_cast<int>(batch.size()) - 1);
        for (Row& r : batch) {
            // The index entry is written before the row is moved away, and the size before the
            // push is the new row's number.
            rowOf_[r.Bookmark] = static_cast<int>(rows_.size());
            rows_.push_back(std::move(r));
        }
        endInsertRows();
    }
    fetching_ = false;
}

int TDataSetTableModel::EnsureRow(const TBookmark& bookmark) {
    if (bookmark.empty()) return -1;
    // Looks before it reads, so a record already among the rows costs no batch. Starting from no
    // rows with batches of 100, the 250th record takes three batches and gives row 249.
    for (;;) {
        const auto it = rowOf_.find(bookmark);
        if (it != rowOf_.end()) return it->second;
        if (!canFetchMore({})) return -1;
        FetchBatch();
    }
}

void TDataSetTableModel::Reset() {
    if (closing_) return;
    beginResetModel();
    rows_.clear();
    rowOf_.clear();
    RebuildColumns();
    shape_ = CurrentShape();
    atEnd_ = !shape_.Active;
    // Forgetting the old row makes SetCurrent report the new one even when the number is the same,
    // say row 3 before and after a filter change.
    currentRow_ = -1;
    // Whoever hears of the reset may ask for rows at once; they come after it.
    resetting_ = true;
    endResetModel();
    resetting_ = false;
    // Must follow the clearing of resetting_, otherwise canFetchMore would refuse and the current
    // record would not be found.
    SyncCurrentRow();
}

void TDataSetTableModel::Reload() { Reset(); }

void TDataSetTableModel::SetTextDecoder(TextDecoder decoder) {
    decode_ = std::move(decoder);
    Reset();
}

QString TDataSetTableModel::Decode(const std::string& bytes) const {
    return decode_ ? decode_(bytes) : QString::fromStdString(bytes);
}

void TDataSetTableModel::OnDataSetChanged() {
    if (fetching_) return;
    // Compared with the shape taken at the last reset: a record count going from 10 to 11 is
    // enough to start again.
    if (CurrentShape() != shape_) {
        Reset();
        return;
    }
    OnRecordChanged();
    SyncCurrentRow();
}

void TDataSetTableModel::OnRecordChanged() {
    if (fetching_) return;
    const TDataSet* ds = source_.DataSet();
    if (!ds || !ds->Active()) return;
    const auto it = rowOf_.find(ds->GetBookmark());
    // A record that has not been read yet needs no update; its texts are taken when its batch is
    // read.
    if (it == rowOf_.end()) return;
    Row& row = rows_[static_cast<std::size_t>(it->second)];
    std::vector<QString> texts = ReadTexts();
    if (texts == row.Texts) return;
    row.Texts = std::move(texts);
    // With no visible columns both text lists are empty and the method has returned above, so the
    // last column is at least 0 here.
    emit dataChanged(index(it->second, 0), index(it->second, columnCount() - 1));
}

void TDataSetTableModel::SyncCurrentRow() {
    // During a batch or a move by SetCurrentRow the dataset's position is not final; SetCurrentRow
    // calls this again when the move is over.
    if (fetching_ || moving_) return;
    TDataSet* ds = source_.DataSet();
    SetCurrent(ds && ds->Active() ? EnsureRow(ds->GetBookmark()) : -1);
}

void TDataSetTableModel::SetCurrent(int row) {
    if (row == currentRow_) return;
    // Stored before anyone is told: when the view then changes its index, the handler from
    // AttachView finds the same row and stops, so the two do not call each other in circles.
    currentRow_ = row;
    if (OnCurrentRowChanged) OnCurrentRowChanged(row);
    if (view_ && view_->model() == this && row >= 0 && view_->currentIndex().row() != row) {
        const int col = view_->currentIndex().isValid() ? view_->currentIndex().column() : 0;
        view_->setCurrentIndex(index(row, col));
    }
}

void TDataSetTableModel::SetCurrentRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size()) || row == currentRow_) return;
    TDataSet& ds = *source_.DataSet();
    // A copy, since a notification during the move may reset the model and drop the row it came
    // from.
    const TBookmark b = rows_[static_cast<std::size_t>(row)].Bookmark;
    // No move when the dataset already stands on the record, because a move would post an edit in
    // progress.
    if (ds.GetBookmark() != b) {
        moving_ = true;
        try {
            ds.GotoBookmark(b);
        } catch (...) {
            // Cleared before the sync, which would otherwise return at once and leave currentRow_
            // unchecked after the failed move.
            moving_ = false;
            SyncCurrentRow();
            throw;
        }
        moving_ = false;
    }
    SyncCurrentRow();
}

void TDataSetTableModel::AttachView(QAbstractItemView* view) {
    view_ = view;
    if (!view || !view->selectionModel()) return;
    // The model is the connection's context object, so the handler is disconnected when the model
    // goes.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                     [this](const QModelIndex& current, const QModelIndex&) {
                         if (!current.isValid() || current.row() == currentRow_) return;
                         try {
                             SetCurrentRow(current.row());
                         } catch (const std::exception&) {
                             // The record could not be reached (an edit that cannot be
                             // posted): the view goes back to the dataset's row.
                             if (view_ && currentRow_ >= 0) view_->setCurrentIndex(index(currentRow_, current.column()));
                         }
                     });
    if (currentRow_ >= 0) view->setCurrentIndex(index(currentRow_, 0));
}

}  // namespace kxplatform
