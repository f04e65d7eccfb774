/*
 * Drives the whiteboard window: it owns the slot table (model_), the board's network channel and
 * the operation right, and turns clicks and console commands into edits of the table. RecordSlot
 * and MarkEdited write each local edit into the outgoing record. SendBoard sends that record and,
 * when it goes out, snapshots the table as shared_, which DropUnsentEdits returns to. A received
 * record is taken only while the right is not held; the start and chess-opening types switch
 * picture folders and may rebuild the table locally instead. Losing the right drops the selection.
 */
#include "engine/whiteboard/whiteboard.h"

#include "engine/core/session_link.h"
#include "engine/core/session_state.h"
#include "platform/data_root.h"
#include "platform/prompt_port.h"
#include "protocol/core/gbk.h"
#include "protocol/core/ports.h"

namespace kestrel {

namespace {
// A left click places an object in a 100 x 100 box, a right click in a 50 x 50 one.
constexpr int kLeftClickSize = 100;
constexpr int kRightClickSize = 50;

// Strips spaces only, not tabs or newlines, from both ends; an empty or all-space string gives
// empty, which callers treat as no text. Example: "  ab c " has first 2 and last 5, so the length
// is 4 and the result is "ab c".
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}
} // namespace

Whiteboard::Whiteboard(SessionState& state, SessionLink& link, PromptPort& prompts, Roster& roster,
                       EngineClock& clock, PictureSizer sizer, QObject* parent)
    : QObject(parent), state_(state), link_(link), prompts_(prompts), model_(std::move(sizer)),
      channel_(prompts, clock), right_(state, link, roster) {
    // Whichever path loses the right, the selection is dropped before the view hears of it.
    connect(&right_, &BoardRight::changed, this, [this](bool held) {
        if (!held)
            DropSelection();
        emit rightChanged(held);
    });
    connect(&right_, &BoardRight::holderChanged, this, &Whiteboard::holderChanged);
    connect(&channel_, &BoardChannel::recordReceived, this, &Whiteboard::ReceiveRecord);
    connect(&channel_, &BoardChannel::connectFinished, this, &Whiteboard::ChannelConnectFinished);
}

Whiteboard::~Whiteboard() = default;

void Whiteboard::SetDataRoot(std::filesystem::path root) {
    dataRoot_ = std::move(root);
}

// Puts every per-session piece back to its start: the channel is closed, the right is dropped
// without telling the server, the empty table also becomes the shared state, and the outgoing
// record is reset.
void Whiteboard::ResetSession() {
    channel_.Close();
    channel_.RateWindowTick();
    right_.DropLocally();
    model_.Reset();
    shared_ = model_.Saved();
    outgoing_.Reset();
    boardName_.clear();
    windowOpen_ = false;
    startSeen_ = false;
    sendWhenConnected_ = false;
    Disarm();
    pendingLine_.reset();
    DropSelection();
}

std::filesystem::path Whiteboard::RoomFolder() const {
    return RoomPictureFolder(dataRoot_, state_.roomIndex);
}

bool Whiteboard::IsChess() const {
    return boardName_ == board::kChessBoardName;
}

std::filesystem::path Whiteboard::ChessBoardPicture() const {
    return ChessBoardPicturePath(dataRoot_);
}

// The picture folder follows the board name kept from before, so a chess board reopens with chess
// pictures. Connecting comes last; ChannelConnectFinished continues once the attempt ends.
void Whiteboard::OpenWindow() {
    if (windowOpen_)
        return;
    windowOpen_ = true;
    startSeen_ = false;
    model_.SetImageFolder(IsChess() ? ChessPictureFolder(dataRoot_) : RoomFolder());
    // A new drawing view starts without right, tool, pending line or selection.
    right_.DropLocally();
    Disarm();
    pendingLine_.reset();
    placedByPress_.reset();
    selectedSlot_.reset();
    model_.ClearSelection();
    tracker_ = {};
    handles_ = TrackerHandles::None;
    emit picturesChanged();
    emit boardChanged();

    channel_.Connect(state_.serverAddress,
                     PortFor(Channel::Whiteboard, state_.roomIndex, state_.portOffset),
                     state_.link);
}

// Runs on success and on failure alike. Either way the pictures command goes out and a queued send
// is forgotten. A send queued by Send while connecting goes out only after the join record.
void Whiteboard::ChannelConnectFinished(bool connected) {
    if (connected) {
        // Its own record: edits made while connecting stay in the outgoing board.
        CBaibanMsg join;
        join.Reset();
        join.type = std::string(board::kJoin);
        channel_.Send(join);
        if (sendWhenConnected_)
            SendBoard();
    }
    sendWhenConnected_ = false;
    link_.SendCommand(CMsg(), board_command::kPictures);
    emit channelFinished(connected);
}

