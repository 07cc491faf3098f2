// The dialogs of the marks: the three bulk changes of the marked pupils here,
// the selection assistant in marking_scan.cpp, the print selections in
// marking_print.cpp.
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "platform/ui/user_interface.h"
#include "core/domain/faecher.h"
#include "records/selection/marking.h"
#include "records/selection/marking_forms.h"
#include "ui_marking_abgang.h"
#include "ui_marking_change_data.h"
#include "ui_marking_change_klasse.h"

namespace kx {

// ---- common --------------------------------------------------------------------------------------

TfrmDSMarkChangeBase::TfrmDSMarkChangeBase(QWidget* parent) : QDialog(parent) {}

void TfrmDSMarkChangeBase::ConnectButtons(QPushButton* ok, QPushButton* cancel) {
    connect(ok, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmDSMarkChangeBase::OkClicked() {
    Ui().Beep();
    confirmed_ = Ui().Confirm(QStringLiteral("Möchten Sie die Daten wirklich bei allen markierten Schülern ändern?"),
                              QStringLiteral("Kladdix"));
    if (confirmed_)
        accept();
    else
        reject();
}

bool TfrmDSMarkChangeBase::Execute() {
    confirmed_ = false;
    const int result = Ui().ExecDialog(*this);
    // Only OK with the confirmation counts.
    return result == QDialog::Accepted && confirmed_;
}

// ---- class -------------------------------------------------------------------------------------------

const QStringList& TfrmDSMarkChangeKlasse::BuiltInSchulformen() {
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
    connect(ui_->edKlasse, &QLineEdit::textChanged, this, [this](const QString& text) { KlasseChanged(text); });
    ConnectButtons(ui_->btOK, ui_->btAbbrechen);
}

TfrmDSMarkChangeKlasse::~TfrmDSMarkChangeKlasse() = default;

void TfrmDSMarkChangeKlasse::Prepare(const QString& schulform1, const QStringList& schulformList) {
    QComboBox* forms = ui_->cbSchulform;
    const int at = forms->findText(schulform1, Qt::MatchExactly | Qt::MatchCaseSensitive);
    forms->setCurrentIndex(at);
    const QString text = forms->currentText();
    // The pick list replaces the entries; the chosen text stays.
    forms->clear();
    forms->addItems(schulformList);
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

// ---- leaving -----------------------------------------------------------------------------------------

TfrmDSMarkAbgang::TfrmDSMarkAbgang(QWidget* parent)
    : TfrmDSMarkChangeBase(parent), ui_(std::make_unique<Ui::TfrmDSMarkAbgang>()) {
    ui_->setupUi(this);
    ConnectButtons(ui_->btOK, ui_->btAbbrechen);
}

TfrmDSMarkAbgang::~TfrmDSMarkAbgang() = default;

void TfrmDSMarkAbgang::Prepare(const QStringList& abschluesse) {
    ui_->cbAbschluss->clear();
    ui_->cbAbschluss->addItems(abschluesse);
    ui_->cbAbschluss->setCurrentIndex(-1);
    ui_->Abgangdatum->setDate(FromDateTimeValue(CurrentClock().Today()).date());
    ui_->edSchule->setFocus();
}

double TfrmDSMarkAbgang::Date() const {
    const QDate d = ui_->Abgangdatum->date();
    return kxplatform::EncodeDate(d.year(), d.month(), d.day());
}

std::vector<std::string> TfrmDSMarkAbgang::Statement() const {
    return MarkedAbgangStatement(Date(), ui_->cbAbschluss->currentText(), ui_->edSchule->text());
}

QString TfrmDSMarkAbgang::SuccessMessage() const {
    const QDate d = ui_->Abgangdatum->date();
    return QStringLiteral("Fertig:\rBei allen markierten Schüler wurden das Abgangsdatum \"") +
           QStringLiteral("%1.%2.%3").arg(d.day()).arg(d.month()).arg(d.year()) + QStringLiteral("\" eingetragen.");
}

QString TfrmDSMarkAbgang::FailureMessage() const { return QStringLiteral("Fehler:\rDaten konnten nicht geändert werden."); }

// ---- one field -----------------------------------------------------------------------------------------

TfrmDSMarkChangeData::TfrmDSMarkChangeData(TMarkedColumnLookup columns, QWidget* parent)
    : TfrmDSMarkChangeBase(parent), columns_(std::move(columns)), ui_(std::make_unique<Ui::TfrmDSMarkChangeData>()) {
    ui_->setupUi(this);
    // A fixed list: no name can be typed.
    ui_->cbDataField->setEditable(false);
    ui_->cbDataField->addItems(MarkedDataFields());
    ui_->cbDataField->setCurrentText(QStringLiteral("F1"));
    connect(ui_->cbDataField, &QComboBox::activated, this,
            [this](int index) { FieldChosen(ui_->cbDataField->itemText(index)); });
    ConnectButtons(ui_->btOK, ui_->btAbbrechen);
}

TfrmDSMarkChangeData::~TfrmDSMarkChangeData() = default;

void TfrmDSMarkChangeData::Prepare() {
    ui_->cbDataField->setCurrentText(QStringLiteral("F1"));
    ApplyColumn(ui_->cbDataField->currentText(), false);
    ui_->cbDataField->setFocus();
}

void TfrmDSMarkChangeData::FieldChosen(const QString& field) {
    ui_->cbDataField->setCurrentText(field);
    ApplyColumn(field, true);
}

void TfrmDSMarkChangeData::ApplyColumn(const QString& field, bool announce) {
    if (!columns_) return;
    const TMarkedColumn column = columns_(field);
    if (!column.exists) return;
    if (column.isText) {
        ui_->edData->show();
        ui_->lbData->show();
        if (column.size > 0) ui_->edData->setMaxLength(column.size);
        if (announce) {
            Ui().Beep();
            ui_->edData->setFocus();
        }
    } else {
        ui_->edData->hide();
        ui_->lbData->hide();
    }
}

std::vector<std::string> TfrmDSMarkChangeData::Statement() const {
    return MarkedDataStatement(ui_->cbDataField->currentText(), ui_->edData->text());
}

QString TfrmDSMarkChangeData::SuccessMessage() const {
    return QStringLiteral("Fertig:\rBei allen markierten Schüler wurde im Feld \"") + ui_->cbDataField->currentText() +
           QStringLiteral(" \"") + ui_->edData->text() + QStringLiteral("\" eingetragen");
}

QString TfrmDSMarkChangeData::FailureMessage() const {
    return QStringLiteral("Fehler:\rDaten konnten nicht geändert werden.");
}

}  // namespace kx
