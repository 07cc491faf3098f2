/*
 * Runs a table dialog in which pupils are typed, pasted from the clipboard or loaded from an XLS
 * file, and then written to the school database in one call. Until that call the grid's cells are
 * the only store: the delegate and SetCellText fill them, and DataRows reads them back for saving
 * and take-over. Typed cells pass through CellValidate, which also remembers school form, grade
 * and class in memory_ for the next surname. Pasted cells are normalised after the paste, while
 * cells from a file go in as they are.
 */
#include "exchange/spreadsheet/frm_import_schueler_tabelle.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMetaProperty>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <algorithm>

#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "exchange/spreadsheet/frm_import_message.h"
#include "exchange/spreadsheet/spreadsheet_exports.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "platform/xls/xls_workbook.h"
#include "records/main_window/main_command_table.h"
#include "records/school_db/bulk_change.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_import_schueler_tabelle.h"

namespace kx {

namespace {

// The captions sit in the horizontal header and not in a grid row, hence one row less; grid row 0
// is the first pupil.
constexpr int kDataRows = kPupilGridRows - 1;
// SaveXlsClick writes the sheet under this name and LoadXlsClick asks for it, so both must go on
// using the same one.
const char* const kXlsSheetName = "Schüler";

QString DisplayCaption(const QString& caption) {
    // Only the shown header gets the line breaks; captions_ and the saved XLS file keep the
    // "<br>".
    QString text = caption;
    text.replace(QLatin1String("<br>"), QLatin1String("\n"));
    return text;
}

// Centres its columns, runs the typing rules when an edited cell is left,
// and moves on to the next cell on Enter.
class PupilGridDelegate : public QStyledItemDelegate {
public:
    PupilGridDelegate(TfrmImportSchuelerTabelle& form, QObject* parent) : QStyledItemDelegate(parent), form_(form) {}

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        // The text is read through the editor's user property, so this works for whatever editor
        // widget the base class creates.
        const QByteArray property = editor->metaObject()->userProperty().name();
        const QString typed = editor->property(property.constData()).toString();
        // A cell left as it was is no typing (the editor that Enter opens on
        // the next cell is closed unchanged when the user goes elsewhere).
        if (typed == index.data(Qt::EditRole).toString()) return;
        // The rules run before the model is written, so the grid never holds the raw typed text. A
        // typed date that cannot be read is therefore stored as an empty cell.
        const QString kept = form_.CellValidate(index.row(), index.column(), typed);
        model->setData(index, kept, Qt::EditRole);
        // Emptying a surname carries nothing over, otherwise a row being cleared would fill up
        // again.
        if (index.column() == pgName && !kept.trimmed().isEmpty() && onCarry) onCarry(index.row());
    }

    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                auto* editor = qobject_cast<QWidget*>(object);
                // The commit must come before the close, while the editor still holds its text.
                // EditNextItem then opens the neighbouring cell, and returning true keeps the base
                // class from handling Enter in its own way.
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::EditNextItem);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

    // Fired for the row whose surname was typed.
    std::function<void(int)> onCarry;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base call comes first because it sets the alignment from the model and would
        // otherwise undo the centring.
        QStyledItemDelegate::initStyleOption(option, index);
        if (PupilGridColumnCentred(index.column())) option->displayAlignment = Qt::AlignCenter;
    }

private:
    TfrmImportSchuelerTabelle& form_;
};

}  // namespace

