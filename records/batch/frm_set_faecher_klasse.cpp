/*
 * Writes one set of subject codes to the pupils of a class in a single batch run. The constructor
 * binds the query to the school database, fills the class and religion choosers and wires the
 * buttons; the picker buttons put codes into the edits. btExecuteClick turns the edits into
 * assignments through SetParts, asks the user, has SubjectsStatement build the statement and hands
 * it to RunBatch. A run that succeeds sets changed_, which Execute returns once the modal dialog
 * is closed.
 */
#include "records/batch/frm_set_faecher_klasse.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <utility>
#include <vector>

#include "core/domain/faecher.h"
#include "core/domain/statistik.h"
#include "platform/text/sql_literal.h"
#include "platform/ui/user_interface.h"
#include "records/batch/batch.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_set_faecher_klasse.h"

namespace kx {

using namespace batch;

TfrmSetFaecherKlasse::TfrmSetFaecherKlasse(TdmData& dm, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmSetFaecherKlasse>()), dm_(dm) {
    ui_->setupUi(this);
    BindQuery(QY, dm_, SchoolDatabaseName(dm_));
    setWindowTitle(QStringLiteral(" Schüler - ") + ProgramDatabaseName(dm_));
    FillClassChooser(dm_, *ui_->cbKlassen, *ui_->lbKlassen);
    dm_.LoadReligionenList();
    ui_->cbReligion->clear();
    // This entry has to stay at index 0, because btExecuteClick restricts the batch to one
    // religion only for an index above 0.
    ui_->cbReligion->addItem(kBatchAll);
    ui_->cbReligion->addItems(ReligionenList);
    ui_->cbReligion->setCurrentIndex(0);
    ui_->cbRelikurs->clear();
    ui_->cbRelikurs->addItems({QStringLiteral("EV"), QStringLiteral("RK"), QStringLiteral("IS"),
                               QStringLiteral("SO"), QStringLiteral("O")});
    // Filling the box selects its first entry. Without this reset "EV" would be assigned to the
    // whole class although nobody chose it.
    ui_->cbRelikurs->setCurrentIndex(-1);
    ui_->cbRelikurs->setEditText(QString());
    // The signals are connected only after the choosers are filled, so the button stays disabled
    // until one of the two choosers changes its index.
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

// Defined here because the unique_ptr needs the complete Ui class to delete it, and the header
// only declares that class.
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
        // An edit holding only blanks also ends up here, and its column keeps its value in the
        // database.
        if (text.isEmpty()) continue;
        if (!parts.empty()) parts += ",";
        // With "D" in ePF and "0" in eWF the result is PF= with the quoted D, then ",WF=NULL".
        // Only the exact text "0" clears a column; "00" is written as text.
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
    // 4. the statement; the first religion entry is "<alle>"
    std::optional<QString> religion;
    if (ui_->cbReligion->currentIndex() > 0) religion = ui_->cbReligion->currentText();
    const std::vector<std::string> lines = SubjectsStatement(parts, klasse, religion);
    // changed_ is only ever raised, so a later run that fails does not take back an earlier
    // success.
    if (RunBatch(dm_, QY, {lines}, {ui_->btExecute, ui_->btClose, ui_->gbDaten})) changed_ = true;
}

void TfrmSetFaecherKlasse::PickCodes(const QString& section, QLineEdit& edit) {
    const TQVFaecher* list = CodeList(section);
    // Stands in when CodeList returns null, so SelectFromList gets a list of the right section in
    // either case.
    const TQVFaecher empty(section);
    const QString answer = TQVFaecher::SelectFromList(list != nullptr ? *list : empty, edit.text(), false);
    // A list without entries has nothing to choose: the edit keeps its text.
    if (answer == u"{EMPTY}") return;
    // An empty answer is written too; SetParts then leaves the column out.
    edit.setText(answer);
}

void TfrmSetFaecherKlasse::btPFClick() { PickCodes(QStringLiteral("F-PF"), *ui_->ePF); }
void TfrmSetFaecherKlasse::btWPFClick() { PickCodes(QStringLiteral("F-WPF"), *ui_->eWPF); }
void TfrmSetFaecherKlasse::btWFClick() { PickCodes(QStringLiteral("F-WF"), *ui_->eWF); }
void TfrmSetFaecherKlasse::btAGClick() { PickCodes(QStringLiteral("F-AG"), *ui_->eAG); }
void TfrmSetFaecherKlasse::btFUClick() { PickCodes(QStringLiteral("F-FU"), *ui_->eFU); }
// The languages have their own selection, which is given an empty string where PickCodes passes
// the edit's text.
void TfrmSetFaecherKlasse::btFSClick() { ui_->eFS->setText(QVStatistik().SelectFremdsprachen(QString())); }

}  // namespace kx
