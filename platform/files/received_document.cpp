/*
 * Keeps received documents as private copies and hands files to the desktop's opener.
 * KeepReceivedDocument checks the token, makes the folder and calls CopyPrivately. CopyPrivately
 * opens the source without following links, asks CreateCopy for a new numbered file and streams
 * the bytes through WriteAll. SystemDesktopOpen either asks the desktop services or runs the
 * configured opener as a child process, and in both cases calls `done` later from the event loop.
 */
#include "platform/files/received_document.h"

#include "platform/files/temp_files.h"
#include "protocol/files/file_names.h"

#include <QDesktopServices>
#include <QProcess>
#include <QString>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kestrel::files {

namespace fs = std::filesystem;

namespace {

// Owns a POSIX file descriptor and closes it on destruction unless Close has already taken it. A
// negative value means nothing is held.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // Closing reports the last write errors of some file systems.
    bool Close() {
        // The member is cleared before closing, so the destructor never closes the same number a
        // second time.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Loops because write may store only part of the buffer. A call interrupted by a signal is
// retried, and any other error or a zero-byte write ends the loop with false.
bool WriteAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<std::size_t>(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// Copies made in one second take the next free number; past this many something is wrong.
constexpr int kMaxCopiesPerSecond = 1000;

// A new file of that name, never an existing one and never through a link; owner read and
// write only from the start, so it is never executable and never readable by others.
std::string CreateCopy(const fs::path& folder, const std::tm& localTime, std::string_view token,
                       fs::path& path, int& fd) {
    // O_EXCL makes the create fail on any existing name, file or link, so an earlier document is
    // skipped. Only EEXIST moves on to the next number; any other error stops at once.
    for (int copy = 1; copy <= kMaxCopiesPerSecond; ++copy) {
        path = folder / OpenedCopyName(localTime, token, copy);
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    S_IRUSR | S_IWUSR);
        if (fd >= 0)
            return {};
        if (errno != EEXIST)
            return "无法建立文件: " + path.string() + ": " + std::strerror(errno);
    }
    return "无法建立文件: " + path.string() + ": " + std::strerror(EEXIST);
}

// Copies `from` into a new private file in `folder`; `to` is set to it once it exists.
std::string CopyPrivately(const fs::path& from, const fs::path& folder, const std::tm& localTime,
                          std::string_view token, fs::path& to) {
    const Descriptor source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    // O_NOFOLLOW refuses a link at `from`, and fstat on the open descriptor checks the very file
    // that was opened, so a FIFO or device is refused.
    if (source.get() < 0 || ::fstat(source.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return "不是收到的文件: " + from.string();

    fs::path created;
    int fd = -1;
    if (std::string error = CreateCopy(folder, localTime, token, created, fd); !error.empty())
        return error;
    Descriptor target(fd);
    // The umask may only have narrowed the mode; make it exactly owner read and write.
    bool copied = ::fchmod(target.get(), S_IRUSR | S_IWUSR) == 0;
    char buffer[64 * 1024];
    // A read of zero marks the end and keeps `copied` true. A negative read or a failed write
    // leaves it false.
    while (copied) {
        const ssize_t count = ::read(source.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            copied = count == 0;
            break;
        }
        copied = WriteAll(target.get(), buffer, count);
    }
    // Close runs before the check so that its error counts too. On any failure the partial copy is
    // unlinked and `to` stays untouched.
    if (!target.Close() || !copied) {
        ::unlink(created.c_str());
        return "无法写入文件: " + created.string();
    }
    to = created;
    return {};
}

} // namespace

SystemDesktopOpen::SystemDesktopOpen(QStringList command, QObject* parent)
    : QObject(parent), command_(std::move(command)) {}

QStringList SystemDesktopOpen::DefaultCommand() {
#if defined(Q_OS_MACOS)
    return {QStringLiteral("open")};
#elif defined(Q_OS_UNIX)
    return {QStringLiteral("xdg-open")};
#else
    return {};
#endif
}

void SystemDesktopOpen::Open(const fs::path& target, Done done) {
    const QString path = QString::fromStdString(target.string());
    using Result = DesktopOpening::Result;
    // The desktop services report only whether a start was made. The answer is posted through the
    // event loop so that `done` never runs inside Open.
    if (command_.isEmpty()) {
        const bool started = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done), started] {
                done({started ? Result::Opened : Result::NoHandler, 0});
            },
            Qt::QueuedConnection);
        return;
    }
    // The process lives until the opener ends; the program it starts outlives it.
    auto* process = new QProcess(this);
    process->setProgram(command_.front());
    process->setArguments(command_.mid(1) << path);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Both errorOccurred and finished may fire for one process. The shared flag lets only the
    // first report reach `done` and schedules the deletion once.
    auto reported = std::make_shared<bool>(false);
    const auto report = [process, done, reported](DesktopOpening opening) {
        if (std::exchange(*reported, true))
            return;
        process->deleteLater();
        done(opening);
    };
    connect(process, &QProcess::errorOccurred, this,
            [process, report](QProcess::ProcessError error) {
                // A failure to start means NoOpener. Other errors are reported only once the
                // process is no longer running.
                if (error == QProcess::FailedToStart)
                    report({Result::NoOpener, 0});
                else if (process->state() == QProcess::NotRunning)
                    report({Result::Failed, -1});
            });
    connect(process, &QProcess::finished, this,
            [report](int exitCode, QProcess::ExitStatus status) {
                if (status != QProcess::NormalExit)
                    report({Result::Failed, -1});
                else if (exitCode == 0)
                    report({Result::Opened, 0});
                else if (exitCode == kNoHandlerExitCode)
                    report({Result::NoHandler, exitCode});
                else
                    report({Result::Failed, exitCode});
            });
    process->start();
}

KeptDocument KeepReceivedDocument(const fs::path& extracted, std::string_view token,
                                  const fs::path& folder, const std::tm& localTime) {
    if (!IsDocumentToken(token))
        return {{}, "不保留这种文件: " + std::string(token)};
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    fs::path kept;
    if (std::string error = CopyPrivately(extracted, folder, localTime, token, kept);
        !error.empty())
        return {{}, std::move(error)};
    return {kept, {}};
}

} // namespace kestrel::files
