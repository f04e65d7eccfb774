// Every dialog and message box of the program has the one look: a banner across the top with the
// dialog's title, the contents below it, colours other than the desktop's stock grey, and for a
// message box the icon its kind calls for.
#include "gui/chat/room_settings_dialog.h"
#include "gui/room/main_window.h"
#include "gui/room/personal_settings_dialog.h"
#include "gui/widgets/dialog_style.h"
#include "gui/widgets/input_dialog.h"
#include "gui/widgets/picture_button.h"
#include "gui/widgets/widget_prompts.h"
#include "protocol/core/gbk.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/modal.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace kestrel {
namespace {

// What a user would see of the style, checked on a shown dialog.
void ExpectStyled(QDialog& dialog) {
    SCOPED_TRACE(dialog.metaObject()->className());
    QWidget* banner = DialogBanner(dialog);
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(banner->width(), dialog.width());
    for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != banner && child->isVisible()) {
            EXPECT_GT(child->y(), banner->geometry().bottom())
                << child->metaObject()->className() << " hides under the banner";
        }
    }
    const QColor stock = QApplication::palette().color(QPalette::Window);
    EXPECT_NE(dialog.palette().color(QPalette::Window), stock);
    EXPECT_TRUE(dialog.autoFillBackground());
}

TEST(DialogStyleTest, EveryDialogCarriesTheBanner) {
    testing::DataFolder folder;
    testing::WriteSampleSkins(folder);
    WidgetPrompts prompts;
    const std::function<std::unique_ptr<QDialog>()> dialogs[] = {
        [&] { return std::make_unique<InputDialog>(Gbk("请输入警告内容"), nullptr, prompts); },
        [&] { return std::make_unique<RoomSettingsDialog>(nullptr, prompts); },
        [&] {
            return std::make_unique<PersonalSettingsDialog>(folder.infIni(), "01",
                                                            MediaDeviceLists{});
        },
    };
    for (const auto& make : dialogs) {
        std::unique_ptr<QDialog> dialog = make();
        dialog->show();
        ExpectStyled(*dialog);
        dialog->close();
    }
}

// Dialogs wear the colours of the skin the user chose: the hue of its picture in the banner, the
// background and the text, the background light and the text dark whatever the skin. A skin
// chosen in the personal settings applies to the dialogs opened after it.
TEST(DialogStyleTest, DialogsFollowTheChosenSkinsColours) {
    testing::DataFolder folder;
    testing::WriteSampleSkins(folder); // 01 red, 02 green, 03 blue
    MainWindow window(folder.root());
    WidgetPrompts prompts;
    const auto styledDialog = [&prompts] {
        auto dialog = std::make_unique<InputDialog>("x", nullptr, prompts);
        dialog->show();
        return dialog;
    };
    const struct {
        const char* code;
        int hue;
    } skins[] = {{"01", 0}, {"03", 240}, {"02", 120}};
    const auto hueNear = [](const QColor& colour, int hue) {
        const int off = std::abs(colour.hslHue() - hue);
        return std::min(off, 360 - off) <= 10;
    };
    for (const auto& skin : skins) {
        SCOPED_TRACE(skin.code);
        if (std::string(skin.code) == "02") {
            // Chosen in the personal settings rather than set up with the window.
            window.button(layout::kSettingsButton)->click();
            auto* settings = window.findChild<PersonalSettingsDialog*>();
            ASSERT_NE(settings, nullptr);
            settings->skinList()->setCurrentIndex(1); // the second listed: 02
            settings->accept();
        } else {
            window.ApplyLayout({0, skin.code}, {});
        }
        const std::unique_ptr<InputDialog> dialog = styledDialog();
        const QPalette palette = dialog->palette();
        const QColor background = palette.color(QPalette::Window);
        const QColor ink = palette.color(QPalette::WindowText);
        EXPECT_TRUE(hueNear(background, skin.hue)) << background.name().toStdString();
        EXPECT_TRUE(hueNear(ink, skin.hue)) << ink.name().toStdString();
        EXPECT_GT(background.lightnessF(), 0.8);
        EXPECT_LT(ink.lightnessF(), 0.3);
        const QImage banner = DialogBanner(*dialog)->grab().toImage();
        const QColor band = banner.pixelColor(banner.width() / 2, 3);
        EXPECT_TRUE(hueNear(band, skin.hue)) << band.name().toStdString();
        EXPECT_LE(band.lightnessF(), 0.5) << "white text stays readable";
    }
}

TEST(DialogStyleTest, StylingTwiceAddsNoSecondBanner) {
    WidgetPrompts prompts;
    InputDialog dialog("x", nullptr, prompts);
    const int top = dialog.contentsMargins().top();
    StyleDialog(dialog);
    EXPECT_EQ(dialog.contentsMargins().top(), top);
    EXPECT_EQ(dialog.findChildren<QWidget*>(QStringLiteral("dialogBanner")).size(), 1);
}

TEST(DialogStyleTest, MessageBoxesShowTheIconOfTheirKind) {
    WidgetPrompts prompts;
    const struct {
        std::function<void()> show;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton answer;
    } cases[] = {
        {[&] { prompts.Warn(Gbk("密码不正确")); }, QMessageBox::Warning, QMessageBox::Ok},
        {[&] { prompts.Inform(Gbk("注册成功!")); }, QMessageBox::Information, QMessageBox::Ok},
        {[&] { prompts.Question(Gbk("是要发送这个文件吗?")); }, QMessageBox::Question,
         QMessageBox::No},
    };
    for (const auto& c : cases) {
        QMessageBox::Icon shown = QMessageBox::NoIcon;
        QString caption;
        testing::OnNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            shown = box->icon();
            caption = box->windowTitle();
            ExpectStyled(*box);
            box->button(c.answer)->click();
        });
        c.show();
        EXPECT_EQ(shown, c.icon);
        EXPECT_EQ(caption, QStringLiteral("Kestrel 视频会话"));
    }
}

} // namespace
} // namespace kestrel
