#pragma once
// The database password prompt of the engine session: title line, file line,
// text, password edit, "Weiter" (confirms) and "Abbrechen" (Escape).
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmQVPasswordGetDB;
}

namespace kx {

class TfrmQVPasswordGetDB : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQVPasswordGetDB(QWidget* parent = nullptr);
    ~TfrmQVPasswordGetDB() override;

    // Window caption, title line (unchanged when empty) and file line (the
    // file name without its folder); empties the edit and focuses it.
    void Fill(const QString& caption, const QString& title, const QString& fileName);
    // The typed text on "Weiter", else empty.
    QString Collect(int dialogResult) const;
    // Fill, run through the UI services, Collect.
    QString Execute(const QString& caption, const QString& title, const QString& fileName);

private:
    std::unique_ptr<Ui::TfrmQVPasswordGetDB> ui_;
};

}  // namespace kx
