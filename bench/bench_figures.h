#pragma once
// The figures a benchmark's report prints: medians over the rounds, the
// median of each round's own quotient, and numbers with a text for what
// failed or is missing.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace kxbench {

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

}  // namespace kxbench
