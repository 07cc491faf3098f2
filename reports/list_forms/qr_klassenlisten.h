#pragma once
// The class lists with pupil data: each class on pages of its own (the
// class-page layout) with the pupils' personal data, over the shared query
// ordered by class, sex, name and first name.
//
//   TfrmQRKlassenliste       class list A: black caption bar; name and first
//                            name, pupil number, the data memo QRDaten
//                            (birth, address, phones, parents), religion,
//                            nationality, the running number at the right
//   TfrmQRKlassenlisteB      class list B: name with pupil number, the
//                            three-line memo qrDaten, nationality, religion,
//                            entry date; the running number top left
//   TfrmQRKlassenlisteFoto   class list F: five data lines and the photo
//   TfrmQRNamensliste        the name list: "1." ... per sex, per page
//   TfrmQRAdressenliste      address list: street, town, phones, e-mail
//   TfrmQRTelefonliste       phone list: class group QRGroup1 titled
//                            "Telefonliste  5a"; QRGroupKlasse on Geschlecht
//   TfrmQRGeburtstagsliste   birthday list: birth date and place
#include <QString>

#include "reports/list_forms/class_page_layout.h"
#include "reports/list_forms/list_form.h"

namespace kx {

// The lines of class list A's data memo for the row's values (birth,
// address, phones, parents; a missing birth date prints nothing).
QStringList ClassListADataLines(const reports::TBandedReport& qr);
// The three lines of class list B's memo.
QStringList ClassListBDataLines(const reports::TBandedReport& qr);
// "Eltern: " + the first guardian's name, " u. " + the second's when there
// is one.
QString ParentsLine(const reports::TBandedReport& qr);

class TClassDataListForm : public TListForm {
protected:
    explicit TClassDataListForm(kxplatform::TDataSet* rows) : TListForm(rows) {}
    TRowCounter RowCounter;
    TClassPageLayout layout_;
};

class TfrmQRKlassenliste : public TClassDataListForm {
public:
    explicit TfrmQRKlassenliste(kxplatform::TDataSet* rows);
};

class TfrmQRKlassenlisteB : public TClassDataListForm {
public:
    explicit TfrmQRKlassenlisteB(kxplatform::TDataSet* rows);
};

class TfrmQRKlassenlisteFoto : public TClassDataListForm {
public:
    explicit TfrmQRKlassenlisteFoto(kxplatform::TDataSet* rows);
};

class TfrmQRNamensliste : public TClassDataListForm {
public:
    explicit TfrmQRNamensliste(kxplatform::TDataSet* rows);
};

class TfrmQRAdressenliste : public TClassDataListForm {
public:
    explicit TfrmQRAdressenliste(kxplatform::TDataSet* rows);
};

class TfrmQRTelefonliste : public TClassDataListForm {
public:
    explicit TfrmQRTelefonliste(kxplatform::TDataSet* rows);
};

class TfrmQRGeburtstagsliste : public TClassDataListForm {
public:
    explicit TfrmQRGeburtstagsliste(kxplatform::TDataSet* rows);
};

}  // namespace kx
