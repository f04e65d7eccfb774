// The one-line input dialog of the administration menu (expel reason, warning text): its
// caption is the prompt; OK keeps it open while the check finds fault with the text.
#pragma once

#include "platform/prompt_port.h"

#include <QDialog>

class QLineEdit;

namespace kestrel {

class InputDialog : public QDialog {
    Q_OBJECT
public:
    // `caption` is GBK; errors of `check` are shown through `prompts`.
    InputDialog(const std::string& caption, PromptPort::Check<std::string> check,
                PromptPort& prompts, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    // The text as accepted (GBK).
    const std::string& value() const { return value_; }

    void accept() override;

private:
    PromptPort::Check<std::string> check_;
    PromptPort& prompts_;
    QLineEdit* edit_;
    std::string value_;
};

} // namespace kestrel
