#pragma once
// The class pages of the class lists and conference forms: each class on
// pages of its own under a class header (class title, school-year subtitle,
// the school's name lines on the right), a small sex group that numbers
// boys and girls apart, framed detail lines and a footer line.
//
//   QRGroupKlasse      on Klasse, a new page per class, not repeated:
//                      lbKlasse (20 pt) "Klasse  5a", or "Schüler" when the
//                      list routine emptied the expression; lbTitle1
//                      (12 pt) "Schuljahr 2024/2025"; qrSchulname (10 pt,
//                      right-aligned) filled by the header's BeforePrint
//   QRGroupGeschlecht  on Geschlecht: a gap (and a rule); its BeforePrint
//                      starts the numbering at 1; repeated on a further
//                      page when asked, and the numbering starts again there
//   DetailBand1        framed left, right and below: QRSysData3 (running
//                      number, 8 pt) and QRDBText3 ("Name, Vorname")
//   PageFooter         lbProgramm (6 pt) with the product name
#include "platform/reports/banded_report.h"
#include "reports/list_forms/list_form_handlers.h"

namespace kx {

struct TClassPageOptions {
    double classHeaderHeight = 15;
    double sexHeaderHeight = 2.4;
    bool sexHeaderRule = true;
    bool sexHeaderRepeated = true;
    double detailHeight = 6.1;
    double footerHeight = 5;
    bool footerWithVersion = false;
    bool numberWithDot = true;
};

struct TClassPageLayout {
    reports::TBandGroup* QRGroupKlasse = nullptr;
    reports::TBandGroup* QRGroupGeschlecht = nullptr;
    reports::TBand* DetailBand1 = nullptr;
    reports::TBand* PageFooter = nullptr;
    reports::TBandExpr* lbKlasse = nullptr;
    reports::TBandLabel* lbTitle1 = nullptr;
    reports::TBandMemo* qrSchulname = nullptr;
    reports::TBandSysData* QRSysData3 = nullptr;
    reports::TBandDBText* QRDBText3 = nullptr;
    reports::TBandLabel* lbProgramm = nullptr;
};

// Adds the bands and controls above to the report, with their handlers;
// counter (owned by the form) numbers the rows.
TClassPageLayout BuildClassPageLayout(reports::TBandedReport& qr, TRowCounter& counter,
                                      const TClassPageOptions& options = {});

}  // namespace kx