// Gives up the right (GiveUp tells the server only if the right is held) and sends a leave record
// while the channel is open. Edits that were never sent are then discarded.
void Whiteboard::CloseWindow() {
    if (!windowOpen_)
        return;
    right_.GiveUp();
    startSeen_ = false;
    if (channel_.IsOpen()) {
        // The leave record reuses outgoing_ after a reset, so unsent edits in it go nowhere. The
        // type is cleared afterwards so the leave type does not linger.
        outgoing_.Reset();
        outgoing_.type = std::string(board::kLeave);
        channel_.Send(outgoing_);
        outgoing_.type.clear();
    }
    channel_.Close();
    sendWhenConnected_ = false;
    windowOpen_ = false;
    Disarm();
    pendingLine_.reset();
    DropUnsentEdits();
}

// Restore puts back the table as last sent or received, with nothing selected, and views reload
// the slots whose picture differs.
void Whiteboard::DropUnsentEdits() {
    NotifyPictures(model_.Restore(shared_));
    DropSelection();
}

void Whiteboard::DropSelection() {
    model_.ClearSelection();
    placedByPress_.reset();
    selectedSlot_.reset();
    tracker_ = {};
    handles_ = TrackerHandles::None;
    emit boardChanged();
}

// shared_ advances only when the channel reports Sent. On any other result the edits stay in the
// table, but a later rollback returns to the older snapshot.
void Whiteboard::SendBoard() {
    if (channel_.Send(outgoing_) == BoardChannel::SendResult::Sent)
        shared_ = model_.Saved();
}

void Whiteboard::HideBoard() {
    right_.DropLocally();
}

void Whiteboard::RightCommand(char command, const std::string& name, int image) {
    right_.Command(command, name, image);
}

// Also warns the user, so callers can simply stop on false.
bool Whiteboard::CheckRight() {
    if (right_.Held())
        return true;
    prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "没白板操作权")));
    return false;
}

bool Whiteboard::ArmTool(int tool) {
    if (!CheckRight() || !IsBoardTool(tool))
        return false;
    tool_ = tool;
    emit toolChanged();
    return true;
}

void Whiteboard::Disarm() {
    if (tool_ == board_tool::kNone)
        return;
    tool_ = board_tool::kNone;
    emit toolChanged();
}

// Stamps the outgoing record as changed, with the current cursor as its lastSlot and the given
// type. It follows every slot write, so the record carries the newest cursor.
void Whiteboard::MarkEdited(std::string_view type) {
    outgoing_.lastSlot = model_.Cursor();
    outgoing_.changed = 1;
    outgoing_.header[board::kEditMarkIndex] = board::kEditMark;
    outgoing_.type = std::string(type);
}

void Whiteboard::RecordSlot(int slot) {
    model_.WriteSlot(slot, outgoing_);
    MarkEdited(board::kEdit);
}

// A full table also disarms the tool, so the next click does not try again.
std::optional<int> Whiteboard::AllocateOrRefuse(bool text) {
    const auto slot = model_.AllocateSlot(text);
    if (!slot) {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "白板操作数组已满,欲加新的请适时删除.")));
        Disarm();
    }
    return slot;
}

// While a line is pending, a click of either button completes it; a left click also orders the
// ends. Otherwise a new object takes a free slot. A left click gives a 100 x 100 box, or a
// picture's own size, and the object is selected and tracked so the same press can drag it; it is
// recorded when tracking finishes. A right click gives 50 x 50 and is recorded at once. A line's
// first click only allocates the slot and waits for the second end.
Whiteboard::Placed Whiteboard::Place(int x, int y, Button button) {
    if (!right_.Held() || !IsPlacingTool(tool_))
        return Placed::Nothing;
    if (pendingLine_) {
        const int line = *pendingLine_;
        model_.CompleteLine(line, x, y, button == Button::Left);
        RecordSlot(line);
        pendingLine_.reset();
        Disarm();
        emit boardChanged();
        return Placed::LineEnd;
    }
    const auto slot = AllocateOrRefuse(false);
    if (!slot)
        return Placed::Nothing;
    const bool left = button == Button::Left;
    model_.ClearSelection();
    model_.PutObject(*slot, tool_, x, y, left ? kLeftClickSize : kRightClickSize, left);
    emit slotPictureChanged(*slot);
    if (tool_ == board_tool::kLine) {
        pendingLine_ = slot;
        emit boardChanged();
        return Placed::LineStart;
    }
    selectedSlot_ = slot;
    Disarm();
    if (left) {
        // Whatever it is, the new object moves with the selection rectangle while the same
        // press drags it, and is recorded where that drag leaves it.
        tracker_ = model_.Select(*slot);
        placedByPress_ = slot;
    } else {
        tracker_ = BoardModel::TrackerRectOf(model_.Slot(*slot));
        RecordSlot(*slot);
    }
    emit boardChanged();
    return Placed::Object;
}

