// The capture log "videocapture.log" in the data root: recreated when a camera is made, a few
// lines on how the camera was set up and whether it started.
#pragma once

#include <QString>
#include <filesystem>

namespace kestrel::media {

class CaptureLog {
public:
    // Recreates the log in `folder`; with no folder nothing is written.
    explicit CaptureLog(const std::filesystem::path& folder);
    // Appends `line` (each starts with "\n", as the log has always been written).
    void Write(const QString& line) const;
    void DriverLine(const QString& name, const QString& version) const;

private:
    QString path_;
};

} // namespace kestrel::media
