/*
 * Serves the rooms' file channels. Members ask on the text channel for leave to upload a zipped
 * document or room picture, then send its bytes on an upload connection; others fetch stored
 * archives by name on download connections. FileRooms observes the text rooms and keeps, per room,
 * the go-aheads granted, the requests deferred behind another from the same address, the stored
 * documents and the picture slots. Each connection is a Transfer owned by transfers_. Loaded
 * prepares a room's folder on first use, grants expire on one timer and documents age out on
 * another, and Close ends every transfer, leaving its removal from the list to the event loop.
 */
#include "server/files/file_rooms.h"

#include "net/gbk_qt.h"
#include "protocol/chat/user_info.h"
#include "protocol/core/wire_constants.h"
#include "protocol/files/zip_archive.h"
#include "server/core/record_link.h"
#include "server/core/side_channels.h"
#include "server/core/socket_write.h"

#include <QDebug>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <system_error>

namespace kestrel::server {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kArchiveExtension = ".zip";
// Bytes handed to a download's socket at a time: the next go once these are written.
constexpr qint64 kDownloadChunk = 64 << 10;
// The longest name a client may ask for: the prefix and the longest token.
constexpr std::size_t kMaxNameLength = files::kAnnouncedPrefixLength + 4;

QString RoomLabel(const char* channel, int room) {
    return QStringLiteral("%1[%2]").arg(QLatin1String(channel)).arg(room);
}

// Zero-padded to two places: room 3 gives folder "03" and picture 7 gives suffix "07"; the
// three-byte buffer holds two digits and the terminator.
std::string TwoDigits(int number) {
    char text[3];
    std::snprintf(text, sizeof text, "%02d", number);
    return text;
}

bool IsPrefixCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The picture number of a stored picture's file name ("<prefix>07.zip"), 0 for anything else.
int StoredPictureNumber(const std::string& fileName) {
    // The name must be exactly the prefix, two digits and the extension, so "<prefix>00.zip", a
    // number above kRoomPictureCount or a name of any other length gives 0.
    const std::size_t length = files::kAnnouncedPrefixLength + 2 + kArchiveExtension.size();
    if (fileName.size() != length || !fileName.ends_with(kArchiveExtension) ||
        !std::all_of(fileName.begin(), fileName.begin() + files::kAnnouncedPrefixLength,
                     IsPrefixCharacter))
        return 0;
    const std::string digits = fileName.substr(files::kAnnouncedPrefixLength, 2);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    // stoi cannot fail here, because both characters were checked to be digits.
    const int number = std::stoi(digits);
    return number >= 1 && number <= files::kRoomPictureCount ? number : 0;
}

// Errors are dropped: a file that is already gone or cannot be removed is left as it is.
void RemoveQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

} // namespace

// One upload or download connection. Its timers and file are members, so removing it from
// transfers_ destroys them along with it.
struct FileRooms::Transfer {
    enum class Kind { Upload, Download };

    Transfer(QTcpSocket* connection, int roomIndex, Kind transferKind)
        : socket(connection),
          label(
              PeerLabel(RoomLabel(transferKind == Kind::Upload ? "upload" : "download", roomIndex),
                        *connection)),
          room(roomIndex), kind(transferKind), peer(connection->peerAddress()) {
        deadline.setSingleShot(true);
        silence.setSingleShot(true);
    }

    // Turns null once Qt deletes the socket; the handlers check it before touching the socket.
    QPointer<QTcpSocket> socket;
    QString label;
    int room;
    Kind kind;
    QHostAddress peer;
    std::string boundTo; // the user of its session token; empty on the plain port
    // False from Close on; the counts of running transfers and the handlers skip a closed transfer
    // while it waits for removal.
    bool open = true;
    QTimer deadline;
    QFile file;
    // Upload: what was granted, where the bytes go until they are checked, how many came.
    Granted grant;
    fs::path partial;
    std::uint64_t received = 0;
    // Download: whether it is served (else it waits its turn), the name asked for so far;
    // silence closes a served one.
    bool served = false;
    std::string asked;
    QTimer silence;
};

