// The desktop's prompts: what users see in message boxes and the administration dialogs, and
// what comes back to the engine.
#include "gui/chat/room_settings_dialog.h"
#include "gui/widgets/dialog_style.h"
#include "gui/widgets/input_dialog.h"
#include "gui/widgets/widget_prompts.h"
#include "protocol/core/gbk.h"
#include "tests/support/modal.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

using testing::OnNextModal;

// Searches the whole widget tree and returns the first push button with exactly this text, or
// nullptr; callers click the result directly, so the button must exist.
QPushButton* ButtonWithText(QWidget* dialog, const QString& text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Closes the next message box with `button`, keeping what it showed.
struct BoxSeen {
    QString text;
    // Starts as AutoText so a test can tell whether the box actually switched to plain text.
    Qt::TextFormat format = Qt::AutoText;
};
// Must be called before the call that opens the box; seen is captured by reference and must
// outlive it, and over is handed on to OnNextModal, which the tests pass the dialog the box opens
// from.
void AnswerNextBox(BoxSeen& seen, QMessageBox::StandardButton button, QWidget* over = nullptr) {
    OnNextModal(
        [&seen, button](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            // Text and format are copied before the click, because clicking closes the box.
            seen = {box->text(), box->textFormat()};
            box->button(button)->click();
        },
        over);
}

// A dialog that asks on its own behalf gets the question over itself, whichever window is active;
// once it is done, boxes follow the active window again.
TEST(WidgetPromptsTest, PromptsOpenOverTheWindowThatAsks) {
    WidgetPrompts prompts;
    QWidget main;
    QWidget asking;
    main.show();
    asking.show();
    // The main window is made active first, so a box that ends up over the asking window shows
    // that PromptsOver, and not activation, chose its parent.
    QApplication::setActiveWindow(&main);
    ASSERT_EQ(QApplication::activeWindow(), &main);

    // Holds the parent widget of the most recently answered box.
    QWidget* parent = nullptr;
    const auto answerNext = [&parent] {
        OnNextModal([&parent](QWidget* modal) {
            parent = modal->parentWidget();
            static_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click();
        });
    };
    {
        // While this guard lives, prompts open over the asking window even though the main window
        // is active.
        const PromptsOver over(&asking);
        answerNext();
        EXPECT_TRUE(prompts.Question(Gbk("是要发送这个文件吗?")));
        EXPECT_EQ(parent, &asking);
    }
    // The guard is gone, so the box should follow the active window again.
    QApplication::setActiveWindow(&main);
    answerNext();
    EXPECT_TRUE(prompts.Question(Gbk("是要发送这个文件吗?")));
    EXPECT_EQ(parent, &main);
}

TEST(WidgetPromptsTest, BoxesShowNetworkTextAsPlainText) {
    WidgetPrompts prompts;
    // Text that looks like markup must reach the box unchanged and be shown literally, so text
    // from the network cannot format the box or add links.
    const std::string warning = Gbk("<b>注意</b> <a href='x'>link</a>");
    BoxSeen seen;
    AnswerNextBox(seen, QMessageBox::Ok);
    prompts.Warn(warning);
    EXPECT_EQ(seen.text, QStringLiteral("<b>注意</b> <a href='x'>link</a>"));
    EXPECT_EQ(seen.format, Qt::PlainText);

    // Yes returns true and No returns false, and the box stays plain text either way.
    for (const bool yes : {true, false}) {
        AnswerNextBox(seen, yes ? QMessageBox::Yes : QMessageBox::No);
        EXPECT_EQ(prompts.Question(Gbk("重试?")), yes);
        EXPECT_EQ(seen.format, Qt::PlainText);
    }
}

// The box's label holds its whole text, wrapped, and the label lies inside the box: nothing is
// cut at the label's or the box's edge, in either language.
TEST(WidgetPromptsTest, MessageBoxesShowTheirWholeTextWrapped) {
    // Long Chinese and English sentences, a one-character text, and two texts with newlines and
    // very long unbroken words, which word wrap cannot split.
    const QString texts[] = {
        QStringLiteral("初始中国象棋成功。更新其它客户端吗?如果更新则本房间的所用在线用户白板信息"
                       "将更新！"),
        QStringLiteral("Your level is too low; the operation was cancelled."),
        QStringLiteral("The Chinese chess board is ready. Update the other users too? If you do, "
                       "the whiteboard of everybody in this room will be replaced."),
        QStringLiteral("短"),
        // A changed certificate: two fingerprints, each one word of 71 characters.
        QStringLiteral("服务器的证书变了，连接已拒绝：可能有人冒充这个服务器。\n记住的指纹: "
                       "SHA256:0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0\n"
                       "现在的指纹: "
                       "SHA256:a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90"),
        QStringLiteral("The server's certificate has changed, so the connection was refused: "
                       "someone may be posing as this server.\nRemembered fingerprint: "
                       "SHA256:0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0\n"
                       "Fingerprint now: "
                       "SHA256:a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        OnNextModal([&text](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), text);
            QWidget* banner = DialogBanner(*box);
            ASSERT_NE(banner, nullptr);
            // The banner title is measured bold; the 60 pixels are 12 + 24 + 12 from the left edge
            // past the icon, plus 12 at the right edge.
            QFont bold = banner->font();
            bold.setBold(true);
            // The banner's title stands right of the 24-pixel icon, 12 pixels from it and from
            // either edge.
            EXPECT_LE(QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 60, box->width())
                << "the banner cuts the program's name";
            // The height of 10000 leaves only the label's content width to limit the wrap, so the
            // measured box is what the whole wrapped text needs.
            const QRect needed = label->fontMetrics().boundingRect(
                QRect(0, 0, label->contentsRect().width(), 10000), Qt::TextWordWrap, text);
            EXPECT_LE(needed.width(), label->contentsRect().width());
            EXPECT_LE(needed.height(), label->contentsRect().height());
            // Fingerprints are copied to be compared.
            EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
            EXPECT_TRUE(box->rect().contains(label->geometry()))
                << "label " << label->geometry().width() << "x" << label->geometry().height()
                << " in box " << box->width() << "x" << box->height();
            // Clicking Ok closes the box so ShowMessage returns and the loop can go on.
            box->button(QMessageBox::Ok)->click();
        });
        ShowMessage(nullptr, MessageKind::Warning, text);
    }
}

