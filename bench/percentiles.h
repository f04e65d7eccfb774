// The median and 99th percentile of a bench's samples.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kestrel::bench {

struct Percentiles {
    double median = 0, p99 = 0;
    std::size_t count = 0;
};

inline Percentiles Summarise(std::vector<double> values) {
    Percentiles p;
    p.count = values.size();
    if (values.empty())
        return p;
    std::sort(values.begin(), values.end());
    p.median = values[values.size() / 2];
    p.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
    return p;
}

} // namespace kestrel::bench
