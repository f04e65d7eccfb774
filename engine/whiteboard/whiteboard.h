// The whiteboard of one room visit, headless: the object table, the record the holder edits and
// sends, the channel, the right, the armed tool and the selection rectangle, the plain or chess
// board and its picture folder. The whiteboard window and the console drive it; every message it
// shows goes through the prompt port, and views follow its signals.
#pragma once

#include "engine/whiteboard/board_channel.h"
#include "engine/whiteboard/board_model.h"
#include "engine/whiteboard/board_right.h"

#include <QObject>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrel {

class EngineClock;
class PromptPort;
class Roster;
class SessionLink;
struct SessionState;

enum class TrackerHandles { None, Inside, Outside };

class Whiteboard : public QObject {
    Q_OBJECT
public:
    Whiteboard(SessionState& state, SessionLink& link, PromptPort& prompts, Roster& roster,
               EngineClock& clock, PictureSizer sizer = ReadPictureSize, QObject* parent = nullptr);
    ~Whiteboard() override;

    // The program folder the picture folders lie below.
    void SetDataRoot(std::filesystem::path root);
    // Back to the start of a visit: every slot free, plain board, no right, no channel.
    void ResetSession();

    // --- The window
    // Opens the whiteboard: the room's (or chess) picture folder, and starts connecting the
    // channel; once that finishes, the "1" record goes on the channel (when connected), then
    // "A" on the text channel, and channelFinished follows. A right held before is dropped
    // locally, tools disarmed, selection cleared.
    void OpenWindow();
    // Gives the right up when held, then the goodbye record "0" and the channel closes; a
    // connect under way is given up. Edits not sent are dropped: the table goes back to the
    // board last sent or received.
    void CloseWindow();
    bool WindowOpen() const { return windowOpen_; }
    // The main window's hide-whiteboard button: the right is dropped without telling the
    // server.
    void HideBoard();

    // --- The right
    bool HoldsRight() const { return right_.Held(); }
    void RequestRight() { right_.Request(); }
    void GiveUpRight() { right_.GiveUp(); }
    // 'd', 'e' or 'f' from the text channel.
    void RightCommand(char command, const std::string& name, int image);

    // --- Tools (board_tool numbers)
    // Without the right: "没白板操作权" and false.
    bool ArmTool(int tool);
    int ArmedTool() const { return tool_; }
    // The slot of a line that waits for its second end.
    std::optional<int> PendingLine() const { return pendingLine_; }

    // --- Clicks of the drawing view, in logical coordinates
    enum class Button { Left, Right };
    enum class Placed {
        Nothing,   // no right, no placing tool armed, or the table is full
        LineStart, // the line waits for its second end
        LineEnd,   // a line was completed and recorded
        Object,    // a new object; after a left click the view tracks the same press
    };
    // The armed tool of 1-24 places an object at the point, or completes the pending line.
    Placed Place(int x, int y, Button button);
    // The text tool's box was committed at (x, y): trims the text and places it.
    void CommitText(int x, int y, const std::string& text);
    // A left click without an armed tool: selects the first object hit; false without a hit
    // (the selection stays).
    bool SelectAt(int x, int y);
    // The selection rectangle and its handles; the view moves and resizes it while tracking.
    const BoardRect& Tracker() const { return tracker_; }
    TrackerHandles Handles() const { return handles_; }
    void SetTracker(const BoardRect& rect);
    // A rubber band intersecting the selection switches the handle style.
    void ToggleHandles();
    // A drag ended: the selected object takes its geometry from the rectangle and is recorded,
    // as is an object placed by the same press.
    void TrackingFinished();
    // How `slot` is drawn now: a selected object follows the rectangle of a drag in progress.
    BoardObject DrawnObject(int slot) const;
    // Right double-click: deletes the first object strictly under the point and sends at once.
    // False when there was none (or no right).
    bool DeleteAt(int x, int y);

    // --- Console forms
    // A new object of `tool` (1-20, 22-25) in the slot allocation gives, with the geometry as
    // given (a line's ends ordered left first; a picture of 0 x 0 takes its own size). Nothing
    // (after the message) without the right or when full.
    std::optional<int> AddObject(int tool, int x, int y, int cx, int cy, const std::string& text);
    // Deletes the object in `slot` and sends at once; false without the right or for an
    // empty or invalid slot.
    bool DeleteSlot(int slot);

