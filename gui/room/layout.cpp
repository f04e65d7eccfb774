/*
 * Turns the main window's dialog-unit places into pixels and adjusts them. MulDiv rounds each
 * conversion, and DialogUnits holds the bases taken from a font. The helpers anchor places to a
 * larger window, line up the title buttons, lay out the video areas at fixed pixel sizes and keep
 * the chat display clear of them.
 */
#include "gui/room/layout.h"

#include <QFontMetrics>
#include <QStringList>
#include <algorithm>
#include <stdexcept>

namespace kestrel::layout {

namespace {
constexpr int kCellHeight = 16;

// Rounded a * b / c, as the window system converts dialog units.
int MulDiv(int a, int b, int c) {
    // Adding half the divisor rounds to the nearest value: with b = 8 and c = 4, a = 102 gives
    // (816 + 2) / 4 = 204.
    return (a * b + c / 2) / c;
}
} // namespace

const Place& PlaceOf(Control id) {
    const auto it = std::find_if(kMainWindowPlaces.begin(), kMainWindowPlaces.end(),
                                 [id](const Place& place) { return place.id == id; });
    // Only ids listed in kMainWindowPlaces are found; any other id throws.
    if (it == kMainWindowPlaces.end())
        throw std::out_of_range("no such control");
    return *it;
}

Anchoring AnchoringOf(const Place& place) {
    const auto follow = [](int start, int length, int line) {
        // A control that ends on the line or before it keeps to the start, and one that starts on
        // the line counts as past it. The chat display, at x 102 and 205 wide, crosses 190 and
        // grows, while the send button at x 262 follows the right edge.
        if (start + length <= line)
            return Follow::Start;
        return start >= line ? Follow::End : Follow::Both;
    };
    return {follow(place.x, place.width, kGrowColumn), follow(place.y, place.height, kGrowRow)};
}

QRect Anchored(const QRect& designed, Anchoring anchoring, const QSize& growth) {
    QRect rect = designed;
    switch (anchoring.horizontal) {
    case Follow::Start:
        break;
    case Follow::End:
        rect.translate(growth.width(), 0);
        break;
    case Follow::Both:
        rect.setWidth(rect.width() + growth.width());
        break;
    }
    switch (anchoring.vertical) {
    case Follow::Start:
        break;
    case Follow::End:
        rect.translate(0, growth.height());
        break;
    case Follow::Both:
        rect.setHeight(rect.height() + growth.height());
        break;
    }
    return rect;
}

QRect TitleButtonAt(std::size_t index, const QRect& designedClose) {
    // The close button, last in kTitleButtons, gets fromEnd 0. With a designed close button at x
    // 750 and 22 wide, right is 772, so close starts at 748 and settings at 772 − 24 − 4 × 27 =
    // 640.
    const int fromEnd = static_cast<int>(kTitleButtons.size() - 1 - index);
    const int right = designedClose.x() + designedClose.width();
    const int left =
        right - kTitleButtonSize.width() - fromEnd * (kTitleButtonSize.width() + kTitleButtonGap);
    // A designed row 16 high at y 8 puts the 20-pixel buttons at y 6.
    const int top = designedClose.y() + (designedClose.height() - kTitleButtonSize.height()) / 2;
    return {QPoint(left, top), kTitleButtonSize};
}

VideoArea VideoAreaAt(const QRect& designedGroup) {
    const QPoint picture = designedGroup.topLeft();
    return {picture, QRect(picture + QPoint(-4, -4), QSize(185, 153)),
            QRect(picture + QPoint(-4, -13), QSize(185, 164))};
}

QRect ChatDisplayBeside(const QRect& designedChat, const VideoArea& remote,
                        const VideoArea& local) {
    constexpr int kGap = 2;
    QRect chat = designedChat;
    // QRect::right() is the last column inside the rect, so + 1 is the first column past it, then
    // kGap more; setLeft moves only the left edge, which narrows the display.
    const int clear = std::max(remote.group.right(), local.group.right()) + 1 + kGap;
    chat.setLeft(std::max(chat.left(), clear));
    return chat;
}

QFont DialogFont() {
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    int pixels = kCellHeight;
    font.setPixelSize(pixels);
    // Stops at 8 pixels even if the line is still taller than the cell.
    while (pixels > 8 && QFontMetrics(font).height() > kCellHeight)
        font.setPixelSize(--pixels);
    return font;
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int alphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average letter width, halved with rounding: an alphabet 416 pixels wide gives (16 + 1) /
    // 2 = 8.
    baseX_ = (alphabet / 26 + 1) / 2;
    baseY_ = metrics.height();
}

QRect DialogUnits::ToPixels(const Place& place) const {
    return {MulDiv(place.x, baseX_, 4), MulDiv(place.y, baseY_, 8), MulDiv(place.width, baseX_, 4),
            MulDiv(place.height, baseY_, 8)};
}

QSize DialogUnits::ToPixels(int width, int height) const {
    return {MulDiv(width, baseX_, 4), MulDiv(height, baseY_, 8)};
}

} // namespace kestrel::layout
