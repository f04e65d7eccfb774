// "个人设置": pick the window's skin (previewed at once) and switch translucency.
#pragma once

#include "engine/room/skins.h"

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
                           QWidget* parent = nullptr);

    QComboBox* skinList() const { return skinList_; }
    QCheckBox* translucentBox() const { return translucent_; }
    // After OK: the code of the chosen skin; nullopt when no skin was selected.
    const std::optional<std::string>& chosenCode() const { return chosenCode_; }

    void accept() override;

signals:
    // A skin was selected in the list: show it now.
    void previewRequested(const std::string& code);

private:
    std::filesystem::path infIni_;
    std::vector<Skin> skins_;
    QComboBox* skinList_;
    QCheckBox* translucent_;
    std::optional<std::string> chosenCode_;
};

} // namespace kestrel
