#pragma once
// "Now" for the whole program, as a date-time value (days since 30 December
// 1899, local time). Everything that asks for today asks Clock(); tests and
// walk-throughs fix the moment:
//   - in code: ScopedClock guard(fixedClock);
//   - from outside: KX_CLOCK="2024-03-15" or "2024-03-15 08:30[:ss]" starts
//     the program's clock at that moment; it then runs on in real time.
// Installing a clock also feeds the engine's clock, so SQL's CURRENT_DATE
// and the program agree.
#include <QDateTime>
#include <QString>
#include <optional>

namespace kx {

class Clock {
public:
    virtual ~Clock() = default;
    virtual double Now() const = 0;
    // The whole-day part of Now().
    double Today() const;
};

// The system's local time, optionally shifted so that it starts at a given
// moment (see KX_CLOCK).
class SystemClock : public Clock {
public:
    SystemClock() = default;
    explicit SystemClock(double startAt);
    double Now() const override;

private:
    std::optional<double> offset_;  // days to add to the real time
};

// Stands still until told otherwise.
class FixedClock : public Clock {
public:
    explicit FixedClock(double now) : now_(now) {}
    double Now() const override { return now_; }
    void Set(double now) { now_ = now; }
    void Advance(double days) { now_ += days; }

private:
    double now_;
};

// Reads "yyyy-mm-dd[ hh:nn[:ss]]"; nothing for a text of any other form or
// a date that does not exist.
std::optional<double> ParseClockSetting(const QString& text);

// The installed clock; by default the system clock, started at KX_CLOCK
// when that is set (an unreadable KX_CLOCK is ignored).
const Clock& CurrentClock();
// Installs a clock (not owned) for program and engine; nullptr restores the
// default. Returns the previous one (nullptr for the default). main() calls
// SetClock(nullptr) once, so that a KX_CLOCK moment reaches the engine too.
const Clock* SetClock(const Clock* clock);

class ScopedClock {
public:
    explicit ScopedClock(const Clock& clock) : previous_(SetClock(&clock)) {}
    ~ScopedClock() { SetClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    const Clock* previous_;
};

// Date-time value of a local QDateTime and back.
double ToDateTimeValue(const QDateTime& dt);
QDateTime FromDateTimeValue(double value);

}  // namespace kx
