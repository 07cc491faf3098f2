/*
 * Presents chosen fields of a dataset-backed table model as a twelve-column grid and paints its
 * cells. The model keeps no rows of its own: it translates columns through cached field positions,
 * relays the source's signals and writes check-box changes to the dataset. The delegate asks the
 * model for flags and source indexes, then hands templated columns to an HTML delegate and leaves
 * the others to the standard item painting. Both classes rely on fixed column numbers, so the
 * column table and the numbers used in the code have to change together.
 */
#include "records/main_window/pupil_grid_model.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <exception>

#include "platform/dataset/db_dataset.h"
#include "platform/qtbridge/dataset_table_model.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"

namespace kx {

namespace {

// The field name holds Windows-1252 bytes, as the source's lookup takes them, while the header is
// UTF-8 text; the two need different conversions before they reach Qt.
struct ColumnSpec {
    std::string field;
    const char* header;
    Qt::Alignment alignment;
};

// The position in this table is the grid column number: 6 is the street, 9 the class, 10 and 11
// the flags behind padlock and bus. Inserting an entry shifts those numbers, and the literals in
// the delegate and in SetClassWord would then point at other fields.
const std::array<ColumnSpec, TPupilGridModel::ColumnCount>& Columns() {
    // Static storage lets FieldOf hand out references that stay valid. In the last entry the
    // escape \xFC ends before the letter l, which is no hexadecimal digit.
    static const std::array<ColumnSpec, TPupilGridModel::ColumnCount> columns = {{
        {"M0", "M", Qt::AlignCenter},
        {"ID", "SNR", Qt::AlignRight | Qt::AlignVCenter},
        {"NameVorname", "Name, Vorname", Qt::AlignLeft | Qt::AlignVCenter},
        {"Geburtsdatum", "Geburtsdatum", Qt::AlignCenter},
        {"Staat", "Staat", Qt::AlignCenter},
        {"Religion", "Religion", Qt::AlignCenter},
        {"Strasse", "Straße", Qt::AlignLeft | Qt::AlignVCenter},
        {"Schulform", "SF", Qt::AlignCenter},
        {"Stufe", "Stufe", Qt::AlignRight | Qt::AlignVCenter},
        {"Klasse", "Klasse", Qt::AlignCenter},
        {"Beurlaubt", "BU", Qt::AlignCenter},
        {"Fahrsch\xFCler", "F", Qt::AlignCenter},
    }};
    return columns;
}

// Flags arrive as display text, so the English and the German word both count in any letter case:
// "TRUE" and "wahr" are set, while "1" and an empty text are not.
bool IsTrueText(const QString& text) {
    return text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
           text.compare(QLatin1String("Wahr"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// ---- model ---------------------------------------------------------------------------

TPupilGridModel::TPupilGridModel(kxplatform::TDataSetTableModel& source, kxplatform::TDataSet& dataSet,
                                 QObject* parent)
    : QAbstractTableModel(parent), source_(source), dataSet_(dataSet) {
    // The headers are copied into the object because SetClassWord may rename column 9, while the
    // shared table stays constant.
    for (int c = 0; c < ColumnCount; ++c) headers_[c] = QString::fromUtf8(Columns()[c].header);
    MapColumns();
    // Rows follow the source one to one.
    connect(&source_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    // A reset may bring other fields, so the positions are looked up again before endResetModel
    // lets the views ask for data.
    connect(&source_, &QAbstractItemModel::modelReset, this, [this] {
        MapColumns();
        endResetModel();
    });
    // Row numbers are passed on unchanged; this holds only as long as the grid neither sorts nor
    // filters by itself.
    connect(&source_, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) { beginInsertRows({}, first, last); });
    connect(&source_, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    connect(&source_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { beginRemoveRows({}, first, last); });
    connect(&source_, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
    // Source columns do not line up with grid columns, so a change is widened to the whole row:
    // source row 4, column 30 is announced as grid row 4, columns 0 to 11.
    connect(&source_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                // Invalid corners name no rows, so there is nothing to pass on.
                if (!topLeft.isValid() || !bottomRight.isValid()) return;
                emit dataChanged(index(topLeft.row(), 0), index(bottomRight.row(), ColumnCount - 1));
            });
    connect(&source_, &QAbstractItemModel::layoutChanged, this, [this] {
        MapColumns();
        emit layoutChanged();
    });
}

// A field the source lacks leaves a negative position here; MapToSource turns it into an invalid
// index, and the column shows blank cells.
void TPupilGridModel::MapColumns() {
    for (int c = 0; c < ColumnCount; ++c) sourceColumn_[c] = source_.ColumnOfField(Columns()[c].field);
}

// Goes through at(), so a column outside 0 to 11 throws std::out_of_range.
const std::string& TPupilGridModel::FieldOf(int column) { return Columns().at(column).field; }

int TPupilGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : source_.rowCount();
}

int TPupilGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// Only the column is translated: grid cell (5, 6) becomes row 5 at the source position of
// "Strasse". The result belongs to the source model and must not be passed to this model's own
// methods.
QModelIndex TPupilGridModel::MapToSource(const QModelIndex& index) const {
    if (!index.isValid() || index.column() < 0 || index.column() >= ColumnCount) return {};
    const int c = sourceColumn_[index.column()];
    return c < 0 ? QModelIndex() : source_.index(index.row(), c);
}

// Looks the name up on each call instead of using the cached positions, so it also reaches fields
// the grid does not show.
QModelIndex TPupilGridModel::SourceIndex(int row, const std::string& fieldName) const {
    const int c = source_.ColumnOfField(fieldName);
    return c < 0 ? QModelIndex() : source_.index(row, c);
}

// An unmapped column gives an empty string, because an invalid index answers data() with an empty
// QVariant.
QString TPupilGridModel::Text(int row, int column) const {
    return MapToSource(index(row, column)).data(Qt::DisplayRole).toString();
}

bool TPupilGridModel::Flag(int row, int column) const { return IsTrueText(Text(row, column)); }

QVariant TPupilGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            // Column 0 shows a check box only; without this line the text of the flag would stand
            // beside it.
            if (column == 0) return {};
            return MapToSource(index).data(role);
        case Qt::CheckStateRole:
            if (column != 0) return {};
            return Flag(index.row(), 0) ? Qt::Checked : Qt::Unchecked;
        case Qt::TextAlignmentRole: return QVariant::fromValue(Columns()[column].alignment);
        // Latin-1 and Windows-1252 agree on 0xFC, the one byte beyond ASCII in these field names,
        // so this conversion gives the right letter.
        case kxplatform::TDataSetTableModel::FieldNameRole: return QString::fromLatin1(Columns()[column].field);
        default: return {};
    }
}

QVariant TPupilGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers go to the base class, which numbers the rows from 1.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::DisplayRole) return headers_[section];
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Columns()[section].alignment);
    return {};
}