    // --- Commands of the window
    // The send button: the edited record goes out (rate window applies).
    void Send();
    // "白板操作": asks, then clears the board to a plain one and sends "KJbaiban".
    void StartPlainBoard();
    // "中国象棋": asks, then clears the board to the chess board and sends "zhongguoxiangqi".
    void StartChess();
    // "中国象棋开局": asks, then lays the opening out and sends "KJzhongguoxiangqi".
    void LayOutOpening();

    // Room picture `number` (1-20) was replaced on disk: while the window shows the plain
    // board, its picture button and every object showing it load it again.
    void RoomPictureReplaced(int number);

    // The session's 12-second rate window ticked.
    void RateWindowTick() { channel_.RateWindowTick(); }

    // --- State
    const BoardModel& model() const { return model_; }
    // The record the holder's edits go into and sends go out of.
    const CBaibanMsg& outgoing() const { return outgoing_; }
    BoardChannel& channel() { return channel_; }
    // Empty for the plain board, "zhongguoxiangqi" for chess.
    const std::string& boardName() const { return boardName_; }
    bool IsChess() const;
    // Where picture N comes from; the picture buttons show 1-20 of it.
    const std::filesystem::path& imageFolder() const { return model_.ImageFolder(); }
    std::filesystem::path PictureButtonPath(int number) const { return model_.PicturePath(number); }
    // The chess board drawn under the objects, while IsChess().
    std::filesystem::path ChessBoardPicture() const;
    // A start record has been applied since the window opened.
    bool startSeen() const { return startSeen_; }

signals:
    // The channel of the open window connected with its join record sent, or (false) the user
    // gave up; the pictures request went out either way.
    void channelFinished(bool connected);
    // The table, the tracker or the pending line changed: repaint.
    void boardChanged();
    // The picture of `slot` changed (loaded from another file or released): reload it.
    void slotPictureChanged(int slot);
    // The picture folder or the board kind changed: reload the picture buttons and show or
    // hide the chess board picture.
    void picturesChanged();
    // Picture button `number` shows a new file: reload that button.
    void pictureButtonChanged(int number);
    void rightChanged(bool held);
    // The server named the holder of the right (bare name, GBK), or freed it (empty).
    void holderChanged(const std::string& name);
    // A tool was armed or disarmed.
    void toolChanged();
    // A received record was applied; `type` as it came (GBK).
    void recordApplied(const std::string& type);

private:
    void RecordSlot(int slot);
    // The slot for a new object; when the table is full the message shows and the tool is
    // disarmed.
    std::optional<int> AllocateOrRefuse(bool text);
    // Empties the object, records it and sends at once.
    void DeleteObject(int slot);
    void LayOutOpeningLocally();
    void MarkEdited(std::string_view type);
    void Disarm();
    void ClearBoard();
    void SwitchToPlainBoard();
    void SwitchToChessBoard();
    void ChannelConnectFinished(bool connected);
    // Sends the edited record; once it went out, the table is what everyone has.
    void SendBoard();
    void DropUnsentEdits();
    // Nothing selected and no selection rectangle: only the holder has one.
    void DropSelection();
    void ReceiveRecord(const CBaibanMsg& record);
    void TakeReceived(const CBaibanMsg& record);
    void ApplyRecord(const CBaibanMsg& record);
    void NotifyPictures(const std::vector<int>& changed);
    bool CheckRight();
    std::filesystem::path RoomFolder() const;

    SessionState& state_;
    SessionLink& link_;
    PromptPort& prompts_;
    BoardModel model_;
    BoardChannel channel_;
    BoardRight right_;
    CBaibanMsg outgoing_;
    // The table as the room last saw it: sent by this client or received.
    BoardModel::Table shared_;
    std::filesystem::path dataRoot_;
    std::string boardName_;
    bool windowOpen_ = false;
    bool sendWhenConnected_ = false;
    bool startSeen_ = false;
    int tool_ = board_tool::kNone;
    std::optional<int> pendingLine_;
    // An object placed by a left click, recorded when the press's tracking ends.
    std::optional<int> placedByPress_;
    std::optional<int> selectedSlot_;
    BoardRect tracker_;
    TrackerHandles handles_ = TrackerHandles::None;
};

} // namespace kestrel