TfrmImportSchuelerTabelle::TfrmImportSchuelerTabelle(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmImportSchuelerTabelle>()), dm_(dm) {
    ui_->setupUi(this);
    QTableWidget& grid = Grid();
    grid.setColumnCount(pgColumnCount);
    grid.setRowCount(kDataRows);
    grid.setSelectionMode(QAbstractItemView::ContiguousSelection);
    // setItemDelegate does not take ownership, so the grid is made the parent and frees the
    // delegate.
    auto* delegate = new PupilGridDelegate(*this, &grid);
    delegate->onCarry = [this](int row) {
        // The array is indexed by column number, so school form, grade and class must stay columns
        // 0, 1 and 2 in this order. Example: after grade 7 and class 7b were typed, a surname
        // entered in another row puts 7 and 7b there, replacing what stood in those cells. A
        // remembered value that is empty is skipped and leaves its cell alone.
        const QString kept[] = {memory_.schulform, memory_.stufe, memory_.klasse};
        for (int c = pgSchulform; c <= pgKlasse; ++c)
            if (!kept[c].isEmpty()) SetCellText(row, c, kept[c]);
    };
    grid.setItemDelegate(delegate);
    // This filter sees the keys while no cell is being edited; during editing the delegate's
    // filter has them.
    grid.installEventFilter(this);
    SetCaptions(PupilGridCaptions());

    pmnuSG_ = new QMenu(this);
    pmnuSG_->setObjectName(QStringLiteral("pmnuSG"));
    // The handler is captured by value because the connection outlives this constructor. The
    // lambda takes no argument, which drops the checked flag of triggered.
    auto add = [this](const char* name, const QString& caption, void (TfrmImportSchuelerTabelle::*handler)()) {
        QAction* a = pmnuSG_->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    add("mnuKlasseFuerAlle", QStringLiteral("Klasse des 1. Schülers für alle eintragen"),
        &TfrmImportSchuelerTabelle::KlasseFuerAlleClick);
    add("mnuEinfuegen", QStringLiteral("Daten aus Zwischenablage einfügen"),
        &TfrmImportSchuelerTabelle::btImportClipboardClick);
    add("mnuKopieren", QStringLiteral("Daten in Zwischenablage kopieren"),
        &TfrmImportSchuelerTabelle::CopyToClipboardClick);
    pmnuSG_->addSeparator();
    add("mnuXlsSpeichern", QStringLiteral("Excel-Tabelle speichern..."), &TfrmImportSchuelerTabelle::SaveXlsClick);
    add("mnuXlsEinlesen", QStringLiteral("Excel-Tabelle einlesen..."), &TfrmImportSchuelerTabelle::LoadXlsClick);

    // For a scroll area the position arrives in viewport coordinates; mapping it from the grid
    // itself would shift the menu by the size of the headers.
    connect(&grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmnuSG_->popup(Grid().viewport()->mapToGlobal(at)); });
    connect(ui_->btImportClipboard, &QPushButton::clicked, this, &TfrmImportSchuelerTabelle::btImportClipboardClick);
    connect(ui_->btHelp, &QPushButton::clicked, this, &TfrmImportSchuelerTabelle::btHelpClick);
    connect(ui_->btTools, &QToolButton::clicked, this, &TfrmImportSchuelerTabelle::btToolsClick);
    connect(ui_->btnOK, &QPushButton::clicked, this, &TfrmImportSchuelerTabelle::btnOKClick);
    // Closing writes nothing to the database; rows get there only through btnOKClick.
    connect(ui_->btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmImportSchuelerTabelle::~TfrmImportSchuelerTabelle() = default;

QTableWidget& TfrmImportSchuelerTabelle::Grid() const { return *ui_->SG; }

void TfrmImportSchuelerTabelle::SetCaptions(const QStringList& captions) {
    // Padded to the full column count because Execute and LoadXlsClick index captions_ by column
    // without a check of their own.
    captions_ = captions;
    while (captions_.size() < pgColumnCount) captions_ << QString();
    QStringList shown;
    for (const QString& c : captions_) shown << DisplayCaption(c);
    Grid().setHorizontalHeaderLabels(shown);
}

void TfrmImportSchuelerTabelle::Execute() {
    // A loaded XLS file may have replaced the captions. Sex and birth date get their standard
    // captions back each time the dialog opens; the others stay as they are.
    QStringList captions = captions_;
    captions[pgGeschlecht] = PupilGridCaptions()[pgGeschlecht];
    captions[pgGeburtsdatum] = PupilGridCaptions()[pgGeburtsdatum];
    SetCaptions(captions);
    Grid().horizontalHeader()->setMinimumHeight(50);
    Ui().ExecDialog(*this);
}

QString TfrmImportSchuelerTabelle::CellText(int row, int column) const {
    // A cell that was never filled has no item at all; it reads the same as one holding an empty
    // text.
    const QTableWidgetItem* item = Grid().item(row, column);
    return item != nullptr ? item->text() : QString();
}

// Writes past the delegate: no typing rules, no change to memory_ and no carry-over, so callers
// bring text that is already in its final form or normalise it later.
void TfrmImportSchuelerTabelle::SetCellText(int row, int column, const QString& text) {
    QTableWidget& grid = Grid();
    // Positions outside the grid are ignored without a message; rows must be added before they are
    // written.
    if (row < 0 || column < 0 || row >= grid.rowCount() || column >= grid.columnCount()) return;
    QTableWidgetItem* item = grid.item(row, column);
    if (item == nullptr) {
        // No item is created just to hold an empty text, but an existing one is emptied below.
        if (text.isEmpty()) return;
        grid.setItem(row, column, new QTableWidgetItem(text));
    } else {
        item->setText(text);
    }
}

std::vector<QStringList> TfrmImportSchuelerTabelle::DataRows() const {
    std::vector<QStringList> rows;
    // Blank rows are kept, so entry r is grid row r, and each entry has exactly pgColumnCount
    // texts.
    for (int r = 0; r < Grid().rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < pgColumnCount; ++c) row << CellText(r, c);
        rows.push_back(row);
    }
    return rows;
}

// ---- typing ---------------------------------------------------------------------------

QString TfrmImportSchuelerTabelle::CellValidate(int /*row*/, int column, const QString& text) {
    // Returns the text the cell is to keep. The first three columns also update memory_, with an
    // empty text as well, so clearing a class ends its carry-over until another one is typed.
    switch (column) {
        case pgSchulform: memory_.schulform = text; return text;
        case pgStufe: memory_.stufe = text; return text;
        case pgKlasse: memory_.klasse = text; return text;
        case pgGeschlecht: return PupilGridSex(text);
        // An unreadable date comes back empty, unlike a pasted one, which NormalizePastedCells
        // leaves standing.
        case pgGeburtsdatum: return PupilGridDate(text);
        default: return text;
    }
}

bool TfrmImportSchuelerTabelle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &Grid() && event->type() == QEvent::KeyPress) {
        QTableWidget& grid = Grid();
        const auto* key = static_cast<QKeyEvent*>(event);
        const int row = grid.currentRow();
        // Down in the last row adds a row but is not swallowed. The event goes on to the grid,
        // which can then move into the new row.
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier && row == grid.rowCount() - 1) {
            grid.insertRow(grid.rowCount());
        } else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // (While a cell is edited, its editor has the key.)
            int column = grid.currentColumn() + 1;
            // Enter steps to the right and from the last column to the start of the next row: from
            // the end of row 3 to row 4, column 0. In the very last cell nothing moves. Without a
            // current cell row and column are both -1, which leads to row 0, column 0.
            int next = std::max(row, 0);
            if (column >= grid.columnCount()) {
                column = 0;
                ++next;
            }
            if (next < grid.rowCount()) grid.setCurrentCell(next, column);
            return true;
        } else if (key->key() == Qt::Key_Insert && (key->modifiers() & Qt::ControlModifier)) {
            // The new row goes above the current one, or to the top when there is no current row.
            grid.insertRow(std::max(row, 0));
            return true;
        } else if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier)) {
            // The last remaining row is not removed, so the grid always has a row to type in.
            if (row >= 0 && grid.rowCount() > 1) grid.removeRow(row);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- clipboard -----------------------------------------------------------------------

void TfrmImportSchuelerTabelle::btImportClipboardClick() {
    TaskDialogSpec ask;
    ask.title = QStringLiteral("Import Schülerdaten");
    ask.instruction = QStringLiteral("Schülerdaten aus der Zwischenablage einfügen?");
    ask.content = QStringLiteral(
        "Über diese Funktion lassen sich Schülerdaten, die in Tabellenform vorliegen über die "
        "Windows-Zwischenablage aus anderen Programmen übernehmen. Dazu müssen Sie die anderen Schülerdaten in "
        "einem Tabellenkalkulationsprogramm öffnen, dort alle Schülerdaten markieren und in die Zwischenablabe "
        "kopieren. Nach Klick auf \"Einfügen\" werden sie an dieser Stellen aus der Zwischenablage in diese "
        "Tabelle übernommen.<br><br>Die Reihenfolge und Anzahl der Tabellenspalten muss in beiden Programmen "
        "übereinstimmen.");
    ask.buttons = {{100, QStringLiteral("Inhalt aus Zwischenablage übernehmen"), {}},
                   {101, QStringLiteral("Abbrechen"), {}}};
    // Cancel is the default, so pressing Enter by habit does not overwrite cells.
    ask.defaultButton = 101;
    if (Ui().TaskDialog(ask) == 100) PasteText(QApplication::clipboard()->text());
    // Runs whichever button was chosen and covers the whole grid, so cells loaded from a file
    // earlier are normalised here too.
    NormalizePastedCells();
}

void TfrmImportSchuelerTabelle::PasteText(const QString& text) {
    QTableWidget& grid = Grid();
    // The current cell is the upper left corner of the paste; without one it starts at row 0,
    // column 0.
    const int top = std::max(grid.currentRow(), 0);
    const int left = std::max(grid.currentColumn(), 0);
    const std::vector<QStringList> rows = ParseTabText(text);
    // A paste longer than the grid makes the grid longer; columns beyond
    // the grid's are left out.
    const int needed = top + static_cast<int>(rows.size());
    if (needed > grid.rowCount()) grid.setRowCount(needed);
    // An empty text in the paste clears the cell it falls on.
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < rows[r].size() && left + c < grid.columnCount(); ++c)
            SetCellText(top + r, left + c, rows[r][c]);
}

