/*
 * Supplies the statistics window with the SQL text of each page, the names of the columns to be
 * summed and the layout of the grid. The pages over the pupil table are rows of one table of
 * building blocks, from which StatisticsPageSQL puts the statement together line by line; the
 * absences page has a statement of its own. StatisticsSummedColumns reads the counting columns
 * back out of the finished text, so they need no list of their own. The column rules go largely by
 * position, so a changed select list has to be checked against StatisticsColumnLayout.
 */
#include "records/statistics/statistics.h"

#include <QPoint>
#include <QRegularExpression>

#include "core/domain/pupil_counting.h"
#include "core/helpers/dates.h"
#include "core/seams/main_commands.h"
#include "platform/text/cp1252_codec.h"
#include "platform/text/sql_literal.h"
#include "records/main_window/frm_main.h"
#include "records/school_db/dm_data.h"
#include "records/statistics/frm_statistik.h"

namespace kx {

namespace {

// One page over the pupil table. The select lines end with the page's count
// column; the lines M and W follow when sexColumns is set, then moreSelect.
struct PageDef {
    // The key by which StatisticsPageSQL finds the entry, compared exactly; it has to be spelled
    // as in StatisticsPageNames().
    QString name;
    // The lines follow one another without added separators, so a line after the first brings its
    // own leading comma.
    QStringList select;
    // True for every page listed below; StatisticsPageSQL then adds the two lines itself.
    bool sexColumns = true;
    QStringList moreSelect;
    QString from;        // empty: FROM "schueler.dat"
    // A text given here has to contain WHERE, because the line for pupils who have left follows it
    // with AND.
    QString firstWhere;  // empty: the entry-date line; %E is the entry condition of the reference date
    // Placed after both date conditions, so it begins with AND.
    QString extra;       // an extra condition line, or empty
    // Begins with a comma, since it is joined directly to the clause from Grouping: ",Staat" turns
    // "GROUP BY Klasse" into "GROUP BY Klasse,Staat".
    QString group;       // appended to the grouping clause
    QString ownGroup;    // a grouping of its own, in both modes
    // Used unchanged in both modes, whether the page is grouped by class or by Schulform.
    QString order;
};

// A column that counts the pupils for whom the condition holds.
QString CountWhen(const QString& condition, const char* name) {
    // For the condition "(Religion IN ('EV'))" and the name EV this gives ",SUM(CASE WHEN
    // (Religion IN ('EV')) THEN 1 ELSE 0 END) AS EV". ELSE 0 makes a group without a match show 0
    // and not NULL. Both texts are filled in by one arg call, so a percent sign in the condition
    // is not taken for a placeholder.
    return QStringLiteral(",SUM(CASE WHEN %1 THEN 1 ELSE 0 END) AS %2").arg(condition, QString::fromLatin1(name));
}

// The order of the lines is the order of the columns in the grid: Deutsch, EV, RK, IS, SO, ohne.
QStringList OverviewCountLines() {
    const QString religion = QStringLiteral("Religion");
    QStringList lines{CountWhen(GermanNationalityCondition(QStringLiteral("Staat")), "Deutsch")};
    QStringList named;
    for (const char* code : {"EV", "RK", "IS"}) {
        named << QString::fromLatin1(code);
        lines << CountWhen(QStringLiteral("(Religion IN (%1))").arg(QuotedSQLText(named.last())), code);
    }
    // Built from the same list as the single columns plus the codes for no religion, so a code
    // added to the loop above drops out of SO by itself and no pupil is counted twice.
    QStringList notOther;
    for (const QString& code : named + NoReligionCodes()) notOther << QuotedSQLText(code);
    lines << CountWhen(QStringLiteral("((Religion IS NOT NULL) AND (Religion NOT IN (%1)))").arg(notOther.join(u',')),
                       "SO");
    lines << CountWhen(NoReligionCondition(religion), "ohne");
    return lines;
}

// This page has no entry in PupilPages(), because it joins a second table and is limited by the
// school year and not by the reference date.
const QString kAbsences = QStringLiteral("Fehlzeiten");
const QString kOverview = QStringLiteral("Übersicht");

// The entries are filled by position in the order of PageDef's fields, so a field inserted there
// shifts the values of every entry. An empty from or firstWhere selects the default line, and an
// empty extra adds none.
const std::vector<PageDef>& PupilPages() {
    static const std::vector<PageDef> pages = {
        {kOverview,
         {QStringLiteral("SELECT Schulform, Klasse, Count(ID) AS Schüler")},
         true,
         // Codes counted whole, by the program's one counting rule
         // (pupil_counting.h), as the printed statistics count them: "D"
         // (and "DE" of earlier imports) is German, "DK" or "MD" is not;
         // SO is every religion but EV, RK, IS and none, "ohne" none (empty,
         // "--", "O"), so that the religion columns add up to the pupils.
         OverviewCountLines(),
         QStringLiteral("FROM schueler"),
         {},
         {},
         {},
         {},
         QStringLiteral("ORDER BY Schulform,Klasse")},
        {QStringLiteral("Staaten"),
         {QStringLiteral("SELECT Schulform, Klasse, Staat As Staatsangehörigkeit, Count(ID) AS Schüler")},
         true,
         {},
         {},
         {},
         {},
         QStringLiteral(",Staat"),
         {},
         QStringLiteral("ORDER BY Schulform,Klasse,Staat")},
        {QStringLiteral("Religion"),
         {QStringLiteral("SELECT Schulform, Klasse, Religion, Count(ID) AS Schüler")},
         true,
         {},
         {},
         {},
         {},
         QStringLiteral(",Religion"),
         {},
         QStringLiteral("ORDER BY Schulform,Klasse,Religion")},
        {QStringLiteral("Rel-Unt."),
         {QStringLiteral("SELECT Schulform, Klasse, Relikurs AS Relgionsunterricht, Count(ID) AS Schüler")},
         true,
         {},
         {},
         {},
         {},
         QStringLiteral(",Relikurs"),
         {},
         QStringLiteral("ORDER BY Schulform,Klasse,Relikurs")},
        {QStringLiteral("Jahrgänge"),
         {QStringLiteral(
             "SELECT Schulform, Klasse, Extract(Year FROM Geburtsdatum) As Geburtsjahr, Count(ID) AS Schüler")},
         true,
         {},
         {},
         {},
         {},
         QStringLiteral(",Geburtsjahr"),
         {},
         QStringLiteral("ORDER BY Schulform,Klasse,Geburtsjahr")},
        {QStringLiteral("Orte"),
         {QStringLiteral("SELECT Schulform,Klasse,Ort,Ortsteil"), QStringLiteral(",Count(ID) AS Schüler")},
         true,
         {},
         {},
         QStringLiteral("WHERE%E"),
         {},
         QStringLiteral(", Ort, Ortsteil"),
         {},
         QStringLiteral("ORDER BY Ort, Ortsteil")},
        {QStringLiteral("Fahrschüler"),
         {QStringLiteral("SELECT Schulform,Klasse,Linie, Haltestelle"), QStringLiteral(",Count(ID) AS Schüler")},
         true,
         {},
         {},
         QStringLiteral("WHERE (Fahrschüler=TRUE) AND %E"),
         {},
         QStringLiteral(", Linie, Haltestelle"),
         {},
         QStringLiteral("ORDER BY Linie, Haltestelle")},
        {QStringLiteral("B-Gruppen"),
         {QStringLiteral("SELECT Schulform, Klasse, Betreuungsgruppe, Count(ID) AS Schüler")},
         true,
         {},
         {},
         {},
         QStringLiteral("AND (Betreuungsgruppe IS Not Null)"),
         QStringLiteral(",Betreuungsgruppe"),
         {},
         QStringLiteral("ORDER BY Schulform,Klasse,Betreuungsgruppe")},
        {QStringLiteral("Herkunftssprache"),
         {QStringLiteral("SELECT Schulform, Klasse, Muttersprache AS Herkunftssprache, Count(ID) AS Schüler")},
         true,
         {},
         {},
         {},
         QStringLiteral("AND (Muttersprache IS Not Null)"),
         QStringLiteral(",Herkunftssprache"),
         {},
         QStringLiteral("ORDER BY Schulform,Klasse,Herkunftssprache")},
        {QStringLiteral("AuFö"),
         {QStringLiteral("SELECT Schulform, Klasse, AuFö, Count(ID) AS Schüler")},
         true,
         {},
         {},
         {},
         QStringLiteral("AND (AuFö<>'0')"),
         QStringLiteral(",AuFö"),
         {},
         QStringLiteral("ORDER BY Schulform,Klasse,AuFö")},
        {QStringLiteral("Nicht versetzt"),
         {QStringLiteral("SELECT Schulform, Klasse, Count(ID) AS Nicht_versetzt")},
         true,
         {},
         {},
         {},
         QStringLiteral("AND (NV=True)"),
         {},
         {},
         QStringLiteral("ORDER BY Schulform,Klasse")},
        {QStringLiteral("Beurlaubt"),
         {QStringLiteral("SELECT Schulform, Klasse, Count(ID) AS Beurlaubt")},
         true,
         {},
         {},
         {},
         QStringLiteral("AND (Beurlaubt=True)"),
         {},
         {},
         QStringLiteral("ORDER BY Schulform,Klasse")},
        {QStringLiteral("Schulempfehlung"),
         {QStringLiteral("SELECT Schulform, Klasse, Schulempfehlung, Count(ID) AS Schüler")},
         true,
         {},
         {},
         {},
         QStringLiteral("AND (Schulempfehlung IS Not Null)"),
         QStringLiteral(",Schulempfehlung"),
         {},
         QStringLiteral("ORDER BY Schulform,Klasse,Schulempfehlung")},
        {QStringLiteral("Abschlüsse"),
         {QStringLiteral("SELECT Schulform, Klasse, Abschluss, Count(ID) AS Schüler")},
         true,
         {},
         {},
         {},
         QStringLiteral("AND (Abschluss IS Not Null)"),
         QStringLiteral(",Abschluss"),
         {},
         QStringLiteral("ORDER BY Schulform,Klasse,Abschluss")},
        {QStringLiteral("Abgangschulen"),
         {QStringLiteral("SELECT Schulform, Klasse, Abgangschule, Count(ID) AS Schüler")},
         true,
         {},
         {},
         {},
         QStringLiteral("AND (Abgangschule IS Not Null)"),
         QStringLiteral(",Abgangschule"),
         {},
         QStringLiteral("ORDER BY Schulform,Klasse,Abgangschule")},
        {QStringLiteral("Zugangschulen"),
         {QStringLiteral("SELECT Schulform, Klasse, Zugangschule, Count(ID) AS Schüler")},
         true,
         {},
         {},
         {},
         QStringLiteral("AND (Zugangschule IS Not Null)"),
         QStringLiteral(",Zugangschule"),
         {},
         QStringLiteral("ORDER BY Schulform,Klasse,Zugangschule")},
        {QStringLiteral("Lernmittelausleihe"),
         {QStringLiteral("SELECT Schulform, Klasse, LMAZahlung AS LMA_Zahlung, Count(ID) AS LMA_Teilnehmer")},
         true,
         {QStringLiteral(",SUM(LMAEntgelt) AS LMA_Entgelt")},
         {},
         {},
         QStringLiteral("AND (LMATeilnahme=True)"),
         QStringLiteral(",LMAZahlung"),
         {},
         QStringLiteral("ORDER BY Schulform,Klasse,LMAZahlung")},
        {QStringLiteral("Vornamen"),
         {QStringLiteral("SELECT Vorname, Count(ID) AS Schüler")},
         true,
         {},
         {},
         {},
         QStringLiteral("AND (Vorname IS Not Null)"),
         {},
         QStringLiteral("GROUP BY Vorname"),
         QStringLiteral("ORDER BY Schüler DESC")},
        {QStringLiteral("Nichtschwimmer"),
         {QStringLiteral("SELECT Schulform, Klasse, Count(ID) AS Nichtschwimmer")},
         true,
         {},
         {},
         {},
         QStringLiteral("AND (Nichtschwimmer=True)"),
         {},
         {},
         QStringLiteral("ORDER BY Schulform,Klasse")},
        {QStringLiteral("Schulessen"),
         {QStringLiteral("SELECT Schulform, Klasse, Count(ID) AS Schulessen")},
         true,
         {},
         {},
         {},
         QStringLiteral("AND (Schulessen=True)"),
         {},
         {},
         QStringLiteral("ORDER BY Schulessen,Klasse")},
        {QStringLiteral("Ganztagsschule"),
         {QStringLiteral("SELECT Schulform, Klasse, Count(ID) AS Ganztagsschule")},
         true,
         {},
         {},
         {},
         QStringLiteral("AND (Ganztagsschule=True)"),
         {},
         {},
         QStringLiteral("ORDER BY Ganztagsschule,Klasse")},
    };
    return pages;
}

// Widens the date text so it can be joined to the other lines; conversion to the engine's code
// page happens once, at the end, in StatisticsPageStatement.
QString Literal(const std::string& text) { return QString::fromLatin1(text.c_str()); }

// Only the beginning of the clause; a page's own group columns are appended to it. In whole-school
// mode Klasse stays in the select lists without being grouped, which is why the layout hides that
// column.
QString Grouping(bool wholeSchool) {
    return wholeSchool ? QStringLiteral("GROUP BY Schulform") : QStringLiteral("GROUP BY Klasse");
}

}  // namespace

// The order is that of the entries in the window's tree. Each name needs an entry in PupilPages()
// or, like Fehlzeiten, a branch in StatisticsPageSQL; otherwise choosing it leaves the query
// closed.
const QStringList& StatisticsPageNames() {
    static const QStringList names = {
        QStringLiteral("Übersicht"),      QStringLiteral("Staaten"),           QStringLiteral("Religion"),
        QStringLiteral("Rel-Unt."),       QStringLiteral("Jahrgänge"),         QStringLiteral("Orte"),
        QStringLiteral("Fahrschüler"),    QStringLiteral("B-Gruppen"),         QStringLiteral("Herkunftssprache"),
        QStringLiteral("AuFö"),           QStringLiteral("Nicht versetzt"),    QStringLiteral("Beurlaubt"),
        QStringLiteral("Schulempfehlung"), QStringLiteral("Abschlüsse"),       QStringLiteral("Abgangschulen"),
        QStringLiteral("Zugangschulen"),  QStringLiteral("Fehlzeiten"),        QStringLiteral("Lernmittelausleihe"),
        QStringLiteral("Vornamen"),       QStringLiteral("Nichtschwimmer"),    QStringLiteral("Schulessen"),
        QStringLiteral("Ganztagsschule")};
    return names;
}

// Returns the statement as separate lines, and StatisticsSummedColumns depends on FROM starting
// one of them. The absences page uses only today, the other pages only referenceDate. A name that
// is no page gives an empty list.
QStringList StatisticsPageSQL(const QString& pageName, bool wholeSchool, double referenceDate, double today) {
    const QString group = Grouping(wholeSchool);
    if (pageName == kAbsences) {
        // The school year of today, both ends included.
        const QString a = Literal(SQLDate(SchuljahrStart(today)));
        const QString b = Literal(SQLDate(SchuljahrEnd(today)));
        // The join lists only pupils with absence rows in the period. No entry or leaving
        // condition is applied, so a pupil who has since left still counts with the absences of
        // that school year.
        return {QStringLiteral("SELECT Schulform,Klasse"),
                QStringLiteral(", SUM(FTG_E) AS FTGE, SUM(FTG_UE) AS FTGUE,(SUM(FTG_E)+SUM(FTG_UE)) AS FTG"),
                QStringLiteral(", SUM(FST_E) AS FSTE, SUM(FST_UE) AS FSTUE, (SUM(FST_E)+SUM(FST_UE)) AS FST"),
                QStringLiteral(", SUM(VSP_E) AS VSPE, SUM(VSP_UE) AS VSPUE, (SUM(VSP_E)+SUM(VSP_UE)) AS VSP"),
                QStringLiteral("FROM fehlzeiten f, schueler s"),
                QStringLiteral("WHERE (f.SchuelerID=s.ID)"),
                QStringLiteral("AND (Datum>=") + a + QStringLiteral(") AND (Datum <=") + b + QStringLiteral(")"),
                group,
                QStringLiteral("ORDER BY Schulform,Klasse")};
    }

    for (const PageDef& page : PupilPages()) {
        if (page.name != pageName) continue;
        // The same day goes into both conditions, so the page counts the pupils who had entered by
        // then and had not left by then.
        const QString d = Literal(SQLDate(referenceDate));
        QStringList lines = page.select;
        // OCCURS counts the letter in the field, so "M" adds 1 to the first column and 0 to the
        // second. A pupil with neither letter appears in the count column only, and M and W can
        // then add up to less than it.
        if (page.sexColumns) {
            lines << QStringLiteral(",SUM(OCCURS('M' IN Geschlecht)) AS M")
                  << QStringLiteral(",SUM(OCCURS('W' IN Geschlecht)) AS W");
        }
        // Appends the list's lines one by one; for most pages it is empty and adds nothing.
        lines << page.moreSelect;
        lines << (page.from.isEmpty() ? QStringLiteral("FROM \"schueler.dat\"") : page.from);
        // A copy, because replace works in place and the page table is shared by later calls. For
        // Fahrschüler the entry condition lands behind "WHERE (Fahrschüler=TRUE) AND ", elsewhere
        // mostly straight behind WHERE.
        QString firstWhere = page.firstWhere.isEmpty() ? QStringLiteral("WHERE %E") : page.firstWhere;
        lines << firstWhere.replace(QStringLiteral("%E"), EnteredByCondition(d));
        lines << QStringLiteral("AND ") + NotLeftByCondition(d);
        if (!page.extra.isEmpty()) lines << page.extra;
        // Staaten gives "GROUP BY Klasse,Staat" by class and "GROUP BY Schulform,Staat" for the
        // whole school, while Vornamen keeps "GROUP BY Vorname" in both modes.
        lines << (page.ownGroup.isEmpty() ? group + page.group : page.ownGroup);
        lines << page.order;
        return lines;
    }
    return {};
}

// The engine reads Windows-1252, and field names such as Fahrschüler contain umlauts, so the
// finished lines are converted as a whole. No lines in means no lines out, which the window takes
// as the sign to run nothing.
std::vector<std::string> StatisticsPageStatement(const QString& pageName, bool wholeSchool, double referenceDate,
                                                 double today) {
    const QStringList lines = StatisticsPageSQL(pageName, wholeSchool, referenceDate, today);
    std::vector<std::string> statement;
    statement.reserve(static_cast<std::size_t>(lines.size()));
    for (const QString& line : lines) statement.push_back(QStringToCp1252(line));
    return statement;
}

// Picks the select items that have an alias and contain SUM or COUNT, and returns the aliases. For
// Lernmittelausleihe these are LMA_Teilnehmer, M, W and LMA_Entgelt; LMA_Zahlung has an alias but
// no aggregate, and Schulform has neither.
QStringList StatisticsSummedColumns(const QStringList& statementLines) {
    // The select list: the lines before the first one that starts with FROM
    // or INTO, without the leading SELECT.
    QString list;
    for (const QString& line : statementLines) {
        const QString trimmed = line.trimmed();
        // Only a line that starts with FROM ends the list, so the FROM inside "Extract(Year FROM
        // Geburtsdatum)" on the Jahrgänge page does not cut it short.
        if (trimmed.startsWith(QLatin1String("FROM"), Qt::CaseInsensitive) ||
            trimmed.startsWith(QLatin1String("INTO"), Qt::CaseInsensitive))
            break;
        list += QLatin1Char(' ') + trimmed;
    }
    list = list.trimmed();
    // Six is the length of SELECT. Without its removal the word would stay attached to the first
    // item.
    if (list.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive)) list = list.mid(6);
    // Its items, split at the commas outside parentheses.
    QStringList items;
    // Counts open parentheses, so the commas in the code list of the SO column do not break that
    // item apart.
    int depth = 0;
    QString item;
    for (const QChar c : list) {
        if (c == QLatin1Char('(')) ++depth;
        if (c == QLatin1Char(')')) --depth;
        if (c == QLatin1Char(',') && depth == 0) {
            items << item;
            item.clear();
        } else {
            item += c;
        }
    }
    // The last item has no comma after it and is added here. An empty statement yields one empty
    // item, which matches nothing below.
    items << item;
    // The first group is greedy, so the last AS of an item introduces the alias:
    // "(SUM(FTG_E)+SUM(FTG_UE)) AS FTG" splits into the sum and FTG. The alias has to be a single
    // word.
    static const QRegularExpression alias(QStringLiteral("^(.*)\\s+AS\\s+(\\S+)\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    // The word boundary keeps a longer name that merely ends in SUM or COUNT from being taken for
    // the aggregate.
    static const QRegularExpression aggregate(QStringLiteral("\\b(SUM|COUNT)\\s*\\("),
                                              QRegularExpression::CaseInsensitiveOption);
    QStringList summed;
    for (const QString& i : items) {
        const QRegularExpressionMatch m = alias.match(i.trimmed());
        if (m.hasMatch() && aggregate.match(m.captured(1)).hasMatch()) summed << m.captured(2);
    }
    return summed;
}

// Returns one entry per field, in field order, so that the window can use the index as the grid
// column. No fields give an empty layout.
std::vector<StatisticsColumn> StatisticsColumnLayout(const QString& pageName, bool wholeSchool,
                                                     const QStringList& fieldNames) {
    const int n = static_cast<int>(fieldNames.size());
    std::vector<StatisticsColumn> columns(static_cast<std::size_t>(n));
    // Gives nullptr beyond the last column, so the fixed positions below also work for a result
    // with fewer columns.
    auto at = [&columns, n](int i) -> StatisticsColumn* {
        return i < n ? &columns[static_cast<std::size_t>(i)] : nullptr;
    };

    if (pageName == u"Vornamen") {
        // First name, count, M, W: the same in both modes.
        for (StatisticsColumn& c : columns) c.centredTitle = true;
        if (auto* c = at(0)) c->width = 200;
        if (auto* c = at(1)) c->width = 80;
        // M and W are found by name here, not by position. The early return keeps the whole-school
        // rule further down from hiding column 1, which on this page is the count and not Klasse.
        for (int i = 0; i < n; ++i)
            if (fieldNames[i] == u"M" || fieldNames[i] == u"W") columns[static_cast<std::size_t>(i)].hidden = true;
        return columns;
    }

    if (pageName == kOverview) {
        for (StatisticsColumn& c : columns) c.centredTitle = true;
    } else {
        // Schulform and Klasse keep their left-aligned titles. Column 2 is the page's topic or its
        // first count, for example Staatsangehörigkeit or Nicht_versetzt, and is centred in its
        // cells too.
        for (int i = 2; i < n; ++i) columns[static_cast<std::size_t>(i)].centredTitle = true;
        if (auto* c = at(2)) {
            c->width = 120;
            c->centredCells = true;
        }
    }
    // Column 1 is Klasse on the pages that get this far, and a row grouped by Schulform covers
    // many classes, so a single class name would say nothing.
    if (wholeSchool)
        if (auto* c = at(1)) c->hidden = true;

    if (pageName == u"Orte" || pageName == u"Fahrschüler") {
        // Replaces the width of 120 given to column 2 above; its centring stays. The two columns
        // are Ort and Ortsteil, or Linie and Haltestelle.
        for (int i : {2, 3})
            if (auto* c = at(i)) c->width = 140;
    } else if (pageName == kAbsences) {
        if (auto* c = at(0)) c->width = 80;
        if (auto* c = at(1)) c->width = 100;
    } else if (pageName == u"Lernmittelausleihe") {
        // The order matters: all columns from the third on get 80, then LMA_Zahlung and
        // LMA_Teilnehmer are widened to 100.
        for (int i = 2; i < n; ++i) columns[static_cast<std::size_t>(i)].width = 80;
        for (int i : {2, 3})
            if (auto* c = at(i)) c->width = 100;
    }
    return columns;
}

// The registered command keeps references to dm and window, so both have to live as long as the
// command can be called.
void InstallStatisticsCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window) {
    commands.Register(QStringLiteral("btStatistik"), [&dm, &window] {
        // Built anew for each call and destroyed when the command ends, so no page or grid layout
        // is carried over; the reference date does persist, as it is kept outside the window.
        TfrmStatistik form(dm, &window);
        // Its top-left corner 50 pixels right of and below the main window's.
        form.move(window.pos() + QPoint(50, 50));
        form.Execute();
    });
}

}  // namespace kx
