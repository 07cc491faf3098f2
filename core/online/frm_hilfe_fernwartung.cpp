#include "core/online/frm_hilfe_fernwartung.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <utility>

#include "core/online/online.h"
#include "core/program/qvprog.h"
#include "core/settings/qvoptions.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_hilfe_fernwartung.h"

namespace kx {

namespace {

const QString kHelpCategory = QStringLiteral("HILFE");

}  // namespace

const char* const kRemoteSupportReadOnly =
    "Die Datenbank ist schreibgeschützt. Die Angaben zur Fernwartung wurden nicht gespeichert.";
const char* const kRemoteSupportNotSaved =
    "Die Angaben zur Fernwartung konnten nicht gespeichert werden. Die Einstellungstabelle ist "
    "schreibgeschützt, wird gerade an einem anderen Arbeitsplatz bearbeitet oder ist beschädigt.";

TfrmHilfeFernwartung::TfrmHilfeFernwartung(TQVProg& prog, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmHilfeFernwartung>()), prog_(prog) {
    ui_->setupUi(this);
    connect(ui_->btHerunterladen, &QPushButton::clicked, this, [this] {
        const QString address = RemoteSupportAddress(prog_);
        if (address.isEmpty())
            Ui().MessageBox(NoHelpAddressText(prog_), prog_.ProductName, UiIcon::Information);
        else
            prog_.OpenUrl(address);
    });
    connect(ui_->btDrucken, &QPushButton::clicked, this, [] { QVOptions().PrintSettings(QString()); });
    connect(ui_->btSchliessen, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmHilfeFernwartung::~TfrmHilfeFernwartung() = default;

bool TfrmHilfeFernwartung::Execute() {
    ui_->lbProgramm->setText(prog_.ProductName);
    ui_->lbVersion->setText(QStringLiteral("Version  ") + prog_.ProductVersion);
    const std::pair<QLineEdit*, QString> fields[] = {{ui_->edBetreuer, QStringLiteral("Betreuer")},
                                                     {ui_->edTelefon, QStringLiteral("Telefon")},
                                                     {ui_->edEMail, QStringLiteral("E-Mail")},
                                                     {ui_->edServiceNr, QStringLiteral("Service-Nr")}};
    QStringList shown;
    for (const auto& [edit, key] : fields) {
        edit->setText(QVOptions().GetString(kHelpCategory, key, QString()));
        shown << edit->text();
    }
    if (Ui().ExecDialog(*this) != QDialog::Accepted) return false;
    QStringList typed;
    for (const auto& [edit, key] : fields) typed << edit->text();
    if (typed == shown) return true;  // nothing to store
    if (prog_.ReadOnly) {
        // A read-only school keeps what it has stored.
        Ui().MessageBox(QString::fromUtf8(kRemoteSupportReadOnly), prog_.ProductName, UiIcon::Warning);
        return true;
    }
    bool stored = true;
    for (const auto& [edit, key] : fields) stored = QVOptions().SetString(kHelpCategory, key, edit->text()) && stored;
    if (!stored) Ui().MessageBox(QString::fromUtf8(kRemoteSupportNotSaved), prog_.ProductName, UiIcon::Error);
    return true;
}

}  // namespace kx
