/*
 * Drives the dialog for the change of school year around one TSchoolYearChange object, which holds
 * the rows, the log and the database work. Fill builds the proposal and ShowRows copies it into
 * the grid; on execution CollectRows reads the edited grid back before the promotion runs. Between
 * those two moments the grid holds the user's edits and the change object's rows are stale, so a
 * caller that needs the current choices must collect first. The career table step takes its school
 * name and year from the controls in the same way.
 */
#include "records/school_year/frm_vs_versetzung.h"

#include <QComboBox>
#include <QDate>
#include <QHeaderView>
#include <QSpinBox>
#include <QStyledItemDelegate>

#include "core/domain/faecher.h"
#include "core/settings/qvoptions.h"
#include "core/program/qvprog.h"
#include "core/domain/qvschule.h"
#include "core/seams/backup_services.h"
#include "platform/system/clock.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "records/school_year/frm_daten_loeschen.h"
#include "ui_frm_vs_versetzung.h"

namespace kx {

namespace {

enum Column { colAlt = 0, colNeu, colStufe, colSchulform, colVS, colAB };

// Day numbers count from 30 December 1899, so 2 is 1 January 1900. The cast drops the time of day:
// 2.75 gives the same date as 2.
QDate ToQDate(double day) { return QDate(1899, 12, 30).addDays(static_cast<qint64>(day)); }
double FromQDate(const QDate& d) { return static_cast<double>(QDate(1899, 12, 30).daysTo(d)); }

// The grid's editors: a spin box 0..13 for the grade, a drop-down of the
// school forms for the school form, plain text elsewhere.
class GridEditors : public QStyledItemDelegate {
public:
    GridEditors(const QStringList& schulformen, QObject* parent)
        : QStyledItemDelegate(parent), schulformen_(schulformen) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // Only the editor is chosen here. The base class moves the value between cell and editor
        // through the editor's user property, which is the number of a spin box and the current
        // text of a combo box.
        if (index.column() == colStufe) {
            auto* spin = new QSpinBox(parent);
            spin->setRange(0, 13);
            spin->setSingleStep(1);
            return spin;
        }
        if (index.column() == colSchulform) {
            auto* combo = new QComboBox(parent);
            combo->addItems(schulformen_);
            // Editable, so a school form that the list lacks can still be typed.
            combo->setEditable(true);
            return combo;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

private:
    // Refers to the form's own list instead of copying it: Fill refills that list after the
    // delegate was made, and editors opened later must offer the new entries.
    const QStringList& schulformen_;
};

QTableWidgetItem* Cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// A check box alone: the cell shows no text beside it.
QTableWidgetItem* CheckCell(bool on) {
    auto* item = new QTableWidgetItem();
    // Without ItemIsEditable a double click opens no text editor in the cell; only the tick can
    // change.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    return item;
}

// A cell without an item counts as not ticked.
bool IsChecked(const QTableWidgetItem* item) { return item != nullptr && item->checkState() == Qt::Checked; }

}  // namespace

TfrmVSVersetzung::TfrmVSVersetzung(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmVSVersetzung>()), dm_(dm), change_(dm) {
    ui_->setupUi(this);
    QTableWidget& sg = *ui_->sg;
    sg.setColumnCount(6);
    // The grid does not take ownership of a delegate; the parent passed here deletes it.
    sg.setItemDelegate(new GridEditors(schulformen_, &sg));
    sg.setColumnWidth(colNeu, 160);
    sg.setColumnWidth(colVS, 40);
    sg.setColumnWidth(colAB, 40);
    sg.verticalHeader()->hide();
    connect(ui_->btExecute, &QPushButton::clicked, this, [this] { btExecuteClick(); });
    connect(ui_->btLaufbahntabelle, &QPushButton::clicked, this, [this] { btLaufbahntabelleClick(); });
    connect(ui_->btBackup, &QPushButton::clicked, this, [this] { btBackupClick(); });
    connect(ui_->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(ui_->btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmVSVersetzung::~TfrmVSVersetzung() = default;

void TfrmVSVersetzung::Fill() {
    // 1.
    dm_.LoadSchulformList();
    dm_.LoadKlassenList();
    // Cleared, not replaced, since the delegate keeps a reference to this very list.
    schulformen_.clear();
    QVOptions().LoadListNames(schulformen_, QStringLiteral("SCHULFORM"),
                              QString::fromLatin1(TQVOptions::kNoLeadingEntry));
    ui_->dtAbgangDatum->setDate(ToQDate(CurrentClock().Today()));
    // 2.
    QStringList years;
    FillSchuljahrList(years, 1999, ToQDate(CurrentClock().Today()).year() + 3, true);
    ui_->eSchuljahr->clear();
    ui_->eSchuljahr->addItems(years);
    // A year that is not in the list gives index -1, which leaves the box without a selection.
    ui_->eSchuljahr->setCurrentIndex(static_cast<int>(years.indexOf(QVSchule().Schuljahr)));
    ui_->eSchulname->setText(QVSchule().Schulname1);
    const QString group = QVSchule().Gruppenbezeichnung.isEmpty() ? QStringLiteral("Klasse")
                                                                 : QVSchule().Gruppenbezeichnung;
    QString instruction = ui_->lbAnleitung3->text();
    instruction.replace(QStringLiteral("Klasse"), group);
    ui_->lbAnleitung3->setText(instruction);
    ui_->sg->setHorizontalHeaderLabels({QStringLiteral("aktuelle ") + group, QStringLiteral("neue ") + group,
                                        QStringLiteral("Jahrgangstufe"), QStringLiteral("Schulform"),
                                        QStringLiteral("VS"), QStringLiteral("AB")});
    // 3. - 4.
    change_.FillRows(KlassenList, schulformen_);
    ShowRows();
}

void TfrmVSVersetzung::Execute() {
    Fill();
    Ui().ExecDialog(*this);
}

void TfrmVSVersetzung::ShowRows() {
    QTableWidget& sg = *ui_->sg;
    // Filling the cells would otherwise send the grid's change signals for each item.
    const QSignalBlocker block(&sg);
    sg.setRowCount(static_cast<int>(change_.Rows.size()));
    for (int r = 0; r < sg.rowCount(); ++r) {
        const TPromotionRow& row = change_.Rows[static_cast<std::size_t>(r)];
        // setItem hands the item to the grid, which deletes the one it replaces, so the rows can
        // be shown repeatedly.
        sg.setItem(r, colAlt, Cell(row.AltKlasse));
        sg.setItem(r, colNeu, Cell(row.NeuKlasse));
        sg.setItem(r, colStufe, Cell(row.Stufe));
        sg.setItem(r, colSchulform, Cell(row.Schulform));
        sg.setItem(r, colVS, CheckCell(row.VS));
        sg.setItem(r, colAB, CheckCell(row.AB));
    }
}

void TfrmVSVersetzung::CollectRows() {
    const QTableWidget& sg = *ui_->sg;
    auto text = [&sg](int r, int c) {
        const QTableWidgetItem* item = sg.item(r, c);
        return item != nullptr ? item->text().trimmed() : QString();
    };
    // The rows are rebuilt from the grid alone; whatever the change object held before is dropped.
    // A missing cell gives an empty text or an unticked box.
    change_.Rows.clear();
    for (int r = 0; r < sg.rowCount(); ++r) {
        TPromotionRow row;
        row.AltKlasse = text(r, colAlt);
        row.NeuKlasse = text(r, colNeu);
        row.Stufe = text(r, colStufe);
        row.Schulform = text(r, colSchulform);
        row.VS = IsChecked(sg.item(r, colVS));
        row.AB = IsChecked(sg.item(r, colAB));
        change_.Rows.push_back(row);
    }
    change_.AbgangDatum = FromQDate(ui_->dtAbgangDatum->date());
}

void TfrmVSVersetzung::btExecuteClick() {
    CollectRows();
    // RunPromotion returns false both when the user declines and when it fails. A failure adds at
    // least the line "Abgebrochen" to the log, so an unchanged log means declined, and the grid
    // then stays open for further edits.
    const QStringList before = change_.Log;
    if (!change_.RunPromotion() && change_.Log == before) return;  // not confirmed
    // The promotion has sorted its rows, so the grid is brought into the same order before it is
    // hidden.
    ShowRows();
    ui_->btExecute->hide();
    ui_->pnGrid->hide();
    ui_->MList->show();
    ui_->MList->clear();
    ui_->MList->addItems(change_.Log);
}

void TfrmVSVersetzung::btLaufbahntabelleClick() {
    // UpdateCareerTable reads both values from the change object, so they must be set before the
    // call.
    change_.Schulname = ui_->eSchulname->text();
    change_.Schuljahr = ui_->eSchuljahr->currentText();
    // The promotion page opens after a completed run, even if some pupils' careers were skipped;
    // after a no or a database error the page stays.
    if (change_.UpdateCareerTable()) ui_->PageControl1->setCurrentWidget(ui_->tsVersetzung);
}

void TfrmVSVersetzung::btBackupClick() {
    // The dialog itself, also for a school with an administrator password:
    // its archive carries the product tag that the restore checks.
    Backups().SchoolYearBackup_Execute(dm_.Prog().GetDataFolder(), dm_.Prog().DatabaseName, dm_.Prog().ProductTag);
    ui_->PageControl1->setCurrentWidget(ui_->tsLaufbahn);
}

void TfrmVSVersetzung::BitBtn1Click() {
    TfrmDatenLoeschen form(dm_, this);
    form.Execute();
}

}  // namespace kx
