// A room whose whiteboard window is open on a loopback peer that stands in for the server's
// whiteboard port: it decodes what the client sends and sends records back. The room's picture
// folder holds small pictures of known colours and sizes.
#pragma once

#include "engine/whiteboard/whiteboard.h"
#include "gui/whiteboard/drawing_widget.h"
#include "gui/whiteboard/whiteboard_window.h"
#include "gui/widgets/picture_button.h"
#include "protocol/core/ports.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/room_fixture.h"
#include "tests/support/session_fakes.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <memory>

namespace kestrel {

inline bool operator==(const BoardSlot& a, const BoardSlot& b) {
    return a.kind == b.kind && a.x == b.x && a.y == b.y && a.cx == b.cx && a.cy == b.cy;
}

inline std::ostream& operator<<(std::ostream& out, const BoardSlot& slot) {
    return out << "{kind " << slot.kind << ", " << slot.x << ", " << slot.y << ", " << slot.cx
               << ", " << slot.cy << "}";
}

} // namespace kestrel

namespace kestrel::test {

inline constexpr int kBoardRoom = 3;
inline constexpr QRgb kBlue = qRgb(0, 0, 255);
inline constexpr QRgb kWhite = qRgb(255, 255, 255);

// Picture N of the room folder: its colour and own size.
struct SamplePicture {
    int number;
    QRgb colour;
    QSize size;
};
inline constexpr SamplePicture kRoomPictures[] = {
    {1, qRgb(200, 30, 30), {24, 16}},
    {2, qRgb(30, 160, 60), {40, 30}},
};
inline constexpr SamplePicture kChessPictures[] = {{1, qRgb(20, 20, 20), {32, 32}}};
inline constexpr QRgb kChessBoardColour = qRgb(240, 212, 156);

inline void WritePicture(const std::filesystem::path& file, QRgb colour, QSize size) {
    std::filesystem::create_directories(file.parent_path());
    QImage image(size, QImage::Format_RGB888);
    image.fill(colour);
    image.save(QString::fromStdString(file.string()), "BMP");
}

// A record as the holder's client sends it: every slot untouched (cx = cy = 0) unless set.
inline CBaibanMsg BoardRecord(std::string_view type = board::kEdit) {
    CBaibanMsg record;
    record.type = std::string(type);
    return record;
}

inline void SetSlot(CBaibanMsg& record, int slot, BoardSlot values, std::string text = {}) {
    record.records[static_cast<std::size_t>(slot)] = values;
    record.texts[static_cast<std::size_t>(slot)] = std::move(text);
}

class BoardTest : public RoomTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.Listen());
        state.roomIndex = kBoardRoom;
        state.serverAddress = "127.0.0.1";
        state.portOffset = OffsetFor(Channel::Whiteboard, kBoardRoom, peer.port());
        for (const SamplePicture& picture : kRoomPictures)
            WritePicture(folder.root() / "images" / "03" /
                             (std::to_string(picture.number) + ".bmp"),
                         picture.colour, picture.size);
        for (const SamplePicture& picture : kChessPictures)
            WritePicture(folder.root() / "images" / "zhongguoxiangqi" /
                             (std::to_string(picture.number) + ".bmp"),
                         picture.colour, picture.size);
        WritePicture(folder.root() / "images" / "face" / "zhongguoxiangqi.bmp", kChessBoardColour,
                     {372, 400});
        board().SetDataRoot(folder.root());
        window = std::make_unique<WhiteboardWindow>(board());
        window->show();
        QApplication::setActiveWindow(window.get());
        board().OpenWindow();
        ASSERT_TRUE(peer.WaitForRecords(1)); // the join record
    }

    Whiteboard& board() { return room.whiteboard(); }
    DrawingWidget* drawing() const { return window->drawing(); }
    QWidget* view() const { return window->drawing()->viewport(); }

    // The server hands this client the right.
    void GrantRight() { board().RightCommand('d', "me", 3); }

    void Press(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(view(), button, {}, at);
    }
    void MoveTo(QPoint at, Qt::MouseButtons held = Qt::LeftButton) {
        QMouseEvent event(QEvent::MouseMove, at, view()->mapToGlobal(at), Qt::NoButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(view(), &event);
    }
    void Release(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseRelease(view(), button, {}, at);
    }
    void Click(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        Press(at, button);
        Release(at, button);
    }
    void Drag(QPoint from, QPoint to) {
        Press(from);
        MoveTo((from + to) / 2);
        MoveTo(to);
        Release(to);
    }
    void ClickTool(int id) { window->button(id)->click(); }

    // The view as it paints now, in viewport pixels.
    QImage Shot() const { return view()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    static QRgb At(const QImage& image, QPoint at) { return image.pixel(at); }

    // The slot's fields as the record that goes out holds them.
    BoardSlot Outgoing(int slot) {
        return room.whiteboard().outgoing().records[static_cast<std::size_t>(slot)];
    }

    testing::DataFolder folder;
    FakeServer<CBaibanMsg> peer;
    std::unique_ptr<WhiteboardWindow> window;
};

} // namespace kestrel::test
