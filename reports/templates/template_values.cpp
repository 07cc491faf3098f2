/*
 * Turns the value names of a report template, such as "Schueler.Name", into texts and numbers. The
 * part before the dot picks a resolver, which reads the program-wide pupil, school or report-card
 * object, the shared report selection, or the current data row through a small reader. A reader
 * without an open row throws, and the entry function turns each failure into an empty text, so the
 * resolvers need no checks of their own. The rest finds built-in templates in the resources and
 * prepares runs per class, by listing the classes of a dataset and narrowing a statement to one of
 * them.
 */
#include "reports/templates/template_values.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/domain/faecher.h"
#include "core/domain/qvschueler.h"
#include "core/domain/qvschule.h"
#include "core/domain/qvzeugnis.h"
#include "core/helpers/dates.h"
#include "core/helpers/text_helpers.h"
#include "core/program/qvprog.h"
#include "platform/dataset/db_dataset.h"
#include "platform/dataset/db_fields.h"
#include "platform/system/clock.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"

namespace kx {

// One selection for the whole program, created at the first call. Callers get a reference, so what
// they store stays in force for later reports until it is overwritten.
TReportSelection& ReportSelection() {
    static TReportSelection selection;
    return selection;
}

namespace {

// The pupil's merge variables (TQVSchueler::GetVariable knows them with this
// spelling); a field part written in another case is mapped onto them.
const QStringList& PupilVariableNames() {
    static const QStringList names = [] {
        QStringList n = QString::fromUtf8(
                            "Geschlecht Name Vorname NameVorname NameVN ID MVJ SNR Geburtsdatum Geburtsjahr "
                            "Geburtsmonat GeburtsdatumMMMM GeburtsdatumTT GeburtsdatumT Alter AlterImKalenderjahr "
                            "Geburtsort Kreis Staat Religion Schulform Klasse Gruppe Stufe KlasseBezeichnung "
                            "Einschuldatum Einschuljahr Schulbesuchsjahr Einschulschule Zugangschule Abgangschule "
                            "Abschluss Berufswunsch Ausbildungsbetrieb Zugangdatum Abgangdatum Zugangstufe "
                            "Abgangstufe ZugangHJ ZugangSJ Bildungsgang AusbildungsberufKZ Ausbildungsberuf Strasse "
                            "PLZ Ort Telefon Telefon2 Telefon3 EMail Fax Linie Haltestelle SchulformB Schulform_T "
                            "Schulempfehlung SchulempfehlungTR SchulempfehlungEW SchulempfehlungSW "
                            "SchulempfehlungAM SchulempfehlungKM Schulempfehlung_T SchulempfehlungTR_T "
                            "Schulartempfehlung SLEKZ Anschrift Postanschrift PostanschriftEB AnredeEB "
                            "AnschriftTelefonEB_1Z NameVornameEB EB1 EB2 EB NichtVersetzt Versetzungsvermerk "
                            "Wiederholungen Klassenlehrer Betreuer Notfallhinweis Ganztagsangebote Nichtschwimmer "
                            "Schulessen Ganztagsschule Fahrschüler ZInfo Schwerpunkt Profil Muttersprache "
                            "Herkunftssprache MSP Relikurs REUnterricht AG WPF WF Fremdsprachen FS FU FUnterricht "
                            "KursDE KursMA KursFS1 KursFS2 KursNW")
                            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Adds the 20 guardian names from EB1Anrede to EB2Kategorie.
        for (const char* guardian : {"EB1", "EB2"})
            for (const char* suffix :
                 {"Anrede", "Name", "Vorname", "Strasse", "Ort", "Telefon", "Fax", "EMail", "Art", "Kategorie"})
                n << QString::fromLatin1(guardian) + QString::fromLatin1(suffix);
        // Adds the 20 numbered names from AG1 to FU4.
        for (const char* list : {"AG", "WPF", "WF", "FS", "FU"})
            for (int i = 1; i <= 4; ++i) n << QString::fromLatin1(list) + QString::number(i);
        return n;
    }();
    return names;
}

// "namevorname" in a template becomes "NameVorname". A name not in the list is passed on as
// written, so it can still be looked up, but only in its exact spelling.
QString PupilVariableSpelling(const QString& field) {
    for (const QString& name : PupilVariableNames())
        if (name.compare(field, Qt::CaseInsensitive) == 0) return name;
    return field;
}

QString PupilVariable(const QString& field, const QString& defaultValue, const QString& separator) {
    return QVSchueler().GetVariable(PupilVariableSpelling(field), defaultValue, separator);
}

// Reads columns of the current row. The row is checked at each read and not at construction, so
// that values which need no row still resolve when there is none. It does not own the dataset.
class RowReader {
public:
    explicit RowReader(const kxplatform::TDataSet* row) : row_(row) {}

