// Cameras: a real one through Qt Multimedia, converted to frames, or the synthetic camera (a
// moving, recognisable test picture with a frame counter) chosen by a setting or option and
// used when the machine has no camera.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace kestrel::media {

class Camera : public QObject {
    Q_OBJECT
public:
    // Starts streaming; false (with the reason) when the camera cannot start.
    virtual bool Start(QString* error) = 0;
    virtual void Stop() = 0;

signals:
    // One frame (see video_frame.h), on the owner's thread.
    void frameCaptured(QByteArray frame);
};

struct CameraInfo {
    QByteArray id; // "synthetic" for the synthetic camera
    QString description;
};

// The machine's cameras followed by the synthetic one.
std::vector<CameraInfo> Cameras();

using CameraFactory = std::function<std::unique_ptr<Camera>()>;
// The camera with `id`; the synthetic camera for "synthetic" or when no camera exists, the
// default camera when `id` names none of the machine's. Each camera made recreates
// "videocapture.log" in `logFolder` (the data root); with no folder there is no log.
CameraFactory CameraById(QByteArray id, std::filesystem::path logFolder = {});
CameraFactory SyntheticCamera(std::filesystem::path logFolder = {});

} // namespace kestrel::media
