// The synthetic camera: colour bars, a square sweeping to and fro and a frame counter, so a
// viewer sees at once that pictures arrive, in order, upright and in the right colours.
#pragma once

#include "platform/media/camera_port.h"
#include "platform/media/capture_log.h"

#include <QImage>
#include <QTimer>

namespace kestrel::media {

class SyntheticCameraDevice final : public Camera {
    Q_OBJECT
public:
    static constexpr int kFramesPerSecond = 20;
    static const char* const kId;

    explicit SyntheticCameraDevice(CaptureLog log);
    bool Start(QString* error) override;
    void Stop() override;

    // The upright picture numbered `number`.
    static QImage Picture(int number);

private:
    void CaptureNext();

    CaptureLog log_;
    QTimer timer_;
    int next_ = 0;
};

} // namespace kestrel::media
