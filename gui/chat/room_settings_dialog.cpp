/*
 * Implements a dialog that collects a room's new name, password, repeated password and user limit
 * as GBK bytes. accept runs the supplied check through the prompt port before it closes. value_ is
 * only overwritten once the check passes, so it holds the last accepted input.
 */
#include "gui/chat/room_settings_dialog.h"

#include "gui/widgets/dialog_buttons.h"
#include "gui/widgets/dialog_style.h"
#include "net/gbk_qt.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrel {

RoomSettingsDialog::RoomSettingsDialog(PromptPort::Check<RoomSettingsInput> check,
                                       PromptPort& prompts, QWidget* parent)
    : QDialog(parent), check_(std::move(check)), prompts_(prompts), name_(new QLineEdit(this)),
      password_(new QLineEdit(this)), repeated_(new QLineEdit(this)),
      limit_(new QLineEdit(QStringLiteral("0"), this)) {
    setWindowTitle(tr("房间设设置"));
    setMinimumWidth(360);
    password_->setEchoMode(QLineEdit::Password);
    repeated_->setEchoMode(QLineEdit::Password);

    auto* note = new QLabel(tr("   说明：房间名称为空时不更改现有的房间名称，密码为n时"
                               "不需要密码就可进入此房间。限在线人数为0时不更改现有的"
                               "在线人数设置。"),
                            this);
    // The note is shown as plain text, so nothing in the translated string is read as markup.
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(tr("房间新名称"), name_);
    form->addRow(tr("房间新密码"), password_);
    form->addRow(tr("重复密码"), repeated_);
    form->addRow(tr("限在线人数"), limit_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addLayout(form);
    AddOkCancelButtons(*this, *layout);
    StyleDialog(*this);
}

void RoomSettingsDialog::accept() {
    // All four fields are converted to GBK here, so the check sees exactly the bytes that value()
    // will return.
    const RoomSettingsInput input{ToGbk(name_->text()), ToGbk(password_->text()),
                                  ToGbk(repeated_->text()), ToGbk(limit_->text())};
    // When the check fails, the dialog stays open and value_ keeps its previous contents.
    if (!PassesCheck(check_, input, prompts_))
        return;
    value_ = input;
    QDialog::accept();
}

} // namespace kestrel
