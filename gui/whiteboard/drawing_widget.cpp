/*
 * Draws the whiteboard's objects and turns mouse and text-box input into calls on Whiteboard.
 * Board signals trigger repaints, clear the per-slot picture cache or reload the chess picture. A
 * press goes through LeftPress or RightPress to place, select or open the text box, and the drag_
 * state then steers moves until the left release calls TrackingFinished. Painting walks every slot
 * and clips each shape in floating point to the painted area. Selection geometry is stored back
 * through ToBoardRect, so received coordinates of any size never overflow or reach the painter
 * unclipped.
 */
#include "gui/whiteboard/drawing_widget.h"

#include "net/gbk_qt.h"
#include "platform/files/bmp_picture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace kestrel {

namespace {

// The look existing users know: solid blue, five pixels wide, shapes left hollow.
QPen BoardPen() {
    QPen pen(QColor(0, 0, 255), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return pen;
}

// Received coordinates are unbounded. Shapes are clipped here, in floating point, to the part of
// the board being painted, so the painter only ever sees coordinates near the view.
std::optional<QLineF> ClipLine(QPointF a, QPointF b, const QRectF& box) {
    // Liang-Barsky: the part of a + t (b - a), 0 <= t <= 1, inside the box.
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    double t0 = 0.0;
    double t1 = 1.0;
    // Each pair is one edge of the box (left, right, top, bottom): p says which way the segment
    // crosses it and q how far a lies inside it. A crossing with p < 0 enters the box and raises
    // t0, and one with p > 0 leaves it and lowers t1. For a = (-10, 5), b = (10, 5) and a box from
    // 0 to 20 by 0 to 10, the left edge gives t0 = 0.5 and the right gives 1.5, so t1 stays 1, and
    // the result is (0, 5) to (10, 5).
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - box.left(), box.right() - a.x(), a.y() - box.top(),
                         box.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        // A segment parallel to this edge is either wholly outside it (q < 0) or is not limited by
        // it.
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return std::nullopt;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        // Once the entry parameter passes the exit parameter, no part of the segment is inside.
        if (t0 > t1)
            return std::nullopt;
    }
    return QLineF(a.x() + t0 * dx, a.y() + t0 * dy, a.x() + t1 * dx, a.y() + t1 * dy);
}

void DrawClippedLine(QPainter& painter, QPointF a, QPointF b, const QRectF& box) {
    if (const auto line = ClipLine(a, b, box))
        painter.drawLine(*line);
}

// Ellipses up to this size go to the painter as they are; larger ones are drawn as many short
// clipped chords.
constexpr double kDirectEllipseLimit = 100000.0;
constexpr int kEllipseChords = 4096;

void DrawEllipse(QPainter& painter, const QRectF& bounds, const QRectF& box) {
    // An ellipse whose bounding box misses the painted area is skipped entirely.
    if (!bounds.intersects(box))
        return;
    // Only when all four edges lie within ±kDirectEllipseLimit does the painter get the ellipse
    // itself.
    const bool small = std::abs(bounds.left()) < kDirectEllipseLimit &&
                       std::abs(bounds.right()) < kDirectEllipseLimit &&
                       std::abs(bounds.top()) < kDirectEllipseLimit &&
                       std::abs(bounds.bottom()) < kDirectEllipseLimit;
    if (small) {
        painter.drawEllipse(bounds);
        return;
    }
    const QPointF centre = bounds.center();
    const double rx = bounds.width() / 2;
    const double ry = bounds.height() / 2;
    // The chords start at angle 0, the rightmost point. The last step, with i = kEllipseChords,
    // reaches angle 2π and closes the outline there.
    QPointF previous(centre.x() + rx, centre.y());
    for (int i = 1; i <= kEllipseChords; ++i) {
        const double angle = 2 * std::numbers::pi * i / kEllipseChords;
        const QPointF next(centre.x() + rx * std::cos(angle), centre.y() + ry * std::sin(angle));
        DrawClippedLine(painter, previous, next, box);
        previous = next;
    }
}

// Only the part of the picture that shows is scaled, never the whole picture to its box.
void DrawPicture(QPainter& painter, const QPixmap& picture, const QRectF& target,
                 const QRectF& box) {
    const QRectF shown = target.intersected(box);
    // Returning on an empty overlap also keeps targets of zero width or height away from the
    // divisions below.
    if (shown.isEmpty())
        return;
    // These are picture pixels per board unit. A 100 x 50 picture in a 200 x 200 target gives sx =
    // 0.5 and sy = 0.25, so a shown part at (100, 0, 100, 200) reads the source rectangle (50, 0,
    // 50, 50).
    const double sx = picture.width() / target.width();
    const double sy = picture.height() / target.height();
    const QRectF source((shown.left() - target.left()) * sx, (shown.top() - target.top()) * sy,
                        shown.width() * sx, shown.height() * sy);
    painter.drawPixmap(shown, picture, source);
}

// Selection rectangles may come from received objects far off the board: their geometry is
// worked out in floating point and stored back within the range of the record's integers.
QRectF Normalised(const BoardRect& rect) {
    // Record corners may come in either order, and the doubles hold the differences of far-apart
    // integers without overflow.
    return QRectF(QPointF(std::min(rect.left, rect.right), std::min(rect.top, rect.bottom)),
                  QPointF(std::max(rect.left, rect.right), std::max(rect.top, rect.bottom)));
}

int ToCoordinate(double value) {
    // Rounding comes first, then clamping to the 32-bit range so the cast is always defined: 2.5e9
    // becomes INT32_MAX.
    return static_cast<int>(std::clamp(std::round(value), double(INT32_MIN), double(INT32_MAX)));
}

BoardRect ToBoardRect(double left, double top, double right, double bottom) {
    return {ToCoordinate(left), ToCoordinate(top), ToCoordinate(right), ToCoordinate(bottom)};
}

// This test is inclusive, so rectangles that only touch, and a band of zero width or height, still
// count. QRectF::intersects needs an overlapping area and would miss them.
bool Intersect(const QRectF& a, const QRectF& b) {
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
           b.top() <= a.bottom();
}

// Text drawn on the board stays on one line, as it was placed.
QString OneLine(const std::string& gbk) {
    QString text = FromGbk(gbk);
    for (QChar& c : text)
        if (c == u'\r' || c == u'\n')
            c = u' ';
    return text;
}

} // namespace

