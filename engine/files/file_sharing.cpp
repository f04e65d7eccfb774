/*
 * Sends files and room pictures to the room and takes in those others offer. ShareFile checks the
 * user's level, the size and, for pictures, the BMP header. It then zips the source into the data
 * root, sends the upload command with the archive size and waits. UploadGoAhead uploads that
 * pending archive, and UploadFinished installs a sent picture and removes the archive. FileOffered
 * and PictureList add announcements to queue_, and StartNextDownload runs them one at a time,
 * never during an upload. Each finished download is retried once if cut short, then unpacked into
 * the room folder, where it either replaces a whiteboard picture or is kept as a document.
 */
#include "engine/files/file_sharing.h"

#include "engine/chat/chat_display.h"
#include "engine/core/session_link.h"
#include "engine/core/session_state.h"
#include "engine/files/picture_index.h"
#include "engine/media/media.h"
#include "engine/whiteboard/whiteboard.h"
#include "platform/data_root.h"
#include "platform/engine_clock.h"
#include "platform/files/bmp_writer.h"
#include "platform/files/received_document.h"
#include "platform/files/temp_files.h"
#include "platform/prompt_port.h"
#include "protocol/core/config_file.h"
#include "protocol/core/gbk.h"
#include "protocol/core/msg.h"
#include "protocol/core/ports.h"
#include "protocol/core/wire_constants.h"
#include "protocol/files/bmp_header.h"
#include "protocol/files/zip_archive.h"

#include <QPointer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <system_error>

