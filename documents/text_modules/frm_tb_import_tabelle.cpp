/*
 * Collects many text modules in a table, typed or pasted from a spreadsheet, and writes the usable
 * rows into the library after a confirmation. Columns can be dragged, so the code keeps two
 * numberings apart: ColumnOf finds the logical column by its header, while pasting and the Enter
 * key follow the visible order. The filling_ flag marks writes made by the code itself, so that
 * CellEdited reacts to user input and not to them. Bracket placeholders are converted both on
 * pasting and on taking over the rows.
 */
#include "documents/text_modules/frm_tb_import_tabelle.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <algorithm>

#include "documents/text_modules/text_modules.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_tb_import_tabelle.h"

namespace kx {

// The named placeholders have to go first, because the last two replacements turn every remaining
// bracket into an angle bracket. "[Vorname]" becomes "<Schülervorname>", while an unlisted
// "[Datum]" simply becomes "<Datum>". The result holds no square brackets, so a second pass
// changes nothing.
QString ConvertBracketPlaceholders(QString text) {
    text.replace(QStringLiteral("[Vorname]"), QString::fromUtf8("<Schülervorname>"));
    text.replace(QStringLiteral("[Nachname]"), QString::fromUtf8("<Schülername>"));
    text.replace(QStringLiteral("[Name]"), QString::fromUtf8("<Schülername>"));
    text.replace(QStringLiteral("[Folgeklasse]"), QString::fromUtf8("<SchülerNeueStufe>"));
    text.replace(QStringLiteral("[Wiederbeginn]"), QStringLiteral("<Konferenzdatum>"));
    text.replace(QLatin1Char('['), QLatin1Char('<'));
    text.replace(QLatin1Char(']'), QLatin1Char('>'));
    return text;
}

TfrmTBImportTabelle::TfrmTBImportTabelle(TQVTextbausteine& library, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmTBImportTabelle>()), library_(library) {
    ui_->setupUi(this);
    QTableWidget& grid = *ui_->sg;
    grid.horizontalHeader()->setSectionsMovable(true);
    grid.verticalHeader()->setSectionsMovable(true);
    grid.setColumnWidth(0, 80);
    grid.setColumnWidth(1, 80);
    grid.setColumnWidth(2, 520);
    grid.setColumnWidth(3, 70);
    grid.addAction(ui_->pmnuBereichFuerAlle);
    grid.addAction(ui_->pmnuEinfuegen);
    // Rows inserted above the current one and deleted (one row stays).
    auto* insertRow = new QAction(QStringLiteral("Zeile einfügen"), this);
    insertRow->setObjectName(QStringLiteral("pmnuZeileEinfuegen"));
    insertRow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
    // The shortcut also works while a child of the grid has the focus, such as an open cell
    // editor.
    insertRow->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    auto* deleteRow = new QAction(QStringLiteral("Zeile löschen"), this);
    deleteRow->setObjectName(QStringLiteral("pmnuZeileLoeschen"));
    deleteRow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    deleteRow->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    grid.addAction(insertRow);
    grid.addAction(deleteRow);
    connect(insertRow, &QAction::triggered, this, [this] { InsertRow(); });
    connect(deleteRow, &QAction::triggered, this, [this] { DeleteRow(); });
    grid.installEventFilter(this);
    connect(ui_->pmnuBereichFuerAlle, &QAction::triggered, this, [this] { BereichFuerAlle(); });
    connect(ui_->pmnuEinfuegen, &QAction::triggered, this, [this] { btImportClipboardClick(); });
    connect(ui_->btImportClipboard, &QPushButton::clicked, this, [this] { btImportClipboardClick(); });
    connect(ui_->btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(ui_->btHelp, &QPushButton::clicked, this, [this] { btHelpClick(); });
    connect(&grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // itemChanged is emitted for changes made by code as well, so without the flag every
        // pasted or filled cell would be treated as typed.
        if (!filling_) CellEdited(item->row(), item->column());
    });
    grid.setCurrentCell(0, 0);
}

TfrmTBImportTabelle::~TfrmTBImportTabelle() = default;

// Returns the logical index, which dragging a column does not change. The fallback applies when no
// header carries the text.
int TfrmTBImportTabelle::ColumnOf(const QString& header, int fallback) const {
    const QTableWidget& grid = *ui_->sg;
    for (int c = 0; c < grid.columnCount(); ++c) {
        const QTableWidgetItem* h = grid.horizontalHeaderItem(c);
        if (h != nullptr && h->text() == header) return c;
    }
    return fallback;
}

// A cell that was never filled has no item and reads as empty text.
QString TfrmTBImportTabelle::Cell(int row, int column) const {
    const QTableWidgetItem* item = ui_->sg->item(row, column);
    return item != nullptr ? item->text() : QString();
}

// The grid takes ownership of a new item. Either path emits itemChanged, so callers that must not
// trigger CellEdited set filling_ first.
void TfrmTBImportTabelle::SetCell(int row, int column, const QString& text) {
    QTableWidget& grid = *ui_->sg;
    if (QTableWidgetItem* item = grid.item(row, column))
        item->setText(text);
    else
        grid.setItem(row, column, new QTableWidgetItem(text));
}

void TfrmTBImportTabelle::CellEdited(int row, int column) {
    const int areaColumn = ColumnOf(QStringLiteral("Bereich"), 1);
    const int codeColumn = ColumnOf(QString::fromUtf8("Kürzel"), 0);
    if (column == areaColumn) {
        // Clearing an area cell also empties the memory, which stops the automatic filling below.
        rememberedArea_ = Cell(row, column);
    } else if (column == codeColumn && !Cell(row, column).isEmpty() && !rememberedArea_.isEmpty()) {
        // Carries the last entered area over to the row whose code was just typed: after "Mathe"
        // is entered in one row, a code typed in the next row puts "Mathe" beside it. The flag
        // keeps this write from being handled as an edit of the area.
        filling_ = true;
        SetCell(row, areaColumn, rememberedArea_);
        filling_ = false;
    }
}

void TfrmTBImportTabelle::btnOKClick() {
    TaskDialogSpec spec;
    spec.title = QStringLiteral("Textbausteinimport");
    spec.instruction = QStringLiteral("Texbausteine übernehmen?");
    spec.content = QStringLiteral(
        "Die in dieser Tabelle eingetragenen Textbausteine werden in die eigene Textbausteinsammlung "
        "übernommen.<br><br>Falls Bausteine mit gleichem Kürzel darin bereits vorhanden sind, werden diese "
        "aktualisiert. Neue Bausteine werden zusätzlich eingefügt.");
    spec.icon = UiIcon::Question;
    spec.buttons = {{100, QStringLiteral("Übernehmen"), {}}, {101, QStringLiteral("Abbrechen"), {}}};
    spec.defaultButton = 101;
    // Any answer other than the take-over button leaves the library unchanged.
    if (Ui().TaskDialog(spec) != 100) return;
    const int codeColumn = ColumnOf(QString::fromUtf8("Kürzel"), 0);
    const int areaColumn = ColumnOf(QStringLiteral("Bereich"), 1);
    const int textColumn = ColumnOf(QStringLiteral("Text"), 2);
    const int ratingColumn = ColumnOf(QStringLiteral("Wertung"), 3);
    for (int row = 0; row < ui_->sg->rowCount(); ++row) {
        const QString code = Cell(row, codeColumn).trimmed();
        const QString area = Cell(row, areaColumn).trimmed();
        // Converted here too, since text typed by hand has not passed through PasteTable.
        const QString text = ConvertBracketPlaceholders(Cell(row, textColumn));
        bool number = false;
        int rating = Cell(row, ratingColumn).trimmed().toInt(&number);
        // An empty cell, a word or "2,5" is not a whole number and counts as rating 0.
        if (!number) rating = 0;
        // Rows without code or text are skipped silently, which also covers blank rows at the end
        // of the table.
        if (code.isEmpty() || text.isEmpty()) continue;
        library_.AddOrUpdate(code, text, rating, area);
    }
}

void TfrmTBImportTabelle::btImportClipboardClick() {
    TaskDialogSpec spec;
    spec.title = QStringLiteral("Textbausteinimport");
    spec.instruction = QStringLiteral("Texbausteine aus der Zwischenablage einfügen?");
    spec.content = QStringLiteral(
        "Tabellen mit Textbausteinen können Sie aus einem Tabellenkalkulationsprogramm über die "
        "Zwischenablage einfügen.<br><br>Die Spalten müssen dabei in derselben Reihenfolge stehen wie in "
        "dieser Tabelle. Die Spalten der Tabelle lassen sich durch Ziehen mit der Maus umstellen.");
    spec.icon = UiIcon::Question;
    spec.buttons = {{100, QStringLiteral("Inhalt aus Zwischenablage übernehmen"), {}},
                    {101, QStringLiteral("Abbrechen"), {}}};
    spec.defaultButton = 101;
    if (Ui().TaskDialog(spec) != 100) return;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Without a clipboard an empty string is passed, and PasteTable then writes no cells.
    PasteTable(clipboard != nullptr ? clipboard->text() : QString());
}

void TfrmTBImportTabelle::PasteTable(const QString& table) {
    QTableWidget& grid = *ui_->sg;
    QString text = table;
    // The pair has to be replaced before the single "\r". The other way round, "a\r\nb" would
    // become "a\n\nb" and gain an empty row.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Splitting an empty string still yields one empty line; the loop below removes it, so nothing
    // is pasted.
    QStringList lines = text.split(QLatin1Char('\n'));
    // A spreadsheet ends its table with a line break.
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    // The paste starts at the current cell. Without one the index is -1 and is raised to 0.
    const int firstRow = std::max(0, grid.currentRow());
    // Cells are laid out in the visible column order, so a user can drag the columns to match the
    // spreadsheet before pasting.
    const int firstVisual = grid.horizontalHeader()->visualIndex(std::max(0, grid.currentColumn()));
    // Keeps CellEdited from replacing pasted areas with the remembered one.
    filling_ = true;
    for (int i = 0; i < lines.size(); ++i) {
        const int row = firstRow + i;
        if (row >= grid.rowCount()) grid.setRowCount(row + 1);
        const QStringList cells = lines[i].split(QLatin1Char('\t'));
        for (int k = 0; k < cells.size(); ++k) {
            const int visual = firstVisual + k;
            // Cells beyond the last visible column are dropped. With four columns and a start at
            // visible column 2, the third cell of a line would land on 4 and is left out.
            if (visual >= grid.columnCount()) break;
            SetCell(row, grid.horizontalHeader()->logicalIndex(visual), cells[k]);
        }
    }
    // Runs over the whole table, not just the pasted rows; rows converted earlier contain no
    // square brackets and stay as they are.
    const int textColumn = ColumnOf(QStringLiteral("Text"), 2);
    for (int row = 0; row < grid.rowCount(); ++row)
        if (grid.item(row, textColumn) != nullptr) SetCell(row, textColumn, ConvertBracketPlaceholders(Cell(row, textColumn)));
    filling_ = false;
}

void TfrmTBImportTabelle::BereichFuerAlle() {
    const int areaColumn = ColumnOf(QStringLiteral("Bereich"), 1);
    const int textColumn = ColumnOf(QStringLiteral("Text"), 2);
    // Read before the question because the dialog shows it and the loop below writes it. An empty
    // area in row 0 is taken as it is and clears the others.
    const QString area = Cell(0, areaColumn);
    TaskDialogSpec spec;
    spec.title = QStringLiteral("Textbausteineingabe");
    spec.instruction = QStringLiteral("Bereich [") + area + QStringLiteral("] für alle eintragen");
    spec.content = QStringLiteral("Alle Bausteine werden dem Bereich zugeordnet, der beim 1. Baustein eingetragen ist.");
    spec.icon = UiIcon::Question;
    spec.buttons = {{100, QStringLiteral("Bereich für alle eintragen"), {}}, {101, QStringLiteral("Abbrechen"), {}}};
    if (Ui().TaskDialog(spec) != 100) return;
    // Rows without text are left alone, so blank rows do not receive an area. The flag keeps these
    // writes from changing the remembered area.
    filling_ = true;
    for (int row = 0; row < ui_->sg->rowCount(); ++row)
        if (!Cell(row, textColumn).isEmpty()) SetCell(row, areaColumn, area);
    filling_ = false;
}

void TfrmTBImportTabelle::btHelpClick() {
    TaskDialogSpec spec;
    spec.title = QStringLiteral("Textbausteineingabe");
    spec.instruction = QStringLiteral("Textbaustein-Schnelleingabe");
    spec.content = QStringLiteral(
        "Neue Textbausteine können Sie direkt in die Tabelle eingeben; mit der <b>Eingabetaste</b> gelangen "
        "Sie in die nächste Zelle.<br><br>Ein Klick mit der rechten Maustaste öffnet ein Menü, über das Sie "
        "Daten aus der Zwischenablage einfügen oder den Bereich des 1. Bausteins für alle eintragen.<br><br>"
        "Tabellen aus Tabellenkalkulationsprogrammen können Sie über die Zwischenablage einfügen; die Spalten "
        "lassen sich vorher durch Ziehen mit der Maus umstellen.<br><br><b>Kürzel</b> und <b>Text</b> müssen "
        "ausgefüllt sein. Mit <b>Übernehmen</b> werden die Bausteine in die Textbausteinsammlung übernommen.");
    spec.icon = UiIcon::Information;
    spec.commonButtons = ubOk;
    Ui().TaskDialog(spec);
}

// Handles Enter and Down on the grid itself; returning true keeps the grid from also acting on the
// key.
bool TfrmTBImportTabelle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->sg && event->type() == QEvent::KeyPress) {
        QTableWidget& grid = *ui_->sg;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter moves to the next cell (row by row).
            const int visual = grid.horizontalHeader()->visualIndex(grid.currentColumn());
            int row = grid.currentRow();
            int nextVisual = visual + 1;
            if (nextVisual >= grid.columnCount()) {
                nextVisual = 0;
                ++row;
            }
            // Enter in the last visible cell of the last row appends a row. With four columns and
            // three rows, leaving visible column 3 of row 2 leads to column 0 of the new row 3.
            if (row >= grid.rowCount()) grid.setRowCount(row + 1);
            // setCurrentCell expects a logical column, so the visible position is translated back.
            grid.setCurrentCell(row, grid.horizontalHeader()->logicalIndex(nextVisual));
            return true;
        }
        // Down on the last row adds an empty row and keeps the column; on other rows the grid
        // handles the key.
        if (key->key() == Qt::Key_Down && grid.currentRow() == grid.rowCount() - 1) {
            grid.setRowCount(grid.rowCount() + 1);
            grid.setCurrentCell(grid.rowCount() - 1, grid.currentColumn());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmTBImportTabelle::InsertRow() {
    QTableWidget& grid = *ui_->sg;
    // Without a current cell the new row goes in at the top.
    const int row = std::max(0, grid.currentRow());
    grid.insertRow(row);
    grid.setCurrentCell(row, std::max(0, grid.currentColumn()));
}

void TfrmTBImportTabelle::DeleteRow() {
    QTableWidget& grid = *ui_->sg;
    const int row = grid.currentRow();
    if (row < 0) return;
    // takeItem hands ownership to the caller, so the items must be deleted here. Cells without an
    // item give null, which delete accepts.
    if (grid.rowCount() <= 1) {
        // The last row is emptied instead.
        for (int c = 0; c < grid.columnCount(); ++c) delete grid.takeItem(row, c);
        return;
    }
    grid.removeRow(row);
    // Selects the row that moved up, or the new last one: deleting row 4 of five leaves four rows,
    // so row 3 becomes current.
    grid.setCurrentCell(std::min(row, grid.rowCount() - 1), std::max(0, grid.currentColumn()));
}

// --- The library's quick entry.

void TQVTextbausteine::QuickEntry(QWidget* parent) {
    TfrmTBImportTabelle window(*this, parent);
    // The dialog result is not needed, because btnOKClick writes the rows into the library itself.
    Ui().ExecDialog(window);
}

}  // namespace kx
