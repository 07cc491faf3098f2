#include "records/batch/class_batch.h"

#include <QComboBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <exception>
#include <functional>
#include <initializer_list>
#include <stdexcept>

#include "core/helpers/dates.h"
#include "core/domain/faecher.h"
#include "core/helpers/file_helpers.h"
#include "core/program/qvprog.h"
#include "core/domain/qvschule.h"
#include "core/domain/statistik.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "platform/ui/hourglass.h"
#include "platform/ui/user_interface.h"
#include "records/editor/datenblatt_photo.h"
#include "records/school_db/dm_data.h"
#include "records/main_window/main_command_table.h"
#include "records/main_window/main_window.h"
#include "records/main_window/main_window_wiring.h"
#include "records/editor/record_side_views.h"
#include "ui_class_batch_check.h"
#include "ui_class_batch_lending.h"
#include "ui_class_batch_subjects.h"
#include "ui_class_batch_update.h"

namespace kx {

namespace {

const QString kKeepBackup = QStringLiteral(
    "Klicken Sie auf NEIN, wenn Sie abbrechen wollen.\r"
    "Klicken Sie nur auf JA, wenn Sie vorher eine Datensicherung durchgeführt haben.");

// The read-only guard every dialog passes before it writes.
bool WritableOrTell(TdmData& dm) {
    if (!dm.Prog().ReadOnly) return true;
    Ui().MessageBox(QString::fromUtf16(kReadOnlyMessage), dm.Prog().ProductName, UiIcon::Warning);
    return false;
}

// Beep, then the Yes/No question titled with the product name.
bool Ask(TdmData& dm, const QString& question) {
    Ui().Beep();
    return Ui().Confirm(question, dm.Prog().ProductName);
}

// A value the dialog cannot use: told, nothing is run.
void Refuse(TdmData& dm, const QString& text) {
    Ui().MessageBox(text + QStringLiteral("\r\nEs wurden keine Daten geändert."), dm.Prog().ProductName,
                    UiIcon::Warning);
}

// The dialog's own query on the school's session and the given database
// (a database name or a folder).
void BindQuery(kxdb::TKXDBQuery& q, TdmData& dm, const std::string& databaseName) {
    q.SetName("QY");
    q.SetSessionName(dm.Prog().SessionName.isEmpty() ? dm.Session.SessionName()
                                                     : QStringToCp1252(dm.Prog().SessionName));
    q.SetDatabaseName(databaseName);
}

std::string SchoolDatabaseName(TdmData& dm) {
    return dm.Prog().EngineDatabaseName.isEmpty() ? dm.DataBase.DatabaseName()
                                                  : QStringToCp1252(dm.Prog().EngineDatabaseName);
}

// Runs the statements in order on the query with the hourglass shown and the
// controls disabled; the controls come back and the query is closed also
// after an error, which is shown and gives false. Success: beep, signal and
// the success message.
bool RunBatch(TdmData& dm, kxdb::TKXDBQuery& q, const std::vector<std::vector<std::string>>& statements,
              std::initializer_list<QWidget*> controls) {
    bool ok = false;
    {
        const HourglassCursor hourglass;
        for (QWidget* w : controls) w->setEnabled(false);
        try {
            for (const std::vector<std::string>& lines : statements) {
                q.Close();
                q.SetSQL(lines);
                q.ExecSQL();
            }
            ok = true;
        } catch (const std::exception& error) {
            q.Close();
            for (QWidget* w : controls) w->setEnabled(true);
            Ui().MessageBox(MessageBytesToQString(error.what()), dm.Prog().ProductName, UiIcon::Error);
            return false;
        }
        q.Close();
        for (QWidget* w : controls) w->setEnabled(true);
    }
    Ui().Beep();
    if (dm.SignalSound) dm.SignalSound();
    Ui().MessageBox(QStringLiteral("Schülerdaten wurden bei allen Schülern der Klasse geändert."),
                    dm.Prog().ProductName, UiIcon::Information);
    return ok;
}

// The class chooser of the batch dialogs: "<M>", "<alle>", the classes.
void FillClassChooser(TdmData& dm, QComboBox& combo, QLabel& label) {
    dm.LoadKlassenList();
    combo.clear();
    combo.addItem(kBatchMarked);
    combo.addItem(kBatchAll);
    combo.addItems(KlassenList);
    combo.setCurrentIndex(-1);
    const QString group = QVSchule().Gruppenbezeichnung;
    label.setText(group.isEmpty() ? QStringLiteral("Klasse") : group);
}

QString ProgramDatabaseName(TdmData& dm) { return dm.Prog().DatabaseName; }

}  // namespace

// ---- the field dialog ------------------------------------------------------------------

const std::vector<TBatchField>& BatchFieldChoices() {
    using K = BatchValueKind;
    static const std::vector<TBatchField> choices = {
        {QStringLiteral("Einschulungsdatum"), "Einschuldatum", K::Date},
        {QStringLiteral("Zugangdatum"), "Zugangdatum", K::Date},
        {QStringLiteral("Zugangschule"), "Zugangschule", K::Text},
        {QStringLiteral("Abgangdatum"), "Abgangdatum", K::Date},
        {QStringLiteral("Abgangschule"), "Abgangschule", K::Text},
        {QStringLiteral("Schulempfehlung"), "Schulempfehlung", K::Text},
        {QStringLiteral("Abschluss"), "Abschluss", K::Text},
        {QStringLiteral("Klasse"), "Klasse", K::Text},
        {QStringLiteral("Stufe"), "Stufe", K::Integer},
        {QStringLiteral("Schulform"), "Schulform", K::Text},
        {QStringLiteral("Teilnahme Religion"), "Relikurs", K::Text},
        {QStringLiteral("Muttersprachl. Unterricht"), "Muttersprache", K::Text},
        {QStringLiteral("Fremdsprachen"), "Fremdsprachen", K::Text},
        {QStringLiteral("Pflichtfächer"), "PF", K::Text},
        {QStringLiteral("Wahlpflichtfächer"), "WPF", K::Text},
        {QStringLiteral("Wahlfächer"), "WF", K::Text},
        {QStringLiteral("AG"), "AG", K::Text},
        {QStringLiteral("Förderunterricht"), "FUnterricht", K::Text},
        {QStringLiteral("Betreuungsgruppe"), "Betreuungsgruppe", K::Text},
        {QStringLiteral("Klassenlehrer"), "Klassenlehrer", K::Text},
        {QStringLiteral("Zusatzfeld F1"), "F1", K::Text},
        {QStringLiteral("Zusatzfeld F2"), "F2", K::Text},
        {QStringLiteral("Zusatzfeld F3"), "F3", K::Text},
        {QStringLiteral("LM-Ausleihe Datum"), "LMADatumAusleihe", K::Date},
        {QStringLiteral("LM-Rückgabe Datum"), "LMADatumRueckgabe", K::Date},
    };
    return choices;
}

std::optional<std::string> BatchFieldValueSQL(const TBatchField& field, const QString& value) {
    switch (field.kind) {
        case BatchValueKind::Text: return QuotedSQL(value);
        case BatchValueKind::Integer: {
            bool ok = false;
            const int v = value.trimmed().toInt(&ok);
            if (!ok) return std::nullopt;
            return std::to_string(v);
        }
        case BatchValueKind::Date: {
            if (value.trimmed().isEmpty()) return std::string("NULL");
            const double day = ParseYearOrDate(value.trimmed());
            if (day <= 0) return std::nullopt;
            return SQLDate(day);
        }
    }
    return std::nullopt;
}

std::string BatchWhereLine(const QString& klasse) {
    if (klasse == kBatchMarked) return "WHERE (M0=True)";
    if (klasse == kBatchAll) return {};
    return "WHERE (Klasse =" + QuotedSQL(klasse) + ")";
}

TfrmSchuelerdatenUpdate::TfrmSchuelerdatenUpdate(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmSchuelerdatenUpdate>()), dm_(dm) {
    ui_->setupUi(this);
    BindQuery(QY, dm_, SchoolDatabaseName(dm_));
    setWindowTitle(QStringLiteral("Schüler - ") + ProgramDatabaseName(dm_));
    FillClassChooser(dm_, *ui_->cbKlassen, *ui_->lbKlassen);
    ui_->cbFeldname->clear();
    for (const TBatchField& f : BatchFieldChoices()) ui_->cbFeldname->addItem(f.caption);
    ui_->cbFeldname->setCurrentIndex(-1);
    ui_->btExecute->setEnabled(false);
    connect(ui_->cbKlassen, &QComboBox::currentIndexChanged, this, [this] { UpdateExecuteButton(); });
    connect(ui_->cbFeldname, &QComboBox::currentIndexChanged, this, [this] { UpdateExecuteButton(); });
    connect(ui_->btExecute, &QPushButton::clicked, this, [this] { btExecuteClick(); });
    connect(ui_->btClose, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmSchuelerdatenUpdate::~TfrmSchuelerdatenUpdate() = default;

bool TfrmSchuelerdatenUpdate::Execute() {
    Ui().ExecDialog(*this);
    return changed_;
}

void TfrmSchuelerdatenUpdate::UpdateExecuteButton() {
    ui_->btExecute->setEnabled(ui_->cbFeldname->currentIndex() >= 0 && ui_->cbKlassen->currentIndex() >= 0);
}

void TfrmSchuelerdatenUpdate::btExecuteClick() {
    // 1. read-only guard
    if (!WritableOrTell(dm_)) return;
    const QString klasse = ui_->cbKlassen->currentText();
    const QString fieldName = ui_->cbFeldname->currentText();
    const QString value = ui_->eData->text();
    // 2. the field and its value; an unknown field ends silently
    const TBatchField* field = nullptr;
    for (const TBatchField& f : BatchFieldChoices())
        if (f.caption == fieldName) field = &f;
    if (field == nullptr) return;
    const std::optional<std::string> sqlValue = BatchFieldValueSQL(*field, value);
    if (!sqlValue) {
        Refuse(dm_, field->kind == BatchValueKind::Date
                        ? QStringLiteral("\"") + value + QStringLiteral("\" ist kein gültiges Datum.")
                        : QStringLiteral("\"") + value + QStringLiteral("\" ist keine ganze Zahl."));
        return;
    }
    // 3. confirmation
    if (!Ask(dm_, QStringLiteral("Möchten Sie die Daten bei allen Schülern der Klasse ") + klasse +
                      QStringLiteral("\r") + QStringLiteral("im Feld \"") + fieldName + QStringLiteral("\"") +
                      QStringLiteral("\r") + QStringLiteral("den Wert \"") + value +
                      QStringLiteral("\" eintragen?") + QStringLiteral("\r\n\r\n") + kKeepBackup))
        return;
    // 4. - 5.
    std::vector<std::string> lines = {"UPDATE schueler", "SET " + field->column + "=" + *sqlValue};
    if (const std::string where = BatchWhereLine(klasse); !where.empty()) lines.push_back(where);
    if (RunBatch(dm_, QY, {lines}, {ui_->btExecute, ui_->btClose, ui_->gbDaten})) changed_ = true;
}

// ---- the subjects dialog -------------------------------------------------------------

TfrmSetFaecherKlasse::TfrmSetFaecherKlasse(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmSetFaecherKlasse>()), dm_(dm) {
    ui_->setupUi(this);
    BindQuery(QY, dm_, SchoolDatabaseName(dm_));
    setWindowTitle(QStringLiteral(" Schüler - ") + ProgramDatabaseName(dm_));
    FillClassChooser(dm_, *ui_->cbKlassen, *ui_->lbKlassen);
    dm_.LoadReligionenList();
    ui_->cbReligion->clear();
    ui_->cbReligion->addItem(kBatchAll);
    ui_->cbReligion->addItems(ReligionenList);
    ui_->cbReligion->setCurrentIndex(0);
    ui_->cbRelikurs->clear();
    ui_->cbRelikurs->addItems({QStringLiteral("EV"), QStringLiteral("RK"), QStringLiteral("IS"),
                               QStringLiteral("SO"), QStringLiteral("O")});
    ui_->cbRelikurs->setCurrentIndex(-1);
    ui_->cbRelikurs->setEditText(QString());
    ui_->btExecute->setEnabled(false);
    connect(ui_->cbKlassen, &QComboBox::currentIndexChanged, this, [this] { UpdateExecuteButton(); });
    connect(ui_->cbReligion, &QComboBox::currentIndexChanged, this, [this] { UpdateExecuteButton(); });
    connect(ui_->btExecute, &QPushButton::clicked, this, [this] { btExecuteClick(); });
    connect(ui_->btClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->btPF, &QPushButton::clicked, this, [this] { btPFClick(); });
    connect(ui_->btWPF, &QPushButton::clicked, this, [this] { btWPFClick(); });
    connect(ui_->btWF, &QPushButton::clicked, this, [this] { btWFClick(); });
    connect(ui_->btAG, &QPushButton::clicked, this, [this] { btAGClick(); });
    connect(ui_->btFU, &QPushButton::clicked, this, [this] { btFUClick(); });
    connect(ui_->btFS, &QPushButton::clicked, this, [this] { btFSClick(); });
}

TfrmSetFaecherKlasse::~TfrmSetFaecherKlasse() = default;

bool TfrmSetFaecherKlasse::Execute() {
    Ui().ExecDialog(*this);
    return changed_;
}

void TfrmSetFaecherKlasse::UpdateExecuteButton() { ui_->btExecute->setEnabled(ui_->cbKlassen->currentIndex() >= 0); }

std::string TfrmSetFaecherKlasse::SetParts() const {
    const std::pair<const char*, QString> edits[] = {
        {"Fremdsprachen", ui_->eFS->text()}, {"PF", ui_->ePF->text()},          {"WPF", ui_->eWPF->text()},
        {"WF", ui_->eWF->text()},            {"AG", ui_->eAG->text()},          {"FUnterricht", ui_->eFU->text()},
        {"Relikurs", ui_->cbRelikurs->currentText()}};
    std::string parts;
    for (const auto& [column, raw] : edits) {
        const QString text = raw.trimmed();
        if (text.isEmpty()) continue;
        if (!parts.empty()) parts += ",";
        parts += std::string(column) + "=" + (text == u"0" ? std::string("NULL") : QuotedSQL(text));
    }
    return parts;
}

void TfrmSetFaecherKlasse::btExecuteClick() {
    // 1. read-only guard
    if (!WritableOrTell(dm_)) return;
    // 2. the assignments; none: nothing happens
    const std::string parts = SetParts();
    if (parts.empty()) return;
    const QString klasse = ui_->cbKlassen->currentText();
    // 3. confirmation
    if (!Ask(dm_, QStringLiteral("Möchten Sie  allen Schülern der Klasse ") + klasse + QStringLiteral("\r") +
                      QStringLiteral("die ausgewählten Fächer zuordnen?") + QStringLiteral("\r\n\r\n") +
                      kKeepBackup))
        return;
    // 4. the statement
    std::vector<std::string> lines = {"UPDATE schueler", "SET " + parts, "WHERE ID IS NOT NULL"};
    if (klasse == kBatchMarked) lines.push_back("AND (M0=True)");
    else if (klasse != kBatchAll) lines.push_back("AND (Klasse =" + QuotedSQL(klasse) + ")");
    if (const QString religion = ui_->cbReligion->currentText(); ui_->cbReligion->currentIndex() > 0)
        lines.push_back("AND (Religion =" + QuotedSQL(religion) + ")");
    if (RunBatch(dm_, QY, {lines}, {ui_->btExecute, ui_->btClose, ui_->gbDaten})) changed_ = true;
}

void TfrmSetFaecherKlasse::PickCodes(const QString& section, QLineEdit& edit) {
    const TQVFaecher* list = CodeList(section);
    const TQVFaecher empty(section);
    const QString answer = TQVFaecher::SelectFromList(list != nullptr ? *list : empty, edit.text(), false);
    // A list without entries has nothing to choose: the edit keeps its text.
    if (answer == u"{EMPTY}") return;
    edit.setText(answer);
}

void TfrmSetFaecherKlasse::btPFClick() { PickCodes(QStringLiteral("F-PF"), *ui_->ePF); }
void TfrmSetFaecherKlasse::btWPFClick() { PickCodes(QStringLiteral("F-WPF"), *ui_->eWPF); }
void TfrmSetFaecherKlasse::btWFClick() { PickCodes(QStringLiteral("F-WF"), *ui_->eWF); }
void TfrmSetFaecherKlasse::btAGClick() { PickCodes(QStringLiteral("F-AG"), *ui_->eAG); }
void TfrmSetFaecherKlasse::btFUClick() { PickCodes(QStringLiteral("F-FU"), *ui_->eFU); }
void TfrmSetFaecherKlasse::btFSClick() { ui_->eFS->setText(QVStatistik().SelectFremdsprachen(QString())); }

// ---- the textbook-lending dialog ------------------------------------------------------

std::optional<std::int64_t> ReadLendingFee(const QString& text) {
    QString t = text.trimmed();
    t.replace(QLatin1Char('.'), QLatin1Char(','));
    // Digits with at most one "," and an optional sign in front.
    if (t.isEmpty() || t.count(QLatin1Char(',')) > 1) return std::nullopt;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c.isDigit() && c.unicode() < 128) continue;
        if (c == u',' ) continue;
        if ((c == u'-' || c == u'+') && i == 0) continue;
        return std::nullopt;
    }
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);  // always with "." as decimal separator
    if (!ok || !std::isfinite(v) || std::fabs(v) > 9.0e14) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(v * 10000.0));
}

