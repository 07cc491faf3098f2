/*
 * Builds a list of pupils from typed numbers or scanned barcodes and can mark each one in the
 * database as it arrives. Enter in the number field and the lines of an opened list file both lead
 * to AddPupilByNumber, which looks the pupil up, adds a row and, if asked, runs the marking
 * statement. The table itself is the only store of the list: counting, saving and the duplicate
 * check go by its first column, where an empty cell means an unused row. Lookup and marking share
 * the one query QY, which is closed between uses.
 */
#include "records/selection/frm_ds_mark_scan.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <exception>

#include "core/domain/faecher.h"
#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "records/selection/selection.h"
#include "ui_frm_ds_mark_scan.h"

namespace kx {

namespace {

const QString kListFilter = QStringLiteral("Textdatei (*.txt)");

// Errors are dropped because this runs after failed statements and in the destructor, where an
// exception leaving it would end the program.
void CloseQuietly(kxdb::TKXDBQuery& q) {
    try {
        q.Close();
    } catch (const std::exception&) {
    }
}

// item() returns null for a cell that was never set, as in a fresh row, so such a cell reads as
// empty.
QString Cell(const QTableWidget& grid, int row, int column) {
    const QTableWidgetItem* item = grid.item(row, column);
    return item != nullptr ? item->text() : QString();
}

void SetCell(QTableWidget& grid, int row, int column, const QString& text) {
    // The table owns the new item and deletes the one it replaces.
    grid.setItem(row, column, new QTableWidgetItem(text));
}

}  // namespace

TfrmDSMarkScan::TfrmDSMarkScan(TdmData& dm, QWidget* parent)
    : QDialog(parent), dm_(dm), ui_(std::make_unique<Ui::TfrmDSMarkScan>()) {
    ui_->setupUi(this);
    QY.SetName("QY");
    QTableWidget* grid = ui_->sg;
    grid->setColumnCount(3);
    grid->setHorizontalHeaderLabels({QStringLiteral("SNR"), QStringLiteral("Name, Vorname"), QStringLiteral("Klasse")});
    grid->setColumnWidth(0, 64);
    grid->setColumnWidth(1, 308);
    grid->setColumnWidth(2, 64);
    grid->verticalHeader()->hide();
    // An empty list is one blank row, not zero rows; AddPupilByNumber fills that row first.
    grid->setRowCount(1);
    grid->addAction(ui_->mnuEintragLoeschen);
    grid->addAction(ui_->mnuAuswahlLoeschen);
    connect(ui_->mnuEintragLoeschen, &QAction::triggered, this, [this] { DeleteCurrentEntry(); });
    connect(ui_->mnuAuswahlLoeschen, &QAction::triggered, this, [this] { ClearList(); });
    connect(ui_->btClear, &QPushButton::clicked, this, [this] { ClearList(); });
    connect(ui_->btKopfOpen, &QPushButton::clicked, this, [this] { OpenList(); });
    connect(ui_->btKopfSaveAs, &QPushButton::clicked, this, [this] { SaveList(); });
    connect(ui_->btSchliessen, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->cbMarkSofort, &QCheckBox::clicked, this, [this] { FocusNumber(); });
    ui_->edSuch->installEventFilter(this);
    // findChildren searches recursively, so the inner widgets of the table, such as its headers,
    // are covered as well.
    for (QWidget* child : findChildren<QWidget*>())
        if (child != ui_->edSuch) child->installEventFilter(this);
    UpdateCount();
}

TfrmDSMarkScan::~TfrmDSMarkScan() { CloseQuietly(QY); }

// Each run starts with an empty list, while StartFolder and the tick of cbMarkSofort carry over
// from the last run.
bool TfrmDSMarkScan::Execute() {
    // 1.
    ui_->sg->clearContents();
    ui_->sg->setRowCount(1);
    UpdateCount();
    ui_->edSuch->clear();
    FocusNumber();
    const int result = Ui().ExecDialog(*this);
    CloseQuietly(QY);
    return result == QDialog::Accepted;
}

// The result tells whether the pupil was found, not whether a row was added: a pupil already in
// the list gives true as well. An error during the lookup counts as not found, while an error
// during the marking leaves the result true.
bool TfrmDSMarkScan::AddPupilByNumber(const QString& text) {
    // 1.
    if (dm_.Prog().ReadOnly) return false;
    // 2. A barcode must be of kind 3; its school code is not checked. The
    // number reaches the statement as an integer only.
    const int n = ParseSchuelerNummer(text, 3, 0);
    // 3.
    CloseQuietly(QY);
    // Set on each call, so the query follows the session and the database folder that dm_ has at
    // that moment.
    QY.SetSessionName(dm_.Session.SessionName());
    QY.SetDatabaseName(NativePath(dm_.GetDatabaseFolder()).toStdString());
    try {
        QY.SetSQL(ScannedPupilStatement(n));
        QY.Open();
    } catch (const std::exception&) {
        CloseQuietly(QY);
    }
    // 4.
    bool found = false;
    try {
        // A negative n lists and marks nobody, whatever the query returned, because found stays
        // false. A failed Open leaves the query inactive and ends the same way.
        if (n >= 0 && QY.Active()) {
            QY.First();
            if (!QY.Eof()) {
                found = true;
                const QString id = QString::number(QY.FieldByName("ID").AsInteger());
                QTableWidget* grid = ui_->sg;
                bool listed = false;
                // The comparison uses the ID read back from the database and not the typed text,
                // so two spellings of one number do not give two rows.
                for (int r = 0; r < grid->rowCount() && !listed; ++r) listed = Cell(*grid, r, 0) == id;
                if (!listed) {
                    // The last row is reused while its first cell is empty; otherwise a row is
                    // appended. The first pupil therefore lands in row 0 of the blank list, and
                    // the second raises the row count to 2 and lands in row 1.
                    int row = grid->rowCount() - 1;
                    if (row < 0 || !Cell(*grid, row, 0).isEmpty()) {
                        row = grid->rowCount();
                        grid->setRowCount(row + 1);
                    }
                    SetCell(*grid, row, 0, id);
                    SetCell(*grid, row, 1,
                            Cp1252ToQString(QY.FieldByName("Name").AsString()) + QStringLiteral(", ") +
                                Cp1252ToQString(QY.FieldByName("Vorname").AsString()));
                    SetCell(*grid, row, 2, Cp1252ToQString(QY.FieldByName("Klasse").AsString()));
                }
                UpdateCount();
            }
        }
    } catch (const std::exception&) {
        found = false;
    }
    // 5.
    CloseQuietly(QY);
    // 6. Marked again also when listed before.
    if (found && ui_->cbMarkSofort->isChecked()) {
        try {
            // The lookup result is closed by now, so QY can take the second statement. ExecSQL
            // runs it without opening a result.
            QY.SetSQL(MarkScannedPupilStatement(n));
            QY.ExecSQL();
        } catch (const std::exception&) {
        }
        CloseQuietly(QY);
        try {
            // The mark was written by a separate query, so the open table has to read its records
            // again to show it.
            if (dm_.tbDaten.Active()) dm_.tbDaten.Refresh();
        } catch (const std::exception&) {
        }
    }
    return found;
}

void TfrmDSMarkScan::NumberEntered() {
    const QString text = ui_->edSuch->text();
    if (AddPupilByNumber(text)) {
        ui_->edSuch->clear();
        return;
    }
    Ui().Beep();
    Ui().MessageBox(QStringLiteral("Schüler-Nr ") + text + QStringLiteral(" nicht gefunden"), dm_.Prog().ProductName,
                    UiIcon::Information);
    ui_->edSuch->clear();
    FocusNumber();
}

QStringList TfrmDSMarkScan::ListedRows() const {
    QStringList rows;
    const QTableWidget& grid = *ui_->sg;
    for (int r = 0; r < grid.rowCount(); ++r) {
        // Skips the blank row of an empty list, so UpdateCount shows 0 and SaveList writes an
        // empty file.
        if (Cell(grid, r, 0).isEmpty()) continue;
        rows << Cell(grid, r, 0) + QLatin1Char(';') + Cell(grid, r, 1) + QLatin1Char(';') + Cell(grid, r, 2);
    }
    return rows;
}

void TfrmDSMarkScan::SaveList() {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Schülerauswahl speichern");
    // The suggested file name is joined to the folder: with StartFolder "C:\Listen" the dialog
    // starts at "C:\Listen\Schülerauswahl.txt", and with no folder yet it gets the bare file name.
    spec.folder = (StartFolder.isEmpty() ? QString() : WithTrailingBackslash(StartFolder)) +
                  QStringLiteral("Schülerauswahl.txt");
    spec.filter = kListFilter;
    spec.defaultSuffix = QStringLiteral("txt");
    const QString fileName = Ui().SaveFileName(spec);
    if (fileName.isEmpty()) {
        FocusNumber();
        return;
    }
    // Remembered as soon as a file is chosen, whether or not the write succeeds. OpenList starts
    // in this folder too but does not change it.
    StartFolder = QFileInfo(NativePath(fileName)).absolutePath();
    std::string bytes;
    // The CR LF is spelled out because the file is opened below without QIODevice::Text, so no
    // line end is translated.
    for (const QString& row : ListedRows()) bytes += QStringToCp1252(row) + "\r\n";
    // Written beside and swapped in, so that a failed write leaves the old
    // list whole.
    QSaveFile file(NativePath(fileName));
    // The chain stops at the first failure, so commit, the step that replaces the old file, runs
    // only after all bytes were accepted.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                             static_cast<qint64>(bytes.size()) &&
                         file.commit();
    if (!written) {
        file.cancelWriting();
        Ui().MessageBox(QStringLiteral("Die Auswahlliste konnte nicht gespeichert werden:\r") + fileName,
                        dm_.Prog().ProductName, UiIcon::Error);
    }
    FocusNumber();
}

// Adds to the current list instead of replacing it. Only the numbers come from the file:
// AddPupilByNumber reads name and class from the database again and also marks each pupil found
// while cbMarkSofort is ticked.
void TfrmDSMarkScan::OpenList() {
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Schülerauswahl laden");
    spec.folder = StartFolder;
    spec.filter = kListFilter;
    spec.defaultSuffix = QStringLiteral("txt");
    const QString fileName = Ui().OpenFileName(spec);
    if (parentWidget() != nullptr) parentWidget()->update();
    if (fileName.isEmpty()) return;
    QFile file(NativePath(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        Ui().MessageBox(QStringLiteral("Die Auswahlliste konnte nicht geöffnet werden:\r") + fileName,
                        dm_.Prog().ProductName, UiIcon::Error);
        return;
    }
    const QByteArray bytes = file.readAll();
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        // "17;Name, Vorname;5a" gives "17". A line without a semicolon is taken whole, so a plain
        // column of numbers can be read too. The empty piece that split leaves after the last line
        // end is dropped by the next check.
        const QByteArray first = line.left(line.indexOf(';') < 0 ? line.size() : line.indexOf(';'));
        if (first.isEmpty()) continue;
        // Numbers without a pupil are skipped without a message.
        AddPupilByNumber(Cp1252ToQString(std::string_view(first.constData(), static_cast<std::size_t>(first.size()))));
    }
    FocusNumber();
}

// Empties the list only; marks already written to the database stay.
void TfrmDSMarkScan::ClearList() {
    ui_->sg->clearContents();
    ui_->sg->setRowCount(1);
    UpdateCount();
    FocusNumber();
}

void TfrmDSMarkScan::DeleteCurrentEntry() {
    QTableWidget* grid = ui_->sg;
    const int row = grid->currentRow();
    // currentRow is -1 while no cell is current, and then nothing is removed.
    if (row < 0 || row >= grid->rowCount()) return;
    grid->removeRow(row);
    // Restores the one blank row that stands for an empty list.
    if (grid->rowCount() == 0) grid->setRowCount(1);
    UpdateCount();
    FocusNumber();
}

void TfrmDSMarkScan::UpdateCount() { ui_->lbAnzahl->setText(QString::number(ListedRows().size())); }

void TfrmDSMarkScan::FocusNumber() { ui_->edSuch->setFocus(); }

bool TfrmDSMarkScan::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->edSuch && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            NumberEntered();
            // Consumes the key, so that Enter does not also press the dialog's default button.
            return true;
        }
    } else if (event->type() == QEvent::KeyPress && watched != ui_->edSuch) {
        // A key pressed anywhere in the dialog brings the focus back to the
        // number field (the key itself goes on to its control).
        if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) FocusNumber();
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmDSMarkScan::keyPressEvent(QKeyEvent* event) {
    // Handles keys that reach the dialog itself. Escape moves no focus and goes on to QDialog,
    // which rejects the dialog, so Execute returns false.
    if (event->key() != Qt::Key_Escape) FocusNumber();
    QDialog::keyPressEvent(event);
}

}  // namespace kx
