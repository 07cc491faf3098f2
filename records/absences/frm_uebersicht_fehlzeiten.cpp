/*
 * Shows the absence sums of a period in a grid, one row per class for the whole school or one per
 * pupil for a chosen class, with the period's totals in three labels. Changing the class or a date
 * runs FillGrid, which takes its choices from the controls, runs the statements of absences.h in
 * the data module's shared query and rebuilds grid and labels from nothing. The flag filling_
 * holds these refills back while Prepare or SetPeriod sets several controls in a row. Prepare
 * fills the controls but not the grid, so Execute calls FillGrid itself before the window runs.
 */
#include "records/absences/frm_uebersicht_fehlzeiten.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "core/helpers/dates.h"
#include "core/program/qvprog.h"
#include "core/domain/qvschule.h"
#include "core/seams/report_services.h"
#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/enter_key_filter.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "records/absences/absences.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_uebersicht_fehlzeiten.h"

namespace kx {

namespace {

const QString kSchool = QStringLiteral("Schule");
// The order carries meaning: name c fills grid column c + 1, and the pairs 0/1, 2/3 and 4/5 are
// the excused and unexcused sums behind lbFTG, lbFST and lbVSP. A change here needs the headers
// and FillGrid changed with it.
const char* const kSumNames[6] = {"SUMFTGE", "SUMFTGUE", "SUMFSTE", "SUMFSTUE", "SUMVSPE", "SUMVSPUE"};

// A sum (null: 0); half days stay halves.
double SumOf(const kxdb::TKXDBQuery& q, const char* name) {
    const kxplatform::TField& f = q.FieldByName(name);
    return f.IsNull() ? 0.0 : f.AsFloat();
}

// A sum of 0 gives an empty cell, so that the grid shows figures just where there are absences.
QString SumCell(double value) { return value == 0 ? QString() : AbsenceCountText(value); }

// Takes over the day alone; a time of day in the value is dropped.
QDate ToQDate(double dt) {
    int y = 0, m = 0, d = 0;
    kxplatform::DecodeDate(dt, y, m, d);
    return QDate(y, m, d);
}

double FromQDate(const QDate& date) { return kxplatform::EncodeDate(date.year(), date.month(), date.day()); }

}  // namespace

TfrmUebersichtFehlzeiten::TfrmUebersichtFehlzeiten(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmUebersichtFehlzeiten>()), dm_(dm) {
    ui_->setupUi(this);
    ui_->sgFehlzeiten->setColumnCount(7);
    ui_->sgFehlzeiten->verticalHeader()->setVisible(false);
    ui_->sgFehlzeiten->setHorizontalHeaderLabels({QStringLiteral("Klasse"), QStringLiteral("FTG  E"),
                                                  QStringLiteral("FTG  UE"), QStringLiteral("FST  E"),
                                                  QStringLiteral("FST  UE"), QStringLiteral("VSP E"),
                                                  QStringLiteral("VSP UE")});
    // The connections come after setupUi, so values set while the form is built do not start a
    // query.
    connect(ui_->btClose, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(ui_->btPrint, &QPushButton::clicked, this, [this] { btPrintClick(); });
    connect(ui_->cbKlassen, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) FillGrid();
    });
    for (QDateEdit* edit : {ui_->eDatumVon, ui_->eDatumBis}) {
        connect(edit, &QDateEdit::dateChanged, this, [this] {
            if (!filling_) FillGrid();
        });
        // This callback does not look at filling_ and refills even when the date was not changed.
        edit->installEventFilter(new EnterKeyFilter(edit, [this] { FillGrid(); }));
    }
}

TfrmUebersichtFehlzeiten::~TfrmUebersichtFehlzeiten() = default;

// The chooser fills caption and preview; when it returns false nothing is printed.
void TfrmUebersichtFehlzeiten::btPrintClick() {
    QString caption;
    int preview = 0;
    if (Reports().TDBPrintFRM_Execute(QStringLiteral("Schulversäumnisse"), caption, preview))
        Reports().RunPrintListByCaption(caption, preview);
}

double TfrmUebersichtFehlzeiten::DateFrom() const { return FromQDate(ui_->eDatumVon->date()); }
double TfrmUebersichtFehlzeiten::DateTo() const { return FromQDate(ui_->eDatumBis->date()); }

// With filling_ set, the two setDate calls do not each run the queries, the first of them on a new
// start paired with the old end. The one FillGrid at the end sees both days.
void TfrmUebersichtFehlzeiten::SetPeriod(double from, double to) {
    filling_ = true;
    ui_->eDatumVon->setDate(ToQDate(from));
    ui_->eDatumBis->setDate(ToQDate(to));
    filling_ = false;
    FillGrid();
}

// An entry that is not in the list leaves the selection as it is. The refill comes from
// currentIndexChanged, so choosing the entry already selected does not query again.
void TfrmUebersichtFehlzeiten::SelectClass(const QString& entry) {
    const int index = ui_->cbKlassen->findText(entry);
    if (index >= 0) ui_->cbKlassen->setCurrentIndex(index);
}

