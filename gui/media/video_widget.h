// A video picture area: the latest picture at its decoded size, 4 pixels in from the area's
// top-left, on a dark ground; only the dark ground while there is no picture.
#pragma once

#include <QImage>
#include <QWidget>

namespace kestrel {

class VideoWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr QPoint kPictureOffset{4, 4};

    explicit VideoWidget(QWidget* parent = nullptr);

    // A null picture erases the area.
    void ShowPicture(const QImage& picture);
    const QImage& picture() const { return picture_; }
    // Where the picture shows, in the widget's coordinates; empty while there is none.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

} // namespace kestrel