DrawingWidget::DrawingWidget(Whiteboard& board, QWidget* parent)
    : QAbstractScrollArea(parent), board_(board) {
    for (QWidget* widget :
         {static_cast<QWidget*>(this), viewport(), static_cast<QWidget*>(horizontalScrollBar()),
          static_cast<QWidget*>(verticalScrollBar())})
        widget->setFocusPolicy(Qt::NoFocus);
    // Tracking lets moves without a pressed button reach mouseMoveEvent, which then keeps the
    // cursor shape current.
    viewport()->setMouseTracking(true);
    // paintEvent fills its whole rectangle white itself, so Qt need not clear the background
    // first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setSingleStep(kLineStepX);
    verticalScrollBar()->setSingleStep(kLineStepY);
    UpdateScrollRange();

    connect(&board_, &Whiteboard::boardChanged, viewport(), qOverload<>(&QWidget::update));
    // Clearing the cache entry forces PictureOf to reread the file even if the path is unchanged.
    // Slots outside the array still cause a repaint.
    connect(&board_, &Whiteboard::slotPictureChanged, this, [this](int slot) {
        if (slot >= 0 && slot < kBoardSlots)
            pictures_[static_cast<std::size_t>(slot)] = {};
        viewport()->update();
    });
    connect(&board_, &Whiteboard::picturesChanged, this, &DrawingWidget::LoadChessBoard);
    // A drag under way ends with the right: the selection it moves is gone.
    connect(&board_, &Whiteboard::rightChanged, this, [this](bool held) {
        if (!held)
            drag_ = Drag::None;
    });
    // The cursor is recomputed at the pointer's current place, mapped into board coordinates,
    // because no mouse event comes with a tool change.
    connect(&board_, &Whiteboard::toolChanged, this,
            [this] { UpdateCursor(ToBoard(viewport()->mapFromGlobal(QCursor::pos()))); });
    LoadChessBoard();
}