namespace kestrel {

namespace fs = std::filesystem;
using files::Announcement;
using files::Download;
using files::Upload;

namespace {

// Only the management levels share files.
constexpr int kLowestSharingLevel = 30;
// Both bounds are inclusive; MayShare and MayUpdatePicture both test 30..100.
constexpr int kHighestSharingLevel = 100;

const std::string kPictureExtension = "bmp";
constexpr std::string_view kPictureIndexFile = "pic.ini";

// The lower-case text after the last "." of the file-name part; nothing without a ".". The
// folder part never counts, so "a.b/report" has no extension.
std::optional<std::string> ExtensionOf(const fs::path& file) {
    const std::string name = file.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return std::nullopt;
    // "Photo.BMP" gives "BMP", lowered to "bmp"; "notes." gives an empty string, not nullopt. Only
    // ASCII A-Z are changed, so other bytes of a name pass as they are.
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return extension;
}

QString NameOf(const fs::path& file) {
    return QString::fromStdString(file.filename().string());
}

// Why a file cannot be sent as a room picture, in words for the user.
const char* PictureRefusal(files::BmpProblem problem) {
    // None and NotBmp leave the switch and get the closing "not a BMP" text, which also covers any
    // value not listed.
    switch (problem) {
    case files::BmpProblem::None:
    case files::BmpProblem::NotBmp:
        break;
    case files::BmpProblem::Truncated:
    case files::BmpProblem::HeaderMissing:
        // QT_TRANSLATE_NOOP only marks the text for translation and yields it unchanged; callers
        // convert it with Gbk.
        return QT_TRANSLATE_NOOP("EngineText", "这个 BMP 文件不完整，不能用作房间图片。");
    case files::BmpProblem::InfoHeaderSize:
    case files::BmpProblem::Planes:
        return QT_TRANSLATE_NOOP("EngineText",
                                 "这个 BMP 文件的文件头格式不受支持，不能用作房间图片。");
    case files::BmpProblem::BitsPerPixel:
        return QT_TRANSLATE_NOOP("EngineText",
                                 "房间图片须为 1、4、8、16、24 或 32 位色的 BMP 图片。");
    case files::BmpProblem::Compression:
        return QT_TRANSLATE_NOOP("EngineText", "房间图片须为不压缩的 BMP 图片。");
    case files::BmpProblem::Width:
    case files::BmpProblem::Height:
        return QT_TRANSLATE_NOOP("EngineText", "房间图片的宽和高须在 1 到 4096 像素之间。");
    case files::BmpProblem::Palette:
    case files::BmpProblem::FileSizeField:
    case files::BmpProblem::PixelOffset:
    case files::BmpProblem::PixelData:
        return QT_TRANSLATE_NOOP("EngineText",
                                 "这个 BMP 文件的文件头与内容不符，不能用作房间图片。");
    }
    return QT_TRANSLATE_NOOP("EngineText", "这个文件不是 BMP 图片，不能用作房间图片。");
}

void RemoveQuietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

// Pages and Flash run code in whatever opens them: they open only when the user asks.
bool OpensOnlyOnRequest(std::string_view token) {
    // The comparison is exact, so it matches only lower-case tokens.
    return token == "htm" || token == "html" || token == "swf";
}

// "830 B", "12.3 KB", "2.6 MB": the same in either interface language.
std::string SizeText(std::uintmax_t bytes) {
    char text[32];
    // 830 gives "830 B", 1536 gives "1.5 KB", 2726297 gives "2.6 MB"; %ju matches the uintmax_t
    // argument.
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%ju B", bytes);
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
    return text;
}

// Whether `target` is the received folder or a file directly in it.
bool InReceivedFolder(const fs::path& target, const fs::path& folder) {
    std::error_code error;
    // weakly_canonical resolves links and ".." on the existing part of a path, so "received/../x"
    // does not count as inside; any error refuses. Files in subfolders of the folder are refused
    // too.
    const fs::path canonicalFolder = fs::weakly_canonical(folder, error);
    if (error)
        return false;
    const fs::path canonical = fs::weakly_canonical(target, error);
    if (error)
        return false;
    return canonical == canonicalFolder || canonical.parent_path() == canonicalFolder;
}

constexpr const char* kAutoOpenSection = "mywindow";
constexpr const char* kAutoOpenKey = "autoopen";

} // namespace

bool ReadAutoOpen(const ConfigFile& ini) {
    // Starts at 1, so auto-open is on unless the file yields another value; any non-zero value
    // means on.
    int on = 1;
    ini.GetInt(kAutoOpenSection, kAutoOpenKey, on);
    return on != 0;
}

void WriteAutoOpen(ConfigFile& ini, bool on) {
    // Writes only when the stored value differs, so an unchanged setting leaves the file alone.
    if (ReadAutoOpen(ini) != on)
        ini.SetInt(kAutoOpenSection, kAutoOpenKey, on ? 1 : 0, false);
}

FileSharing::FileSharing(SessionState& state, SessionLink& link, PromptPort& prompts,
                         EngineClock& clock, Whiteboard& whiteboard, Media& media,
                         ChatDisplay& display, QObject* parent)
    : QObject(parent), state_(state), link_(link), prompts_(prompts), clock_(clock),
      whiteboard_(whiteboard), media_(media), display_(display), busyTimer_(clock.CreateTimer()),
      offerDelay_(clock.CreateTimer()), retryDelay_(clock.CreateTimer()) {}

FileSharing::~FileSharing() = default;

void FileSharing::SetDataRoot(fs::path root) {
    dataRoot_ = std::move(root);
}

void FileSharing::CleanTemporaryFiles() {
    if (!dataRoot_.empty())
        files::CleanTempFolder(TempFilesFolder(dataRoot_));
}

// Every receiving entry point and MayShare require both a data root and a room (index 0 or more).
bool FileSharing::Ready() const {
    return !dataRoot_.empty() && state_.roomIndex >= 0;
}

fs::path FileSharing::RoomFolder() const {
    return RoomPictureFolder(dataRoot_, state_.roomIndex);
}

// --- Sharing

bool FileSharing::ShareDocument(const fs::path& file) {
    if (file.empty())
        return false;
    const std::optional<std::string> extension = ExtensionOf(file);
    // The extension becomes the share's token, so "report.pdf" is archived as "pdf.zip" in the
    // data root.
    if (!extension || !files::IsDocumentToken(*extension)) {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "请选择正确文件")));
        return false;
    }
    return ShareFile({file, *extension});
}

bool FileSharing::MayUpdatePicture(bool fromScreenshot) {
    const bool level =
        state_.ownLevel >= kLowestSharingLevel && state_.ownLevel <= kHighestSharingLevel;
    const auto checkLevel = [&] {
        if (!level)
            prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "只有具有管理级别才能更新图片。")));
        return level;
    };
    const auto checkRight = [&] {
        if (!whiteboard_.HoldsRight())
            prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "没白板操作权")));
        return whiteboard_.HoldsRight();
    };
    // && stops at the first failed check, so only one warning shows: a screenshot reports a
    // missing level first, a chosen file a missing whiteboard right first.
    return fromScreenshot ? checkLevel() && checkRight() : checkRight() && checkLevel();
}

