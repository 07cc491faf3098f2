/*
 * Finds one pupil while the user types, by number or by the beginning of a name. Each edit runs
 * UpdateResult, which reopens QYAuswahl with a statement chosen by the input; the table shows its
 * rows through model_, and the first hit is selected at once. ShowSelection and ClearSelection
 * change selectedId_, the two labels and the OK button together, so OK is enabled only while a
 * pupil is selected. Execute returns the selected ID, or -1 when the dialog was not accepted.
 */
#include "records/selection/frm_suchen_schueler.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <exception>

#include "core/program/qvprog.h"
#include "platform/qtbridge/dataset_table_model.h"
#include "platform/dataset/db_variant.h"
#include "platform/text/cp1252_codec.h"
#include "platform/ui/user_interface.h"
#include "records/selection/selection.h"
#include "ui_frm_suchen_schueler.h"

namespace kx {

namespace {

const QString kHintName = QStringLiteral("&Namen oder Schüler-Nr. (SNR) eingeben.");
const QString kHintFirstName = QStringLiteral("&Vornamen oder Schüler-Nr. (SNR) eingeben.");

QString FieldText(kxdb::TKXDBQuery& q, const char* name) { return Cp1252ToQString(q.FieldByName(name).AsString()); }

}  // namespace

TfrmSuchenSchueler::TfrmSuchenSchueler(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmSuchenSchueler>()) {
    ui_->setupUi(this);
    // The hint names the search field (Alt+N, or Alt+V for first names).
    ui_->lbHinweis->setText(kHintName);
    ui_->lbHinweis->setBuddy(ui_->edSuchName);
    QYAuswahl.SetName("QYAuswahl");
    dsAuswahl_.SetDataSet(&QYAuswahl);
    model_ = std::make_unique<kxplatform::TDataSetTableModel>(dsAuswahl_);
    model_->SetTextDecoder([](const std::string& bytes) { return Cp1252ToQString(bytes); });
    ui_->dgBenutzer->setModel(model_.get());
    ui_->dgBenutzer->verticalHeader()->setDefaultSectionSize(25);
    ui_->dgBenutzer->verticalHeader()->hide();
    ui_->dgBenutzer->horizontalHeader()->setStretchLastSection(true);
    ui_->dgBenutzer->hide();
    // Only the column Eintrag is shown.
    connect(model_.get(), &QAbstractItemModel::modelReset, this, [this] {
        const int shown = model_->ColumnOfField("Eintrag");
        for (int c = 0; c < model_->columnCount(); ++c) ui_->dgBenutzer->setColumnHidden(c, c != shown);
    });
    // textEdited fires for typing and not for the clear() in Execute, so no search runs before the
    // dialog is shown.
    connect(ui_->edSuchName, &QLineEdit::textEdited, this, [this] { UpdateResult(); });
    connect(ui_->btVorname, &QPushButton::clicked, this, [this] { ToggleNameMode(); });
    connect(ui_->dgBenutzer, &QTableView::clicked, this, [this](const QModelIndex& i) { ChooseRow(i.row()); });
    connect(ui_->dgBenutzer, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { RowDoubleClicked(i.row()); });
    connect(ui_->btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->btAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
    ui_->edSuchName->installEventFilter(this);
}

TfrmSuchenSchueler::~TfrmSuchenSchueler() {
    // The model reads from the query through dsAuswahl_, so it is destroyed before the query is
    // closed.
    model_.reset();
    try {
        QYAuswahl.Close();
    } catch (const std::exception&) {
    }
}

int TfrmSuchenSchueler::Execute() {
    try {
        QYAuswahl.Close();
    } catch (const std::exception&) {
    }
    if (QVProg != nullptr) {
        QYAuswahl.SetSessionName(QStringToCp1252(QVProg->SessionName));
        QYAuswahl.SetDatabaseName(QStringToCp1252(QVProg->EngineDatabaseName));
    }
    ui_->edSuchName->clear();
    // Drops the pupil of an earlier run, so OK stays disabled until a new search finds someone.
    ClearSelection();
    ui_->dgBenutzer->hide();
    ui_->edSuchName->setFocus();
    const int result = Ui().ExecDialog(*this);
    // Closing the dialog closes the query.
    try {
        QYAuswahl.Close();
    } catch (const std::exception&) {
    }
    if (result != QDialog::Accepted) return -1;
    // The ID was copied into selectedId_ when the pupil was chosen, so it is still there after the
    // query is closed.
    return selectedId_;
}

void TfrmSuchenSchueler::ClearSelection() {
    selectedId_ = -1;
    ui_->lbAuswahlSID->clear();
    ui_->lbAuswahlName->clear();
    ui_->btOK->setEnabled(false);
}

// The ID and number come from the caller, but name and class are read from the current record, so
// the query must already stand on that pupil.
void TfrmSuchenSchueler::ShowSelection(int id, const QString& snr) {
    selectedId_ = id;
    ui_->lbAuswahlSID->setText(snr.isEmpty() ? QString() : QStringLiteral("SNR ") + snr);
    ui_->lbAuswahlName->setText(FieldText(QYAuswahl, "Name") + QStringLiteral(", ") + FieldText(QYAuswahl, "Vorname") +
                                QStringLiteral("  ") + FieldText(QYAuswahl, "Klasse"));
    ui_->btOK->setEnabled(true);
}

void TfrmSuchenSchueler::UpdateResult() {
    // 1.
    const QString s = ui_->edSuchName->text().trimmed().toLower();
    bool isNumber = false;
    // toInt accepts the text only as a whole: "123" gives n = 123, while "12a" and an empty text
    // end with n = -1. "-5" gives n = -5. A negative n means a search by name.
    int n = s.isEmpty() ? -1 : s.toInt(&isNumber);
    if (!isNumber) n = -1;
    // 3.
    ClearSelection();
    ui_->dgBenutzer->hide();
    try {
        QYAuswahl.Close();
    } catch (const std::exception&) {
    }
    // 2. and 4.
    const std::string sql = SearchPupilStatement(n >= 0, byFirstName_);
    // 5. - 6.
    try {
        QYAuswahl.SetSQL(sql);
        // A statement need not contain both parameters, so each one is filled only if it is found.
        if (kxdb::TKXDBParam* p = QYAuswahl.Params().FindParam("ID")) p->SetAsInteger(n);
        // The text is already trimmed and in lower case, and the percent sign makes it a prefix
        // pattern: " Mei" is sent as "mei%".
        if (kxdb::TKXDBParam* p = QYAuswahl.Params().FindParam("SuchName"))
            p->SetAsString(QStringToCp1252(s + QStringLiteral("%")));
        QYAuswahl.Open();
    } catch (const std::exception&) {
        // A failed Open leaves the query closed, so the check below returns with the table hidden
        // and nothing selected.
        try {
            QYAuswahl.Close();
        } catch (const std::exception&) {
        }
    }
    // 7. - 8.
    if (!QYAuswahl.Active() || s.isEmpty()) return;
    QYAuswahl.First();
    if (QYAuswahl.Eof()) return;
    // The table was hidden before the search and comes back only when there is at least one row.
    ui_->dgBenutzer->show();
    model_->SetCurrentRow(0);
    const int id = QYAuswahl.FieldByName("ID").AsInteger();
    if (id >= 0) ShowSelection(id, FieldText(QYAuswahl, "SNR"));
}

void TfrmSuchenSchueler::ToggleNameMode() {
    byFirstName_ = !byFirstName_;
    ui_->btVorname->setText(byFirstName_ ? QStringLiteral("VN") : QStringLiteral("N"));
    ui_->lbHinweis->setText(byFirstName_ ? kHintFirstName : kHintName);
    ui_->edSuchName->setFocus();
    // Switching the mode does not edit the text, so no textEdited signal comes and the search has
    // to be started here.
    UpdateResult();
}

void TfrmSuchenSchueler::ChooseRow(int row) {
    if (!QYAuswahl.Active() || row < 0 || row >= model_->rowCount()) return;
    // FieldByName reads the current record, so the clicked row must be made current before the ID
    // is read.
    model_->SetCurrentRow(row);
    const int id = QYAuswahl.FieldByName("ID").AsInteger();
    if (id < 0) {
        ClearSelection();
        return;
    }
    // An ID of 0 can be chosen but is shown without a number, because ShowSelection leaves the
    // label empty for an empty snr.
    ShowSelection(id, id == 0 ? QString() : QString::number(id));
}

void TfrmSuchenSchueler::RowDoubleClicked(int row) {
    ChooseRow(row);
    // ChooseRow disables OK for a row with a negative ID; the dialog then stays open.
    if (!ui_->btOK->isHidden() && ui_->btOK->isEnabled()) accept();
}

// The model loads its rows in portions, so all of them are fetched first; otherwise rowCount would
// cover only those loaded so far.
QStringList TfrmSuchenSchueler::Entries() const {
    QStringList out;
    if (!QYAuswahl.Active()) return out;
    while (model_->canFetchMore({})) model_->fetchMore({});
    const int column = model_->ColumnOfField("Eintrag");
    for (int r = 0; r < model_->rowCount(); ++r) out << model_->index(r, column).data().toString();
    return out;
}

// accept and reject both end here, so the query is closed for OK, Cancel and Escape alike.
// selectedId_ is left alone because Execute reads it afterwards.
void TfrmSuchenSchueler::done(int result) {
    try {
        QYAuswahl.Close();
    } catch (const std::exception&) {
    }
    QDialog::done(result);
}

bool TfrmSuchenSchueler::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->edSuchName && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter in an empty field is not handled here and goes on to the default handling.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !ui_->edSuchName->text().isEmpty()) {
            const QModelIndex current = ui_->dgBenutzer->currentIndex();
            // A current cell in the table wins; without one, the model's current row is taken,
            // which UpdateResult set to 0 after a hit.
            ChooseRow(current.isValid() ? current.row() : model_->CurrentRow());
            if (ui_->btOK->isEnabled()) accept();
            // The key is consumed even when nothing is selected, so Enter without a hit leaves the
            // dialog open.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kx