// The box must not be null: it is dereferenced at once. The filter catches its keys and focus
// changes, and each text change may widen it.
void DrawingWidget::SetTextBox(QPlainTextEdit* box) {
    textBox_ = box;
    textBox_->installEventFilter(this);
    connect(textBox_, &QPlainTextEdit::textChanged, this, &DrawingWidget::FitTextBox);
    HideTextBox();
}

QPoint DrawingWidget::ToBoard(const QPoint& viewportPoint) const {
    // With the scroll bars at (100, 50), the viewport point (10, 10) is the board point (110, 60).
    return viewportPoint + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QPoint DrawingWidget::ToViewport(const QPoint& boardPoint) const {
    return boardPoint - QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void DrawingWidget::UpdateScrollRange() {
    const QSize area = viewport()->size();
    // Once the viewport is at least as large as the board, the range collapses to 0 and no
    // scrolling is possible.
    horizontalScrollBar()->setRange(0, std::max(0, BoardModel::kViewWidth - area.width()));
    verticalScrollBar()->setRange(0, std::max(0, BoardModel::kViewHeight - area.height()));
    horizontalScrollBar()->setPageStep(kPageStepX);
    verticalScrollBar()->setPageStep(kPageStepY);
}

void DrawingWidget::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

void DrawingWidget::LoadChessBoard() {
    // The chess picture is reread from its file on each picturesChanged and dropped when chess is
    // off; paintEvent also checks IsChess before drawing it.
    chessBoard_ = board_.IsChess()
                      ? QPixmap::fromImage(files::ReadBmpPicture(board_.ChessBoardPicture()))
                      : QPixmap();
    viewport()->update();
}

// --- Mouse

void DrawingWidget::mousePressEvent(QMouseEvent* event) {
    // While a drag is under way, further presses of any button are ignored, so nothing is placed
    // or selected mid-drag.
    if (drag_ != Drag::None)
        return;
    const QPoint at = ToBoard(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        LeftPress(at);
    else if (event->button() == Qt::RightButton)
        RightPress(at);
}

void DrawingWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) {
        mousePressEvent(event); // a quick second left click still counts as a click
        return;
    }
    // The first press of the pair has already gone through RightPress, so with a placing tool it
    // may have placed an object before this deletes at the point.
    if (drag_ == Drag::None) {
        const QPoint at = ToBoard(event->position().toPoint());
        board_.DeleteAt(at.x(), at.y());
    }
}

void DrawingWidget::LeftPress(const QPoint& at) {
    // A pending text is committed by any click, and that click does nothing else.
    if (textPending_) {
        CommitText();
        return;
    }
    // Without the right, a left click only ever commits pending text.
    if (!board_.HoldsRight())
        return;
    const int tool = board_.ArmedTool();
    if (IsPlacingTool(tool)) {
        // A new object is dragged by the same press that placed it.
        if (board_.Place(at.x(), at.y(), Whiteboard::Button::Left) == Whiteboard::Placed::Object)
            StartTracking(at);
        return;
    }
    if (tool == board_tool::kText) {
        OpenTextBox(at, ToViewport(at));
        return;
    }
    // Any other tool, including none, selects at the point and then starts a move, resize or band
    // from there.
    board_.SelectAt(at.x(), at.y());
    StartTracking(at);
}

void DrawingWidget::RightPress(const QPoint& at) {
    if (textPending_) {
        CommitText();
        return;
    }
    // A right click only places, and it never starts a drag.
    if (board_.HoldsRight() && IsPlacingTool(board_.ArmedTool()))
        board_.Place(at.x(), at.y(), Whiteboard::Button::Right);
}

void DrawingWidget::StartTracking(const QPoint& at) {
    const TrackerHit hit = HitTracker(at);
    // A press off the selection rectangle starts a rubber band. The press point and a copy of the
    // rectangle are kept so each move is computed from the start and errors do not add up.
    drag_ = hit.drag == Drag::None ? Drag::Band : hit.drag;
    dragEdges_ = hit.edges;
    pressPoint_ = at;
    pressTracker_ = board_.Tracker();
    bandEnd_ = at;
}

void DrawingWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = ToBoard(event->position().toPoint());
    const QPoint delta = at - pressPoint_;
    switch (drag_) {
    case Drag::None:
        UpdateCursor(at);
        break;
    case Drag::Move:
        // The shift is done in doubles and clamped, so moving a received rectangle near the
        // integer limits cannot overflow. For a tracker of (10, 10, 60, 40) pressed at (20, 20)
        // with the pointer at (25, 18), the delta is (5, -2) and the result is (15, 8, 65, 38).
        board_.SetTracker(ToBoardRect(
            double(pressTracker_.left) + delta.x(), double(pressTracker_.top) + delta.y(),
            double(pressTracker_.right) + delta.x(), double(pressTracker_.bottom) + delta.y()));
        break;
    case Drag::Resize: {
        // Edges move with the pointer but never past the opposite edge.
        const QRectF start = Normalised(pressTracker_);
        double left = start.left();
        double top = start.top();
        double right = start.right();
        double bottom = start.bottom();
        // Dragging the left edge of 10..60 by +70 stops it at 60, which leaves a rectangle of zero
        // width rather than a flipped one.
        if (dragEdges_ & kLeft)
            left = std::min(left + delta.x(), right);
        if (dragEdges_ & kRight)
            right = std::max(right + delta.x(), left);
        if (dragEdges_ & kTop)
            top = std::min(top + delta.y(), bottom);
        if (dragEdges_ & kBottom)
            bottom = std::max(bottom + delta.y(), top);
        board_.SetTracker(ToBoardRect(left, top, right, bottom));
        break;
    }
    case Drag::Band:
        // The band only changes what is painted; it affects the board only on release.
        bandEnd_ = at;
        viewport()->update();
        break;
    }
}

void DrawingWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || drag_ == Drag::None)
        return;
    const Drag ended = drag_;
    // The drag state is cleared before any call on the board, so handlers reached from those calls
    // see no drag.
    drag_ = Drag::None;
    // A plain click, where the band has no extent, neither beeps nor toggles. A real band toggles
    // the handles only when it meets the selection rectangle.
    if (ended == Drag::Band && bandEnd_ != pressPoint_) {
        QApplication::beep();
        if (Intersect(QRectF(pressPoint_, bandEnd_).normalized(), Normalised(board_.Tracker())))
            board_.ToggleHandles();
    }
    viewport()->update();
    // Every kind of drag ends with this call, the band included.
    board_.TrackingFinished();
    UpdateCursor(ToBoard(event->position().toPoint()));
}

QRectF DrawingWidget::HandleRect(int edges) const {
    const QRectF rect = Normalised(board_.Tracker());
    const bool outside = board_.Handles() == TrackerHandles::Outside;
    const double size = kHandleSize;
    const auto along = [&](double low, double high, bool atLow, bool atHigh) {
        if (atLow)
            return outside ? low - size : low;
        if (atHigh)
            return outside ? high + 1 : high - size + 1;
        return std::floor((low + high - size) / 2);
    };
    const double x = along(rect.left(), rect.right(), edges & kLeft, edges & kRight);
    const double y = along(rect.top(), rect.bottom(), edges & kTop, edges & kBottom);
    return {x, y, size, size};
}

