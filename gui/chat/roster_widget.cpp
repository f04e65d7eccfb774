/*
 * Implements the roster list with its own row painting and a floating tip label for user details.
 * SetRoster connects Roster::changed to Refill, which rebuilds every item from roster_->Rows().
 * The mouse events feed Hover, which tracks hoveredRow_ and places the tip, and HideTip resets
 * both whenever the pointer leaves, a menu opens, the window loses focus or the rows are rebuilt.
 * Right clicks are turned into rowRightClicked and never reach the list's own handling.
 */
#include "gui/chat/roster_widget.h"

#include "engine/chat/roster.h"
#include "gui/widgets/engine_text.h"
#include "resources/art.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace kestrel {

namespace {
constexpr int kIconLeft = 3;
constexpr int kIconTop = 2;
constexpr int kIconCellExtra = 6;
constexpr int kRowPadding = 4;
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextExpandTabs;
} // namespace

QRect RosterDelegate::TextRect(const QRect& row) {
    // The text starts 22 pixels into the row, which is the 16-pixel icon plus 6, and keeps the
    // row's full height.
    return row.adjusted(kIconSize + kIconCellExtra, 0, 0, 0);
}

void RosterDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    painter->save();
    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    // The whole row is filled first, so the icon and text are drawn onto an opaque background.
    painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
    const int image = index.data(kImageRole).toInt();
    if (const QIcon icon = art::RosterIcon(image); !icon.isNull())
        icon.paint(painter, QRect(option.rect.left() + kIconLeft, option.rect.top() + kIconTop,
                                  kIconSize, kIconSize));
    const QColor ink = palette.color(QPalette::WindowText);
    // Selected text takes each RGB channel of WindowText inverted; for example, black ink (0,0,0)
    // becomes white (255,255,255) on the highlight.
    painter->setPen(selected ? QColor(255 - ink.red(), 255 - ink.green(), 255 - ink.blue())
                             : palette.color(QPalette::Text));
    painter->setFont(option.font);
    const QRect text = TextRect(option.rect);
    painter->drawText(text, kTextFlags, index.data(Qt::DisplayRole).toString());
    // The focus frame surrounds only the text area, not the icon, and uses the row's fill colour
    // as its background.
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.rect = text;
        focus.state = option.state;
        focus.backgroundColor =
            selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base);
        QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter,
                                             option.widget);
    }
    // Restores the pen, font and other painter state saved at the start, so the next row is drawn
    // unaffected.
    painter->restore();
}

QSize RosterDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // A row with no width yet is measured as if it were 120 pixels wide.
    const int width = option.rect.width() > 0 ? option.rect.width() : 120;
    // The 1000-pixel height only bounds the wrap measurement; just the height of the wrapped text
    // is used.
    const QRect text = option.fontMetrics.boundingRect(
        TextRect(QRect(0, 0, width, 1000)), kTextFlags, index.data(Qt::DisplayRole).toString());
    // Rows are at least the icon height plus padding, plus padding again. For example, text 14
    // pixels high gives max(14, 20) + 4 = 24.
    return {width, std::max(text.height(), kIconSize + kRowPadding) + kRowPadding};
}

RosterWidget::RosterWidget(QWidget* parent) : QListWidget(parent), tip_(new QLabel(this)) {
    setItemDelegate(new RosterDelegate(this));
    // Mouse tracking delivers move events without a pressed button, which Hover needs in order to
    // follow the pointer.
    setMouseTracking(true);
    // Rows differ in height because names can wrap, so each size hint is used as given.
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { emit rowClicked(row(item)); });

    // Names and details come from other users: always plain text.
    tip_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    tip_->setAttribute(Qt::WA_ShowWithoutActivating);
    tip_->setTextFormat(Qt::PlainText);
    tip_->setForegroundRole(QPalette::ToolTipText);
    tip_->setBackgroundRole(QPalette::ToolTipBase);
    tip_->setAutoFillBackground(true);
    tip_->setFrameStyle(QFrame::Box | QFrame::Plain);
    tip_->setMargin(2);
    QPalette tipPalette = QApplication::palette();
    tipPalette.setColor(QPalette::WindowText, Qt::black);
    tip_->setPalette(tipPalette);
    tip_->hide();
}

void RosterWidget::SetRoster(const Roster& roster) {
    // Only the old roster's connections to this widget are dropped, so a second SetRoster does not
    // refill twice per change.
    if (roster_)
        disconnect(roster_, nullptr, this, nullptr);
    roster_ = &roster;
    connect(roster_, &Roster::changed, this, &RosterWidget::Refill);
    Refill();
}

void RosterWidget::Refill() {
    // The current row index is kept across the rebuild and restored only if the new list is still
    // long enough.
    const int current = currentRow();
    clear();
    // The rebuild can change which user sits at the hovered row, so the tip is hidden and
    // hoveredRow_ is reset.
    HideTip();
    for (const RosterRow& entry : roster_->Rows()) {
        auto* item = new QListWidgetItem(ShownUserName(entry.text));
        item->setData(RosterDelegate::kImageRole, entry.image);
        if (!entry.enabled)
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        addItem(item);
    }
    if (current >= 0 && current < count())
        setCurrentRow(current);
}

void RosterWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The menu takes the pointer: a tip left standing would cover it.
        HideTip();
        // The selection moves only when a menu opens; the window decides that.
        const int row = indexAt(event->position().toPoint()).row();
        if (row >= 0)
            emit rowRightClicked(row, event->globalPosition().toPoint());
        // Returning before the base class handler keeps a right click from changing the selection
        // or current row.
        return;
    }
    QListWidget::mousePressEvent(event);
}

void RosterWidget::mouseMoveEvent(QMouseEvent* event) {
    Hover(indexAt(event->position().toPoint()).row());
    QListWidget::mouseMoveEvent(event);
}

void RosterWidget::leaveEvent(QEvent* event) {
    HideTip();
    QListWidget::leaveEvent(event);
}

bool RosterWidget::event(QEvent* event) {
    // A dialog or message box in front keeps the leave event from us: hide the tip now.
    if (event->type() == QEvent::WindowDeactivate)
        HideTip();
    return QListWidget::event(event);
}

void RosterWidget::Hover(int row) {
    // The same row on each move returns early, so the tip is not reset and moved on every pixel of
    // motion.
    if (row == hoveredRow_)
        return;
    hoveredRow_ = row;
    const std::string details =
        roster_ && row >= 0 ? roster_->UserDetailsText(static_cast<std::size_t>(row)) : "";
    // A row without details, or the pointer off every row, hides the tip but keeps the new
    // hoveredRow_.
    if (details.empty()) {
        tip_->hide();
        return;
    }
    tip_->setText(ShownEngineText(details));
    tip_->adjustSize();
    // Beside the roster's top-right corner; to its left where the screen ends.
    QPoint place = mapToGlobal(rect().topRight()) + QPoint(1, 1);
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        // The tip moves to the left side once its right edge would come within 8 pixels of the
        // screen's usable area.
        if (place.x() + tip_->width() > available.right() - 8)
            place.setX(mapToGlobal(rect().topLeft()).x() - tip_->width() - 1);
    }
    tip_->move(place);
    tip_->show();
}

void RosterWidget::HideTip() {
    tip_->hide();
    // Resetting to -1 makes the next Hover over any row, even the same row, show the tip again.
    hoveredRow_ = -1;
}

} // namespace kestrel
