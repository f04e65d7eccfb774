// The whiteboard operation right: one user of the room, chosen by the server, may change the
// board. Requests and give-ups go out as text-channel commands; the server's answers come back
// as commands too and move the holder mark in the roster.
#pragma once

#include <QObject>
#include <string>

namespace kestrel {

class Roster;
class SessionLink;
struct SessionState;

class BoardRight : public QObject {
    Q_OBJECT
public:
    BoardRight(SessionState& state, SessionLink& link, Roster& roster, QObject* parent = nullptr);

    bool Held() const { return held_; }

    // "b", only when the right is not held; nothing changes until the server answers.
    void Request();
    // "c" and the right is gone at once, only when it is held.
    void GiveUp();
    // The right is dropped here without telling the server (the hide-whiteboard button, a new
    // drawing view).
    void DropLocally();
    // 'd', 'e' or 'f' from the server: the user concerned and that user's image.
    void Command(char command, const std::string& name, int image);

signals:
    void changed(bool held);
    // The server named the holder (bare name, GBK), or said the right is free (empty).
    void holderChanged(const std::string& name);

private:
    void Set(bool held);

    SessionState& state_;
    SessionLink& link_;
    Roster& roster_;
    bool held_ = false;
};

} // namespace kestrel
