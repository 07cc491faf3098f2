#pragma once
// The prompt for a note's date: "Datum (TT.MM.JJJJ)", preset with the
// cell's date.
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfrmNotizDatum;
}

namespace kx {

class TfrmNotizDatum : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNotizDatum(QWidget* parent = nullptr);
    ~TfrmNotizDatum() override;

    // The typed text after OK; empty when cancelled.
    QString Ask(const QString& preset);

private:
    std::unique_ptr<Ui::TfrmNotizDatum> ui_;
};

}  // namespace kx
