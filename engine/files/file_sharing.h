// File sharing of one room visit, headless: sharing a document or a new room picture with the
// room (archive, announcement "6", the upload after the server's go-ahead), the queue of files
// the server announces and their downloads, extraction into the room's folder, the picture
// index, the picture list check, and received documents: each kept under a name of its own,
// announced by a chat line with links to it and its folder, and opened when the user asks. The
// desktop and console clients call the share methods and follow the signals; every message and
// question goes through the prompt port. Transfers run on the event loop a chunk at a time; their
// watchdogs and the busy timer run on the engine clock.
//
// Until SetDataRoot is called nothing is shared or received.
#pragma once

#include "engine/files/download.h"
#include "engine/files/upload.h"
#include "protocol/files/file_names.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

class ChatDisplay;
class EngineClock;
class EngineTimer;
class Media;
class PromptPort;
class SessionLink;
class Whiteboard;
struct SessionState;

namespace files {
class DesktopOpenPort;
struct DesktopOpening;
} // namespace files

class ConfigFile;

// [mywindow] autoopen: whether received documents open by themselves; on unless it is 0.
bool ReadAutoOpen(const ConfigFile& ini);
void WriteAutoOpen(ConfigFile& ini, bool on);

// How long the server may take to answer an announcement before the user hears it is busy.
inline constexpr int kUploadBusyMs = 50000;
// Downloads of an announcement start after a random pause of up to this long, so that a whole
// room does not ask the server at the same moment.
inline constexpr int kMaxOfferDelayMs = 3276;
// A download cut short is tried once more after a pause of this many milliseconds.
inline constexpr int kMinRetryDelayMs = 1000;
inline constexpr int kMaxRetryDelayMs = 5000;

class FileSharing : public QObject {
    Q_OBJECT
public:
    FileSharing(SessionState& state, SessionLink& link, PromptPort& prompts, EngineClock& clock,
                Whiteboard& whiteboard, Media& media, ChatDisplay& display,
                QObject* parent = nullptr);
    ~FileSharing() override;

    // The program folder: uploads' archives, images/tempfiles and the room picture folders.
    void SetDataRoot(std::filesystem::path root);
    // Where received documents are opened; without one (the console) they are only kept.
    void SetDesktop(files::DesktopOpenPort* desktop) { desktop_ = desktop; }
    // Whether a received document opens by itself (personal setting 自动打开收到的文件). Pages
    // and Flash files never do: they run code in whatever opens them.
    void SetAutoOpen(bool on) { autoOpen_ = on; }
    bool AutoOpen() const { return autoOpen_; }
    // A link of a received document's chat line: opens the kept document or its folder; a
    // failure is told in the chat. Nothing outside the received folder is opened.
    void OpenReceived(const std::filesystem::path& target);
    // Removes what the last run left in images/tempfiles; once, at start.
    void CleanTemporaryFiles();

    // --- Sharing. Each asks "是要发送这个文件吗?" and returns true once the announcement went
    // out; every refusal has shown its message.
    // Whether the user may share a file now, asked before the file is chosen: the level's
    // refusal is shown; an upload under way refuses silently.
    bool MayShare();
    // The file-share dialog's "打开文件": a document of one of the shared types.
    bool ShareDocument(const std::filesystem::path& file);
    // Whether the user may replace a room picture now; shows why not. `fromScreenshot` only
    // changes the order of the checks, as the two menu entries ask them.
    bool MayUpdatePicture(bool fromScreenshot);
    // "更新图片": room picture `number` (1-20) from a BMP file.
    bool UpdatePictureFromFile(int number, const std::filesystem::path& bmpFile);
    // The capture dialog: saves `screenshot` as a 24-bit BMP in images/tempfiles; nothing for
    // an empty picture, or for a failed write, which is shown.
    std::optional<std::filesystem::path> SaveScreenshot(const QImage& screenshot);
    // "确定更新图片": room picture `number` from a screenshot SaveScreenshot wrote.
    bool UpdatePictureFromScreenshot(int number, const std::filesystem::path& screenshotFile);