bool FileSharing::UpdatePictureFromFile(int number, const fs::path& bmpFile) {
    // For a picture the token is its number as text, so picture 3 is archived as "3.zip".
    if (number < 1 || number > files::kRoomPictureCount || bmpFile.empty() ||
        !MayUpdatePicture(false))
        return false;
    if (ExtensionOf(bmpFile) != kPictureExtension) {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "请选择正确文件")));
        return false;
    }
    return ShareFile({bmpFile, std::to_string(number), number});
}

std::optional<fs::path> FileSharing::SaveScreenshot(const QImage& screenshot) {
    if (dataRoot_.empty() || screenshot.isNull())
        return std::nullopt;
    const fs::path folder = TempFilesFolder(dataRoot_);
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    // The screenshot is named from the local time inside the temporary folder, which
    // CleanTemporaryFiles empties.
    const fs::path file = folder / files::ScreenshotName(files::LocalTimeNow());
    if (!files::WriteBmp24(screenshot, file)) {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "屏幕截图保存失败。")));
        return std::nullopt;
    }
    return file;
}

bool FileSharing::UpdatePictureFromScreenshot(int number, const fs::path& screenshotFile) {
    if (number < 1 || number > files::kRoomPictureCount || screenshotFile.empty() ||
        !MayUpdatePicture(true))
        return false;
    return ShareFile({screenshotFile, std::to_string(number), number});
}

bool FileSharing::MayShare() {
    if (!Ready())
        return false;
    if (state_.ownLevel < kLowestSharingLevel || state_.ownLevel > kHighestSharingLevel) {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "级别不够，此操作被取消！")));
        return false;
    }
    // No warning while an upload runs; the share is just refused.
    return !Uploading();
}

bool FileSharing::ShareFile(const Share& share) {
    if (!MayShare())
        return false;
    // The question names the file: the chooser is gone by now.
    if (!prompts_.Question(Gbk(QT_TRANSLATE_NOOP("EngineText", "是要发送这个文件吗?")) + "\n" +
                           Gbk(share.source.filename().string())))
        return false;

    std::error_code error;
    // file_size is asked only for a regular file; an error from either call refuses the share.
    const bool regular = fs::is_regular_file(share.source, error);
    const std::uintmax_t size = regular ? fs::file_size(share.source, error) : 0;
    if (!regular || error) {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "文件打开失败")));
        return false;
    }
    if (size > files::kMaxSharedFileSize) {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "文件太大，操作被取消。")));
        return false;
    }
    // Receivers and the server refuse any other picture; the sender learns why here.
    if (share.picture != 0) {
        // picture is non-zero only for room pictures, and only those are checked as BMP.
        const files::BmpCheck check = files::ReadBmpFile(share.source);
        if (!check.ok()) {
            prompts_.Warn(Gbk(PictureRefusal(check.problem)));
            return false;
        }
    }

    // A share made while an earlier one waits for the go-ahead replaces it.
    const fs::path archive = dataRoot_ / (share.token + ".zip");
    // The earlier pending archive is deleted unless it has the same path, which MakeArchive then
    // writes again. Clearing first means a failure below leaves nothing pending.
    if (!pendingArchive_.empty() && pendingArchive_ != archive)
        RemoveQuietly(pendingArchive_);
    pendingArchive_.clear();
    if (!files::MakeArchive(share.source, archive).ok()) {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "文件打开失败")));
        return false;
    }
    const std::uintmax_t archiveSize = fs::file_size(archive, error);
    // An empty archive or one over kMaxArchiveSize is deleted and refused like an oversized
    // source.
    if (error || archiveSize == 0 || archiveSize > files::kMaxArchiveSize) {
        RemoveQuietly(archive);
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "文件太大，操作被取消。")));
        return false;
    }
    pendingArchive_ = archive;
    pendingName_ = NameOf(share.source);
    pendingPicture_ = share.picture;

    // from carries the token and to the archive size in decimal, for example "3" and "48213".
    CMsg record;
    record.from = share.token;
    record.to = std::to_string(archiveSize);
    link_.SendCommand(record, command::kUpload);
    // One-shot: unless UploadGoAhead stops it within kUploadBusyMs, the user is warned; the
    // archive stays pending, so a later go-ahead still uploads it.
    busyTimer_->Start(kUploadBusyMs, true, [this] {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "上传文件时服务器忙，请稍后重试。")));
    });
    return true;
}

