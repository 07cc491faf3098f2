#pragma once
// The address labels: one label per pupil on two kinds of label sheet,
// addressed to the pupil ("S") or to the guardians ("E"). The page margins
// and the frame come from the label-sheet geometry (QVEtiketten()), read in
// the report's BeforePrint; labels run down the first column, then the next.
//
//   TfrmQRAdressEtiketten1  3 columns, labels 33.9 mm high: the pupil
//                           number (6 pt, top right), the address memo
//                           QRAdresse (9 pt, seven lines at most)
//   TfrmQRAdressEtiketten2  2 columns, labels 42.3 mm high: the school's
//                           sender line (6 pt, ruled below) top left, the
//                           pupil number top right, the address memo under
//                           them
#include <QString>
#include <QStringList>
#include <functional>

#include "reports/list_forms/list_form.h"

namespace kx {

// A column of the pupil's row as text ("" when empty).
using TAddressValues = std::function<QString(const QString& column)>;

// "Herr" becomes "Herrn"; any other salutation stays.
QString SalutationForAddress(const QString& salutation);
// Vorname Name, Strasse, an empty line, PLZ Ort (lines split by "\r").
QString PupilAddressBlock(const TAddressValues& row);
// The guardians' names under their salutations, their street and town (the
// pupil's where the first guardian has none); without any guardian's name
// "An die Erziehungsberechtigten von" the pupil at the pupil's address.
QString GuardiansAddressBlock(const TAddressValues& row);
// The memo lines of a block: split at "\r\n", "\r" or "\n", empty lines kept.
QStringList AddressBlockLines(const QString& block);

class TfrmQRAdressEtiketten : public TListForm {
public:
    // "E": the guardians' address; anything else the pupil's. Set by the
    // label run before the preview or print.
    QString AddresseeMode;

protected:
    TfrmQRAdressEtiketten(kxplatform::TDataSet* rows, int columns, double rightMargin, double labelHeight);
    reports::TBand* detail_ = nullptr;
};

class TfrmQRAdressEtiketten1 : public TfrmQRAdressEtiketten {
public:
    explicit TfrmQRAdressEtiketten1(kxplatform::TDataSet* rows);
};

class TfrmQRAdressEtiketten2 : public TfrmQRAdressEtiketten {
public:
    explicit TfrmQRAdressEtiketten2(kxplatform::TDataSet* rows);
};

}  // namespace kx
