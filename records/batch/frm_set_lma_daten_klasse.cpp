/*
 * Enters textbook-lending data for the pupils of one class. Execute stores the class through Fill
 * and shows the dialog; btExecuteClick then checks the dates, asks the user and collects SetPart,
 * the paid mark and the dates in a TLendingChange. LendingStatements turns that into the
 * statements for RunBatch. changed_ records whether a run succeeded and is the answer of Execute.
 */
#include "records/batch/frm_set_lma_daten_klasse.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/helpers/dates.h"
#include "core/helpers/file_helpers.h"
#include "platform/ui/user_interface.h"
#include "records/batch/batch.h"
#include "records/school_db/dm_data.h"
#include "ui_frm_set_lma_daten_klasse.h"

namespace kx {

using namespace batch;

namespace {

// A whole number typed into an edit, or -1.
int IntegerOrMinusOne(const QString& text) {
    // Empty text, letters and numbers too large for an int all fail in toInt and give -1. A typed
    // "-5" comes back as -5, so callers test for >= 0 instead of comparing with -1.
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
    // The first entry is empty, so the payment stays untouched unless the user picks or types a
    // number.
    ui_->eZahlung->setCurrentIndex(0);
    connect(ui_->eDeleteAll, &QCheckBox::clicked, this, [this] { eDeleteAllClick(); });
    connect(ui_->btExecute, &QPushButton::clicked, this, [this] { btExecuteClick(); });
    connect(ui_->btClose, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmSetLMADatenKlasse::~TfrmSetLMADatenKlasse() = default;

void TfrmSetLMADatenKlasse::Fill(const QString& klasse) {
    // btExecuteClick takes the class from here, both for its question and for the statements; the
    // label is only for display.
    klasse_ = klasse;
    ui_->lbTitel->setText(QStringLiteral("Lernmittelausleihe Klasse ") + klasse);
}

bool TfrmSetLMADatenKlasse::Execute(const QString& klasse) {
    Fill(klasse);
    Ui().ExecDialog(*this);
    return changed_;
}

// Runs when the box is unchecked as well as when it is checked. eZahlung keeps its value, but
// SetPart ignores it while the box is checked.
void TfrmSetLMADatenKlasse::eDeleteAllClick() {
    ui_->eLMEntgelt->clear();
    ui_->eLMPaket->clear();
    ui_->eAlleTeilnahme->setChecked(false);
    ui_->eAlleBezahlt->setChecked(false);
}

std::string TfrmSetLMADatenKlasse::SetPart() const {
    // The delete box overrides every other input of this method. LMAZahlung is not among the
    // columns it resets.
    if (ui_->eDeleteAll->isChecked())
        return "LMATeilnahme=False, LMABezahlt=False, LMAPaket=NULL, LMAEntgelt=Null";
    std::vector<std::string> parts;
    const int z = IntegerOrMinusOne(ui_->eZahlung->currentText());
    // 0 is a real value and is written; only a negative result means that nothing was entered.
    if (z >= 0) parts.push_back("LMAZahlung=" + std::to_string(z));
    if (ui_->eAlleTeilnahme->isChecked()) parts.push_back("LMATeilnahme=True");
    const int p = IntegerOrMinusOne(ui_->eLMPaket->text());
    if (p >= 0) parts.push_back("LMAPaket=" + std::to_string(p));
    const std::optional<std::int64_t> f = ReadLendingFee(ui_->eLMEntgelt->text());
    // The database works out the amount for each pupil: with LMAZahlung 50 the factor is 50*0.01,
    // which is half the fee.
    if (f && *f > -10000) parts.push_back("LMAEntgelt=LMAZahlung*0.01*" + FeeSQLNumber(*f));
    std::string out;
    // The separator goes before every part but the first: payment 50 with participation checked
    // gives "LMAZahlung=50, LMATeilnahme=True".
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
        // The first date that does not parse ends the method before the question is asked, so
        // nothing is written. 0 stays reserved for "no date".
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
    TLendingChange change;
    change.klasse = klasse_;
    change.setPart = SetPart();
    change.allPaid = ui_->eAlleBezahlt->isChecked();
    change.lendingDate = dates[0];
    change.returnDate = dates[1];
    const std::vector<std::vector<std::string>> statements = LendingStatements(change);
    // Without a statement there is nothing to run, and changed_ keeps its value.
    if (statements.empty()) return;
    if (RunBatch(dm_, QY, statements, {ui_->btExecute, ui_->btClose, ui_->gbDaten})) changed_ = true;
}

}  // namespace kx