void TfrmImportSchuelerTabelle::NormalizePastedCells() {
    // Applies the rules CellValidate has for sex and birth date, but leaves memory_ alone, so
    // pasted rows do not change what the next typed surname carries over.
    for (int r = 0; r < Grid().rowCount(); ++r) {
        const QString sex = CellText(r, pgGeschlecht);
        if (!sex.isEmpty()) SetCellText(r, pgGeschlecht, PupilGridSex(sex));
        // A date the quick entry cannot read stays as it came, for the
        // user to see and mend.
        const QString date = CellText(r, pgGeburtsdatum);
        if (!date.isEmpty()) {
            const QString read = PupilGridDate(date);
            if (!read.isEmpty()) SetCellText(r, pgGeburtsdatum, read);
        }
    }
}

void TfrmImportSchuelerTabelle::CopyToClipboardClick() {
    const QList<QTableWidgetSelectionRange> ranges = Grid().selectedRanges();
    // Without a selection the clipboard keeps its content.
    if (ranges.isEmpty()) return;
    int top = ranges[0].topRow(), bottom = ranges[0].bottomRow();
    int left = ranges[0].leftColumn(), right = ranges[0].rightColumn();
    // Takes the smallest rectangle around all ranges: rows 2 to 3 and row 6 give rows 2 to 6, with
    // the cells between them included.
    for (const QTableWidgetSelectionRange& r : ranges) {
        top = std::min(top, r.topRow());
        bottom = std::max(bottom, r.bottomRow());
        left = std::min(left, r.leftColumn());
        right = std::max(right, r.rightColumn());
    }
    std::vector<QStringList> rows;
    for (int r = top; r <= bottom; ++r) {
        QStringList row;
        for (int c = left; c <= right; ++c) row << CellText(r, c);
        rows.push_back(row);
    }
    QApplication::clipboard()->setText(TabText(rows));
}