FileRooms::FileRooms(TextRooms& text, const BoardRooms& boards, const ServerOptions& options)
    : text_(text), boards_(boards), options_(options) {
    // Registered as an observer, so upload and picture-list commands arrive through
    // CommandReceived and departures arrive through MemberLeft.
    text_.AddObserver(this);
    expiry_.setSingleShot(true);
    // Each expiry pass prunes every loaded room, and PruneDocuments restarts the timer for the
    // next document due.
    connect(&expiry_, &QTimer::timeout, this, [this] {
        for (int room = 0; room < kRoomCount; ++room) {
            if (rooms_[room].loaded)
                PruneDocuments(room, rooms_[room]);
        }
    });
    grantExpiry_.setSingleShot(true);
    // Drops overdue grants, lets each room's deferred requests try again now that an address may
    // be free, then restarts the timer for the soonest remaining grant.
    connect(&grantExpiry_, &QTimer::timeout, this, [this] {
        for (int room = 0; room < kRoomCount; ++room) {
            DropExpiredGrants(rooms_[room]);
            GrantDeferred(room);
        }
        ScheduleGrantExpiry();
    });
}

FileRooms::~FileRooms() {
    text_.RemoveObserver(this);
    // Unregistered first, so text-room events cannot reach it while its transfers are being
    // closed.
    Shutdown();
}

fs::path FileRooms::RoomFolder(int room) const {
    return options_.files.folder / TwoDigits(room);
}

// Prepares a room on first use only: once loaded is set, later calls return the state as it is.
FileRooms::Room& FileRooms::Loaded(int room) {
    Room& state = rooms_[room];
    if (state.loaded)
        return state;
    state.loaded = true;
    const fs::path folder = RoomFolder(room);
    std::error_code error;
    // Documents are announced once, to the members present; after a restart nobody can ask
    // for them, and an upload cut by the restart is incomplete.
    for (const char* transient : {"documents", "incoming"}) {
        fs::remove_all(folder / transient, error);
        fs::create_directories(folder / transient, error);
    }
    fs::create_directories(folder / "pictures", error);
    if (error)
        qWarning().noquote() << RoomLabel("files", room) << "cannot prepare"
                             << QString::fromStdString(folder.string()) << ":"
                             << QString::fromStdString(error.message());
    LoadPictures(room, state);
    return state;
}

void FileRooms::LoadPictures(int room, Room& state) {
    const fs::path folder = RoomFolder(room) / "pictures";
    // The newest archive of each number is the picture; older ones are left-overs of a crash.
    std::array<fs::file_time_type, files::kRoomPictureCount> newest{};
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const std::string fileName = it->path().filename().string();
        const int number = it->is_regular_file() ? StoredPictureNumber(fileName) : 0;
        if (number == 0)
            continue;
        StoredFile& slot = state.pictures[number - 1];
        const fs::file_time_type time = it->last_write_time();
        // An archive older than the one already in the slot is removed; a newer one takes the slot
        // and the slot's previous file is removed, so each number ends up with its newest archive.
        if (!slot.name.empty() && time < newest[number - 1]) {
            RemoveQuietly(it->path());
            continue;
        }
        if (!slot.name.empty())
            RemoveQuietly(folder / (slot.name + std::string(kArchiveExtension)));
        newest[number - 1] = time;
        // The slot keeps the name without ".zip": "<prefix>07.zip" is kept as "<prefix>07", which
        // is the name clients ask for.
        slot = {fileName.substr(0, fileName.size() - kArchiveExtension.size()), it->file_size(),
                std::chrono::steady_clock::now()};
    }
    // Numbers still empty after the scan get N.bmp from the default folder, zipped under a new
    // name, when that folder is set and holds the file; a failed archive leaves the slot empty.
    for (int number = 1; number <= files::kRoomPictureCount; ++number) {
        StoredFile& slot = state.pictures[number - 1];
        const fs::path source = options_.files.defaultPictures / (std::to_string(number) + ".bmp");
        if (!slot.name.empty() || options_.files.defaultPictures.empty() ||
            !fs::is_regular_file(source, error))
            continue;
        const std::string name = NewName({{}, number});
        const fs::path archive = folder / (name + std::string(kArchiveExtension));
        const files::ArchiveResult made = files::MakeArchive(source, archive);
        if (!made.ok()) {
            qWarning().noquote() << RoomLabel("files", room) << "default picture" << number << ":"
                                 << QString::fromStdString(made.error);
            continue;
        }
        slot = {name, fs::file_size(archive, error), std::chrono::steady_clock::now()};
    }
}

