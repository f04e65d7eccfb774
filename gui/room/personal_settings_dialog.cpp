#include "gui/room/personal_settings_dialog.h"

#include "engine/files/file_sharing.h"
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
        list->addItem(PersonalSettingsDialog::tr("%1（未连接）").arg(QString::fromUtf8(saved)),
                      saved);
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

// The skins inf.ini ships with read in the interface's language; a skin the user added keeps
// the name written for it.
constexpr const char* kShippedSkinNames[] = {
    QT_TRANSLATE_NOOP("kestrel::PersonalSettingsDialog", "晴空蓝"),
    QT_TRANSLATE_NOOP("kestrel::PersonalSettingsDialog", "青竹绿"),
    QT_TRANSLATE_NOOP("kestrel::PersonalSettingsDialog", "暖阳橙"),
};

QString SkinCaption(const std::string& name) {
    const QString shown = FromGbk(name);
    for (const char* shipped : kShippedSkinNames)
        if (shown == QString::fromUtf8(shipped))
            return PersonalSettingsDialog::tr(shipped);
    return shown;
}

} // namespace

PersonalSettingsDialog::PersonalSettingsDialog(std::filesystem::path infIni,
                                               const std::string& currentCode,
                                               const MediaDeviceLists& devices, QWidget* parent)
    : QDialog(parent), infIni_(std::move(infIni)), skinList_(new QComboBox(this)),
      translucent_(new QCheckBox(tr("透明窗体界面"), this)), inputs_(new QComboBox(this)),
      outputs_(new QComboBox(this)), cameras_(new QComboBox(this)),
      lowLatency_(new QCheckBox(tr("低延迟语音（20 毫秒一段）"), this)),
      language_(new QComboBox(this)), autoOpen_(new QCheckBox(tr("自动打开收到的文件"), this)) {
    setWindowTitle(tr("个人设置"));
    setMinimumWidth(360);

    ConfigFile ini;
    ini.Open(infIni_.string());
    translucent_->setChecked(ReadWindowSettings(ini).translucency == 1);
    skins_ = ReadSkinList(ini);
    int current = -1;
    for (const Skin& skin : skins_) {
        if (current < 0 && skin.code == currentCode)
            current = skinList_->count();
        skinList_->addItem(SkinCaption(skin.name));
    }
    skinList_->setCurrentIndex(current);

    savedMedia_ = ReadMediaSettings(ini);
    FillDevices(inputs_, tr("默认麦克风"), Entries(devices.inputs), savedMedia_.audioInput);
    FillDevices(outputs_, tr("默认扬声器"), Entries(devices.outputs), savedMedia_.audioOutput);
    FillDevices(cameras_, tr("默认摄像头"), Entries(devices.cameras), savedMedia_.camera);
    lowLatency_->setChecked(savedMedia_.lowLatency);
    connect(skinList_, &QComboBox::currentIndexChanged, this, [this] {
        if (const Skin* skin = SelectedSkin())
            emit previewRequested(skin->code);
    });
    language_->addItem(tr("自动"), static_cast<int>(UiLanguage::Automatic));
    // Each language is named in its own words, so that it can be found in either interface.
    language_->addItem(QStringLiteral("中文"), static_cast<int>(UiLanguage::Chinese));
    language_->addItem(QStringLiteral("English"), static_cast<int>(UiLanguage::English));
    savedLanguage_ = ReadUiLanguage(ini);
    language_->setCurrentIndex(language_->findData(static_cast<int>(savedLanguage_)));
    autoOpen_->setChecked(ReadAutoOpen(ini));
    autoOpen_->setToolTip(
        tr("网页和 Flash 文件（htm、html、swf）从不自动打开，需在聊天区点击打开。"));

    auto* form = new QFormLayout;
    form->addRow(tr("界面风格"), skinList_);
    form->addRow(tr("界面语言"), language_);
    form->addRow(translucent_);
    form->addRow(tr("麦克风"), inputs_);
    form->addRow(tr("扬声器"), outputs_);
    form->addRow(tr("摄像头"), cameras_);
    form->addRow(lowLatency_);
    form->addRow(autoOpen_);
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
        if (const Skin* skin = SelectedSkin()) {
            ini.SetValue("mywindow", "face", skin->code, true);
            chosenCode_ = skin->code;
        }
        WriteMediaSettings(ini, chosenMedia());
        WriteAutoOpen(ini, autoOpen_->isChecked());
        if (chosenLanguage() != savedLanguage_)
            WriteUiLanguage(ini, chosenLanguage());
        if (!ini.Save()) {
            ShowMessage(this, MessageKind::Warning,
                        tr("无法保存设置：%1").arg(QString::fromStdString(infIni_.string())));
            return;
        }
        // Every window would have to be rebuilt to switch now.
        if (chosenLanguage() != savedLanguage_)
            ShowMessage(this, MessageKind::Information, tr("界面语言将在程序下次启动时更改。"));
    }
    QDialog::accept();
}

const Skin* PersonalSettingsDialog::SelectedSkin() const {
    // The list may show a translated name: the entry's own skin gives the name to look for.
    const int index = skinList_->currentIndex();
    if (index < 0)
        return nullptr;
    return FindSkinByName(skins_, skins_[static_cast<std::size_t>(index)].name);
}

UiLanguage PersonalSettingsDialog::chosenLanguage() const {
    return static_cast<UiLanguage>(language_->currentData().toInt());
}

MediaSettings PersonalSettingsDialog::chosenMedia() const {
    return {inputs_->currentData().toByteArray(), outputs_->currentData().toByteArray(),
            cameras_->currentData().toByteArray(), lowLatency_->isChecked()};
}

} // namespace kestrel
