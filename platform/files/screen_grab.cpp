#include "platform/files/screen_grab.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace kestrel::files {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
// The portal may put up its own question first ("allow this program to take screenshots?").
constexpr int kPortalAnswerMs = 120000;
constexpr int kPortalCallMs = 5000;

// The portal's answer to one Screenshot request: 0 success, 1 cancelled by the user, 2 other.
class PortalAnswer : public QObject {
    Q_OBJECT
public:
    bool answered = false;
    uint response = 2;
    QString uri;

public slots:
    void Response(uint code, const QVariantMap& results) {
        answered = true;
        response = code;
        uri = results.value(QStringLiteral("uri")).toString();
        emit done();
    }

signals:
    void done();
};

// Where the portal announces the answer to a request made with `token`.
QString RequestPath(const QDBusConnection& bus, const QString& token) {
    QString sender = bus.baseService();
    sender.remove(0, 1); // the leading ':'
    sender.replace(u'.', u'_');
    return kPortalPath + QStringLiteral("/request/") + sender + u'/' + token;
}

bool ListenForAnswer(QDBusConnection& bus, const QString& path, PortalAnswer& answer) {
    return bus.connect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), &answer,
                       SLOT(Response(uint, QVariantMap)));
}

ScreenGrab PortalScreenshot() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return {};
    const QString token = QStringLiteral("kestrel%1").arg(QRandomGenerator::global()->generate());
    PortalAnswer answer;
    // Listening starts before the call, so a quick answer is not missed.
    QString path = RequestPath(bus, token);
    if (!ListenForAnswer(bus, path, answer))
        return {};

    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, kScreenshotInterface, QStringLiteral("Screenshot"));
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("interactive"), false},
                        {QStringLiteral("modal"), true}};
    const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalCallMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Older portals choose the request's path themselves.
    const QString replied = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (!replied.isEmpty() && replied != path) {
        bus.disconnect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), &answer,
                       SLOT(Response(uint, QVariantMap)));
        path = replied;
        if (!ListenForAnswer(bus, path, answer))
            return {};
    }
    if (!answer.answered) {
        QEventLoop wait;
        QObject::connect(&answer, &PortalAnswer::done, &wait, &QEventLoop::quit);
        QTimer::singleShot(kPortalAnswerMs, &wait, &QEventLoop::quit);
        wait.exec();
    }
    bus.disconnect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), &answer,
                   SLOT(Response(uint, QVariantMap)));
    if (answer.answered && answer.response == 1)
        return {ScreenGrab::Outcome::Cancelled, {}};
    const QString file = QUrl(answer.uri).toLocalFile();
    if (!answer.answered || answer.response != 0 || file.isEmpty())
        return {};
    QImage picture(file);
    // The portal saved the picture for this request only; it is not the user's to keep.
    QFile::remove(file);
    if (picture.isNull())
        return {};
    // The portal's file holds device pixels; on a scaled desktop say so, as a grab would.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const qreal ratio = screen->devicePixelRatio();
        if (picture.size() == (QSizeF(screen->virtualSize()) * ratio).toSize())
            picture.setDevicePixelRatio(ratio);
    }
    return {ScreenGrab::Outcome::Grabbed, std::move(picture)};
}

} // namespace

ScreenGrab SystemScreenGrab::GrabScreen() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    // Wayland hands no program the screen's pixels: only the portal can.
    if (!QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QImage picture = screen->grabWindow(0).toImage();
            if (!picture.isNull())
                return {ScreenGrab::Outcome::Grabbed, std::move(picture)};
        }
    }
    return PortalScreenshot();
}

} // namespace kestrel::files

#include "screen_grab.moc"
