// The statements of the record's side windows, by their text: the textbook
// lending filter and the report-card rows of one pupil.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/db_variant.h"
#include "records/editor/editor.h"

namespace {
namespace editor_test {

// Keeps the expected dates readable in the case tables below.
double Day(int y, int m, int d) { return kxplatform::EncodeDate(y, m, d); }

TEST(EditorStatements, TheLendingFilterQuotesTheClassAndComparesWithTheDay) {
    struct Case {
        QString klasse;
        double day;
        // The class goes in as a QString, but the filter comes out as bytes for the engine, so it
        // is compared as a std::string.
        std::string filter;
    };
    // A quote in the class is doubled: 5'a becomes 5''a, and the rest of the text stays inside the
    // literal. An empty class is still compared, with '', and does not drop the condition. A
    // missing joining date counts as present here, whereas CurrentPupilsFilter requires one.
    const std::vector<Case> cases = {
        {"5a", Day(2024, 3, 10),
         "(Klasse='5a') AND ((Zugangdatum<='2024-03-10') OR (Zugangdatum IS NULL)) AND ((Abgangdatum>'2024-03-10') OR "
         "(Abgangdatum IS NULL))"},
        {"5'a) OR (1=1", Day(2024, 3, 10),
         "(Klasse='5''a) OR (1=1') AND ((Zugangdatum<='2024-03-10') OR (Zugangdatum IS NULL)) AND "
         "((Abgangdatum>'2024-03-10') OR "
         "(Abgangdatum IS NULL))"},
        {"", Day(2023, 8, 1),
         "(Klasse='') AND ((Zugangdatum<='2023-08-01') OR (Zugangdatum IS NULL)) AND ((Abgangdatum>'2023-08-01') OR "
         "(Abgangdatum IS NULL))"},
        // Umlauts reach the engine as Windows-1252 bytes.
        {"Förder", Day(2024, 3, 10),
         "(Klasse='F\xF6rder') AND ((Zugangdatum<='2024-03-10') OR (Zugangdatum IS NULL)) AND "
         "((Abgangdatum>'2024-03-10') OR "
         "(Abgangdatum IS NULL))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx::TextbookLendingFilter(c.klasse, c.day), c.filter) << c.klasse.toStdString();
}

TEST(EditorStatements, TheReportCardRowsOfAPupilByYearAndHalfYear) {
    struct Case {
        // A year or half of 0 means no restriction, and its line is left out.
        int pupil, year, half;
        std::vector<std::string> lines;
    };
    // The statement is compared line by line, so order counts. Pupil 7 with 2023 and 0 gets the
    // Jahr line but no Halbjahr line; pupil 12 with 2023 and 1 gets both, Jahr first. The sorting
    // stays last in each case.
    const std::vector<Case> cases = {
        {7, 0, 0, {"SELECT z.*", "FROM zeugnisdaten z", "WHERE (z.SID=7)", "ORDER BY Feldart"}},
        {7, 2023, 0, {"SELECT z.*", "FROM zeugnisdaten z", "WHERE (z.SID=7)", "AND (Jahr=2023)", "ORDER BY Feldart"}},
        {7, 0, 2, {"SELECT z.*", "FROM zeugnisdaten z", "WHERE (z.SID=7)", "AND (Halbjahr=2)", "ORDER BY Feldart"}},
        {12, 2023, 1,
         {"SELECT z.*", "FROM zeugnisdaten z", "WHERE (z.SID=12)", "AND (Jahr=2023)", "AND (Halbjahr=1)",
          "ORDER BY Feldart"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx::ReportCardDataStatement(c.pupil, c.year, c.half), c.lines)
            << c.pupil << " " << c.year << " " << c.half;
}

}  // namespace editor_test
}  // namespace
