#include "gui/room/personal_settings_dialog.h"

#include "gui/widgets/dialog_buttons.h"
#include "net/gbk_qt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrel {

PersonalSettingsDialog::PersonalSettingsDialog(std::filesystem::path infIni,
                                               const std::string& currentCode, QWidget* parent)
    : QDialog(parent), infIni_(std::move(infIni)), skinList_(new QComboBox(this)),
      translucent_(new QCheckBox(QStringLiteral("透明窗体界面"), this)) {
    setWindowTitle(QStringLiteral("个人设置"));
    setMinimumWidth(280);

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
    connect(skinList_, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        if (const Skin* skin = FindSkinByName(skins_, ToGbk(name)))
            emit previewRequested(skin->code);
    });

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("界面风格"), skinList_);
    form->addRow(translucent_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    AddOkCancelButtons(*this, *layout);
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
        if (!ini.Save()) {
            QMessageBox::warning(
                this, windowTitle(),
                QStringLiteral("无法保存设置：%1").arg(QString::fromStdString(infIni_.string())));
            return;
        }
    }
    QDialog::accept();
}

} // namespace kestrel
