#pragma once
// The password prompt for an exchange file that does not open without a key:
// as the database prompt, with its own title, file label and text.
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmQVPasswordGetSQLite;
}

namespace kx {

// What the prompt answers when it was cancelled.
inline const QString kSQLiteCancelled = QStringLiteral("***Cancel***");

class TfrmQVPasswordGetSQLite : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQVPasswordGetSQLite(QWidget* parent = nullptr);
    ~TfrmQVPasswordGetSQLite() override;

    // Window caption, title line (unchanged when empty) and file line (the
    // file name without its folder); empties the edit and focuses it.
    void Fill(const QString& caption, const QString& title, const QString& fileName);
    // The typed text on "Weiter", else "***Cancel***".
    QString Collect(int dialogResult) const;
    // Fill, run through the UI services, Collect.
    QString Execute(const QString& caption, const QString& title, const QString& fileName);

private:
    std::unique_ptr<Ui::TfrmQVPasswordGetSQLite> ui_;
};

}  // namespace kx
