#pragma once
// The small dialog of the newcomer and leaver lists: the list's title, a
// period ("von  Datum", "bis  Datum") and a school chosen from the leavers'
// next schools or typed.
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfrmDateSelect;
}

namespace kx {

class TfrmDateSelect : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDateSelect(QWidget* parent = nullptr);
    ~TfrmDateSelect() override;

    // Set before Execute, read after it.
    QString Titel;
    double DatumVon = 0;
    double DatumBis = 0;
    QString Schule;  // empty: any school

    // Shows Titel, the period and the school (the pick list of the leavers'
    // next schools loaded), runs the dialog; on OK takes the dates and the
    // school into the fields and returns true, otherwise leaves them and
    // returns false.
    bool Execute();
    // The caption of the school label ("von Schule", "nach Schule").
    void SetSchoolLabel(const QString& caption);

    Ui::TfrmDateSelect* Form() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::TfrmDateSelect> ui_;
};

}  // namespace kx
