/*
 * Asks the user for one line of text: the typed text is converted to GBK and passed to the
 * optional check, and it becomes the dialog's value only when the check returns an empty string;
 * any other result is shown through the prompt port while the dialog stays open.
 */
#include "chat/input_dialog.h"

#include "core/gbk_qt.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrel {

InputDialog::InputDialog(const std::string& caption, PromptPort::Check<std::string> check,
                         PromptPort& prompts, QWidget* parent)
    : QDialog(parent), check_(std::move(check)), prompts_(prompts), edit_(new QLineEdit(this)) {
    setWindowTitle(FromGbk(caption));
    setMinimumWidth(320);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addWidget(buttons);
}

void InputDialog::accept() {
    const std::string text = ToGbk(edit_->text());
    if (check_) {
        // A non-empty error leaves value_ as it was and skips QDialog::accept, so the user can
        // edit the text and press the default button again.
        if (const std::string error = check_(text); !error.empty()) {
            prompts_.Message(error);
            return;
        }
    }
    value_ = text;
    QDialog::accept();
}

} // namespace kestrel
