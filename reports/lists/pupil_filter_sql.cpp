/*
 * Builds the pupil selection as a list of SQL lines: a fixed SELECT whose WHERE is open for more,
 * one AND line or block for each choice made, and the order line at the end. Choices that mean
 * "all" add nothing, so the helpers mostly decide whether a text is a choice and turn it into a
 * number, a literal or a known column. Typed IDs outrank the class and the dates, and a date
 * outranks presence. OrderedByClassFirst works later on the finished text and relies on the order
 * standing on a line of its own.
 */
#include "reports/lists/pupil_filter_sql.h"

#include "core/helpers/dates.h"
#include "reports/lists/list_routines.h"

namespace kx {

namespace {

const QString kAlleFilter = QStringLiteral("<alle>");

// Blank text and "<alle>" in any letter case, so "<Alle>" as well, both count as no choice.
bool Chosen(const QString& text) {
    return !text.trimmed().isEmpty() && text.compare(kAlleFilter, Qt::CaseInsensitive) != 0;
}

// A typed part as a whole number; fallback when it is none.
int WholeNumber(const QString& text, int fallback) {
    // Empty text, "12a" and a number too large for int all fail the conversion and give the
    // fallback.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// The code of a "code=name" entry, trimmed.
QString CodeOf(const QString& entry) { return entry.section(QLatin1Char('='), 0, 0).trimmed(); }

struct TDataField {
    const char* item;
    const char* column;  // nullptr: the item is not offered
};

// The data-field items and the pupil-table columns they mean. "Betreuer"
// names no column and is not offered.
const TDataField kDataFields[] = {
    {"Buslinie", "Linie"},
    {"Haltestelle", "Haltestelle"},
    {"Staat", "Staat"},
    {"Religion", "Religion"},
    {"Relikurs", "Relikurs"},
    {"Ausbildungsberuf", "Ausbildungsberuf"},
    {"Ausbildungsbetrieb", "Ausbildungsbetrieb"},
    {"Muttersprache", "Muttersprache"},
    {"Gruppe", "Betreuungsgruppe"},
    {"Mentor", "Mentor"},
    {"Schulempfehlung", "Schulempfehlung"},
    {"Abschluss", "Abschluss"},
    {"Berufswunsch", "Berufswunsch"},
    {"Hausarzt", "Arzt"},
    {"Krankenkasse", "Krankenkasse"},
    {"Geburtsort", "Geburtsort"},
    {"F1", "F1"},
    {"F2", "F2"},
    {"F3", "F3"},
    {"KursDE", "KursDE"},
    {"KursMA", "KursMA"},
    {"KursFS1", "KursFS1"},
    {"KursFS2", "KursFS2"},
    {"KursNW", "KursNW"},
};

}  // namespace

// The zeros fill the ID up to six places: ID 42 has length 2, gets four zeros and becomes
// 300000042.
QString BarcodeColumnLine() {
    return QStringLiteral("('300'|| REPEAT('0' FOR 6-LENGTH(CAST (ID AS CHAR(6))))) || CAST (ID AS CHAR(6))  AS BarcodeS");
}

const QStringList& DataFieldItems() {
    static const QStringList items = [] {
        QStringList list{QStringLiteral("<Datenfeld>")};
        for (const TDataField& field : kDataFields) list << QString::fromLatin1(field.item);
        return list;
    }();
    return items;
}

// The column goes into the statement unquoted, so this lookup is also the gate: only names from
// the table above get through. The item must match exactly, including case.
QString DataFieldColumn(const QString& item) {
    for (const TDataField& field : kDataFields)
        if (item == QLatin1String(field.item)) return QString::fromLatin1(field.column);
    return QString();
}

// The added commas let the first and last entry match like the middle ones: "MCH, CH" becomes
// ",MCH,CH," and contains ",CH,", while "MCH" alone becomes ",MCH," and does not. The column is
// inserted as it stands, so pass a fixed name, not typed text.
QString GroupCodeCondition(const QString& code, const QString& column) {
    // The entries between commas, the list's blanks taken out, compared whole.
    return QStringLiteral("(OCCURS(") + SqlTextLiteral(QLatin1Char(',') + code.trimmed() + QLatin1Char(',')) +
           QStringLiteral(" IN (',' || REPLACE(' ' WITH '' IN ") + column + QStringLiteral(") || ',')) >0)");
}

QStringList PupilIdLines(const QString& ids) {
    // The comma is tested before the dash, so "3-5,9" is read as a list, in which "3-5" is no
    // number. "12,x,15" gives (ID=12) OR (ID=15).
    if (ids.contains(QLatin1Char(','))) {
        const QStringList parts = ids.split(QLatin1Char(','));
        // The first part is written even when it is no number, then as -1, because the OR lines
        // need a condition before them. Later parts that are no number are dropped.
        QStringList lines{QStringLiteral("AND ( (ID=%1)").arg(WholeNumber(parts.first(), -1))};
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const int value = WholeNumber(parts.at(i), -1);
            if (value >= 0) lines << QStringLiteral("OR (ID=%1)").arg(value);
        }
        lines << QStringLiteral(")");
        return lines;
    }
    // "100-200" takes both ends in. A missing lower end becomes -1, so "-50" means everything up
    // to 50; a missing upper end also becomes -1 and leaves the range empty.
    const qsizetype dash = ids.indexOf(QLatin1Char('-'));
    if (dash >= 0)
        return {QStringLiteral("AND (ID>=%1) AND (ID<=%2)")
                    .arg(WholeNumber(ids.left(dash), -1))
                    .arg(WholeNumber(ids.mid(dash + 1), -1))};
    // Text that is no number still writes a condition, with -1; leaving the line out would widen
    // the selection to all pupils.
    return {QStringLiteral("AND (ID=%1)").arg(WholeNumber(ids, -1))};
}

// Searches from the end and changes only the last line that starts with ORDER BY: "ORDER BY
// Name,Vorname" becomes "ORDER BY Klasse,Name,Vorname". Without such a line the text comes back
// unchanged.
QString OrderedByClassFirst(const QString& sql) {
    QStringList lines = sql.split(QLatin1Char('\n'));
    const QString order = QStringLiteral("ORDER BY ");
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (!lines[i].startsWith(order, Qt::CaseInsensitive)) continue;
        // The character after "Klasse" must be a comma or the end; otherwise "Klassenlehrer,Name"
        // would pass as already led by the class.
        const QString rest = lines[i].mid(order.size()).trimmed();
        if (!rest.startsWith(QLatin1String("Klasse"), Qt::CaseInsensitive) ||
            (rest.size() > 6 && rest[6] != QLatin1Char(',')))
            lines[i] = order + QStringLiteral("Klasse,") + rest;
        break;
    }
    return lines.join(QLatin1Char('\n'));
}

