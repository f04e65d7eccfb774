// The room list after login: the open rooms with the users present, a room password field,
// "进入房间" and "取消". Entering goes through Session::ChooseRoom, which says why a room is
// refused.
#pragma once

#include "protocol/core/room_table.h"

#include <QDialog>
#include <vector>

class QLineEdit;
class QListWidget;

namespace kestrel {

class Session;

class RoomListDialog : public QDialog {
    Q_OBJECT
public:
    RoomListDialog(Session& session, const RoomTables& rooms, QWidget* parent = nullptr);

    QListWidget* roomList() const { return list_; }
    QLineEdit* passwordEdit() const { return password_; }

    // Enters the selected room; stays open when none is selected or the room refuses.
    void accept() override;

private:
    Session& session_;
    std::vector<RoomListEntry> entries_;
    QListWidget* list_;
    QLineEdit* password_;
};

} // namespace kestrel