// ---- menu ------------------------------------------------------------------------------

void TfrmImportSchuelerTabelle::btToolsClick() {
    // Opens the context menu at the button's lower left corner.
    pmnuSG_->popup(ui_->btTools->mapToGlobal(QPoint(0, ui_->btTools->height())));
}

void TfrmImportSchuelerTabelle::KlasseFuerAlleClick() {
    TaskDialogSpec ask;
    ask.title = QStringLiteral("Schülerdaten");
    ask.instruction = QStringLiteral("Schulform, Stufe und Klasse für alle eintragen");
    ask.content = QStringLiteral(
        "Alle Schüler werden der Schulform, Stufe und Klasse zugeordnet, die beim 1. Schüler eingetragen ist.");
    ask.buttons = {{100, QStringLiteral("Für alle eintragen"), {}}, {101, QStringLiteral("Abbrechen"), {}}};
    ask.defaultButton = 101;
    if (Ui().TaskDialog(ask) == 101) return;
    // Indexed by column like the array in the constructor, so it relies on the same three columns
    // coming first.
    const QString first[] = {CellText(0, pgSchulform), CellText(0, pgStufe), CellText(0, pgKlasse)};
    for (int r = 1; r < Grid().rowCount(); ++r) {
        // Rows without a surname are passed over, so blank rows at the end do not turn into
        // half-filled pupils.
        if (CellText(r, pgName).isEmpty()) continue;
        // Empty values are copied too, unlike the carry-over while typing: if the first pupil has
        // class 7b but no grade, the grades of the others are cleared.
        for (int c = pgSchulform; c <= pgKlasse; ++c) SetCellText(r, c, first[c]);
    }
}

