// "房间设设置": new name, new password twice and the user limit of the room. OK keeps the
// dialog open while the check finds fault with a field.
#pragma once

#include "platform/prompt_port.h"

#include <QDialog>

class QLineEdit;

namespace kestrel {

class RoomSettingsDialog : public QDialog {
    Q_OBJECT
public:
    RoomSettingsDialog(PromptPort::Check<RoomSettingsInput> check, PromptPort& prompts,
                       QWidget* parent = nullptr);

    QLineEdit* nameEdit() const { return name_; }
    QLineEdit* passwordEdit() const { return password_; }
    QLineEdit* repeatedPasswordEdit() const { return repeated_; }
    QLineEdit* limitEdit() const { return limit_; }
    // The fields as accepted (GBK).
    const RoomSettingsInput& value() const { return value_; }

    void accept() override;

private:
    PromptPort::Check<RoomSettingsInput> check_;
    PromptPort& prompts_;
    QLineEdit* name_;
    QLineEdit* password_;
    QLineEdit* repeated_;
    QLineEdit* limit_;
    RoomSettingsInput value_;
};

} // namespace kestrel
