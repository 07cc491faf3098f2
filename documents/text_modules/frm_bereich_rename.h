#pragma once
// TfrmBereichRename: asks for the new name of a subject area. "Ausführen"
// is enabled exactly when the old name is not "<alle>", the new name is not
// empty and differs from the old one (with case).
#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

namespace Ui {
class TfrmBereichRename;
}

namespace kx {

class TfrmBereichRename : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBereichRename(QWidget* parent = nullptr);
    ~TfrmBereichRename() override;

    // The choices (the library's subject areas) and the old name shown.
    void Fill(const QStringList& areas, const QString& oldName);
    // Whether a rename from old to new may be confirmed.
    static bool CanRename(const QString& oldName, const QString& newName);
    // Shows the dialog; true with both names trimmed when confirmed.
    bool Execute(QString& oldName, QString& newName);

private:
    void UpdateButton();

    std::unique_ptr<Ui::TfrmBereichRename> ui_;
};

}  // namespace kx
