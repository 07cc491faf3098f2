#pragma once
// The main window's pupil grid over the dataset table model: twelve columns
// picked by field name from the model of the pupil table, the marking flag
// M0 as a check box that writes through to the table, the headers and
// alignments of the grid, and the cell painting (HTML cells of the
// multi-line layout, bus and padlock icons).
//
// Rows are the source model's rows one to one (it reads them in batches as
// the view scrolls); columns map by field name, so the grid does not depend
// on the order of the table's fields.
#include <QAbstractTableModel>
#include <QPixmap>
#include <QPointer>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/qtbridge/html_template_delegate.h"

namespace kxplatform {
class TDataSetTableModel;
class TDataSet;
}  // namespace kxplatform

namespace kx {

class TPupilGridModel : public QAbstractTableModel {
public:
    static constexpr int ColumnCount = 12;

    TPupilGridModel(kxplatform::TDataSetTableModel& source, kxplatform::TDataSet& dataSet, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Column 0, Qt::CheckStateRole: moves to the row's record and writes
    // M0 (edit and post). A refusal of the table (read-only, locked) is
    // shown and the flag stays as it was.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // The header of column 9 (the school's class word).
    void SetClassWord(const QString& word);
    QString ClassWord() const { return headers_[9]; }
    // The field name shown in the column (Windows-1252 bytes).
    static const std::string& FieldOf(int column);
    // The source model's index of the row's field, invalid when the table
    // has no such field.
    QModelIndex SourceIndex(int row, const std::string& fieldName) const;
    QModelIndex MapToSource(const QModelIndex& index) const;
    // A boolean cell's value (the display text "True").
    bool Flag(int row, int column) const;
    // The text of a cell as the source model shows it.
    QString Text(int row, int column) const;
    kxplatform::TDataSetTableModel& Source() const { return source_; }

private:
    void MapColumns();

    kxplatform::TDataSetTableModel& source_;
    kxplatform::TDataSet& dataSet_;
    std::array<int, ColumnCount> sourceColumn_{};
    std::array<QString, ColumnCount> headers_;
};

// Paints the cells of the grid: in the multi-line layout the HTML template
// of the column (written with the grid's "<#Field>" placeholders), filled
// from the row's fields; the bus icon in column 6 for a pupil who rides the
// bus (column 11), the padlock in column 9 for one on leave (column 10).
class TPupilGridDelegate : public QStyledItemDelegate {
public:
    TPupilGridDelegate(TPupilGridModel& model, QObject* parent = nullptr);

    // Templates by column; an empty map switches HTML display off.
    void SetTemplates(const std::vector<std::pair<int, QString>>& templates);
    bool HtmlDisplay() const { return !templates_.empty(); }
    // The template of the column in the delegate's placeholder form, empty
    // when the column has none.
    QString TemplateOf(int column) const;
    // The HTML of a cell (empty when its column has no template).
    QString CellHtml(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QPixmap BusIcon();
    static QPixmap PadlockIcon();
    static QPixmap SortIcon();

    // The bus and padlock icons as the cell's decoration, so that the text
    // gives way to them.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    TPupilGridModel& model_;
    std::vector<std::pair<int, QString>> templates_;
    // One HTML delegate per templated column; it paints from the source
    // model, whose columns hold every field of the row.
    std::map<int, std::unique_ptr<kxplatform::THtmlTemplateDelegate>> html_;
};

// "<#Name>" placeholders as the HTML delegate's "{Name}"; braces of the
// text itself are doubled.
QString ToDelegateTemplate(const QString& gridTemplate);

}  // namespace kx
