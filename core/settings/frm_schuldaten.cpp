/*
 * Edits the school master data held in QVSchule() and writes it back on OK. Execute calls Fill,
 * runs the dialog and then either WriteBack or RestoreStartPeriod. The term dates behave
 * differently from the other controls: a change of period stores the shown dates at once through
 * StoreTermDates, which also moves the current period in QVSchule(), so leaving without saving has
 * to undo that. DialogSchuljahr and DialogHalbjahr name the period in the grid, startSchuljahr_
 * and startHalbjahr_ the one to return to. filling_ is raised while code fills the controls, so
 * that the resulting signals are not taken for user input.
 */
#include "core/settings/frm_schuldaten.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <algorithm>
#include <exception>

#include "core/helpers/dates.h"
#include "core/domain/faecher.h"
#include "core/program/password_hash.h"
#include "core/settings/program_settings.h"
#include "core/settings/qvoptions.h"
#include "core/program/qvprog.h"
#include "core/domain/qvschule.h"
#include "core/domain/qvzeugnis.h"
#include "engine/base/datetime_text.h"
#include "platform/system/clock.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_schuldaten.h"

namespace kx {

namespace {

// The date a term-date cell last held (shown or accepted), kept beside its
// text so that an unreadable entry never erases it.
constexpr int kAcceptedDateRole = Qt::UserRole + 1;

// The rows of the term-date grid: label, settings key, QVSchule field.
struct TermRow {
    const char* label;
    // The keys equal the names in TermDateKeys of the school settings, where the same dates are
    // loaded and saved again; a key changed here alone would keep one date under two names.
    const char* key;
    double TQVSchule::*field;
};
constexpr TermRow kTermRows[] = {
    {"Erster Schultag HJ", "ErsterSchultagHJ", &TQVSchule::ErsterSchultagHJ},
    {"Letzter Schultag HJ", "LetzterSchultagHJ", &TQVSchule::LetzterSchultagHJ},
    {"Erster Schultag SJ", "ErsterSchultagSJ", &TQVSchule::ErsterSchultagSJ},
    {"Letzter Schultag SJ", "LetzterSchultagSJ", &TQVSchule::LetzterSchultagSJ},
    {"Einschulung", "Einschulung", &TQVSchule::Einschulung},
    {"Zeugniskonferenz", "Zeugniskonferenz", &TQVSchule::Zeugniskonferenz},
    {"Zeugnisausgabe", "Zeugnisausgabe", &TQVSchule::Zeugnisausgabe},
};
constexpr int kTermRowCount = static_cast<int>(sizeof(kTermRows) / sizeof(kTermRows[0]));

// The selection lists the "Bearbeiten" buttons open: category and caption.
struct ListButton {
    // Pointers to members of the generated form class, since the table exists before any dialog
    // does; each is resolved against *ui_ in the constructor.
    QPushButton* Ui::TfrmSchuldaten::*button;
    const char* category;
    const char* caption;
};
const ListButton kListButtons[] = {
    {&Ui::TfrmSchuldaten::btPF, "FACH-PF", "Pflichfächer"},
    {&Ui::TfrmSchuldaten::btWPF, "FACH-WPF", "Wahlfpflichtfächer"},
    {&Ui::TfrmSchuldaten::btWF, "FACH-WF", "Wahlfächer"},
    {&Ui::TfrmSchuldaten::btHS, "FACH-HS", "Herkunftsprachen"},
    {&Ui::TfrmSchuldaten::btFS, "FACH-FS", "Fremdsprachen"},
    {&Ui::TfrmSchuldaten::btRE, "FACH-RE", "Religionsunterricht"},
    {&Ui::TfrmSchuldaten::btFGruppen, "FACH-AG", "AG/Gruppen/Projekte"},
    {&Ui::TfrmSchuldaten::btFUnterricht, "FACH-FU", "Förderunterricht"},
    {&Ui::TfrmSchuldaten::btAbschluesse, "ABSCHLUSS", "Schulabschlüsse"},
    {&Ui::TfrmSchuldaten::btGanztagsangebote, "FACH-GTA", "Ganztagsangebote"},
    {&Ui::TfrmSchuldaten::btKurse, "KURS", "Fachleistungskurse"},
    {&Ui::TfrmSchuldaten::btREL, "RELIGION", "Religionen"},
    {&Ui::TfrmSchuldaten::btStaat, "STAAT", "Staaten"},
    {&Ui::TfrmSchuldaten::btProfil, "PROFIL", "Profile"},
    {&Ui::TfrmSchuldaten::btLehrer, "LEHRER", "Klassenlehrer"},
    {&Ui::TfrmSchuldaten::btBetreuer, "BETREUER", "Betreuer"},
    {&Ui::TfrmSchuldaten::btSchulform, "SCHULFORM", "Schulformen"},
};

// The text controls and their QVSchule fields.
struct TextControl {
    // Each pair is used in both directions: Fill copies the field into the edit and WriteBack the
    // edit into the field, so an edit listed here needs no code of its own.
    QLineEdit* Ui::TfrmSchuldaten::*edit;
    QString TQVSchule::*field;
};
const TextControl kTextControls[] = {
    {&Ui::TfrmSchuldaten::edName1, &TQVSchule::Schulname1},
    {&Ui::TfrmSchuldaten::edname2, &TQVSchule::Schulname2},
    {&Ui::TfrmSchuldaten::edName3, &TQVSchule::Schulname3},
    {&Ui::TfrmSchuldaten::edstrasse, &TQVSchule::Strasse},
    {&Ui::TfrmSchuldaten::edPLZ, &TQVSchule::PLZ},
    {&Ui::TfrmSchuldaten::edOrt, &TQVSchule::Ort},
    {&Ui::TfrmSchuldaten::edOrtsteil, &TQVSchule::Ortsteil},
    {&Ui::TfrmSchuldaten::edTelefon, &TQVSchule::Telefon},
    {&Ui::TfrmSchuldaten::edFAx, &TQVSchule::Fax},
    {&Ui::TfrmSchuldaten::edEMail, &TQVSchule::EMail},
    {&Ui::TfrmSchuldaten::edInternet, &TQVSchule::Internet},
    {&Ui::TfrmSchuldaten::edSchulNummer, &TQVSchule::Schulnummer},
    {&Ui::TfrmSchuldaten::edSchultraeger, &TQVSchule::Schultraeger},
    {&Ui::TfrmSchuldaten::edLandkreis, &TQVSchule::Landkreis},
    {&Ui::TfrmSchuldaten::edBezReg, &TQVSchule::Bezirksregierung},
    {&Ui::TfrmSchuldaten::edUnfallverband, &TQVSchule::Unfallverband},
    {&Ui::TfrmSchuldaten::edUnfallverbandMitgliedsNr, &TQVSchule::UnfallverbandMitgliedsNr},
    {&Ui::TfrmSchuldaten::eKontoinhaber, &TQVSchule::KontoInhaber},
    {&Ui::TfrmSchuldaten::eKontoNr, &TQVSchule::KontoNr},
    {&Ui::TfrmSchuldaten::eBLZ, &TQVSchule::KontoBLZ},
    {&Ui::TfrmSchuldaten::eBank, &TQVSchule::KontoBank},
    {&Ui::TfrmSchuldaten::eIBAN, &TQVSchule::KontoIBAN},
    {&Ui::TfrmSchuldaten::eBIC, &TQVSchule::KontoBIC},
    {&Ui::TfrmSchuldaten::edBriefkopfZ1, &TQVSchule::BriefkopfZ1},
    {&Ui::TfrmSchuldaten::edBriefkopfZ2, &TQVSchule::BriefkopfZ2},
    {&Ui::TfrmSchuldaten::edBriefkopfZ3, &TQVSchule::BriefkopfZ3},
    {&Ui::TfrmSchuldaten::edAdresszeile, &TQVSchule::BriefAdresszeile},
};

// The number in the edit, or the fallback when it holds none.
int NumberOr(const QLineEdit& edit, int fallback) {
    // toInt sets ok to false for empty text, letters or a number beyond int, and then the fallback
    // counts: with fallback 13, " 9 " gives 9 and "9a" gives 13.
    bool ok = false;
    const int n = edit.text().trimmed().toInt(&ok);
    return ok ? n : fallback;
}

int CurrentCalendarYear() {
    int year = 0, month = 0, day = 0;
    if (!kxdb::DecodeDate(CurrentClock().Today(), year, month, day)) return 0;
    return year;
}

}  // namespace

const char* const kSchoolReadOnlyNotSaved =
    "Die Datenbank ist schreibgeschützt. Die Schuldaten wurden nicht gespeichert.";

// Only the first four characters of the school year count: "2023/24" with half-year 1 gives
// "TERMINE-2023-1". Two texts with the same start year therefore share one category.
QString TermDatesCategory(const QString& schuljahr, int halbjahr) {
    return QStringLiteral("TERMINE-") + schuljahr.left(4) + QLatin1Char('-') + QString::number(halbjahr);
}

TfrmSchuldaten::TfrmSchuldaten(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmSchuldaten>()) {
    ui_->setupUi(this);
    // Category and caption are copied into each handler, because the loop's strings are gone when
    // the button is clicked.
    for (const ListButton& b : kListButtons) {
        const QString category = QString::fromUtf8(b.category);
        const QString caption = QString::fromUtf8(b.caption);
        connect((*ui_).*b.button, &QPushButton::clicked, this,
                [category, caption] { QVOptions().EditList(category, caption); });
    }
    connect(ui_->btPrintEinstellungen, &QPushButton::clicked, this, [] { QVOptions().PrintSettings(QString()); });
    connect(ui_->cbBundesland, &QComboBox::currentTextChanged, this, [this] { ShowLandName(); });
    connect(ui_->eSchuljahr, &QComboBox::currentIndexChanged, this, [this] { OnPeriodChosen(); });
    connect(ui_->eHalbjahr, &QComboBox::currentIndexChanged, this, [this] { OnPeriodChosen(); });
    connect(ui_->sgTermine, &QTableWidget::itemChanged, this, &TfrmSchuldaten::OnTermCellChanged);
    connect(ui_->btTerminDelete, &QPushButton::clicked, this, &TfrmSchuldaten::ClearCurrentDate);
    connect(ui_->actDatumLoeschen, &QAction::triggered, this, &TfrmSchuldaten::ClearCurrentDate);
    ui_->sgTermine->addAction(ui_->actDatumLoeschen);
    ui_->sgTermine->installEventFilter(this);
    ui_->sgTermine->setColumnWidth(0, 180);
}

TfrmSchuldaten::~TfrmSchuldaten() = default;

void TfrmSchuldaten::ShowLandName() { ui_->lbLand->setText(GetBundeslandName(ui_->cbBundesland->currentText())); }

void TfrmSchuldaten::LoadTermDates(const QString& schuljahr, int halbjahr) {
    // The previous state is put back at the end instead of false, because Fill calls this with the
    // flag already raised and has more controls to set afterwards.
    const bool wasFilling = filling_;
    filling_ = true;
    QTableWidget& grid = *ui_->sgTermine;
    grid.clearContents();
    grid.setRowCount(kTermRowCount);
    const QString category = TermDatesCategory(schuljahr, halbjahr);
    for (int row = 0; row < kTermRowCount; ++row) {
        auto* label = new QTableWidgetItem(QString::fromUtf8(kTermRows[row].label));
        label->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid.setItem(row, 0, label);
        const double date = QVOptions().GetDateTime(category, QString::fromUtf8(kTermRows[row].key), 0);
        auto* cell = new QTableWidgetItem(FormatDateOrEmpty(QString(), date));
        cell->setData(kAcceptedDateRole, date);
        cell->setTextAlignment(Qt::AlignCenter);
        grid.setItem(row, 1, cell);
    }
    filling_ = wasFilling;
}

double TfrmSchuldaten::CellDate(int row) const {
    const QTableWidgetItem* cell = ui_->sgTermine->item(row, 1);
    if (cell == nullptr) return 0.0;
    const QString text = cell->text().trimmed();
    if (text.isEmpty()) return 0.0;
    const double date = ParseQuickDate(text);
    // An unreadable text never replaces the date the cell last held.
    return date > 0 ? date : cell->data(kAcceptedDateRole).toDouble();
}

// Beside the store, this changes QVSchule(): the given period becomes the current one and its date
// fields take the grid's values. The grid must still show the dates of exactly that period,
// otherwise they land under the wrong category.
bool TfrmSchuldaten::StoreTermDates(const QString& schuljahr, int halbjahr) {
    TQVSchule& s = QVSchule();
    s.Schuljahr = schuljahr;
    s.Halbjahr = halbjahr;
    const QString category = TermDatesCategory(schuljahr, halbjahr);
    bool stored = true;
    for (int row = 0; row < kTermRowCount; ++row) {
        const double date = CellDate(row);
        s.*kTermRows[row].field = date;
        // The call stands left of &&, so a failed row does not keep the later ones from being
        // written; one failure still makes the result false.
        stored = QVOptions().SetDateTime(category, QString::fromUtf8(kTermRows[row].key), date) && stored;
    }
    return stored;
}

// Runs on itemChanged, also for the changes made in here, hence the early return on filling_. An
// accepted entry is stored under the role and rewritten in the display format; an empty one is
// accepted as 0, meaning no date.
void TfrmSchuldaten::OnTermCellChanged(QTableWidgetItem* cell) {
    if (filling_ || cell == nullptr || cell->column() != 1) return;
    const int row = cell->row();
    if (row < 0 || row >= kTermRowCount) return;
    const QString text = cell->text().trimmed();
    const double date = text.isEmpty() ? 0.0 : ParseQuickDate(text);
    filling_ = true;
    if (!text.isEmpty() && date <= 0) {
        // Refused: the cell shows the date it held before.
        cell->setText(FormatDateOrEmpty(QString(), cell->data(kAcceptedDateRole).toDouble()));
        filling_ = false;
        Ui().MessageBox(QStringLiteral("\u201E") + text + QStringLiteral("\u201C ist kein gültiges Datum (") +
                            QString::fromUtf8(kTermRows[row].label) +
                            QStringLiteral("). Das bisherige Datum bleibt erhalten."),
                        QVProg != nullptr ? QVProg->ProductName : QString(), UiIcon::Warning);
        return;
    }
    cell->setData(kAcceptedDateRole, date);
    cell->setText(FormatDateOrEmpty(QString(), date));
    filling_ = false;
}

// Only empties the text; the itemChanged signal this raises brings OnTermCellChanged to record 0
// as the accepted date. currentRow is -1 when no cell is current, and then nothing happens.
void TfrmSchuldaten::ClearCurrentDate() {
    QTableWidget& grid = *ui_->sgTermine;
    const int row = grid.currentRow();
    if (row < 0 || row >= kTermRowCount) return;
    if (QTableWidgetItem* cell = grid.item(row, 1)) cell->setText(QString());
}

bool TfrmSchuldaten::SchoolReadOnly() const { return QVProg != nullptr && QVProg->ReadOnly; }

void TfrmSchuldaten::ShowNotSaved() {
    Ui().MessageBox(QString::fromUtf8(kSettingsNotSaved), QVProg != nullptr ? QVProg->ProductName : QString(),
                    UiIcon::Error);
}

// The boxes already show the new period here, while DialogSchuljahr and DialogHalbjahr still name
// the old one. So the dates are stored first, the two members follow and the grid is loaded last.
// Going from half-year 1 to 2 of "2023/24" writes "TERMINE-2023-1" and then shows
// "TERMINE-2023-2".
void TfrmSchuldaten::OnPeriodChosen() {
    if (filling_) return;
    // A read-only school keeps its dates: the grid only shows the other
    // period.
    if (!SchoolReadOnly()) {
        if (!StoreTermDates(DialogSchuljahr, DialogHalbjahr) && QVOptions().IsOpen()) ShowNotSaved();
        // Set even when storing failed, because StoreTermDates has changed the period and dates in
        // QVSchule() all the same.
        periodChanged_ = true;
    }
    if (ui_->eSchuljahr->currentIndex() >= 0) DialogSchuljahr = ui_->eSchuljahr->currentText();
    if (ui_->eHalbjahr->currentIndex() >= 0) DialogHalbjahr = ui_->eHalbjahr->currentIndex() + 1;
    LoadTermDates(DialogSchuljahr, DialogHalbjahr);
}

void TfrmSchuldaten::Fill() {
    // clear, addItems and setCurrentIndex below can emit currentIndexChanged; without the flag
    // OnPeriodChosen would store whatever the grid holds at that moment.
    filling_ = true;
    const TQVSchule& s = QVSchule();
    DialogSchuljahr = s.Schuljahr;
    DialogHalbjahr = s.Halbjahr;
    startSchuljahr_ = s.Schuljahr;
    startHalbjahr_ = s.Halbjahr;
    periodChanged_ = false;

    QStringList years;
    FillSchuljahrList(years, 1999, CurrentCalendarYear() + 3, true);
    ui_->eSchuljahr->clear();
    ui_->eSchuljahr->addItems(years);
    // findText gives -1 for a school year outside the list; the box then shows no selection, while
    // DialogSchuljahr still holds the stored year.
    ui_->eSchuljahr->setCurrentIndex(ui_->eSchuljahr->findText(s.Schuljahr));
    ui_->eHalbjahr->setCurrentIndex(s.Halbjahr >= 1 && s.Halbjahr <= 2 ? s.Halbjahr - 1 : -1);
    LoadTermDates(DialogSchuljahr, DialogHalbjahr);

    for (const TextControl& c : kTextControls) ((*ui_).*c.edit)->setText(s.*c.field);
    ui_->cbBundesland->setCurrentText(s.Bundesland);
    // Called directly because currentTextChanged stays silent when the box already shows the same
    // Bundesland.
    ShowLandName();
    ui_->cbGruppenbezeichnung->setCurrentText(s.Gruppenbezeichnung);
    ui_->cbBriefUnterschrift->setCurrentText(s.BriefUnterschrift);
    ui_->edStufeVon->setText(QString::number(s.StufeVon));
    ui_->edStufeBis->setText(QString::number(s.StufeBis));
    QString postal = s.BriefPostanschrift;
    // Stored with CR LF line ends, edited with LF ones; WriteBack reverses this, so the text
    // survives an unchanged round trip.
    postal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ui_->edPostanschrift->setPlainText(postal);

    // The head of school: "Herr " or "Frau " selects the salutation, the
    // name follows from the sixth character on.
    const QString head = s.LeitungName;
    // "Frau Muster" selects "Frau" and leaves "Muster" in the edit. Any other beginning keeps -1,
    // which selects no salutation and puts the whole text into the edit.
    int salutation = -1;
    if (head.startsWith(QLatin1String("Herr ")))
        salutation = ui_->cbLeitung->findText(QStringLiteral("Herr"));
    else if (head.startsWith(QLatin1String("Frau ")))
        salutation = ui_->cbLeitung->findText(QStringLiteral("Frau"));
    ui_->cbLeitung->setCurrentIndex(salutation);
    ui_->edLeitungName->setText(salutation >= 0 ? head.mid(5) : head);

    const QStringList& captions = ProgramWide().ExtraFieldCaptions;
    QLineEdit* extra[] = {ui_->ZF1, ui_->ZF2, ui_->ZF3, ui_->ZF4, ui_->ZF5, ui_->ZF6};
    for (int i = 0; i < 6; ++i) extra[i]->setText(captions.value(i));

    ui_->edPWAdmin->clear();
    ui_->cbPWAdminEntfernen->setChecked(false);
    filling_ = false;
}

// Needs a preceding Fill, since it compares with the start period kept there. The numbered order
// matters: the period and its dates must be in QVSchule() before the period texts, the report card
// and the save use them.
void TfrmSchuldaten::WriteBack() {
    TQVSchule& s = QVSchule();
    // 1.
    for (const TextControl& c : kTextControls) s.*c.field = ((*ui_).*c.edit)->text();
    s.Bundesland = ui_->cbBundesland->currentText();
    s.Gruppenbezeichnung = ui_->cbGruppenbezeichnung->currentText();
    s.BriefUnterschrift = ui_->cbBriefUnterschrift->currentText();
    QString postal = ui_->edPostanschrift->toPlainText();
    postal.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    s.BriefPostanschrift = postal;
    s.LeitungName = ui_->cbLeitung->currentText() + QLatin1Char(' ') + ui_->edLeitungName->text();
    // Only the possible grades are taken.
    s.StufeVon = std::clamp(NumberOr(*ui_->edStufeVon, 1), TQVSchule::kLowestGrade, TQVSchule::kHighestGrade);
    // The fallback applies before the clamp: an unreadable upper grade becomes 13 and is then
    // brought into the range from kLowestGrade to kHighestGrade like a typed number.
    s.StufeBis = std::clamp(NumberOr(*ui_->edStufeBis, 13), TQVSchule::kLowestGrade, TQVSchule::kHighestGrade);
    // 2. A period other than the one the dialog started with brings its
    // own period texts along; the old period's are not saved into it.
    bool stored = StoreTermDates(DialogSchuljahr, DialogHalbjahr);
    if (s.Schuljahr != startSchuljahr_ || s.Halbjahr != startHalbjahr_) LoadPeriodTexts();
    // 3.
    if (TQVZeugnis* zeugnis = FindQVZeugnis()) {
        zeugnis->Ausstellungsort = s.Ort;
        zeugnis->Ausstellungsdatum = s.Zeugnisausgabe;
        zeugnis->Konferenzdatum = s.Zeugniskonferenz;
    }
    // 4.
    QStringList& captions = ProgramWide().ExtraFieldCaptions;
    const QLineEdit* extra[] = {ui_->ZF1, ui_->ZF2, ui_->ZF3, ui_->ZF4, ui_->ZF5, ui_->ZF6};
    while (captions.size() < 6) captions << QString();
    for (int i = 0; i < 6; ++i) captions[i] = extra[i]->text();
    if (QVProg != nullptr) {
        const QString typed = ui_->edPWAdmin->text();
        // Emptied at once, so the clear text does not stay in the control after it was read.
        ui_->edPWAdmin->clear();
        if (!typed.isEmpty()) {
            try {
                // Hashed once and assigned twice: the hash is salted, so a second call would give
                // a different string for the same password.
                const QString hash = HashPassword(typed);
                QVProg->AdminPassword = hash;
                QVProg->EnteredAdminPassword = hash;
            } catch (const std::exception&) {
                Ui().MessageBox(QStringLiteral("Das Administratorkennwort konnte nicht gesetzt werden."),
                                QVProg->ProductName, UiIcon::Error);
            }
        } else if (ui_->cbPWAdminEntfernen->isChecked() && !QVProg->AdminPassword.isEmpty()) {
            // Reached only with an empty edit, so a typed password wins over the tick; the removal
            // itself waits for the administrator check to succeed.
            if (QVProg->CheckAdminPassword()) {
                // Stays empty until SaveSchoolSettings has written the empty value. If the
                // installation's password were put in before that, the school's row would be left
                // untouched and the removed password would come back with the next load.
                QVProg->AdminPassword.clear();
                QVProg->EnteredAdminPassword.clear();
            }
        }
    }
    // 5. One message for every value that could not be written.
    stored = SaveSchoolSettings() && stored;
    // A school without a password of its own is guarded by the
    // installation's.
    if (QVProg != nullptr && QVProg->AdminPassword.isEmpty())
        QVProg->AdminPassword = QVProg->InstallationAdminPassword;
    // Without an open store (no school, or one whose settings could not be
    // opened, which was said then) there is nothing more to tell.
    if (!stored && QVOptions().IsOpen()) ShowNotSaved();
}

// periodChanged_ is false when no change of period was stored, and QVSchule() then still has its
// start period and dates. Otherwise it may hold a period visited on the way: going from A to B to
// C leaves it at B. The dates are read back from the store, including those saved by the first
// change.
void TfrmSchuldaten::RestoreStartPeriod() {
    if (!periodChanged_) return;
    TQVSchule& s = QVSchule();
    s.Schuljahr = startSchuljahr_;
    s.Halbjahr = startHalbjahr_;
    const QString category = TermDatesCategory(startSchuljahr_, startHalbjahr_);
    for (const TermRow& r : kTermRows) s.*r.field = QVOptions().GetDateTime(category, QString::fromUtf8(r.key), 0);
}

void TfrmSchuldaten::Execute() {
    Fill();
    if (Ui().ExecDialog(*this) != QDialog::Accepted) {
        RestoreStartPeriod();
        return;
    }
    if (SchoolReadOnly()) {
        // Nothing is taken over: the school keeps what it has stored.
        RestoreStartPeriod();
        Ui().MessageBox(QString::fromUtf8(kSchoolReadOnlyNotSaved), QVProg->ProductName, UiIcon::Warning);
        return;
    }
    WriteBack();
}

// Makes Delete and Backspace clear the date without opening the cell editor; returning true keeps
// the key from the table itself.
bool TfrmSchuldaten::eventFilter(QObject* watched, QEvent* event) {
    QTableWidget& grid = *ui_->sgTermine;
    if (watched == &grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            ClearCurrentDate();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ShowSchuldatenDialog(QWidget* parent) {
    TfrmSchuldaten form(parent);
    form.Execute();
}

}  // namespace kx