// Builds a random prefix from 62 letters and digits using the system generator, then adds the
// token's suffix: two digits for a picture, the document text otherwise. It retries until no
// room's documents or pictures hold that name.
std::string FileRooms::NewName(const files::FileToken& token) const {
    static constexpr std::string_view kLetters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string suffix = token.isPicture() ? TwoDigits(token.picture) : token.document;
    for (;;) {
        std::string name;
        for (std::size_t i = 0; i < files::kAnnouncedPrefixLength; ++i)
            name += kLetters[QRandomGenerator::system()->bounded(
                static_cast<quint32>(kLetters.size()))];
        name += suffix;
        // 62^12 prefixes: a repeat is all but impossible, but it would hand out the wrong file.
        const auto taken = [&](const StoredFile& file) { return file.name == name; };
        if (std::none_of(rooms_.begin(), rooms_.end(), [&](const Room& room) {
                return std::any_of(room.documents.begin(), room.documents.end(), taken) ||
                       std::any_of(room.pictures.begin(), room.pictures.end(), taken);
            }))
            return name;
    }
}

// --- Commands on the text channel

bool FileRooms::CommandReceived(int room, const RoomMember& sender, char command,
                                const CMsg& record) {
    // Only upload and picture-list commands are served here; returning false hands any other
    // command to the next observer.
    switch (command) {
    case command::kUpload:
        GrantUpload(room, sender, record);
        return true;
    case command::kBoardPictures:
        AnswerPictureList(room, sender);
        return true;
    default:
        return false;
    }
}

// Checks a request in order (files shared, level, token, size, picture right, quotas). A failed
// check refuses it with only a log line. Otherwise the request is deferred behind a pending plain
// grant from the same address, or a grant is recorded and the sender gets a go-ahead that echoes
// its from and to.
void FileRooms::GrantUpload(int room, const RoomMember& sender, const CMsg& record) {
    const QString label = RoomLabel("files", room) + QLatin1Char(' ') + FromGbk(sender.name);
    const auto refuse = [&label](const char* why) {
        qWarning().noquote() << label << "upload refused:" << why;
    };
    if (options_.files.folder.empty())
        return refuse("this server shares no files");
    if (sender.level < kHostLevel || sender.level > kSystemLevel)
        return refuse("level outside 30-100");
    const std::optional<files::FileToken> token = files::ParseToken(record.from);
    if (!token)
        return refuse("no document type or picture number");
    const std::optional<std::uint64_t> size = files::ParseArchiveSize(record.to);
    if (!size)
        return refuse("size outside 1 byte to 4 MiB");
    if (token->isPicture() && !boards_.HoldsRight(room, sender.name))
        return refuse("a picture without the whiteboard right");
    Room& state = Loaded(room);
    // Overdue grants are dropped first, so they do not count against the quotas below.
    DropExpiredGrants(state);
    if (UploadsOf(room, sender.name) >= options_.files.uploadsPerUser ||
        UploadsIn(room) >= options_.files.uploadsPerRoom)
        return refuse("too many uploads at once");
    // A plain upload connection names nobody: its address tells whose go-ahead it uses, so an
    // address has one at a time and the next waits for it. A bound member's upload comes with
    // its session token and waits for nobody.
    if (!sender.bound &&
        std::any_of(state.granted.begin(), state.granted.end(), [&](const Granted& other) {
            return !other.member.bound && SameAddress(other.member.peer, sender.peer);
        })) {
        qInfo().noquote() << label << "upload waits: another from this address goes first";
        state.deferred.push_back({sender, record});
        return;
    }

    // since starts now, and the grant is dropped once uploadWait has passed unless an upload
    // connection claims it first.
    Granted grant{sender, *token, *size, {}};
    grant.since.start();
    state.granted.push_back(grant);
    ScheduleGrantExpiry();
    qInfo().noquote() << label << "may upload" << QString::fromStdString(record.from) << "of"
                      << *size << "bytes";
    CMsg goAhead = MemberCommandRecord(sender, command::kUpload);
    goAhead.from = record.from;
    goAhead.to = record.to;
    text_.SendTo(room, sender.name, goAhead);
}

void FileRooms::AnswerPictureList(int room, const RoomMember& sender) {
    const Room& state = Loaded(room);
    // Picture 1 first; pictures 11-20 continue in `to`, which the client appends to `from`.
    CMsg list = MemberCommandRecord(sender, command::kBoardPictures);
    list.from.clear();
    list.to.clear();
    for (int number = 1; number <= files::kRoomPictureCount; ++number) {
        const StoredFile& picture = state.pictures[number - 1];
        // The first half of the slots goes into from and the rest into to. A tab precedes every
        // slot but the first of each half, an empty slot leaves its field empty, and a stored one
        // reads name,size.
        std::string& part = number <= files::kRoomPictureCount / 2 ? list.from : list.to;
        if (number > 1 && number != files::kRoomPictureCount / 2 + 1)
            part += '\t';
        if (!picture.name.empty())
            part += picture.name + "," + std::to_string(picture.size);
    }
    // A closing tab after the first half, so the appended to starts a new field.
    list.from += '\t';
    text_.SendTo(room, sender.name, list);
}