    // --- The text channel
    // '5': a file of `sizeText` bytes named `name` is available, shared by `sharer` (bare name,
    // GBK) where the record named one.
    void FileOffered(const std::string& name, const std::string& sizeText,
                     const std::string& sharer = {});
    // '6': the server takes our announced upload now.
    void UploadGoAhead();
    // 'A': the room's picture list; outdated pictures are fetched if the user agrees.
    void PictureList(const std::string& list);

    // --- State
    // Announced and not yet answered, or uploading.
    bool UploadPending() const { return !pendingArchive_.empty(); }
    bool Uploading() const { return upload_ != nullptr; }
    // A download runs or waits to be tried again.
    bool Downloading() const { return download_ != nullptr || retryPending_; }
    // The announced names waiting for their download, oldest first.
    std::vector<std::string> QueuedNames() const;
    // The transfer under way, 0-100; 0 when idle.
    int Progress() const { return progress_; }

signals:
    // The progress bar (control 1092): `name` is the file being sent or received (UTF-8),
    // `percent` 0-100; 0 with an empty name once a transfer ended.
    void progressChanged(const QString& name, int percent);
    // An upload ended: sent whole, or not (its message has been shown).
    void uploadFinished(bool sent);
    // A received file was extracted to `path` (absolute).
    void fileReceived(const QString& path);
    // A received document was kept at `path` (absolute).
    void documentKept(const QString& path);
    // Room picture `number` changed on disk: received and recorded, or sent by this client.
    void pictureUpdated(int number);

private:
    struct Share {
        std::filesystem::path source;
        std::string token;
        int picture = 0; // 1-20 for a room picture (only a consistent BMP is sent), else 0
    };
    // An announced file and who shared it, where known.
    struct Offer {
        files::Announcement announcement;
        std::string sharer;
    };
    bool ShareFile(const Share& share);
    void UploadFinished(files::Upload::Outcome outcome);
    // The server does not offer a picture back to its sender: the sender's copy is replaced
    // from the archive that went out, so it shows what everyone else now sees.
    void InstallSentPicture(int number, const std::filesystem::path& archive);
    void StartNextDownload();
    void StartDownload(const Offer& offer, bool retry);
    void DownloadFinished(const Offer& offer, bool retry, files::Download::Outcome outcome);
    void Received(const Offer& offer, const std::filesystem::path& archive);
    void KeepDocument(const Offer& offer, const std::filesystem::path& extracted);
    void Open(const std::filesystem::path& target);
    void ShowOpenFailure(const std::filesystem::path& target, const files::DesktopOpening& opening);
    void ReportProgress(const QString& name, int percent);
    void EndProgress();
    bool Ready() const;
    std::filesystem::path RoomFolder() const;

    SessionState& state_;
    SessionLink& link_;
    PromptPort& prompts_;
    EngineClock& clock_;
    Whiteboard& whiteboard_;
    Media& media_;
    ChatDisplay& display_;
    files::DesktopOpenPort* desktop_ = nullptr;
    bool autoOpen_ = true;
    std::filesystem::path dataRoot_;

    std::unique_ptr<EngineTimer> busyTimer_;
    std::unique_ptr<EngineTimer> offerDelay_;
    bool offerDelayRunning_ = false;
    // The archive announced last and the file's name, shown while it goes out.
    std::filesystem::path pendingArchive_;
    QString pendingName_;
    // The room picture the pending archive replaces; 0 for a document.
    int pendingPicture_ = 0;
    std::unique_ptr<files::Upload> upload_;

    std::deque<Offer> queue_;
    std::unique_ptr<files::Download> download_;
    std::unique_ptr<EngineTimer> retryDelay_;
    bool retryPending_ = false;
    int progress_ = 0;
};

} // namespace kestrel
