/*
 * Checks the clock shared by the program and its database engine, with moments held as a double
 * that counts days and carries the time of day as a fraction. The tests cover the conversion, the
 * texts accepted as a clock setting, a fixed clock installed for a limited scope, and a start
 * moment taken from the environment. That last one needs a fresh process, so the test starts its
 * own executable again.
 */
#include "platform/system/clock.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include "engine/base/datetime_text.h"

namespace kx {
namespace {

double At(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
    return ToDateTimeValue(QDateTime(QDate(y, m, d), QTime(h, n, s)));
}

TEST(Clock, DateTimeValues) {
    // Day 0 is 30 December 1899, so noon on that day is 0.5 and 1 January 1900 is 2.
    EXPECT_EQ(At(1899, 12, 30), 0.0);
    EXPECT_EQ(At(1899, 12, 30, 12), 0.5);
    EXPECT_EQ(At(1900, 1, 1), 2.0);
    EXPECT_EQ(At(2024, 3, 15), 45366.0);
    // 23:59:59 is a fraction with no exact double, so the way back has to land on the whole second
    // again.
    EXPECT_EQ(FromDateTimeValue(At(2024, 2, 29, 23, 59, 59)), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)));
}

TEST(Clock, SettingTexts) {
    const struct {
        const char* text;
        double value;  // -1: refused
    } cases[] = {
        {"2024-03-15", At(2024, 3, 15)},
        {" 2024-03-15 08:30 ", At(2024, 3, 15, 8, 30)},
        {"2024-03-15 08:30:15", At(2024, 3, 15, 8, 30, 15)},
        {"2024-02-30", -1},
        {"2024-03-15 25:00", -1},
        {"15.03.2024", -1},
        {"", -1},
        {"2024-03-15T08:30", -1},
    };
    for (const auto& c : cases) {
        const auto got = ParseClockSetting(QLatin1String(c.text));
        if (c.value < 0) {
            EXPECT_FALSE(got.has_value()) << c.text;
        } else {
            ASSERT_TRUE(got.has_value()) << c.text;
            // Compared exactly, so parsing must arrive at the same double as ToDateTimeValue.
            EXPECT_EQ(*got, c.value) << c.text;
        }
    }
}

TEST(Clock, InstalledClockIsTheProgramsAndTheEnginesToday) {
    // Must outlive the guard, which refers to this object: the Advance call below shows through
    // the clock already installed.
    FixedClock fixed(At(2023, 8, 1, 7, 45));
    {
        ScopedClock guard(fixed);
        EXPECT_EQ(CurrentClock().Today(), At(2023, 8, 1));
        EXPECT_EQ(kxdb::EngineToday(), At(2023, 8, 1));
        // The unit is days: 1 August 07:45 becomes 2 August 07:45.
        fixed.Advance(1);
        EXPECT_EQ(kxdb::EngineNow(), At(2023, 8, 2, 7, 45));
    }
    // Back to the system clock.
    EXPECT_GT(CurrentClock().Today(), At(2024, 1, 1));
    // The two clocks are read one after the other, so they may differ; one hour is allowed.
    EXPECT_NEAR(kxdb::EngineNow(), CurrentClock().Now(), 1.0 / 24);
}

TEST(Clock, SystemClockStartedAtAMomentRunsOn) {
    const SystemClock clock(At(2007, 8, 1, 8));
    const double now = clock.Now();
    EXPECT_GE(now, At(2007, 8, 1, 8));
    // Five minutes leave room for the time that passes between construction and reading.
    EXPECT_LT(now, At(2007, 8, 1, 8, 5));
}

TEST(Clock, MomentFromTheEnvironmentReachesProgramAndEngine) {
    if (qEnvironmentVariableIsSet("KX_CLOCK_CHILD")) {
        // The child run: KX_CLOCK is set, as main() of the program sets up.
        SetClock(nullptr);
        EXPECT_EQ(CurrentClock().Today(), At(2007, 8, 1));
        EXPECT_EQ(kxdb::EngineToday(), At(2007, 8, 1));
        // Only a lower bound, since the clock runs on from its start moment.
        EXPECT_GE(kxdb::EngineNow(), At(2007, 8, 1, 8));
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KX_CLOCK"), QStringLiteral("2007-08-01 08:00"));
    // Marks the child so that it takes the branch above instead of starting another process.
    env.insert(QStringLiteral("KX_CLOCK_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=Clock.MomentFromTheEnvironmentReachesProgramAndEngine")});
    ASSERT_TRUE(child.waitForFinished(60000));
    // A failed check in the child gives a non-zero exit code, and its output is then shown here.
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

}  // namespace
}  // namespace kx
