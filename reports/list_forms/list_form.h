#pragma once
// What every banded list form is: the report QR over the data module's
// shared query, shown in the list preview or printed by the list run
// (RunBandedList), then released. A form adds its bands and controls and
// wires the shared handlers (list_form_handlers.h) in its constructor.
#include "platform/reports/banded_report.h"
#include "reports/lists/list_routines.h"

namespace kxplatform {
class TDataSet;
}

namespace kx {

class TListForm : public TBandedListForm {
public:
    // rows: the open query the report reads (not owned); nullptr: no rows.
    explicit TListForm(kxplatform::TDataSet* rows);
    ~TListForm() override;

    reports::TBandedReport QR;

    // The modal list preview; returns when it was closed.
    void Preview() override;
    // Straight to the current printer; a failure is told to the user.
    void Print() override;

    // The common pupil-list page: A4 portrait, top 10, bottom 20, right 10
    // and the given left margin (mm).
    static void SetPupilListPage(reports::TBandedReport& qr, double left = 15);

private:
    reports::DbBandDataSet rows_;
};

}  // namespace kx
