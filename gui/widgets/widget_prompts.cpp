#include "gui/widgets/widget_prompts.h"

#include "gui/chat/room_settings_dialog.h"
#include "gui/widgets/engine_text.h"
#include "gui/widgets/input_dialog.h"

#include <QApplication>
#include <QMessageBox>

namespace kestrel {

namespace {

int ShowBox(QWidget* parent, QMessageBox::Icon icon, const std::string& text,
            QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, QApplication::applicationDisplayName(), ShownEngineText(text), buttons,
                    parent);
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

} // namespace

void WidgetPrompts::Message(const std::string& text) {
    ShowBox(QApplication::activeWindow(), QMessageBox::Information, text, QMessageBox::Ok);
}

bool WidgetPrompts::Question(const std::string& text) {
    return ShowBox(QApplication::activeWindow(), QMessageBox::Question, text,
                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::optional<std::string> WidgetPrompts::InputText(const std::string& caption,
                                                    const Check<std::string>& check) {
    InputDialog dialog(caption, check, *this, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.value();
}

std::optional<RoomSettingsInput>
WidgetPrompts::InputRoomSettings(const Check<RoomSettingsInput>& check) {
    RoomSettingsDialog dialog(check, *this, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.value();
}

} // namespace kestrel
