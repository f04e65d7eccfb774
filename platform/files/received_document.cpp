#include "platform/files/received_document.h"

#include "platform/files/temp_files.h"
#include "protocol/files/file_names.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::files {

namespace fs = std::filesystem;

namespace {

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
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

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
std::string CreateCopy(const fs::path& tempFolder, const std::tm& localTime, std::string_view token,
                       fs::path& path, int& fd) {
    for (int copy = 1; copy <= kMaxCopiesPerSecond; ++copy) {
        path = tempFolder / OpenedCopyName(localTime, token, copy);
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    S_IRUSR | S_IWUSR);
        if (fd >= 0)
            return {};
        if (errno != EEXIST)
            return "无法建立文件: " + path.string() + ": " + std::strerror(errno);
    }
    return "无法建立文件: " + path.string() + ": " + std::strerror(EEXIST);
}

// Copies `from` into a new private file in `tempFolder`; `to` is set to it once it exists.
std::string CopyPrivately(const fs::path& from, const fs::path& tempFolder,
                          const std::tm& localTime, std::string_view token, fs::path& to) {
    const Descriptor source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (source.get() < 0 || ::fstat(source.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return "不是收到的文件: " + from.string();

    fs::path created;
    int fd = -1;
    if (std::string error = CreateCopy(tempFolder, localTime, token, created, fd); !error.empty())
        return error;
    Descriptor target(fd);
    // The umask may only have narrowed the mode; make it exactly owner read and write.
    bool copied = ::fchmod(target.get(), S_IRUSR | S_IWUSR) == 0;
    char buffer[64 * 1024];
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
    if (!target.Close() || !copied) {
        ::unlink(created.c_str());
        return "无法写入文件: " + created.string();
    }
    to = created;
    return {};
}

} // namespace

bool SystemDesktopOpen::OpenFile(const fs::path& file) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

OpenedDocument OpenReceivedDocument(const fs::path& extracted, std::string_view token,
                                    const fs::path& tempFolder, const std::tm& localTime,
                                    DesktopOpenPort& desktop) {
    if (!IsDocumentToken(token))
        return {{}, "不打开这种文件: " + std::string(token)};
    fs::path copy;
    if (std::string error = CopyPrivately(extracted, tempFolder, localTime, token, copy);
        !error.empty())
        return {{}, std::move(error)};
    if (!desktop.OpenFile(copy))
        return {copy, "没有打开此类文件的程序: " + copy.string()};
    return {copy, {}};
}

} // namespace kestrel::files
