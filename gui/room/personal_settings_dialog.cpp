#include "gui/room/personal_settings_dialog.h"

#include "gui/widgets/dialog_buttons.h"
#include "gui/widgets/dialog_style.h"
#include "gui/widgets/widget_prompts.h"
#include "net/gbk_qt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrel {

namespace {

struct DeviceEntry {
    QByteArray id;
    QString description;
};

// The system's default device first, then the listed ones; `saved` is selected, and kept as an
// entry of its own when that device is not present now, so OK never drops the choice.
void FillDevices(QComboBox* list, const QString& defaultCaption,
                 const std::vector<DeviceEntry>& devices, const QByteArray& saved) {
    list->addItem(defaultCaption, QByteArray());
    for (const DeviceEntry& device : devices)
        list->addItem(device.description, device.id);
    int selected = list->findData(saved);
    if (selected < 0) {
        list->addItem(QStringLiteral("%1（未连接）").arg(QString::fromUtf8(saved)), saved);
        selected = list->count() - 1;
    }
    list->setCurrentIndex(selected);
}

template <class Info> std::vector<DeviceEntry> Entries(const std::vector<Info>& devices) {
    std::vector<DeviceEntry> entries;
    for (const Info& device : devices)
        entries.push_back({device.id, device.description});
    return entries;
}

} // namespace

PersonalSettingsDialog::PersonalSettingsDialog(std::filesystem::path infIni,
                                               const std::string& currentCode,
                                               const MediaDeviceLists& devices, QWidget* parent)
    : QDialog(parent), infIni_(std::move(infIni)), skinList_(new QComboBox(this)),
      translucent_(new QCheckBox(QStringLiteral("透明窗体界面"), this)),
      inputs_(new QComboBox(this)), outputs_(new QComboBox(this)), cameras_(new QComboBox(this)),
      lowLatency_(new QCheckBox(QStringLiteral("低延迟语音（20 毫秒一段）"), this)) {
    setWindowTitle(QStringLiteral("个人设置"));
    setMinimumWidth(360);

    ConfigFile ini;
    ini.Open(infIni_.string());
    translucent_->setChecked(ReadWindowSettings(ini).translucency == 1);
    skins_ = ReadSkinList(ini);
    int current = -1;
    for (const Skin& skin : skins_) {
        if (current < 0 && skin.code == currentCode)
            current = skinList_->count();
        skinList_->addItem(FromGbk(skin.name));
    }
    skinList_->setCurrentIndex(current);

    savedMedia_ = ReadMediaSettings(ini);
    FillDevices(inputs_, QStringLiteral("默认麦克风"), Entries(devices.inputs),
                savedMedia_.audioInput);
    FillDevices(outputs_, QStringLiteral("默认扬声器"), Entries(devices.outputs),
                savedMedia_.audioOutput);
    FillDevices(cameras_, QStringLiteral("默认摄像头"), Entries(devices.cameras),
                savedMedia_.camera);
    lowLatency_->setChecked(savedMedia_.lowLatency);
    connect(skinList_, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        if (const Skin* skin = FindSkinByName(skins_, ToGbk(name)))
            emit previewRequested(skin->code);
    });

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("界面风格"), skinList_);
    form->addRow(translucent_);
    form->addRow(QStringLiteral("麦克风"), inputs_);
    form->addRow(QStringLiteral("扬声器"), outputs_);
    form->addRow(QStringLiteral("摄像头"), cameras_);
    form->addRow(lowLatency_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    AddOkCancelButtons(*this, *layout);
    StyleDialog(*this);
}

void PersonalSettingsDialog::accept() {
    // Only lines already in the file are replaced; a missing file or key is left alone.
    ConfigFile ini;
    if (ini.Open(infIni_.string())) {
        ini.SetInt("mywindow", "tm", translucent_->isChecked() ? 1 : 0, true);
        if (const Skin* skin = FindSkinByName(skins_, ToGbk(skinList_->currentText()));
            skin && skinList_->currentIndex() >= 0) {
            ini.SetValue("mywindow", "face", skin->code, true);
            chosenCode_ = skin->code;
        }
        WriteMediaSettings(ini, chosenMedia());
        if (!ini.Save()) {
            ShowMessage(
                this, MessageKind::Warning,
                QStringLiteral("无法保存设置：%1").arg(QString::fromStdString(infIni_.string())));
            return;
        }
    }
    QDialog::accept();
}

MediaSettings PersonalSettingsDialog::chosenMedia() const {
    return {inputs_->currentData().toByteArray(), outputs_->currentData().toByteArray(),
            cameras_->currentData().toByteArray(), lowLatency_->isChecked()};
}

} // namespace kestrel
