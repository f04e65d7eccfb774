// Received documents: each is kept as a private, non-executable file of its own, never replacing
// an earlier one, and handed to the program the desktop associates with its type only on
// request. A file from the room can neither run nor be changed under its viewer by the next
// download.
#pragma once

#include <QObject>
#include <QStringList>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kestrel::files {

// How handing a file or folder to the desktop ended.
struct DesktopOpening {
    enum class Result {
        Opened,
        NoOpener,  // the opener program could not be started
        NoHandler, // the opener knows no program for this type
        Failed,    // the opener or the program it chose reported an error
    };
    Result result = Result::Opened;
    int exitCode = 0; // the opener's exit status for Failed
};

// Hands a file or a folder to the desktop's handler for it.
class DesktopOpenPort {
public:
    using Done = std::function<void(const DesktopOpening&)>;
    virtual ~DesktopOpenPort() = default;
    // `done` follows once, from the event loop, when the opener has finished.
    virtual void Open(const std::filesystem::path& target, Done done) = 0;
};

// The platform's opener run as a process, the target as its last argument (no shell, no command
// line is involved), judged by its exit status: xdg-open on Linux, open on macOS, the desktop
// services elsewhere, where only a start is known.
class SystemDesktopOpen final : public QObject, public DesktopOpenPort {
    Q_OBJECT
public:
    // `command`: the opener and any first arguments; empty for the desktop services.
    explicit SystemDesktopOpen(QStringList command = DefaultCommand(), QObject* parent = nullptr);
    static QStringList DefaultCommand();
    void Open(const std::filesystem::path& target, Done done) override;

private:
    QStringList command_;
};

// xdg-open's exit status when no program takes the type.
inline constexpr int kNoHandlerExitCode = 3;

struct KeptDocument {
    std::filesystem::path file; // set once the file exists
    std::string error;          // UTF-8, empty on success
    bool ok() const { return error.empty(); }
};

// Copies `extracted` to a new file `folder`/OpenedCopyName(localTime, token, N) with mode 0600,
// N the first number whose name is free (an existing file or link of that name is left alone: it
// is an earlier document). Creates `folder` when missing. Refuses a token that is not a document
// token and anything at `extracted` but a regular file.
KeptDocument KeepReceivedDocument(const std::filesystem::path& extracted, std::string_view token,
                                  const std::filesystem::path& folder, const std::tm& localTime);

} // namespace kestrel::files
