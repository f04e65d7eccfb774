// "个人设置": pick the window's skin (previewed at once), switch translucency, and choose the
// microphone, speaker and camera and low-latency voice, the interface language, and whether
// received documents open by themselves.
#pragma once

#include "engine/media/media_settings.h"
#include "engine/room/skins.h"
#include "gui/core/ui_language.h"

#include <QDialog>
#include <filesystem>
#include <optional>

class QCheckBox;
class QComboBox;

namespace kestrel {

class PersonalSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // Reads `infIni` now; lists its skins and selects the one whose code is `currentCode`.
    PersonalSettingsDialog(std::filesystem::path infIni, const std::string& currentCode,
                           const MediaDeviceLists& devices, QWidget* parent = nullptr);

    QComboBox* skinList() const { return skinList_; }
    QCheckBox* translucentBox() const { return translucent_; }
    QComboBox* inputList() const { return inputs_; }
    QComboBox* outputList() const { return outputs_; }
    QComboBox* cameraList() const { return cameras_; }
    QCheckBox* lowLatencyBox() const { return lowLatency_; }
    QComboBox* languageList() const { return language_; }
    QCheckBox* autoOpenBox() const { return autoOpen_; }
    UiLanguage chosenLanguage() const;
    // After OK: the code of the chosen skin; nullopt when no skin was selected.
    const std::optional<std::string>& chosenCode() const { return chosenCode_; }
    // The devices as the lists show them, and as inf.ini held them when the dialog opened.
    MediaSettings chosenMedia() const;
    const MediaSettings& savedMedia() const { return savedMedia_; }

    void accept() override;

signals:
    // A skin was selected in the list: show it now.
    void previewRequested(const std::string& code);

private:
    // The first skin of the selected entry's name; nullptr when nothing is selected.
    const Skin* SelectedSkin() const;

    std::filesystem::path infIni_;
    std::vector<Skin> skins_;
    QComboBox* skinList_;
    QCheckBox* translucent_;
    QComboBox* inputs_;
    QComboBox* outputs_;
    QComboBox* cameras_;
    QCheckBox* lowLatency_;
    QComboBox* language_;
    QCheckBox* autoOpen_;
    UiLanguage savedLanguage_ = UiLanguage::Automatic;
    std::optional<std::string> chosenCode_;
    MediaSettings savedMedia_;
};

} // namespace kestrel