DrawingWidget::TrackerHit DrawingWidget::HitTracker(const QPoint& at) const {
    const BoardRect& tracker = board_.Tracker();
    // An all-zero tracker means there is no selection, so nothing is hit.
    if (tracker == BoardRect{})
        return {};
    if (board_.Handles() != TrackerHandles::None) {
        // Handles are tested before the body, corners first, so a handle wins wherever it overlaps
        // the grab area.
        for (int edges : {kLeft | kTop, kRight | kTop, kRight | kBottom, kLeft | kBottom, int(kTop),
                          int(kRight), int(kBottom), int(kLeft)})
            if (HandleRect(edges).contains(QPointF(at) + QPointF(0.5, 0.5)))
                return {Drag::Resize, edges};
    }
    // The whole inside grabs as well as the margin. Testing pixel centres with +0.5 makes the
    // right and bottom extension exact: for 10..60, pixels 7 to 63 grab.
    const QRectF grab =
        Normalised(tracker).adjusted(-kGrabMargin, -kGrabMargin, kGrabMargin + 1, kGrabMargin + 1);
    if (grab.contains(QPointF(at) + QPointF(0.5, 0.5)))
        return {Drag::Move, 0};
    return {};
}

void DrawingWidget::UpdateCursor(const QPoint& at) {
    // An armed tool fixes the cursor whatever lies under the pointer.
    if (board_.HoldsRight() && board_.ArmedTool() != board_tool::kNone) {
        viewport()->setCursor(board_.ArmedTool() == board_tool::kText ? Qt::IBeamCursor
                                                                      : Qt::CrossCursor);
        return;
    }
    // Without the right, the selection rectangle cannot be grabbed, so the arrow stays.
    const TrackerHit hit = board_.HoldsRight() ? HitTracker(at) : TrackerHit{};
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (hit.drag == Drag::Move) {
        shape = Qt::SizeAllCursor;
    } else if (hit.drag == Drag::Resize) {
        switch (hit.edges) {
        case kLeft | kTop:
        case kRight | kBottom:
            shape = Qt::SizeFDiagCursor;
            break;
        case kRight | kTop:
        case kLeft | kBottom:
            shape = Qt::SizeBDiagCursor;
            break;
        case kLeft:
        case kRight:
            shape = Qt::SizeHorCursor;
            break;
        // Only kTop and kBottom remain at this point.
        default:
            shape = Qt::SizeVerCursor;
        }
    }
    viewport()->setCursor(shape);
}

// --- The text box

void DrawingWidget::OpenTextBox(const QPoint& at, const QPoint& viewportPoint) {
    if (!textBox_)
        return;
    QWidget* window = textBox_->parentWidget();
    // The box opens where the user clicked, kept inside the window.
    QPoint place = viewport()->mapTo(window, viewportPoint);
    // The inner max keeps clamp's upper bound at or above 0 when the window is narrower than the
    // box. In a 300-wide window, a 50-wide box can start from 0 to 250.
    place.setX(std::clamp(place.x(), 0, std::max(0, window->width() - kTextBoxSize.width())));
    place.setY(std::clamp(place.y(), 0, std::max(0, window->height() - kTextBoxSize.height())));
    textBox_->clear();
    textBox_->setGeometry(QRect(place, kTextBoxSize));
    textBox_->raise();
    textBox_->show();
    // The board point, not the box's position, is where the committed text lands.
    textPoint_ = at;
    textPending_ = true;
    // The drawing view never takes focus, so the box holds it until a commit, a discard or a move
    // to another control.
    textBox_->setFocus(Qt::OtherFocusReason);
}

