#include "core/online/frm_updates.h"

#include <QPushButton>
#include <utility>

#include "core/online/frm_download_formulare.h"
#include "core/online/online.h"
#include "core/program/qvprog.h"
#include "platform/ui/user_interface.h"
#include "ui_frm_updates.h"

namespace kx {

TfrmUpdates::TfrmUpdates(TQVProg& prog, std::function<void()> backupBeforeUpdate, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TfrmUpdates>()),
      prog_(prog),
      backupBeforeUpdate_(std::move(backupBeforeUpdate)) {
    ui_->setupUi(this);
    // No close box of its own: " Schließen" ends the window.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) & ~Qt::WindowCloseButtonHint);
    connect(ui_->btUpdate, &QPushButton::clicked, this, [this] { CheckForUpdates(prog_, backupBeforeUpdate_); });
    connect(ui_->btDownload, &QPushButton::clicked, this, [this] {
        TfrmDownloadFormulare form(prog_, this);
        form.Execute();
    });
    connect(ui_->btOeffnen, &QPushButton::clicked, this, [this] { InstallFormCollectionFromFile(prog_); });
    connect(ui_->btFormularordner, &QPushButton::clicked, this, [this] { OpenFormsFolderGated(prog_); });
    connect(ui_->btSchliessen, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmUpdates::~TfrmUpdates() = default;

bool TfrmUpdates::Execute() {
    setWindowTitle(QStringLiteral(" ") + prog_.ProductName + QStringLiteral(" - Updates"));
    ui_->lbVersion->setText(QStringLiteral("Installierte Version:    ") + prog_.ProductVersion);
    return Ui().ExecDialog(*this) == QDialog::Accepted;
}

}  // namespace kx
