// Buttons drawn from pictures: the picture fills the button, lighter when hovered, pressed in
// when down or checked (a checkable button), faded when disabled. The check box draws its checked
// or unchecked picture beside its caption on a transparent background, so the skin shows through.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace kestrel {

class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    PictureButton(const QPixmap& picture, const QString& toolTip, QWidget* parent = nullptr);

    const QPixmap& picture() const { return picture_; }
    void SetPicture(const QPixmap& picture);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
};

class PictureCheckBox : public QAbstractButton {
    Q_OBJECT
public:
    PictureCheckBox(const QString& caption, const QString& toolTip, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap checked_;
    QPixmap unchecked_;
};

} // namespace kestrel
