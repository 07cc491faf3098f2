#pragma once
// The statistics of the open school: the pages of the statistics window
// (TfrmStatistik, frm_statistik.h) with their names in the window's order,
// the SQL text of each page, and how the grid lays out the page's columns;
// and the main window's command that opens the window. Kept apart from the
// form so that the texts can be built and run without it.
//
// Every page but "Fehlzeiten" counts the pupils present on the reference
// date d (the data module's rule, PresentPupilsCondition, on two lines):
//   WHERE ((Zugangdatum<=d) OR (Zugangdatum IS NULL))
//   AND ((Abgangdatum>d) OR (Abgangdatum IS NULL))
// grouped by class ("GROUP BY Klasse") or, for the whole school, by school
// form ("GROUP BY Schulform"), plus the page's own column ("Vornamen" groups
// by first name in both modes). Most pages add the columns M and W, the
// pupils of each sex in the group.
//
// The count column of every page counts the group's pupils (their IDs, which
// are never empty), so a group whose topic column is empty (no nationality,
// no place, no payment kind, a cleared NV flag ...) still shows its pupils
// and the count agrees with M + W.
//
// "Fehlzeiten" sums the absences of the school year that contains today
// (1 August to 31 July), whatever the reference date.
//
// Dates enter the texts only through the SQL literal helper; nothing typed
// by the user reaches them.
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace kx {

class TdmData;
class TfrmMain;
class TMainCommands;

// The 22 pages in the order of the window's tree: "Übersicht" first.
const QStringList& StatisticsPageNames();

// The SQL lines of a page; wholeSchool groups by school form instead of by
// class. referenceDate decides which pupils are present; today decides the
// school year of "Fehlzeiten". Empty for a name that is no page.
QStringList StatisticsPageSQL(const QString& pageName, bool wholeSchool, double referenceDate, double today);
// The same lines as the engine takes them (Windows-1252 bytes).
std::vector<std::string> StatisticsPageStatement(const QString& pageName, bool wholeSchool, double referenceDate,
                                                 double today);

// The columns of a page's statement that count or sum (an expression with
// COUNT( or SUM( before its "AS" name), in the statement's order: the
// columns that the window's totals row adds up. Grouping columns (class,
// year of birth, payment kind) are not among them.
QStringList StatisticsSummedColumns(const QStringList& statementLines);

// How the grid shows one column of a page's result.
struct StatisticsColumn {
    int width = 60;
    bool hidden = false;
    bool centredTitle = false;
    bool centredCells = false;
};

// The layout of a page's result columns (fieldNames as the query gives
// them): the first two columns (school form, class) 60 pixels wide, the third
// 120 and centred, every further one 60 with a centred title; in whole-school
// mode the class column is hidden. The pages "Übersicht", "Orte",
// "Fahrschüler", "Fehlzeiten", "Lernmittelausleihe" and "Vornamen" differ
// (see the source).
std::vector<StatisticsColumn> StatisticsColumnLayout(const QString& pageName, bool wholeSchool,
                                                     const QStringList& fieldNames);

// Registers the main window's "Statistik" (btStatistik): the statistics
// window over the data module, on top of the window.
void InstallStatisticsCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window);

}  // namespace kx
