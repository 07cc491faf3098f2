/*
 * Holds the one school record of the running program, fills it from an INI file and answers
 * merge-field names with its values. CreateQVSchule makes the shared object with a default INI
 * path and today's school year and half-year; LoadFromLegacyIni must run afterwards to bring in
 * names, bank details and dates. That load resets the record, settles school year and half-year,
 * and then reads the dates, because the section names and fallbacks depend on both. It also
 * refreshes two shared code lists and the report grades from the same file. GetVariable reads the
 * finished fields and changes nothing.
 */
#include "core/domain/qvschule.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "core/helpers/dates.h"
#include "core/domain/faecher.h"
#include "core/domain/qvzeugnis.h"
#include "core/helpers/text_helpers.h"
#include "platform/dataset/db_variant.h"
#include "platform/settings/ini_file.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"

namespace kx {

namespace {

// Sole owner of the shared record: null until CreateQVSchule and again after FreeQVSchule. No lock
// guards it here.
std::unique_ptr<TQVSchule> gSchule;

// Derives the INI path from the program's own path by swapping the last extension:
// "C:/App/Kladdix.exe" gives "C:/App/Kladdix.INI". Qt knows the program path once a
// QCoreApplication exists, so without one the result is a bare file name with no folder. The
// constructor stores the result, so the application object has to exist before CreateQVSchule for
// the full path to be used.
QString DefaultLegacyIniFile() {
    const QString exe = QCoreApplication::instance() != nullptr ? QCoreApplication::applicationFilePath() : QString();
    if (exe.isEmpty()) return QStringLiteral("Kladdix.INI");
    const QFileInfo info(exe);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".INI");
}

// A date key as the legacy program wrote it ("dd.mm.yyyy"); the default for
// a missing key or a text that is no date.
double ReadIniDate(const IniFile& ini, const QString& section, const QString& key, double defaultValue) {
    const QString text = ini.ReadString(section, key).trimmed();
    if (text.isEmpty()) return defaultValue;
    try {
        // The converter takes Windows-1252 text, hence the conversion from QString. It reports
        // unreadable text by throwing, which is turned into the default here so that one bad date
        // does not stop the whole load.
        return kxplatform::TextToDateTime(QStringToCp1252(text));
    } catch (...) {
        return defaultValue;
    }
}

// The non-empty parts joined with the separator.
QString JoinParts(const QStringList& parts, const QString& separator) {
    QString out;
    for (const QString& p : parts) out = JoinNonEmpty2Sep(out, p, separator, QString());
    return out;
}

QString FormatDate(double date) { return FormatDateOrEmpty(QString(), date); }

}  // namespace

// Sets the path and the current period but opens no file. School year and half-year come from one
// reading of the clock, so they cannot fall on different sides of midnight.
TQVSchule::TQVSchule() : LegacyIniFile(DefaultLegacyIniFile()) {
    const double today = CurrentClock().Today();
    Schuljahr = SchuljahrText(today);
    Halbjahr = HalbjahrOf(today);
}

