/*
 * Lists the rooms from the room tables in the order ListedRooms gives, and enters the chosen one
 * through the session. entries_ and the list rows share one order, so a row number is also an
 * index into entries_. accept relies on that instead of reading the row's text.
 */
#include "gui/core/room_list_dialog.h"

#include "engine/core/session.h"
#include "gui/widgets/dialog_style.h"
#include "net/gbk_qt.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrel {

RoomListDialog::RoomListDialog(Session& session, const RoomTables& rooms, QWidget* parent)
    : QDialog(parent), session_(session), entries_(ListedRooms(rooms)),
      list_(new QListWidget(this)), password_(new QLineEdit(this)) {
    setWindowTitle(tr("选择房间"));
    setMinimumSize(300, 320);
    // Each row is the room name followed by its count of users present; a room with 3 users reads
    // "name(3人在线)".
    for (const RoomListEntry& entry : entries_)
        list_->addItem(tr("%1(%2人在线)").arg(FromGbk(entry.name)).arg(entry.present));
    // With no rooms the list has no current row, and accept then does nothing.
    if (!entries_.empty())
        list_->setCurrentRow(0);
    password_->setEchoMode(QLineEdit::Password);
    // A double-click enters the room through accept, just as the button does.
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

    auto* form = new QFormLayout;
    form->addRow(tr("房间密码"), password_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("进入房间"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(tr("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(form);
    layout->addWidget(buttons);
    StyleDialog(*this);
}

void RoomListDialog::accept() {
    const int row = list_->currentRow();
    // currentRow is -1 when nothing is selected.
    if (row < 0 || row >= static_cast<int>(entries_.size()))
        return;
    // Each row knows its room: going back from the line's text by name would miss a room whose
    // name holds "(" and would take the first of two rooms with the same name.
    if (session_.ChooseRoom(entries_[static_cast<std::size_t>(row)].room, ToGbk(password_->text())))
        QDialog::accept();
}

} // namespace kestrel