    kxplatform::TField& Field(const char* column) const {
        if (row_ == nullptr || !row_->Active()) throw std::runtime_error("no row");
        return row_->FieldByName(column);
    }
    // The dataset delivers Windows-1252 bytes; without the conversion umlauts would come out
    // wrong.
    QString Text(const char* column) const { return Cp1252ToQString(Field(column).AsString()); }
    // Null counts as 0, so the sums of absences work with unfilled columns.
    int Integer(const char* column) const {
        const kxplatform::TField& f = Field(column);
        return f.IsNull() ? 0 : f.AsInteger();
    }
    // Null becomes 0, the number the date values pass on when there is no date.
    double Date(const char* column) const {
        const kxplatform::TField& f = Field(column);
        return f.IsNull() ? 0 : f.AsDateTime();
    }
    // "X" for a true boolean column, else empty.
    QString Cross(const char* column) const {
        const kxplatform::TField& f = Field(column);
        return !f.IsNull() && f.AsBoolean() ? QStringLiteral("X") : QString();
    }
    QString DateOrEmpty(const char* column) const { return FormatDateOrEmpty(QString(), Date(column)); }

private:
    const kxplatform::TDataSet* row_;
};

// An unknown section has no list and gives an empty text.
QString CodeListName(const char* section, const QString& code) {
    const TQVFaecher* list = CodeList(QString::fromLatin1(section));
    return list != nullptr ? list->GetName(code, false) : QString();
}

// The whole names of the pupil and recommendation values that read the row.
bool RecommendationValue(const QString& field, const RowReader& row, QVariant& value) {
    // Returns false for a name it does not know and leaves the value alone, so the pupil resolver
    // can keep the text it already has.
    auto is = [&field](const char* n) { return field.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
    if (is("Text_SLE")) {
        value = row.Text("SLE_Begruendung");
    } else if (is("SLETXTB")) {
        // Comes from the pupil's merge variable and not from the row, so it also works without
        // one.
        value = GetSchulformGenitive(PupilVariable(QStringLiteral("Schulempfehlung"), QString(), QStringLiteral("\n")));
    } else if (is("ElterngespraechDatum") || is("SchulempfehlungElterngespraechDatum")) {
        value = row.DateOrEmpty("SLE_DatumElternInfo");
    } else if (is("ElterngespraechZeit") || is("SchulempfehlungElterngespraechZeit")) {
        value = FormatTimeOfDay(row.Date("SLE_ZeitElternInfo"));
    } else {
        return false;
    }
    return true;
}

void ResolvePupil(const QString& field, const RowReader& row, QVariant& value) {
    // The merge variable is asked first, with the incoming value as its default. The branches
    // below then replace the text for names that live in the row; those fail without an open row,
    // and the whole value becomes empty.
    QString text = PupilVariable(field, value.isValid() ? value.toString() : QString(), QStringLiteral("\r\n"));
    auto is = [&field](const char* n) { return field.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
    if (is("F1") || is("F2") || is("F3")) {
        // The upper-case field name serves as the column name, so "f1" reads column F1. The
        // temporary byte array lives until the call has returned.
        text = row.Text(field.toUpper().toLatin1().constData());
    } else if (is("F4") || is("F5") || is("F6")) {
        text = row.Cross(field.toUpper().toLatin1().constData());
    } else if (is("LMATeilnahme")) {
        text = row.Cross("LMATeilnahme");
    } else if (is("LMABezahlt")) {
        text = row.Cross("LMABezahlt");
    } else if (is("Bemerkung")) {
        // The remark is no merge variable: read from the row.
        text = row.Text("Bemerkung");
    } else if (!is("ElterngespraechDatum") && !is("ElterngespraechZeit")) {
        // "Schueler.Text_SLE", "Schueler.SLETXTB" and the two
        // "Schueler.SchulempfehlungElterngespraech..." names.
        QVariant recommendation;
        // The short names "ElterngespraechDatum" and "ElterngespraechZeit" are kept out of this
        // branch and stay with the merge variable; under "Schulempfehlung." the same names read
        // the row.
        if (RecommendationValue(field, row, recommendation)) text = recommendation.toString();
    }
    value = text;
}

void ResolveReportCard(const QString& field, QVariant& value) {
    // The report card is asked for each field, but the special names below replace its answer, so
    // their order after this call matters.
    QString text = QVZeugnis().GetVariable(field, value.isValid() ? value.toString() : QString(), QStringLiteral("\r\n"));
    auto is = [&field](const char* n) { return field.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
    // These fields become blanks of a fixed length, whatever the report card answered.
    if (is("Kurs_EN") || is("Kurs_MA")) text = QString(3, QLatin1Char(' '));
    else if (is("FTG")) text = QString(6, QLatin1Char(' '));
    else if (is("FTGUE")) text = QString(5, QLatin1Char(' '));
    else if (is("Fach_FS1")) text = QString(15, QLatin1Char(' '));
    else if (is("Fach_HS")) text = QString(27, QLatin1Char(' '));
    for (int i = 1; i <= 4; ++i) {
        const QString n = QString::number(i);
        // The number links field and variable: "Fach_WPF2" takes the code in the pupil's WPF2 and
        // prints its name from the list "F-WPF".
        if (field.compare(QStringLiteral("Fach_WPF") + n, Qt::CaseInsensitive) == 0)
            text = CodeListName("F-WPF", PupilVariable(QStringLiteral("WPF") + n, QString(), QStringLiteral("\r\n")));
        if (field.compare(QStringLiteral("Fach_WF") + n, Qt::CaseInsensitive) == 0)
            text = CodeListName("F-WF", PupilVariable(QStringLiteral("WF") + n, QString(), QStringLiteral("\r\n")));
    }
    // Looks up the names for AG1 to AG4 in this order and joins them into one line with commas.
    if (is("Text_AG")) {
        QString joined;
        for (int i = 1; i <= 4; ++i)
            joined = JoinNonEmpty(
                joined, CodeListName("F-AG", PupilVariable(QStringLiteral("AG%1").arg(i), QString(), QStringLiteral("\r\n"))),
                QStringLiteral(", "));
        text = joined;
    }
    value = text;
}

void ResolveAbsence(const QString& field, const RowReader& row, QVariant& value) {
    auto is = [&field](const char* n) { return field.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
    // The column names in these lists double as field names. The list's own spelling is used for
    // reading, whatever case the template has.
    for (const char* column : {"Klasse", "Name", "Vorname", "Schulform", "Grund"})
        if (is(column)) {
            value = row.Text(column);
            return;
        }
    for (const char* column : {"FTGE", "FTGUE", "FSTE", "FSTUE", "VSPE", "VSPUE"})
        if (is(column)) {
            value = row.Integer(column);
            return;
        }
    // Totals that are no columns of their own: 3 in FTGE and 2 in FTGUE give 5 for FTG.
    if (is("FTG")) value = row.Integer("FTGE") + row.Integer("FTGUE");
    else if (is("FST")) value = row.Integer("FSTE") + row.Integer("FSTUE");
    else if (is("VSP")) value = row.Integer("VSPE") + row.Integer("VSPUE");
    else if (is("Datum")) value = FormatDateOrEmpty(QStringLiteral("ddd dd.mm.yyyy"), row.Date("Datum"));
    else value = QString();
}

// Needs neither row nor pupil: it prints what was last stored in the shared selection. An unknown
// field gives an empty text.
void ResolveSelection(const QString& field, QVariant& value) {
    const TReportSelection& s = ReportSelection();
    auto is = [&field](const char* n) { return field.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
    if (is("Klasse")) value = s.Klasse;
    else if (is("Schulform")) value = s.Schulform;
    else if (is("Schuljahr")) value = s.Schuljahr;
    else if (is("Kategorie")) value = s.Kategorie;
    else if (is("Titel")) value = s.Titel;
    else if (is("Stufe")) value = s.Stufe;
    else if (is("Halbjahr")) value = s.Halbjahr == 3 ? QVariant(QStringLiteral("1+2")) : QVariant(s.Halbjahr);
    else if (is("Jahr")) value = QString::number(s.Jahr);
    else if (is("Monat")) value = QString::number(s.Monat);
    else value = QString();
}

// Unlike the absence and selection resolvers, an unknown field here keeps the incoming value.
void ResolveDocument(const QString& field, const RowReader& row, QVariant& value) {
    auto is = [&field](const char* n) { return field.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
    if (is("Titel")) {
        value = row.Text("Bezeichnung");
    } else if (is("Daten")) {
        value = row.Text("Daten");
    } else if (is("Text")) {
        const QString type = row.Text("Typ");
        // Only a note has printable text in "Daten"; for another type its name is shown, so "BILD"
        // prints as "(BILD)".
        value = type == QLatin1String("NOTIZ") ? row.Text("Daten") : QStringLiteral("(") + type + QStringLiteral(")");
    } else if (is("DatumE")) {
        value = row.DateOrEmpty("DatumE");
    } else if (is("DatumV")) {
        value = row.DateOrEmpty("DatumV");
    } else if (is("DatumB")) {
        value = row.DateOrEmpty("DatumB");
    } else if (is("DID")) {
        value = row.Integer("ID");
    } else {
        // No early exit is needed: the names differ, so at most one of them matches.
        for (const char* column : {"SID", "Klasse", "Stufe", "Schulform", "Name", "Vorname"})
            if (is(column)) value = row.Text(column);
    }
}

void ResolveBirthdayCalendar(const QString& field, const RowReader& row, QVariant& value) {
    auto is = [&field](const char* n) { return field.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
    // The year, day and month fields are all cut from the one column Geburtsdatum, so the row
    // needs no separate columns for them.
    if (is("Geburtsjahr")) value = FormatDateOrEmpty(QStringLiteral("yyyy"), row.Date("Geburtsdatum"));
    else if (is("Geburtstag")) value = FormatDateOrEmpty(QStringLiteral("d"), row.Date("Geburtsdatum"));
    else if (is("Monat")) value = FormatDateOrEmpty(QStringLiteral("mm"), row.Date("Geburtsdatum"));
    else if (is("Monatname")) value = FormatDateOrEmpty(QStringLiteral("mmmm"), row.Date("Geburtsdatum"));
    else if (is("GebInKalenderjahr")) value = QString::number(row.Integer("GebInKalenderjahr"));
    else if (is("Name")) value = row.Text("Name");
    else if (is("Vorname")) value = row.Text("Vorname");
    else if (is("Klasse")) value = row.Text("Klasse");
    else value = QString();
}

// Compares the whole name and not the part after the dot, so "Datum" matches but "Auswahl.Datum"
// could not. Other names keep the incoming value, which leaves a template's own variables alone.
void ResolveProgramValue(const QString& name, QVariant& value) {
    auto is = [&name](const char* n) { return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
    const double today = CurrentClock().Today();
    if (is("Datum")) value = FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), today);
    else if (is("Jahr")) value = FormatDateOrEmpty(QStringLiteral("yyyy"), today);
    else if (is("Monat")) value = FormatDateOrEmpty(QStringLiteral("mm"), today);
    else if (is("PName")) value = QVProg != nullptr ? QVProg->ProductName : QString();
    else if (is("PVersion")) value = QVProg != nullptr ? QVProg->ProductVersion : QString();
}

}  // namespace

void ResolveTemplateValue(const QString& name, QVariant& value, const kxplatform::TDataSet* row) {
    // "Schueler.Klasse" gives the part "Schueler" and the field "Klasse". The part is compared
    // with case, the field mostly without.
    const QString part = ExtractField(name, QLatin1Char('.'), 1);
    const QString field = ExtractField(name, QLatin1Char('.'), 2);
    // Built outside the try block, which is fine with a null row because the constructor only
    // stores the pointer.
    const RowReader reader(row);
    try {
        if (part == QLatin1String("Schueler")) {
            ResolvePupil(field, reader, value);
        } else if (part == QLatin1String("Schule")) {
            // The incoming value serves as the default here, as it does for pupil and report card.
            value = QVSchule().GetVariable(field, value.isValid() ? value.toString() : QString(), QStringLiteral("\n"));
        } else if (part == QLatin1String("Zeugnis")) {
            ResolveReportCard(field, value);
        } else if (part == QLatin1String("Schulempfehlung")) {
            // Passes on only the four short names; the longer "SchulempfehlungElterngespraech..."
            // names are reserved for the "Schueler." part. Other fields keep the incoming value.
            if (field.compare(QLatin1String("Schuljahr"), Qt::CaseInsensitive) == 0) value = QVSchule().Schuljahr;
            else if (field.compare(QLatin1String("Klasse"), Qt::CaseInsensitive) == 0) value = reader.Text("Klasse");
            else if (field.compare(QLatin1String("Text_SLE"), Qt::CaseInsensitive) == 0 ||
                     field.compare(QLatin1String("SLETXTB"), Qt::CaseInsensitive) == 0 ||
                     field.compare(QLatin1String("ElterngespraechDatum"), Qt::CaseInsensitive) == 0 ||
                     field.compare(QLatin1String("ElterngespraechZeit"), Qt::CaseInsensitive) == 0)
                RecommendationValue(field, reader, value);
        } else if (part == QLatin1String("Fehlzeiten")) {
            ResolveAbsence(field, reader, value);
        } else if (part == QLatin1String("Auswahl")) {
            ResolveSelection(field, value);
        } else if (part == QLatin1String("Dokument")) {
            ResolveDocument(field, reader, value);
        } else if (part == QLatin1String("GebKalender")) {
            ResolveBirthdayCalendar(field, reader, value);
        } else {
            ResolveProgramValue(name, value);
        }
    } catch (...) {
        // A missing column, no row or any other failure: the empty text.
        value = QString();
    }
}

// Built-in templates ------------------------------------------------------------

const QStringList& BuiltInTemplateNames() {
    static const QStringList names = {
        QStringLiteral("KXR_Aktennotiz"),
        QStringLiteral("KXR_Belegung_REundSprachen"),
        QStringLiteral("KXR_Belegung_Wahlfaecher"),
        QStringLiteral("KXR_Erfassungsbogen_Fehlzeiten_Monat"),
        QStringLiteral("KXR_Erfassungsbogen_Fehlzeiten_Schuljahr"),
        QStringLiteral("KXR_Fehlzeiten_Datum"),
        QStringLiteral("KXR_Fehlzeiten_Klasse"),
        QStringLiteral("KXR_Fehlzeiten_Schueler"),
        QStringLiteral("KXR_Fehlzeiten_Schule"),
        QStringLiteral("KXR_Geburtstagskalender"),
        QStringLiteral("KXR_Liste_Akteneintraege"),
        QStringLiteral("KXR_Liste_AkteneintraegeSchueler"),
        QStringLiteral("KXR_Liste_AkteneintraegeText"),
        QStringLiteral("KXR_Liste_Lernmittelausleihe"),
        QStringLiteral("KXR_Teilnehmerliste_Gruppen"),
        QStringLiteral("KXR_Teilnehmerliste_Gruppen_Anschrift"),
    };
    return names;
}

// Finds a template in three steps, from the exact name to a comparison without case, and returns
// the resource path in its real spelling, since resource paths distinguish case. An empty result
// means that there is no such template.
QString BuiltInTemplateResource(const QString& name) {
    // Without this check the bare folder path would be tested below and could pass as a template.
    if (name.isEmpty()) return QString();
    const QString folder = QStringLiteral(":/DBDATA/");
    if (QFile::exists(folder + name)) return folder + name;
    // The resource's own spelling: the documented name first, then whatever
    // the program carries under that name in another case.
    for (const QString& known : BuiltInTemplateNames())
        if (known.compare(name, Qt::CaseInsensitive) == 0 && QFile::exists(folder + known)) return folder + known;
    // The last resort looks at what is really in the folder, so a template outside the fixed list
    // is found too.
    const QStringList present = QDir(folder).entryList(QDir::Files);
    for (const QString& entry : present)
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return folder + entry;
    return QString();
}

// Runs per class ------------------------------------------------------------------

QStringList DistinctClasses(kxplatform::TDataSet& dataset) {
    // Walks the whole dataset and leaves it at the end, so a caller that goes on reading must
    // position it again. A closed dataset or one without the column gives an empty list.
    QStringList classes;
    if (!dataset.Active()) return classes;
    // Fetched once before the loop; the same field object delivers the value of whichever row is
    // current.
    const kxplatform::TField* field = dataset.FindField("Klasse");
    if (field == nullptr) return classes;
    dataset.First();
    while (!dataset.Eof()) {
        const QString klasse = Cp1252ToQString(field->AsString());
        // Compared with case, so "5a" and "5A" stay two classes.
        if (!classes.contains(klasse)) classes << klasse;
        dataset.Next();
    }
    // Sorts without case first and uses case only to settle ties: "5B", "5a", "5A" become "5A",
    // "5a", "5B". Digits are compared as text, so "10a" comes before "5a".
    std::stable_sort(classes.begin(), classes.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return classes;
}

QStringList PerClassStatement(const QString& sql, const QString& klasse) {
    // "\r\n" stands first in the pattern so that the pair counts as one break and leaves no empty
    // line behind.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = sql.split(lineBreak);
    // A final line break would leave an empty last line, and the condition would then land after
    // the closing clause instead of before it.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    // The class name is quoted for SQL because it comes from data. The second condition shuts out
    // the class "<AB>", so a run for that very class selects nothing.
    const QString condition = QStringLiteral("AND Klasse=") + Cp1252ToQString(QuotedSQL(klasse)) +
                              QStringLiteral(" AND Klasse<>") + Cp1252ToQString(QuotedSQL(QStringLiteral("<AB>")));
    // Goes in before the last line: with SELECT, WHERE and ORDER BY on three lines it gets index
    // 2, between WHERE and ORDER BY. The statement must therefore have its WHERE clause above the
    // last line and its closing clause alone on that line. The limit of 0 covers an empty
    // statement.
    lines.insert(std::max<qsizetype>(0, lines.size() - 1), condition);
    return lines;
}

QString FormatTimeOfDay(double dateTime) {
    // Only the part after the decimal point is the time; the absolute value keeps it positive for
    // day numbers below zero.
    double fraction = std::fabs(dateTime - std::trunc(dateTime));
    // Rounded to milliseconds before the minutes are cut off, since a fraction just under a full
    // minute would otherwise lose that minute. 0.6 gives 51840000 ms, 864 minutes and "14:24".
    long long ms = std::llround(fraction * 86400000.0);
    // A fraction just below 1 can round up to a full day; it becomes "00:00" and not "24:00".
    if (ms >= 86400000LL) ms = 0;
    // Seconds are dropped, not rounded: 10:30:59 prints as "10:30".
    const long long minutes = ms / 60000;
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace kx