// LegacyIniFile is left alone on purpose: LoadFromLegacyIni calls this first and opens that path
// right after. The further school forms, grade range, group label, letterhead lines, sender and
// postal address, IBAN and BIC also keep their values here; the load assigns each of them itself.
void TQVSchule::Clear() {
    for (QString* s : {&Schulname1, &Schulname2, &Schulname3, &Strasse, &PLZ, &Ort, &Ortsteil, &Telefon, &Fax, &EMail,
                       &Internet, &Schultraeger, &Landkreis, &Bezirksregierung, &Bundesland, &Schulform1,
                       &Schulnummer, &Unfallverband, &UnfallverbandMitgliedsNr, &KontoInhaber, &KontoNr, &KontoBLZ,
                       &KontoBank, &LeitungName, &LeitungUnterschrift, &BriefUnterschrift, &BriefBearbeitet})
        s->clear();
    BriefkopfArt = 0;
    Schulformen.clear();
    const double today = CurrentClock().Today();
    Schuljahr = SchuljahrText(today);
    Halbjahr = HalbjahrOf(today);
    // The current half-year's dates and texts belong to the school's period
    // as much as the school-year dates do.
    for (double* d : {&ErsterSchultagHJ, &LetzterSchultagHJ, &Zeugnisausgabe, &Zeugniskonferenz, &ErsterSchultagSJ,
                      &LetzterSchultagHJ1, &ErsterSchultagHJ2, &LetzterSchultagSJ, &Einschulung,
                      &ZeugniskonferenzHJ1, &ZeugnisausgabeHJ1, &ZeugniskonferenzHJ2, &ZeugnisausgabeHJ2,
                      &ZeugnisausgabeAbgaenger, &SLEKonferenz, &SLEAusgabe})
        *d = 0;
    for (QString* s : {&Elternsprechtag, &Unterrichtsbeginn, &SLESchuleHS, &SLESchuleRS, &SLESchuleGY, &SLESchuleGE,
                       &SLEDatumHJAusgabe, &SLEDatumHJRueckgabe, &SLEDatumEMKonferenz, &SLEDatumEMAusgabe,
                       &SLEDatumASAusgabe, &SLEDatumASAnmeldung, &SLEDatumASRueckgabe})
        s->clear();
}

// Tests both grades before touching either. If both lie in 0 to kHighestGrade, nothing changes and
// the result is false, so a 0 is accepted as it stands. If one is outside, both are clamped to
// kLowestGrade to kHighestGrade and the result is true: a StufeVon of -1 becomes kLowestGrade. The
// two are not compared with each other, so a lower grade above the upper one stays that way.
bool TQVSchule::ClampGradeRange() {
    const auto inRange = [](int grade) { return grade >= 0 && grade <= kHighestGrade; };
    if (inRange(StufeVon) && inRange(StufeBis)) return false;
    StufeVon = std::clamp(StufeVon, kLowestGrade, kHighestGrade);
    StufeBis = std::clamp(StufeBis, kLowestGrade, kHighestGrade);
    return true;
}

// Built from the first four characters of the school year and the half-year: a year text starting
// with 2023 and half-year 2 give "TERMINE-2023-2". The key therefore changes as soon as either
// field does. It is distinct from the INI section "TERMINE_SJ2023", which carries no half-year.
QString TQVSchule::TermDatesCategory() const {
    return QStringLiteral("TERMINE-") + Schuljahr.left(4) + QLatin1Char('-') + QString::number(Halbjahr);
}

QString TQVSchule::RecommendationCategory() const {
    return QStringLiteral("SLE-") + Schuljahr.left(4) + QLatin1Char('-') + QString::number(Halbjahr);
}