// Counts by account name across grants, deferred requests and open uploads in this room. With
// uploadsPerUser 2, one grant plus one running upload make a third request refused.
int FileRooms::UploadsOf(int room, const std::string& name) const {
    const Room& state = rooms_[room];
    const auto granted = std::count_if(state.granted.begin(), state.granted.end(),
                                       [&](const Granted& g) { return g.member.name == name; }) +
                         std::count_if(state.deferred.begin(), state.deferred.end(),
                                       [&](const Deferred& d) { return d.member.name == name; });
    const auto running =
        std::count_if(transfers_.begin(), transfers_.end(), [&](const auto& transfer) {
            return transfer->open && transfer->kind == Transfer::Kind::Upload &&
                   transfer->room == room && transfer->grant.member.name == name;
        });
    return static_cast<int>(granted + running);
}

int FileRooms::UploadsIn(int room) const {
    const auto running =
        std::count_if(transfers_.begin(), transfers_.end(), [&](const auto& transfer) {
            return transfer->open && transfer->kind == Transfer::Kind::Upload &&
                   transfer->room == room;
        });
    return static_cast<int>(rooms_[room].granted.size() + rooms_[room].deferred.size()) +
           static_cast<int>(running);
}

// hasExpired compares the grant's elapsed milliseconds with uploadWait; a dropped grant sends no
// notice to the member and leaves only a log line.
void FileRooms::DropExpiredGrants(Room& state) {
    std::erase_if(state.granted, [this](const Granted& grant) {
        if (!grant.since.hasExpired(options_.files.uploadWait.count()))
            return false;
        qWarning().noquote() << "upload of" << FromGbk(grant.member.name)
                             << "dropped: its connection did not come in time";
        return true;
    });
}

// The queue is taken whole before replaying, since GrantUpload may push a request straight back
// into deferred. Each request passes every check again, so one refused now is gone.
void FileRooms::GrantDeferred(int room) {
    Room& state = rooms_[room];
    std::deque<Deferred> waiting = std::exchange(state.deferred, {});
    for (const Deferred& next : waiting)
        GrantUpload(room, next.member, next.record);
}

// The timer fires one millisecond after the soonest grant runs out, so hasExpired is true by then:
// 300 ms left starts it at 301. With no grants the timer stops.
void FileRooms::ScheduleGrantExpiry() {
    qint64 soonest = -1;
    for (const Room& state : rooms_) {
        for (const Granted& grant : state.granted) {
            const qint64 left =
                std::max<qint64>(0, options_.files.uploadWait.count() - grant.since.elapsed());
            soonest = soonest < 0 ? left : std::min(soonest, left);
        }
    }
    if (soonest < 0)
        grantExpiry_.stop();
    else
        grantExpiry_.start(static_cast<int>(soonest) + 1);
}

// --- Uploads

