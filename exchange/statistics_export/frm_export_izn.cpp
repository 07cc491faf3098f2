/*
 * Runs the dialog that turns the school's classes into a statistics file. Execute fills the school
 * number, the date and the grid; the user edits the grid; the execute button then checks the
 * number, asks for a target and hands over to WriteKlimpFile. That method reads the grid back
 * through GridRows as plain text, so the cell texts, not the check states, decide what is written.
 * Grid and counts both use ReferenceDate, which keeps the figures shown in step with those
 * written. Exceptions from the queries are caught in Execute and WriteKlimpFile and shown as
 * messages.
 */
#include "exchange/statistics_export/frm_export_izn.h"

#include <QHeaderView>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "core/domain/qvschule.h"
#include "core/domain/statistik.h"
#include "core/helpers/dates.h"
#include "core/helpers/file_helpers.h"
#include "core/helpers/windows_folders.h"
#include "core/program/qvprog.h"
#include "engine/components/query_component.h"
#include "exchange/dbase/dbase_export.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_export_izn.h"

namespace kx {

namespace {

// The order must match the header labels and the widths in the constructor. kIznColumns comes last
// and so equals the number of columns, 8.
enum IznColumn { colSchulform, colKlasse, colStufe, colSO, colIGK, colFoeAL, colFoeAS, colSchueler, kIznColumns };

// "Stufe" from 0 to 13 and "SO" from 0 to 3, step 1.
class IznSpinDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        auto* spin = new QSpinBox(parent);
        spin->setRange(0, index.column() == colStufe ? 13 : 3);
        spin->setSingleStep(1);
        return spin;
    }
    // An empty or non-numeric cell converts to 0, so the editor of an empty grade cell starts at 0
    // and writes "0" when committed.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        static_cast<QSpinBox*>(editor)->setValue(index.data().toString().toInt());
    }
    // Stores the number as text, the form in which GridRows reads it back.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        model->setData(index, QString::number(static_cast<QSpinBox*>(editor)->value()));
    }
};

// The flags are set as a whole, which leaves out the checkable flag; the itemChanged handler
// relies on that to pass over these cells.
QTableWidgetItem* IznCell(const QString& text, bool editable, Qt::Alignment alignment = Qt::AlignCenter) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    return item;
}

// The text "N" and the unticked box have to agree from the start, because the handler adjusts the
// text only when the item changes.
QTableWidgetItem* IznCheckCell() {
    auto* item = new QTableWidgetItem(QStringLiteral("N"));
    item->setTextAlignment(Qt::AlignCenter);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    return item;
}

}  // namespace

TfrmExportIZN::TfrmExportIZN(TdmData& dm, QWidget* parent)
    : QDialog(parent), dm_(dm), ui_(std::make_unique<Ui::TfrmExportIZN>()) {
    ui_->setupUi(this);
    QTableWidget* sg = ui_->sg;
    sg->setColumnCount(kIznColumns);
    sg->setHorizontalHeaderLabels({QStringLiteral("Schulform"), QStringLiteral("Klasse"), QStringLiteral("Stufe"),
                                   QStringLiteral("SO"), QStringLiteral("IGK"), QStringLiteral("FöAL"),
                                   QStringLiteral("FöAS"), QStringLiteral("Schüler (m/w)")});
    // Seven widths for eight columns: the pupils column is last and stretches over the remaining
    // space.
    const int widths[] = {80, 80, 40, 40, 40, 40, 40};
    for (int c = 0; c < 7; ++c) sg->setColumnWidth(c, widths[c]);
    sg->horizontalHeader()->setStretchLastSection(true);
    sg->verticalHeader()->setVisible(false);
    // The view does not take ownership of a column delegate; the grid as parent frees it, and one
    // object serves both columns.
    auto* spin = new IznSpinDelegate(sg);
    sg->setItemDelegateForColumn(colStufe, spin);
    sg->setItemDelegateForColumn(colSO, spin);
    // A check cell's text follows its box: "J" ticked, "N" not.
    connect(sg, &QTableWidget::itemChanged, this, [](QTableWidgetItem* item) {
        if (!(item->flags() & Qt::ItemIsUserCheckable)) return;
        const QString text = item->checkState() == Qt::Checked ? QStringLiteral("J") : QStringLiteral("N");
        // setText raises itemChanged again. The comparison ends that recursion, since the second
        // call finds the text already right.
        if (item->text() != text) item->setText(text);
    });
    ui_->pgBar->setVisible(false);
    connect(ui_->btExecute, &QPushButton::clicked, this, [this] { btExecuteClick(); });
    // Closing counts as accepting, which is what makes Execute return true.
    connect(ui_->btClose, &QPushButton::clicked, this, &QDialog::accept);
}

