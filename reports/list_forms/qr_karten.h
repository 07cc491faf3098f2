#pragma once
// The card forms: one framed card per pupil, the cards down the first
// column, then the next (no page header).
//
//   TfrmQRNamenschilder     name tags A: "Vorname Name" and the class
//   TfrmQRNamensschilderB   name tags B: the school's address (red), the
//                           photo place, first name and name
//   TfrmQRNamensschilderC   name tags C: the school's address (red), first
//                           name and name
//   TfrmQRAusweiseA/B       pupil ID cards of 85 x 54 mm with photo place,
//                           the school's address, "S  " + the pupil number
//                           and the validity date lbDatum
//   TfrmQRAusweise2         ID cards C: folded; the back half with the
//                           school's phone, a signature field and the
//                           barcode of the pupil number, the front as A
//   TfrmQRFotoliste         photo list: four photos a row, only pupils with
//                           a photo
//   TfrmQRKontrollzettel    check slips: name, barcode of the pupil number
//                           and class
//
// The photo place shows the pupil's photo (a JPEG in Bild), or without one
// a frame shFoto with "( F o t o )" (lbF). Barcodes are Code 128 of the
// pupil number with at least six digits ("000042").
#include <QImage>
#include <QString>

#include "reports/list_forms/list_form.h"

namespace kx {

// The small symbol beside the validity date of ID cards A and C (imSymbol):
// a calendar leaf, drawn once, printed stretched into its box.
QImage ValiditySymbol();

// A card form; the ID cards print the validity date the list routine sets.
class TCardForm : public TListForm {
public:
    using TListForm::TListForm;
    // The caption of lbDatum (ID cards only; the other cards have none).
    void SetValidity(const QString& text);
};

class TfrmQRNamenschilder : public TCardForm {
public:
    explicit TfrmQRNamenschilder(kxplatform::TDataSet* rows);
};

class TfrmQRNamensschilderB : public TCardForm {
public:
    explicit TfrmQRNamensschilderB(kxplatform::TDataSet* rows);
};

class TfrmQRNamensschilderC : public TCardForm {
public:
    explicit TfrmQRNamensschilderC(kxplatform::TDataSet* rows);
};

class TfrmQRAusweiseA : public TCardForm {
public:
    explicit TfrmQRAusweiseA(kxplatform::TDataSet* rows);
};

class TfrmQRAusweiseB : public TCardForm {
public:
    explicit TfrmQRAusweiseB(kxplatform::TDataSet* rows);
};

class TfrmQRAusweise2 : public TCardForm {
public:
    explicit TfrmQRAusweise2(kxplatform::TDataSet* rows);
};

class TfrmQRFotoliste : public TCardForm {
public:
    explicit TfrmQRFotoliste(kxplatform::TDataSet* rows);
};

class TfrmQRKontrollzettel : public TCardForm {
public:
    explicit TfrmQRKontrollzettel(kxplatform::TDataSet* rows);
};

// The barcode text of a row's pupil number (BCBeforePrint): at least six
// digits with leading zeros.
QString PupilBarcodeText(const reports::TBandedReport& qr);

}  // namespace kx
