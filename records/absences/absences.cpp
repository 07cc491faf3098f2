/*
 * Builds the SQL for storing an absence and for the overview's sums, turns counts into display
 * text and registers the command that opens the overview. The statement functions only return
 * lines of text; running them is the caller's part. Rows and totals share one period filter and
 * one target table, so the table has to be dropped before the second SELECT INTO.
 */
#include "records/absences/absences.h"

#include <cmath>

#include "core/seams/main_commands.h"
#include "platform/text/sql_literal.h"
#include "records/absences/frm_uebersicht_fehlzeiten.h"
#include "records/main_window/frm_main.h"

namespace kx {

namespace {

const char* const kInto = "INTO \"\\Memory\\tmp\"";
const char* const kFromBoth = "FROM \"fehlzeiten.dat\" f, \"schueler.dat\" s";
const char* const kDaySums = "SELECT SUM(FTG_E) AS SUMFTGE, SUM(FTG_UE) AS SUMFTGUE";
const char* const kHourSums = ", SUM(FST_E) AS SUMFSTE, SUM(FST_UE) AS SUMFSTUE ";
const char* const kLateSums = ", SUM(VSP_E) AS SUMVSPE, SUM(VSP_UE) AS SUMVSPUE ";

bool WholeSchool(const AbsenceOverviewChoice& choice) { return choice.klasse.isEmpty(); }

// Begins with AND, so it can only follow a line that already holds a WHERE.
std::string Period(const AbsenceOverviewChoice& choice) {
    return "AND (Datum>=" + SQLDate(choice.from) + ") AND (Datum <=" + SQLDate(choice.to) + ")";
}

// The ID comparison joins the two tables; without it each entry would be paired with every pupil
// of the class and the sums multiplied.
std::string ClassWhere(const AbsenceOverviewChoice& choice) {
    return "WHERE (s.Klasse=" + QuotedSQL(choice.klasse) + ") AND (f.SchuelerID=s.ID)";
}

}  // namespace

// 1.
std::vector<std::string> AbsenceInsertStatement() {
    return {"Insert INTO \"fehlzeiten\"", "(SchuelerID,Datum,FTG_E,FTG_UE,FST_E,FST_UE,Grund_K,Grund_T)",
            "VALUES (:SchuelerID, :Datum, :FTG_E, :FTG_UE, :FST_E, :FST_UE, :Grund_K, :Grund_T)"};
}

QString AbsenceCountText(double value) {
    // The tolerance absorbs rounding noise from summed fractions: 2.0000000001 shows as "2".
    if (std::fabs(value - std::round(value)) < 1e-9)
        return QString::number(static_cast<long long>(std::llround(value)));
    // Two fixed places guarantee a point, where the stripping of zeros stops: 10.004 gives
    // "10.00", then "10." and "10", not "1".
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);  // 1.996 rounds to "2.00"
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

QString AbsenceTotalText(double excused, double unexcused) {
    // The total is added before rounding, so 0.333 and 0.333 show as "0,67 (0,33/0,33)".
    return AbsenceCountText(excused + unexcused) + QStringLiteral(" (") + AbsenceCountText(excused) +
           QStringLiteral("/") + AbsenceCountText(unexcused) + QStringLiteral(")");
}

// 2.
std::vector<std::string> AbsenceOverviewRowsStatement(const AbsenceOverviewChoice& choice) {
    if (WholeSchool(choice)) {
        return {"SELECT s.Klasse", ", SUM(FTG_E) AS SUMFTGE, SUM(FTG_UE) AS SUMFTGUE", kHourSums, kLateSums, kInto,
                kFromBoth, "WHERE (f.SchuelerID=s.ID)", Period(choice), "GROUP By s.Klasse", "ORDER BY s.Klasse"};
    }
    // Grouping by ID keeps pupils of the same name apart.
    return {"SELECT s.ID,s.Name,s.Vorname,s.Geschlecht, SUM(FTG_E) AS SUMFTGE, SUM(FTG_UE) AS SUMFTGUE",
            kHourSums,
            kLateSums,
            kInto,
            kFromBoth,
            ClassWhere(choice),
            Period(choice),
            "GROUP By s.ID",
            choice.bySex ? "ORDER BY s.Geschlecht,s.Name,s.Vorname" : "ORDER BY s.Name, s.Vorname"};
}

// 3.
std::vector<std::string> AbsenceOverviewTotalsStatement(const AbsenceOverviewChoice& choice) {
    if (WholeSchool(choice)) {
        // No class to filter by means no join, and the WHERE is spelled out because Period starts
        // with AND.
        return {kDaySums,
                kHourSums,
                kLateSums,
                kInto,
                "FROM \"fehlzeiten.dat\"",
                "WHERE (Datum>=" + SQLDate(choice.from) + ") AND (Datum <=" + SQLDate(choice.to) + ")"};
    }
    return {kDaySums, kHourSums, kLateSums, kInto, kFromBoth, ClassWhere(choice), Period(choice)};
}

// 4.
std::string DropAbsenceMemoryTableStatement() { return "DROP TABLE IF EXISTS \"\\Memory\\tmp\""; }

void InstallAbsencesCommands(TMainCommands& commands, TdmData& dm, TfrmMain& window) {
    // The lambda holds references, so dm and window must outlive the registered command. Each call
    // builds a fresh form.
    commands.Register(QStringLiteral("btFehlzeiten"), [&dm, &window] {
        TfrmUebersichtFehlzeiten form(dm, &window);
        form.Execute();
    });
}

}  // namespace kx
