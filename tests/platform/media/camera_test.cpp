/*
 * Checks the camera layer. SyntheticCamera produces moving colour-bar frames of kFrameBytes each
 * and writes a log, Cameras lists the devices with the synthetic one last, and CameraById chooses
 * a camera from an id. Both SyntheticCamera and CameraById return a factory that is called to get
 * the camera. Capture starts a camera, collects the frameCaptured payloads and then stops it.
 */
#include "platform/media/camera_port.h"
#include "platform/media/video_frame.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrel::media {
namespace {

// Frames from a started camera, waited for with a deadline.
std::vector<QByteArray> Capture(Camera& camera, int count) {
    // The spy is attached before Start, so that no early frame is missed.
    QSignalSpy spy(&camera, &Camera::frameCaptured);
    QString error;
    EXPECT_TRUE(camera.Start(&error)) << error.toStdString();
    // Waits up to 5 seconds for each frame; a timeout ends the loop with fewer frames, which the
    // callers' size checks catch.
    while (spy.count() < count && spy.wait(5000)) {
    }
    camera.Stop();
    std::vector<QByteArray> frames;
    for (const QList<QVariant>& arguments : spy)
        frames.push_back(arguments.at(0).toByteArray());
    return frames;
}

TEST(SyntheticCamera, DeliversWholeFramesThatMove) {
    QTemporaryDir root;
    const std::unique_ptr<Camera> camera = SyntheticCamera(root.path().toStdString())();
    ASSERT_TRUE(camera);
    const std::vector<QByteArray> frames = Capture(*camera, 3);
    // More frames than requested may arrive before Stop, so the check is for at least three.
    ASSERT_GE(frames.size(), 3u);
    for (const QByteArray& frame : frames)
        EXPECT_EQ(frame.size(), kFrameBytes);
    EXPECT_NE(frames[0], frames[1]);
    EXPECT_NE(frames[1], frames[2]);

    // Upright colour bars: white at the top-left, blue at the top-right.
    const QImage first = FrameToImage(frames[0]);
    EXPECT_EQ(first.pixel(2, 2), qRgb(255, 255, 255));
    EXPECT_EQ(first.pixel(kFrameWidth - 3, 2), qRgb(0, 0, 255));

    QFile log(root.filePath("videocapture.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("\n Video parameters set properly"));
}

TEST(SyntheticCamera, StopsWhenStopped) {
    const std::unique_ptr<Camera> camera = SyntheticCamera()();
    Capture(*camera, 1);
    // A spy attached after Stop must see no frame within 300 ms.
    QSignalSpy spy(camera.get(), &Camera::frameCaptured);
    EXPECT_FALSE(spy.wait(300));
}

TEST(Cameras, SyntheticCameraIsListedLastAndChosenByItsId) {
    const std::vector<CameraInfo> cameras = Cameras();
    ASSERT_FALSE(cameras.empty());
    EXPECT_EQ(cameras.back().id, "synthetic");
    EXPECT_FALSE(cameras.back().description.isEmpty());
    const std::unique_ptr<Camera> camera = CameraById("synthetic")();
    ASSERT_TRUE(camera);
    EXPECT_FALSE(Capture(*camera, 1).empty());
}

TEST(Cameras, UnknownCameraGivesAWorkingOne) {
    // Without cameras (as on build machines) this is the synthetic one, else the default.
    const std::unique_ptr<Camera> camera = CameraById("no such camera")();
    ASSERT_TRUE(camera);
    // Only when the synthetic camera is the sole entry is the fallback known to be that camera, so
    // capture is checked just in that case.
    if (Cameras().size() == 1) {
        EXPECT_FALSE(Capture(*camera, 1).empty());
    }
}

} // namespace
} // namespace kestrel::media
