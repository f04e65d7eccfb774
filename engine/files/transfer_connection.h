// What the upload and download connections share: how long each may run, the size of their
// reads and writes, and the text shown when one cannot connect.
#pragma once

#include <QAbstractSocket>
#include <string>

namespace kestrel::files {

// A transfer still running this long after it began is cut off.
inline constexpr int kUploadWatchdogMs = 101000;
inline constexpr int kDownloadWatchdogMs = 61000;
// The pieces archives are read and written in.
inline constexpr int kTransferChunkBytes = 1000;

// The message for a connection that failed with `error` (UTF-8).
std::string ConnectionErrorText(QAbstractSocket::SocketError error);

// How far `done` of `total` bytes is, 0 to 100.
int Percent(qint64 done, qint64 total);

} // namespace kestrel::files
