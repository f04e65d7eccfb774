// The drawing view of the whiteboard window: a 500 x 400 board that scrolls, showing the room's
// objects (pictures, circles, rectangles, lines, written text) over the chess board when chess is
// on. The holder of the right places objects with the armed tool, selects, moves and resizes them
// with the selection rectangle, writes text in the window's text box and deletes with a right
// double-click. The view never takes the keyboard focus, so a click on it still finds the text box
// focused and commits what was typed there.
#pragma once

#include "engine/whiteboard/whiteboard.h"

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <array>
#include <filesystem>

class QPlainTextEdit;

namespace kestrel {

class DrawingWidget : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kPageStepX = 166;
    static constexpr int kPageStepY = 133;
    static constexpr int kLineStepX = 5;
    static constexpr int kLineStepY = 4;
    // The selection rectangle's handles, and how far around its edge a press still grabs it.
    static constexpr int kHandleSize = 7;
    static constexpr int kGrabMargin = 3;
    // The text tool's box as it opens (it widens with its text up to the board's right edge),
    // and where it hides in between.
    static constexpr QSize kTextBoxSize{50, 100};
    static constexpr QRect kTextBoxHidden{-1000, -1000, 20, 50};

    explicit DrawingWidget(Whiteboard& board, QWidget* parent = nullptr);

    // The text tool's box: a child of the window, kept hidden away while no text is pending.
    void SetTextBox(QPlainTextEdit* box);
    bool TextPending() const { return textPending_; }

    // A point of the viewport in board coordinates, and back.
    QPoint ToBoard(const QPoint& viewportPoint) const;
    QPoint ToViewport(const QPoint& boardPoint) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Drag { None, Move, Resize, Band };
    // The edges a resize handle moves.
    enum Edge { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8 };
    struct TrackerHit {
        Drag drag = Drag::None;
        int edges = 0;
    };
    struct CachedPicture {
        std::filesystem::path file;
        QPixmap picture;
    };

    void UpdateScrollRange();
    void LeftPress(const QPoint& at);
    void RightPress(const QPoint& at);
    // Starts moving or resizing the selection rectangle when `at` grabs it, else a rubber band.
    void StartTracking(const QPoint& at);
    TrackerHit HitTracker(const QPoint& at) const;
    QRectF HandleRect(int edges) const;
    void UpdateCursor(const QPoint& at);

    void OpenTextBox(const QPoint& at, const QPoint& viewportPoint);
    // Widens the open box to hold its longest line, up to the board's right edge.
    void FitTextBox();
    void CommitText();
    void DiscardText();
    void HideTextBox();

    void LoadChessBoard();
    const QPixmap& PictureOf(int slot, const BoardObject& object);
    void PaintObject(QPainter& painter, int slot, const BoardObject& object, const QRectF& visible);
    void PaintTracker(QPainter& painter, const QRectF& visible) const;

    Whiteboard& board_;
    QPlainTextEdit* textBox_ = nullptr;
    bool textPending_ = false;
    QPoint textPoint_;

    Drag drag_ = Drag::None;
    int dragEdges_ = 0;
    QPoint pressPoint_;
    BoardRect pressTracker_;
    QPoint bandEnd_;

    QPixmap chessBoard_;
    std::array<CachedPicture, kBoardSlots> pictures_;
};

} // namespace kestrel
