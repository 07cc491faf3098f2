#pragma once
// TfrmDSSelect: a print for the current pupil or a serial print for all
// selected pupils (AskSingleOrSerialPrint in records/selection/selection.h
// asks through it).
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfrmDSSelect;
}

namespace kx {

class TfrmDSSelect : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDSSelect(QWidget* parent = nullptr);
    ~TfrmDSSelect() override;
    void Prepare(const QString& title, const QString& pupilName);
    // 1, 0 or -1 for the dialog's result.
    int Choice(int dialogResult) const;
    Ui::TfrmDSSelect* Form() const { return ui_.get(); }

private:
    std::unique_ptr<Ui::TfrmDSSelect> ui_;
};

}  // namespace kx
