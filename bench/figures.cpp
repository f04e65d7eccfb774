/*
 * Reads Linux /proc files for a process's CPU seconds and the machine's load averages; each
 * function returns a fallback (0 or "?") when its file cannot be opened or has too few fields.
 */
#include "bench/figures.h"

#include <QFile>
#include <QList>
#include <unistd.h>

namespace kestrel::bench {

double CpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Index 0 is the state, so utime and stime sit at indices 11 and 12; anything shorter counts
    // as no CPU time.
    if (fields.size() < 13)
        return 0;
    const double ticks = fields[11].toDouble() + fields[12].toDouble(); // utime, stime
    // Ticks become seconds: 250 ticks at 100 ticks a second give 2.5.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string LoadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    const QList<QByteArray> fields = file.readAll().split(' ');
    // Only the first three space-separated fields are kept, rejoined with single spaces.
    return fields.size() < 3 ? "?" : (fields[0] + " " + fields[1] + " " + fields[2]).toStdString();
}

} // namespace kestrel::bench
