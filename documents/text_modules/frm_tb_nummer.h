#pragma once
// TfrmTBNummer: text-module codes typed by hand. Tab, blank, the
// punctuation "!" to "*" and "," "-" "." "/" become "+", so that codes may be
// separated by a blank or a comma; Enter confirms.
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmTBNummer;
}

namespace kx {

class TfrmTBNummer : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTBNummer(QWidget* parent = nullptr);
    ~TfrmTBNummer() override;

    // The typed codes when confirmed, else empty.
    QString Collect(int dialogResult) const;

    // Characters 9 to 42 and 44 to 47 stand for "+".
    static bool IsCodeSeparator(QChar c);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::TfrmTBNummer> ui_;
};

}  // namespace kx
