/*
 * Lists the cameras and builds factories that make them on demand. Cameras reports each Qt
 * Multimedia video input and appends the synthetic camera last, so the list is never empty.
 * CameraById and SyntheticCamera return factories that keep the id and log folder and construct a
 * fresh CaptureLog on every call, so each camera made recreates its log.
 */
#include "platform/media/camera_port.h"

#include "platform/media/synthetic_camera.h"
#include "platform/media/system_camera.h"

#include <QMediaDevices>

namespace kestrel::media {

std::vector<CameraInfo> Cameras() {
    std::vector<CameraInfo> cameras;
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        cameras.push_back({device.id(), device.description()});
    cameras.push_back({SyntheticCameraDevice::kId, QStringLiteral("合成测试画面")});
    return cameras;
}

CameraFactory CameraById(QByteArray id, std::filesystem::path logFolder) {
    if (id == SyntheticCameraDevice::kId)
        return SyntheticCamera(std::move(logFolder));
    // Looked up when the camera is made: cameras come and go while the program runs. A
    // remembered camera that is gone gives way to the default one.
    return [id = std::move(id), logFolder = std::move(logFolder)]() -> std::unique_ptr<Camera> {
        const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
        if (devices.isEmpty())
            return std::make_unique<SyntheticCameraDevice>(CaptureLog(logFolder));
        // The default input is the starting choice. A matching id replaces it, and the last match
        // wins if ids repeat. A null default falls back to the first listed device.
        QCameraDevice chosen = QMediaDevices::defaultVideoInput();
        for (const QCameraDevice& device : devices) {
            if (device.id() == id)
                chosen = device;
        }
        if (chosen.isNull())
            chosen = devices.front();
        return std::make_unique<SystemCamera>(chosen, CaptureLog(logFolder));
    };
}

CameraFactory SyntheticCamera(std::filesystem::path logFolder) {
    return [logFolder = std::move(logFolder)] {
        return std::make_unique<SyntheticCameraDevice>(CaptureLog(logFolder));
    };
}

} // namespace kestrel::media
