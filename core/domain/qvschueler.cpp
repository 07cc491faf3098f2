#include "core/domain/qvschueler.h"

#include <memory>
#include <stdexcept>
#include <string_view>

#include "core/helpers/dates.h"
#include "core/domain/faecher.h"
#include "core/helpers/text_helpers.h"
#include "platform/dataset/db_dataset.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"

namespace kx {

namespace {

std::unique_ptr<TQVSchueler> gSchueler;

// The bullet of Windows-1252 (0x95) between the emergency note and the
// pupil's flags of "ZInfo".
const QString kBulletSeparator = QStringLiteral(" ") + QChar(0x2022) + QStringLiteral(" ");

QString Join(const QString& a, const QString& b, const QString& separator) { return JoinNonEmpty(a, b, separator); }

QString Date(double date) { return FormatDateOrEmpty(QString(), date); }

// "Sehr geehrter Herr ..." takes the word of the guardian's salutation.
QString SalutationWord(const QString& anrede) {
    if (anrede == QLatin1String("Herr")) return QStringLiteral("geehrter Herr");
    if (anrede == QLatin1String("Frau")) return QStringLiteral("geehrte Frau");
    return QStringLiteral("geehrte(r) Frau/Herr");
}

// Whole school years since the enrolment: a year counts 364 days, so the
// second year begins on the 364th day. 0 without an enrolment date.
int SchoolYearsSince(double enrolment) {
    if (enrolment <= 0) return 0;
    const double days = CurrentClock().Today() - enrolment;
    return static_cast<int>(days) / 364 + 1;
}

// The n-th element ("AG2") of one of the comma lists; false when the name is
// none of them.
bool ListElement(const TQVSchueler& s, const QString& name, QString& value) {
    struct ListName {
        const char* prefix;
        const QString TQVSchueler::*field;
    };
    static const ListName lists[] = {{"AG", &TQVSchueler::AG},
                                     {"WPF", &TQVSchueler::WPF},
                                     {"WF", &TQVSchueler::WF},
                                     {"FS", &TQVSchueler::Fremdsprachen},
                                     {"FU", &TQVSchueler::FUnterricht}};
    for (const ListName& l : lists) {
        const QString prefix = QString::fromLatin1(l.prefix);
        if (name.size() != prefix.size() + 1 || !name.startsWith(prefix)) continue;
        const QChar digit = name.back();
        if (digit < QLatin1Char('1') || digit > QLatin1Char('4')) continue;
        value = ExtractField(s.*(l.field), QLatin1Char(','), digit.digitValue());
        return true;
    }
    return false;
}

QString CodeName(const char* section, const QString& code, bool codeWhenUnknown) {
    if (const TQVFaecher* list = CodeList(QString::fromLatin1(section))) return list->GetName(code, codeWhenUnknown);
    return codeWhenUnknown ? code : QString();
}

}  // namespace

TQVSchueler::TQVSchueler() : Geschlecht(QStringLiteral("m")) {}

void TQVSchueler::Clear() {
    ID = 0;
    MVJ = false;
    Geschlecht = QStringLiteral("M");
    Stufe = Zugangstufe = Abgangstufe = 0;
    Geburtsdatum = Einschuldatum = Abgangdatum = 0;
    Zugangdatum = CurrentClock().Today();
    Nichtschwimmer = Schulessen = Ganztagsschule = Fahrschueler = NichtVersetzt = false;
    for (QString* s : {&SNR, &Schulform, &Name, &Vorname, &Klasse, &Gruppe, &Geburtsort, &Kreis, &Staat, &Religion,
                       &Strasse, &PLZ, &Ort, &Ortsteil, &Telefon, &Telefon2, &Telefon3, &Fax, &EMail,
                       &Schulempfehlung, &SchulempfehlungTR, &SchulempfehlungEW, &SchulempfehlungSW,
                       &SchulempfehlungAM, &SchulempfehlungKM, &Einschulschule, &Zugangschule, &Abgangschule,
                       &Abschluss, &Berufswunsch, &Ausbildungsberuf, &Wiederholungen, &Relikurs, &Muttersprache,
                       &Fremdsprachen, &WPF, &WF, &AG, &FUnterricht, &KursDE, &KursMA, &KursFS1, &KursFS2, &KursNW,
                       &Ganztagsangebote, &Klassenlehrer, &Betreuer, &Notfallhinweis})
        s->clear();
}

QString TQVSchueler::GetVariable(const QString& name, const QString& defaultValue, const QString& separator) const {
    auto is = [&name](const char* n) { return name == QString::fromUtf8(n); };
    auto flag = [&](bool set) { return set ? name : defaultValue; };
    const QString plzOrt = (PLZ + QLatin1Char(' ') + Ort).trimmed();

    if (is("Geschlecht")) return Geschlecht;
    if (is("Name")) return Name;
    if (is("Vorname")) return Vorname;
    if (is("NameVorname")) return Join(Name, Vorname, QStringLiteral(", "));
    if (is("NameVN"))
        return Join(Name, Vorname.isEmpty() ? QString() : Vorname.left(1) + QLatin1Char('.'), QStringLiteral(", "));
    if (is("ID")) return QString::number(ID);
    if (is("MVJ")) return MVJ ? QStringLiteral("X") : QString();
    if (is("SNR")) return SNR.isEmpty() && ID >= 1 ? QString::number(ID) : SNR;
    if (is("Geburtsdatum")) return Date(Geburtsdatum);
    if (is("Geburtsjahr")) return FormatDateOrEmpty(QStringLiteral("yyyy"), Geburtsdatum);
    if (is("Geburtsmonat")) return FormatDateOrEmpty(QStringLiteral("mm"), Geburtsdatum);
    if (is("GeburtsdatumMMMM")) return FormatDateOrEmpty(QStringLiteral("mmmm"), Geburtsdatum);
    if (is("GeburtsdatumTT")) return FormatDateOrEmpty(QStringLiteral("dd"), Geburtsdatum);
    if (is("GeburtsdatumT")) return FormatDateOrEmpty(QStringLiteral("d"), Geburtsdatum);
    // Without a date of birth (date 0) there is no age to tell.
    const bool noBirthDate = Date(Geburtsdatum).isEmpty();
    if (is("Alter"))
        return noBirthDate ? QString() : FormatAge(CurrentClock().Today(), Geburtsdatum) + QStringLiteral(" Jahre");
    if (is("AlterImKalenderjahr")) return noBirthDate ? QString() : AgeInCalendarYear(0, Geburtsdatum);
    if (is("Geburtsort")) return Geburtsort;
    if (is("Kreis")) return Kreis;
    if (is("Staat")) return Staat;
    if (is("Religion")) return Religion;
    if (is("Schulform")) return Schulform;
    if (is("Klasse")) return Klasse;
    if (is("Gruppe")) return Gruppe;
    if (is("Stufe")) return QString::number(Stufe);
    if (is("KlasseBezeichnung")) return CodeName("Klassenbezeichnungen", Klasse, true);
    if (is("Einschuldatum")) return Date(Einschuldatum);
    if (is("Einschuljahr")) return FormatDateOrEmpty(QStringLiteral("yyyy"), Einschuldatum);
    if (is("Schulbesuchsjahr")) return QString::number(SchoolYearsSince(Einschuldatum));
    if (is("Einschulschule")) return Einschulschule;
    if (is("Zugangschule")) return Zugangschule;
    if (is("Abgangschule")) return Abgangschule;
    if (is("Abschluss")) return Abschluss;
    if (is("Berufswunsch")) return Berufswunsch;
    if (is("Ausbildungsbetrieb")) return Ausbildungsbetrieb;
    if (is("Zugangdatum")) return Date(Zugangdatum);
    if (is("Abgangdatum")) return Date(Abgangdatum);
    if (is("Zugangstufe")) return IntToStrOrDefault(Zugangstufe, QString());
    if (is("Abgangstufe")) return IntToStrOrDefault(Abgangstufe, QString());
    if (is("ZugangHJ")) {
        const int h = HalbjahrOf(Zugangdatum);
        return h == 0 ? QString() : QString::number(h) + QLatin1Char('.');
    }
    if (is("ZugangSJ")) return SchuljahrText(Zugangdatum);
    if (is("Bildungsgang")) return CodeName("F-Ausbildungsberuf", Ausbildungsberuf, false);
    if (is("AusbildungsberufKZ")) return Ausbildungsberuf;
    if (is("Ausbildungsberuf"))
        return SelectGenderedWord(CodeName("F-Ausbildungsberuf", Ausbildungsberuf, false), Geschlecht,
                                  QLatin1Char('/'));
    if (is("Strasse")) return Strasse;
    if (is("PLZ")) return PLZ;
    if (is("Ort")) return Ort;
    if (is("Telefon")) return Telefon;
    if (is("Telefon2")) return Telefon2;
    if (is("Telefon3")) return Telefon3;
    if (is("EMail")) return EMail;
    if (is("Fax")) return Fax;
    if (is("Linie")) return Linie;
    if (is("Haltestelle")) return Haltestelle;
    if (is("SchulformB") || is("Schulform_T")) return GetSchulformName(Schulform);
    if (is("Schulempfehlung")) return Schulempfehlung;
    if (is("SchulempfehlungTR")) return SchulempfehlungTR;
    if (is("SchulempfehlungEW")) return SchulempfehlungEW;
    if (is("SchulempfehlungSW")) return SchulempfehlungSW;
    if (is("SchulempfehlungAM")) return SchulempfehlungAM;
    if (is("SchulempfehlungKM")) return SchulempfehlungKM;
    if (is("Schulempfehlung_T")) return GetSchulformName(Schulempfehlung);
    if (is("SchulempfehlungTR_T")) return GetSchulformName(SchulempfehlungTR);
    if (is("Schulartempfehlung") || is("SLEKZ")) return Schulempfehlung;
    if (is("Anschrift")) return Join(Strasse, plzOrt, QStringLiteral(", "));
    if (is("Postanschrift"))
        return Join(Join(Join(Vorname, Name, QStringLiteral(" ")), Strasse, separator), plzOrt, separator);
    if (is("PostanschriftEB")) {
        QString out;
        if (MVJ) {
            out = Vorname + QLatin1Char(' ') + Name;
        } else if (EB1Name.isEmpty() && EB2Name.isEmpty()) {
            out = QStringLiteral("An die Erziehungsberechtigten von") + separator + Vorname + QLatin1Char(' ') + Name;
        } else if (EB1Name != EB2Name) {
            out = Join(Join(EB2Vorname, EB2Name, QStringLiteral(" ")), Join(EB1Vorname, EB1Name, QStringLiteral(" ")),
                       QStringLiteral(" und "));
        } else {
            out = Join(Join(EB2Vorname, EB1Vorname, QStringLiteral(" und ")), EB1Name, QStringLiteral(" "));
        }
        out = Join(out, Strasse, separator);
        out = Join(out, PLZ, separator);
        return Join(out, Ort, QStringLiteral(" "));
    }
    if (is("AnredeEB")) {
        if (MVJ)
            return Geschlecht == QLatin1String("M") ? QStringLiteral("Sehr geehrter Herr ") + Name
                                                    : QStringLiteral("Sehr geehrte Frau ") + Name;
        QString out;
        if (!EB2Name.isEmpty()) out = QStringLiteral("Sehr ") + SalutationWord(EB2Anrede) + QLatin1Char(' ') + EB2Name;
        if (!EB1Name.isEmpty()) {
            const QString greeting = SalutationWord(EB1Anrede) + QLatin1Char(' ') + EB1Name;
            out = out.isEmpty() ? QStringLiteral("Sehr ") + greeting
                                : out + QLatin1Char(',') + separator + QStringLiteral("sehr ") + greeting;
        }
        if (out.trimmed().isEmpty()) return QStringLiteral("Sehr geehrte Erziehungsberechtigte");
        return out;
    }
    if (is("AnschriftTelefonEB_1Z"))
        return Join(Join(Join(Strasse, PLZ, QStringLiteral(", ")), Ort, QStringLiteral(" ")), Telefon,
                    QStringLiteral(", Tel. "));
    if (is("NameVornameEB")) {
        if (EB1Name != EB2Name)
            return Join(Join(EB2Name, EB2Vorname, QStringLiteral(", ")), Join(EB1Name, EB1Vorname, QStringLiteral(", ")),
                        QStringLiteral(" und "));
        return Join(EB2Name, Join(EB2Vorname, EB1Vorname, QStringLiteral(" und ")), QStringLiteral(", "));
    }
    struct GuardianField {
        const char* suffix;
        const QString TQVSchueler::*eb1;
        const QString TQVSchueler::*eb2;
    };
    static const GuardianField guardianFields[] = {
        {"Anrede", &TQVSchueler::EB1Anrede, &TQVSchueler::EB2Anrede},
        {"Name", &TQVSchueler::EB1Name, &TQVSchueler::EB2Name},
        {"Vorname", &TQVSchueler::EB1Vorname, &TQVSchueler::EB2Vorname},
        {"Strasse", &TQVSchueler::EB1Strasse, &TQVSchueler::EB2Strasse},
        {"Ort", &TQVSchueler::EB1Ort, &TQVSchueler::EB2Ort},
        {"Telefon", &TQVSchueler::EB1Telefon, &TQVSchueler::EB2Telefon},
        {"Fax", &TQVSchueler::EB1Fax, &TQVSchueler::EB2Fax},
        {"EMail", &TQVSchueler::EB1EMail, &TQVSchueler::EB2EMail},
        {"Art", &TQVSchueler::EB1Art, &TQVSchueler::EB2Art},
        {"Kategorie", &TQVSchueler::EB1Art, &TQVSchueler::EB2Art},
    };
    for (const GuardianField& f : guardianFields) {
        if (name == QStringLiteral("EB1") + QString::fromLatin1(f.suffix)) return this->*(f.eb1);
        if (name == QStringLiteral("EB2") + QString::fromLatin1(f.suffix)) return this->*(f.eb2);
    }
    auto guardian = [](const QString& anrede, const QString& vorname, const QString& nachname) {
        return anrede.trimmed() + QLatin1Char(' ') + vorname + QLatin1Char(' ') + nachname;
    };
    const QString eb1 = guardian(EB1Anrede, EB1Vorname, EB1Name);
    const QString eb2 = guardian(EB2Anrede, EB2Vorname, EB2Name);
    if (is("EB1")) return eb1;
    if (is("EB2")) return eb2;
    if (is("EB")) return Join(eb1.trimmed(), eb2.trimmed(), QStringLiteral(" u. "));
    if (is("NichtVersetzt")) return NichtVersetzt ? QStringLiteral("NV") : QString();
    if (is("Versetzungsvermerk")) return Versetzungsvermerk;
    if (is("Wiederholungen")) return Wiederholungen;
    if (is("Klassenlehrer")) return Klassenlehrer;
    if (is("Betreuer")) return Betreuer;
    if (is("Notfallhinweis")) return Notfallhinweis;
    if (is("Ganztagsangebote")) return Ganztagsangebote;
    if (is("Nichtschwimmer")) return flag(Nichtschwimmer);
    if (is("Schulessen")) return flag(Schulessen);
    if (is("Ganztagsschule")) return flag(Ganztagsschule);
    if (is("Fahrschüler")) return flag(Fahrschueler);
    if (is("ZInfo")) {
        QString flags;
        if (Fahrschueler) flags = Join(flags, QStringLiteral("Fahrschüler"), QStringLiteral(", "));
        if (Ganztagsschule) flags = Join(flags, QStringLiteral("Ganztagsschule"), QStringLiteral(", "));
        if (Schulessen) flags = Join(flags, QStringLiteral("Schulessen"), QStringLiteral(", "));
        if (Nichtschwimmer) flags = Join(flags, QStringLiteral("Nichtschwimmer"), QStringLiteral(", "));
        return Join(flags, Notfallhinweis, kBulletSeparator);
    }
    if (is("Schwerpunkt")) return CodeName("Schwerpunkt", QString::number(Profil), false);
    if (is("Profil")) return QString::number(Profil);
    if (is("Muttersprache") || is("Herkunftssprache") || is("MSP")) return Muttersprache;
    if (is("Relikurs") || is("REUnterricht")) return Relikurs;
    if (is("AG")) return AG;
    if (is("WPF")) return WPF;
    if (is("WF")) return WF;
    if (is("Fremdsprachen") || is("FS")) return Fremdsprachen;
    if (is("FU") || is("FUnterricht")) return FUnterricht;
    QString element;
    if (ListElement(*this, name, element)) return element;
    if (is("KursDE")) return KursDE;
    if (is("KursMA")) return KursMA;
    if (is("KursFS1")) return KursFS1;
    if (is("KursFS2")) return KursFS2;
    if (is("KursNW")) return KursNW;
    if (name.contains(QLatin1Char('/')))
        return Geschlecht == QLatin1String("M") ? name.section(QLatin1Char('/'), 0, 0)
                                                : name.section(QLatin1Char('/'), 1, 1);
    return defaultValue;
}

// Filling from a record ---------------------------------------------------------------

namespace {

class RecordReader {
public:
    explicit RecordReader(const kxplatform::TDataSet& ds) : ds_(ds) {}