std::string FeeSQLNumber(std::int64_t tenThousandths) {
    const bool negative = tenThousandths < 0;
    const std::uint64_t a = negative ? 0 - static_cast<std::uint64_t>(tenThousandths)
                                     : static_cast<std::uint64_t>(tenThousandths);
    std::string out;
    if (negative) out += '-';
    out += std::to_string(a / 10000);
    std::string fraction = std::to_string(a % 10000 + 10000).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) {
        out += '.';
        out += fraction;
    }
    return out;
}

namespace {

// A whole number typed into an edit, or -1.
int IntegerOrMinusOne(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : -1;
}

}  // namespace

TfrmSetLMADatenKlasse::TfrmSetLMADatenKlasse(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmSetLMADatenKlasse>()), dm_(dm) {
    ui_->setupUi(this);
    BindQuery(QY, dm_, NativePath(dm_.GetDatabaseFolder()).toStdString());
    setWindowTitle(QStringLiteral(" ") + ProgramDatabaseName(dm_));
    ui_->eZahlung->clear();
    ui_->eZahlung->addItems({QString(), QStringLiteral("0"), QStringLiteral("50"), QStringLiteral("80"),
                             QStringLiteral("100")});
    ui_->eZahlung->setCurrentIndex(0);
    connect(ui_->eDeleteAll, &QCheckBox::clicked, this, [this] { eDeleteAllClick(); });
    connect(ui_->btExecute, &QPushButton::clicked, this, [this] { btExecuteClick(); });
    connect(ui_->btClose, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmSetLMADatenKlasse::~TfrmSetLMADatenKlasse() = default;

void TfrmSetLMADatenKlasse::Fill(const QString& klasse) {
    klasse_ = klasse;
    ui_->lbTitel->setText(QStringLiteral("Lernmittelausleihe Klasse ") + klasse);
}

bool TfrmSetLMADatenKlasse::Execute(const QString& klasse) {
    Fill(klasse);
    Ui().ExecDialog(*this);
    return changed_;
}

void TfrmSetLMADatenKlasse::eDeleteAllClick() {
    ui_->eLMEntgelt->clear();
    ui_->eLMPaket->clear();
    ui_->eAlleTeilnahme->setChecked(false);
    ui_->eAlleBezahlt->setChecked(false);
}

std::string TfrmSetLMADatenKlasse::SetPart() const {
    if (ui_->eDeleteAll->isChecked())
        return "LMATeilnahme=False, LMABezahlt=False, LMAPaket=NULL, LMAEntgelt=Null";
    std::vector<std::string> parts;
    const int z = IntegerOrMinusOne(ui_->eZahlung->currentText());
    if (z >= 0) parts.push_back("LMAZahlung=" + std::to_string(z));
    if (ui_->eAlleTeilnahme->isChecked()) parts.push_back("LMATeilnahme=True");
    const int p = IntegerOrMinusOne(ui_->eLMPaket->text());
    if (p >= 0) parts.push_back("LMAPaket=" + std::to_string(p));
    const std::optional<std::int64_t> f = ReadLendingFee(ui_->eLMEntgelt->text());
    if (f && *f > -10000) parts.push_back("LMAEntgelt=LMAZahlung*0.01*" + FeeSQLNumber(*f));
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : ", ") + part;
    return out;
}

void TfrmSetLMADatenKlasse::btExecuteClick() {
    // 1. read-only guard
    if (!WritableOrTell(dm_)) return;
    // 2. the dates: empty is none, anything else must be a date
    double dates[2] = {0, 0};
    const QLineEdit* dateEdits[2] = {ui_->eAusleihdatum, ui_->eRueckgabedatum};
    for (int i = 0; i < 2; ++i) {
        const QString text = dateEdits[i]->text().trimmed();
        if (text.isEmpty()) continue;
        dates[i] = ParseYearOrDate(text);
        if (dates[i] <= 0) {
            Refuse(dm_, QStringLiteral("\"") + text + QStringLiteral("\" ist kein gültiges Datum."));
            return;
        }
    }
    // 3. confirmation
    if (!Ask(dm_, QStringLiteral("Möchten Sie die Daten zur Lernmittelausleihe bei allen Schülern der Klasse ") +
                      klasse_ + QStringLiteral(" eintragen?") + QStringLiteral("\r\n\r\n") + kKeepBackup))
        return;
    // 4. the statements whose condition holds, in order
    const std::string klasse = "(Klasse =" + QuotedSQL(klasse_) + ")";
    const std::string participants = "WHERE " + klasse + " AND LMATeilnahme=True";
    std::vector<std::vector<std::string>> statements;
    if (const std::string set = SetPart(); !set.empty())
        statements.push_back({"UPDATE schueler", "SET " + set, "WHERE " + klasse});
    if (ui_->eAlleBezahlt->isChecked())
        statements.push_back({"UPDATE schueler", "SET LMABezahlt=True", participants});
    if (dates[0] > 1)
        statements.push_back({"UPDATE schueler", "SET LMADatumAusleihe=" + SQLDate(dates[0]), participants});
    if (dates[1] > 1)
        statements.push_back({"UPDATE schueler", "SET LMADatumRueckgabe=" + SQLDate(dates[1]), participants});
    if (statements.empty()) return;
    if (RunBatch(dm_, QY, statements, {ui_->btExecute, ui_->btClose, ui_->gbDaten})) changed_ = true;
}

// ---- the data check --------------------------------------------------------------------

namespace {

// Brings the current record's photo to the passport format when it is
// neither 413 pixels wide nor 531 high; true when it was changed. A record
// without a photo keeps having none; bytes that are no picture throw.
bool NormalizeRecordPhoto(kxplatform::TField& bild) {
    if (bild.IsNull()) return false;
    const std::string stored = bild.AsString();
    if (stored.empty()) return false;
    const QByteArray bytes(stored.data(), static_cast<qsizetype>(stored.size()));
    QImage photo;
    if (!photo.loadFromData(bytes)) throw std::runtime_error("Das Bild kann nicht gelesen werden.");
    if (!PupilPhotoNeedsResampling(photo.size())) return false;
    const QByteArray jpeg = PupilPhotoJpeg(NormalizePupilPhoto(photo));
    if (jpeg.isEmpty()) throw std::runtime_error("Das Bild kann nicht gespeichert werden.");
    bild.SetAsString(std::string(jpeg.constData(), static_cast<std::size_t>(jpeg.size())));
    return true;
}

}  // namespace

TfrmDatenCheck::TfrmDatenCheck(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmDatenCheck>()), dm_(dm) {
    ui_->setupUi(this);
    setWindowTitle(QStringLiteral(" Datenprüfung - ") + ProgramDatabaseName(dm_));
    ui_->lbText->setText(
        QStringLiteral("Das Programm sucht nach ungültigen Daten und versucht, diese zu berichtigen. \r\n\r\n"
                       "Bitte erstellen Sie vorher immer eine aktuelle Datensicherung "
                       "(Datei>Datensicherung>Sichern)"));
    connect(ui_->btStart, &QPushButton::clicked, this, [this] { btStartClick(); });
    connect(ui_->btClose, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmDatenCheck::~TfrmDatenCheck() = default;

bool TfrmDatenCheck::Execute() {
    Ui().ExecDialog(*this);
    return ran_;
}

QStringList TfrmDatenCheck::Report() const {
    const QString text = ui_->Bericht->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TfrmDatenCheck::btStartClick() {
    // 1. read-only guard and confirmation
    if (!WritableOrTell(dm_)) return;
    if (!Ask(dm_, QStringLiteral("Möchten Sie die Datenprüfung starten?\r\n\r\n"
                                 "Klicken Sie auf NEIN, wenn Sie abbrechen wollen.\r\n"
                                 "Klicken Sie nur auf JA, wenn Sie vorher eine Datensicherung durchgeführt "
                                 "haben.")))
        return;
    kxdb::TKXDBTable& t = dm_.tbDaten;
    if (!t.Active()) return;
    // 2. the walk in the current filter and order
    int counter = 0;
    QStringList report;
    {
        const HourglassCursor hourglass;
        ui_->btStart->setEnabled(false);
        ui_->btClose->setEnabled(false);
        ui_->Bericht->clear();
        t.DisableControls();
        try {
            for (t.First(); !t.Eof(); t.Next()) {
                // 2.1
                ++counter;
                QString line = QStringLiteral("%1  %2, %3")
                                   .arg(t.FieldByName("ID").AsInteger(), 6, 10, QLatin1Char('0'))
                                   .arg(Cp1252ToQString(t.FieldByName("Name").AsString()),
                                        Cp1252ToQString(t.FieldByName("Vorname").AsString()));
                // 2.2 - 2.3
                try {
                    t.Edit();
                    if (NormalizeRecordPhoto(t.FieldByName("Bild"))) line += QStringLiteral(" (Bild geändert)");
                    t.Post();
                } catch (const std::exception&) {
                    try {
                        if (t.State() != kxplatform::TDataSetState::dsBrowse) t.Cancel();
                    } catch (const std::exception&) {
                    }
                    line += QStringLiteral(" (Fehler)");
                }
                // 2.4
                report << line;
            }
        } catch (const std::exception& error) {
            // The walk itself failed: the records so far are reported.
            report << QStringLiteral("Abgebrochen: ") + MessageBytesToQString(error.what());
        }
        // 3.
        try {
            t.First();
        } catch (const std::exception&) {
        }
        t.EnableControls();
        ui_->Bericht->setPlainText(report.join(QLatin1Char('\n')));
        ui_->btStart->setEnabled(true);
        ui_->btClose->setEnabled(true);
    }
    ran_ = true;
    if (dm_.SignalSound) dm_.SignalSound();
    Ui().MessageBox(QStringLiteral("Datenprüfung ausgeführt.\r\n(") + QString::number(counter) +
                        QStringLiteral(" Datensätze geprüft)"),
                    dm_.Prog().ProductName, UiIcon::Information);
}

// ---- wiring ------------------------------------------------------------------------------

void InstallClassBatchCommands() {
    RegisterMainHandler(QStringLiteral("ClassBatchChange"), [](TfrmMain& window, TdmData& dm, const QString&) {
        TfrmSchuelerdatenUpdate form(dm, &window);
        if (form.Execute() && dm.tbDaten.Active()) dm.tbDaten.Refresh();
    });
    RegisterMainHandler(QStringLiteral("AssignSubjects"), [](TfrmMain& window, TdmData& dm, const QString&) {
        TfrmSetFaecherKlasse form(dm, &window);
        if (form.Execute() && dm.tbDaten.Active()) dm.tbDaten.Refresh();
    });
    RegisterMainHandler(QStringLiteral("DataCheck"), [](TfrmMain& window, TdmData& dm, const QString&) {
        TfrmDatenCheck form(dm, &window);
        form.Execute();
    });
    SideViews().SetClassLendingData = [](TdmData& dm, QWidget* parent, const QString& klasse) {
        TfrmSetLMADatenKlasse form(dm, parent);
        return form.Execute(klasse);
    };
}

}  // namespace kx
