/*
 * Runs the dialog that collects the details of a new pupil file entry; it stores nothing itself.
 * The caller uses Fill and the setters, then Execute, and reads the getters afterwards. The title
 * controls the dialog: each change of its text passes through UpdateOk, and cancelling empties it.
 */
#include "documents/pupil_file/frm_akte_eintrag.h"

#include <QPushButton>

#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_akte_eintrag.h"

namespace kx {

namespace {

QDate DayOfValue(double value) {
    int y = 0, m = 0, d = 0;
    kxplatform::DecodeDate(value, y, m, d);
    return QDate(y, m, d);
}

void FillChooser(QComboBox* box, const QStringList& items) {
    box->clear();
    box->addItems(items);
    // Adding items to an empty box selects the first one, so the selection is taken back;
    // otherwise an untouched field would return a category or editor nobody chose.
    box->setCurrentIndex(-1);
    box->setEditText(QString());
}

}  // namespace

TfrmAkteEintrag::TfrmAkteEintrag(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TfrmAkteEintrag>()) {
    ui_->setupUi(this);
    connect(ui_->edTitel, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
    connect(ui_->btOK, &QPushButton::clicked, this, [this] {
        // Checks the title again, trimmed, so that a title of blanks cannot be accepted.
        if (!TitleText().isEmpty()) accept();
    });
    connect(ui_->btAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->btHilfe, &QPushButton::clicked, this, [this] { btHilfeClick(); });
    UpdateOk();
}

// Defined here because the unique_ptr needs the complete Ui class to delete it, and the header
// only declares that class.
TfrmAkteEintrag::~TfrmAkteEintrag() = default;

// Leaves the title, pupil line and document line as they are; the caller sets those separately.
void TfrmAkteEintrag::Fill(const QString& productName, const QString& fileTitle, const QStringList& categories,
                           const QStringList& editors) {
    // Kept for the help box, whose title stays empty until Fill has run.
    productName_ = productName;
    setWindowTitle(QStringLiteral(" ") + productName + QStringLiteral(" - Eintrag in Schülerakte"));
    ui_->lbUeberschrift->setText(fileTitle + QStringLiteral("  - Neueintrag"));
    ui_->dtDatum->setDate(DayOfValue(CurrentClock().Today()));
    FillChooser(ui_->cbKategorie, categories);
    FillChooser(ui_->cbBearbeiter, editors);
    ui_->cbStatus->setCurrentIndex(0);
    ui_->edTitel->setFocus();
}

void TfrmAkteEintrag::SetPupilLine(const QString& text) { ui_->lbSchueler->setText(text); }
void TfrmAkteEintrag::SetDocumentLine(const QString& text) { ui_->lbDokument->setText(text); }
void TfrmAkteEintrag::SetTitleText(const QString& text) { ui_->edTitel->setText(text); }

bool TfrmAkteEintrag::Execute() {
    const bool ok = Ui().ExecDialog(*this) == QDialog::Accepted;
    // Clearing also disables OK through textChanged. The other fields keep their values after a
    // cancel, so an empty TitleText is the sign to go by.
    if (!ok) ui_->edTitel->clear();
    return ok;
}

QString TfrmAkteEintrag::TitleText() const { return ui_->edTitel->text().trimmed(); }

double TfrmAkteEintrag::Date() const {
    const QDate d = ui_->dtDatum->date();
    return kxplatform::EncodeDate(d.year(), d.month(), d.day());
}

QString TfrmAkteEintrag::Category() const { return ui_->cbKategorie->currentText().trimmed(); }
QString TfrmAkteEintrag::Editor() const { return ui_->cbBearbeiter->currentText().trimmed(); }
// The result stays within 0 to 4: text that is no number gives 0, and "7" gives 4.
int TfrmAkteEintrag::Status() const { return qBound(0, ui_->cbStatus->currentText().toInt(), 4); }

void TfrmAkteEintrag::btHilfeClick() {
    TaskDialogSpec spec;
    spec.title = productName_;
    spec.instruction = QStringLiteral("Dokumente in Kategorie einteilen");
    spec.content = QStringLiteral(
        "Wenn Sie die eingetragenen Dokumente einer <b>Kategorie</b> zuordnen, können Sie später in der "
        "Dokumentenverwaltung alle gleichartigen Dokumente einer Kategorie sehr einfach herausfiltern.<br><br>"
        "Wählen Sie eine vorhandene Kategorie aus der Liste aus oder tragen Sie einfach den Namen einer neuen "
        "Kategorie von Hand in das Feld ein.");
    spec.icon = UiIcon::Information;
    spec.commonButtons = ubOk;
    Ui().TaskDialog(spec);
}

void TfrmAkteEintrag::UpdateOk() { ui_->btOK->setEnabled(!TitleText().isEmpty()); }

}  // namespace kx