    QString Text(std::string_view column) const { return Cp1252ToQString(ds_.FieldByName(column).AsString()); }
    int Integer(std::string_view column) const { return ds_.FieldByName(column).AsInteger(); }
    double DateValue(std::string_view column) const { return ds_.FieldByName(column).AsDateTime(); }
    bool Flag(std::string_view column) const { return ds_.FieldByName(column).AsBoolean(); }
    // Two or three columns, the non-empty ones joined with ", ".
    QString Numbers(std::initializer_list<std::string_view> columns) const {
        QString out;
        for (std::string_view c : columns) out = JoinNonEmpty(out, Text(c), QStringLiteral(", "));
        return out;
    }

private:
    const kxplatform::TDataSet& ds_;
};

void ReadRecord(TQVSchueler& s, const RecordReader& r) {
    s.ID = r.Integer("ID");
    s.SNR = r.Text("SNR");
    s.MVJ = r.Flag("MVJ");
    s.Schulform = r.Text("Schulform");
    s.Stufe = r.Integer("Stufe");
    s.Geschlecht = r.Text("Geschlecht").left(1);
    s.Name = r.Text("Name");
    s.Vorname = r.Text("Vorname");
    s.Klasse = r.Text("Klasse");
    s.Gruppe = r.Text("Betreuungsgruppe");
    s.Geburtsdatum = r.DateValue("Geburtsdatum");
    s.Geburtsort = r.Text("Geburtsort");
    s.Staat = r.Text("Staat");
    s.Religion = r.Text("Religion");
    s.Strasse = r.Text("Strasse");
    s.PLZ = r.Text("PLZ");
    s.Ort = r.Text("Ort");
    s.Telefon = r.Numbers({"Telefon1", "Telefon2", "Telefon3"});
    s.Fax = r.Text("Fax");
    s.EMail = r.Text("EMail");
    s.Schulempfehlung = r.Text("Schulempfehlung");
    s.SchulempfehlungTR = r.Text("SLE_TR");
    s.SchulempfehlungEW = r.Text("SLE_EW");
    s.SchulempfehlungAM = r.Text("SLE_AM");
    s.SchulempfehlungKM = r.Text("SLE_KM");
    s.Einschuldatum = r.DateValue("Einschuldatum");
    s.Einschulschule = r.Text("Einschulschule");
    s.Zugangdatum = r.DateValue("Zugangdatum");
    s.Zugangschule = r.Text("Zugangschule");
    s.Zugangstufe = r.Integer("Zugangstufe");
    s.Abgangdatum = r.DateValue("Abgangdatum");
    s.Abgangschule = r.Text("Abgangschule");
    s.Abgangstufe = r.Integer("Abgangstufe");
    s.Abschluss = r.Text("Abschluss");
    s.Berufswunsch = r.Text("Berufswunsch");
    s.Wiederholungen = r.Text("Wiederholungen");
    s.Muttersprache = r.Text("Muttersprache");
    s.Fremdsprachen = r.Text("Fremdsprachen");
    s.WPF = r.Text("WPF");
    s.WF = r.Text("WF");
    s.AG = r.Text("AG");
    s.FUnterricht = r.Text("FUnterricht");
    s.Ganztagsangebote = r.Text("Ganztagsangebote");
    s.Klassenlehrer = r.Text("Klassenlehrer");
    s.Linie = r.Text("Linie");
    s.Haltestelle = r.Text("Haltestelle");

    s.EB1Art = r.Text("EB1Art");
    s.EB1Anrede = r.Text("EB1Anrede");
    s.EB1Vorname = r.Text("EB1Vorname");
    s.EB1Name = r.Text("EB1Name");
    s.EB1Strasse = r.Text("EB1Strasse");
    s.EB1Ort = r.Text("EB1Ort");
    s.EB1Telefon = r.Numbers({"EB1Telefon", "EB1Telefon2"});
    s.EB1Fax = r.Text("EB1Fax");
    s.EB1EMail = r.Text("EB1EMail");
    s.EB2Art = r.Text("EB2Art");
    s.EB2Anrede = r.Text("EB2Anrede");
    s.EB2Vorname = r.Text("EB2Vorname");
    s.EB2Name = r.Text("EB2Name");
    s.EB2Strasse = r.Text("EB2Strasse");
    s.EB2Ort = r.Text("EB2Ort");
    s.EB2Telefon = r.Numbers({"EB2Telefon", "EB2Telefon2"});
    s.EB2Fax = r.Text("EB2Fax");
    s.EB2EMail = r.Text("EB2EMail");

    s.Notfallhinweis = r.Text("Notfallhinweis");
    s.Nichtschwimmer = r.Flag("Nichtschwimmer");
    s.Schulessen = r.Flag("Schulessen");
    s.Ganztagsschule = r.Flag("Ganztagsschule");
    s.Fahrschueler = r.Flag("Fahrsch\xFCler");
}

}  // namespace

bool FillSchuelerFromRecord(TQVSchueler& pupil, const kxplatform::TDataSet& dataset) {
    pupil.Clear();
    try {
        ReadRecord(pupil, RecordReader(dataset));
        return true;
    } catch (...) {
        pupil.Clear();
        return false;
    }
}

bool FillSchuelerFromRecord(const kxplatform::TDataSet& dataset) {
    TQVSchueler* pupil = FindQVSchueler();
    return pupil != nullptr && FillSchuelerFromRecord(*pupil, dataset);
}

TQVSchueler& QVSchueler() {
    if (!gSchueler) throw std::logic_error("QVSchueler is not created");
    return *gSchueler;
}

TQVSchueler* FindQVSchueler() { return gSchueler.get(); }

void CreateQVSchueler() { gSchueler = std::make_unique<TQVSchueler>(); }

void FreeQVSchueler() { gSchueler.reset(); }

}  // namespace kx
