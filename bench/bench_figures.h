#pragma once
// The figures a benchmark's report prints: medians over the rounds, the
// median of each round's own quotient, and numbers with a text for what
// failed or is missing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kxbench {

// The rounds of a run: KX_BENCH_REPS, 5 unless set.
inline int Repetitions() {
    static const int reps = [] {
        const char* text = std::getenv("KX_BENCH_REPS");
        const int n = text ? std::atoi(text) : 0;
        return n >= 1 ? n : 5;
    }();
    return reps;
}

// The least time the library spends on an item that runs until the time is
// up: KX_BENCH_MIN_TIME seconds (longer for a profile of one item), 0.1
// unless set.
inline double MinTimeSeconds() {
    static const double seconds = [] {
        const char* text = std::getenv("KX_BENCH_MIN_TIME");
        const double value = text ? std::atof(text) : 0.0;
        return value > 0.0 ? value : 0.1;
    }();
    return seconds;
}

// The median of the rounds; failed (-1) when any round failed.
inline double Median(std::vector<double> values) {
    if (values.empty() || std::any_of(values.begin(), values.end(), [](double v) { return v < 0; })) return -1.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The median of above[i] / below[i] over the rounds i. Both figures of a
// round were measured close together, so that the machine's speed, which
// drifts from round to round, falls out of each quotient; failed (-1) when
// a figure is missing or failed.
inline double MedianOfRatios(const std::vector<double>& above, const std::vector<double>& below) {
    if (above.empty() || above.size() != below.size()) return -1.0;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < above.size(); ++i) {
        if (above[i] < 0 || below[i] <= 0) return -1.0;
        ratios.push_back(above[i] / below[i]);
    }
    return Median(ratios);
}

// A figure with two decimals, or missing's text for a failed one.
inline std::string Number(double value, const char* missing = "failed") {
    char buffer[32];
    if (value < 0)
        std::snprintf(buffer, sizeof buffer, "%s", missing);
    else
        std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// The rounds of the benchmarks named "side/item/rows" (side "Engine" or
// "SQLite"): per item and size the milliseconds of each round and the
// microseconds per row (from the items per second), -1 for a failed run;
// the items and sizes in the order they first ran.
class RoundSamples {
public:
    struct Samples {
        std::vector<double> Engine, Sqlite, EngineRow, SqliteRow;
    };

    // Takes the iteration runs of one report; aggregates and other names
    // are passed over.
    void Add(const std::vector<benchmark::BenchmarkReporter::Run>& runs) {
        using Run = benchmark::BenchmarkReporter::Run;
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.run_name.function_name;
            const auto slash = name.find('/');
            const auto last = name.rfind('/');
            if (slash == std::string::npos || last == slash) continue;
            const std::string side = name.substr(0, slash);
            const std::string item = name.substr(slash + 1, last - slash - 1);
            const int rows = std::atoi(name.c_str() + last + 1);
            Samples& f = samples_[{item, rows}];
            const double ms = run.error_occurred
                                  ? -1.0
                                  : run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                                        benchmark::GetTimeUnitMultiplier(run.time_unit);
            double perRow = -1.0;
            const auto items = run.counters.find("items_per_second");
            if (!run.error_occurred && items != run.counters.end() && items->second.value > 0)
                perRow = 1e6 / items->second.value;
            if (side == "Engine") {
                f.Engine.push_back(ms);
                f.EngineRow.push_back(perRow);
            }
            if (side == "SQLite") {
                f.Sqlite.push_back(ms);
                f.SqliteRow.push_back(perRow);
            }
            if (std::find(order_.begin(), order_.end(), item) == order_.end()) order_.push_back(item);
            if (std::find(sizes_.begin(), sizes_.end(), rows) == sizes_.end()) sizes_.push_back(rows);
        }
    }

    const std::map<std::pair<std::string, int>, Samples>& All() const { return samples_; }
    // The rounds of one item at one size (empty when it never ran).
    const Samples& Of(const std::string& item, int rows) const {
        static const Samples none;
        const auto it = samples_.find({item, rows});
        return it == samples_.end() ? none : it->second;
    }
    const std::vector<std::string>& Items() const { return order_; }
    const std::vector<int>& Sizes() const { return sizes_; }

private:
    std::map<std::pair<std::string, int>, Samples> samples_;
    std::vector<std::string> order_;
    std::vector<int> sizes_;
};

}  // namespace kxbench
