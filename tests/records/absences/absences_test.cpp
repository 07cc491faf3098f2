// The statements of the absence dialog and the absence overview, by their
// text: the whole school against one class (quoted), the order by sex, both
// ends of the period.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/db_variant.h"
#include "records/absences/absences.h"

namespace {
namespace absences_test {

using Lines = std::vector<std::string>;

// Checks the SQL texts built for absences by comparing them with expected texts; no database is
// opened. The insert and the overview statements are lists of lines compared element by element,
// so spaces and line breaks count as much as the words. Fragments that several expectations share
// stand first as constants. One table of choices then drives both overview builders, the one for
// the grid rows and the one for the totals.
double Day(int y, int m, int d) { return kxplatform::EncodeDate(y, m, d); }

// Continues the select list opened by the text before it, hence the leading comma. The trailing
// space is part of the expected text too.
const std::string kHours = ", SUM(FST_E) AS SUMFSTE, SUM(FST_UE) AS SUMFSTUE ";
const std::string kLate = ", SUM(VSP_E) AS SUMVSPE, SUM(VSP_UE) AS SUMVSPUE ";
const std::string kInto = "INTO \"\\Memory\\tmp\"";
const std::string kBoth = "FROM \"fehlzeiten.dat\" f, \"schueler.dat\" s";
// Both comparisons include their day, so 1 and 29 February count. It starts with AND because it
// follows the join condition.
const std::string kFebruary = "AND (Datum>='2024-02-01') AND (Datum <='2024-02-29')";

// The values travel as named parameters, so none needs quoting here. VSP_E and VSP_UE are not
// among the columns, so the insert gives them no value.
TEST(AbsenceStatements, TheEntryIsOneInsertWithEveryValueAParameter) {
    EXPECT_EQ(kx::AbsenceInsertStatement(),
              (Lines{"Insert INTO \"fehlzeiten\"", "(SchuelerID,Datum,FTG_E,FTG_UE,FST_E,FST_UE,Grund_K,Grund_T)",
                     "VALUES (:SchuelerID, :Datum, :FTG_E, :FTG_UE, :FST_E, :FST_UE, :Grund_K, :Grund_T)"}));
    // This is the memory table the overview statements select into. IF EXISTS lets the drop run
    // when there is none yet.
    EXPECT_EQ(kx::DropAbsenceMemoryTableStatement(), "DROP TABLE IF EXISTS \"\\Memory\\tmp\"");
}

TEST(AbsenceStatements, TheOverviewRowsAndTotalsByChoice) {
    struct Case {
        const char* what;
        kx::AbsenceOverviewChoice choice;
        Lines rows;
        Lines totals;
    };
    // An empty class means the whole school: rows are grouped by class, and the totals read the
    // absence table without a join. A named class is grouped by pupil and needs the pupil table
    // for its totals too, and a quote in the name is doubled, so O'Neil 5 becomes 'O''Neil 5'. The
    // last flag puts sex before the names in the order of a class's rows.
    const std::vector<Case> cases = {
        {"whole school",
         {QString(), Day(2024, 2, 1), Day(2024, 2, 29), false},
         {"SELECT s.Klasse", ", SUM(FTG_E) AS SUMFTGE, SUM(FTG_UE) AS SUMFTGUE", kHours, kLate, kInto, kBoth,
          "WHERE (f.SchuelerID=s.ID)", kFebruary, "GROUP By s.Klasse", "ORDER BY s.Klasse"},
         {"SELECT SUM(FTG_E) AS SUMFTGE, SUM(FTG_UE) AS SUMFTGUE", kHours, kLate, kInto, "FROM \"fehlzeiten.dat\"",
          "WHERE (Datum>='2024-02-01') AND (Datum <='2024-02-29')"}},
        // The sort of the pupil table does not matter for the classes.
        {"whole school by sex",
         {QString(), Day(2024, 2, 1), Day(2024, 2, 29), true},
         {"SELECT s.Klasse", ", SUM(FTG_E) AS SUMFTGE, SUM(FTG_UE) AS SUMFTGUE", kHours, kLate, kInto, kBoth,
          "WHERE (f.SchuelerID=s.ID)", kFebruary, "GROUP By s.Klasse", "ORDER BY s.Klasse"},
         {"SELECT SUM(FTG_E) AS SUMFTGE, SUM(FTG_UE) AS SUMFTGUE", kHours, kLate, kInto, "FROM \"fehlzeiten.dat\"",
          "WHERE (Datum>='2024-02-01') AND (Datum <='2024-02-29')"}},
        {"one class by name",
         {"5a", Day(2024, 2, 1), Day(2024, 2, 29), false},
         {"SELECT s.ID,s.Name,s.Vorname,s.Geschlecht, SUM(FTG_E) AS SUMFTGE, SUM(FTG_UE) AS SUMFTGUE", kHours, kLate,
          kInto, kBoth, "WHERE (s.Klasse='5a') AND (f.SchuelerID=s.ID)", kFebruary, "GROUP By s.ID",
          "ORDER BY s.Name, s.Vorname"},
         {"SELECT SUM(FTG_E) AS SUMFTGE, SUM(FTG_UE) AS SUMFTGUE", kHours, kLate, kInto, kBoth,
          "WHERE (s.Klasse='5a') AND (f.SchuelerID=s.ID)", kFebruary}},
        {"one class by sex, a quote in its name, one day",
         {"O'Neil 5", Day(2024, 3, 1), Day(2024, 3, 1), true},
         {"SELECT s.ID,s.Name,s.Vorname,s.Geschlecht, SUM(FTG_E) AS SUMFTGE, SUM(FTG_UE) AS SUMFTGUE", kHours, kLate,
          kInto, kBoth, "WHERE (s.Klasse='O''Neil 5') AND (f.SchuelerID=s.ID)",
          "AND (Datum>='2024-03-01') AND (Datum <='2024-03-01')", "GROUP By s.ID",
          "ORDER BY s.Geschlecht,s.Name,s.Vorname"},
         {"SELECT SUM(FTG_E) AS SUMFTGE, SUM(FTG_UE) AS SUMFTGUE", kHours, kLate, kInto, kBoth,
          "WHERE (s.Klasse='O''Neil 5') AND (f.SchuelerID=s.ID)",
          "AND (Datum>='2024-03-01') AND (Datum <='2024-03-01')"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kx::AbsenceOverviewRowsStatement(c.choice), c.rows) << c.what;
        EXPECT_EQ(kx::AbsenceOverviewTotalsStatement(c.choice), c.totals) << c.what;
    }
}

}  // namespace absences_test
}  // namespace
