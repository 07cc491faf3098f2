/*
 * Asks for the period and the pupils of an absence list. Execute presets both, runs the dialog and
 * stores the chosen pupils in Auswahl, while the period and the separation flag are read straight
 * from the controls whenever a caller asks for them. Those getters therefore need the dialog
 * object to be alive after Execute.
 */
#include "reports/lists/frm_print_fehlzeiten.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <QRadioButton>

#include "core/domain/qvschule.h"
#include "core/helpers/dates.h"
#include "core/program/qvprog.h"
#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_print_fehlzeiten.h"

namespace kx {

namespace {

QDate AbsenceDialogDate(double value) {
    int y = 0, m = 0, d = 0;
    kxplatform::DecodeDate(value, y, m, d);
    return QDate(y, m, d);
}

double AbsenceDialogValue(const QDate& date) {
    return kxplatform::EncodeDate(date.year(), date.month(), date.day());
}

}  // namespace

TfrmPrintFehlzeiten::TfrmPrintFehlzeiten(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmPrintFehlzeiten>()), dm_(dm) {
    ui_->setupUi(this);
    const QString colour = dm_.Prog().ColorScheme == 2 ? QStringLiteral("#808080") : QStringLiteral("#0080c0");
    ui_->pnTitelSchueler->setStyleSheet(QStringLiteral("QFrame#pnTitelSchueler { background: %1; }").arg(colour));
    // A switch between buttons emits toggled twice, once with false and once with true. Only the
    // button that becomes checked decides whether the class box shows, so the order of the two
    // signals doesn't matter.
    connect(ui_->rbKlasse, &QRadioButton::toggled, this, [this](bool on) {
        if (on) ShowClassList(true);
    });
    connect(ui_->rbAlle, &QRadioButton::toggled, this, [this](bool on) {
        if (on) ShowClassList(false);
    });
    connect(ui_->rbMark, &QRadioButton::toggled, this, [this](bool on) {
        if (on) ShowClassList(false);
    });
    connect(ui_->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmPrintFehlzeiten::~TfrmPrintFehlzeiten() = default;

void TfrmPrintFehlzeiten::ShowClassList(bool visible) { ui_->cbKlassen->setVisible(visible); }

double TfrmPrintFehlzeiten::DatumVon() const { return AbsenceDialogValue(ui_->eDatumVon->date()); }
double TfrmPrintFehlzeiten::DatumBis() const { return AbsenceDialogValue(ui_->eDatumBis->date()); }
bool TfrmPrintFehlzeiten::Separated() const { return ui_->cbMW->isChecked(); }

bool TfrmPrintFehlzeiten::Execute(const QString& title, const QString& preset) {
    setWindowTitle(QStringLiteral(" ") + dm_.Prog().ProductName + QStringLiteral(" - Fehlzeitenliste"));
    const double today = CurrentClock().Today();
    const TQVSchule& school = QVSchule();
    // A half-year date of 10 or less counts as not set. With ErsterSchultagHJ at 0 the period
    // starts at SchuljahrStart(today); a value such as 45000 is used as it is. The end is decided
    // separately by the same test.
    ui_->eDatumVon->setDate(AbsenceDialogDate(school.ErsterSchultagHJ > 10 ? school.ErsterSchultagHJ : SchuljahrStart(today)));
    ui_->eDatumBis->setDate(AbsenceDialogDate(school.LetzterSchultagHJ > 10 ? school.LetzterSchultagHJ : SchuljahrEnd(today)));
    ui_->lbFormular->setText(title);
    ui_->rbKlasse->setText(QStringLiteral(" ") + school.Gruppenbezeichnung);
    dm_.LoadKlassenList();
    ui_->cbKlassen->clear();
    ui_->cbKlassen->addItems(KlassenList);
    if (preset.isEmpty()) {
        ui_->rbAlle->setChecked(true);
        // Called directly because a button that was already checked emits no toggled signal.
        ShowClassList(false);
    } else {
        ui_->rbKlasse->setChecked(true);
        ShowClassList(true);
        // The preset "*" takes the first class, or none if there are no classes. A name missing
        // from the list gives -1 and leaves the box without a selection.
        ui_->cbKlassen->setCurrentIndex(preset == QLatin1String("*") ? (KlassenList.isEmpty() ? -1 : 0)
                                                                     : ui_->cbKlassen->findText(preset));
    }
    const bool ok = Ui().ExecDialog(*this) == QDialog::Accepted;
    hide();
    if (!ok) {
        // An empty Auswahl also means all pupils after OK, so callers must tell a cancel by the
        // return value.
        Auswahl.clear();
        return false;
    }
    if (ui_->rbKlasse->isChecked())
        Auswahl = ui_->cbKlassen->currentText();
    else if (ui_->rbMark->isChecked())
        Auswahl = QStringLiteral("<M>");
    else
        Auswahl.clear();
    return true;
}

}  // namespace kx
