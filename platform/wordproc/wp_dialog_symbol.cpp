/*
 * Offers the characters of a font, one Unicode block at a time, and returns the one chosen. A
 * change of font or block rebuilds the whole table through ShowTable, which stores each
 * character's code in its cell; ShowChosen and Collect then work from the current cell. Execute
 * takes the starting font from its font argument and puts the chosen family back into it.
 */
#include "platform/wordproc/wp_dialog_symbol.h"

#include <QComboBox>
#include <QFontComboBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include "platform/wordproc/wp_dialog_common.h"

namespace kx {

namespace {
struct SymbolBlock {
    char32_t first, last;
    const char* caption;
};
// Both ends belong to a block. The order here is the order of the items in cbBlock_, whose index
// ShowTable uses directly on this array.
const SymbolBlock kSymbolBlocks[] = {
    {0x0020, 0x00FF, "Latein-1"},
    {0x0100, 0x017F, "Lateinisch, erweitert"},
    {0x0370, 0x03FF, "Griechisch"},
    {0x2000, 0x206F, "Satzzeichen"},
    {0x20A0, 0x20CF, "Währungszeichen"},
    {0x2100, 0x214F, "Buchstabenähnliche Symbole"},
    {0x2190, 0x21FF, "Pfeile"},
    {0x2200, 0x22FF, "Mathematische Operatoren"},
    {0x25A0, 0x25FF, "Geometrische Formen"},
    {0x2600, 0x26FF, "Verschiedene Symbole"},
    {0x2700, 0x27BF, "Dingbats"},
};

// Leaves out controls, format characters and unassigned or private codes, so U+00AD, the soft
// hyphen, is missing from the first block, while spaces such as U+0020 and U+00A0 pass.
bool Showable(char32_t c) {
    const QChar::Category cat = QChar::category(c);
    return cat != QChar::Other_Control && cat != QChar::Other_NotAssigned && cat != QChar::Other_Format &&
           cat != QChar::Other_Surrogate && cat != QChar::Other_PrivateUse && cat != QChar::Separator_Line &&
           cat != QChar::Separator_Paragraph;
}
}  // namespace

TWPSymbolDialog::TWPSymbolDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TWPSymbolDialog"));
    QFormLayout* form = wpdlg::MakeForm(this, QStringLiteral("Symbol"));
    cbFont_ = new QFontComboBox(this);
    cbFont_->setObjectName(QStringLiteral("cbFont"));
    cbBlock_ = new QComboBox(this);
    cbBlock_->setObjectName(QStringLiteral("cbBlock"));
    for (const SymbolBlock& b : kSymbolBlocks) cbBlock_->addItem(QString::fromUtf8(b.caption));
    tblSymbols_ = new QTableWidget(this);
    tblSymbols_->setObjectName(QStringLiteral("tblSymbols"));
    tblSymbols_->setColumnCount(kColumns);
    tblSymbols_->setSelectionMode(QAbstractItemView::SingleSelection);
    tblSymbols_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblSymbols_->horizontalHeader()->hide();
    tblSymbols_->verticalHeader()->hide();
    tblSymbols_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lbCode_ = new QLabel(this);
    lbCode_->setObjectName(QStringLiteral("lbCode"));
    form->addRow(QStringLiteral("Schriftart:"), cbFont_);
    form->addRow(QStringLiteral("Bereich:"), cbBlock_);
    form->addRow(tblSymbols_);
    form->addRow(QStringLiteral("Zeichen:"), lbCode_);
    connect(cbFont_, &QFontComboBox::currentFontChanged, this, [this] { ShowTable(); });
    connect(cbBlock_, &QComboBox::currentIndexChanged, this, [this] { ShowTable(); });
    connect(tblSymbols_, &QTableWidget::currentCellChanged, this, [this] { ShowChosen(); });
    // The last row may have places without an item; a double click there must not close the
    // dialog.
    connect(tblSymbols_, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (tblSymbols_->item(row, column)) accept();
    });
    ShowTable();
}

void TWPSymbolDialog::Fill(const QString& font) {
    const QSignalBlocker blocker(cbFont_);
    if (!font.isEmpty()) cbFont_->setCurrentFont(QFont(font));
    // This box is not blocked, but it signals only when the index changes, so ShowTable is still
    // called below for a box already at 0.
    cbBlock_->setCurrentIndex(0);
    ShowTable();
}

void TWPSymbolDialog::ShowTable() {
    // Removing the rows changes the current cell; the label is updated once at the end instead. No
    // cell is current after a rebuild, so Collect refuses until one is chosen.
    const QSignalBlocker blocker(tblSymbols_);
    tblSymbols_->clearContents();
    tblSymbols_->setRowCount(0);
    const SymbolBlock& block = kSymbolBlocks[std::max(0, cbBlock_->currentIndex())];
    const QFont font = cbFont_->currentFont();
    const QFontMetrics metrics(font);
    int n = 0;
    for (char32_t c = block.first; c <= block.last; ++c) {
        // Only what the font can show.
        if (!Showable(c) || !metrics.inFontUcs4(c)) continue;
        // n counts only the characters shown, so the table has no gaps: the 18th, n = 17, goes to
        // row 1, column 1, and a row is added whenever column is 0.
        const int row = n / kColumns, column = n % kColumns;
        if (column == 0) tblSymbols_->setRowCount(row + 1);
        auto* item = new QTableWidgetItem(QString::fromUcs4(&c, 1));
        item->setData(Qt::UserRole, static_cast<uint>(c));
        item->setFont(font);
        item->setTextAlignment(Qt::AlignCenter);
        // At least four hex digits, padded with zeros: 0x41 gives U+0041 and 0x20AC gives U+20AC.
        item->setToolTip(QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper());
        tblSymbols_->setItem(row, column, item);
        ++n;
    }
    ShowChosen();
}

void TWPSymbolDialog::ShowChosen() {
    const QTableWidgetItem* item = tblSymbols_->currentItem();
    lbCode_->setText(item ? item->text() + QStringLiteral("   ") + item->toolTip() : QString());
}

bool TWPSymbolDialog::Collect(char32_t& code, QString& font, QString* error) const {
    const QTableWidgetItem* item = tblSymbols_->currentItem();
    if (!item) {
        if (error) *error = QStringLiteral("Bitte wählen Sie ein Zeichen aus.");
        return false;
    }
    code = static_cast<char32_t>(item->data(Qt::UserRole).toUInt());
    font = cbFont_->currentFont().family();
    return true;
}

bool TWPSymbolDialog::Execute(char32_t& code, QString& font, QWidget* parent) {
    TWPSymbolDialog dialog(parent);
    dialog.Fill(font);
    return wpdlg::RunUntilValid(dialog, [&](QString* error) { return dialog.Collect(code, font, error); });
}

}  // namespace kx