Qt::ItemFlags TPupilGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

bool TPupilGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
    // Only Qt::Checked switches the flag on; unchecked and partially checked both write false.
    const bool on = value.toInt() == Qt::Checked;
    try {
        // Edit works on the dataset's current record, so the cursor has to be on the clicked row
        // first.
        source_.SetCurrentRow(index.row());
        dataSet_.Edit();
        dataSet_.FieldByName("M0").SetAsBoolean(on);
        dataSet_.Post();
    } catch (const std::exception& e) {
        // Leaves the edit state after a refusal. An error of Cancel itself is dropped so that the
        // first one, which names the cause, reaches the user.
        try {
            dataSet_.Cancel();
        } catch (...) {
        }
        Ui().MessageBox(MessageBytesToQString(e.what()), QGuiApplication::applicationDisplayName(), UiIcon::Warning);
        return false;
    }
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), ColumnCount - 1));
    return true;
}

bool TPupilGridModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && source_.canFetchMore({});
}

// The fetched rows are announced by the source and relayed through the connections made in the
// constructor, so nothing is inserted here.
void TPupilGridModel::fetchMore(const QModelIndex& parent) {
    if (!parent.isValid()) source_.fetchMore({});
}

void TPupilGridModel::SetClassWord(const QString& word) {
    if (headers_[9] == word) return;
    headers_[9] = word;
    emit headerDataChanged(Qt::Horizontal, 9, 9);
}

