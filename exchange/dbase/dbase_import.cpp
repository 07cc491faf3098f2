/*
 * Brings the pupils of a dBase file into the school's pupil table. RunDbfImport drives the run:
 * MapDbfRecord turns the current record into a staging TQVSchueler, Accept and Begin open the
 * matching or new pupil, CopyPupil fills his columns, ImportSibankPhoto may add a picture, and
 * Store ends him. One staging pupil serves the whole run, so it has to be emptied before each
 * record. The code tables in the middle translate foreign spellings into the program's short
 * codes. Nothing is kept until Commit after the last record.
 */
#include "exchange/dbase/dbase_import.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <memory>
#include <optional>

#include "core/domain/faecher.h"
#include "core/helpers/dates.h"
#include "core/helpers/file_helpers.h"
#include "exchange/exchange_file/pupil_import.h"
#include "records/school_db/dm_data.h"
#include "platform/dataset/db_variant.h"
#include "platform/text/cp1252_codec.h"

namespace kx {

using kxdbase::TDbfReader;

namespace {

// ---- reading fields ---------------------------------------------------------------------

// The field's text, or nothing when the file has no such field.
std::optional<QString> FieldText(const TDbfReader& file, const char* name) {
    // A negative index means the field is missing. Returning nothing then, instead of an empty
    // text, lets the mappers tell "not in this layout" from "present but blank".
    const int i = file.FieldIndex(name);
    if (i < 0) return std::nullopt;
    return file.AsText(i);
}

// A date field's "yyyymmdd" as "dd.mm.yyyy", so that it reads as a date;
// other fields as they are.
std::optional<QString> DateFieldText(const TDbfReader& file, const char* name) {
    const int i = file.FieldIndex(name);
    if (i < 0) return std::nullopt;
    QString text = file.AsText(i);
    // Only a field of type D is rearranged: "20240305" becomes "05.03.2024". A text of another
    // length, such as a blank date, gives an empty text and not nothing, so callers still treat
    // the field as present.
    if (file.Fields()[std::size_t(i)].type == 'D') {
        if (text.size() != 8) return QString();
        text = text.mid(6, 2) + QLatin1Char('.') + text.mid(4, 2) + QLatin1Char('.') + text.left(4);
    }
    return text;
}

std::optional<long long> FieldInteger(const TDbfReader& file, const char* name) {
    // A missing field gives nothing, which compares unequal to 1, so the tests in MapSibank need
    // no separate check for it.
    const int i = file.FieldIndex(name);
    if (i < 0) return std::nullopt;
    return file.AsInteger(i);
}

// The text of the last of the names that the file has.
std::optional<QString> LastOf(const TDbfReader& file, std::initializer_list<const char*> names) {
    // A later name wins as soon as the file has it, even when its text is blank. With both "Name"
    // and "ZUNAME" in the file, the surname comes from ZUNAME, so the order of the names in a call
    // is a ranking.
    std::optional<QString> out;
    for (const char* n : names)
        if (auto t = FieldText(file, n)) out = t;
    return out;
}

std::optional<double> LastDateOf(const TDbfReader& file, std::initializer_list<const char*> names) {
    // Ranks the names as LastOf does, lowest first. Each one found is parsed and replaces the date
    // before it.
    std::optional<double> out;
    for (const char* n : names)
        if (auto t = DateFieldText(file, n)) out = ParseYearOrDate(t->trimmed());
    return out;
}

void TakeText(QString& target, const std::optional<QString>& value) {
    // A blank field still overwrites the target; only a missing field leaves it alone. CopyText
    // later decides whether a blank reaches the school.
    if (value) target = *value;
}

// "0511 123456" becomes "0511-123456". Each space gives its own dash.
QString Dashes(QString phone) { return phone.replace(QLatin1Char(' '), QLatin1Char('-')); }

// ---- the two layouts -------------------------------------------------------------------

void MapSibank(const TDbfReader& f, TQVSchueler& p) {
    // For a number the table does not know, the value that ClearStagingPupil left stays. Staat
    // below works the same way.
    if (auto t = FieldText(f, "FELD0")) p.Schulform = SchoolFormOfNumber(*t, p.Schulform);
    TakeText(p.Name, FieldText(f, "FELD1"));
    TakeText(p.Vorname, FieldText(f, "FELD2"));
    TakeText(p.Klasse, FieldText(f, "FELD3"));
    if (auto t = FieldText(f, "FELD6")) p.Staat = NationalityCode(*t, p.Staat);
    if (auto t = DateFieldText(f, "FELD7")) p.Geburtsdatum = ParseYearOrDate(t->trimmed());
    TakeText(p.Geburtsort, FieldText(f, "FELD8"));
    if (auto t = FieldText(f, "FELD5")) p.Telefon = Dashes(*t);
    TakeText(p.Strasse, FieldText(f, "FELD10"));
    if (auto t = FieldText(f, "FELD11")) {
        // The field holds postcode and town in one text: "30159 Hannover" gives the first five
        // characters as PLZ, skips the one at index 5 and takes the rest as Ort.
        p.PLZ = t->left(5);
        p.Ort = t->mid(6);
    }
    TakeText(p.Wiederholungen, FieldText(f, "FELD23"));
    TakeText(p.Fremdsprachen, FieldText(f, "FELD24"));
    // The religion is spread over five flag fields, FELD30 to FELD34, and a later one that is set
    // replaces an earlier one: with FELD30 and FELD33 both 1 the result is SO.
    if (FieldInteger(f, "FELD30") == 1) p.Religion = QStringLiteral("EV");
    if (FieldInteger(f, "FELD31") == 1) p.Religion = QStringLiteral("RK");
    const std::pair<const char*, const char*> others[] = {{"FELD32", "IS"}, {"FELD33", "SO"}, {"FELD34", "--"}};
    for (const auto& [field, code] : others)
        if (auto t = FieldText(f, field); t && t->trimmed() == QLatin1String("1")) p.Religion = QString::fromLatin1(code);
    if (auto t = FieldText(f, "FELD28"))
        p.Geschlecht = t->trimmed() == QLatin1String("1") ? QStringLiteral("M") : QStringLiteral("W");
    if (auto n = FieldInteger(f, "FELD35")) {
        static const char* const kurse[] = {"--", "EV", "RK", "EU"};
        // The number is an index into the four codes above, so the range test must stay in front
        // of the access. A number outside 0 to 3 leaves the course as it was.
        if (*n >= 0 && *n <= 3) p.Relikurs = QString::fromLatin1(kurse[*n]);
    }
    // This field is read as a bare year and FELD16 as yymmdd, so each needs its own parser. Both
    // parsers return 0 for unusable text, which CopyDate does not write.
    if (auto t = FieldText(f, "FELD14")) p.Einschuldatum = AugustFirstOf(*t);
    if (auto t = FieldText(f, "FELD16")) p.Zugangdatum = DateOfYyMmDd(*t);
    TakeText(p.Zugangschule, FieldText(f, "FELD19"));
    if (auto t = DateFieldText(f, "FELD20")) p.Abgangdatum = ParseYearOrDate(t->trimmed());
    TakeText(p.Abgangschule, FieldText(f, "FELD21"));
    TakeText(p.EB1Name, FieldText(f, "FELD54"));
    TakeText(p.EB1Vorname, FieldText(f, "FELD55"));
    TakeText(p.EB2Name, FieldText(f, "FELD51"));
    TakeText(p.EB2Vorname, FieldText(f, "FELD52"));
    // FELD12 and FELD13 serve as a second source for the first guardian, used only when FELD55
    // gave no first name. They then replace the surname taken from FELD54 too, so that both names
    // come from the same pair.
    if (p.EB1Vorname.isEmpty()) {
        TakeText(p.EB1Name, FieldText(f, "FELD12"));
        TakeText(p.EB1Vorname, FieldText(f, "FELD13"));
    }
    // Has to follow the reading of FELD35, because these two religions decide the course whatever
    // the number said: RK with FELD35 = 3 first gives EU and ends as RK. Pupils of other religions
    // keep the course from the file.
    if (p.Religion == QLatin1String("RK")) p.Relikurs = QStringLiteral("RK");
    if (p.Religion == QLatin1String("EV")) p.Relikurs = QStringLiteral("EV");
}

void MapNamed(const TDbfReader& f, TQVSchueler& p) {
    TakeText(p.Name, LastOf(f, {"Name", "Nachname", "ZUNAME", "ZUNAME_S", "FAMILIENNA"}));
    // Must follow the surname, since the prefix goes in front of what was read there: "von" and
    // "Berg" become "von Berg". A later assignment to Name would lose it.
    if (auto prefix = FieldText(f, "NAMENSPRAE"); prefix && !prefix->isEmpty())
        p.Name = *prefix + QLatin1Char(' ') + p.Name;
    TakeText(p.Vorname, LastOf(f, {"VORNAME", "VORNAME_S"}));
    TakeText(p.Klasse, FieldText(f, "Klasse"));
    TakeText(p.Geburtsort, LastOf(f, {"Geburtsort", "Geb_Ort", "GEBORT"}));
    // The last listed name in the file counts, so a file with both "Geburtsdatum" and "Geboren"
    // takes the birth date from "Geboren".
    if (auto d = LastDateOf(f, {"Geburtsdatum", "Gebdatum", "GEBURTSDAT", "GEBURTSTAG", "GEBTAG", "Geboren"}))
        p.Geburtsdatum = *d;
    if (auto t = LastOf(f, {"Geschlecht", "Sex"})) p.Geschlecht = SexCode(*t);
    if (auto t = LastOf(f, {"Staat", "Nat"})) p.Staat = NationalityCode(*t, p.Staat);
    if (auto t = LastOf(f, {"Religion", "Konfession", "Konf"})) p.Religion = ReligionCode(*t, p.Religion);
    TakeText(p.Strasse, FieldText(f, "Strasse"));
    TakeText(p.PLZ, FieldText(f, "PLZ"));
    TakeText(p.Ort, FieldText(f, "Ort"));
    TakeText(p.Ortsteil, LastOf(f, {"Ortsteil", "Teilort"}));
    if (auto t = FieldText(f, "Telefon")) p.Telefon = Dashes(*t);
    TakeText(p.EB1Name, LastOf(f, {"NAME_M", "EB1Name"}));
    TakeText(p.EB1Vorname, LastOf(f, {"VORNAME_M", "EB1Vorname"}));
    TakeText(p.EB2Name, LastOf(f, {"NAME_W", "EB2Name"}));
    TakeText(p.EB2Vorname, LastOf(f, {"VORNAME_W", "EB2Vorname"}));
    TakeText(p.EB1Anrede, FieldText(f, "EB1Anrede"));
    TakeText(p.EB2Anrede, FieldText(f, "EB2Anrede"));
    TakeText(p.Fremdsprachen, FieldText(f, "FREMDSPR"));
    TakeText(p.Klassenlehrer, FieldText(f, "KL_LEHRER"));
    // EINSCH_GS gives only a year and so 1 August. The full date of D_EINSCHUL comes second in
    // order to replace it when the file has that field.
    if (auto t = FieldText(f, "EINSCH_GS")) p.Einschuldatum = AugustFirstOf(*t);
    if (auto d = LastDateOf(f, {"D_EINSCHUL"})) p.Einschuldatum = *d;
    if (auto d = LastDateOf(f, {"AUFN_DATUM", "D_S_EINTR"})) p.Zugangdatum = *d;
    TakeText(p.Wiederholungen, FieldText(f, "WIED_KLASS"));
    TakeText(p.Zugangschule, FieldText(f, "VON_SCHULE"));
    if (auto d = LastDateOf(f, {"ABGANG_DAT"})) p.Abgangdatum = *d;
    TakeText(p.Abgangschule, FieldText(f, "NACH_SCHULE"));
    // The fields of this program's own dBase exports.
    if (auto t = FieldText(f, "Schulform"); t && !t->trimmed().isEmpty())
        p.Schulform = SchoolFormOfNumber(*t, t->trimmed());
    // These two read the same targets as AUFN_DATUM, D_S_EINTR and ABGANG_DAT above and, coming
    // later, win over them.
    if (auto d = LastDateOf(f, {"Zugangdat"})) p.Zugangdatum = *d;
    if (auto d = LastDateOf(f, {"Abgangdat"})) p.Abgangdatum = *d;
    TakeText(p.EMail, FieldText(f, "EMail"));
    TakeText(p.Linie, FieldText(f, "Linie"));
    TakeText(p.Haltestelle, FieldText(f, "HStelle"));
}

void MapSglExtras(const TDbfReader& f, TQVSchueler& p) {
    // Runs after the layout's own mapping, so a known SGL number replaces the school form found
    // there, while an unknown one keeps it.
    if (auto t = FieldText(f, "SGL")) p.Schulform = SchoolFormOfNumber(*t, p.Schulform);
    // Here the field "Religion" is read as a digit for the course. In a named file MapNamed has
    // already read the same field as the religion itself, so one text feeds two columns.
    if (auto t = FieldText(f, "Religion")) p.Relikurs = ReligiousEducationOfDigit(*t);
    TakeText(p.Linie, FieldText(f, "LINIE"));
    TakeText(p.Haltestelle, FieldText(f, "HALTESTELL"));
    if (auto t = FieldText(f, "EMPFEHLUNG")) p.Schulempfehlung = RecommendationCode(*t);
}

// ---- the copy into the school ------------------------------------------------------------

// A text column: a new pupil takes the value; a found one keeps his own
// when the file leaves it empty.
void CopyText(TPupilImport& import, const char* column, const QString& value) {
    // IsNew speaks of the pupil opened by Begin, so the copying has to come after that call.
    if (import.IsNew() || !value.isEmpty()) import.SetText(column, value);
}

void CopyDate(TPupilImport& import, const char* column, double value) {
    // 0 stands for "no date" in the staging pupil and is not written, so a found pupil keeps his
    // date and a new one gets none from here.
    if (value > 0)
        if (kxplatform::TField* f = import.Field(column)) f->SetAsDateTime(value);
}

void CopyInteger(TPupilImport& import, const char* column, int value) {
    // There is no test for an empty value as in CopyText: the number is written for new and found
    // pupils alike, and the caller decides whether to call. A column that is missing is passed
    // over.
    if (kxplatform::TField* f = import.Field(column)) f->SetAsInteger(value);
}

void CopyBool(TPupilImport& import, const char* column, bool value) {
    if (kxplatform::TField* f = import.Field(column)) f->SetAsBoolean(value);
}

void CopyPupil(TPupilImport& import, const TQVSchueler& p, const TDbfReader& file) {
    // Belongs between Begin and Store, as it writes into the pupil open at that time. Staging
    // members and columns mostly share a name; the exceptions are Telefon, which goes to Telefon1,
    // and Schulempfehlung, which goes to EmpfehlungOS.
    CopyText(import, "Schulform", p.Schulform);
    CopyInteger(import, "Stufe", p.Stufe);
    CopyInteger(import, "ZugangStufe", p.Stufe);
    CopyText(import, "Name", p.Name);
    CopyText(import, "Vorname", p.Vorname);
    CopyText(import, "Geschlecht", p.Geschlecht);
    CopyText(import, "Klasse", p.Klasse);
    CopyText(import, "Geburtsort", p.Geburtsort);
    CopyDate(import, "Geburtsdatum", p.Geburtsdatum);
    CopyText(import, "Staat", p.Staat);
    CopyText(import, "Religion", p.Religion);
    CopyText(import, "Strasse", p.Strasse);
    CopyText(import, "PLZ", p.PLZ);
    CopyText(import, "Ort", p.Ort);
    CopyText(import, "Ortsteil", p.Ortsteil);
    CopyText(import, "Telefon1", p.Telefon);
    CopyText(import, "EMail", p.EMail);
    CopyDate(import, "Einschuldatum", p.Einschuldatum);
    CopyText(import, "Einschulschule", p.Einschulschule);
    CopyDate(import, "Zugangdatum", p.Zugangdatum);
    CopyText(import, "Zugangschule", p.Zugangschule);
    CopyDate(import, "Abgangdatum", p.Abgangdatum);
    CopyText(import, "Abgangschule", p.Abgangschule);
    CopyText(import, "Wiederholungen", p.Wiederholungen);
    CopyText(import, "Fremdsprachen", p.Fremdsprachen);
    CopyText(import, "Relikurs", p.Relikurs);
    CopyText(import, "EmpfehlungOS", p.Schulempfehlung);
    CopyText(import, "Klassenlehrer", p.Klassenlehrer);
    CopyText(import, "EB1Anrede", p.EB1Anrede);
    CopyText(import, "EB1Name", p.EB1Name);
    CopyText(import, "EB1Vorname", p.EB1Vorname);
    CopyText(import, "EB2Anrede", p.EB2Anrede);
    CopyText(import, "EB2Name", p.EB2Name);
    CopyText(import, "EB2Vorname", p.EB2Vorname);
    CopyText(import, "Linie", p.Linie);
    CopyText(import, "Haltestelle", p.Haltestelle);
    // FELD49 and FELD50 bypass the staging pupil and are read from the file's current record, so
    // the file must not move on before this point. They depend on the fields being there, not on
    // the layout.
    if (const int i = file.FieldIndex("FELD49"); i >= 0) CopyBool(import, "LMABezahlt", file.AsBool(i));
    // Text of whatever kind marks the pupil as taking part. Only the three known words also set
    // the payment: "80%-Zahler" writes 80, while an unknown word leaves LMAZahlung untouched.
    if (auto t = FieldText(file, "FELD50"); t && !t->trimmed().isEmpty()) {
        CopyBool(import, "LMATeilnahme", true);
        const QString how = t->trimmed();
        if (how == QLatin1String("Vollzahler")) CopyInteger(import, "LMAZahlung", 100);
        else if (how == QLatin1String("Nullzahler")) CopyInteger(import, "LMAZahlung", 0);
        else if (how == QLatin1String("80%-Zahler")) CopyInteger(import, "LMAZahlung", 80);
    }
}

}  // namespace

// ---- code tables ---------------------------------------------------------------------------

QString SchoolFormOfNumber(const QString& text, const QString& current) {
    static const std::pair<const char*, const char*> table[] = {
        {"00", "SKG"},    {"01", "GS"},     {"03", "IGS"},    {"10", "OS"},     {"11", "HS"},
        {"12", "RS"},     {"13", "GY"},     {"14", "IGS"},    {"15", "KGS-OS"}, {"16", "KGS-HS"},
        {"17", "KGS-RS"}, {"18", "KGS-GY"}, {"60", "S-LH"},   {"66", "S-KB"},
    };
    // The comparison is by text, not by value: " 13 " is trimmed and gives GY, but "1" does not
    // match "01" and returns current.
    const QString key = text.trimmed();
    for (const auto& [number, code] : table)
        if (key == QLatin1String(number)) return QString::fromLatin1(code);
    return current;
}

namespace {

// A text that is written as a code: one to three capital letters (a
// religion's "--" too).
bool LooksLikeCode(const QString& text, int maxLength) {
    // "--" is let through before the length and letter tests, which it would fail. Only A to Z
    // count as letters, so a text with an umlaut or a small letter is no code.
    if (text == QLatin1String("--")) return true;
    if (text.isEmpty() || text.size() > maxLength) return false;
    for (QChar c : text)
        if (c < QLatin1Char('A') || c > QLatin1Char('Z')) return false;
    return true;
}

}  // namespace

QString NationalityCode(const QString& text, const QString& current) {
    // The school's own list of nationalities first: every code the program
    // writes comes back as it is.
    const QString code = text.trimmed();
    // CodeList may give no list, and then the fixed names below decide alone. The exact spelling
    // is tried before capitals, so a code of the list in mixed case is not changed; "d" becomes
    // "D" when only that is listed.
    if (const TQVFaecher* list = CodeList(QStringLiteral("Staaten")); list != nullptr && !code.isEmpty()) {
        if (list->ContainsCode(code)) return code;
        if (list->ContainsCode(code.toUpper())) return code.toUpper();
    }
    if (text == QStringLiteral("Deutschland")) return QStringLiteral("D");
    if (text == QStringLiteral("Türkei")) return QStringLiteral("TR");
    if (text == QStringLiteral("Italien")) return QStringLiteral("I");
    const QString upper = text.toUpper();
    // Must stand before the code test below, which would accept the three capitals of "DEU" and
    // return them unchanged instead of "D".
    if (upper == QStringLiteral("DEU")) return QStringLiteral("D");
    if (upper == QStringLiteral("TÜRKIS") || upper == QStringLiteral("TÜRKEI")) return QStringLiteral("TR");
    if (LooksLikeCode(code, 3)) return code;
    return current;
}

QString ReligionCode(const QString& text, const QString& current) {
    // The religions the school uses first, then the program's codes.
    const QString code = text.trimmed();
    // The school's own codes go first so that none of them is reinterpreted by the names below.
    // Empty text matches nothing here and ends at current.
    if (!code.isEmpty() && ReligionenList.contains(code)) return code;
    const QString lower = text.toLower();
    if (lower == QLatin1String("ev") || lower == QLatin1String("evangelisch")) return QStringLiteral("EV");
    if (lower == QLatin1String("katholisch")) return QStringLiteral("RK");
    if (lower == QLatin1String("islam")) return QStringLiteral("IS");
    if (lower == QLatin1String("ohne")) return QStringLiteral("--");
    if (lower == QLatin1String("sonstig")) return QStringLiteral("SO");
    if (LooksLikeCode(code, 2)) return code;
    return current;
}

QString SexCode(const QString& text) {
    // "M", "m", "männlich" and "j" in either case give M. Everything else, an empty text included,
    // gives W, so there is no result for "unknown".
    const QString lower = text.toLower();
    if (text.toUpper() == QLatin1String("M") || lower == QStringLiteral("männlich") || lower == QLatin1String("j"))
        return QStringLiteral("M");
    return QStringLiteral("W");
}

QString ReligiousEducationOfDigit(const QString& text) {
    // Only the first character counts, with the same numbering as FELD35 in MapSibank. Unlike
    // there, a text outside 1 to 3 gives "--" and does not leave the old value.
    const QString first = text.left(1);
    if (first == QLatin1String("1")) return QStringLiteral("EV");
    if (first == QLatin1String("2")) return QStringLiteral("RK");
    if (first == QLatin1String("3")) return QStringLiteral("EU");
    return QStringLiteral("--");
}

QString RecommendationCode(const QString& text) {
    // The first letter decides and must be a capital: "Gymnasium" gives GY, "Realschule" gives RS,
    // and other texts give HS.
    const QString first = text.left(1);
    if (first == QLatin1String("G")) return QStringLiteral("GY");
    if (first == QLatin1String("R")) return QStringLiteral("RS");
    return QStringLiteral("HS");
}

double AugustFirstOf(const QString& yearText) {
    bool ok = false;
    const int year = yearText.trimmed().toInt(&ok);
    // Text that is no number, or a year outside 1 to 9999, ends here and never reaches EncodeDate.
    // "2019" gives 1 August 2019.
    if (!ok || year < 1 || year > 9999) return 0;
    return kxplatform::EncodeDate(year, 8, 1);
}

double DateOfYyMmDd(const QString& text) {
    QString t = text.trimmed();
    // Shorter texts are allowed because leading zeros may be lost; more than six characters cannot
    // be yymmdd.
    if (t.isEmpty() || t.size() > 6) return 0;
    for (QChar c : t)
        if (!c.isDigit()) return 0;
    // A number field loses the leading zero of the years 2000 to 2009.
    t = t.rightJustified(6, QLatin1Char('0'));
    // The text now has exactly six digits: "50803" has become "050803" and splits into year 5,
    // month 8 and day 3, that is 3 August 2005.
    const int yy = t.left(2).toInt(), mm = t.mid(2, 2).toInt(), dd = t.mid(4, 2).toInt();
    try {
        // The century turns at 60: 59 becomes 2059 and 60 becomes 1960. Digits alone do not make a
        // date, so an exception from EncodeDate is turned into 0 as well.
        return kxplatform::EncodeDate(yy < 60 ? 2000 + yy : 1900 + yy, mm, dd);
    } catch (const std::exception&) {
        return 0;
    }
}

// ---- one record -------------------------------------------------------------------------------

bool IsSibankFile(const TDbfReader& file) { return file.HasField("FELD1") && file.HasField("FELD2"); }

void ClearStagingPupil(TQVSchueler& p) {
    // The mappers write only what the file has fields for. Whatever is not emptied here would pass
    // from one pupil to the next, so a member newly mapped that Clear keeps has to join the list
    // below.
    p.Clear();
    p.Zugangdatum = 0;
    for (QString* s : {&p.EB1Art, &p.EB1Anrede, &p.EB1Vorname, &p.EB1Name, &p.EB1Strasse, &p.EB1Ort, &p.EB1Telefon,
                       &p.EB1Fax, &p.EB1EMail, &p.EB2Art, &p.EB2Anrede, &p.EB2Vorname, &p.EB2Name, &p.EB2Strasse,
                       &p.EB2Ort, &p.EB2Telefon, &p.EB2Fax, &p.EB2EMail, &p.Linie, &p.Haltestelle,
                       &p.Ausbildungsbetrieb, &p.Versetzungsvermerk})
        s->clear();
}

bool MapDbfRecord(const TDbfReader& file, TQVSchueler& pupil, const QString& classFilter) {
    ClearStagingPupil(pupil);
    if (IsSibankFile(file))
        MapSibank(file, pupil);
    else
        MapNamed(file, pupil);
    // Comes after either layout so that the extra fields have the last word on school form,
    // course, bus line and stop.
    if (file.HasField("SGL")) MapSglExtras(file, pupil);
    // Derived from the class, so it has to wait until the mapping has set Klasse.
    pupil.Stufe = GetStufeFromKlasse(pupil.Klasse);
    if (pupil.Name.isEmpty() || pupil.Vorname.isEmpty()) return false;
    // The class is compared exactly, including case; "5a" does not match "5A".
    return classFilter.isEmpty() || classFilter == QLatin1String(kAllClasses) || pupil.Klasse == classFilter;
}

QStringList DbfClassList(const QString& fileName) {
    QStringList classes;
    // An exception ends the reading but not the function: classes gathered before it stay in the
    // list, and "<alle>" is still put in front.
    try {
        TDbfReader file(fileName, kxdbase::TDbfTextEncoding::Oem);
        const int k = file.FieldIndex("Klasse");
        if (k >= 0)
            for (file.First(); !file.Eof(); file.Next()) {
                const QString c = file.AsText(k);
                if (!c.isEmpty() && !classes.contains(c)) classes << c;
            }
    } catch (const std::exception&) {
    }
    classes.prepend(QString::fromLatin1(kAllClasses));
    return classes;
}

// ---- photos ------------------------------------------------------------------------------------

QString SibankPhotoName(const TQVSchueler& pupil, const QString& extension) {
    // Day and month stay 0 for a pupil without birth date, so Anna Meyer's picture would then be
    // sought as "mea00001.bmp".
    int y = 0, m = 0, d = 0;
    if (pupil.Geburtsdatum > 0) kxplatform::DecodeDate(pupil.Geburtsdatum, y, m, d);
    // Two letters of the surname, one of the first name, day and month padded to two digits, then
    // 0 for M or 1 otherwise: "Me", "A", "05", "03", "1" for the girl born on 5 March. The lower
    // case comes last.
    const QString name = pupil.Name.left(2) + pupil.Vorname.left(1) + QStringLiteral("%1%2").arg(d, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0')) +
                         (pupil.Geschlecht == QLatin1String("M") ? QStringLiteral("0") : QStringLiteral("1")) +
                         QLatin1Char('.') + extension;
    return MakeSafeFileName(name, false).toLower();
}

QString FindSibankPhoto(const QString& folder, const TQVSchueler& pupil) {
    // The canonical path is empty for a folder that does not exist. It also resolves links, which
    // the comparison with the picture's own canonical path below relies on: both sides must have
    // the same form.
    const QString root = QFileInfo(NativePath(folder)).canonicalFilePath();
    if (root.isEmpty()) return {};
    for (const char* ext : {"bmp", "jpg"}) {
        const QString name = SibankPhotoName(pupil, QString::fromLatin1(ext));
        // These names would stand for a folder and not for a picture.
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) continue;
        QString path = JoinPath(root, name);
        // The built name is all lower case, so when no file has exactly that name a search is made
        // for one that does match.
        if (!QFileInfo(path).isFile()) path = FindFirstFileName(JoinPath(root, name));
        if (path.isEmpty()) continue;
        // The search may return a bare name, which has to be set under the folder before it is
        // examined.
        if (!QFileInfo(path).isAbsolute()) path = JoinPath(root, path);
        const QFileInfo info(path);
        // Only a file of the picture folder itself, never one a link leads to elsewhere.
        if (info.isFile() && QFileInfo(info.canonicalFilePath()).absolutePath() == root) return info.canonicalFilePath();
    }
    return {};
}

QByteArray SibankPhotoJpeg(const QString& file) {
    QImageReader reader(file);
    // Applies the orientation stored in the picture before it is measured, so the 200 pixels below
    // are the height as seen.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull() || image.height() <= 0) return {};
    // The width follows in proportion: 600 by 800 becomes 150 by 200. A lower picture is enlarged
    // to the same height.
    const QImage scaled = image.scaledToHeight(200, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no transparency, hence the conversion to plain RGB first. A failed save gives an
    // empty array, which the caller takes as "no photo".
    if (!scaled.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPG", 60)) return {};
    return jpeg;
}

bool ImportSibankPhoto(TPupilImport& import, const QString& folder, const TQVSchueler& pupil) {
    try {
        // Finding and converting come before the column is touched, so a failure on the way leaves
        // it alone. The call needs an open pupil, between Begin and Store.
        const QString photo = FindSibankPhoto(folder, pupil);
        const QByteArray jpeg = photo.isEmpty() ? QByteArray() : SibankPhotoJpeg(photo);
        kxplatform::TField* field = import.Field("Bild");
        if (jpeg.isEmpty() || field == nullptr) return false;
        // The length is passed along because JPEG data contains zero bytes, at which a plain C
        // string would end.
        field->SetAsVariant(kxplatform::TVariant::Bytes(std::string(jpeg.constData(), std::size_t(jpeg.size()))));
        return true;
    } catch (const std::exception&) {
        return false;  // the pupil keeps the photo he had
    }
}

// ---- the run -------------------------------------------------------------------------------------

DbfImportResult RunDbfImport(const DbfImportOptions& options, const QString& sessionName, const QString& databaseName,
                             const DbfImportProgress& progress, const std::function<void(int)>& started) {
    DbfImportResult result;
    try {
        // The reader is opened before the import object exists, so a file that is refused goes
        // straight to the outer catch with the school untouched.
        TDbfReader file(NativePath(options.fileName), options.encoding);  // step 1
        result.records = file.RecordCount();
        if (started) started(result.records);
        TPupilImport import(QStringToCp1252(sessionName), QStringToCp1252(databaseName));
        // A pupil without birth date is taken (and found by the empty date).
        import.SetBirthDateRequired(false);
        TQVSchueler pupil;
        int done = 0;
        for (file.First(); !file.Eof(); file.Next()) {
            ++done;
            // The row handed to Accept comes from the file's record number, while done counts the
            // records handled in this run.
            const int row = file.RecNo() + 1;
            bool accepted = false;
            // An exception while mapping costs only this record. One from Accept, Begin, CopyPupil
            // or Store is not caught here and ends the whole run without a commit.
            try {
                accepted = MapDbfRecord(file, pupil, options.classFilter);
            } catch (const std::exception&) {
                accepted = false;
            }
            if (!accepted) {
                ++result.skipped;  // step 2: no name, another class
            } else if (!import.Accept(row, pupil.Name, pupil.Vorname, pupil.Geburtsdatum)) {
                ++result.skipped;
            } else {
                import.Begin(pupil.Name, pupil.Vorname, pupil.Geburtsdatum);
                CopyPupil(import, pupil, file);
                // The result is ignored on purpose of the flow: a pupil without a usable photo is
                // stored all the same.
                if (options.photos) ImportSibankPhoto(import, options.photoFolder, pupil);  // step 3
                import.Store();
            }
            // Also called for skipped records, so done keeps step with the file and the name may
            // belong to a pupil who was not taken. Without a callback the run cannot be stopped.
            if (progress && !progress(done, pupil.Name)) {  // step 4
                result.stopped = true;
                return result;  // step 5: nothing kept
            }
        }
        import.Commit();
        // Taken over only after the commit, so a stopped or failed run reports 0 inserted and
        // updated, while records and skipped keep what was counted.
        result.inserted = import.Inserted();
        result.updated = import.Updated();
        result.completed = true;
    } catch (const std::exception& e) {
        result.error = MessageBytesToQString(e.what());
        result.completed = false;
    }
    return result;
}

}  // namespace kx
