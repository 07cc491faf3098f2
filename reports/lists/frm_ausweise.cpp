/*
 * Runs the ID card options dialog and reduces its radio button choice to one string, Auswahl,
 * which is both preset and result. Execute turns the preset into a checked button and a class
 * entry, runs the form modally and translates the buttons back after OK; a cancelled dialog leaves
 * the preset as it was. The validity text takes no part in this: the caller reads it from its edit
 * field with ValidityText, so the dialog object must still exist then.
 */
#include "reports/lists/frm_ausweise.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/domain/qvschule.h"
#include "platform/system/clock.h"
#include "platform/ui/user_interface.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_ausweise.h"

namespace kx {

TfrmAusweise::TfrmAusweise(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmAusweise>()) {
    ui_->setupUi(this);
    connect(ui_->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->btKalender, &QToolButton::clicked, this, [this] { ChooseValidityDate(); });
    // Switching between buttons makes both the old and the new one emit toggled. ShowClassBox
    // reads the state of rbKlasse itself, so it doesn't matter which button sent the signal.
    for (QRadioButton* choice : {ui_->rbSingle, ui_->rbKlasse, ui_->rbAlle, ui_->rbMark})
        connect(choice, &QRadioButton::toggled, this, [this] { ShowClassBox(); });
}

TfrmAusweise::~TfrmAusweise() = default;

void TfrmAusweise::SetFormular(const QString& caption) { ui_->lbFormular->setText(caption); }

void TfrmAusweise::SetSingleCaption(const QString& caption) { ui_->rbSingle->setText(caption); }

QString TfrmAusweise::ValidityText() const { return ui_->edDatum->text(); }

void TfrmAusweise::ChooseValidityDate() {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgKalender"));
    dialog.setWindowTitle(QStringLiteral("Ausweise gültig bis"));
    auto* calendar = new QCalendarWidget(&dialog);
    calendar->setObjectName(QStringLiteral("calDatum"));
    calendar->setLocale(QLocale(QLocale::German, QLocale::Germany));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setGridVisible(true);
    // The date typed so far, else today.
    QDate start = QDate::fromString(ui_->edDatum->text().trimmed(), QStringLiteral("d.M.yyyy"));
    if (!start.isValid()) start = FromDateTimeValue(CurrentClock().Today()).date();
    calendar->setSelectedDate(start);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A double click or Enter on a day accepts at once, without the OK button.
    connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(calendar);
    layout->addWidget(buttons);
    if (Ui().ExecDialog(dialog) != QDialog::Accepted) return;
    ui_->edDatum->setText(calendar->selectedDate().toString(QStringLiteral("dd.MM.yyyy")));
}

void TfrmAusweise::ShowClassBox() { ui_->cbKlassen->setVisible(ui_->rbKlasse->isChecked()); }

bool TfrmAusweise::Execute() {
    ui_->rbKlasse->setText(QStringLiteral(" für ") + QVSchule().Gruppenbezeichnung);
    // The shared class list is loaded only while it is empty. Without a data module the box offers
    // just "<Zugänger>".
    if (KlassenList.isEmpty())
        if (TdmData* dm = dmDataOrNull()) dm->LoadKlassenList();
    ui_->cbKlassen->clear();
    ui_->cbKlassen->addItem(QStringLiteral("<Zugänger>"));
    ui_->cbKlassen->addItems(KlassenList);
    ui_->cbKlassen->setCurrentIndex(0);
    // Any preset that isn't empty counts as a class, so Auswahl must hold a class name or be empty
    // on entry. The search ignores case: "5a" selects an entry "5A". A name that isn't listed is
    // handed over as edit text.
    if (!Auswahl.isEmpty()) {
        ui_->rbKlasse->setChecked(true);
        const int index = ui_->cbKlassen->findText(Auswahl, Qt::MatchFixedString);
        if (index >= 0)
            ui_->cbKlassen->setCurrentIndex(index);
        else
            ui_->cbKlassen->setEditText(Auswahl);
    } else {
        ui_->rbSingle->setChecked(true);
    }
    // Needed besides the signal: setChecked on a button that is already checked emits no toggled,
    // and the box would keep its earlier visibility.
    ShowClassBox();
    if (Ui().ExecDialog(*this) != QDialog::Accepted) return false;
    if (ui_->rbKlasse->isChecked())
        Auswahl = ui_->cbKlassen->currentText();
    else if (ui_->rbSingle->isChecked())
        Auswahl = QStringLiteral("xx");
    else if (ui_->rbMark->isChecked())
        Auswahl = QStringLiteral("M*");
    else
        Auswahl.clear();
    return true;
}

}  // namespace kx
