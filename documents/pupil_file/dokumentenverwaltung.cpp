/*
 * Turns the choices of the document overview into SQL text, headings, a report title and a
 * template, and sorts entry types by how they are shown or output. PeriodOf and PupilNumberOf turn
 * chooser and field texts into values for an OverviewFilter, which the table statement, the report
 * statement and the template choice then read. An empty text, a negative pupil number or a period
 * bound of 0 switches the matching clause off. The functions keep no state, so today's date is
 * passed in.
 */
#include "documents/pupil_file/dokumentenverwaltung.h"

#include <QDir>

#include "core/helpers/dates.h"
#include "engine/base/datetime_text.h"
#include "platform/text/sql_literal.h"

namespace kx {

namespace {

QString DateLiteral(double date) { return QString::fromStdString(SQLDate(date)); }

}  // namespace

// PeriodOf compares these texts letter for letter. An entry renamed here but not there would fall
// through its cases and silently select an open period.
QStringList OverviewPeriods() {
    return {QStringLiteral("<alle>"),       QStringLiteral("Jahr"),  QStringLiteral("Monat"),
            QStringLiteral("Woche"),        QStringLiteral("Heute"), QStringLiteral("Schuljahr"),
            QStringLiteral("Schulhalbjahr")};
}

// For 15 May 2024, "Jahr" gives 1 January to 31 December 2024 and "Heute" gives 15 May twice. A
// text that matches no case leaves both bounds at 0, which the statements read as no limit.
OverviewPeriod PeriodOf(const QString& choice, double today) {
    // The cast drops the time of day, so 45427.6 becomes 45427 and the bounds are worked out from
    // a whole day. OverviewHeading cuts its date the same way, which its exact comparison with the
    // period's start relies on.
    const double day = static_cast<double>(static_cast<long long>(today));
    int year = 0, month = 0, d = 0;
    kxdb::DecodeDate(day, year, month, d);
    double a = 0, b = 0;
    if (choice == u"Jahr") {
        kxdb::TryEncodeDate(year, 1, 1, a);
        kxdb::TryEncodeDate(year, 12, 31, b);
    } else if (choice == u"Monat") {
        a = FirstDayOfMonth(day);
        b = LastDayOfMonth(day);
    } else if (choice == u"Woche") {
        a = StartOfWeekMonday(day);
        b = EndOfWeekSunday(day);
    } else if (choice == u"Heute") {
        a = b = day;
    } else if (choice == u"Schuljahr") {
        a = SchuljahrStart(day);
        b = SchuljahrEnd(day);
    } else if (choice == u"Schulhalbjahr") {
        a = HalbjahrStart(day);
        b = HalbjahrEnd(day);
    }
    return {a, b};
}

// " 12 " gives 12, while an empty field or "12a" gives -1. The filters test for >= 0, so 0 is a
// real pupil number and a typed "-5" acts like no number.
int PupilNumberOf(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : -1;
}

// Each active filter adds one AND clause, and the fixed first condition lets them follow in any
// combination. The result goes into a memory table, which DropOverviewTableStatement removes; its
// IF EXISTS makes it usable when no such table is there yet.
QStringList OverviewStatement(const OverviewFilter& f) {
    QStringList lines{QStringLiteral(
                          "SELECT d.ID,d.SID,d.DatumE,d.DatumV,d.Status,d.Bezeichnung,d.Daten,d.Typ,d.Kategorie,"
                          "s.Name,s.Vorname,s.Klasse"),
                      QStringLiteral("INTO \"\\Memory\\tmp\""), QStringLiteral("FROM dokumente d, schueler s"),
                      QStringLiteral("WHERE ID IS NOT NULL")};
    if (f.openOnly) lines << QStringLiteral("AND STATUS>0");
    if (f.notesOnly) lines << QStringLiteral("AND TYP='NOTIZ'");
    if (!f.klasse.isEmpty()) lines << QStringLiteral("AND (s.Klasse=%1)").arg(QuotedSQLText(f.klasse));
    if (!f.category.isEmpty()) lines << QStringLiteral("AND (d.Kategorie=%1)").arg(QuotedSQLText(f.category));
    // The two bounds are tested separately, so a period with only one of them set still limits
    // that side. Both days belong to the period.
    if (f.period.start > 0) lines << QStringLiteral("AND DatumE>=%1").arg(DateLiteral(f.period.start));
    if (f.period.end > 0) lines << QStringLiteral("AND DatumE<=%1").arg(DateLiteral(f.period.end));
    if (f.pupilId >= 0) lines << QStringLiteral("AND d.SID=%1").arg(f.pupilId);
    lines << QStringLiteral("AND (d.SID=s.ID)") << QStringLiteral("ORDER BY DatumE DESC, Name");
    return lines;
}

QString DropOverviewTableStatement() { return QStringLiteral("DROP TABLE IF EXISTS \"\\Memory\\tmp\""); }

// Reads the tables directly instead of the memory table, so the report does not depend on
// OverviewStatement having run. A new filter has to be added to both functions, or the list and
// its report will differ.
QStringList OverviewReportStatement(const OverviewFilter& f) {
    QStringList lines{
        QStringLiteral("SELECT d.*, s.ID, s.Name, s.Vorname, s.Klasse, s.Stufe, s.Schulform "
                       "FROM \"dokumente.dat\" d, \"schueler.dat\" s WHERE s.ID=d.SID")};
    if (f.pupilId >= 0) lines << QStringLiteral("AND d.SID=%1").arg(f.pupilId);
    if (!f.category.isEmpty()) lines << QStringLiteral("AND Kategorie=%1").arg(QuotedSQLText(f.category));
    if (!f.klasse.isEmpty()) lines << QStringLiteral("AND Klasse=%1").arg(QuotedSQLText(f.klasse));
    if (f.notesOnly) lines << QStringLiteral("AND Typ='NOTIZ'");
    if (f.openOnly) lines << QStringLiteral("AND Status>0");
    if (f.period.start > 0) lines << QStringLiteral("AND DatumE>=%1").arg(DateLiteral(f.period.start));
    if (f.period.end > 0) lines << QStringLiteral("AND DatumE<=%1").arg(DateLiteral(f.period.end));
    lines << QStringLiteral("ORDER BY d.DatumE DESC");
    return lines;
}

QString OverviewHeading(const OverviewPeriod& period, double today) {
    const double day = static_cast<double>(static_cast<long long>(today));
    QString heading;
    // A period starting today shows the weekday as well. "Woche" chosen on a Monday also lands
    // here and gets its Sunday appended below, whereas "Heute" has equal bounds and gets no end
    // date.
    if (period.start > 0 && period.start == day)
        heading = QStringLiteral("Gesamtübersicht  Akteneinträge/Notizen        ") +
                  FormatDateOrEmpty(QStringLiteral("dddd  dd.mm.yyyy"), day);
    else if (period.start > 0)
        heading = QStringLiteral("Gesamtübersicht  Akteneinträge/Notizen     ") +
                  FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), period.start);
    else
        heading = QStringLiteral("Gesamtübersicht  Akteneinträge/Notizen  ");
    if (period.end > period.start)
        heading += QStringLiteral(" - ") + FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), period.end);
    return heading;
}