void DrawingWidget::FitTextBox() {
    // The clear() calls in OpenTextBox and HideTextBox also emit textChanged; this guard makes
    // them leave the size alone.
    if (!textPending_)
        return;
    QWidget* window = textBox_->parentWidget();
    const QFontMetrics metrics(textBox_->font());
    int longest = 0;
    for (const QString& line : textBox_->toPlainText().split(u'\n'))
        longest = std::max(longest, metrics.horizontalAdvance(line));
    // Room for the document's margins, the frame and the cursor after the last character.
    const int chrome = 2 * static_cast<int>(std::ceil(textBox_->document()->documentMargin())) +
                       2 * textBox_->frameWidth() + textBox_->cursorWidth() +
                       metrics.averageCharWidth();
    const int boardEdge = viewport()->mapTo(window, QPoint(viewport()->width(), 0)).x();
    // The width grows only up to the board's right edge. A longest line of 120 plus 20 of chrome
    // gives 140, which with the box at x 300 and the edge at 400 is cut to 100. The opening width
    // is never undercut.
    const int widest = std::max(kTextBoxSize.width(), boardEdge - textBox_->x());
    textBox_->resize(std::clamp(longest + chrome, kTextBoxSize.width(), widest),
                     textBox_->height());
}

void DrawingWidget::CommitText() {
    // The text is read before HideTextBox clears it. textPending_ is dropped first so the focus
    // loss from clearFocus passes through the filter without a discard.
    const QString text = textBox_->toPlainText();
    textPending_ = false;
    HideTextBox();
    // The text goes to the board as typed, converted to GBK, even when it is empty.
    board_.CommitText(textPoint_.x(), textPoint_.y(), ToGbk(text));
}

void DrawingWidget::DiscardText() {
    textPending_ = false;
    HideTextBox();
}

void DrawingWidget::HideTextBox() {
    if (!textBox_)
        return;
    textBox_->clear();
    // The box keeps its place in the window but is parked off-screen until the next text.
    textBox_->setGeometry(kTextBoxHidden);
    if (textBox_->hasFocus())
        textBox_->clearFocus();
}

bool DrawingWidget::eventFilter(QObject* watched, QEvent* event) {
    // Outside a pending text, the box's events pass through untouched.
    if (watched != textBox_ || !textPending_)
        return QAbstractScrollArea::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        // Focus moving to another control drops the text; the window merely losing the
        // activation (another program, a pop-up) keeps it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            DiscardText();
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            DiscardText();
            return true;
        }
        // Returning true swallows the Enter, so no newline is inserted. Shift+Enter falls through,
        // and the box adds a new line.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !key->modifiers().testFlag(Qt::ShiftModifier)) {
            CommitText();
            return true;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// --- Painting

const QPixmap& DrawingWidget::PictureOf(int slot, const BoardObject& object) {
    // The slot must lie in 0..kBoardSlots-1, as paintEvent passes. The file is reread only when
    // the path changes, and an empty path caches a null pixmap.
    CachedPicture& cached = pictures_[static_cast<std::size_t>(slot)];
    if (cached.file != object.picture) {
        cached.file = object.picture;
        cached.picture = object.picture.empty()
                             ? QPixmap()
                             : QPixmap::fromImage(files::ReadBmpPicture(object.picture));
    }
    return cached.picture;
}

void DrawingWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), Qt::white);
    const QPoint offset = ToBoard(QPoint(0, 0));
    // After this translation, everything below is drawn in board coordinates.
    painter.translate(-offset);
    if (!chessBoard_.isNull() && board_.IsChess())
        painter.drawPixmap(0, 0, chessBoard_);

    // What is painted, in board coordinates, with room for the pen's width.
    const double reach = BoardPen().widthF();
    const QRectF visible =
        QRectF(event->rect().translated(offset)).adjusted(-reach, -reach, reach, reach);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                           QPainter::TextAntialiasing);
    for (int slot = 0; slot < kBoardSlots; ++slot) {
        // Slots paint in ascending order, so a higher slot covers a lower one where they overlap.
        const BoardObject object = board_.DrawnObject(slot);
        if (object.Drawn())
            PaintObject(painter, slot, object, visible);
    }
    // The tracker and band are drawn without antialiasing; the 0.5 shift in PaintTracker puts
    // their 1-pixel lines on pixel centres.
    painter.setRenderHint(QPainter::Antialiasing, false);
    PaintTracker(painter, visible);
    if (drag_ == Drag::Band && bandEnd_ != pressPoint_) {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(pressPoint_, bandEnd_).normalized());
    }
}

