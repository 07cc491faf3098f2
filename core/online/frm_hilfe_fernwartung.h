#pragma once
// TfrmHilfeFernwartung: the remote-support window. The product and version,
// the contact of the school settings HILFE, the maker's remote-support page
// and printing the settings.
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmHilfeFernwartung;
}  // namespace Ui

namespace kx {

class TQVProg;

extern const char* const kRemoteSupportReadOnly;
extern const char* const kRemoteSupportNotSaved;

class TfrmHilfeFernwartung : public QDialog {
    Q_OBJECT
public:
    explicit TfrmHilfeFernwartung(TQVProg& prog, QWidget* parent = nullptr);
    ~TfrmHilfeFernwartung() override;

    // Shows the contact of the school settings HILFE; closed with
    // "Schliessen" the changed edits are written back. True then. A
    // read-only school keeps its contact (kRemoteSupportReadOnly); a value
    // that cannot be written gives one message (kRemoteSupportNotSaved).
    bool Execute();

private:
    std::unique_ptr<Ui::TfrmHilfeFernwartung> ui_;
    TQVProg& prog_;
};

}  // namespace kx
