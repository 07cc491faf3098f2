// The drawn calendars, opened by their names as the list dispatcher opens
// them: the input boxes, the sheets' texts and lines (page dumps), holidays
// and the day counts.
#include <QLineEdit>
#include <QSet>
#include <gtest/gtest.h>

#include "core/domain/qvschule.h"
#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "reports/drawn/drawn_lists.h"
#include "reports/drawn/drawn_test_support.h"
#include "reports/drawn/qv_gm_print.h"

namespace kx {
namespace {
namespace calendars_test {

using kxtest::AnswerInput;
using kxtest::AnswerPreview;
using kxtest::ArialText;
using kxtest::Lines;
using kxtest::SeenPreview;

// Runs the calendar forms by name with scripted answers in place of a user and checks the
// resulting page dump, a text listing of each drawn element with its position in millimetres, font
// and pen. A test queues its answers first, because ShowDrawnForm asks its questions and opens the
// preview within the one call; the SeenPreview it shares with the queued preview answer then holds
// the dump, page count and status texts. The fixed clock supplies today's date for defaults and
// fallbacks. Expected positions are worked out from the sheet geometry, so a changed layout has to
// be changed here as well.
class DrawnCalendars : public ::testing::Test {
protected:
    // The school object has to exist before its names are set; the month sheet prints both names
    // at its top right.
    void SetUp() override {
        InstallDrawnPages();
        CreateQVSchule();
        QVSchule().Schulname1 = QStringLiteral("Grundschule Am Bach");
        QVSchule().Schulname2 = QStringLiteral("Musterstadt");
    }
    // Unused answers fail a test just as unanswered questions do, so a form that asks fewer
    // questions than scripted is noticed too.
    void TearDown() override {
        FreeQVSchule();
        UninstallDrawnPages();
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }
    // Shows the form with the answers given to its input boxes.
    std::shared_ptr<SeenPreview> Show(const QString& name, const QStringList& answers) {
        // Queued in the order in which the form asks: for the month sheet the year first, then the
        // month. The preview answer comes last.
        for (const QString& a : answers) AnswerInput(ui, a);
        auto seen = std::make_shared<SeenPreview>();
        AnswerPreview(ui, seen);
        ShowDrawnForm(name);
        return seen;
    }

