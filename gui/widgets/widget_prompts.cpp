#include "gui/widgets/widget_prompts.h"

#include "gui/chat/room_settings_dialog.h"
#include "gui/widgets/dialog_style.h"
#include "gui/widgets/engine_text.h"
#include "gui/widgets/input_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPointer>

namespace kestrel {

namespace {

// Texts come from other users and the server too: never read as markup.
int ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
            QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, ProgramName(), text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    // What a box says can be copied: a certificate's fingerprint to compare, an error to report.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    StyleDialog(box);
    // The box sizes itself to its text, and wraps a long one; the buttons' row keeps it wide
    // enough for the banner's title. (A minimum width on the text would cut it instead.)
    if (auto* buttons = box.findChild<QDialogButtonBox*>())
        buttons->setMinimumWidth(BannerMinimumWidth(box));
    return box.exec();
}

QPointer<QWidget>& PromptWindowOverride() {
    static QPointer<QWidget> window;
    return window;
}

QWidget* PromptWindow() {
    if (QWidget* window = PromptWindowOverride())
        return window;
    return QApplication::activeWindow();
}

} // namespace

PromptsOver::PromptsOver(QWidget* window) : previous_(PromptWindowOverride()) {
    PromptWindowOverride() = window;
}

PromptsOver::~PromptsOver() {
    PromptWindowOverride() = previous_;
}

void ShowMessage(QWidget* parent, MessageKind kind, const QString& text) {
    ShowBox(parent, kind == MessageKind::Warning ? QMessageBox::Warning : QMessageBox::Information,
            text, QMessageBox::Ok);
}

bool AskQuestion(QWidget* parent, const QString& text) {
    return ShowBox(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void WidgetPrompts::Message(MessageKind kind, const std::string& text) {
    ShowMessage(PromptWindow(), kind, ShownEngineText(text));
}

bool WidgetPrompts::Question(const std::string& text) {
    return AskQuestion(PromptWindow(), ShownEngineText(text));
}

std::optional<std::string> WidgetPrompts::InputText(const std::string& caption,
                                                    const Check<std::string>& check) {
    InputDialog dialog(caption, check, *this, PromptWindow());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.value();
}

std::optional<RoomSettingsInput>
WidgetPrompts::InputRoomSettings(const Check<RoomSettingsInput>& check) {
    RoomSettingsDialog dialog(check, *this, PromptWindow());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.value();
}

} // namespace kestrel
