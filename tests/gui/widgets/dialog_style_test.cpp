// Every dialog and message box of the program has the one look: a banner across the top with the
// dialog's title, the contents below it, colours other than the desktop's stock grey, and for a
// message box the icon its kind calls for.
#include "gui/chat/room_settings_dialog.h"
#include "gui/room/personal_settings_dialog.h"
#include "gui/widgets/dialog_style.h"
#include "gui/widgets/input_dialog.h"
#include "gui/widgets/widget_prompts.h"
#include "protocol/core/gbk.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/modal.h"

#include <QApplication>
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
