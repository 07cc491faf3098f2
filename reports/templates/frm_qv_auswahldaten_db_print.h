#pragma once
// TfrmQVAuswahldatenDBPrint: the school's settings and selection lists,
// printed from an open query over the settings table with a layout built
// into the window, grouped by category.
//
// The query has the columns Kategorie, Name, Bezeichnung, Typ, VS, VI, VB,
// VF, VDT, VTXT. A row's value ("Einstellungen.Bezeichnung") is read by its
// type: 0 VS, 1 VI, 2 "X" for a true VB, 3 VF, 4 VDT (empty for no date),
// 6 VTXT, any other Bezeichnung.
//
// The category "DATEI" (the administrator password's hash among its rows)
// is never printed, whatever the query holds.
#include <QString>
#include <memory>

#include "reports/templates/fixed_layout_preview.h"

namespace Ui {
class TfrmQVAuswahldatenDBPrint;
}

namespace kxdb {
class TKXDBQuery;
}

namespace kx {

class TfrmQVAuswahldatenDBPrint : public FixedLayoutPreview {
    Q_OBJECT
public:
    explicit TfrmQVAuswahldatenDBPrint(QWidget* parent = nullptr);
    ~TfrmQVAuswahldatenDBPrint() override;

    // Prepares the list of the open query and shows it modally. The wait
    // window is closed when done; a failure while preparing reaches the
    // caller after that.
    void ShowQueryPreview(kxdb::TKXDBQuery& query);
    // Prepares without showing (ShowQueryPreview's first steps).
    void Prepare(kxdb::TKXDBQuery& query);

    void rptReport1GetValue(const QString& name, QVariant& value);

protected:
    QString CountText() const override;
    FixedLayoutPdf PdfSettings() const override;

private:
    class SettingsRows;

    std::unique_ptr<Ui::TfrmQVAuswahldatenDBPrint> ui_;
    std::unique_ptr<SettingsRows> rows_;
    int recordCount_ = 0;
};

}  // namespace kx
