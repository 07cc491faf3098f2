// The statements of the statistics pages, by their text: grouping per class
// and for the whole school, the reference date, the pages with their own
// conditions and grouping, the absences' school year, and the bytes the
// engine is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/db_variant.h"
#include "records/statistics/statistics.h"

namespace {
namespace statistics_test {

// Checks the statistics pages purely as text: no query runs and no database is opened. The page
// name, the grouping mode and two dates go in, and the statement comes back as a list of lines,
// which the tests compare in content and order. The same lines are then followed along their two
// further paths, into the single-byte strings for the engine and into the names of the columns a
// totals row may add up. Both dates are passed in as arguments, so the expected texts don't depend
// on the day the tests run.
double Day(int y, int m, int d) { return kxplatform::EncodeDate(y, m, d); }

// Each entry begins with a comma because it continues the column list of the SELECT line before
// it.
const QString kSexColumns[] = {",SUM(OCCURS('M' IN Geschlecht)) AS M", ",SUM(OCCURS('W' IN Geschlecht)) AS W"};

TEST(StatisticsStatements, PagesByModeReferenceDateAndToday) {
    struct Case {
        QString page;
        // Changes the grouping but not the sorting: Staaten goes from GROUP BY Klasse,Staat to
        // GROUP BY Schulform,Staat, while ORDER BY stays the same.
        bool whole;
        // A pupil counts from the day of entry up to the day before leaving: with 2024-03-10, an
        // Abgangdatum of 2024-03-10 is already out and 2024-03-11 is still in. A missing date
        // excludes nobody.
        double reference;
        // Shows only in the Fehlzeiten row, where 2 September 2024 gives the range 2024-08-01 to
        // 2025-07-31.
        double today;
        QStringList lines;
    };
    // The second Staaten row and the Fehlzeiten row use different days for reference and today, so
    // swapping the two arguments would be noticed. An unknown page expects an empty list, not an
    // error.
    const std::vector<Case> cases = {
        {"Staaten",
         false,
         Day(2024, 3, 10),
         Day(2024, 3, 10),
         {"SELECT Schulform, Klasse, Staat As Staatsangehörigkeit, Count(ID) AS Schüler", kSexColumns[0],
          kSexColumns[1], "FROM \"schueler.dat\"", "WHERE ((Zugangdatum<='2024-03-10') OR (Zugangdatum IS NULL))",
          "AND ((Abgangdatum>'2024-03-10') OR (Abgangdatum IS NULL))", "GROUP BY Klasse,Staat",
          "ORDER BY Schulform,Klasse,Staat"}},
        {"Staaten",
         true,
         Day(2023, 1, 15),
         Day(2024, 3, 10),
         {"SELECT Schulform, Klasse, Staat As Staatsangehörigkeit, Count(ID) AS Schüler", kSexColumns[0],
          kSexColumns[1], "FROM \"schueler.dat\"", "WHERE ((Zugangdatum<='2023-01-15') OR (Zugangdatum IS NULL))",
          "AND ((Abgangdatum>'2023-01-15') OR (Abgangdatum IS NULL))", "GROUP BY Schulform,Staat",
          "ORDER BY Schulform,Klasse,Staat"}},
        {"Fahrschüler",
         false,
         Day(2024, 3, 10),
         Day(2024, 3, 10),
         {"SELECT Schulform,Klasse,Linie, Haltestelle", ",Count(ID) AS Schüler", kSexColumns[0], kSexColumns[1],
          "FROM \"schueler.dat\"",
          "WHERE (Fahrschüler=TRUE) AND ((Zugangdatum<='2024-03-10') OR (Zugangdatum IS NULL))",
          "AND ((Abgangdatum>'2024-03-10') OR (Abgangdatum IS NULL))", "GROUP BY Klasse, Linie, Haltestelle",
          "ORDER BY Linie, Haltestelle"}},
        {"Nicht versetzt",
         true,
         Day(2024, 3, 10),
         Day(2024, 3, 10),
         {"SELECT Schulform, Klasse, Count(ID) AS Nicht_versetzt", kSexColumns[0], kSexColumns[1],
          "FROM \"schueler.dat\"", "WHERE ((Zugangdatum<='2024-03-10') OR (Zugangdatum IS NULL))",
          "AND ((Abgangdatum>'2024-03-10') OR (Abgangdatum IS NULL))", "AND (NV=True)", "GROUP BY Schulform",
          "ORDER BY Schulform,Klasse"}},
        // First names are grouped alike in both modes.
        {"Vornamen",
         true,
         Day(2024, 3, 10),
         Day(2024, 3, 10),
         {"SELECT Vorname, Count(ID) AS Schüler", kSexColumns[0], kSexColumns[1], "FROM \"schueler.dat\"",
          "WHERE ((Zugangdatum<='2024-03-10') OR (Zugangdatum IS NULL))",
          "AND ((Abgangdatum>'2024-03-10') OR (Abgangdatum IS NULL))", "AND (Vorname IS Not Null)", "GROUP BY Vorname",
          "ORDER BY Schüler DESC"}},
        // The absences of the school year of today, whatever the reference date.
        {"Fehlzeiten",
         false,
         Day(2020, 1, 1),
         Day(2024, 9, 2),
         {"SELECT Schulform,Klasse", ", SUM(FTG_E) AS FTGE, SUM(FTG_UE) AS FTGUE,(SUM(FTG_E)+SUM(FTG_UE)) AS FTG",
          ", SUM(FST_E) AS FSTE, SUM(FST_UE) AS FSTUE, (SUM(FST_E)+SUM(FST_UE)) AS FST",
          ", SUM(VSP_E) AS VSPE, SUM(VSP_UE) AS VSPUE, (SUM(VSP_E)+SUM(VSP_UE)) AS VSP",
          "FROM fehlzeiten f, schueler s", "WHERE (f.SchuelerID=s.ID)",
          "AND (Datum>='2024-08-01') AND (Datum <='2025-07-31')", "GROUP BY Klasse", "ORDER BY Schulform,Klasse"}},
        {"Gibt es nicht", false, Day(2024, 3, 10), Day(2024, 3, 10), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx::StatisticsPageSQL(c.page, c.whole, c.reference, c.today), c.lines)
            << c.page.toStdString() << (c.whole ? " whole school" : " per class");
}

// The overview counts nationality and religion codes whole, by the
// program's one rule: every pupil falls into exactly one religion column.
TEST(StatisticsStatements, TheOverviewCountsGermansAndEveryReligionColumnWhole) {
    const QStringList lines = kx::StatisticsPageSQL("Übersicht", false, Day(2024, 3, 10), Day(2024, 3, 10));
    const QStringList counts = lines.mid(3, 6);
    // The codes excluded from SO are the three named religions plus those counted as ohne, so the
    // lists must change together or a pupil is counted twice or not at all. NULL has its own test
    // because IN and NOT IN are never true for it. For example, 'EV' lands in EV, 'O' in ohne, and
    // a code in none of the lists in SO.
    EXPECT_EQ(counts.join(u'\n').toStdString(), QStringList({",SUM(CASE WHEN (Staat IN ('D','DE')) THEN 1 ELSE 0 END) AS Deutsch",
                                   ",SUM(CASE WHEN (Religion IN ('EV')) THEN 1 ELSE 0 END) AS EV",
                                   ",SUM(CASE WHEN (Religion IN ('RK')) THEN 1 ELSE 0 END) AS RK",
                                   ",SUM(CASE WHEN (Religion IN ('IS')) THEN 1 ELSE 0 END) AS IS",
                                   ",SUM(CASE WHEN ((Religion IS NOT NULL) AND (Religion NOT IN "
                                   "('EV','RK','IS','','--','O'))) THEN 1 ELSE 0 END) AS SO",
                                   ",SUM(CASE WHEN ((Religion IS NULL) OR (Religion IN ('','--','O'))) THEN 1 ELSE 0 "
                                   "END) AS ohne"})
                                                  .join(u'\n')
                                                  .toStdString());
    EXPECT_EQ(lines.value(0), "SELECT Schulform, Klasse, Count(ID) AS Schüler");
    // Index 9 follows directly on the six lines above (3 + 6), so an extra count column would
    // shift FROM and fail here.
    EXPECT_EQ(lines.value(9), "FROM schueler");
}

TEST(StatisticsStatements, TheEngineGetsTheLinesAsWindows1252) {
    const std::vector<std::string> lines = kx::StatisticsPageStatement("Vornamen", false, Day(2024, 3, 10), 0);
    // Has to stop the test, since front() and back() on an empty vector are undefined.
    ASSERT_FALSE(lines.empty());
    // In Windows-1252 the ü is the single byte FC, where UTF-8 would need two. The escape ends
    // before the l because that is no hex digit; a following letter from a to f would be drawn
    // into it.
    EXPECT_EQ(lines.front(), "SELECT Vorname, Count(ID) AS Sch\xFCler");
    EXPECT_EQ(lines.back(), "ORDER BY Sch\xFCler DESC");
    // The conversion works line by line and must neither merge nor drop any.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kx::StatisticsPageSQL("Vornamen", false, Day(2024, 3, 10), 0).size()));
    EXPECT_TRUE(kx::StatisticsPageStatement("Gibt es nicht", false, Day(2024, 3, 10), 0).empty());
}

// The totals row adds up the columns that count or sum, never a grouping
// column such as the year of birth or the payment kind.
TEST(StatisticsStatements, TheSummedColumnsAreTheCountsAndSumsOfEachPage) {
    const double day = Day(2024, 3, 10);
    const struct {
        const char* page;
        // Names are the aliases after AS, in the order of the SELECT list. A sum of two sums, such
        // as FTG, belongs here too.
        QStringList summed;
    } cases[] = {
        {"Übersicht", {"Schüler", "M", "W", "Deutsch", "EV", "RK", "IS", "SO", "ohne"}},
        {"Jahrgänge", {"Schüler", "M", "W"}},
        {"Lernmittelausleihe", {"LMA_Teilnehmer", "M", "W", "LMA_Entgelt"}},
        {"Fehlzeiten", {"FTGE", "FTGUE", "FTG", "FSTE", "FSTUE", "FST", "VSPE", "VSPUE", "VSP"}},
        {"Vornamen", {"Schüler", "M", "W"}},
        {"Nicht versetzt", {"Nicht_versetzt", "M", "W"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // One expected list serves both modes, because the mode must not change which columns are
        // summed.
        for (const bool school : {false, true})
            EXPECT_EQ(kx::StatisticsSummedColumns(kx::StatisticsPageSQL(QString::fromUtf8(c.page), school, day, day)),
                      c.summed);
    }
    // The FROM inside Extract must not be taken for the end of the column list, or AB on the next
    // line would be lost. Jahr is an alias without a count or sum and stays out, and the
    // lower-case "as" is recognised too.
    EXPECT_EQ(kx::StatisticsSummedColumns({"SELECT Klasse, Extract(Year FROM Geburtsdatum) As Jahr",
                                           ", (SUM(A)+SUM(B)) as AB", "FROM x"}),
              QStringList({"AB"}));
    // An unknown page yields no lines, so the empty list has to pass through here as well.
    EXPECT_TRUE(kx::StatisticsSummedColumns({}).isEmpty());
}

}  // namespace statistics_test
}  // namespace
