#include "gui/widgets/engine_text.h"

#include "net/gbk_qt.h"

#include <QCoreApplication>
#include <QStringList>

namespace kestrel {

namespace {

constexpr const char* kContext = "EngineText";

// The translation of `source`, or a null string when there is none.
QString Translated(const QString& source) {
    const QByteArray utf8 = source.toUtf8();
    const QString translated = QCoreApplication::translate(kContext, utf8.constData());
    return translated == source ? QString() : translated;
}

QString ShownLine(const QString& line) {
    // A chat notice's line ends in "\r\n"; the return stays outside the lookup.
    if (line.endsWith(u'\r'))
        return ShownLine(line.chopped(1)) + u'\r';
    if (const QString whole = Translated(line); !whole.isNull())
        return whole;
    for (const QChar colon : {QChar(u':'), QChar(u'：')}) {
        const qsizetype at = line.indexOf(colon);
        if (at <= 0)
            continue;
        qsizetype labelEnd = at + 1;
        while (labelEnd < line.size() && line.at(labelEnd) == u' ')
            ++labelEnd;
        // The label as marked, with or without the blanks after its colon.
        for (const qsizetype end : {labelEnd, at + 1})
            if (const QString label = Translated(line.left(end)); !label.isNull())
                return label + line.mid(end);
    }
    return line;
}

} // namespace

QString ShownEngineText(std::string_view gbk) {
    const QString text = FromGbk(gbk);
    if (const QString whole = Translated(text); !whole.isNull())
        return whole;
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        line = ShownLine(line);
    return lines.join(u'\n');
}

QString ShownActionPhrase(std::string_view phrase, int side, std::string_view shown) {
    const QString source = FromGbk(phrase);
    const QString text = FromGbk(shown);
    const QByteArray utf8 = source.toUtf8();
    const QString translated = QCoreApplication::translate("ActionPhrase", utf8.constData());
    const qsizetype comma = source.indexOf(u',');
    const qsizetype translatedComma = translated.indexOf(u',');
    if (translated == source || (comma < 0) != (translatedComma < 0))
        return text;
    const auto sideOf = [side](const QString& words, qsizetype at) {
        if (at < 0)
            return words;
        return side == 0 ? words.left(at) : words.mid(at + 1);
    };
    const QString sourceSide = sideOf(source, comma);
    if (!text.startsWith(sourceSide))
        return text;
    // What the line adds after the phrase: the colon, and a blank after a phrase without addressee.
    QString rest = text.mid(sourceSide.size());
    if (rest.startsWith(u'：')) {
        const QString colon = Translated(QStringLiteral("："));
        if (!colon.isNull()) {
            QString after = rest.mid(1);
            if (colon.endsWith(u' ') && after.startsWith(u' '))
                after.remove(0, 1);
            rest = colon + after;
        }
    }
    return sideOf(translated, translatedComma) + rest;
}

} // namespace kestrel
