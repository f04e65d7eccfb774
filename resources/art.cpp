#include "resources/art.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <memory>

namespace kestrel::art {

namespace {
// Null when there is no such picture.
std::unique_ptr<QSvgRenderer> Drawing(const QString& name) {
    const QString path = QStringLiteral(":/art/%1.svg").arg(name);
    if (!QFile::exists(path))
        return nullptr;
    auto renderer = std::make_unique<QSvgRenderer>(path);
    if (!renderer->isValid())
        return nullptr;
    return renderer;
}
} // namespace

QSize DesignedSize(const QString& name) {
    const std::unique_ptr<QSvgRenderer> drawing = Drawing(name);
    return drawing ? drawing->defaultSize() : QSize();
}

QPixmap Picture(const QString& name) {
    return Picture(name, DesignedSize(name), 1.0);
}

QPixmap Picture(const QString& name, const QSize& size, qreal devicePixelRatio) {
    const std::unique_ptr<QSvgRenderer> drawing = Drawing(name);
    if (!drawing || size.isEmpty() || devicePixelRatio <= 0)
        return {};
    QPixmap picture(static_cast<int>(std::ceil(size.width() * devicePixelRatio)),
                    static_cast<int>(std::ceil(size.height() * devicePixelRatio)));
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    drawing->render(&painter);
    painter.end();
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

QIcon RosterIcon(int index) {
    if (index < 0 || index >= kRosterImageCount)
        return {};
    if (index == kVoiceFloorImage)
        return QIcon(Picture(QStringLiteral("mark_voice")));
    if (index == kWhiteboardRightImage)
        return QIcon(Picture(QStringLiteral("mark_board")));
    return QIcon(Picture(QStringLiteral("user_%1").arg(index, 2, 10, QLatin1Char('0'))));
}

QIcon AppIcon() {
    return QIcon(Picture(QStringLiteral("app_icon")));
}

} // namespace kestrel::art
