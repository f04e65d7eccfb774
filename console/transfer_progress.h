// Turns the progress of file transfers into "file: NAME NN%" lines, at most one per 10 % step,
// so that a large file does not flood the terminal.
#pragma once

#include <optional>
#include <string>

namespace kestrel::cli {

class TransferProgress {
public:
    // The line to print for `percent` (0-100) of the file `name` (UTF-8), if any. An empty name
    // ends the transfer; another name starts a new one.
    std::optional<std::string> Update(const std::string& name, int percent);

private:
    std::string name_;
    int step_ = -1; // the tens of the last printed percentage
};

} // namespace kestrel::cli
