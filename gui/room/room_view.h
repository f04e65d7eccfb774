// Joins the main window's controls to the room logic and the session: the roster rows and their
// menu, the chat display, the input box with completion, history and the Enter rules, the target
// and action lists, whisper, filter, colour and send, and the register and profile buttons.
#pragma once

#include <QObject>

class QPlainTextEdit;

namespace kestrel {

class MainWindow;
class Room;
class Session;
struct ChatSegment;
struct SessionState;

class RoomView : public QObject {
    Q_OBJECT
public:
    // Binds the controls now: what the room logic holds is shown at once and followed.
    RoomView(MainWindow& window, Room& room, Session& session, const SessionState& state,
             QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BindRoster();
    void BindDisplay();
    void BindComposer();
    void BindAccountButtons();

    void ShowSegment(const ChatSegment& segment);
    void RedrawDisplay();
    void ShowTargets();
    void ShowOptions();
    void ShowInput();
    void InputEdited();
    // After the user typed `typed` into the input box: completes the word when typing at the end.
    void Typed(const QString& typed, const QString& before);
    void Send();
    void ChooseColour();
    void OpenAdminMenu(int row, const QPoint& globalPos);
    void OpenRegistration(bool profile);

    MainWindow& window_;
    Room& room_;
    Session& session_;
    const SessionState& state_;
    QPlainTextEdit* input_;
    // Set while the input box shows the engine's text, so the edit is not fed back.
    bool showingInput_ = false;
};

} // namespace kestrel
