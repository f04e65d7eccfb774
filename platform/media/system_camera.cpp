/*
 * Feeds pictures from a machine camera into the video channel through Qt Multimedia. The
 * constructor picks the camera format closest to the frame size, routes the capture session into a
 * video sink, and hooks camera errors to the capture log. Each picture the sink reports is
 * converted to a frame and emitted through frameCaptured. Start and Stop only start and stop the
 * camera.
 */
#include "platform/media/system_camera.h"

#include "platform/media/video_frame.h"

#include <QVideoFrame>

namespace kestrel::media {
namespace {

// The format that needs the least scaling: the frame size itself, else the smallest that covers
// it, else the largest there is.
std::optional<QCameraFormat> ClosestFormat(const QList<QCameraFormat>& formats) {
    const auto area = [](const QCameraFormat& f) {
        return f.resolution().width() * f.resolution().height();
    };
    const auto covers = [](const QCameraFormat& f) {
        return f.resolution().width() >= kFrameWidth && f.resolution().height() >= kFrameHeight;
    };
    std::optional<QCameraFormat> best;
    // With a 176 x 144 frame, from 160 x 120, 320 x 240 and 640 x 480 the choice is 320 x 240, the
    // smallest that covers. From 160 x 120 and 128 x 96 it is 160 x 120, the largest. An empty
    // list gives nothing.
    for (const QCameraFormat& format : formats) {
        if (!best || (covers(format) && (!covers(*best) || area(format) < area(*best))) ||
            (!covers(format) && !covers(*best) && area(format) > area(*best)))
            best = format;
    }
    return best;
}

} // namespace

SystemCamera::SystemCamera(const QCameraDevice& device, CaptureLog log)
    : log_(std::move(log)), camera_(device) {
    log_.DriverLine(device.description(), QString::fromLatin1(qVersion()));
    if (const std::optional<QCameraFormat> format = ClosestFormat(device.videoFormats())) {
        camera_.setCameraFormat(*format);
        // The line is written only on an exact size match; a covering format leaves the scaling to
        // ImageToFrame.
        if (format->resolution() == QSize(kFrameWidth, kFrameHeight))
            log_.Write(QStringLiteral("\n Video parameters set properly"));
    }
    session_.setCamera(&camera_);
    session_.setVideoSink(&sink_);
    connect(&sink_, &QVideoSink::videoFrameChanged, this, &SystemCamera::OnFrame);
    connect(&camera_, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
        log_.Write(QStringLiteral("\n Failed to capture Sequence .. ") + text);
    });
}

bool SystemCamera::Start(QString* error) {
    camera_.start();
    // Only an error already set right after start() is reported here; later errors reach only the
    // log through the errorOccurred handler.
    if (camera_.error() == QCamera::NoError)
        return true;
    if (error)
        *error = camera_.errorString();
    return false;
}

void SystemCamera::Stop() {
    camera_.stop();
}

void SystemCamera::OnFrame(const QVideoFrame& frame) {
    const QByteArray captured = ImageToFrame(frame.toImage());
    // A null image converts to an empty array, so pictures that could not be turned into a full
    // frame are dropped rather than emitted.
    if (captured.size() == kFrameBytes)
        emit frameCaptured(captured);
}

} // namespace kestrel::media
