// The devices and codecs a room's voice and video use, chosen by the client from its settings
// and options (real devices, the synthetic camera, WAV files) and by tests (fakes).
#pragma once

#include "platform/media/audio_port.h"
#include "platform/media/camera_port.h"
#include "platform/media/video_codec.h"

#include <QByteArray>
#include <QImage>
#include <functional>
#include <memory>

namespace kestrel {

struct MediaDevices {
    // Called on the recorder's and the player's threads: each device lives on one.
    media::AudioInputFactory microphone;
    media::AudioOutputFactory speaker;
    // Called on the room's thread; an empty factory or a null camera means there is none.
    media::CameraFactory camera;
    std::function<std::unique_ptr<media::VideoEncoder>()> encoder;
    std::function<std::unique_ptr<media::VideoDecoder>()> decoder;
    std::function<std::unique_ptr<media::PictureSplitter>()> splitter;
    // A captured frame as the local area shows it.
    std::function<QImage(const QByteArray& frame)> frameToImage;
};

} // namespace kestrel
