#pragma once
// The administrator and program-start password prompt: title line, text,
// a password edit and "&OK"; there is no cancel button, closing the window
// counts as not confirmed.
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmQVGetKennwort;
}

namespace kx {

class TfrmQVGetKennwort : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQVGetKennwort(QWidget* parent = nullptr);
    ~TfrmQVGetKennwort() override;

    // Sets the title line; a text that is not empty replaces the form's own
    // text; empties the edit and gives it the focus.
    void Fill(const QString& title, const QString& text);
    // The typed text when confirmed with OK, else empty.
    QString Collect(int dialogResult) const;
    // Fill, run through the UI services, Collect.
    QString Execute(const QString& title, const QString& text);

private:
    std::unique_ptr<Ui::TfrmQVGetKennwort> ui_;
};

}  // namespace kx
