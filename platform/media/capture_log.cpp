/*
 * Keeps only the log's path and reopens the file for every line, so no handle stays open between
 * writes. The constructor truncates the file once, and an empty path, from no folder or a failed
 * open, makes every later Write do nothing.
 */
#include "platform/media/capture_log.h"

#include <QFile>

namespace kestrel::media {

CaptureLog::CaptureLog(const std::filesystem::path& folder) {
    if (folder.empty())
        return;
    path_ = QString::fromStdString((folder / "videocapture.log").string());
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        path_.clear();
}

void CaptureLog::Write(const QString& line) const {
    if (path_.isEmpty())
        return;
    QFile file(path_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line.toUtf8());
}

void CaptureLog::DriverLine(const QString& name, const QString& version) const {
    Write(QStringLiteral("\n Driver name = %1 version = %2 ").arg(name, version));
}

} // namespace kestrel::media
