#pragma once
// The program information dialog: the application's icon, title, version
// line (" (P)" after it in a portable installation), the maker's web address
// as a clickable label, the maker and the legal line, and "&OK".
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmQVPInfoFRM;
}

namespace kx {

class TfrmQVPInfoFRM : public QDialog {
    Q_OBJECT
public:
    // The maker's web page behind the address label.
    static const QString kWebAddress;

    explicit TfrmQVPInfoFRM(QWidget* parent = nullptr);
    ~TfrmQVPInfoFRM() override;

    struct Content {
        QString title;        // empty: the product name
        QString productName;
        QString productVersion;
        bool portable = false;
        QString copyright;
    };
    void Fill(const Content& content);
    // Fill, then run through the UI services.
    void Execute(const Content& content);
    // What a click on the address label does: colours it red and opens the
    // page with the desktop.
    void WebLabelClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TfrmQVPInfoFRM> ui_;
};

}  // namespace kx
