// The whiteboard window's text view: the room's last 20 chat lines, newest at the top, so the
// people at the board can follow the chat without the main window.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <array>

namespace kestrel {

class BoardTextWidget : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kLineCount = 20;

    explicit BoardTextWidget(QWidget* parent = nullptr);

    // Every line moves one place down (the last is lost) and `text` becomes the first; an empty
    // text changes nothing.
    void AddLine(const QString& text);
    const std::array<QString, kLineCount>& lines() const { return lines_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int LineStep() const;
    void UpdateScrollRange();

    std::array<QString, kLineCount> lines_;
};

} // namespace kestrel