// Clearing and refilling cbKlassen changes its index several times; filling_ keeps each change
// from starting a query on a half-filled dialog.
void TfrmUebersichtFehlzeiten::Prepare() {
    filling_ = true;
    dm_.LoadKlassenList();
    ui_->cbKlassen->clear();
    ui_->cbKlassen->addItem(kSchool);
    ui_->cbKlassen->addItems(KlassenList);
    ui_->cbKlassen->setCurrentIndex(0);

    const double today = CurrentClock().Today();
    const TQVSchule& school = QVSchule();
    // A stored school day of 10 or less counts as not set. Start and end are judged separately, so
    // one may come from the half-year and the other from the school year of today.
    const double from = school.ErsterSchultagHJ > 10 ? school.ErsterSchultagHJ : SchuljahrStart(today);
    const double to = school.LetzterSchultagHJ > 10 ? school.LetzterSchultagHJ : SchuljahrEnd(today);
    ui_->eDatumVon->setDate(ToQDate(from));
    ui_->eDatumBis->setDate(ToQDate(to));
    filling_ = false;
}

bool TfrmUebersichtFehlzeiten::Execute() {
    Prepare();
    FillGrid();
    return Ui().ExecDialog(*this) == mrOk;
}

void TfrmUebersichtFehlzeiten::FillGrid() {
    QTableWidget* grid = ui_->sgFehlzeiten;
    const QString choice = ui_->cbKlassen->currentText();
    // An empty combo box, as before Prepare, counts as the whole school too.
    const bool wholeSchool = choice.isEmpty() || choice == kSchool;

    // Reset to the header row.
    grid->setRowCount(0);
    grid->horizontalHeader()->setDefaultSectionSize(wholeSchool ? 60 : 50);
    grid->setHorizontalHeaderItem(0, new QTableWidgetItem(wholeSchool ? QStringLiteral("Klasse")
                                                                      : QStringLiteral("Schüler")));
    ui_->lbFTG->clear();
    ui_->lbFST->clear();
    ui_->lbVSP->clear();

    AbsenceOverviewChoice overview;
    if (!wholeSchool) overview.klasse = choice;
    overview.from = DateFrom();
    overview.to = DateTo();
    // The rows follow the pupil table's current sorting: bySex is set while tbDaten uses the index
    // ixGeschlecht, in whatever case the name is written.
    overview.bySex = QString::fromStdString(dm_.tbDaten.IndexName()).compare(QStringLiteral("ixGeschlecht"),
                                                                           Qt::CaseInsensitive) == 0;
    const std::vector<std::string> rowsSql = AbsenceOverviewRowsStatement(overview);
    const std::vector<std::string> totalsSql = AbsenceOverviewTotalsStatement(overview);

    HourglassCursor hourglass;
    kxdb::TKXDBQuery& q = dm_.Qy;
    // Qy is shared with other users of the data module, so it is closed and given its database
    // name again before use.
    q.Close();
    q.SetDatabaseName(QStringToCp1252(dm_.Prog().EngineDatabaseName));
    // Errors are swallowed because this is cleanup: it also runs when the table was not created or
    // is already gone.
    auto dropMemoryTable = [&q] {
        try {
            q.Close();
            q.SetSQL(DropAbsenceMemoryTableStatement());
            q.ExecSQL();
            q.Close();
        } catch (const std::exception&) {
        }
    };
    try {
        q.Close();
        q.SetSQL(rowsSql);
        q.Open();
    } catch (const std::exception&) {
        dropMemoryTable();
        Ui().MessageBox(QStringLiteral("Fehler 301: Fehlzeiten konnte nicht gelesen werden.\r\nBitte führen Sie die "
                                       "Reparaturfunktion aus (Datei>Datensicherung>Reparieren)."),
                        dm_.Prog().ProductName, UiIcon::Error);
        // Leaves the grid without rows and the three labels empty, as the reset above left them.
        return;
    }

    try {
        for (q.First(); !q.Eof(); q.Next()) {
            const int row = grid->rowCount();
            grid->insertRow(row);
            QString label;
            if (wholeSchool) {
                label = QStringLiteral("  ") + Cp1252ToQString(q.FieldByName("Klasse").AsString());
            } else {
                label = Cp1252ToQString(q.FieldByName("Name").AsString()) + QStringLiteral(", ") +
                        Cp1252ToQString(q.FieldByName("Vorname").AsString());
            }
            grid->setItem(row, 0, new QTableWidgetItem(label));
            for (int c = 0; c < 6; ++c) grid->setItem(row, c + 1, new QTableWidgetItem(SumCell(SumOf(q, kSumNames[c]))));
        }
        // The memory table is dropped before the totals statement runs. Unlike in dropMemoryTable,
        // a failure here counts: it ends in the handler below, with the rows already shown and the
        // totals left empty.
        q.Close();
        q.SetSQL(DropAbsenceMemoryTableStatement());
        q.ExecSQL();
        q.Close();
        q.SetSQL(totalsSql);
        q.Open();
        // Zeros stand when the totals statement returns no row.
        double s[6] = {};
        if (!q.Eof())
            for (int c = 0; c < 6; ++c) s[c] = SumOf(q, kSumNames[c]);
        ui_->lbFTG->setText(AbsenceTotalText(s[0], s[1]));
        ui_->lbFST->setText(AbsenceTotalText(s[2], s[3]));
        ui_->lbVSP->setText(AbsenceTotalText(s[4], s[5]));
    } catch (const std::exception&) {
        Ui().MessageBox(QStringLiteral("Datenbankfehler"), dm_.Prog().ProductName, UiIcon::Error);
    }
    dropMemoryTable();

    // A period without absences still shows one blank row. It has no items, which is why the loop
    // below tests each item for null.
    if (grid->rowCount() == 0) grid->setRowCount(1);
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < 7; ++c)
            if (QTableWidgetItem* item = grid->item(r, c)) item->setTextAlignment(Qt::AlignCenter);
}

}  // namespace kx
