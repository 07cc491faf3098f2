#pragma once
// The new-entry dialog: the details of a document being filed in the pupil
// file (title, date, category, editor, status). The caller fills the pupil
// line, the document line and the title; OK is enabled only while the
// title is not empty.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

namespace Ui {
class TfrmAkteEintrag;
}

namespace kx {

class TfrmAkteEintrag : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAkteEintrag(QWidget* parent = nullptr);
    ~TfrmAkteEintrag() override;

    // Caption " " + product name, heading fileTitle + "  - Neueintrag", date
    // today, the lists with nothing chosen, status "0".
    void Fill(const QString& productName, const QString& fileTitle, const QStringList& categories,
              const QStringList& editors);
    void SetPupilLine(const QString& text);
    void SetDocumentLine(const QString& text);
    void SetTitleText(const QString& text);

    // Runs the dialog; true on OK. On Cancel the title is cleared.
    bool Execute();

    QString TitleText() const;
    double Date() const;  // date-time value of the chosen day
    QString Category() const;
    QString Editor() const;
    int Status() const;

    // "Hilfe": how categories help.
    void btHilfeClick();

private:
    void UpdateOk();
    std::unique_ptr<Ui::TfrmAkteEintrag> ui_;
    QString productName_;
};

}  // namespace kx
