#pragma once
// The password prompt for an exchange file that does not open without a key:
// as the database prompt, with its own title, file label and text.
#include <QDialog>
#include <memory>
#include <optional>

namespace Ui {
class TfrmQVPasswordGetSQLite;
}

namespace kx {

class TfrmQVPasswordGetSQLite : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQVPasswordGetSQLite(QWidget* parent = nullptr);
    ~TfrmQVPasswordGetSQLite() override;

    // Window caption, title line (unchanged when empty) and file line (the
    // file name without its folder); empties the edit and focuses it.
    void Fill(const QString& caption, const QString& title, const QString& fileName);
    // The typed text on "Weiter" (whatever it is, also empty), nothing when
    // the prompt was cancelled.
    std::optional<QString> Collect(int dialogResult) const;
    // Fill, run through the UI services, Collect.
    std::optional<QString> Execute(const QString& caption, const QString& title, const QString& fileName);

private:
    std::unique_ptr<Ui::TfrmQVPasswordGetSQLite> ui_;
};

}  // namespace kx
