#pragma once
// TfrmDatenCheck: a walk over the pupil table (current filter and order)
// that posts every record again and brings each photo to the passport
// format, with a report line per record.
#include <QDialog>
#include <QStringList>
#include <memory>

namespace Ui {
class TfrmDatenCheck;
}

namespace kx {

class TdmData;

class TfrmDatenCheck : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDatenCheck(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmDatenCheck() override;

    // Shows the dialog modally; true when a check ran.
    bool Execute();

    // " Prüfung starten".
    void btStartClick();
    // The report lines of the last run.
    QStringList Report() const;

private:
    std::unique_ptr<Ui::TfrmDatenCheck> ui_;
    TdmData& dm_;
    bool ran_ = false;
};

}  // namespace kx
