/*
 * Collects a class, a grade and a school form for the marked pupils. Each change of the class text
 * sets the grade through KlasseChanged, and a grade picked by hand afterwards stands until the
 * class text changes again. Statement takes the three texts as they are when called.
 */
#include "records/selection/frm_ds_mark_change_klasse.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "core/domain/faecher.h"
#include "records/selection/selection.h"
#include "ui_frm_ds_mark_change_klasse.h"

namespace kx {

const QStringList& TfrmDSMarkChangeKlasse::BuiltInSchulformen() {
    // Built once on the first call, so the returned reference stays valid for later callers.
    static const QStringList forms = {"GS",  "OS",    "HS",     "RS",     "GY",     "S-LH",
                                      "S-KB", "IGS", "KGS-OS", "KGS-HS", "KGS-RS", "KGS-GZ"};
    return forms;
}

TfrmDSMarkChangeKlasse::TfrmDSMarkChangeKlasse(QWidget* parent)
    : TfrmDSMarkChangeBase(parent), ui_(std::make_unique<Ui::TfrmDSMarkChangeKlasse>()) {
    ui_->setupUi(this);
    for (int grade = 0; grade <= 13; ++grade) ui_->cbStufe->addItem(QString::number(grade));
    ui_->cbStufe->setCurrentText(QStringLiteral("0"));
    ui_->cbSchulform->addItems(BuiltInSchulformen());
    // textChanged also fires when the program sets the text, so the grade follows in that case
    // too.
    connect(ui_->edKlasse, &QLineEdit::textChanged, this, [this](const QString& text) { KlasseChanged(text); });
    ConnectButtons(ui_->btOK, ui_->btAbbrechen);
}

TfrmDSMarkChangeKlasse::~TfrmDSMarkChangeKlasse() = default;

void TfrmDSMarkChangeKlasse::Prepare(const QString& schulform1, const QStringList& schulformList) {
    QComboBox* forms = ui_->cbSchulform;
    // findText gives -1 for a form that is not in the combo. The next line then selects nothing,
    // and the text carried over is empty.
    const int at = forms->findText(schulform1, Qt::MatchExactly | Qt::MatchCaseSensitive);
    forms->setCurrentIndex(at);
    const QString text = forms->currentText();
    // The pick list replaces the entries; the chosen text stays.
    forms->clear();
    forms->addItems(schulformList);
    // An editable combo takes this text even when schulformList lacks it; a combo that is not
    // editable only selects a matching entry.
    forms->setCurrentText(text);
    ui_->edKlasse->setFocus();
}

void TfrmDSMarkChangeKlasse::KlasseChanged(const QString& klasse) {
    ui_->cbStufe->setCurrentText(QString::number(GetStufeFromKlasse(klasse)));
}

std::vector<std::string> TfrmDSMarkChangeKlasse::Statement() const {
    return MarkedKlasseStatement(ui_->edKlasse->text(), ui_->cbStufe->currentText(), ui_->cbSchulform->currentText());
}

QString TfrmDSMarkChangeKlasse::SuccessMessage() const {
    return QStringLiteral("Fertig:\rAlle markierten Schüler wurden der Klasse \"") + ui_->edKlasse->text() +
           QStringLiteral("\" zugeordnet.");
}

QString TfrmDSMarkChangeKlasse::FailureMessage() const {
    return QStringLiteral("Fehler:\rKlasse konnten nicht geändert werden.");
}

}  // namespace kx
