/*
 * Connects a report to a query's rows and gives list forms their preview, printing and common page
 * setup.
 */
#include "reports/list_forms/list_form.h"

#include "platform/ui/user_interface.h"

namespace kx {

TListForm::TListForm(kxplatform::TDataSet* rows) : rows_(rows) {
    QR.SetDataSet(&rows_);
}

TListForm::~TListForm() = default;

void TListForm::Preview() { QR.Preview(); }

void TListForm::Print() {
    QString error;
    // An error text from the report takes precedence; the general message appears when printing
    // failed without one.
    if (!QR.Print(&error))
        Ui().MessageBox(error.isEmpty() ? QStringLiteral("Die Liste konnte nicht gedruckt werden.") : error,
                        QR.ReportTitle, UiIcon::Error);
}

void TListForm::SetPupilListPage(reports::TBandedReport& qr, double left) {
    reports::BandedPage& page = qr.Page();
    page.paper = reports::PaperSize::A4;
    page.orientation = reports::PageOrientation::Portrait;
    page.marginTop = 10;
    page.marginBottom = 20;
    page.marginRight = 10;
    page.marginLeft = left;
}

}  // namespace kx
