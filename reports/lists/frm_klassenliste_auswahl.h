#pragma once
// TfrmKlassenlisteAuswahl: the pupil selection in front of every template run
// for a pupil selection (class lists, address lists, labels, ID cards and the
// other templates of the forms collection, the absence recording forms). On
// "Weiter" it turns its choices into one statement over the pupil table
// (BuildPupilFilterSql, pupil_filter_sql.h) and tells whether the template
// runs once per class ("<alle getrennt>"). Its lists come from the data
// module's pick lists and the group settings.
#include <QDialog>
#include <QString>
#include <memory>

#include "reports/lists/pupil_filter_sql.h"

namespace Ui {
class TfrmKlassenlisteAuswahl;
}

namespace kx {

class TdmData;

class TfrmKlassenlisteAuswahl : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKlassenlisteAuswahl(TdmData& dm, QWidget* parent = nullptr);
    ~TfrmKlassenlisteAuswahl() override;

    // Fills the lists, selects the class preset (else "<alle>"), runs the
    // dialog; true on "Weiter" with SqlText and ProKlasse set and the
    // selection values (ReportSelection) written, false with SqlText empty.
    bool Execute(const QString& title, const QString& klassePreset);

    QString SqlText;
    bool ProKlasse = false;
    bool ByIds = false;  // typed pupil IDs chose the pupils

    // The choices as the controls show them.
    TPupilFilterChoices Choices() const;
    // Builds the statement from the controls (runs on "Weiter").
    void BuildPupilFilterSql();

    void eSIDClick();
    void cbKlasseClick();
    void btAktuellSIDClick();
    void eZFeld1Click();
    // Toggles between the compact dialog and the full one with the lower
    // part (gb2).
    void Image1Click();
    void ShowImage1();

    Ui::TfrmKlassenlisteAuswahl* Form() const { return ui_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fill(const QString& title, const QString& klassePreset);
    int CurrentPupilId() const;

    std::unique_ptr<Ui::TfrmKlassenlisteAuswahl> ui_;
    TdmData& dm_;
};

}  // namespace kx
