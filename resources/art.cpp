/*
 * Loads SVG drawings from the Qt resources under ":/art/", translates the words in their text
 * elements and renders them into pixmaps and icons. Drawing rewrites each text element:
 * TranslatedWords translates each run of words in the "Art" context, and when the text changes
 * FittedAttributes shrinks the font size of elements marked data-fit so the new words stay within
 * the given width. Renderer parses the rewritten drawing; DesignedSize and Picture both build on
 * it, and the icon helpers pick drawing names for Picture.
 */
#include "resources/art.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <cmath>
#include <memory>

namespace kestrel::art {

namespace {

// Must match the context given to QT_TRANSLATE_NOOP below, or translations are not found.
constexpr const char* kContext = "Art";

// The words the drawings hold, in Chinese, so the translation tools find them.
[[maybe_unused]] constexpr const char* kDrawnWords[] = {
    QT_TRANSLATE_NOOP("Art", "注册"),
    QT_TRANSLATE_NOOP("Art", "资料"),
    QT_TRANSLATE_NOOP("Art", "文件"),
    QT_TRANSLATE_NOOP("Art", "发送"),
    QT_TRANSLATE_NOOP("Art", "开视频"),
    QT_TRANSLATE_NOOP("Art", "关视频"),
    QT_TRANSLATE_NOOP("Art", "开语音"),
    QT_TRANSLATE_NOOP("Art", "关语音"),
    QT_TRANSLATE_NOOP("Art", "开白板"),
    QT_TRANSLATE_NOOP("Art", "收白板"),
    QT_TRANSLATE_NOOP("Art", "登录"),
    QT_TRANSLATE_NOOP("Art", "取消"),
    QT_TRANSLATE_NOOP("Art", "帮助"),
    QT_TRANSLATE_NOOP("Art", "Kestrel 视频会话"),
    QT_TRANSLATE_NOOP("Art", "登录到聊天室服务器"),
    QT_TRANSLATE_NOOP("Art", "视频会话"),
    QT_TRANSLATE_NOOP("Art", "多房间语音、视频、白板与文字聊天"),
    QT_TRANSLATE_NOOP("Art", "© Kestrel 项目"),
};

// Finds name="value" in the attribute text with a pattern built from `name` as given; returns an
// empty string when absent.
QString Attribute(const QString& attributes, const QString& name) {
    const QRegularExpression pattern(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(name));
    return pattern.match(attributes).captured(1);
}

// The width of `text` as the drawing's attributes set it, in the drawing's units.
qreal TextWidth(const QString& text, const QString& attributes) {
    // Measured large and scaled, since pixel sizes are whole numbers.
    constexpr int kMeasuredSize = 100;
    QFont font(Attribute(attributes, QStringLiteral("font-family")));
    font.setPixelSize(kMeasuredSize);
    font.setBold(Attribute(attributes, QStringLiteral("font-weight")) == u"bold");
    // Scaled from the 100-pixel measurement: an advance of 400 with font-size 12 gives 48 units.
    return QFontMetricsF(font).horizontalAdvance(text) *
           Attribute(attributes, QStringLiteral("font-size")).toDouble() / kMeasuredSize;
}

// The attributes of a text element whose words are now `shown`: a data-fit="W" element keeps
// to W units, so a longer translation is drawn in a smaller size rather than over the glyph.
QString FittedAttributes(QString attributes, const QString& shown) {
    const double fit = Attribute(attributes, QStringLiteral("data-fit")).toDouble();
    // Elements without a positive data-fit are left as they are.
    if (fit <= 0)
        return attributes;
    const qreal width = TextWidth(shown, attributes);
    if (width <= fit)
        return attributes;
    const double size = Attribute(attributes, QStringLiteral("font-size")).toDouble();
    // Shrunk by fit / width and rounded down to one decimal so it never exceeds the fit: size 12,
    // fit 40, width 50 gives 9.6.
    const QString fitted = QString::number(std::floor(size * fit / width * 10) / 10);
    // Only the font-size attribute is rewritten; an element without one keeps its attributes.
    attributes.replace(QRegularExpression(QStringLiteral("\\bfont-size=\"[^\"]*\"")),
                       QStringLiteral("font-size=\"%1\"").arg(fitted));
    return attributes;
}

// Each run of words between the tags of a text element, translated as a whole; the blanks
// around it stay.
QString TranslatedWords(const QString& content) {
    // Alternates tags and runs of text between them, so every character of the content is matched.
    static const QRegularExpression part(QStringLiteral("<[^>]*>|[^<]+"));
    QString shown;
    for (const QRegularExpressionMatch& match : part.globalMatch(content)) {
        const QString text = match.captured();
        const QString words = text.trimmed();
        // Tags and blank runs are copied unchanged.
        if (text.startsWith(u'<') || words.isEmpty()) {
            shown += text;
            continue;
        }
        const QByteArray source = words.toUtf8();
        // The trimmed words are the lookup key; with no translation the same words come back.
        const QString translated = QCoreApplication::translate(kContext, source.constData());
        // The words start after the run's leading blanks, so `lead` is the length of those blanks.
        const qsizetype lead = text.indexOf(words);
        // A translation is escaped for markup, while unchanged words are kept exactly as they were
        // written.
        shown += text.left(lead) + (translated == words ? words : translated.toHtmlEscaped()) +
                 text.mid(lead + words.size());
    }
    return shown;
}

QString WithTranslatedTexts(const QString& svg) {
    // Lazy match with dot matching newlines, so each element ends at its own closing tag even
    // across lines.
    static const QRegularExpression textElement(QStringLiteral("<text\\b([^>]*)>(.*?)</text>"),
                                                QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString shown;
    qsizetype done = 0;
    for (const QRegularExpressionMatch& match : textElement.globalMatch(svg)) {
        shown += svg.mid(done, match.capturedStart() - done);
        const QString content = TranslatedWords(match.captured(2));
        // The words without tags are what gets measured for fitting.
        const QString words = QString(content).remove(tags);
        shown += QStringLiteral("<text%1>%2</text>")
                     .arg(content == match.captured(2) ? match.captured(1)
                                                       : FittedAttributes(match.captured(1), words),
                          content);
        done = match.capturedEnd();
    }
    // Text after the last element is appended unchanged.
    return shown + svg.mid(done);
}

// Null when there is no such picture.
std::unique_ptr<QSvgRenderer> Renderer(const QString& name) {
    const QByteArray drawing = Drawing(name);
    if (drawing.isEmpty())
        return nullptr;
    auto renderer = std::make_unique<QSvgRenderer>(drawing);
    // Data that does not parse as SVG gives null as well.
    if (!renderer->isValid())
        return nullptr;
    return renderer;
}

} // namespace

QByteArray Drawing(const QString& name) {
    QFile file(QStringLiteral(":/art/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return WithTranslatedTexts(QString::fromUtf8(file.readAll())).toUtf8();
}

QSize DesignedSize(const QString& name) {
    const std::unique_ptr<QSvgRenderer> drawing = Renderer(name);
    // An invalid QSize when the drawing is missing or does not parse.
    return drawing ? drawing->defaultSize() : QSize();
}

QPixmap Picture(const QString& name) {
    // Drawn at its designed size with a pixel ratio of 1.
    return Picture(name, DesignedSize(name), 1.0);
}

QPixmap Picture(const QString& name, const QSize& size, qreal devicePixelRatio) {
    const std::unique_ptr<QSvgRenderer> drawing = Renderer(name);
    // A missing drawing, empty size or non-positive ratio gives a null pixmap.
    if (!drawing || size.isEmpty() || devicePixelRatio <= 0)
        return {};
    // Pixel sizes are rounded up: 15 logical pixels at ratio 1.25 is 18.75, so 19.
    QPixmap picture(static_cast<int>(std::ceil(size.width() * devicePixelRatio)),
                    static_cast<int>(std::ceil(size.height() * devicePixelRatio)));
    // Cleared to transparent so areas the drawing leaves untouched stay see-through.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    drawing->render(&painter);
    painter.end();
    // Set after painting so the pixmap reports `size` as its logical size.
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

QIcon RosterIcon(int index) {
    // Indices outside the roster range give a null icon.
    if (index < 0 || index >= kRosterImageCount)
        return {};
    if (index == kVoiceFloorImage)
        return QIcon(Picture(QStringLiteral("mark_voice")));
    if (index == kWhiteboardRightImage)
        return QIcon(Picture(QStringLiteral("mark_board")));
    // Other indices name a two-digit zero-padded drawing: index 3 is "user_03".
    return QIcon(Picture(QStringLiteral("user_%1").arg(index, 2, 10, QLatin1Char('0'))));
}

QIcon AppIcon() {
    return QIcon(Picture(QStringLiteral("app_icon")));
}

} // namespace kestrel::art