// ---- templates -------------------------------------------------------------------------

QString ToDelegateTemplate(const QString& gridTemplate) {
    // Copies the text character by character: "<#Name> {x}" becomes "{Name} {{x}}".
    QString out;
    for (qsizetype i = 0; i < gridTemplate.size(); ++i) {
        const QChar ch = gridTemplate[i];
        if (ch == u'<' && i + 1 < gridTemplate.size() && gridTemplate[i + 1] == u'#') {
            const qsizetype close = gridTemplate.indexOf(u'>', i + 2);
            // At least one character must stand between the marks: "<#>" and a placeholder without
            // its closing mark are copied as plain text.
            if (close > i + 2) {
                out += u'{' + gridTemplate.mid(i + 2, close - i - 2) + u'}';
                // Continues at the closing mark, which the loop's increment then steps over.
                i = close;
                continue;
            }
        }
        if (ch == u'{' || ch == u'}') out += ch;
        out += ch;
    }
    return out;
}

// ---- delegate ------------------------------------------------------------------------------

TPupilGridDelegate::TPupilGridDelegate(TPupilGridModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

void TPupilGridDelegate::SetTemplates(const std::vector<std::pair<int, QString>>& templates) {
    templates_ = templates;
    // The former HTML delegates go first, so a column missing from the new list falls back to
    // plain painting. When a column is listed twice, its later template wins.
    html_.clear();
    for (const auto& [column, text] : templates_)
        html_[column] = std::make_unique<kxplatform::THtmlTemplateDelegate>(ToDelegateTemplate(text));
}

QString TPupilGridDelegate::TemplateOf(int column) const {
    const auto it = html_.find(column);
    return it == html_.end() ? QString() : it->second->Template();
}

QString TPupilGridDelegate::CellHtml(const QModelIndex& index) const {
    const auto it = html_.find(index.column());
    if (it == html_.end()) return {};
    // The source index is needed because a template may name fields that are no grid columns.
    return it->second->Html(model_.MapToSource(index));
}

void TPupilGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto it = html_.find(index.column());
    const QModelIndex source = model_.MapToSource(index);
    if (it == html_.end() || !source.isValid()) {
        // The icons take room of their own beside the text (initStyleOption).
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    it->second->paint(painter, option, source);
    // Over the multi-line cell: the icons two pixels below its top.
    const int row = index.row();
    const QRect r = option.rect;
    // QRect::right() is one less than the true edge. With left 100 and width 200 it is 299, so the
    // bus starts at 280 and leaves four pixels free behind its 16.
    if (index.column() == 6 && model_.Flag(row, 11)) {
        painter->drawPixmap(r.right() + 1 - 20, r.top() + 2, BusIcon());
    } else if (index.column() == 9 && model_.Flag(row, 10)) {
        painter->drawPixmap(r.left() + 1, r.top() + 2, PadlockIcon());
    }
}

void TPupilGridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    // The base class fills the option first; the decoration below would be overwritten otherwise.
    // Its paint and sizeHint both call this method, so the icon also counts in the cell's size.
    QStyledItemDelegate::initStyleOption(option, index);
    const int row = index.row();
    const bool bus = index.column() == 6 && model_.Flag(row, 11);
    const bool onLeave = index.column() == 9 && model_.Flag(row, 10);
    if (!bus && !onLeave) return;
    // The bus at the right end of the street, the padlock before the class.
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->icon = QIcon(bus ? BusIcon() : PadlockIcon());
    option->decorationSize = QSize(16, 16);
    option->decorationPosition = bus ? QStyleOptionViewItem::Right : QStyleOptionViewItem::Left;
    option->decorationAlignment = Qt::AlignVCenter | (bus ? Qt::AlignRight : Qt::AlignLeft);
}

