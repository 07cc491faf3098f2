#pragma once
// The handlers that the banded list forms share: school name lines, the
// school's address, the footer line, page numbers, the name column, the
// school-year subtitle, group titles, running numbers, pupil photos and
// the zero display of counts. Each is a small function over the report's
// present row and the school's master data (QVSchule()); the Use* helpers
// attach one to a form's controls by their names.
//
// Invariant: nothing here keeps state between runs; a form's running
// numbers live in its TRowCounter, reset by the events that start a
// numbering (the report's BeforePrint among them), so that a second run
// prints what the first printed.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/reports/banded_report.h"

namespace kx {

// 1. The school name labels of a page header (lbSchulname1Print): the
// first and second name line, and "Schulnummer: " + the number, or nothing
// without a number. Any other control prints nothing.
void SchoolNameLabelPrint(reports::TBandControl& sender, QString& value);
void UseSchoolNameLabels(reports::TBandedReport& qr);

// 2. The school name memo (qrSchulname): the three name lines, empty ones
// included, or only the non-empty second and third.
QStringList SchoolNameLines(bool skipEmptyExtraLines = false);
// 3. The school address memo (QRSchule): the first name line, the second
// when not empty, the street, postcode and town.
QStringList SchoolAddressLines();

// 4. The footer line (lbProg, lbProgramm): product name and version, or the
// product name alone.
QString FooterLine(bool withVersion = true);

// 5. The page number (QRSysData1Print): "Seite " + the number.
void PageNumberPrint(reports::TBandControl& sender, QString& value);

// 6. The name column (QRDBText3Print) and its variants.
enum class NameStyle {
    NameVorname,       // "Name, Vorname"
    WithPupilNumber,   // "Name, Vorname      (S 42)"
    WithShortNumber,   // "Name, Vorname  S42"
    VornameName,       // "Vorname Name"
};
QString NameColumnText(const reports::TBandedReport& qr, NameStyle style = NameStyle::NameVorname);
// Makes the control print the name column of the row.
void UseNameColumn(reports::TBandControl& control, NameStyle style = NameStyle::NameVorname);

// 7. The school-year subtitle (lbTitle1Print, lbTitle2Print): "Schuljahr "
// + the school year of the reference date, whatever the caption was.
QString SchoolYearSubtitle();

// 8. Group titles: "Jungen" for "M", "Mädchen" for any other value; "Klasse "
// + the class; the class title of the class pages ("Klasse  " + the class,
// or "Schüler" when the class group's expression was emptied).
QString SexGroupTitle(const QString& value);
QString ClassGroupTitle(const QString& klasse);
QString ClassPageTitle(const reports::TBandGroup& classGroup, const QString& klasse);

// 9. Running numbers (RowCounter, QRSysData3Print, DetailBand1AfterPrint).
class TRowCounter {
public:
    void Reset() { value_ = 1; }
    void Advance() { ++value_; }
    int Value() const { return value_; }
    // The number, followed by "." when withDot.
    QString Text(bool withDot) const { return QString::number(value_) + (withDot ? QStringLiteral(".") : QString()); }

private:
    int value_ = 1;
};
// The control prints the counter; every print of the detail band advances
// it; the report's BeforePrint resets it (the forms add their own resets).
void UseRowCounter(reports::TBandedReport& qr, TRowCounter& counter, reports::TBandControl& control,
                   reports::TBand& detail, bool withDot);

// 10. The pupil photo (DetailBand1BeforePrint of the photo forms): the
// picture of the row's BLOB column Bild into the image control; the
// placeholder controls (a frame, "( F o t o )") show only without one.
// True when a picture was loaded (a BLOB that is no readable picture counts
// as none).
bool LoadPupilPhoto(const reports::TBandedReport& qr, reports::TBandImage& photo,
                    const std::vector<reports::TBandControl*>& placeholder = {});
// The photo with its placeholder on every print of the band; with
// skipWithout the band is not printed for a pupil without a photo.
void UsePupilPhoto(reports::TBand& detail, reports::TBandImage& photo,
                   const std::vector<reports::TBandControl*>& placeholder, bool skipWithout);

// 11. Counts in statistics: 0 as an empty cell; a printed "0" as "-".
QString CountOrEmpty(int count);
QString ZeroAsDash(const QString& printed);

// Adds a handler to the report's BeforePrint, after those set before.
void AddReportBeforePrint(reports::TBandedReport& qr, std::function<void(reports::TBandedReport&)> handler);

}  // namespace kx