TPupilFilterResult BuildPupilFilterSql(const TPupilFilterChoices& c, double referenceDate) {
    TPupilFilterResult result;
    // The selection values the templates print.
    result.schulform = Chosen(c.schulform) ? c.schulform : QString();
    // "<alle>" is no number and becomes 0, which further down means no grade condition.
    result.stufe = WholeNumber(c.stufe, 0);
    // With "<alle getrennt>" klasse stays empty, so the statement is not narrowed to one class;
    // the split is left to whoever reads proKlasse.
    if (c.klasse.compare(QLatin1String("<alle getrennt>"), Qt::CaseInsensitive) == 0)
        result.proKlasse = true;
    else if (Chosen(c.klasse))
        result.klasse = c.klasse;

    const double zugang = ParseYearOrDate(c.zugangdatum.trimmed());
    const double abgang = ParseYearOrDate(c.abgangdatum.trimmed());

    // The condition on Name opens the WHERE, so every later part can start with AND whether or not
    // others precede it.
    QStringList lines{QStringLiteral("SELECT *, "), BarcodeColumnLine(),
                      QStringLiteral("FROM schueler WHERE Name IS NOT NULL")};
    if (c.geschlecht == QLatin1String("Jungen"))
        lines << QStringLiteral("AND (Geschlecht='M')");
    else if (c.geschlecht == QStringLiteral("Mädchen"))
        lines << QStringLiteral("AND (Geschlecht='W')");
    if (!result.schulform.isEmpty()) lines << QStringLiteral("AND (Schulform= ") + SqlTextLiteral(result.schulform) + QLatin1Char(')');
    if (result.stufe > 0) lines << QStringLiteral("AND (Stufe= %1)").arg(result.stufe);

    // The pupil block: typed IDs replace the class, dates and presence; the
    // class the dialog was preset with is then not the pupils' class.
    if (!c.sid.trimmed().isEmpty()) {
        // Sex, school form and grade above and the groups, fields and flags below still narrow the
        // typed IDs.
        result.byIds = true;
        result.klasse.clear();
        lines << PupilIdLines(c.sid.trimmed());
    } else {
        const QString& klasse = result.klasse;
        const bool pseudo = klasse.startsWith(QLatin1Char('<'));
        // A value of 1 or less counts as no date. Pseudo-classes such as "<M>" skip this branch,
        // so typed dates have no effect on them.
        if (!pseudo && (zugang > 1 || abgang > 1)) {
            if (!klasse.isEmpty()) lines << QStringLiteral("AND (Klasse= ") + SqlTextLiteral(klasse) + QLatin1Char(')');
            // With both dates typed the entry date wins and the leaving date is ignored.
            if (zugang > 1)
                lines << QStringLiteral("AND (Zugangdatum=") + SqlDateLiteral(zugang) + QLatin1Char(')');
            else
                lines << QStringLiteral("AND (Abgangdatum=") + SqlDateLiteral(abgang) + QLatin1Char(')');
        } else {
            lines << ClassDialogClassLines(klasse, referenceDate);
        }
    }

    const struct {
        const QString& entry;
        const char* column;
    } groups[] = {{c.gruppe, "AG"}, {c.funterricht, "FUnterricht"}, {c.ganztagsangebot, "Ganztagsangebote"}};
    for (const auto& group : groups) {
        // "CH=Chor" gives "CH"; an entry without "=" stays whole, so "<alle>" is still recognised
        // as no choice.
        const QString code = CodeOf(group.entry);
        if (Chosen(code)) lines << QStringLiteral("AND ") + GroupCodeCondition(code, QString::fromLatin1(group.column));
    }

    // The condition is added as soon as a field is picked, even when the content box is empty.
    const QString column = DataFieldColumn(c.datenfeld);
    if (!column.isEmpty())
        lines << QStringLiteral("AND (") + column + QStringLiteral("= ") + SqlTextLiteral(c.datenfeldInhalt) +
                     QLatin1Char(')');

    const struct {
        const QString& value;
        const char* column;
    } picks[] = {{c.zugangschule, "Zugangschule"},
                 {c.abgangschule, "Abgangschule"},
                 {c.klassenlehrer, "Klassenlehrer"},
                 {c.buslinie, "Linie"}};
    for (const auto& pick : picks)
        if (Chosen(pick.value))
            lines << QStringLiteral("AND (") + QString::fromLatin1(pick.column) + QStringLiteral("= ") +
                         SqlTextLiteral(pick.value) + QLatin1Char(')');

    // Read as UTF-8 because of the umlaut in Fahrschüler; the column names in the tables above are
    // plain ASCII.
    const struct {
        bool ticked;
        const char* line;
    } flags[] = {{c.fahrschueler, "AND (Fahrschüler=True)"}, {c.lmAusleihe, "AND (LMATeilnahme=True)"},
                 {c.schulessen, "AND (Schulessen=True)"},    {c.ganztagsschule, "AND (Ganztagsschule=True)"},
                 {c.inklusion, "AND (MIK=True)"},            {c.hochbegabt, "AND (MHBG=True)"},
                 {c.aussiedler, "AND (Aussiedler=True)"},    {c.nv, "AND (NV=True)"},
                 {c.f4, "AND (F4=True)"},                    {c.f5, "AND (F5=True)"},
                 {c.f6, "AND (F6=True)"}};
    for (const auto& flag : flags)
        if (flag.ticked) lines << QString::fromUtf8(flag.line);

    // Has to be the last line, since any AND after it would break the statement.
    lines << (c.mw ? QStringLiteral("ORDER BY Geschlecht,Name,Vorname") : QStringLiteral("ORDER BY Name,Vorname"));
    result.sql = lines.join(QLatin1Char('\n'));
    return result;
}

}  // namespace kx
