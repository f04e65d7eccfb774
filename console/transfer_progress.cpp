/*
 * Prints at most one line per tens step of a transfer. For example, 37% gives step 3 and a line,
 * and 39% then gives nothing. A new or empty name resets the step to -1.
 */
#include "console/transfer_progress.h"

#include <algorithm>

namespace kestrel::cli {

std::optional<std::string> TransferProgress::Update(const std::string& name, int percent) {
    if (name != name_) {
        name_ = name;
        step_ = -1;
    }
    if (name.empty())
        return std::nullopt;
    const int clamped = std::clamp(percent, 0, 100);
    const int step = clamped / 10;
    if (step <= step_)
        return std::nullopt;
    step_ = step;
    return "file: " + name + " " + std::to_string(clamped) + "%";
}

} // namespace kestrel::cli
