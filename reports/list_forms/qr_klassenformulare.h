#pragma once
// The class forms: working sheets that print each class on pages of its own,
// every row numbered ("1.", "2.", ...).
//
// On the class-page layout (class_page_layout.h), numbered anew for boys and
// girls by the sex group header, which repeats (and numbers anew) at the top
// of a further page:
//   TfrmQRKonferenzliste      conference list: "§", "NV", "Empf",
//                             "Abschluss", "Bemerkung"; the school's name
//                             lines instead of the memo
//   TfrmQROrgliste            organisation grid (5 mm cells, 50 to 155 mm)
//   TfrmQRBeurteilungsliste   assessment grid (5 mm cells, 50 to 165 mm)
//   TfrmQRCheckliste          check list: the heading lbTitle1 the list
//                             routine asked for, three circles per row
//
// With a page header of their own (title, the line QRLabel1, the school
// name memo) and a class header that repeats on a further page:
//   TfrmQRAnwesenheitsliste   attendance at a parents' meeting: the two
//                             guardians and two signature cells; numbered
//                             anew for each class
//   TfrmQRSchulempfehlungen   school recommendations, boys and girls of a
//                             class numbered apart
//   TfrmQRAbschluesse         leaving qualifications with the school-entry,
//                             entry and leaving dates (a missing date prints
//                             nothing), numbered as the recommendations
#include <QString>

#include "reports/list_forms/class_page_layout.h"
#include "reports/list_forms/list_form.h"
#include "reports/list_forms/list_form_handlers.h"

namespace kx {

// A form on the class-page layout with its running numbers.
class TClassPageForm : public TListForm {
public:
    explicit TClassPageForm(kxplatform::TDataSet* rows, const TClassPageOptions& options, double leftMargin);

    TRowCounter RowCounter;
    TClassPageLayout Layout;
};

class TfrmQRKonferenzliste : public TClassPageForm {
public:
    explicit TfrmQRKonferenzliste(kxplatform::TDataSet* rows);
    // Abschluss (QRDBText2Print): "---" prints as a single blank.
    static QString AbschlussText(const QString& value);
};

class TfrmQROrgliste : public TClassPageForm {
public:
    explicit TfrmQROrgliste(kxplatform::TDataSet* rows);
};

class TfrmQRBeurteilungsliste : public TClassPageForm {
public:
    explicit TfrmQRBeurteilungsliste(kxplatform::TDataSet* rows);
};

class TfrmQRCheckliste : public TClassPageForm {
public:
    explicit TfrmQRCheckliste(kxplatform::TDataSet* rows);
    // The heading printed at the top of every class page.
    void SetHeading(const QString& heading);
};

// A form with the page header of the attendance, recommendation and
// qualification lists.
class TMeetingListForm : public TListForm {
public:
    TMeetingListForm(kxplatform::TDataSet* rows, const QString& title, bool sexGroup);

    TRowCounter RowCounter;
    reports::TBand* QRBand1 = nullptr;
    reports::TBandLabel* lbTitle1 = nullptr;
    reports::TBandLabel* QRLabel1 = nullptr;
    reports::TBandMemo* qrSchulname = nullptr;
    reports::TBandGroup* QRGroupKlasse = nullptr;
    reports::TBandGroup* QRGroupGeschlecht = nullptr;
    reports::TBand* QRFooterKlasse = nullptr;
    reports::TBand* QRFooterGeschlecht = nullptr;  // none in the attendance list
    reports::TBand* DetailBand1 = nullptr;

protected:
    // The detail band (height mm) with the running number, the name column
    // and the vertical lines at the given positions.
    reports::TBand& AddMeetingDetail(double height, std::initializer_list<double> lines);
};

class TfrmQRAnwesenheitsliste : public TMeetingListForm {
public:
    explicit TfrmQRAnwesenheitsliste(kxplatform::TDataSet* rows);
    // A guardian's line: name + ", " + first name (", " for none).
    static QString GuardianText(const QString& name, const QString& vorname);
};

class TfrmQRSchulempfehlungen : public TMeetingListForm {
public:
    explicit TfrmQRSchulempfehlungen(kxplatform::TDataSet* rows);
};

class TfrmQRAbschluesse : public TMeetingListForm {
public:
    explicit TfrmQRAbschluesse(kxplatform::TDataSet* rows);
};

// "Schuljahr " + the school's current school year from its master data.
QString MasterDataSchoolYearLine();

}  // namespace kx
