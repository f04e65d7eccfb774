// Joins the main window's voice and video controls to the room's media: the two picture areas,
// the buttons 1024, 1025, 1071 and 1072, and the mute and hide-video boxes, which always show
// whether their channel is down.
#pragma once

#include <QObject>

class QAbstractButton;

namespace kestrel {

class Media;
class VideoWidget;

struct MediaControls {
    VideoWidget* localVideo;
    VideoWidget* remoteVideo;
    QAbstractButton* talk;       // 1024
    QAbstractButton* stopTalk;   // 1025
    QAbstractButton* startVideo; // 1071
    QAbstractButton* stopVideo;  // 1072
    QAbstractButton* mute;       // 1082
    QAbstractButton* hideVideo;  // 1083
};

class MediaView : public QObject {
    Q_OBJECT
public:
    // The controls are enabled while the room has voice and video.
    MediaView(const MediaControls& controls, Media& media, QObject* parent = nullptr);

private:
    void ShowChannels();

    MediaControls controls_;
    Media& media_;
};

} // namespace kestrel