void FileRooms::AcceptUpload(QTcpSocket* socket, int room,
                             const std::optional<SessionBinding>& binding) {
    // The transfer joins transfers_ before any check, so every refusal goes through Close, which
    // logs it and later removes the transfer.
    auto owned = std::make_unique<Transfer>(socket, room, Transfer::Kind::Upload);
    Transfer& upload = *owned;
    if (binding)
        upload.boundTo = binding->name;
    transfers_.push_back(std::move(owned));
    if (options_.files.folder.empty())
        return Close(upload, QStringLiteral("this server shares no files"));
    Room& state = Loaded(room);
    DropExpiredGrants(state);
    // The upload belongs to the earliest go-ahead given to the user of its session token, or
    // on the plain port to a member entered by address at the connection's address.
    const auto grant =
        std::find_if(state.granted.begin(), state.granted.end(), [&](const Granted& g) {
            return binding ? g.member.bound && g.member.name == binding->name
                           : !g.member.bound && SameAddress(g.member.peer, upload.peer);
        });
    if (grant == state.granted.end())
        return Close(upload, binding ? QStringLiteral("no upload was granted to its user")
                                     : QStringLiteral("no upload was granted to this address"));
    upload.grant = *grant;
    // The grant is used up here, and GrantDeferred runs because a request waiting on this address
    // may now proceed.
    state.granted.erase(grant);
    GrantDeferred(room);

    // Bytes land in incoming under a fresh name ending in .part; NewOnly fails when the file
    // already exists instead of writing into it.
    upload.partial = RoomFolder(room) / "incoming" / (NewName(upload.grant.token) + ".part");
    upload.file.setFileName(QString::fromStdString(upload.partial.string()));
    if (!upload.file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return Close(upload, QStringLiteral("cannot write ") + upload.file.fileName());
    qInfo().noquote() << upload.label << "upload of" << FromGbk(upload.grant.member.name)
                      << "begins:" << upload.grant.size << "bytes";

    // The lambdas keep a reference to the transfer. It stays valid because Close disconnects the
    // socket's handlers and removal from transfers_ waits for the event loop.
    connect(&upload.deadline, &QTimer::timeout, this,
            [this, &upload] { Close(upload, QStringLiteral("not complete in time; discarded")); });
    upload.deadline.start(options_.files.transferTime);
    connect(socket, &QTcpSocket::readyRead, this, [this, &upload] { OnUploadBytes(upload); });
    // On disconnect, bytes still buffered are read first; then FinishUpload discards the upload if
    // it is short.
    connect(socket, &QTcpSocket::disconnected, this, [this, &upload] {
        OnUploadBytes(upload);
        FinishUpload(upload);
    });
    connect(socket, &QTcpSocket::errorOccurred, this,
            [this, &upload](QAbstractSocket::SocketError error) {
                // A remote close is left to the disconnected handler, which still reads what is
                // buffered.
                if (error != QAbstractSocket::RemoteHostClosedError && upload.socket)
                    Close(upload, upload.socket->errorString());
            });
    // Bytes that arrived before the handlers were connected are read at once.
    OnUploadBytes(upload);
}

void FileRooms::OnUploadBytes(Transfer& upload) {
    while (upload.open && upload.socket && upload.socket->bytesAvailable() > 0) {
        // Exactly the announced size is read; the upload is whole once it has come.
        const std::uint64_t wanted = upload.grant.size - upload.received;
        // Never reads past the announced size, and at most one chunk per pass. With 100 bytes left
        // and 64 KiB buffered, 100 are read and the upload finishes.
        const QByteArray bytes = upload.socket->read(static_cast<qint64>(
            std::min<std::uint64_t>(wanted, static_cast<std::uint64_t>(kDownloadChunk))));
        if (upload.file.write(bytes) != bytes.size())
            return Close(upload, QStringLiteral("cannot write ") + upload.file.fileName());
        upload.received += static_cast<std::uint64_t>(bytes.size());
        if (upload.received == upload.grant.size)
            return FinishUpload(upload);
    }
}

// Called both when the last byte arrives and on disconnect; the open flag makes the second call do
// nothing.
void FileRooms::FinishUpload(Transfer& upload) {
    if (!upload.open)
        return;
    if (upload.received < upload.grant.size)
        return Close(upload, QStringLiteral("short upload of %1 of %2 bytes; discarded")
                                 .arg(upload.received)
                                 .arg(upload.grant.size));
    // Closed before the check, so everything written is flushed to the file the check reads.
    upload.file.close();
    // A room picture is read by every client in the room: only a BMP whose header holds up.
    const files::ArchiveResult check = upload.grant.token.isPicture()
                                           ? files::CheckPictureArchive(upload.partial)
                                           : files::CheckArchive(upload.partial);
    if (!check.ok())
        return Close(upload, QStringLiteral("not a valid archive (%1); discarded")
                                 .arg(QString::fromStdString(check.error)));
    // Store moves the file and clears partial, so the Close that follows does not delete the kept
    // archive. When the move fails, partial stays set and Close removes the file.
    Store(upload);
    Close(upload, QStringLiteral("upload complete"));
}

// A picture takes over its slot and deletes the archive that slot held. A document goes to the
// back of the list, so the front is always the oldest, which PruneDocuments and ScheduleExpiry
// rely on.
void FileRooms::Store(Transfer& upload) {
    Room& state = rooms_[upload.room];
    const files::FileToken& token = upload.grant.token;
    const std::string name = NewName(token);
    const fs::path folder =
        RoomFolder(upload.room) / (token.isPicture() ? "pictures" : "documents");
    std::error_code error;
    fs::rename(upload.partial, folder / (name + std::string(kArchiveExtension)), error);
    if (error) {
        qWarning().noquote() << upload.label << "cannot keep the upload:"
                             << QString::fromStdString(error.message());
        return;
    }
    upload.partial.clear();
    const StoredFile stored{name, upload.grant.size, std::chrono::steady_clock::now()};
    if (token.isPicture()) {
        StoredFile& slot = state.pictures[token.picture - 1];
        if (!slot.name.empty())
            RemoveQuietly(folder / (slot.name + std::string(kArchiveExtension)));
        slot = stored;
    } else {
        state.documents.push_back(stored);
        PruneDocuments(upload.room, state);
    }
    qInfo().noquote() << upload.label << "stored" << QString::fromStdString(name);
    CMsg offered = MemberCommandRecord(upload.grant.member, command::kFileOffered);
    offered.from = name;
    offered.to = std::to_string(stored.size);
    // Every member but the uploader is told the stored name and size, which is the name a download
    // then asks for.
    text_.Broadcast(upload.room, offered, upload.grant.member.name);
}

// Drops documents from the front, oldest first, while the room holds more than
// documentBytesPerRoom or the front is older than documentLifetime. With documents of 3, 2 and 2
// MiB and a 5 MiB limit, the first goes and 4 MiB remain.
void FileRooms::PruneDocuments(int room, Room& state) {
    const auto now = std::chrono::steady_clock::now();
    std::uint64_t total = 0;
    for (const StoredFile& document : state.documents)
        total += document.size;
    while (!state.documents.empty() &&
           (total > options_.files.documentBytesPerRoom ||
            now - state.documents.front().stored > options_.files.documentLifetime)) {
        const StoredFile& oldest = state.documents.front();
        RemoveQuietly(RoomFolder(room) / "documents" /
                      (oldest.name + std::string(kArchiveExtension)));
        total -= oldest.size;
        state.documents.pop_front();
    }
    ScheduleExpiry();
}

// Only each room's front document can be the first to expire, since documents are kept in the
// order they were stored.
void FileRooms::ScheduleExpiry() {
    std::optional<std::chrono::steady_clock::time_point> next;
    for (const Room& state : rooms_) {
        if (!state.documents.empty()) {
            const auto expires = state.documents.front().stored + options_.files.documentLifetime;
            next = next ? std::min(*next, expires) : expires;
        }
    }
    if (!next) {
        expiry_.stop();
        return;
    }
    // Rounded up, so the timer does not fire before the document is due.
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(*next - std::chrono::steady_clock::now());
    // At least a millisecond: a document expiring now goes on the next pass.
    expiry_.start(std::max(wait, std::chrono::milliseconds(1)));
}

// --- Downloads

void FileRooms::AcceptDownload(QTcpSocket* socket, int room,
                               const std::optional<SessionBinding>& binding) {
    // Counts are taken before the new transfer joins the list, so it is not among them.
    auto owned = std::make_unique<Transfer>(socket, room, Transfer::Kind::Download);
    Transfer& download = *owned;
    if (binding)
        download.boundTo = binding->name;
    const auto downloads = [&](const auto& also) {
        return static_cast<std::size_t>(
            std::count_if(transfers_.begin(), transfers_.end(), [&](const auto& transfer) {
                return transfer->open && transfer->kind == Transfer::Kind::Download &&
                       transfer->room == room && also(*transfer);
            }));
    };
    // Plain downloads count per address, bound ones per user.
    const auto alike = [&](const Transfer& other) {
        return other.boundTo == download.boundTo &&
               (!download.boundTo.empty() || SameAddress(other.peer, download.peer));
    };
    // A plain download matches other unbound downloads from the same address; a bound one matches
    // others bound to the same user, whatever their address.
    const std::size_t fromHere = downloads(alike);
    const std::size_t waiting = downloads([](const Transfer& other) { return !other.served; });
    transfers_.push_back(std::move(owned));
    if (options_.files.folder.empty())
        return Close(download, QStringLiteral("this server shares no files"));
    const std::vector<RoomMember> members = text_.Members(room);
    // A bound connection counts 1 or 0 by its user's presence; a plain one relies on MembersAt
    // over the room's members and its address. Zero closes it.
    const std::size_t here = binding ? (IsMember(text_, room, binding->name) ? 1 : 0)
                                     : MembersAt(members, download.peer);
    if (here == 0)
        return Close(download,
                     binding ? QStringLiteral("the user of its session token is not in the room")
                             : QStringLiteral("no member of the room at this address"));
    // Two members at an address with downloadsSparePerAddress 1 allow three open downloads from
    // it, and a fourth is refused.
    if (fromHere >= here + static_cast<std::size_t>(options_.files.downloadsSparePerAddress))
        return Close(download, QStringLiteral("more downloads than members at this address"));
    const bool now = ServesNow(room, download.peer);
    // A download that would have to wait is refused when the waiting ones already number as many
    // as the room's members.
    if (!now && waiting >= members.size())
        return Close(download, QStringLiteral("more downloads waiting than members"));
    // Called for its effect: the room's stored names must be loaded before any name can be
    // matched.
    Loaded(room);

    connect(&download.silence, &QTimer::timeout, this,
            [this, &download] { Close(download, QStringLiteral("silent too long")); });
    connect(&download.deadline, &QTimer::timeout, this,
            [this, &download] { Close(download, QStringLiteral("not complete in time")); });
    // The whole wait counts towards the transfer time; silence only once it is served.
    download.deadline.start(options_.files.transferTime);
    connect(socket, &QTcpSocket::readyRead, this, [this, &download] { OnDownloadBytes(download); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, &download] { SendMore(download); });
    connect(socket, &QTcpSocket::disconnected, this,
            [this, &download] { Close(download, QStringLiteral("peer closed the connection")); });
    connect(socket, &QTcpSocket::errorOccurred, this,
            [this, &download](QAbstractSocket::SocketError error) {
                if (error != QAbstractSocket::RemoteHostClosedError && download.socket)
                    Close(download, download.socket->errorString());
            });
    if (now)
        Serve(download);
    else
        qInfo().noquote() << download.label << "waits its turn";
}

// Counts only open, served downloads of the room; a new one starts while both the room and the
// address are under their limits. With downloadsPerAddress 1 and one download served to an
// address, the next from it waits.
bool FileRooms::ServesNow(int room, const QHostAddress& peer) const {
    std::size_t inRoom = 0;
    std::size_t fromHere = 0;
    for (const auto& transfer : transfers_) {
        if (!transfer->open || !transfer->served || transfer->room != room ||
            transfer->kind != Transfer::Kind::Download)
            continue;
        ++inRoom;
        if (SameAddress(transfer->peer, peer))
            ++fromHere;
    }
    return inRoom < static_cast<std::size_t>(options_.files.downloadsPerRoom) &&
           fromHere < static_cast<std::size_t>(options_.files.downloadsPerAddress);
}

// Starting silence here and reading at once picks up a name the client sent while the download
// waited.
void FileRooms::Serve(Transfer& download) {
    download.served = true;
    download.silence.start(options_.files.downloadSilence);
    OnDownloadBytes(download);
}

// Goes through transfers_ in arrival order, so the downloads that have waited longest are served
// first while places remain.
void FileRooms::ServeWaiting(int room) {
    for (auto& transfer : transfers_) {
        if (transfer->open && !transfer->served && transfer->room == room &&
            transfer->kind == Transfer::Kind::Download && ServesNow(room, transfer->peer))
            Serve(*transfer);
    }
}

void FileRooms::OnDownloadBytes(Transfer& download) {
    // A waiting download's name stays in the kernel until its turn.
    if (!download.open || !download.served || !download.socket)
        return;
    // Once the file is chosen, anything more the client sends means nothing.
    if (download.file.isOpen()) {
        download.socket->readAll();
        return;
    }
    // Reads at most one byte beyond the longest name, so an overlong request is caught without
    // buffering it: with 5 bytes already asked, at most kMaxNameLength - 4 more are read.
    const QByteArray bytes =
        download.socket->read(static_cast<qint64>(kMaxNameLength + 1 - download.asked.size()));
    if (bytes.isEmpty())
        return;
    download.asked.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    download.silence.start(options_.files.downloadSilence);

    // The name is tried as it grows: as soon as the bytes so far equal a stored name, that archive
    // is sent, and no terminator is needed.
    if (const std::optional<fs::path> archive = ArchiveNamed(download.room, download.asked)) {
        download.file.setFileName(QString::fromStdString(archive->string()));
        if (!download.file.open(QIODevice::ReadOnly))
            return Close(download, QStringLiteral("cannot read ") + download.file.fileName());
        qInfo().noquote() << download.label << "sends" << QString::fromStdString(download.asked);
        SendMore(download);
        return;
    }
    const Room& state = rooms_[download.room];
    // More bytes may complete the name, as long as some stored name goes on like this.
    const auto continues = [&](const StoredFile& file) {
        return !file.name.empty() && file.name.starts_with(download.asked);
    };
    // Beyond the longest name, or with no stored name beginning this way, no further byte can
    // complete a match.
    if (download.asked.size() > kMaxNameLength ||
        (std::none_of(state.documents.begin(), state.documents.end(), continues) &&
         std::none_of(state.pictures.begin(), state.pictures.end(), continues)))
        Close(download, QStringLiteral("no such file"));
}

// Writes one chunk only once the socket's buffer is empty, so at most one chunk is queued, and
// bytesWritten calls again. An empty read marks the end and closes, logging the file position as
// the bytes sent.
void FileRooms::SendMore(Transfer& download) {
    if (!download.open || !download.socket || !download.file.isOpen() ||
        download.socket->bytesToWrite() > 0)
        return;
    download.silence.start(options_.files.downloadSilence);
    const QByteArray chunk = download.file.read(kDownloadChunk);
    if (chunk.isEmpty()) {
        Close(download, QStringLiteral("sent %1 bytes").arg(download.file.pos()));
        return;
    }
    download.socket->write(chunk);
}

// Prunes first, so a document that has aged out cannot be served.
std::optional<fs::path> FileRooms::ArchiveNamed(int room, const std::string& name) {
    Room& state = rooms_[room];
    PruneDocuments(room, state);
    const auto named = [&](const StoredFile& file) { return file.name == name; };
    const std::string fileName = name + std::string(kArchiveExtension);
    if (std::any_of(state.documents.begin(), state.documents.end(), named))
        return RoomFolder(room) / "documents" / fileName;
    // Empty picture slots have empty names, so an empty request must not match them.
    if (!name.empty() && std::any_of(state.pictures.begin(), state.pictures.end(), named))
        return RoomFolder(room) / "pictures" / fileName;
    return std::nullopt;
}

// --- Ends

void FileRooms::Close(Transfer& transfer, const QString& reason) {
    // The open flag lets only the first call act, so the first reason is the one logged.
    if (!transfer.open)
        return;
    transfer.open = false;
    transfer.deadline.stop();
    transfer.silence.stop();
    transfer.file.close();
    // An upload's unfinished part file is deleted; Store clears partial for a file it kept.
    if (!transfer.partial.empty())
        RemoveQuietly(std::exchange(transfer.partial, {}));
    qInfo().noquote() << transfer.label << "closed:" << reason;
    if (transfer.socket) {
        // This object's handlers are disconnected first, so no later signal reaches the transfer
        // once it is gone.
        QObject::disconnect(transfer.socket, nullptr, this, nullptr);
        CloseAfterQueuedBytes(transfer.socket);
    }
    // Its place goes to the next download waiting; not from here, which may be inside a loop
    // over the transfers.
    if (transfer.kind == Transfer::Kind::Download && transfer.served)
        QTimer::singleShot(0, this, [this, room = transfer.room] { ServeWaiting(room); });
    // The transfer may be on the stack of its own handlers.
    QTimer::singleShot(0, this, [this, target = &transfer] {
        transfers_.remove_if([target](const auto& t) { return t.get() == target; });
    });
}

// Closes every transfer, then clears the list at once; the removals Close queued later find
// nothing to remove.
void FileRooms::Shutdown() {
    for (auto& transfer : transfers_)
        Close(*transfer, QStringLiteral("server stops"));
    transfers_.clear();
    for (Room& state : rooms_) {
        state.granted.clear();
        state.deferred.clear();
    }
}

// Entries need nothing here: downloads check membership when they connect.
void FileRooms::MemberEntered(int, const RoomMember&) {}

// Drops the leaver's grants and deferred requests, replays the rest of the deferred queue, then
// closes the leaver's uploads and the downloads that depended on it.
void FileRooms::MemberLeft(int room, const RoomMember& member, std::size_t, bool expelled) {
    std::erase_if(rooms_[room].granted,
                  [&](const Granted& grant) { return grant.member.name == member.name; });
    std::erase_if(rooms_[room].deferred,
                  [&](const Deferred& deferred) { return deferred.member.name == member.name; });
    GrantDeferred(room);
    const std::vector<RoomMember> present = text_.Members(room);
    for (auto& transfer : transfers_) {
        if (transfer->room != room)
            continue;
        if (transfer->kind == Transfer::Kind::Upload && transfer->grant.member.name == member.name)
            Close(*transfer, QStringLiteral("its user left the room; discarded"));
        // A bound download ends with its user; a plain one names nobody: it ends with the last
        // member at its address.
        else if (transfer->kind == Transfer::Kind::Download && !transfer->boundTo.empty()) {
            if (transfer->boundTo == member.name)
                Close(*transfer, QStringLiteral("its user left the room"));
        } else if (transfer->kind == Transfer::Kind::Download &&
                   ClosesWithLeaver(member, expelled, present, {}, transfer->peer))
            Close(*transfer, QStringLiteral("no member of the room at this address any more"));
    }
}

} // namespace kestrel::server