// Any armed tool is enough, not only the text tool. Text may take the last slot, and it is
// recorded at once rather than after a drag.
void Whiteboard::CommitText(int x, int y, const std::string& text) {
    const std::string trimmed = Trimmed(text);
    if (trimmed.empty() || !right_.Held() || tool_ == board_tool::kNone)
        return;
    const auto slot = AllocateOrRefuse(true);
    if (!slot)
        return;
    // Only the new text is selected; a second selected object would jump to its rectangle.
    model_.ClearSelection();
    model_.PutText(*slot, x, y, trimmed);
    emit slotPictureChanged(*slot);
    RecordSlot(*slot);
    Disarm();
    selectedSlot_ = slot;
    tracker_ = BoardModel::TrackerRectOf(model_.Slot(*slot));
    emit boardChanged();
}

// Uses the margin hit test, so a click up to kHitMargin outside a box still selects it. The
// tracker starts at the object's selection rectangle.
bool Whiteboard::SelectAt(int x, int y) {
    if (!right_.Held())
        return false;
    const auto hit = model_.HitTest(x, y);
    if (!hit)
        return false;
    selectedSlot_ = hit;
    tracker_ = model_.Select(*hit);
    emit boardChanged();
    return true;
}

// Called as the view drags. DrawnObject shows selected objects at this rectangle until
// TrackingFinished commits it.
void Whiteboard::SetTracker(const BoardRect& rect) {
    if (tracker_ == rect)
        return;
    tracker_ = rect;
    emit boardChanged();
}

void Whiteboard::ToggleHandles() {
    handles_ =
        handles_ == TrackerHandles::Inside ? TrackerHandles::Outside : TrackerHandles::Inside;
    emit boardChanged();
}

// Commits the drag: the selected slot takes the tracker's geometry and is recorded. An object
// placed by the press is recorded as well if it is no longer the selected one, so it is not left
// unrecorded. The comparison keeps the same slot from being recorded twice.
void Whiteboard::TrackingFinished() {
    if (!right_.Held())
        return;
    std::optional<int> recorded;
    if (selectedSlot_ && model_.Slot(*selectedSlot_).selected) {
        model_.TakeGeometry(*selectedSlot_, tracker_);
        RecordSlot(*selectedSlot_);
        recorded = selectedSlot_;
    }
    if (placedByPress_ && placedByPress_ != recorded)
        RecordSlot(*placedByPress_);
    placedByPress_.reset();
    emit boardChanged();
}

// Selected objects are drawn from the live tracker without raising coordinates below 1, so the
// drag may go there while painting; the table itself is untouched.
BoardObject Whiteboard::DrawnObject(int slot) const {
    BoardObject object = model_.Slot(slot);
    if (object.selected)
        BoardModel::TakeGeometry(object, tracker_, false);
    return object;
}

// Unlike other edits, a delete is sent at once. Views hear of a picture change only when the slot
// had a picture.
void Whiteboard::DeleteObject(int slot) {
    const bool hadPicture = !model_.Slot(slot).picture.empty();
    model_.Delete(slot);
    if (hadPicture)
        emit slotPictureChanged(slot);
    if (selectedSlot_ == slot)
        selectedSlot_.reset();
    RecordSlot(slot);
    SendBoard();
    emit boardChanged();
}

// Uses the strict hit test without margin. A miss still repaints.
bool Whiteboard::DeleteAt(int x, int y) {
    if (!right_.Held())
        return false;
    const auto hit = model_.DeleteHitTest(x, y);
    if (!hit) {
        emit boardChanged();
        return false;
    }
    DeleteObject(*hit);
    return true;
}