void TfrmImportSchuelerTabelle::btHelpClick() {
    TaskDialogSpec help;
    help.title = dm_.Prog().ProductName;
    help.icon = UiIcon::Information;
    help.instruction = QStringLiteral("Schnelleingabe Schülerdaten");
    help.content = QStringLiteral(
        "In diesem Fenster können Sie neue Schüler direkt in eine leere Tabelle eintragen und damit die Eingabe "
        "beschleunigen.<br><br>Nach Betätigen der ENTER-Taste springt der Cursor sofort ins nächste Feld.<br><br>"
        "Durch Kopieren und Einfügen über die Windows-Zwischenablage lassen sich Schülerdaten, die in Tabellenform "
        "vorliegen aus anderen Programmen übernehmen. (z.B. aus Excel-Tabellen)<br><br>Über die rechte Maustaste "
        "lässt sich innerhalb der Tabelle ein Menü mit zusätzlichen Funktionen einblenden.<br><br>Am Ende lassen "
        "sich die neuen Schüler durch Klick auf \"Übernehmen\" in die Schuldatenbank übernehmen.");
    help.commonButtons = ubOk;
    Ui().TaskDialog(help);
}

// ---- XLS -------------------------------------------------------------------------------

void TfrmImportSchuelerTabelle::SaveXlsClick() {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Speichern unter...");
    spec.folder = QDir(GetMyDocumentsFolder()).filePath(MakeSafeFileName(QStringLiteral("Schülertabelle.xls"), false));
    spec.filter = QStringLiteral("Excel-Tabelle (*.xls)");
    spec.defaultSuffix = QStringLiteral("xls");
    const QString file = Ui().SaveFileName(spec);
    if (file.isEmpty()) return;
    // The chosen folder is remembered before the file is written, so it stays set even when
    // writing fails.
    ExportSaveFolder() = QFileInfo(file).absolutePath();
    TXlsSheet sheet;
    sheet.name = QString::fromUtf8(kXlsSheetName);
    // The captions become sheet row 0 and the pupils follow from row 1, blank rows included.
    // LoadXlsClick counts on this layout.
    sheet.rows.push_back(captions_);
    for (const QStringList& row : DataRows()) sheet.rows.push_back(row);
    for (int c = 0; c < pgColumnCount; ++c)
        if (PupilGridColumnCentred(c)) sheet.centredColumns.insert(c);
    try {
        WriteXlsWorkbook(file, {sheet});
    } catch (const std::exception& e) {
        Ui().MessageBox(QStringLiteral("Die Excel-Tabelle konnte nicht gespeichert werden.\n\n") +
                            QString::fromUtf8(e.what()),
                        dm_.Prog().ProductName, UiIcon::Error);
    }
}