// Defined here because the unique_ptr needs the complete Ui type, which the header only declares.
TfrmExportIZN::~TfrmExportIZN() = default;

// The grid is filled before the dialog is shown, so a failed read ends with a message and false
// instead of an empty dialog.
bool TfrmExportIZN::Execute() {
    ui_->eSchulnummer->setText(QVSchule().Schulnummer);
    ui_->lbDatum->setText(FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), ReferenceDate));
    try {
        dm_.LoadKlassenList();
        FillClassGrid();
    } catch (const std::exception& e) {
        Ui().MessageBox(QStringLiteral("Die Klassen der Schule konnten nicht gelesen werden:\r\n") +
                            MessageBytesToQString(e.what()),
                        dm_.Prog().ProductName, UiIcon::Error);
        return false;
    }
    return Ui().ExecDialog(*this) == QDialog::Accepted;
}

void TfrmExportIZN::FillClassGrid() {
    HourglassCursor hourglass;
    QTableWidget* sg = ui_->sg;
    // Drops the old rows with their items, so whatever the user had entered is lost on a refill.
    sg->setRowCount(0);
    kxdb::TKXDBQuery query;
    query.SetSessionName(QStringToCp1252(dm_.Prog().SessionName));
    query.SetDatabaseName(QStringToCp1252(dm_.Prog().EngineDatabaseName));
    const std::vector<IznGridClass> classes = ReadIznGridClasses(query, ReferenceDate);
    sg->setRowCount(int(classes.size()));
    for (int r = 0; r < int(classes.size()); ++r) {
        const IznGridClass& c = classes[std::size_t(r)];
        sg->setItem(r, colSchulform, IznCell(c.schulform, false));
        sg->setItem(r, colKlasse, IznCell(c.klasse, false));
        // The grade comes from the class name: "10a" gives 10 and "5b" gives 5, both with editable
        // defaults. A name without a leading number gives 0 and also lands here.
        if (c.grade < 13) {
            sg->setItem(r, colStufe, IznCell(QString::number(c.grade), true));
            sg->setItem(r, colSO, IznCell(QStringLiteral("0"), true));
            for (int col : {colIGK, colFoeAL, colFoeAS}) sg->setItem(r, col, IznCheckCell());
            // Shows total (boys/girls), boys being the difference: 25 pupils with 12 girls appear
            // as "25    (13/12)". GridRows does not read this column; the counts are queried anew
            // for the file.
            sg->setItem(r, colSchueler,
                        IznCell(QStringLiteral("%1    (%2/%3)").arg(c.total).arg(c.total - c.girls).arg(c.girls), false,
                                Qt::AlignRight | Qt::AlignVCenter));
        } else {
            // Grades 13 and above: the user fills what he knows.
            sg->setItem(r, colStufe, IznCell(QString(), true));
            sg->setItem(r, colSO, IznCell(QString(), true));
            // Empty cells without a box, which the user cannot edit; KlimpLine writes "N" for
            // them.
            for (int col : {colIGK, colFoeAL, colFoeAS}) sg->setItem(r, col, IznCell(QString(), false));
            sg->setItem(r, colSchueler, IznCell(QString(), false));
        }
    }
}

std::vector<IznClassRow> TfrmExportIZN::GridRows() const {
    std::vector<IznClassRow> rows;
    const QTableWidget* sg = ui_->sg;
    // A cell without an item reads as empty, which the later steps accept for every column they
    // default.
    const auto text = [sg](int r, int c) {
        const QTableWidgetItem* item = sg->item(r, c);
        return item == nullptr ? QString() : item->text();
    };
    for (int r = 0; r < sg->rowCount(); ++r)
        rows.push_back({text(r, colSchulform), text(r, colKlasse), text(r, colStufe), text(r, colSO), text(r, colIGK),
                        text(r, colFoeAL), text(r, colFoeAS)});
    return rows;
}

