#pragma once
// The options of the pupil ID cards: the validity text printed on the cards
// and whom they are for (the current pupil, a class, all pupils or the
// marked ones).
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfrmAusweise;
}

namespace kx {

class TfrmAusweise : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAusweise(QWidget* parent = nullptr);
    ~TfrmAusweise() override;

    // Before Execute the class preset; after OK the choice: a class name,
    // "<Zugänger>", "xx" for the current pupil, "M*" for the marked pupils,
    // or empty for all pupils.
    QString Auswahl;

    // Fills the class box (the class pick list after "<Zugänger>") and the
    // choice from Auswahl (a preset checks " für Klasse" and selects it,
    // otherwise the current pupil is checked), runs the dialog; on OK sets
    // Auswahl and returns true, on Cancel returns false.
    bool Execute();
    // The card's name above the options.
    void SetFormular(const QString& caption);
    // The caption of " für Schüler" (" für " + the current pupil's name).
    void SetSingleCaption(const QString& caption);
    // The validity text as typed.
    QString ValidityText() const;

    Ui::TfrmAusweise* Form() const { return ui_.get(); }

private:
    // Shows the class box only while " für Klasse" is checked.
    void ShowClassBox();
    // btKalender: a calendar on the date typed so far (else today); the date
    // chosen replaces the text as "dd.mm.yyyy". The text stays free: what is
    // typed is printed unchanged.
    void ChooseValidityDate();

    std::unique_ptr<Ui::TfrmAusweise> ui_;
};

}  // namespace kx
