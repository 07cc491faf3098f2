#pragma once
// TfrmPrintFehlzeiten: the period and the pupils of an absence list (a class,
// all pupils or the marked pupils). The routine prepares the radio buttons
// before Execute; Auswahl is the chosen class, "<M>" or empty for all.
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfrmPrintFehlzeiten;
}

namespace kx {

class TdmData;

class TfrmPrintFehlzeiten : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPrintFehlzeiten(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmPrintFehlzeiten() override;

    // Presets the period (the current half-year of the school, else the
    // school year of today), the title and the class list; preset empty:
    // all pupils, "*": the first class, else that class. True on OK.
    bool Execute(const QString& title, const QString& preset);

    QString Auswahl;
    // The period as date-time values.
    double DatumVon() const;
    double DatumBis() const;
    bool Separated() const;

    Ui::TfrmPrintFehlzeiten* Form() const { return ui_.get(); }

private:
    void ShowClassList(bool visible);

    std::unique_ptr<Ui::TfrmPrintFehlzeiten> ui_;
    TdmData& dm_;
};

}  // namespace kx