void TfrmImportSchuelerTabelle::LoadXlsClick() {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Excel-Tabelle auswählen...");
    spec.filter = QStringLiteral("Excel-Tabelle (*.xls)");
    const QString file = Ui().OpenFileName(spec);
    if (file.isEmpty()) return;
    // The sheet is read whole before the grid is cleared: a file that
    // cannot be read leaves the grid as it was.
    std::vector<QStringList> rows;
    try {
        TXlsReadOptions limits;
        // One more than the grid's rows, for the caption row: a grid of 50 rows reads up to 51
        // sheet rows. Loading does not lengthen the grid as a paste does, so rows beyond that are
        // left out.
        limits.maxRows = Grid().rowCount() + 1;
        limits.maxColumns = pgColumnCount;
        rows = ReadXlsSheet(file, QString::fromUtf8(kXlsSheetName), limits);
    } catch (const std::exception&) {
        Ui().MessageBox(QStringLiteral("Daten konnten nicht eingelesen werden."), dm_.Prog().ProductName,
                        UiIcon::Error);
        return;
    }
    // Empties the cells but keeps the rows and the header. Without it a sheet shorter than the old
    // content would leave earlier pupils below the new ones.
    Grid().clearContents();
    if (!rows.empty()) {
        // Starts from the present captions, so columns the file's first row does not reach keep
        // theirs.
        QStringList captions = captions_;
        for (int c = 0; c < rows[0].size() && c < pgColumnCount; ++c) captions[c] = rows[0][c];
        SetCaptions(captions);
    }
    // Sheet row 1 goes to grid row 0. The texts are taken as the file has them, without the rules
    // for sex and date.
    for (int r = 1; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < rows[r].size(); ++c) SetCellText(r - 1, c, rows[r][c]);
}

// ---- take-over --------------------------------------------------------------------------

void TfrmImportSchuelerTabelle::btnOKClick() {
    TaskDialogSpec ask;
    ask.title = QStringLiteral("Import Schülerdaten");
    ask.instruction = QStringLiteral("Schülerdaten übernehmen?");
    ask.content = QStringLiteral(
        "Die in dieser Tabelle eingetragenen Schülerdaten werden in die eigene Schuldatenbank übernommen.<br><br>"
        "Falls Schüler mit gleichem Namen, Vornamen und Geburtsdatum darin bereits vorhanden sind, werden diese "
        "aktualisiert. Neue Schüler werden zusätzlich eingefügt.");
    ask.buttons = {{100, QStringLiteral("Übernehmen"), {}}, {101, QStringLiteral("Abbrechen"), {}}};
    ask.defaultButton = 101;
    // The checks run from here in a fixed order before anything is written: the answer, an open
    // database, the read-only state, the administrator password. The password comes last so that
    // nobody is asked for it when writing is refused anyway.
    if (Ui().TaskDialog(ask) != 100) return;
    if (!QVDBStatus.DatabaseOpen) return;
    TQVProg& prog = dm_.Prog();
    if (prog.ReadOnly) {
        Ui().MessageBox(QString::fromUtf16(kReadOnlyMessage), prog.ProductName, UiIcon::Warning);
        return;
    }
    if (!prog.CheckAdminPassword()) return;

    PupilTakeOverResult result;
    try {
        // The whole grid goes over in one call, blank rows included; session and database name are
        // converted to code page 1252 for it.
        result = TakeOverPupilRows(DataRows(), QStringToCp1252(prog.SessionName),
                                   QStringToCp1252(prog.EngineDatabaseName));
    } catch (const TakeOverError& e) {
        // This handler stands before the general one because handlers are tried in order and only
        // this error knows its row. A row of 0 means the error belongs to no single row, and the
        // message then leaves the number out.
        Ui().MessageBox((e.Row() > 0 ? QStringLiteral("Fehler beim Übernehmen der Schülerdaten (Zeile %1):\n")
                                           .arg(e.Row())
                                     : QStringLiteral("Fehler beim Übernehmen der Schülerdaten:\n")) +
                            MessageBytesToQString(e.what()) + QStringLiteral("\n\n") + NothingChangedSentence(),
                        prog.ProductName, UiIcon::Error);
        return;
    } catch (const std::exception& e) {
        Ui().MessageBox(QStringLiteral("Fehler beim Übernehmen der Schülerdaten:\n") +
                            MessageBytesToQString(e.what()) + QStringLiteral("\n\n") + NothingChangedSentence(),
                        prog.ProductName, UiIcon::Error);
        return;
    }
    // The main window's pupil table shows the new and changed pupils.
    try {
        // The pupils are already stored at this point, so a failing refresh is swallowed; it must
        // not look like a failed take-over or keep the result message from appearing.
        if (dm_.tbDaten.Active()) dm_.tbDaten.Refresh();
    } catch (...) {
    }
    // The dialog stays open and the grid keeps its rows, so a second click on the button hands
    // over the same pupils again.
    TfrmImportMessage::Show(PupilTakeOverMessage(result), result.protocol, this);
}

}  // namespace kx
