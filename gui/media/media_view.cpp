#include "gui/media/media_view.h"

#include "engine/media/media.h"
#include "gui/media/video_widget.h"

#include <QAbstractButton>

namespace kestrel {

MediaView::MediaView(const MediaControls& controls, Media& media, QObject* parent)
    : QObject(parent), controls_(controls), media_(media) {
    for (QAbstractButton* control : {controls_.talk, controls_.stopTalk, controls_.startVideo,
                                     controls_.stopVideo, controls_.mute, controls_.hideVideo})
        control->setEnabled(media_.Enabled());

    connect(&media_, &Media::localPicture, controls_.localVideo, &VideoWidget::ShowPicture);
    connect(&media_, &Media::remotePicture, controls_.remoteVideo, &VideoWidget::ShowPicture);
    // No picture comes while the video channel is down: the last one would stand there frozen.
    connect(&media_, &Media::videoConnectedChanged, this, [this](bool connected) {
        if (!connected)
            controls_.remoteVideo->ShowPicture({});
    });
    connect(&media_, &Media::audioConnectedChanged, this, &MediaView::ShowChannels);
    connect(&media_, &Media::videoConnectedChanged, this, &MediaView::ShowChannels);

    // After each control the boxes show the channels as the engine left them.
    const auto bind = [this](QAbstractButton* control, auto action) {
        connect(control, &QAbstractButton::clicked, this, [this, action](bool checked) {
            action(checked);
            ShowChannels();
        });
    };
    bind(controls_.talk, [this](bool) { media_.Talk(); });
    bind(controls_.stopTalk, [this](bool) { media_.StopTalking(); });
    bind(controls_.startVideo, [this](bool) { media_.StartVideo(); });
    bind(controls_.stopVideo, [this](bool) { media_.StopVideo(); });
    bind(controls_.mute, [this](bool checked) { media_.MuteClicked(checked); });
    bind(controls_.hideVideo, [this](bool checked) { media_.HideVideoClicked(checked); });
}

void MediaView::ShowChannels() {
    controls_.mute->setChecked(!media_.AudioConnected());
    controls_.hideVideo->setChecked(!media_.VideoConnected());
}

} // namespace kestrel
