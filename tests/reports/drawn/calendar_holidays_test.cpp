// The public holidays on the printed calendars: Ascension Day, a holiday in
// every German state, is drawn like a Sunday on the month sheet and the year
// sheet, the working day after it is not.
#include <gtest/gtest.h>

#include "core/domain/qvschule.h"
#include "platform/dataset/db_variant.h"
#include "platform/system/clock.h"
#include "reports/drawn/drawn_lists.h"
#include "reports/drawn/drawn_test_support.h"
#include "reports/drawn/qv_gm_print.h"

namespace kx {
namespace {
namespace calendar_holidays_test {

using kxtest::AnswerInput;
using kxtest::AnswerPreview;
using kxtest::ArialText;
using kxtest::Lines;
using kxtest::SeenPreview;

class CalendarHolidays : public ::testing::Test {
protected:
    void SetUp() override {
        InstallDrawnPages();
        CreateQVSchule();
        QVSchule().Schulname1 = QStringLiteral("Grundschule Am Bach");
    }
    void TearDown() override {
        FreeQVSchule();
        UninstallDrawnPages();
        EXPECT_TRUE(ui.Failures().isEmpty()) << ui.Failures().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(ui.PendingAnswers(), 0u);
    }
    std::shared_ptr<SeenPreview> Show(const QString& name, const QStringList& answers) {
        for (const QString& a : answers) AnswerInput(ui, a);
        auto seen = std::make_shared<SeenPreview>();
        AnswerPreview(ui, seen);
        ShowDrawnForm(name);
        return seen;
    }

    FixedClock clock{kxplatform::EncodeDate(2026, 9, 1)};
    ScopedClock clockGuard{clock};
    ScriptedUiServices ui;
    ScopedUiServices uiGuard{ui};
};

TEST_F(CalendarHolidays, AscensionDayIsDrawnAsAHolidayOnTheMonthAndYearSheets) {
    struct Case {
        const char* year;
        int day;  // Ascension Day in May, a Thursday
    };
    for (const Case& c : {Case{"2026", 14}, Case{"2027", 6}}) {
        SCOPED_TRACE(c.year);
        const auto month = Show(QStringLiteral("Monatskalender"), {QString::fromLatin1(c.year), QStringLiteral("5")});
        ASSERT_TRUE(month->shown);
        auto top = [](int day) { return 30 + (day - 1) * 250.0 / 31; };
        const QString ascension = QString::number(c.day), friday = QString::number(c.day + 1);
        // The day's number bold, its name printed, a thick line above it.
        EXPECT_TRUE(month->dump.contains(ArialText(19, top(c.day) + 2, QStringLiteral("right"), 10, true, ascension)))
            << month->dump.toStdString();
        EXPECT_TRUE(month->dump.contains(ArialText(19, top(c.day + 1) + 2, QStringLiteral("right"), 10, false, friday)));
        EXPECT_EQ(Lines(month->dump, {QStringLiteral("\"Christi Himmelfahrt\"")}).size(), 1);
        const QString y = QString::number(top(c.day), 'f', 2);
        EXPECT_EQ(Lines(month->dump, {QStringLiteral("at 15.00,") + y + QStringLiteral(" to 195.00,") + y +
                                      QStringLiteral(" pen=0.80 solid")})
                      .size(),
                  1);

        // The year sheet: of the twelve days of that number only June's (a
        // Sunday in both years) and May's are bold.
        const auto year = Show(QStringLiteral("Jahreskalender"), {QString::fromLatin1(c.year)});
        const QString number = QLatin1Char('"') + ascension + QLatin1Char('"');
        EXPECT_EQ(Lines(year->dump, {QStringLiteral("anchor=centre"), QStringLiteral("12pt bold ") + number}).size(), 2);
        EXPECT_EQ(Lines(year->dump, {QStringLiteral("anchor=centre"), QStringLiteral("12pt ") + number}).size(), 10);
    }
}

}  // namespace calendar_holidays_test
}  // namespace
}  // namespace kx