void FileSharing::UploadGoAhead() {
    busyTimer_->Stop();
    // During an upload a go-ahead only warns; the pending archive stays for a later one.
    if (Uploading()) {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "正在发送文件，请稍后重试。")));
        return;
    }
    // A go-ahead we did not ask for uploads nothing.
    if (pendingArchive_.empty())
        return;
    upload_ = std::make_unique<Upload>(clock_);
    connect(upload_.get(), &Upload::progressChanged, this,
            [this](int percent) { ReportProgress(pendingName_, percent); });
    connect(upload_.get(), &Upload::finished, this, &FileSharing::UploadFinished);
    // The upload port is derived from the room index and the session's port offset.
    upload_->Start(state_.serverAddress,
                   PortFor(Channel::FileUpload, state_.roomIndex, state_.portOffset), state_.link,
                   pendingArchive_);
}

void FileSharing::UploadFinished(Upload::Outcome outcome) {
    // Finished is emitted by the upload itself: it goes once the signal has returned.
    Upload* ended = upload_.release();
    ended->deleteLater();
    // Emptying pendingArchive_ here makes any later go-ahead upload nothing until the next share.
    const fs::path archive = std::exchange(pendingArchive_, {});
    // Only a picture that was fully sent is installed locally; the archive is removed whatever the
    // outcome.
    if (outcome == Upload::Outcome::Sent && pendingPicture_ != 0)
        InstallSentPicture(pendingPicture_, archive);
    RemoveQuietly(archive);
    pendingName_.clear();
    pendingPicture_ = 0;
    EndProgress();
    // Success stays silent; a cut-off stream is not a success.
    if (outcome == Upload::Outcome::ConnectFailed)
        prompts_.Warn(Gbk(ended->ConnectError()));
    else if (outcome == Upload::Outcome::Failed)
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "文件发送失败。")));
    emit uploadFinished(outcome == Upload::Outcome::Sent);
    // Downloads queued while the upload ran start now.
    StartNextDownload();
}

void FileSharing::InstallSentPicture(int number, const fs::path& archive) {
    // A token with no document part and only the picture number names the room folder's file for
    // that picture.
    const files::FileToken token{{}, number};
    const fs::path target = RoomFolder() / files::ExtractedFileName(token);
    // Expanded in the temporary folder first, so a failed write leaves the old picture whole.
    const fs::path expanded = TempFilesFolder(dataRoot_) / ("sent-" + target.filename().string());
    std::error_code error;
    fs::create_directories(expanded.parent_path(), error);
    fs::create_directories(target.parent_path(), error);
    // Create errors are not checked: a missing folder makes the extraction or the rename fail, and
    // either leaves the old picture in place.
    if (!files::ExtractArchive(archive, expanded).ok())
        return;
    fs::rename(expanded, target, error);
    if (error) {
        RemoveQuietly(expanded);
        return;
    }
    whiteboard_.RoomPictureReplaced(number);
    emit pictureUpdated(number);
}

// --- Receiving

void FileSharing::FileOffered(const std::string& name, const std::string& sizeText,
                              const std::string& sharer) {
    if (!Ready())
        return;
    // Offers whose name or size cannot be parsed are dropped.
    const std::optional<Announcement> announced = files::ParseAnnouncement(name, sizeText);
    if (!announced)
        return;
    queue_.push_back({*announced, sharer});
    // The offer is queued even when busy; the transfer running now, or the delay already set, goes
    // on to it later.
    if (offerDelayRunning_ || Downloading() || Uploading())
        return;
    offerDelayRunning_ = true;
    // bounded(n + 1) gives 0..n, so each receiver waits between 0 and kMaxOfferDelayMs inclusive
    // before fetching.
    const int delay = static_cast<int>(QRandomGenerator::global()->bounded(kMaxOfferDelayMs + 1));
    offerDelay_->Start(delay, true, [this] {
        offerDelayRunning_ = false;
        StartNextDownload();
    });
}

void FileSharing::PictureList(const std::string& list) {
    if (!Ready())
        return;
    // Names already in the queue are skipped, so a repeated list does not queue a picture twice.
    const std::vector<std::string> queued = QueuedNames();
    std::vector<Announcement> added;
    for (Announcement& outdated :
         files::PictureIndex(RoomFolder() / kPictureIndexFile).Outdated(list))
        if (std::find(queued.begin(), queued.end(), outdated.name) == queued.end())
            added.push_back(std::move(outdated));
    if (added.empty())
        return;
    // Queued only on Yes, so No leaves every other entry as it was.
    if (!prompts_.Question(Gbk(
            QT_TRANSLATE_NOOP("EngineText", "白板所用图片需要更新，这可能需要一些时间。更新吗?"))))
        return;
    for (Announcement& outdated : added)
        queue_.push_back({std::move(outdated), {}});
    StartNextDownload();
}

