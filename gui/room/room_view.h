// Joins the main window's controls to the room logic and the session: the roster rows and their
// menu, the chat display, the input box with completion, history and the Enter rules, the target
// and action lists, whisper, filter, colour and send, the register and profile buttons, and the
// buttons that open and hide the whiteboard window and its picture updates, the voice and video
// controls, and the file-share dialog with the transfer progress.
#pragma once

#include "gui/widgets/desktop_tools.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <string>

class QPlainTextEdit;

namespace kestrel {

class FileShareDialog;
class MainWindow;
class MediaView;
class Room;
class Session;
class WhiteboardWindow;
struct ChatSegment;
struct SessionState;

class RoomView : public QObject {
    Q_OBJECT
public:
    // Binds the controls now: what the room logic holds is shown at once and followed.
    RoomView(MainWindow& window, Room& room, Session& session, const SessionState& state,
             DesktopTools tools = {}, QObject* parent = nullptr);
    ~RoomView() override;

    // The whiteboard window while it is open.
    WhiteboardWindow* whiteboardWindow() const;
    // The file-share dialog once button 1053 opened it.
    FileShareDialog* fileShareDialog() const;
    // A chat line (GBK) for the whiteboard window's text view; nothing while it is closed.
    void ShowBoardTextLine(const std::string& line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BindRoster();
    void BindDisplay();
    void BindComposer();
    void BindAccountButtons();
    void BindWhiteboard();
    void BindMedia();
    void BindFiles();

    void ShowSegment(const ChatSegment& segment);
    void RedrawDisplay();
    void ShowTargets();
    void ShowOptions();
    void ShowInput();
    // Where Enter starts a new line, the empty input box says how to send.
    void ShowEnterHint();
    void InputEdited();
    // After the user typed `typed` into the input box: completes the word when typing at the end.
    void Typed(const QString& typed, const QString& before);
    void Send();
    void ChooseColour();
    void OpenAdminMenu(int row, const QPoint& globalPos);
    void OpenRegistration(bool profile);
    void OpenWhiteboard();
    void HideWhiteboard();
    void OpenFileShare();

    MainWindow& window_;
    Room& room_;
    Session& session_;
    const SessionState& state_;
    QPlainTextEdit* input_;
    DesktopTools tools_;
    QPointer<WhiteboardWindow> whiteboardWindow_;
    QPointer<FileShareDialog> fileShare_;
    std::unique_ptr<MediaView> media_;
    // Set while the input box shows the engine's text, so the edit is not fed back.
    bool showingInput_ = false;
};

} // namespace kestrel
