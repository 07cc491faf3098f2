#pragma once
// TfrmDSMarkChangeBase: what the three bulk changes of the marked pupils
// have in common (TfrmDSMarkChangeKlasse, TfrmDSMarkAbgang,
// TfrmDSMarkChangeData; RunMarkedChange in records/selection/selection.h
// shows them): "&OK" beeps and asks "Möchten Sie die Daten wirklich bei
// allen markierten Schülern ändern?"; No turns OK into Cancel. Each form's
// logic runs without showing it; Execute shows it through the UI services.
#include <QDialog>
#include <QString>
#include <string>
#include <vector>

class QPushButton;

namespace kx {

class TfrmDSMarkChangeBase : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDSMarkChangeBase(QWidget* parent = nullptr);
    // True on OK after the confirmation.
    bool Execute();
    // The statement of the dialog's values, line by line.
    virtual std::vector<std::string> Statement() const = 0;
    virtual QString SuccessMessage() const = 0;
    virtual QString FailureMessage() const = 0;
    // The OK button's click.
    void OkClicked();

protected:
    // Connects "&OK" and "Abbrechen" (after setupUi).
    void ConnectButtons(QPushButton* ok, QPushButton* cancel);

private:
    bool confirmed_ = false;
};

}  // namespace kx
