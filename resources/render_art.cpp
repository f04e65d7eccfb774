// Renders one SVG picture into a PNG (with alpha) or a 24-bit BMP (on white) of a given size, or
// writes the filled-in SVG itself (OUT.svg; the size is then the drawing's own). Extra KEY=VALUE
// arguments replace every {{KEY}} in the SVG text first, so one drawing can serve several
// pictures (the user icons differ only in colours and hair); KEY=@FILE inserts a file, such as a
// button's glyph.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr,
                     "usage: render_art IN.svg OUT.(png|bmp|svg) WIDTH HEIGHT [KEY=VALUE...]\n");
        return 2;
    }
    QFile in(args[1]);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "render_art: cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    QByteArray svg = in.readAll();
    // A later KEY=VALUE overrides an earlier one, so a theme can be followed by exceptions.
    QMap<QString, QString> values;
    for (qsizetype i = 5; i < args.size(); ++i) {
        const qsizetype eq = args[i].indexOf('=');
        if (eq <= 0) {
            std::fprintf(stderr, "render_art: bad substitution %s\n", qPrintable(args[i]));
            return 2;
        }
        values.insert(args[i].left(eq), args[i].mid(eq + 1));
    }
    // KEY=@FILE inserts a file's text; those go first so their own placeholders get filled too.
    for (const bool fromFile : {true, false}) {
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (it.value().startsWith('@') != fromFile)
                continue;
            QByteArray text = it.value().toUtf8();
            if (fromFile) {
                QFile part(it.value().mid(1));
                if (!part.open(QIODevice::ReadOnly)) {
                    std::fprintf(stderr, "render_art: cannot read %s\n",
                                 qPrintable(part.fileName()));
                    return 1;
                }
                text = part.readAll();
            }
            svg.replace("{{" + it.key().toUtf8() + "}}", text);
        }
    }
    if (svg.contains("{{")) {
        std::fprintf(stderr, "render_art: %s has unfilled placeholders\n", qPrintable(args[1]));
        return 1;
    }
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render_art: %s is not valid SVG\n", qPrintable(args[1]));
        return 1;
    }
    const QString out = args[2];
    if (out.endsWith(".svg", Qt::CaseInsensitive)) {
        QFile file(out);
        if (!file.open(QIODevice::WriteOnly) || file.write(svg) != svg.size() || !file.flush()) {
            std::fprintf(stderr, "render_art: cannot write %s\n", qPrintable(out));
            return 1;
        }
        return 0;
    }
    const bool bmp = out.endsWith(".bmp", Qt::CaseInsensitive);
    QImage image(args[3].toInt(), args[4].toInt(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        std::fprintf(stderr, "render_art: bad size %s x %s\n", qPrintable(args[3]),
                     qPrintable(args[4]));
        return 2;
    }
    image.fill(bmp ? Qt::white : Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    renderer.render(&painter);
    painter.end();
    const bool saved = bmp ? image.convertToFormat(QImage::Format_RGB888).save(out, "BMP")
                           : image.save(out, "PNG");
    if (!saved) {
        std::fprintf(stderr, "render_art: cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