    // Declared before its guard, and ui before uiGuard: members are built in this order and
    // destroyed in reverse, so each guard ends before the object it refers to.
    FixedClock clock{kxplatform::EncodeDate(2024, 3, 10)};  // a Sunday
    ScopedClock clockGuard{clock};
    ScriptedUiServices ui;
    ScopedUiServices uiGuard{ui};
};

// The y positions (mm) of the month sheet's day lines across the frame.
QList<double> DayLineTops(const QString& dump) {
    // Keeps each height once, compared as the printed text, because a line drawn twice at the same
    // height must not count as two days.
    QSet<QString> seen;
    QList<double> tops;
    for (const QString& line : Lines(dump, {QStringLiteral("line - at 15.00,")})) {
        // In "line - at 15.00,38.06 to 195.00,38.06 ..." the fourth blank-separated field is
        // "15.00,38.06", and its part after the comma is the y value.
        const QString y = line.section(QLatin1Char(' '), 3, 3).section(QLatin1Char(','), 1, 1);
        // Only a line that ends at x 195 at the same height crosses the whole frame; the blank
        // after y makes the whole number match, not just its beginning.
        if (!line.contains(QStringLiteral(" to 195.00,") + y + QLatin1Char(' '))) continue;
        if (!seen.contains(y)) {
            seen.insert(y);
            tops << y.toDouble();
        }
    }
    // The callers compare neighbours and take the first and last entry, so the order of drawing
    // must not matter.
    std::sort(tops.begin(), tops.end());
    return tops;
}

// The days divide a fixed 250 mm, so a row is 250/29 = 8.62 mm high in a leap-year February and
// 250/31 = 8.06 mm in January.
TEST_F(DrawnCalendars, MonthSheetSharesTwentyFiveCentimetresAmongItsDays) {
    struct Case {
        const char* year;
        const char* month;
        int days;
    };
    for (const Case& c : {Case{"2004", "2", 29}, Case{"2003", "2", 28}, Case{"2003", "1", 31}}) {
        const auto seen = Show(QStringLiteral("Monatskalender"), {QString::fromLatin1(c.year), QString::fromLatin1(c.month)});
        ASSERT_TRUE(seen->shown);
        EXPECT_EQ(seen->pages, 1);
        EXPECT_TRUE(seen->dump.contains(QStringLiteral("page 1 A4 portrait"))) << c.year;
        const QList<double> tops = DayLineTops(seen->dump);
        // One more line than days, since the frame is closed above the first and below the last
        // day. This has to be an ASSERT because front() and back() below need a filled list.
        ASSERT_EQ(tops.size(), c.days + 1) << c.year << "-" << c.month;
        EXPECT_NEAR(tops.front(), 30.0, 0.005);
        EXPECT_NEAR(tops.back(), 280.0, 0.005);
        // Each height in the dump is rounded to two decimals and may be off by 0.005, so a
        // difference of two may be off by 0.01; the tolerance lies just above that.
        for (int i = 1; i < tops.size(); ++i) EXPECT_NEAR(tops[i] - tops[i - 1], 250.0 / c.days, 0.011);
        EXPECT_EQ(Lines(seen->dump, {QStringLiteral("anchor=left"), QStringLiteral("24pt bold")}).size(), 1);
    }
}

TEST_F(DrawnCalendars, MonthSheetHeadAndDayCounts) {
    const auto seen = Show(QStringLiteral("Monatskalender"), {QStringLiteral("2003"), QStringLiteral("1")});
    const QString& dump = seen->dump;
    EXPECT_EQ(seen->status1, QStringLiteral(" Vordruck: Monatskalenderblatt"));
    EXPECT_TRUE(dump.contains(ArialText(16, 10, QStringLiteral("left"), 24, true, QStringLiteral("Januar 2003")))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(ArialText(193, 11, QStringLiteral("right"), 10, true, QStringLiteral("Grundschule Am Bach"))));
    EXPECT_TRUE(dump.contains(ArialText(193, 15.5, QStringLiteral("right"), 10, true, QStringLiteral("Musterstadt"))));
    // Monday 6 January 2003: week 2, day 159 of the school year, day 6 of the year.
    const double y6 = 30 + 5 * 250.0 / 31;
    // y6 is 30 + 5 * 8.0645 = 70.32, the top of the sixth row. Counted from 1 August 2002, the
    // months to December give 153 days, and 153 + 6 = 159.
    EXPECT_TRUE(dump.contains(ArialText(195, y6 + 3, QStringLiteral("right"), 6, false, QStringLiteral("2. W  159-6"))));
    // Tuesday 7 January: no week number.
    const double y7 = 30 + 6 * 250.0 / 31;
    // The week number stands on Mondays only, so the text for Tuesday begins directly with the
    // school-year day.
    EXPECT_TRUE(dump.contains(ArialText(195, y7 + 3, QStringLiteral("right"), 6, false, QStringLiteral("160-7"))));
    EXPECT_TRUE(dump.contains(ArialText(19, y7 + 2, QStringLiteral("right"), 10, false, QStringLiteral("7"))));
    // The named day of 1 January (a holiday: bold, thick lines).
    EXPECT_TRUE(dump.contains(ArialText(19, 32, QStringLiteral("right"), 10, true, QStringLiteral("1"))));
    // The thick line lies at 30 mm, the top edge of the first row, and so coincides with the upper
    // edge of the frame.
    EXPECT_EQ(Lines(dump, {QStringLiteral("line - at 15.00,30.00 to 195.00,30.00 pen=0.80")}).size(), 1);
    // The small text for the holiday's name starts 3 mm below the top of its row. Only its place
    // and size are checked, not the wording.
    EXPECT_EQ(Lines(dump, {QStringLiteral("at 30.00,33.00 anchor=left"), QStringLiteral("6pt")}).size(), 1);
}

// Checks the same holiday on three sheets, as each marks it in its own way: a thick line and bold
// number, a silver band, or a bold number alone. The Saturday after it guards against marking one
// day too many.
TEST_F(DrawnCalendars, AWeekdayHolidayIsDrawnLikeASunday) {
    // Friday 3 October 2003 is a public holiday, Saturday the 4th is not.
    const auto month = Show(QStringLiteral("Monatskalender"), {QStringLiteral("2003"), QStringLiteral("10")});
    // Day n starts at 30 + (n - 1) * 250/31, which gives 46.13 for the 3rd and 54.19 for the 4th.
    const double y3 = 30 + 2 * 250.0 / 31;
    const double y4 = 30 + 3 * 250.0 / 31;
    EXPECT_TRUE(month->dump.contains(ArialText(19, y3 + 2, QStringLiteral("right"), 10, true, QStringLiteral("3"))));
    EXPECT_TRUE(month->dump.contains(ArialText(19, y4 + 2, QStringLiteral("right"), 10, false, QStringLiteral("4"))));
    // Formatted with two decimals because the dump writes coordinates that way; the text is
    // searched for literally.
    const QString top3 = QString::number(y3, 'f', 2);
    EXPECT_EQ(Lines(month->dump, {QStringLiteral("at 15.00,") + top3 + QStringLiteral(" to 195.00,") + top3 +
                                  QStringLiteral(" pen=0.80 solid")})
                  .size(),
              1);

    // The fiscal-year column: a silver band behind the day.
    const auto fiscal = Show(QStringLiteral("KalenderHaushaltsjahr"), {QStringLiteral("2003")});
    // An ASSERT, because the checks below read page 2 and would say little if the half-years were
    // split differently.
    ASSERT_EQ(fiscal->pages, 2);
    const QString page2 = kxtest::PageOf(fiscal->dump, 2);
    // October is the fourth column of page 2 (X 15.1 cm), its days from 3.3 cm down.
    EXPECT_EQ(Lines(page2, {QStringLiteral("rect - box 151.00,43.00 43.00x5.00 pen=0.20 none"),
                            QStringLiteral("brush=#c0c0c0")})
                  .size(),
              1)
        << page2.toStdString();
    // Rows are 5 mm high from 33 mm down: the 3rd starts at 33 + 2 * 5 = 43 and its number stands
    // 1 mm lower at 44, that of the 4th at 49.
    EXPECT_TRUE(page2.contains(ArialText(155, 44, QStringLiteral("right"), 9, true, QStringLiteral("3"))));
    EXPECT_TRUE(page2.contains(ArialText(155, 49, QStringLiteral("right"), 9, false, QStringLiteral("4"))));

    // The year sheet's month block: the 3 bold, the 2 regular.
    const auto year = Show(QStringLiteral("Jahreskalender"), {QStringLiteral("2003")});
    // Of the twelve 3rds of 2003 only 3 August (a Sunday) and 3 October are bold.
    EXPECT_EQ(Lines(year->dump, {QStringLiteral("anchor=centre"), QStringLiteral("12pt bold \"3\"")}).size(), 2);
    // The bold entries read "12pt bold" and so do not match this text; 2 bold and 10 regular ones
    // make up the twelve months.
    EXPECT_EQ(Lines(year->dump, {QStringLiteral("anchor=centre"), QStringLiteral("12pt \"3\"")}).size(), 10);
}

// The calendar year is split over two landscape pages, January to June and July to December. The
// 5th has its row at 33 + 4 * 5 = 53 mm, with the small count text 2 mm below that.
TEST_F(DrawnCalendars, FiscalYearColumnsCountFromTheSchoolYearAndTheYear) {
    const auto seen = Show(QStringLiteral("KalenderHaushaltsjahr"), {QStringLiteral("2004")});
    ASSERT_EQ(seen->pages, 2);
    EXPECT_TRUE(seen->dump.contains(QStringLiteral("page 1 A4 landscape")));
    EXPECT_TRUE(seen->dump.contains(QStringLiteral("page 2 A4 landscape")));
    const QString page1 = kxtest::PageOf(seen->dump, 1);
    // Monday 5 January 2004: week 2, day 158 of the school year.
    EXPECT_TRUE(page1.contains(ArialText(58.5, 55, QStringLiteral("right"), 6, false, QStringLiteral("2.W 158-5"))));
    EXPECT_TRUE(page1.contains(ArialText(16, 12, QStringLiteral("left"), 24, true, QStringLiteral("2004"))));
    EXPECT_TRUE(page1.contains(ArialText(16, 27, QStringLiteral("left"), 10, false, QStringLiteral("Januar 2004"))));
    EXPECT_TRUE(kxtest::PageOf(seen->dump, 2).contains(
        ArialText(16, 27, QStringLiteral("left"), 10, false, QStringLiteral("Juli 2004"))));
    EXPECT_EQ(seen->status1, QStringLiteral(" Vordruck: Kalender Haushaltsjahr"));
    EXPECT_EQ(seen->status0, QStringLiteral("Seite 1 von 2"));
}

// The entered year is the one in which the school year begins. Four months stand in each of three
// columns, 60 mm apart both ways, so July as the twelfth is at x 20 + 2 * 60 = 140 and y 35 + 3 *
// 60 = 215.
TEST_F(DrawnCalendars, SchoolYearSheetRunsFromAugustToJuly) {
    const auto seen = Show(QStringLiteral("Schuljahrskalender"), {QStringLiteral("2003")});
    const QString& dump = seen->dump;
    EXPECT_TRUE(dump.contains(ArialText(105, 18, QStringLiteral("centre"), 24, false, QStringLiteral("Schuljahr 2003/2004"))));
    // Top left, top of the second column, bottom right.
    EXPECT_TRUE(dump.contains(ArialText(20, 35, QStringLiteral("left"), 10, true, QStringLiteral("August"))));
    EXPECT_TRUE(dump.contains(ArialText(80, 35, QStringLiteral("left"), 10, true, QStringLiteral("Dezember"))));
    EXPECT_TRUE(dump.contains(ArialText(140, 215, QStringLiteral("left"), 10, true, QStringLiteral("Juli"))));
    // The month names are the only bold 10pt texts on the sheet, so this count stands for twelve
    // month blocks, and the next one for a weekday row in each.
    EXPECT_EQ(Lines(dump, {QStringLiteral("10pt bold")}).size(), 12);
    EXPECT_EQ(Lines(dump, {QStringLiteral("9pt bold \"Mo\"")}).size(), 12);
    // 366 days from August 2003 to July 2004.
    EXPECT_EQ(Lines(dump, {QStringLiteral("12pt")}).size(), 366);
}

// Weekday columns count from Monday as 0. Each number is centred in its column and set 2 mm above
// the line of its row.
TEST_F(DrawnCalendars, MiniMonthPlacesTheDaysInTheirWeekdayColumns) {
    const auto seen = Show(QStringLiteral("Jahreskalender"), {QStringLiteral("2003")});
    const QString& dump = seen->dump;
    EXPECT_TRUE(dump.contains(ArialText(105, 18, QStringLiteral("centre"), 24, false, QStringLiteral("2003"))));
    // January 2003 at (2, 3.5), 5 x 5 cm: 1 January is a Wednesday (column 2),
    // in the row whose line is 3.5 + 2 * 5/7; Sunday the 5th in column 6.
    const double cw = 50.0 / 7;
    const double rh = 50.0 / 7;
    // The 1st lands at x 20 + 14.29 + 3.57 = 37.86 and y 35 + 14.29 - 2 = 47.29. It is bold as a
    // holiday, the 5th as a Sunday.
    EXPECT_TRUE(dump.contains(ArialText(20 + 2 * cw + cw / 2, 35 + 2 * rh - 2, QStringLiteral("centre"), 12, true, QStringLiteral("1"))));
    EXPECT_TRUE(dump.contains(ArialText(20 + 6 * cw + cw / 2, 35 + 2 * rh - 2, QStringLiteral("centre"), 12, true, QStringLiteral("5"))));
    EXPECT_TRUE(dump.contains(ArialText(20 + cw + cw / 2, 35 + 3 * rh - 2, QStringLiteral("centre"), 12, false, QStringLiteral("7"))));
    // The silver weekday band and the frame.
    EXPECT_EQ(Lines(dump, {QStringLiteral("rect - box 20.00,"), QStringLiteral("brush=#c0c0c0")}).size(), 4);
}

// The whole entry must be a number: "1990x" is not read as 1990. An empty entry is not a cancel
// either, the sheet is still drawn.
TEST_F(DrawnCalendars, AYearThatIsNoWholeNumberCountsAs2000) {
    for (const QString& entry : {QStringLiteral("1990x"), QString(), QStringLiteral("zwei")}) {
        const auto seen = Show(QStringLiteral("Jahreskalender"), {entry});
        EXPECT_TRUE(seen->dump.contains(ArialText(105, 18, QStringLiteral("centre"), 24, false, QStringLiteral("2000"))))
            << entry.toStdString();
    }
}

TEST_F(DrawnCalendars, InputBoxesOfferTheirDefaults) {
    struct Case {
        const char* name;
        const char* expect;
        const char* shown;
    };
    // The calendar years offer the current year (the clock stands in March
    // 2024), the school-year sheet the school year that began in August.
    for (const Case& c : {Case{"Jahreskalender", "Jahr (JJJJ)", "2024"}, Case{"Fotokalender", "Jahr (JJJJ)", "2024"},
                          Case{"KalenderHaushaltsjahr", "Jahr (JJJJ)", "2024"},
                          Case{"Monatskalender", "Jahr (JJJJ)", "2024"},
                          Case{"Schuljahrskalender", "Jahr (JJJJ)", "2023"},
                          Case{"Wochenplan", "Datum (DD.MM.JJJJ)", "04.03.2024"}}) {
        // Receives the text the box offered before the scripted answer replaced it.
        auto shown = std::make_shared<QString>();
        AnswerInput(ui, QStringLiteral("2004"), QString::fromUtf8(c.expect), shown);
        // Only the month sheet has a second question. For the other forms this answer would stay
        // in the queue and fail the test in TearDown.
        if (QString::fromUtf8(c.name) == u"Monatskalender") AnswerInput(ui, QStringLiteral("5"), QStringLiteral("Monat (MM)"));
        auto seen = std::make_shared<SeenPreview>();
        AnswerPreview(ui, seen);
        ShowDrawnForm(QString::fromUtf8(c.name));
        EXPECT_EQ(*shown, QString::fromUtf8(c.shown)) << c.name;
        EXPECT_TRUE(seen->shown);
    }
}

// The date box also takes a bare year, which stands for 1 January of that year. The heading covers
// Monday to Friday and writes days and months without leading zeros.
TEST_F(DrawnCalendars, WeekPlanShowsTheWeekOfTheMondayBefore) {
    // 1 January 2005 is a Saturday: the week of Monday 27 December 2004.
    const auto seen = Show(QStringLiteral("Wochenplan"), {QStringLiteral("2005")});
    const QString& dump = seen->dump;
    EXPECT_TRUE(dump.contains(ArialText(193, 10, QStringLiteral("right"), 24, true, QStringLiteral("27.12. - 31.12.2004"))));
    EXPECT_TRUE(dump.contains(ArialText(195, 22, QStringLiteral("right"), 9, false, QStringLiteral("53. Woche"))));
    // The five blocks at 2.6, 7.6, ... cm; Thursday's date is m + 3.
    struct Block {
        const char* day;
        const char* date;
        double bottom;
    };
    // The blocks follow each other every 50 mm: Thursday is block 3 counted from 0, so its text
    // starts at 74 + 3 * 50 = 224 mm.
    for (const Block& b : {Block{"Montag", "27.12.2004", 74}, Block{"Donnerstag", "30.12.2004", 224},
                           Block{"Freitag", "31.12.2004", 274}}) {
        EXPECT_TRUE(dump.contains(ArialText(15, b.bottom, QStringLiteral("left"), 24, false, QString::fromUtf8(b.day), true)))
            << b.day;
        EXPECT_TRUE(dump.contains(ArialText(25, b.bottom, QStringLiteral("left"), 12, false, QString::fromUtf8(b.date), true)))
            << b.date;
    }
    EXPECT_EQ(Lines(dump, {QStringLiteral("pen=0.10 dot")}).size(), 35);
    // One frame for each of the five school days; the weekend has none.
    EXPECT_EQ(Lines(dump, {QStringLiteral("rect - box 30.00,"), QStringLiteral("pen=0.40 solid")}).size(), 5);

    // A date inside a week, and an empty entry for today's week.
    const auto byDate = Show(QStringLiteral("Wochenplan"), {QStringLiteral("15.01.2003")});
    EXPECT_TRUE(byDate->dump.contains(QStringLiteral("\"13.1. - 17.1.2003\"")));
    // An empty entry, plain text and a date that does not exist, such as 31 February, are all
    // treated alike. Today is Sunday 10 March 2024, which still belongs to the week begun on
    // Monday the 4th.
    for (const QString& entry : {QString(), QStringLiteral("Unsinn"), QStringLiteral("31.02.2004")}) {
        const auto today = Show(QStringLiteral("Wochenplan"), {entry});
        EXPECT_TRUE(today->dump.contains(QStringLiteral("\"4.3. - 8.3.2024\""))) << entry.toStdString();
    }
}

TEST_F(DrawnCalendars, PhotoCalendarHasACoverAndTwelveMonths) {
    const auto seen = Show(QStringLiteral("Fotokalender"), {QStringLiteral("2004")});
    ASSERT_EQ(seen->pages, 13);
    EXPECT_TRUE(kxtest::PageOf(seen->dump, 1).contains(ArialText(105, 240, QStringLiteral("centre"), 52, false, QStringLiteral("2004"))));
    // The cover is page 1, so month m stands on page m + 1 and February on page 3.
    const QString february = kxtest::PageOf(seen->dump, 3);
    EXPECT_TRUE(february.contains(ArialText(105, 200, QStringLiteral("centre"), 22, false, QStringLiteral("Februar 2004"))));
    // One 16pt number per day: 2004 is a leap year, hence 29.
    EXPECT_EQ(Lines(february, {QStringLiteral("16pt")}).size(), 29);
    EXPECT_EQ(Lines(february, {QStringLiteral("rect - box 20.00,25.00 170.00x165.00")}).size(), 1);
    EXPECT_TRUE(seen->thumbnails);
    EXPECT_TRUE(seen->nextEnabled);
}

// Only the month is asked again after the message, the year is kept. A month name is refused like
// 13 is, even though the heading prints the month by name.
TEST_F(DrawnCalendars, AMonthOutsideOneToTwelveIsAskedAgain) {
    AnswerInput(ui, QStringLiteral("2004"), QStringLiteral("Jahr (JJJJ)"));
    AnswerInput(ui, QStringLiteral("13"), QStringLiteral("Monat (MM)"));
    ui.AnswerMessage(mrOk, QStringLiteral("Monat von 1 bis 12"));
    AnswerInput(ui, QStringLiteral("Mai"), QStringLiteral("Monat (MM)"));
    ui.AnswerMessage(mrOk, QStringLiteral("Monat von 1 bis 12"));
    AnswerInput(ui, QStringLiteral("5"), QStringLiteral("Monat (MM)"));
    auto seen = std::make_shared<SeenPreview>();
    AnswerPreview(ui, seen);
    ShowDrawnForm(QStringLiteral("Monatskalender"));
    EXPECT_TRUE(seen->dump.contains(QStringLiteral("\"Mai 2004\"")));
}

// A cancelled question prints nothing: no preview opens, not even an empty
// one (the month sheet's second question as well).
TEST_F(DrawnCalendars, CancellingTheInputShowsNoPreview) {
    for (const char* name :
         {"Jahreskalender", "Schuljahrskalender", "Monatskalender", "Wochenplan", "Fotokalender", "KalenderHaushaltsjahr"}) {
        SCOPED_TRACE(name);
        // No preview answer is queued here, so a form that went on to draw would open a preview
        // nobody has scripted.
        kxtest::CancelInput(ui);
        ShowDrawnForm(QString::fromUtf8(name));
        EXPECT_EQ(frmQVGmPreview, nullptr);
        EXPECT_EQ(ui.PendingAnswers(), 0u) << "no preview was shown";
    }
    AnswerInput(ui, QStringLiteral("2004"), QStringLiteral("Jahr (JJJJ)"));
    // The year is answered first, so the cancel falls on the month question, the second way out of
    // this form.
    kxtest::CancelInput(ui);
    ShowDrawnForm(QStringLiteral("Monatskalender"));
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    // Six forms with one question each, plus the two questions of the last month sheet, make 8; a
    // preview would have added to the count.
    EXPECT_EQ(ui.CallsOf(UiCallKind::Dialog).size(), 8u) << "the questions alone";
    // The next form draws and shows as before.
    AnswerInput(ui, QStringLiteral("2004"));
    auto seen = std::make_shared<SeenPreview>();
    AnswerPreview(ui, seen);
    ShowDrawnForm(QStringLiteral("Jahreskalender"));
    EXPECT_TRUE(seen->shown);
}

TEST_F(DrawnCalendars, AYearOutsideTheCalendarStopsWithAMessage) {
    // These are whole numbers, so they do not fall back to 2000 as unreadable entries do; they are
    // refused because no calendar can be drawn for them.
    for (const QString& entry : {QStringLiteral("0"), QStringLiteral("10000"), QStringLiteral("-4")}) {
        AnswerInput(ui, entry);
        ui.AnswerMessage(mrOk, QStringLiteral("kein gültiges Jahr"));
        ShowDrawnForm(QStringLiteral("Jahreskalender"));
        EXPECT_EQ(frmQVGmPreview, nullptr);
    }
    // One question per entry: after the message the form ends and does not ask for the year again,
    // unlike the month sheet with a wrong month.
    EXPECT_TRUE(ui.CallsOf(UiCallKind::Dialog).size() == 3u);
}

}  // namespace calendars_test
}  // namespace
}  // namespace kx
