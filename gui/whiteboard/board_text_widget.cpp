/*
 * Shows a fixed ring of kLineCount chat lines, newest at index 0, inside a scroll area that paints
 * them itself. AddLine shifts the array and then recomputes the scroll ranges and repaints. The
 * ranges follow the widest line and the full height of all kLineCount rows, and paintEvent offsets
 * each row by the current scroll bar values. The constructor sets the font first, because LineStep
 * and UpdateScrollRange both measure with the viewport's font.
 */
#include "gui/whiteboard/board_text_widget.h"

#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace kestrel {

BoardTextWidget::BoardTextWidget(QWidget* parent) : QAbstractScrollArea(parent) {
    QFont font(QStringLiteral("Tahoma"));
    font.setWeight(QFont::Normal);
    viewport()->setFont(font);
    setFont(font);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    UpdateScrollRange();
}

void BoardTextWidget::AddLine(const QString& text) {
    if (text.isEmpty())
        return;
    // The array always holds kLineCount entries, so end() - 1 is valid: entries 0 to 18 move into
    // 1 to 19 and the old entry 19 is overwritten.
    std::move_backward(lines_.begin(), lines_.end() - 1, lines_.end());
    lines_.front() = text;
    // The lost or new line may change the widest width, so the horizontal range is recomputed.
    UpdateScrollRange();
    viewport()->update();
}

int BoardTextWidget::LineStep() const {
    const QFontMetrics metrics(viewport()->font());
    return metrics.height() + metrics.leading();
}

void BoardTextWidget::UpdateScrollRange() {
    const QFontMetrics metrics(viewport()->font());
    int widest = 0;
    for (const QString& line : lines_)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const QSize area = viewport()->size();
    // The 4 extra pixels cover the 2-pixel left margin used in paintEvent plus as much on the
    // right; with a widest line of 300 and a viewport 200 wide, the range is 0 to 104.
    horizontalScrollBar()->setRange(0, std::max(0, widest + 4 - area.width()));
    horizontalScrollBar()->setPageStep(area.width());
    // All kLineCount rows count even while empty; with a step of 16 and a viewport 100 high, the
    // range is 0 to 220.
    verticalScrollBar()->setRange(0, std::max(0, kLineCount * LineStep() - area.height()));
    verticalScrollBar()->setPageStep(area.height());
    verticalScrollBar()->setSingleStep(LineStep());
}

void BoardTextWidget::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

void BoardTextWidget::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const QFontMetrics metrics(viewport()->font());
    const int step = LineStep();
    const int left = 2 - horizontalScrollBar()->value();
    // Rows start above the viewport by the scroll value, and each row's baseline sits one ascent
    // below its top.
    int top = -verticalScrollBar()->value();
    for (QString line : lines_) {
        // A chat line may hold line breaks; the view shows each on one line.
        for (QChar& c : line)
            if (c == u'\r' || c == u'\n')
                c = u' ';
        painter.drawText(QPoint(left, top + metrics.ascent()), line);
        top += step;
    }
}

} // namespace kestrel
