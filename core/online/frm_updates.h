#pragma once
// TfrmUpdates: the update window. The installed version, the update check,
// the form download window, installing a form collection from a file and the
// forms folder (work in core/online/online.h).
#include <QDialog>
#include <functional>
#include <memory>

namespace Ui {
class TfrmUpdates;
}  // namespace Ui

namespace kx {

class TQVProg;

class TfrmUpdates : public QDialog {
    Q_OBJECT
public:
    // backupBeforeUpdate: backs the open school up before an update check
    // (may be empty).
    TfrmUpdates(TQVProg& prog, std::function<void()> backupBeforeUpdate, QWidget* parent = nullptr);
    ~TfrmUpdates() override;

    // Caption and version line; modal; true when closed with " Schließen".
    bool Execute();

private:
    std::unique_ptr<Ui::TfrmUpdates> ui_;
    TQVProg& prog_;
    std::function<void()> backupBeforeUpdate_;
};

}  // namespace kx