TEST(WidgetPromptsTest, InputDialogStaysOpenWhileTheCheckRefuses) {
    WidgetPrompts prompts;
    std::vector<std::string> checked;
    // Records every text it is given and refuses anything longer than four bytes; an empty string
    // means accepted.
    const auto check = [&](const std::string& text) {
        checked.push_back(text);
        return text.size() > 4 ? Gbk("太长") : std::string();
    };
    BoxSeen refusal;
    QString caption;
    // Runs inside the dialog's modal loop: the first accept with the long reason is refused, its
    // box answered, and the dialog stays open; the second accept with the short reason closes it.
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<InputDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        caption = dialog->windowTitle();
        const auto labels = dialog->findChildren<QLabel*>();
        // The question must also appear in the dialog as a plain-text label, not only as the
        // window title.
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel* label) {
            return label->text() == caption && label->textFormat() == Qt::PlainText;
        })) << "the question stands in the dialog too";
        dialog->edit()->setText(QStringLiteral("原因太长"));
        AnswerNextBox(refusal, QMessageBox::Ok, dialog);
        dialog->accept();
        EXPECT_TRUE(dialog->isVisible());
        dialog->edit()->setText(QStringLiteral("吵闹"));
        dialog->accept();
    });
    // The returned text is the accepted input in the same encoding Gbk produces, and the check saw
    // both attempts in order.
    EXPECT_EQ(prompts.InputText(Gbk("请输入踢出房间的原因"), check), Gbk("吵闹"));
    EXPECT_EQ(caption, QStringLiteral("请输入踢出房间的原因"));
    EXPECT_EQ(refusal.text, QStringLiteral("太长"));
    EXPECT_EQ(checked, (std::vector<std::string>{Gbk("原因太长"), Gbk("吵闹")}));

    // Cancelling the dialog gives nullopt rather than an empty string.
    OnNextModal([](QWidget* modal) { ButtonWithText(modal, QStringLiteral("取消"))->click(); });
    EXPECT_EQ(prompts.InputText("x", check), std::nullopt);
}

TEST(WidgetPromptsTest, RoomSettingsDialogHidesPasswordsAndReturnsTheFieldsAsTyped) {
    WidgetPrompts prompts;
    BoxSeen refusal;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<RoomSettingsDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // The title is compared exactly as the dialog sets it.
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("房间设设置"));
        EXPECT_EQ(dialog->limitEdit()->text(), QStringLiteral("0"));
        EXPECT_EQ(dialog->passwordEdit()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog->repeatedPasswordEdit()->echoMode(), QLineEdit::Password);
        bool noteShown = false;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            noteShown |= label->text().startsWith(QStringLiteral("   说明：房间名称为空时"));
        EXPECT_TRUE(noteShown);

        dialog->nameEdit()->setText(QStringLiteral("新房间"));
        dialog->passwordEdit()->setText(QStringLiteral("abc"));
        dialog->repeatedPasswordEdit()->setText(QStringLiteral("abd"));
        dialog->limitEdit()->setText(QStringLiteral("300"));
        // The first OK has mismatched passwords and a limit of 300; the refusal box is answered
        // and the dialog must stay open.
        AnswerNextBox(refusal, QMessageBox::Ok, dialog);
        ButtonWithText(dialog, QStringLiteral("确定"))->click();
        EXPECT_TRUE(dialog->isVisible());
        dialog->repeatedPasswordEdit()->setText(QStringLiteral("abc"));
        dialog->limitEdit()->setText(QStringLiteral("30"));
        ButtonWithText(dialog, QStringLiteral("确定"))->click();
    });
    // The limit is checked before the passwords, so the first refusal carries the limit message
    // even though the passwords also differ.
    const auto check = [](const RoomSettingsInput& input) {
        if (input.limit == "300")
            return std::string("Please enter an integer between 0 and 250.");
        return input.password == input.repeatedPassword ? std::string() : Gbk("请重新输入密码!");
    };
    const std::optional<RoomSettingsInput> typed = prompts.InputRoomSettings(check);
    EXPECT_EQ(refusal.text, QStringLiteral("Please enter an integer between 0 and 250."));
    // All four fields come back exactly as typed; the name is returned in Gbk's encoding, and the
    // limit as text rather than a number.
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->name, Gbk("新房间"));
    EXPECT_EQ(typed->password, "abc");
    EXPECT_EQ(typed->repeatedPassword, "abc");
    EXPECT_EQ(typed->limit, "30");
}

} // namespace
} // namespace kestrel