std::vector<std::string> FileSharing::QueuedNames() const {
    std::vector<std::string> names;
    for (const Offer& entry : queue_)
        names.push_back(entry.announcement.name);
    return names;
}

// One transfer at a time: nothing starts during a download or upload, and an empty queue resumes
// the video paused for downloads.
void FileSharing::StartNextDownload() {
    if (Downloading() || Uploading())
        return;
    if (queue_.empty()) {
        media_.ResumeVideoAfterDownloads();
        return;
    }
    // Copied before pop_front, which would leave a reference to the front dangling.
    const Offer next = queue_.front();
    queue_.pop_front();
    StartDownload(next, false);
}

void FileSharing::StartDownload(const Offer& offer, bool retry) {
    const Announcement& announcement = offer.announcement;
    const fs::path temp = TempFilesFolder(dataRoot_);
    std::error_code ignored;
    fs::create_directories(temp, ignored);
    fs::create_directories(RoomFolder(), ignored);

    // Captured by value for the progress lambda, which outlives this call.
    const QString name = QString::fromStdString(files::ExtractedFileName(announcement.token));
    download_ = std::make_unique<Download>(clock_);
    connect(download_.get(), &Download::connected, this,
            [this] { media_.PauseVideoForDownload(); });
    connect(download_.get(), &Download::progressChanged, this,
            [this, name](int percent) { ReportProgress(name, percent); });
    connect(download_.get(), &Download::finished, this,
            [this, offer, retry](Download::Outcome outcome) {
                DownloadFinished(offer, retry, outcome);
            });
    download_->Start(state_.serverAddress,
                     PortFor(Channel::FileDownload, state_.roomIndex, state_.portOffset),
                     state_.link, announcement, temp / files::ArchiveFileName(announcement.token));
}

void FileSharing::DownloadFinished(const Offer& offer, bool retry, Download::Outcome outcome) {
    // Read before the download is released; the path is empty unless the outcome is Complete.
    const fs::path archive = download_->Archive();
    // Finished is emitted by the download itself: it goes once the signal has returned.
    download_.release()->deleteLater();
    EndProgress();
    if (outcome == Download::Outcome::Complete)
        Received(offer, archive);
    // A connection cut once is tried again after a moment, before the queue goes on; the
    // random pause keeps a room of receivers from coming back all at once.
    if (outcome == Download::Outcome::Short && !retry) {
        retryPending_ = true;
        // bounded(min, max + 1) gives min..max inclusive. The retry runs with retry set, so a
        // second Short outcome goes on to the queue.
        const int delay = static_cast<int>(
            QRandomGenerator::global()->bounded(kMinRetryDelayMs, kMaxRetryDelayMs + 1));
        retryDelay_->Start(delay, true, [this, offer] {
            retryPending_ = false;
            StartDownload(offer, true);
        });
        return;
    }
    // Whatever the end, the queue goes on.
    StartNextDownload();
}

void FileSharing::Received(const Offer& offer, const fs::path& archive) {
    const Announcement& announcement = offer.announcement;
    const fs::path extracted = RoomFolder() / files::ExtractedFileName(announcement.token);
    // A picture that is not a consistent BMP leaves the room's old one in place.
    if (announcement.token.isPicture() && !files::CheckPictureArchive(archive).ok())
        return;
    if (!files::ExtractArchive(archive, extracted).ok())
        return;
    // Recorded in the picture index only after extraction succeeded.
    files::PictureIndex(RoomFolder() / kPictureIndexFile).Record(announcement);
    emit fileReceived(QString::fromStdString(fs::absolute(extracted).string()));
    if (announcement.token.isPicture()) {
        // The picture number is read from the extracted file's name; if none can be read, the
        // whiteboard is not told.
        if (const std::optional<int> number = files::PictureNumberOfFile(extracted.string())) {
            whiteboard_.RoomPictureReplaced(*number);
            emit pictureUpdated(*number);
        }
        return;
    }
    KeepDocument(offer, extracted);
}

