// TCP ports of a server: fixed bases plus the room index, all shifted by a port offset so that
// tests and unprivileged users can run on high ports.
#pragma once

namespace kestrel {

enum class Channel { Text, Audio, Account, Video, Whiteboard, FileUpload, FileDownload };

constexpr int ChannelBasePort(Channel channel) {
    switch (channel) {
    case Channel::Text:
        return 700;
    case Channel::Audio:
        return 800;
    case Channel::Account:
        return 900;
    case Channel::Video:
        return 1000;
    case Channel::Whiteboard:
        return 1100;
    case Channel::FileUpload:
        return 1200;
    case Channel::FileDownload:
        return 1300;
    }
    return 0;
}

// The account channel has one port for the server; every other channel has one per room.
constexpr int PortFor(Channel channel, int room, int offset) {
    return ChannelBasePort(channel) + (channel == Channel::Account ? 0 : room) + offset;
}

// The largest offset that keeps every port of every room below 65536.
inline constexpr int kMaxPortOffset = 65535 - 1309;
// Kestrel peers find the TLS port of plain port P at P plus this shift unless told another.
inline constexpr int kDefaultTlsPortShift = 10000;

} // namespace kestrel
