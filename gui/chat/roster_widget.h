// The roster as the window shows it: one owner-drawn row per user with the 16x16 icon of the
// user's image and the display name, the user's details in a tip while the pointer rests on a
// row, and clicks reported by row.
#pragma once

#include <QListWidget>
#include <QStyledItemDelegate>

class QLabel;

namespace kestrel {

class Roster;

// Row drawing: the icon 3 pixels from the left and 2 from the top, the name word-wrapped and
// centred vertically beside it; selected rows in the highlight colour with inverted text.
class RosterDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kIconSize = 16;
    static constexpr int kImageRole = Qt::UserRole;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the name goes within a row.
    static QRect TextRect(const QRect& row);
};

class RosterWidget : public QListWidget {
    Q_OBJECT
public:
    explicit RosterWidget(QWidget* parent = nullptr);

    // Shows the rows of `roster` and follows its changes.
    void SetRoster(const Roster& roster);

    // The details tip; hidden while the pointer is on no row with details.
    QLabel* tip() const { return tip_; }

signals:
    void rowClicked(int row);
    // The window opens the administration menu at `globalPos` when the own level allows it.
    void rowRightClicked(int row, const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Refill();
    void Hover(int row);
    void HideTip();

    const Roster* roster_ = nullptr;
    QLabel* tip_;
    int hoveredRow_ = -1;
};

} // namespace kestrel