// The console path takes geometry as given, with two exceptions. A line is stored left end first.
// A picture given size 0 x 0 takes its file's own size, or 100 x 100 when the file cannot be read.
// The kind of a text is its slot number.
std::optional<int> Whiteboard::AddObject(int tool, int x, int y, int cx, int cy,
                                         const std::string& text) {
    if (!CheckRight() || !IsBoardTool(tool))
        return std::nullopt;
    const std::string written = Trimmed(text);
    if (tool == board_tool::kText && written.empty())
        return std::nullopt;
    const auto slot = AllocateOrRefuse(tool == board_tool::kText);
    if (!slot)
        return std::nullopt;
    switch (tool) {
    case board_tool::kText:
        model_.PutGiven(*slot, *slot, x, y, cx, cy, written);
        break;
    case board_tool::kCircle:
        model_.PutGiven(*slot, board::kCircleKind, x, y, cx, cy, std::string(board::kCircleCode));
        break;
    case board_tool::kRectangle:
        model_.PutGiven(*slot, board::kRectangleKind, x, y, cx, cy,
                        std::string(board::kRectangleCode));
        break;
    case board_tool::kLine: {
        // The view stores the left end first.
        if (cx < x) {
            std::swap(x, cx);
            std::swap(y, cy);
        }
        // After ordering, a line whose right end is higher (smaller y) gets the rising code.
        // Example: (90,20)-(10,50) is swapped to (10,50)-(90,20), and since 20 < 50 it is rising.
        const std::string_view code = cy < y ? board::kRisingLineCode : board::kLineCode;
        model_.PutGiven(*slot, board::kLineKind, x, y, cx, cy, std::string(code));
        break;
    }
    default: { // a picture
        if (cx == 0 && cy == 0) {
            const auto own = model_.SizeOf(model_.PicturePath(tool));
            cx = own ? own->width : kLeftClickSize;
            cy = own ? own->height : kLeftClickSize;
        }
        model_.PutGiven(*slot, tool, x, y, cx, cy, {});
        break;
    }
    }
    emit slotPictureChanged(*slot);
    RecordSlot(*slot);
    emit boardChanged();
    return slot;
}

// Only drawn slots, with both sizes positive, can be deleted. Other slots are refused without a
// warning once the right check passes.
bool Whiteboard::DeleteSlot(int slot) {
    if (!CheckRight() || slot < 0 || slot >= kBoardSlots || !model_.Slot(slot).Drawn())
        return false;
    DeleteObject(slot);
    return true;
}

void Whiteboard::Send() {
    if (!CheckRight())
        return;
    // A board sent while the channel still connects goes right after the join record.
    if (channel_.IsConnecting())
        sendWhenConnected_ = true;
    else
        SendBoard();
}

// Empties every slot and writes each one into the outgoing record, but does not send.
// StartPlainBoard and StartChess send afterwards, while a received start only rebuilds locally.
// The slots with pictures are collected before Clear so their views can be told to drop them.
void Whiteboard::ClearBoard() {
    std::vector<int> hadPictures;
    for (int i = 0; i < kBoardSlots; ++i) {
        if (!model_.Slot(i).picture.empty())
            hadPictures.push_back(i);
    }
    model_.Clear();
    for (int i = 0; i < kBoardSlots; ++i)
        model_.WriteSlot(i, outgoing_);
    MarkEdited(board::kEdit);
    tracker_ = {};
    selectedSlot_.reset();
    pendingLine_.reset();
    placedByPress_.reset();
    NotifyPictures(hadPictures);
    emit boardChanged();
}

void Whiteboard::SwitchToPlainBoard() {
    boardName_.clear();
    model_.SetImageFolder(RoomFolder());
}

void Whiteboard::SwitchToChessBoard() {
    boardName_ = std::string(board::kChessBoardName);
    model_.SetImageFolder(ChessPictureFolder(dataRoot_));
}

// Asks before changing anything. On yes, the board empties with room pictures and goes out typed
// as a start-whiteboard record.
void Whiteboard::StartPlainBoard() {
    if (!CheckRight() ||
        !prompts_.Question(Gbk(QT_TRANSLATE_NOOP(
            "EngineText", "初始白板成功。更新其它客户端吗?如果更新则本房间的所用在线用户白板"
                          "信息将更新！"))))
        return;
    SwitchToPlainBoard();
    ClearBoard();
    emit picturesChanged();
    outgoing_.type = std::string(board::kStartWhiteboard);
    SendBoard();
}