void DrawingWidget::PaintObject(QPainter& painter, int slot, const BoardObject& object,
                                const QRectF& visible) {
    const double x = object.x;
    const double y = object.y;
    const double cx = object.cx;
    const double cy = object.cy;
    // The pen is reset for every object because the picture outline and text branches change it.
    painter.setPen(BoardPen());
    painter.setBrush(Qt::NoBrush);
    switch (object.Shape()) {
    case ObjectShape::Picture: {
        // For pictures, cx and cy are the size. The other shapes use them as the second corner.
        const QRectF box(x, y, cx, cy);
        const QPixmap& picture = PictureOf(slot, object);
        if (!picture.isNull()) {
            DrawPicture(painter, picture, box, visible);
        } else if (box.intersects(visible)) {
            // A picture that cannot be loaded still shows where its object lies.
            painter.setPen(QPen(QColor(150, 160, 175), 1, Qt::DashLine));
            // The outline is cut to the visible area grown by 2, so edges far off the view are
            // never drawn; the 0.5 inset centres the 1-pixel dashes on pixels.
            const QRectF shown = box.intersected(visible.adjusted(-2, -2, 2, 2));
            painter.drawRect(shown.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        break;
    }
    case ObjectShape::Circle:
        DrawEllipse(painter, QRectF(QPointF(x, y), QPointF(cx, cy)).normalized(), visible);
        break;
    case ObjectShape::Rectangle:
        // Four clipped lines are drawn instead of drawRect, so far-off corners never reach the
        // painter.
        DrawClippedLine(painter, {x, y}, {cx, y}, visible);
        DrawClippedLine(painter, {cx, y}, {cx, cy}, visible);
        DrawClippedLine(painter, {cx, cy}, {x, cy}, visible);
        DrawClippedLine(painter, {x, cy}, {x, y}, visible);
        break;
    case ObjectShape::Line:
    case ObjectShape::RisingLine:
        DrawClippedLine(painter, {x, y}, {cx, cy}, visible);
        break;
    case ObjectShape::Text: {
        const QString text = OneLine(object.btext);
        const QFontMetricsF metrics(painter.font());
        // Text whose box misses the visible area is skipped without drawing.
        if (!QRectF(x, y, metrics.horizontalAdvance(text), metrics.height()).intersects(visible))
            break;
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(QPointF(x, y + metrics.ascent()), text);
        break;
    }
    }
}

void DrawingWidget::PaintTracker(QPainter& painter, const QRectF& visible) const {
    const BoardRect& tracker = board_.Tracker();
    // Without a selection, neither the rectangle nor its handles are drawn.
    if (tracker == BoardRect{})
        return;
    const QRectF rect = Normalised(tracker).translated(0.5, 0.5);
    painter.setPen(QPen(QColor(40, 40, 40), 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    DrawClippedLine(painter, rect.topLeft(), rect.topRight(), visible);
    DrawClippedLine(painter, rect.topRight(), rect.bottomRight(), visible);
    DrawClippedLine(painter, rect.bottomRight(), rect.bottomLeft(), visible);
    DrawClippedLine(painter, rect.bottomLeft(), rect.topLeft(), visible);
    if (board_.Handles() == TrackerHandles::None)
        return;
    // Handles are drawn only where they meet the painted area, in the same order HitTracker tests
    // them.
    for (int edges : {kLeft | kTop, kRight | kTop, kRight | kBottom, kLeft | kBottom, int(kTop),
                      int(kRight), int(kBottom), int(kLeft)}) {
        const QRectF handle = HandleRect(edges);
        if (handle.intersects(visible))
            painter.fillRect(handle, QColor(40, 40, 40));
    }
}

} // namespace kestrel