QSize TPupilGridDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto it = html_.find(index.column());
    const QModelIndex source = model_.MapToSource(index);
    // Makes the same choice as paint, so that a cell is measured by the delegate that draws it.
    if (it != html_.end() && source.isValid()) return it->second->sizeHint(option, source);
    return QStyledItemDelegate::sizeHint(option, index);
}

// ---- icons (16 x 16, drawn once) ---------------------------------------------------------

QPixmap TPupilGridDelegate::BusIcon() {
    static const QPixmap icon = [] {
        QPixmap p(16, 16);
        p.fill(Qt::transparent);
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(QColor(0x70, 0x50, 0x00), 1));
        g.setBrush(QColor(0xf5, 0xc2, 0x00));
        g.drawRoundedRect(QRectF(1.5, 2.5, 13, 9), 2, 2);
        g.setBrush(QColor(0xd8, 0xf0, 0xff));
        g.drawRect(QRectF(3, 4, 3, 3));
        g.drawRect(QRectF(7, 4, 3, 3));
        g.drawRect(QRectF(11, 4, 2.5, 3));
        g.setBrush(QColor(0x30, 0x30, 0x30));
        g.drawEllipse(QRectF(3, 10.5, 3.5, 3.5));
        g.drawEllipse(QRectF(9.5, 10.5, 3.5, 3.5));
        return p;
    }();
    return icon;
}

QPixmap TPupilGridDelegate::PadlockIcon() {
    static const QPixmap icon = [] {
        QPixmap p(16, 16);
        p.fill(Qt::transparent);
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(QColor(0x50, 0x50, 0x50), 1.6));
        g.setBrush(Qt::NoBrush);
        // Qt counts angles in sixteenths of a degree: 180 * 16 is the upper half circle, starting
        // at the right.
        g.drawArc(QRectF(4.5, 1.5, 7, 8), 0, 180 * 16);
        g.drawLine(QPointF(4.5, 5.5), QPointF(4.5, 7.5));
        g.drawLine(QPointF(11.5, 5.5), QPointF(11.5, 7.5));
        // The body is drawn after the shackle and covers its ends, which reach to 7.5 while the
        // body starts at 7.
        g.setPen(QPen(QColor(0x80, 0x60, 0x00), 1));
        g.setBrush(QColor(0xe0, 0xa8, 0x20));
        g.drawRoundedRect(QRectF(3, 7, 10, 7.5), 1.5, 1.5);
        return p;
    }();
    return icon;
}

QPixmap TPupilGridDelegate::SortIcon() {
    static const QPixmap icon = [] {
        QPixmap p(16, 16);
        p.fill(Qt::transparent);
        QPainter g(&p);
        QFont f = QApplication::font();
        // A fixed pixel size keeps both letters within their 8-pixel halves, whatever size the
        // application font has.
        f.setPixelSize(7);
        f.setBold(true);
        g.setFont(f);
        g.setPen(QColor(0x20, 0x40, 0x90));
        g.drawText(QRect(0, 0, 10, 8), Qt::AlignCenter, QStringLiteral("A"));
        g.drawText(QRect(0, 8, 10, 8), Qt::AlignCenter, QStringLiteral("Z"));
        g.drawLine(12, 2, 12, 14);
        g.drawLine(12, 14, 10, 11);
        g.drawLine(12, 14, 14, 11);
        return p;
    }();
    return icon;
}

}  // namespace kx
