// A camera of the machine through Qt Multimedia, each picture scaled to a frame.
#pragma once

#include "platform/media/camera_port.h"
#include "platform/media/capture_log.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QVideoSink>

namespace kestrel::media {

class SystemCamera final : public Camera {
    Q_OBJECT
public:
    SystemCamera(const QCameraDevice& device, CaptureLog log);
    bool Start(QString* error) override;
    void Stop() override;

private:
    void OnFrame(const QVideoFrame& frame);

    CaptureLog log_;
    QCamera camera_;
    QMediaCaptureSession session_;
    QVideoSink sink_;
};

} // namespace kestrel::media
