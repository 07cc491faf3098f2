#pragma once
// The group lists: care groups (by group and by class), bus pupils by line,
// religion, foreigners, resettlers, remedial lessons, pupils not promoted,
// non-swimmers, school meals and the participants of textbook lending. Each
// prints the group-list page (title, "Schuljahr ..." under it, the school's
// name lines, product line and page number) over the shared query in the
// order its list routine chose, one group header per class (group, line).
#include <QString>
#include <cstdint>

#include "reports/list_forms/list_form.h"

namespace kx {

class TfrmQRListeBetreuung : public TListForm {
public:
    explicit TfrmQRListeBetreuung(kxplatform::TDataSet* rows);
};

class TfrmQRListeBetreuungKlassen : public TListForm {
public:
    explicit TfrmQRListeBetreuungKlassen(kxplatform::TDataSet* rows);
};

class TfrmQRListeFahrschueler : public TListForm {
public:
    explicit TfrmQRListeFahrschueler(kxplatform::TDataSet* rows);
};

class TfrmQRListeReligion : public TListForm {
public:
    explicit TfrmQRListeReligion(kxplatform::TDataSet* rows);
};

class TfrmQRListeAuslaender : public TListForm {
public:
    explicit TfrmQRListeAuslaender(kxplatform::TDataSet* rows);
};

class TfrmQRListeAussiedler : public TListForm {
public:
    explicit TfrmQRListeAussiedler(kxplatform::TDataSet* rows);
};

class TfrmQRListeFUnterricht : public TListForm {
public:
    explicit TfrmQRListeFUnterricht(kxplatform::TDataSet* rows);
};

class TfrmQRListeWiederholer : public TListForm {
public:
    explicit TfrmQRListeWiederholer(kxplatform::TDataSet* rows);
};

class TfrmQRListeNichtschwimmer : public TListForm {
public:
    explicit TfrmQRListeNichtschwimmer(kxplatform::TDataSet* rows);
};

class TfrmQRListeSchulessen : public TListForm {
public:
    explicit TfrmQRListeSchulessen(kxplatform::TDataSet* rows);
};

// A money amount in the German currency form: "1.234,50 €".
QString GermanCurrencyText(double amount);

// The textbook-lending participants with their package, payment share, fee
// and paid mark; the summary counts them and sums their fees.
class TfrmQRListeLMATeilnehmer : public TListForm {
public:
    explicit TfrmQRListeLMATeilnehmer(kxplatform::TDataSet* rows);

    // The fees in ten-thousandths (a currency value with four decimals).
    std::int64_t FeeSum = 0;
    int ParticipantCount = 0;
};

}  // namespace kx
