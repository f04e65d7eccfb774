/*
 * Connects the media buttons and the two video widgets to the Media engine. Engine signals move
 * pictures into the widgets and update the talk button's tip and the mute and hide-video boxes.
 * Button clicks call the engine and then resync those boxes with ShowChannels, so the boxes show
 * channel state rather than the last click.
 */
#include "gui/media/media_view.h"

#include "engine/media/media.h"
#include "gui/media/video_widget.h"
#include "net/gbk_qt.h"

#include <QAbstractButton>
#include <QToolTip>

namespace kestrel {

MediaView::MediaView(const MediaControls& controls, Media& media, QObject* parent)
    : QObject(parent), controls_(controls), media_(media), talkTip_(controls.talk->toolTip()) {
    // Enabled is read only once, here; the buttons keep that state for the life of this view.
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
    connect(&media_, &Media::holderChanged, this, &MediaView::ShowHolder);
    connect(&media_, &Media::floorHeldByOther, this, &MediaView::ShowFloorHeld);
    connect(&media_, &Media::audioConnectedChanged, this, &MediaView::ShowChannels);
    // This is the second slot on videoConnectedChanged; both it and the clearing slot above run.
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
    // The click's checked state goes to the engine, but ShowChannels right after may set the box
    // back if the channel did not change.
    bind(controls_.mute, [this](bool checked) { media_.MuteClicked(checked); });
    bind(controls_.hideVideo, [this](bool checked) { media_.HideVideoClicked(checked); });
}

void MediaView::ShowHolder(const std::string& holder) {
    // An empty holder means nobody holds the floor, and the tip goes back to the saved one.
    controls_.talk->setToolTip(
        holder.empty() ? talkTip_ : talkTip_ + u'\n' + tr("%1 正在发言").arg(FromGbk(holder)));
}

void MediaView::ShowFloorHeld(const std::string& holder) {
    QAbstractButton* talk = controls_.talk;
    const QString text = tr("%1 正在发言。等他说完，再点“开语音”。").arg(FromGbk(holder));
    // The tip appears just below the button's bottom-left corner, mapped to screen coordinates.
    QToolTip::showText(talk->mapToGlobal(QPoint(0, talk->height())), text, talk);
}

void MediaView::ShowChannels() {
    // A box is checked when its channel is down: with no audio connected, mute shows checked.
    controls_.mute->setChecked(!media_.AudioConnected());
    controls_.hideVideo->setChecked(!media_.VideoConnected());
}

} // namespace kestrel
