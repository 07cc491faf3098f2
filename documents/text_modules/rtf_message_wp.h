#pragma once
// The information-text window: a modal, read-only view of one of the texts
// built into the program (resources below ":/DBDATA/", in the native text
// format or RTF, recognised when loaded) that can be printed.
#include <QDialog>
#include <QString>
#include <memory>

#include "platform/wordproc/wp_document.h"

namespace Ui {
class TfrmQVRTFMessageWP;
}

namespace kx {

class TWPEditor;

class TfrmQVRTFMessageWP : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQVRTFMessageWP(QWidget* parent = nullptr);
    ~TfrmQVRTFMessageWP() override;

    // Shows the text of the resource modally under the product name, " - "
    // and the caption; true when the window closed with OK. Throws
    // std::runtime_error (German message) for a resource that does not
    // exist.
    bool ShowResourceText(const QString& resourceName, const QString& caption);
    // Loads the text without showing the window (the first two steps).
    void LoadResourceText(const QString& resourceName, const QString& caption);

    TWPEditor* Editor() const;
    // Prints the text on the program's current printer (btPrint).
    void btPrintClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Clear();

    std::unique_ptr<Ui::TfrmQVRTFMessageWP> ui_;
    TWPDocument doc_;
};

}  // namespace kx