void TfrmExportIZN::btExecuteClick() {
    TQVProg& prog = dm_.Prog();
    // 1. The number names a folder and the file's header: digits only.
    const QString number = ui_->eSchulnummer->text().trimmed();
    // Must come before the number is used, as it becomes part of the folder path below.
    if (!IsSafeSchoolNumber(number)) {
        Ui().MessageBox(QStringLiteral("Die Schulnummer \u201E") + number +
                            QStringLiteral("\u201C ist ungültig: sie darf nur aus Ziffern bestehen."),
                        prog.ProductName, UiIcon::Warning);
        return;
    }
    // Kept before the save dialog opens, so the new number stays even if the user cancels there.
    if (!prog.ReadOnly) QVSchule().Schulnummer = number;
    // 2.
    const QString folder =
        LocalWindowsFolder(QStringLiteral("c:\\EXC") + number, prog.GetProgramIniFileName());
    // The folder has to exist before the dialog is offered a file inside it.
    EnsureDirectory(folder);
    FileDialogSpec spec;
    spec.caption = QStringLiteral("Statistikdatei Speichern unter...");
    spec.folder = JoinPath(folder, QStringLiteral("KLIMP.TXT"));
    spec.filter = QStringLiteral("KLIMP.TXT (*.txt)");
    spec.defaultSuffix = QStringLiteral("txt");
    const QString chosen = Ui().SaveFileName(spec);
    if (chosen.isEmpty()) return;
    // 3.
    WriteKlimpFile(NativePath(chosen));
}

// Expects a checked school number in the edit field, as btExecuteClick ensures, because it reads
// the field again. The inner block limits the hourglass to the counting and saving.
bool TfrmExportIZN::WriteKlimpFile(const QString& fileName) {
    TQVProg& prog = dm_.Prog();
    const std::vector<IznClassRow> rows = GridRows();
    QStringList lines, cut;
    QString error;
    {
        // 1.
        HourglassCursor hourglass;
        ui_->btExecute->setEnabled(false);
        ui_->btClose->setEnabled(false);
        // At least 1, because a progress bar whose minimum and maximum are both 0 shows a busy
        // animation instead of progress.
        ui_->pgBar->setMaximum(std::max(int(rows.size()), 1));
        ui_->pgBar->setValue(0);
        ui_->pgBar->setVisible(true);
        kxdb::TKXDBQuery query;
        query.SetSessionName(QStringToCp1252(prog.SessionName));
        query.SetDatabaseName(QStringToCp1252(prog.EngineDatabaseName));
        // A failed save and an exception both end up in error, so the clean-up below runs for
        // either before a message appears.
        try {
            // 2. and 3.
            lines = BuildKlimpLines(query, ui_->eSchulnummer->text().trimmed(), rows, ReferenceDate,
                                    QVStatistik().Staaten, &cut, [this](int done) { ui_->pgBar->setValue(done); });
            // 4.
            if (!SaveKlimpFile(fileName, lines))
                error = QStringLiteral("Die Datei \"") + fileName + QStringLiteral("\" konnte nicht geschrieben werden.");
        } catch (const std::exception& e) {
            error = QStringLiteral("Die Schülerzahlen konnten nicht berechnet werden:\r\n") +
                    MessageBytesToQString(e.what());
        }
        // 5.
        ui_->pgBar->setVisible(false);
        ui_->btExecute->setEnabled(true);
        ui_->btClose->setEnabled(true);
    }
    if (!error.isEmpty()) {
        Ui().MessageBox(error, prog.ProductName, UiIcon::Error);
        return false;
    }
    // Set on success only; after a failure it still names the file of an earlier successful run,
    // if there was one.
    FileName = fileName;
    QString text = QStringLiteral("Kladdix hat die Schülerzahlen in die Datei \"") + fileName +
                   QStringLiteral("\" gespeichert.\r") +
                   QStringLiteral("In izn-stabil können Sie diese Datei über den Menüpunkt "
                                  "\"Extras>Importieren>Daten der Klassen\" einlesen.") +
                   QStringLiteral("\r\r") +
                   QStringLiteral("Bitte ergänzen Sie anschließend zusätzliche Angaben direkt im Statistikprogramm.");
    // Shortened names may coincide in the file, so the user gets the full names and a warning
    // icon.
    if (!cut.isEmpty())
        text += QStringLiteral("\r\rDiese Klassennamen sind länger als 10 Zeichen und wurden in der Datei gekürzt: ") +
                cut.join(QStringLiteral(", "));
    Ui().MessageBox(text, prog.ProductName, cut.isEmpty() ? UiIcon::None : UiIcon::Warning);
    return true;
}

void ExecuteExportIZN(TdmData& dm, QWidget* parent) {
    // Checked first, since the dialog reads the school and its pupil table.
    if (!QVDBStatus.DatabaseOpen) return;
    TfrmExportIZN form(dm, parent);
    form.Execute();
}

}  // namespace kx
