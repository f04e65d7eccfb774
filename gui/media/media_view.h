// Joins the main window's voice and video controls to the room's media: the two picture areas,
// the buttons 1024, 1025, 1071 and 1072, and the mute and hide-video boxes, which always show
// whether their channel is down. While another user holds the voice floor the talk button's tip
// names the holder, and asking to talk then shows that tip at once.
#pragma once

#include <QObject>
#include <QString>
#include <string>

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
    void ShowHolder(const std::string& holder);
    void ShowFloorHeld(const std::string& holder);

    MediaControls controls_;
    Media& media_;
    QString talkTip_;
};

} // namespace kestrel
