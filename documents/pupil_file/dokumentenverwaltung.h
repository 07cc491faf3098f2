#pragma once
// What the document overview asks of the school database, as pure
// functions: its filters, periods, headings and statements (one clause a
// line; classes and categories only as quoted literals, pupil numbers only
// as numbers).
#include <QString>
#include <QStringList>

namespace kx {

// The periods of the overview's chooser, in its order.
QStringList OverviewPeriods();  // "<alle>", "Jahr", "Monat", "Woche", "Heute", "Schuljahr", "Schulhalbjahr"

struct OverviewPeriod {
    double start = 0;  // 0: open
    double end = 0;
};
// The period's first and last day around today; "<alle>" (or any other
// text) is open at both ends.
OverviewPeriod PeriodOf(const QString& choice, double today);

struct OverviewFilter {
    int pupilId = -1;  // -1: none
    QString klasse;    // empty: all
    QString category;  // empty: all
    OverviewPeriod period;
    bool notesOnly = false;
    bool openOnly = false;
};
// The pupil-number field's text: a number, or -1 when it holds none.
int PupilNumberOf(const QString& text);

// The table's statement (into the memory table "\Memory\tmp").
QStringList OverviewStatement(const OverviewFilter& filter);
QString DropOverviewTableStatement();
// The list report's statement.
QStringList OverviewReportStatement(const OverviewFilter& filter);

// The window's heading over the table.
QString OverviewHeading(const OverviewPeriod& period, double today);
// The list report's title: category, class or pupil, and today's date,
// without "<" and ">".
QString OverviewReportTitle(const QString& categoryText, const QString& classText, int pupilId, double today);

struct TemplateChoice {
    QString file;      // below the forms folder
    QString resource;  // the built-in template
};
// The list report's template by the filters.
TemplateChoice OverviewReportTemplate(const OverviewFilter& filter);

// Entry types the word processor prints into one job, and into one PDF file.
bool IsPrintableEntryType(const QString& type);
bool IsPdfEntryType(const QString& type);

// How an entry is shown from the overview.
enum class EntryShowing { Note, LetterEditor, Picture, File };
EntryShowing ShowingOf(const QString& type);

// The background picture of a document ("HG": file;left;top;width;height,
// the file relative to the school folder, the rest in hundredths of a
// centimetre); the file empty when the text is none.
struct BackgroundPicture {
    QString file;                                     // absolute
    double left = 0, top = 0, width = 0, height = 0;  // centimetres
};
BackgroundPicture BackgroundPictureOf(const QString& variable, const QString& schoolFolder);

}  // namespace kx
