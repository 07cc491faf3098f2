// The two print-selection dialogs TfrmDSSelect and TfrmKlassenSelect.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "records/selection/marking_forms.h"
#include "ui_marking_ds_select.h"
#include "ui_marking_klassen_select.h"

namespace kx {

// ---- single or serial print ------------------------------------------------------------------

TfrmDSSelect::TfrmDSSelect(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmDSSelect>()) {
    ui_->setupUi(this);
    connect(ui_->btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmDSSelect::~TfrmDSSelect() = default;

void TfrmDSSelect::Prepare(const QString& title, const QString& pupilName) {
    ui_->lbFormular->setText(title);
    ui_->rbSingle->setText(QStringLiteral(" Drucken für ") + pupilName);
}

int TfrmDSSelect::Choice(int dialogResult) const {
    if (dialogResult != QDialog::Accepted) return -1;
    return ui_->rbSingle->isChecked() ? 1 : 0;
}

// ---- classes ---------------------------------------------------------------------------------------

TfrmKlassenSelect::TfrmKlassenSelect(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmKlassenSelect>()) {
    ui_->setupUi(this);
    connect(ui_->btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
    for (QRadioButton* b : {ui_->rbMark, ui_->rbKlasse, ui_->rbAlle})
        connect(b, &QRadioButton::clicked, this, [this] { UpdateCombo(); });
}

TfrmKlassenSelect::~TfrmKlassenSelect() = default;

void TfrmKlassenSelect::UpdateCombo() { ui_->cbKlassen->setVisible(ui_->rbKlasse->isChecked()); }

void TfrmKlassenSelect::Prepare(const QString& title, const QStringList& classes, const QString& presetClass) {
    // 1.
    ui_->lbFormular->setText(title);
    QComboBox* combo = ui_->cbKlassen;
    combo->clear();
    combo->addItem(QStringLiteral("<Zugänger>"));
    combo->addItems(classes);
    combo->setCurrentIndex(0);
    // 2.
    if (!presetClass.isEmpty()) {
        ui_->rbKlasse->setChecked(true);
        combo->setCurrentIndex(combo->findText(presetClass, Qt::MatchExactly | Qt::MatchCaseSensitive));
    } else {
        ui_->rbAlle->setChecked(true);
    }
    UpdateCombo();
}

QString TfrmKlassenSelect::Choice(int dialogResult) const {
    if (dialogResult != QDialog::Accepted) return QStringLiteral("-1");
    if (ui_->rbKlasse->isChecked()) return ui_->cbKlassen->currentText();
    if (ui_->rbMark->isChecked()) return QStringLiteral("M*");
    return QString();
}

}  // namespace kx
