/*
 * Asks which pupils a list is for and returns the answer as one string. Prepare fills the class
 * combo and checks a radio button to start with, and the combo is visible only while the class
 * button is checked.
 */
#include "records/selection/frm_klassen_select.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "ui_frm_klassen_select.h"

namespace kx {

TfrmKlassenSelect::TfrmKlassenSelect(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmKlassenSelect>()) {
    ui_->setupUi(this);
    connect(ui_->btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
    // clicked fires for the user's clicks and not for setChecked, which is why Prepare calls
    // UpdateCombo itself.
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
    // Cancel needs a value of its own because the empty string already stands for all pupils.
    // After OK, a chosen class 5a gives "5a".
    if (dialogResult != QDialog::Accepted) return QStringLiteral("-1");
    if (ui_->rbKlasse->isChecked()) return ui_->cbKlassen->currentText();
    if (ui_->rbMark->isChecked()) return QStringLiteral("M*");
    return QString();
}

}  // namespace kx
