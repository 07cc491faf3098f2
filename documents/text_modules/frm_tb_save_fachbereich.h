#pragma once
// TfrmTBSaveFachbereich: chooses the modules of an export (subject area,
// rating, marked only) and, through " Speichern", the target file.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

namespace Ui {
class TfrmTBSaveFachbereich;
}

namespace kx {

struct TextModuleExportChoice {
    QString fachbereich;  // "<alle>" for all
    int wertung = 0;      // 0 for "<alle>"
    bool markedOnly = false;
    QString path;
};

class TfrmTBSaveFachbereich : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTBSaveFachbereich(QWidget* parent = nullptr);
    ~TfrmTBSaveFachbereich() override;

    // The subject areas offered after "<alle>", and the one selected (else
    // "<alle>").
    void Fill(const QStringList& areas, const QString& area);
    // Shows the dialog; true with the choice when a file was chosen.
    bool Execute(TextModuleExportChoice& choice);

private:
    void btnOKClick();

    std::unique_ptr<Ui::TfrmTBSaveFachbereich> ui_;
    QString path_;
};

}  // namespace kx
