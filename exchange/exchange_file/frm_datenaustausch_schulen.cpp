/*
 * Turns the choices made in a modal dialog into leaving filters or an entry date on the exchange
 * module, then starts its export or import. Execute fills the leaving dates; a change of date
 * fills the schools, and a chosen school counts its leavers and enables the export. Both look-ups
 * share the query QY and one memory table, which LookUp drops again after each run. Signals are
 * blocked while the lists are filled, so the handlers answer the user's choice and not the
 * filling.
 */
#include "exchange/exchange_file/frm_datenaustausch_schulen.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QPushButton>
#include <cmath>

#include "core/helpers/dates.h"
#include "core/program/qvprog.h"
#include "exchange/exchange_file/exchange_file.h"
#include "exchange/exchange_file/exchange_file_services.h"
#include "exchange/exchange_file/import_gate.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_datenaustausch_schulen.h"

namespace kx {

namespace {

constexpr const char* kMemoryTable = "\\Memory\\TMP";

// Dates travel as day numbers counted from this day: 2 is 1900-01-01, and 45292 is 2024-01-01.
const QDate kDayZero(1899, 12, 30);

// The fraction, a time of day, is cut off downwards: 2.75 gives day 2, and -0.5 gives day -1,
// where a plain cast would give 0.
QDate DateOfValue(double day) { return kDayZero.addDays(static_cast<qint64>(std::floor(day))); }
double ValueOfDate(const QDate& date) { return static_cast<double>(kDayZero.daysTo(date)); }

}  // namespace

TfrmDatenaustauschSchulen::TfrmDatenaustauschSchulen(TdmData& dm, TdmQVSDatenaustausch& exchange, QWidget* parent)
    : QDialog(parent), dm_(dm), exchange_(exchange), ui_(std::make_unique<Ui::TfrmDatenaustauschSchulen>()) {
    ui_->setupUi(this);
    // The leaving dates and schools are picked, never typed.
    ui_->eAbgangdatum->setEditable(false);
    ui_->cbAbgangSchule->setEditable(false);
    const TQVProg& prog = dm_.Prog();
    QY.SetSessionName(QStringToCp1252(prog.SessionName));
    QY.SetDatabaseName(QStringToCp1252(prog.EngineDatabaseName));
    connect(ui_->eAbgangdatum, &QComboBox::currentIndexChanged, this, [this] { eAbgangdatumChange(); });
    connect(ui_->cbAbgangSchule, &QComboBox::currentIndexChanged, this, [this] { cbAbgangSchuleChange(); });
    connect(ui_->btExport, &QPushButton::clicked, this, [this] { btExportClick(); });
    connect(ui_->btImport, &QPushButton::clicked, this, [this] { btImportClick(); });
    connect(ui_->btClose, &QPushButton::clicked, this, [this] { btCloseClick(); });
}

TfrmDatenaustauschSchulen::~TfrmDatenaustauschSchulen() {
    // An exception leaving a destructor would end the program, so a failing Close is swallowed.
    try {
        QY.Close();
    } catch (...) {
    }
}

void TfrmDatenaustauschSchulen::ShowImportPage() { ui_->pgc->setCurrentWidget(ui_->tbsEinlesen); }

bool TfrmDatenaustauschSchulen::Execute() {
    // The import page only for a writable school.
    if (dm_.Prog().ReadOnly) {
        // removeTab takes the page out of the tabs without deleting it, hence the hide. On a
        // second Execute indexOf gives -1 and the removal is skipped.
        const int at = ui_->pgc->indexOf(ui_->tbsEinlesen);
        if (at >= 0) ui_->pgc->removeTab(at);
        ui_->tbsEinlesen->hide();
    }
    dm_.LoadAbgangdatumList();
    {
        // The first item added to an empty combo box becomes current; unblocked, that would start
        // a look-up before the user has picked a date.
        const QSignalBlocker quiet(ui_->eAbgangdatum);
        ui_->eAbgangdatum->clear();
        ui_->eAbgangdatum->addItems(AbgangdatumList);
        ui_->eAbgangdatum->setCurrentIndex(-1);
    }
    ui_->dtZugangsdatum->setDate(DateOfValue(CurrentClock().Today()));
    closed_ = false;
    return Ui().ExecDialog(*this) == QDialog::Accepted;
}

double TfrmDatenaustauschSchulen::ChosenLeavingDate() const {
    return ParseYearOrDate(ui_->eAbgangdatum->currentText());
}

void TfrmDatenaustauschSchulen::eAbgangdatumChange() { FillLeavingSchools(); }

void TfrmDatenaustauschSchulen::cbAbgangSchuleChange() {
    ui_->btExport->setEnabled(ui_->cbAbgangSchule->currentIndex() >= 0);
    if (ui_->cbAbgangSchule->currentIndex() >= 0) CountLeavers();
}

// Without a school the grouping gives one row per school; with one, each leaver gives a row. Three
// leavers to the same school are thus one row for the list and three for the count.
std::vector<std::string> TfrmDatenaustauschSchulen::LeaverSQL(const QString* school) const {
    std::vector<std::string> sql = {"SELECT Abgangschule", std::string("INTO \"") + kMemoryTable + "\"",
                                    "FROM \"schueler.dat\"",
                                    "WHERE (Abgangdatum=" + SQLDate(ChosenLeavingDate()) + ")"};
    if (school == nullptr)
        sql.push_back("GROUP BY Abgangschule");
    else
        sql.push_back("AND (Abgangschule=" + QuotedSQL(*school) + ")");
    sql.push_back("ORDER BY Abgangschule");
    return sql;
}

bool TfrmDatenaustauschSchulen::LookUp(const std::vector<std::string>& sql, std::vector<QString>* values) {
    HourglassCursor cursor;
    bool opened = false;
    try {
        // SetSQL follows a Close because QY is reused for the select and the drop. The values are
        // copied out before the table behind them goes.
        QY.Close();
        QY.SetSQL(sql);
        QY.Open();
        opened = QY.Active();
        if (opened)
            for (QY.First(); !QY.Eof(); QY.Next()) values->push_back(Cp1252ToQString(QY.Fields()[0].AsString()));
    } catch (const std::exception&) {
        opened = false;
    }
    // The drop also runs after a failed select and has its own try, so its failure does not change
    // the result.
    try {
        QY.Close();
        QY.SetSQL(std::string("DROP TABLE IF EXISTS \"") + kMemoryTable + "\"");
        QY.ExecSQL();
    } catch (const std::exception&) {
        // Nothing was made: nothing to drop.
    }
    return opened;
}

void TfrmDatenaustauschSchulen::FillLeavingSchools() {
    // 1.
    {
        const QSignalBlocker quiet(ui_->cbAbgangSchule);
        ui_->cbAbgangSchule->clear();
    }
    // 2. and 3.
    std::vector<QString> schools;
    const bool read = LookUp(LeaverSQL(nullptr), &schools);
    // 4.
    {
        const QSignalBlocker quiet(ui_->cbAbgangSchule);
        // Leavers without a school form a group with an empty name, which is not offered as a
        // choice.
        for (const QString& s : schools)
            if (!s.isEmpty()) ui_->cbAbgangSchule->addItem(s);
        ui_->cbAbgangSchule->setCurrentIndex(-1);
    }
    ui_->cbAbgangSchule->setEnabled(ui_->cbAbgangSchule->count() > 0);
    ui_->lbAnzAbgaenger->setText(QStringLiteral("0 Schüler"));
    // Set by hand, because the blocked signal does not run cbAbgangSchuleChange, which otherwise
    // switches the button.
    ui_->btExport->setEnabled(false);
    // 5.
    if (!read) Ui().MessageBox(QStringLiteral("Fehler 301: Schülerdaten können nicht gelesen werden"),
                               dm_.Prog().ProductName, UiIcon::Error);
}

void TfrmDatenaustauschSchulen::CountLeavers() {
    std::vector<QString> rows;
    const QString school = ui_->cbAbgangSchule->currentText();
    if (!LookUp(LeaverSQL(&school), &rows)) {
        Ui().MessageBox(QStringLiteral("Fehler 301: Schülerdaten können nicht gelesen werden"),
                        dm_.Prog().ProductName, UiIcon::Error);
        return;
    }
    // The select gives one row per leaver, so the number of rows is the count.
    ui_->lbAnzAbgaenger->setText(QString::number(rows.size()) + QStringLiteral(" Schüler"));
}

void TfrmDatenaustauschSchulen::btExportClick() {
    if (ui_->cbAbgangSchule->currentIndex() < 0) return;
    // Set again before every export, since the module clears both filters when a run ends. The
    // empty school form and grade -1 mean any, so date and school make the choice.
    exchange_.FilterAbgangschule = ui_->cbAbgangSchule->currentText();
    exchange_.FilterAbgangdatum = ChosenLeavingDate();
    exchange_.ExportExchangeFile(QString(), -1, QString());
}

void TfrmDatenaustauschSchulen::btImportClick() {
    if (!PassImportGate(dm_.Prog())) return;
    // A value other than 0 makes the import a transfer; it must be set before the import starts.
    exchange_.TransferZugangsdatum = ValueOfDate(ui_->dtZugangsdatum->date());
    exchange_.ImportExchangeFile();
    // Imported pupils can bring new classes, so the class list is reloaded before the pupil table
    // is refreshed.
    dm_.LoadKlassenList();
    try {
        if (dm_.tbDaten.Active()) dm_.tbDaten.Refresh();
    } catch (const std::exception&) {
        // The rows are stored; the view catches up with its next move.
    }
}

void TfrmDatenaustauschSchulen::btCloseClick() { accept(); }

void TfrmDatenaustauschSchulen::FormClose() { QDir::setCurrent(dm_.Prog().GetDataFolder()); }

void TfrmDatenaustauschSchulen::done(int result) {
    // Accepting and rejecting both end here; the flag lets FormClose run once per Execute, which
    // resets it.
    if (!closed_) {
        closed_ = true;
        FormClose();
    }
    QDialog::done(result);
}

void ExecuteSchoolTransfer(TdmData& dm, bool importPage, QWidget* parent) {
    TdmQVSDatenaustausch* exchange = QVSDatenaustausch();
    if (exchange == nullptr || !QVDBStatus.DatabaseOpen) return;
    TfrmDatenaustauschSchulen dialog(dm, *exchange, parent);
    // Must come before Execute, which returns only when the dialog is closed. For a read-only
    // school Execute removes the page again, so the export page shows.
    if (importPage) dialog.ShowImportPage();
    dialog.Execute();
}

}  // namespace kx
