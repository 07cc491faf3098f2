/*
 * Supplies the program's current time as a day count with a fraction, and converts such values to
 * and from QDateTime. CurrentClock() returns the clock held in g_clock or, when that is null, a
 * default built once on first use from KX_CLOCK. SetClock() swaps the pointer and gives the engine
 * a matching time source.
 */
#include "platform/system/clock.h"

#include <QDateTime>
#include <QRegularExpression>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "engine/base/datetime_text.h"

namespace kx {

namespace {

const QDate kEpoch(1899, 12, 30);

const Clock& DefaultClock() {
    static const SystemClock clock = [] {
        if (const char* env = std::getenv("KX_CLOCK")) {
            if (auto start = ParseClockSetting(QString::fromUtf8(env))) return SystemClock(*start);
        }
        return SystemClock();
    }();
    return clock;
}

std::atomic<const Clock*> g_clock{nullptr};

}  // namespace

double Clock::Today() const { return std::floor(Now()); }

// Noon on 15 March 2024 is 45366.5. Before the epoch the time still counts forward: 29 December
// 1899 18:00 is -1 + 0.75 = -0.25.
double ToDateTimeValue(const QDateTime& dt) {
    const double days = static_cast<double>(kEpoch.daysTo(dt.date()));
    const double ms = static_cast<double>(dt.time().msecsSinceStartOfDay());
    return days + ms / 86400000.0;
}

QDateTime FromDateTimeValue(double value) {
    const double day = std::floor(value);
    // Binary fractions are inexact, so truncating could lose a millisecond.
    const auto ms = static_cast<int>(std::llround((value - day) * 86400000.0));
    QDateTime dt(kEpoch.addDays(static_cast<qint64>(day)), QTime(0, 0));
    return dt.addMSecs(ms);
}

// The shift is fixed at construction; Now() adds it to the running system time.
SystemClock::SystemClock(double startAt)
    : offset_(startAt - ToDateTimeValue(QDateTime::currentDateTime())) {}

double SystemClock::Now() const {
    const double real = ToDateTimeValue(QDateTime::currentDateTime());
    return offset_ ? real + *offset_ : real;
}

std::optional<double> ParseClockSetting(const QString& text) {
    static const QRegularExpression re(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?: (\\d{2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    // The pattern checks digits alone: "2024-02-30" matches and is rejected as a date, as "24:00"
    // is below as a time.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return std::nullopt;
    QTime time(0, 0);
    if (m.hasCaptured(4)) {
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0);
        if (!time.isValid()) return std::nullopt;
    }
    return ToDateTimeValue(QDateTime(date, time));
}

const Clock& CurrentClock() {
    const Clock* c = g_clock.load();
    return c ? *c : DefaultClock();
}

const Clock* SetClock(const Clock* clock) {
    const Clock* previous = g_clock.exchange(clock);
    if (clock != nullptr || std::getenv("KX_CLOCK") != nullptr) {
        // The callback looks up CurrentClock() at each call and keeps no pointer. It is also
        // needed for a null clock when KX_CLOCK is set, since the default may then be shifted.
        kxdb::SetEngineClock([] { return CurrentClock().Now(); });
    } else {
        kxdb::SetEngineClock({});
    }
    return previous;
}

}  // namespace kx