// A non-empty schoolYear overrides the year in the file, while the half-year still comes from the
// file or the clock. The argument must not refer to this object's own Schuljahr, because Clear
// reassigns that field before the argument is used.
void TQVSchule::LoadFromLegacyIni(const QString& schoolYear) {
    Clear();
    const IniFile ini(LegacyIniFile);
    const QString S = QStringLiteral("SCHULE");
    auto str = [&](const char* key, const QString& def = {}) { return ini.ReadString(S, QString::fromLatin1(key), def); };

    Schulname1 = str("Schulname1", QStringLiteral("Schulzentrum Musterhausen"));
    Schulname2 = str("Schulname2", QStringLiteral("Grundschule"));
    Schulname3 = str("Schulname3");
    Strasse = str("Strasse");
    PLZ = str("PLZ", QStringLiteral("0000"));
    Ort = str("Ort", QStringLiteral("Musterhausen"));
    Ortsteil = str("Ortsteil");
    Telefon = str("Telefon");
    Fax = str("Fax");
    EMail = str("eMail");
    Internet = str("Internet");
    Schultraeger = str("Schultraeger");
    Landkreis = str("Landkreis");
    Bezirksregierung = str("Bezirksregierung");
    Bundesland = str("Bundesland", QStringLiteral("NI"));
    Schulform1 = str("Schulform1", QStringLiteral("GS"));
    Schulform2 = str("Schulform2");
    Schulform3 = str("Schulform3");
    StufeVon = ini.ReadInteger(S, QStringLiteral("StufeVon"), 1);
    StufeBis = ini.ReadInteger(S, QStringLiteral("StufeBis"), 13);
    Gruppenbezeichnung = str("Gruppenbezeichnung", QStringLiteral("Klasse"));
    Schulnummer = str("Schulnummer");
    Unfallverband = str("Unfallverband");
    UnfallverbandMitgliedsNr = str("UnfallverbandMitgliedsNr");
    LeitungName = str("LeitungName");
    LeitungUnterschrift = str("LeitungUnterschrift");
    BriefkopfZ1 = str("BriefkopfZ1");
    BriefkopfZ2 = str("BriefkopfZ2");
    BriefkopfZ3 = str("BriefkopfZ3");
    BriefkopfArt = static_cast<unsigned char>(ini.ReadInteger(S, QStringLiteral("BriefkopfArt"), 0));
    BriefAdresszeile = str("BriefAdresszeile");
    BriefBearbeitet = str("BriefBearbeitet");
    BriefUnterschrift = str("BriefUnterschrift");
    // An INI value occupies a single line, so the address is stored with "#" in place of its line
    // breaks, which are restored here.
    BriefPostanschrift = str("BriefPostanschrift").replace(QLatin1Char('#'), QStringLiteral("\r\n"));
    KontoInhaber = str("KontoInhaber");
    KontoNr = str("KontoNr");
    KontoBLZ = str("KontoBLZ");
    KontoBank = str("KontoBank");
    KontoIBAN = str("KontoIBAN");
    KontoBIC = str("KontoBIC");

    const double today = CurrentClock().Today();
    // Year and half-year must be final before the date sections are read: the year names the
    // section and the half-year picks the fallbacks.
    Schuljahr = str("Schuljahr", SchuljahrText(today));
    Halbjahr = ini.ReadInteger(S, QStringLiteral("Halbjahr"), HalbjahrOf(today));
    if (!schoolYear.isEmpty()) Schuljahr = schoolYear;

    // Dates are kept in one section per school year, named by the year's first four characters,
    // such as "TERMINE_SJ2023". A missing or unreadable date becomes 0.
    const QString sj = QStringLiteral("TERMINE_SJ") + Schuljahr.left(4);
    auto date = [&](const QString& section, const char* key, double def = 0) {
        return ReadIniDate(ini, section, QString::fromLatin1(key), def);
    };
    // Key and field names differ at the two ends of the year: the first day of half-year 1 is the
    // first day of the school year, and below, the last day of half-year 2 is its last day.
    // GetVariable maps them back the same way.
    ErsterSchultagSJ = date(sj, "ErsterSchultagHJ1");
    LetzterSchultagHJ1 = date(sj, "LetzterSchultagHJ1");
    ErsterSchultagHJ2 = date(sj, "ErsterSchultagHJ2");
    LetzterSchultagSJ = date(sj, "LetzterSchultagHJ2");
    Einschulung = date(sj, "Einschulung");
    ZeugniskonferenzHJ1 = date(sj, "ZeugniskonferenzHJ1");
    ZeugnisausgabeHJ1 = date(sj, "ZeugnisausgabeHJ1");
    ZeugniskonferenzHJ2 = date(sj, "ZeugniskonferenzHJ2");
    ZeugnisausgabeHJ2 = date(sj, "ZeugnisausgabeHJ2");
    ZeugnisausgabeAbgaenger = date(sj, "ZeugnisausgabeAbgaenger");
    SLEKonferenz = date(sj, "SLEKonferenz");
    SLEAusgabe = date(sj, "SLEAusgabe");
    // Kept as free text and not parsed, so any wording in the file reaches the letter unchanged.
    Elternsprechtag = ini.ReadString(sj, QStringLiteral("Elternsprechtag"));
    Unterrichtsbeginn = ini.ReadString(sj, QStringLiteral("Unterrichtsbeginn"));

    const QString t = QStringLiteral("TERMINE");
    const bool first = Halbjahr == 1;
    // The four dates of the current half-year prefer the general section "TERMINE" and fall back
    // to the year's dates read above, so this block has to follow them. With Halbjahr 2 and no
    // "DatLetzterSchultagHJ", the last day is LetzterSchultagSJ. Any half-year other than 1,
    // including the 3 that GetVariable knows, takes the second half's dates.
    ErsterSchultagHJ = date(t, "DatErsterSchultagHJ", first ? ErsterSchultagSJ : ErsterSchultagHJ2);
    LetzterSchultagHJ = date(t, "DatLetzterSchultagHJ", first ? LetzterSchultagHJ1 : LetzterSchultagSJ);
    Zeugniskonferenz = date(t, "DatZeugniskonferenz", first ? ZeugniskonferenzHJ1 : ZeugniskonferenzHJ2);
    Zeugnisausgabe = date(t, "DatZeugnisausgabe", first ? ZeugnisausgabeHJ1 : ZeugnisausgabeHJ2);

    // Empty forms are skipped, so positions in the list need not match the field numbers: with
    // Schulform2 empty, Schulform3 becomes the second entry.
    Schulformen.clear();
    for (const QString& f : {Schulform1, Schulform2, Schulform3})
        if (!f.isEmpty()) Schulformen << f;

    for (const char* section : {"Schulformen", "Fehlzeiten-Grund"}) {
        // These lists live outside the school record, so loading a school also changes them for
        // their other users. A list that is not found is passed over.
        if (TQVFaecher* list = CodeList(QString::fromLatin1(section))) {
            list->SetIniFile(LegacyIniFile);
            list->LoadFromIni();
        }
    }

    // These texts come from one section shared by all school years, unlike SLEKonferenz and
    // SLEAusgabe, which were read from the year's section.
    const QString sle = QStringLiteral("SLE");
    SLESchuleHS = ini.ReadString(sle, QStringLiteral("SLESchuleHS"));
    SLESchuleRS = ini.ReadString(sle, QStringLiteral("SLESchuleRS"));
    SLESchuleGY = ini.ReadString(sle, QStringLiteral("SLESchuleGY"));
    SLESchuleGE = ini.ReadString(sle, QStringLiteral("SLESchuleGE"));
    SLEDatumHJAusgabe = ini.ReadString(sle, QStringLiteral("SLEDatumHJAusgabe"));
    SLEDatumHJRueckgabe = ini.ReadString(sle, QStringLiteral("SLEDatumHJRueckgabe"));
    SLEDatumEMKonferenz = ini.ReadString(sle, QStringLiteral("SLEDatumEMKonferenz"));
    SLEDatumEMAusgabe = ini.ReadString(sle, QStringLiteral("SLEDatumEMAusgabe"));
    SLEDatumASAusgabe = ini.ReadString(sle, QStringLiteral("SLEDatumASAusgabe"));
    SLEDatumASAnmeldung = ini.ReadString(sle, QStringLiteral("SLEDatumASAnmeldung"));
    SLEDatumASRueckgabe = ini.ReadString(sle, QStringLiteral("SLEDatumASRueckgabe"));

    // The report grades are optional here; when their object does not exist, the school still
    // loads completely.
    if (TQVZeugnisnoten* grades = FindQVZeugnisnoten()) grades->LoadFromIni(ini);
}

