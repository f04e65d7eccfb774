/*
 * A one-line input dialog whose OK runs the caller's check on the text, converted to GBK, before
 * closing. The text is stored in value_ only when the check passes.
 */
#include "gui/widgets/input_dialog.h"

#include "gui/widgets/dialog_buttons.h"
#include "gui/widgets/dialog_style.h"
#include "gui/widgets/engine_text.h"
#include "net/gbk_qt.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrel {

InputDialog::InputDialog(const std::string& caption, PromptPort::Check<std::string> check,
                         PromptPort& prompts, QWidget* parent)
    : QDialog(parent), check_(std::move(check)), prompts_(prompts), edit_(new QLineEdit(this)) {
    setWindowTitle(ShownEngineText(caption));
    setMinimumWidth(320);
    auto* layout = new QVBoxLayout(this);
    // The question also stands above the field: not every desktop shows window titles.
    auto* prompt = new QLabel(ShownEngineText(caption), this);
    prompt->setTextFormat(Qt::PlainText);
    layout->addWidget(prompt);
    layout->addWidget(edit_);
    AddOkCancelButtons(*this, *layout);
    // Styled last, once the layout is in place, as StyleDialog requires.
    StyleDialog(*this);
}

void InputDialog::accept() {
    const std::string text = ToGbk(edit_->text());
    // A failing check returns without closing, so the user can correct the text; the check's
    // errors go out through prompts_.
    if (!PassesCheck(check_, text, prompts_))
        return;
    value_ = text;
    QDialog::accept();
}

} // namespace kestrel
