// Progress of long operations: whole percentages, passed on only when they
// grew by the session's progress step, 0 at the start and 100 at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/storage/core/engine_manager.h"
#include "engine/storage/session/session_manager.h"

using namespace kxdb;

namespace {

// Feeds progress reporters with known amounts of work and compares the percentages that reach the
// callback. RunReporter plays a whole operation: Start, one Update per unit, then Finish. Range
// builds the evenly spaced lists expected from it. The remaining tests call the reporter directly
// for limits, very large totals and a missing callback.
std::vector<std::int32_t> RunReporter(std::int32_t step, std::int64_t total) {
    std::vector<std::int32_t> seen;
    TKXDBProgressReporter reporter(step, [&](std::int32_t p) { seen.push_back(p); });
    reporter.Start();
    for (std::int64_t done = 1; done <= total; ++done) reporter.Update(done, total);
    reporter.Finish();
    return seen;
}

std::vector<std::int32_t> Range(std::int32_t from, std::int32_t to, std::int32_t by) {
    std::vector<std::int32_t> v;
    for (std::int32_t p = from; p <= to; p += by) v.push_back(p);
    return v;
}

TEST(Progress, DefaultStepsReportEveryFivePercentOnce) {
    TKXDBEngineManager engine;
    TKXDBSessionManager session(engine);
    // Each of the 1000 units is a tenth of a percent, so most updates must stay silent. 21 values
    // remain.
    EXPECT_EQ(RunReporter(session.GetProgressStep(), 1000), Range(0, 100, 5));
}

struct ProgressCase {
    const char* name;
    std::int32_t step;
    std::int64_t total;
    std::vector<std::int32_t> expected;
};

TEST(Progress, ReportedPercentagesPerStepAndSize) {
    // With step 33 the closing 100 is passed on although it is only 1 above 99. With a total of 0
    // there is no Update at all, and Start and Finish alone give 0 and 100.
    const ProgressCase cases[] = {
        // 1/3 and 2/3 round to 33 and 67.
        {"three units, step 5", 5, 3, {0, 33, 67, 100}},
        {"three steps of 33", 33, 1000, {0, 33, 66, 99, 100}},
        {"step 100: only start and end", 100, 1000, {0, 100}},
        {"one unit", 5, 1, {0, 100}},
        {"nothing to do", 5, 0, {0, 100}},
        {"step 0 counts as 1", 0, 400, Range(0, 100, 1)},
        {"more units than percent", 1, 100000, Range(0, 100, 1)},
    };
    for (const ProgressCase& c : cases) EXPECT_EQ(RunReporter(c.step, c.total), c.expected) << c.name;
}

TEST(Progress, ReportLimitsAndNeverGoesBackwards) {
    std::vector<std::int32_t> seen;
    TKXDBProgressReporter reporter(10, [&](std::int32_t p) { seen.push_back(p); });
    // -1 means nothing has been passed on yet, which keeps that state apart from a reported 0.
    EXPECT_EQ(reporter.LastReported(), -1);
    reporter.Start();
    reporter.Report(9);    // not grown by a step
    reporter.Report(10);   // grown by one step
    reporter.Report(5);    // smaller: dropped
    reporter.Report(-20);  // limited to 0: dropped
    reporter.Report(250);  // limited to 100
    reporter.Finish();     // 100 already passed on
    reporter.Update(5, 2);  // more done than total: 100, not grown
    EXPECT_EQ(seen, (std::vector<std::int32_t>{0, 10, 100}));
    EXPECT_EQ(reporter.LastReported(), 100);
}

TEST(Progress, LargeTotalsDoNotOverflow) {
    std::vector<std::int32_t> seen;
    TKXDBProgressReporter reporter(5, [&](std::int32_t p) { seen.push_back(p); });
    // Multiplying such a count by 100 would overflow 64 bits. total - 1 already rounds to 100, so
    // Finish adds no second 100.
    const std::int64_t total = INT64_MAX - 7;
    reporter.Start();
    reporter.Update(total / 2, total);
    reporter.Update(total - 1, total);
    reporter.Finish();
    EXPECT_EQ(seen, (std::vector<std::int32_t>{0, 50, 100}));
}

TEST(Progress, WorksWithoutCallback) {
    TKXDBProgressReporter reporter(5, nullptr);
    reporter.Start();
    reporter.Update(1, 2);
    reporter.Finish();
    // The last value is tracked even when there is nobody to pass it to.
    EXPECT_EQ(reporter.LastReported(), 100);
}

}  // namespace
