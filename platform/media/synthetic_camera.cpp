/*
 * Generates the synthetic camera's frames. Once Start runs, a timer calls CaptureNext about
 * kFramesPerSecond times a second. CaptureNext paints picture number next_, converts it with
 * ImageToFrame, emits frameCaptured and then advances the number. Each picture has seven colour
 * bars along the top, a white square that sweeps back and forth, and the picture number drawn as
 * six seven-segment digits. Construction writes the driver and parameter lines to the capture log.
 */
#include "platform/media/synthetic_camera.h"

#include "platform/media/video_frame.h"

#include <QPainter>
#include <array>

namespace kestrel::media {
namespace {

constexpr int kBarsHeight = 96;
constexpr int kSweepTop = 100, kSweepSize = 16, kSweepSpeed = 3;
constexpr int kCounterTop = 120, kCounterDigits = 6;
constexpr int kDigitWidth = 12, kDigitHeight = 20, kStroke = 3, kDigitGap = 4;

// Segments a to g of a seven-segment digit, bit 0 = a (top), clockwise, g in the middle.
constexpr std::array<int, 10> kSegments{0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};

// Drawn from rectangles, so the counter needs no font.
void DrawDigit(QPainter& painter, int left, int top, int digit) {
    // half places the middle segment. With h 20 and s 3 it is 8, so g covers rows 8 to 10, b
    // covers rows 0 to 10, c covers rows 8 to 19 and d covers rows 17 to 19.
    const int w = kDigitWidth, h = kDigitHeight, s = kStroke, half = (h - s) / 2;
    const std::array<QRect, 7> segments{QRect(left, top, w, s),                       // a
                                        QRect(left + w - s, top, s, half + s),        // b
                                        QRect(left + w - s, top + half, s, h - half), // c
                                        QRect(left, top + h - s, w, s),               // d
                                        QRect(left, top + half, s, h - half),         // e
                                        QRect(left, top, s, half + s),                // f
                                        QRect(left, top + half, w, s)};               // g
    for (int i = 0; i < 7; ++i) {
        // digit must be 0 to 9. Bit i lights segments[i], in the order a to g of the array above.
        if (kSegments[digit] & (1 << i))
            painter.fillRect(segments[i], Qt::white);
    }
}

} // namespace

const char* const SyntheticCameraDevice::kId = "synthetic";

SyntheticCameraDevice::SyntheticCameraDevice(CaptureLog log) : log_(std::move(log)) {
    log_.DriverLine(QStringLiteral("synthetic test picture"), QString::fromLatin1(qVersion()));
    log_.Write(QStringLiteral("\n Video parameters set properly"));
    timer_.setTimerType(Qt::PreciseTimer);
    // Integer division, so the interval is a whole number of milliseconds.
    timer_.setInterval(1000 / kFramesPerSecond);
    connect(&timer_, &QTimer::timeout, this, &SyntheticCameraDevice::CaptureNext);
}

// Cannot fail, and the error text is left untouched.
bool SyntheticCameraDevice::Start(QString*) {
    timer_.start();
    return true;
}

void SyntheticCameraDevice::Stop() {
    timer_.stop();
}

void SyntheticCameraDevice::CaptureNext() {
    emit frameCaptured(ImageToFrame(Picture(next_++)));
}

QImage SyntheticCameraDevice::Picture(int number) {
    static const std::array<QColor, 7> bars{Qt::white,   Qt::yellow, Qt::cyan, Qt::green,
                                            Qt::magenta, Qt::red,    Qt::blue};
    QImage picture(kFrameWidth, kFrameHeight, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    for (int i = 0; i < static_cast<int>(bars.size()); ++i) {
        // Each bar's right edge is the next bar's left edge, so the seven bars tile the full width
        // with no gaps. Integer division spreads any remainder across the bars.
        const int left = i * kFrameWidth / static_cast<int>(bars.size());
        const int right = (i + 1) * kFrameWidth / static_cast<int>(bars.size());
        painter.fillRect(left, 0, right - left, kBarsHeight, bars[i]);
    }
    // The square crosses the picture in about three seconds and comes back.
    const int travel = kFrameWidth - kSweepSize;
    // step runs from 0 to 2 * travel - 1, and the second half is mirrored. A step of travel + 5
    // puts the square at x = travel - 5 on its way back.
    const int step = (number * kSweepSpeed) % (2 * travel);
    const int x = step < travel ? step : 2 * travel - step;
    painter.fillRect(x, kSweepTop, kSweepSize, kSweepSize, Qt::white);

    // Six digits of 12 pixels plus five gaps of 4 pixels make 92 pixels, centred across the width.
    const int counterWidth = kCounterDigits * kDigitWidth + (kCounterDigits - 1) * kDigitGap;
    int value = number;
    // The digits are filled from the right, dividing by ten at each step. Leading zeros are drawn,
    // and only the last six digits show, so 1234567 appears as 234567.
    for (int i = kCounterDigits - 1; i >= 0; --i, value /= 10) {
        const int left = (kFrameWidth - counterWidth) / 2 + i * (kDigitWidth + kDigitGap);
        DrawDigit(painter, left, kCounterTop, value % 10);
    }
    return picture;
}

} // namespace kestrel::media