void Whiteboard::StartChess() {
    if (!CheckRight() ||
        !prompts_.Question(Gbk(QT_TRANSLATE_NOOP(
            "EngineText", "初始中国象棋成功。更新其它客户端吗?如果更新则本房间的所用在线用户"
                          "白板信息将更新！"))))
        return;
    SwitchToChessBoard();
    ClearBoard();
    emit picturesChanged();
    outgoing_.type = std::string(board::kStartChess);
    SendBoard();
}

// Works only on a chess board, and only after the user confirms. The opening is laid out here and
// then sent with the chess-opening type.
void Whiteboard::LayOutOpening() {
    if (!CheckRight())
        return;
    if (!IsChess()) {
        prompts_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "请先开始中国象棋")));
        return;
    }
    if (!prompts_.Question(Gbk(QT_TRANSLATE_NOOP(
            "EngineText", "中国象棋布局成功。更新其它客户端吗?如果更新则本房间的所用在线用户"
                          "白板信息将更新！"))))
        return;
    LayOutOpeningLocally();
    outgoing_.type = std::string(board::kChessOpening);
    SendBoard();
}

// Shared by the local command and by a received opening. Every slot is rewritten into the record,
// and each view is told to reload whether or not its picture changed.
void Whiteboard::LayOutOpeningLocally() {
    tracker_ = {};
    selectedSlot_.reset();
    pendingLine_.reset();
    placedByPress_.reset();
    model_.LayOutChessOpening();
    for (int i = 0; i < kBoardSlots; ++i) {
        model_.WriteSlot(i, outgoing_);
        NotifyPictures({i});
    }
    // The two empty slots keep their previous kind in the record.
    for (const int empty : {0, BoardModel::kLastSlot}) {
        BoardSlot& record = outgoing_.records[static_cast<std::size_t>(empty)];
        record = {record.kind, 0, 0, 0, 0};
    }
    // The type becomes the board name, which on a chess board is the chess board name.
    MarkEdited(boardName_);
    emit boardChanged();
}

// Reacts only while the window is open on a plain board, and only to pictures 1-20. The button and
// every slot showing that picture reload.
void Whiteboard::RoomPictureReplaced(int number) {
    if (!windowOpen_ || IsChess() || !IsPictureTool(number))
        return;
    emit pictureButtonChanged(number);
    NotifyPictures(model_.ReloadPicture(number));
    emit boardChanged();
}

void Whiteboard::NotifyPictures(const std::vector<int>& changed) {
    for (const int slot : changed)
        emit slotPictureChanged(slot);
}

void Whiteboard::ReceiveRecord(const CBaibanMsg& record) {
    // The holder's own table is the board; what others send does not overwrite it.
    if (right_.Held())
        return;
    TakeReceived(record);
    shared_ = model_.Saved();
}

// Chooses between applying the received table and rebuilding locally. On a plain board, either
// chess type switches to chess and applies the record. On a chess board, a start-chess record is
// applied. A chess opening is applied if the window is closed or no start has been seen since
// opening; otherwise it is laid out locally. A start-whiteboard record follows the same first-time
// rule and clears locally afterwards.
void Whiteboard::TakeReceived(const CBaibanMsg& record) {
    const std::string& type = record.type;
    if (type == board::kStartChess || type == board::kChessOpening) {
        tracker_ = {};
        if (!IsChess()) {
            SwitchToChessBoard();
            if (windowOpen_)
                emit picturesChanged();
            ApplyRecord(record);
            return;
        }
        if (type == board::kStartChess) {
            ApplyRecord(record);
            return;
        }
        SwitchToChessBoard();
        if (!windowOpen_) {
            ApplyRecord(record);
            return;
        }
        emit picturesChanged();
        if (!startSeen_) {
            startSeen_ = true;
            ApplyRecord(record);
            return;
        }
        LayOutOpeningLocally();
        emit recordApplied(type);
        return;
    }
    if (type == board::kStartWhiteboard) {
        tracker_ = {};
        SwitchToPlainBoard();
        if (!windowOpen_) {
            ApplyRecord(record);
            return;
        }
        emit picturesChanged();
        if (startSeen_) {
            ClearBoard();
            emit recordApplied(type);
            return;
        }
        startSeen_ = true;
    }
    ApplyRecord(record);
}

// A selection that the received table no longer marks as selected is forgotten here too.
void Whiteboard::ApplyRecord(const CBaibanMsg& record) {
    NotifyPictures(model_.Apply(record));
    if (selectedSlot_ && !model_.Slot(*selectedSlot_).selected)
        selectedSlot_.reset();
    emit boardChanged();
    emit recordApplied(record.type);
}

} // namespace kestrel