// Walks down the names and returns at the first match. Names are compared without regard to case,
// unlike the pupil's variables, so "PLZORT" finds "PLZOrt". A known name whose field is empty
// returns that empty text; defaultValue is reserved for names that match nothing. The separator
// matters just for the postal address and the contact line.
QString TQVSchule::GetVariable(const QString& nameIn, const QString& defaultValue, const QString& separator) const {
    const QString name = nameIn.toLower();
    auto is = [&](std::initializer_list<const char*> names) {
        // The names are decoded as UTF-8 so that "Straße" and "Schulträger" match; this file must
        // stay saved in that encoding.
        for (const char* n : names)
            if (name == QString::fromUtf8(n).toLower()) return true;
        return false;
    };
    if (is({"Schulname", "Schulname1"})) return Schulname1;
    if (is({"Schulname2"})) return Schulname2;
    if (is({"Schulname3"})) return Schulname3;
    if (is({"Straße", "Strasse"})) return Strasse;
    if (is({"PLZOrt"})) return PLZ + QLatin1Char(' ') + Ort;
    if (is({"PLZ"})) return PLZ;
    if (is({"Ort"})) return Ort;
    if (is({"Ortsteil"})) return Ortsteil;
    if (is({"Telefon"})) return Telefon;
    if (is({"Fax"})) return Fax;
    if (is({"EMail", "E-Mail"})) return EMail;
    if (is({"Internet"})) return Internet;
    if (is({"Schulnummer"})) return Schulnummer;
    if (is({"Schulträger"})) return Schultraeger;
    if (is({"Landkreis"})) return Landkreis;
    if (is({"Bezirksregierung", "Schulbehoerde"})) return Bezirksregierung;
    if (is({"Bundesland"})) return Bundesland;
    if (is({"Schulform"})) return Schulform1 + QLatin1Char(' ') + Schulform2 + QLatin1Char(' ') + Schulform3;
    if (is({"Gruppenbezeichnung"})) return Gruppenbezeichnung;
    if (is({"StufeVon"})) return QString::number(StufeVon);
    if (is({"StufeBis"})) return QString::number(StufeBis);
    if (is({"Unfallverband"})) return Unfallverband;
    if (is({"UnfallverbandMitgliedsNr"})) return UnfallverbandMitgliedsNr;
    if (is({"LeitungName"})) return LeitungName;
    if (is({"LeiterUnterschrift", "UnterschriftSL"})) return LeitungUnterschrift;
    if (is({"Schuljahr"})) return Schuljahr;
    // Half-year 3 stands for both halves together and is written out as "1. und 2."; 1 gives "1."
    // and 2 gives "2.".
    if (is({"Halbjahr"})) return Halbjahr == 3 ? QStringLiteral("1. und 2.") : QString::number(Halbjahr) + QLatin1Char('.');
    if (is({"StrasseOrt"})) return Strasse + QStringLiteral(", ") + PLZ + QLatin1Char(' ') + Ort;
    if (is({"OrtDatum"}))
        return Ort + QStringLiteral(", den ") + FormatDateOrEmpty(QStringLiteral("d.m.yyyy"), CurrentClock().Today());
    if (is({"KontoInhaber"})) return KontoInhaber;
    if (is({"KontoNummer"})) return KontoNr;
    if (is({"KontoBLZ"})) return KontoBLZ;
    if (is({"KontoBank"})) return KontoBank;
    if (is({"KontoIBAN"})) return KontoIBAN;
    if (is({"KontoBIC"})) return KontoBIC;
    // Names without a half-year suffix give the dates chosen for the current half-year during the
    // load; those with HJ1 or HJ2 give the fixed dates of the school year.
    if (is({"DatZeugnisausgabe"})) return FormatDate(Zeugnisausgabe);
    if (is({"DatZeugniskonferenz"})) return FormatDate(Zeugniskonferenz);
    if (is({"DatErsterSchultagHJ1"})) return FormatDate(ErsterSchultagSJ);
    if (is({"DatErsterSchultagHJ2"})) return FormatDate(ErsterSchultagHJ2);
    if (is({"DatLetzterSchultagHJ1"})) return FormatDate(LetzterSchultagHJ1);
    if (is({"DatLetzterSchultagHJ2"})) return FormatDate(LetzterSchultagSJ);
    if (is({"DatZeugnisausgabeHJ1"})) return FormatDate(ZeugnisausgabeHJ1);
    if (is({"DatZeugnisausgabeHJ2"})) return FormatDate(ZeugnisausgabeHJ2);
    if (is({"DatZeugnisausgabeAbgaenger"})) return FormatDate(ZeugnisausgabeAbgaenger);
    if (is({"DatEinschulung"})) return FormatDate(Einschulung);
    if (is({"DatSLEKonferenz"})) return FormatDate(SLEKonferenz);
    if (is({"DatSLEAusgabe"})) return FormatDate(SLEAusgabe);
    if (is({"EM_KDatum", "SLEDatumEMKonferenz"})) return SLEDatumEMKonferenz;
    if (is({"EM_ADatum", "SLEDatumEMAusgabe"})) return SLEDatumEMAusgabe;
    if (is({"SLESchuleHS"})) return SLESchuleHS;
    if (is({"SLESchuleRS"})) return SLESchuleRS;
    if (is({"SLESchuleGY"})) return SLESchuleGY;
    if (is({"SLESchuleGE"})) return SLESchuleGE;
    if (is({"Elternsprechtag"})) return Elternsprechtag;
    if (is({"Unterrichtsbeginn"})) return Unterrichtsbeginn;
    if (is({"BriefkopfZ1"})) return BriefkopfZ1;
    if (is({"BriefkopfZ2"})) return BriefkopfZ2;
    if (is({"BriefkopfZ3"})) return BriefkopfZ3;
    if (is({"BriefUnterschrift"})) return BriefUnterschrift;
    if (is({"BriefBearbeitet"})) return BriefBearbeitet;
    // A sender line of the school's own wins; otherwise one is composed. With the load's defaults
    // that is "Schulzentrum Musterhausen 0000 Musterhausen".
    if (is({"BriefAdresszeile"}))
        return !BriefAdresszeile.isEmpty() ? BriefAdresszeile
                                           : Schulname1 + QLatin1Char(' ') + PLZ + QLatin1Char(' ') + Ort;
    // A stored address is returned whole with its own line breaks, so the caller's separator has
    // an effect just on the composed one.
    if (is({"BriefPostanschrift", "Postanschrift"}))
        return !BriefPostanschrift.isEmpty()
                   ? BriefPostanschrift
                   : JoinParts({Schulname1, Schulname2, Schulname3, Strasse, PLZ + QLatin1Char(' ') + Ort}, separator);
    // Each label is added together with its value, so a school without a fax number gets no stray
    // "Fax" in the line.
    if (is({"BriefTelFaxMail", "Brief_TelFaxMail"})) {
        QStringList parts;
        if (!Telefon.isEmpty()) parts << QStringLiteral("Tel. ") + Telefon;
        if (!Fax.isEmpty()) parts << QStringLiteral("Fax ") + Fax;
        if (!EMail.isEmpty()) parts << QStringLiteral("E-Mail ") + EMail;
        return JoinParts(parts, separator);
    }
    return defaultValue;
}

// Throws rather than returning an empty record, so use before creation shows at once. The
// reference is valid until FreeQVSchule or the next CreateQVSchule.
TQVSchule& QVSchule() {
    if (!gSchule) throw std::logic_error("QVSchule is not created");
    return *gSchule;
}

// A second call builds the new record before it destroys the old one, which leaves earlier
// references dangling. The new record has to be loaded again.
void CreateQVSchule() { gSchule = std::make_unique<TQVSchule>(); }

// Harmless when no record exists. Afterwards QVSchule throws until a new one is created.
void FreeQVSchule() { gSchule.reset(); }

}  // namespace kx
