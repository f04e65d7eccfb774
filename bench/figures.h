// Figures the load benches report: the median and 99th percentile of samples, a process's CPU
// time, the machine's load.
#pragma once

#include <QtGlobal>
#include <algorithm>
#include <cstddef>
#include <string>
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

// CPU seconds (user + system) the process has used so far.
double CpuSeconds(qint64 pid);

// The load averages over 1, 5 and 15 minutes, as /proc/loadavg has them.
std::string LoadAverage();

} // namespace kestrel::bench