QString OverviewReportTitle(const QString& categoryText, const QString& classText, int pupilId, double today) {
    const QString date = FormatDateOrEmpty(QStringLiteral("dd.mm.yyyy"), today);
    QString title = pupilId < 0 ? QStringLiteral("Kategorie: ") + categoryText + QStringLiteral("    Klasse: ") +
                                      classText + QStringLiteral("    Stand: ") + date
                                : QStringLiteral("Kategorie: ") + categoryText + QStringLiteral("    Schüler: ") +
                                      QString::number(pupilId) + QStringLiteral("    Stand: ") + date;
    // Chooser texts such as "<alle>" appear as "alle". The removal covers the whole title, so
    // brackets inside a category or class name go too.
    title.remove(QLatin1Char('<'));
    title.remove(QLatin1Char('>'));
    return title;
}

// The order decides: a pupil number wins over a category or the notes filter. Class, period and
// open status have no influence on the template.
TemplateChoice OverviewReportTemplate(const OverviewFilter& f) {
    if (f.pupilId >= 0)
        return {QStringLiteral("Programm/Liste_AkteneintraegeSchueler.kxr"),
                QStringLiteral("KXR_Liste_AkteneintraegeSchueler")};
    if (!f.category.isEmpty() || f.notesOnly)
        return {QStringLiteral("Programm/Liste_AkteneintraegeText.kxr"),
                QStringLiteral("KXR_Liste_AkteneintraegeText")};
    return {QStringLiteral("Programm/Liste_Akteneintraege.kxr"), QStringLiteral("KXR_Liste_Akteneintraege")};
}

bool IsPrintableEntryType(const QString& type) {
    return type == u"XQT" || type == u"XQV" || type == u"TXT" || type == u"NOTIZ" || type == u"WJZ";
}

bool IsPdfEntryType(const QString& type) { return IsPrintableEntryType(type) || type == u"NTZ"; }

// This grouping differs from the printable types: "XQV" can be printed but is shown as a file.
// Types are compared with case, so "jpg" also ends up as File.
EntryShowing ShowingOf(const QString& type) {
    if (type == u"NOTIZ") return EntryShowing::Note;
    if (type == u"XQT" || type == u"WJZ" || type == u"TXT") return EntryShowing::LetterEditor;
    if (type == u"JPG" || type == u"TIF" || type == u"BMP" || type == u"PNG") return EntryShowing::Picture;
    return EntryShowing::File;
}

BackgroundPicture BackgroundPictureOf(const QString& variable, const QString& schoolFolder) {
    BackgroundPicture p;
    const QStringList parts = variable.split(QLatin1Char(';'));
    // The size test comes first because parts 0 to 4 are read by index; parts after the fifth are
    // ignored.
    if (parts.size() < 5 || parts[0].trimmed().isEmpty()) return p;
    QString name = parts[0].trimmed();
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    p.file = QDir::cleanPath(QDir(schoolFolder).filePath(name));
    // Dividing by 100 gives centimetres: "logo.png;150;200;500;300" yields left 1.5, top 2, width
    // 5 and height 3. A part that is no number, including one with a decimal comma, becomes 0.
    p.left = parts[1].trimmed().toDouble() / 100.0;
    p.top = parts[2].trimmed().toDouble() / 100.0;
    p.width = parts[3].trimmed().toDouble() / 100.0;
    p.height = parts[4].trimmed().toDouble() / 100.0;
    return p;
}

}  // namespace kx
