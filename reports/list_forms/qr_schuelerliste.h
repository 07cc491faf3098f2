#pragma once
// The pupil lists by name, by place of residence and by class, and the
// lists of newcomers and leavers: the pupil-list page (title, subtitle
// lbTitle2, the school's name lines and number, product line and page
// number) over the shared query in the order its list routine chose.
//
//   TfrmQRSchuelerliste     group on Geschlecht ("Jungen" / "Mädchen"),
//                           reprinted; name, birth date, school form,
//                           class, pupil number
//   TfrmQRSchuelerlisteOrt  group on Ort (town and district), reprinted
//   TfrmQRListeKlassen      two columns; group on Klasse ("Klasse 5a") and
//                           a small gap between boys and girls
//   TfrmQRListeZugang       group on Zugangdatum; subtitle from the routine
//   TfrmQRListeAbgang       group on Abgangdatum; subtitle from the routine
#include "reports/list_forms/list_form.h"

namespace kx {

class TfrmQRSchuelerliste : public TListForm {
public:
    explicit TfrmQRSchuelerliste(kxplatform::TDataSet* rows);
};

class TfrmQRSchuelerlisteOrt : public TListForm {
public:
    explicit TfrmQRSchuelerlisteOrt(kxplatform::TDataSet* rows);
};

class TfrmQRListeKlassen : public TListForm {
public:
    explicit TfrmQRListeKlassen(kxplatform::TDataSet* rows);
};

class TfrmQRListeZugang : public TListForm {
public:
    explicit TfrmQRListeZugang(kxplatform::TDataSet* rows);
};

class TfrmQRListeAbgang : public TListForm {
public:
    explicit TfrmQRListeAbgang(kxplatform::TDataSet* rows);
};

}  // namespace kx
