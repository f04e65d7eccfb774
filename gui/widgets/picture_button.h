// Buttons drawn from pictures: the picture fills the button, ringed in gold when hovered, pressed
// in when down or checked (a checkable button), faded when disabled. The check box draws its
// checked or unchecked picture beside its caption on a transparent background, so the skin shows
// through. The program's own artwork is drawn afresh at the button's size and the screen's pixel
// ratio, so it stays sharp at any scale.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace kestrel {

class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    // A picture from a file or drawn by the caller, stretched over the button.
    PictureButton(const QPixmap& picture, const QString& toolTip, QWidget* parent = nullptr);
    // One of the program's own pictures by its art name, such as "button_send".
    PictureButton(const QString& artName, const QString& toolTip, QWidget* parent = nullptr);

    // What the button shows at its present size and pixel ratio.
    QPixmap picture() const;
    void SetPicture(const QPixmap& picture);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString artName_;
    // The file's picture, or the art as last drawn.
    mutable QPixmap picture_;
};

class PictureCheckBox : public QAbstractButton {
    Q_OBJECT
public:
    PictureCheckBox(const QString& caption, const QString& toolTip, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The box's art for the current state, drawn again only when its size or ratio changes.
    const QPixmap& Box(const QSize& size);

    QPixmap checked_;
    QPixmap unchecked_;
};

} // namespace kestrel
