#include "gui/room/about_dialog.h"

#include "gui/widgets/picture_button.h"
#include "resources/art.h"

#include <QDesktopServices>
#include <QPainter>
#include <QUrl>

namespace kestrel {

namespace {
PictureButton* LinkButton(const char* picture, const char* target, QWidget* parent) {
    const QString url = QString::fromLatin1(target);
    auto* button = new PictureButton(QString::fromLatin1(picture), url, parent);
    QObject::connect(button, &QAbstractButton::clicked, parent,
                     [url] { QDesktopServices::openUrl(QUrl(url)); });
    return button;
}
} // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      picture_(art::Picture(QStringLiteral("about"))),
      webLink_(LinkButton("link_web", kWebPage, this)),
      mailLink_(LinkButton("link_mail", kMailForm, this)),
      close_(new PictureButton(QStringLiteral("button_close"), tr("关闭"), this)) {
    setWindowTitle(tr("关于我们"));
    setFixedSize(420, 280);
    webLink_->setGeometry(150, 196, 88, 32);
    mailLink_->setGeometry(248, 196, 88, 32);
    close_->setGeometry(388, 8, 22, 16);
    connect(close_, &QAbstractButton::clicked, this, &QDialog::reject);
}

void AboutDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), picture_);
    painter.setPen(QColor(42, 111, 219, 120));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace kestrel
