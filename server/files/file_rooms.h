// Files shared in the ten rooms: the go-ahead for an upload, the upload itself on the room's
// upload port, the documents and the 20 room pictures kept for download, the announcement of a
// new file to the room, downloads on the room's download port and the picture list.
//
// Every name on disk is chosen here; what a client sends is only ever compared with those names.
// A room's files live in <folder>/<room>/: "pictures/" holds one archive per picture, named as
// it is announced (a 12-character prefix and the number in two digits) plus ".zip", and
// survives a restart; "documents/" and "incoming/" are emptied when the room is first used.
#pragma once

#include "protocol/core/msg.h"
#include "protocol/core/room_table.h"
#include "protocol/files/file_names.h"
#include "server/core/server_options.h"
#include "server/core/text_rooms.h"
#include "server/whiteboard/board_rooms.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <array>
#include <chrono>
#include <deque>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>

class QTcpSocket;

namespace kestrel::server {

class FileRooms : public QObject, public RoomObserver {
public:
    FileRooms(TextRooms& text, const BoardRooms& boards, const ServerOptions& options);
    ~FileRooms() override;

    // A new connection on room `room`'s upload or download port; on the TLS port it belongs to
    // the login of its session token.
    void AcceptUpload(QTcpSocket* socket, int room, const std::optional<SessionBinding>& binding);
    void AcceptDownload(QTcpSocket* socket, int room, const std::optional<SessionBinding>& binding);
    // Every transfer is closed; uploads not complete are discarded.
    void Shutdown();

    // RoomObserver
    void MemberEntered(int room, const RoomMember& member) override;
    void MemberLeft(int room, const RoomMember& member, std::size_t remaining,
                    bool expelled) override;
    bool CommandReceived(int room, const RoomMember& sender, char command,
                         const CMsg& record) override;

private:
    struct Transfer;
    // An upload the server agreed to; its connection has not come yet.
    struct Granted {
        RoomMember member;
        files::FileToken token;
        std::uint64_t size = 0;
        QElapsedTimer since;
    };
    struct StoredFile {
        std::string name; // as announced; the file is <name>.zip
        std::uint64_t size = 0;
        std::chrono::steady_clock::time_point stored;
    };
    // An upload asked for while another go-ahead waits at the same address.
    struct Deferred {
        RoomMember member;
        CMsg record;
    };
    struct Room {
        bool loaded = false;
        std::deque<Granted> granted;
        std::deque<Deferred> deferred;    // oldest first
        std::deque<StoredFile> documents; // oldest first
        std::array<StoredFile, files::kRoomPictureCount> pictures;
    };

    std::filesystem::path RoomFolder(int room) const;
    // The room's state, its folders prepared and its pictures found on first use.
    Room& Loaded(int room);
    void LoadPictures(int room, Room& state);
    std::string NewName(const files::FileToken& token) const;

    void GrantUpload(int room, const RoomMember& sender, const CMsg& record);
    void AnswerPictureList(int room, const RoomMember& sender);
    int UploadsOf(int room, const std::string& name) const;
    int UploadsIn(int room) const;
    void DropExpiredGrants(Room& state);
    // Go-aheads deferred for an address that no longer has one waiting.
    void GrantDeferred(int room);
    // Expired go-aheads are dropped, and what waited for them granted, when they expire.
    void ScheduleGrantExpiry();

    void OnUploadBytes(Transfer& upload);
    void FinishUpload(Transfer& upload);
    void Store(Transfer& upload);
    void PruneDocuments(int room, Room& state);
    // The timer wakes when the next document expires.
    void ScheduleExpiry();

    // Whether the room serves one more download from `peer` now.
    bool ServesNow(int room, const QHostAddress& peer) const;
    void Serve(Transfer& download);
    // Downloads that waited their turn start, in the order they came.
    void ServeWaiting(int room);
    void OnDownloadBytes(Transfer& download);
    void SendMore(Transfer& download);
    // Where the stored file of that exact name is; expired documents are gone first.
    std::optional<std::filesystem::path> ArchiveNamed(int room, const std::string& name);

    void Close(Transfer& transfer, const QString& reason);

    TextRooms& text_;
    const BoardRooms& boards_;
    const ServerOptions& options_;
    std::list<std::unique_ptr<Transfer>> transfers_;
    std::array<Room, kRoomCount> rooms_;
    QTimer expiry_;
    QTimer grantExpiry_;
};

} // namespace kestrel::server
