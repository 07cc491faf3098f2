#pragma once
// TfrmImportMessage: the result dialog of an import ("Hinweis"): the
// message above, the protocol lines in a list below, one OK button.
#include <QDialog>
#include <QStringList>
#include <memory>

namespace Ui {
class TfrmImportMessage;
}

namespace kx {

class TfrmImportMessage : public QDialog {
    Q_OBJECT
public:
    explicit TfrmImportMessage(QWidget* parent = nullptr);
    ~TfrmImportMessage() override;

    // Fills the message and the protocol.
    void Fill(const QString& message, const QStringList& protocol);
    // Shows the dialog modally.
    void Execute();
    // Fill and Execute on a new dialog.
    static void Show(const QString& message, const QStringList& protocol, QWidget* parent = nullptr);

private:
    std::unique_ptr<Ui::TfrmImportMessage> ui_;
};

}  // namespace kx