void FileSharing::KeepDocument(const Offer& offer, const fs::path& extracted) {
    const std::string& token = offer.announcement.token.document;
    // kept.file is where the document ended up in the received folder; the local time is passed
    // along with it.
    const files::KeptDocument kept = files::KeepReceivedDocument(
        extracted, token, ReceivedFilesFolder(dataRoot_), files::LocalTimeNow());
    if (!kept.ok()) {
        display_.AppendSystemLine(
            Gbk(QT_TRANSLATE_NOOP("EngineText", "系统消息: 收到的文件无法保存。")));
        return;
    }
    const fs::path file = fs::absolute(kept.file);
    emit documentKept(QString::fromStdString(file.string()));

    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    display_.AppendSystem(Gbk(QT_TRANSLATE_NOOP("EngineText", "系统消息: ")));
    // Offers without a sharer name, such as those queued from a picture list, read as "received
    // file".
    if (offer.sharer.empty()) {
        display_.AppendSystem(Gbk(QT_TRANSLATE_NOOP("EngineText", "收到文件 ")));
    } else {
        display_.Append(offer.sharer, kNameColour);
        display_.AppendSystem(Gbk(QT_TRANSLATE_NOOP("EngineText", " 分享了文件 ")));
    }
    // The size is shown only when file_size succeeded, for example "report.pdf (2.6 MB)".
    display_.AppendLocal(file.filename().string() + (error ? "" : " (" + SizeText(size) + ")"),
                         kSystemColour);
    display_.AppendSystem("  ");
    // The links carry absolute paths, and OpenReceived opens a clicked path only inside the
    // received folder.
    display_.AppendLink(Gbk(QT_TRANSLATE_NOOP("EngineText", "打开")), file);
    display_.AppendSystem("  ");
    display_.AppendLink(Gbk(QT_TRANSLATE_NOOP("EngineText", "打开文件夹")), file.parent_path());
    display_.AppendSystemLine({});

    // Pages and Flash (htm, html, swf) are listed but never opened on their own, even with
    // auto-open on.
    if (autoOpen_ && !OpensOnlyOnRequest(token))
        Open(file);
}

void FileSharing::OpenReceived(const fs::path& target) {
    // Any path outside the received folder, or its direct files, is ignored without a message.
    if (!dataRoot_.empty() && InReceivedFolder(target, ReceivedFilesFolder(dataRoot_)))
        Open(target);
}

void FileSharing::Open(const fs::path& target) {
    // Without a desktop opener nothing opens and no failure is shown.
    if (!desktop_)
        return;
    desktop_->Open(
        target, [self = QPointer<FileSharing>(this), target](const files::DesktopOpening& opening) {
            if (self && opening.result != files::DesktopOpening::Result::Opened)
                self->ShowOpenFailure(target, opening);
        });
}

void FileSharing::ShowOpenFailure(const fs::path& target, const files::DesktopOpening& opening) {
    using Result = files::DesktopOpening::Result;
    display_.AppendSystem(Gbk(QT_TRANSLATE_NOOP("EngineText", "系统消息: 无法打开 ")));
    // A folder path ending in a separator has an empty file name, so "/data/received/" shows
    // "received".
    display_.AppendLocal(target.filename().empty() ? target.parent_path().filename().string()
                                                   : target.filename().string(),
                         kSystemColour);
    switch (opening.result) {
    case Result::Opened:
        break;
    case Result::NoOpener:
        display_.AppendSystemLine(Gbk(QT_TRANSLATE_NOOP(
            "EngineText", "：系统中没有打开文件的程序（xdg-open），请安装 xdg-utils。")));
        break;
    case Result::NoHandler:
        display_.AppendSystemLine(Gbk(QT_TRANSLATE_NOOP(
            "EngineText", "：没有能打开这种文件的程序。可以打开文件夹，用别的程序打开它。")));
        break;
    case Result::Failed:
        display_.AppendSystem(
            Gbk(QT_TRANSLATE_NOOP("EngineText", "：打开它的程序报告了错误，退出码 ")));
        display_.AppendLocal(std::to_string(opening.exitCode), kSystemColour);
        display_.AppendSystemLine(Gbk(QT_TRANSLATE_NOOP("EngineText", "。")));
        break;
    }
}

// --- Progress

void FileSharing::ReportProgress(const QString& name, int percent) {
    // Repeated percentages are not emitted. EndProgress resets to 0, so a new transfer's first 0
    // is not emitted either.
    if (percent == progress_)
        return;
    progress_ = percent;
    emit progressChanged(name, percent);
}

void FileSharing::EndProgress() {
    progress_ = 0;
    emit progressChanged(QString(), 0);
}

} // namespace kestrel
