/*
 * Translates texts handed over for display, GBK or UTF-8. It tries the whole text first, then each
 * line, then a leading label ending in an ASCII or full-width colon; the untranslated rest is kept
 * as received. Lookups use QCoreApplication::translate and treat a result equal to its source as
 * no translation. User names get only a known level suffix translated. Action phrases are
 * translated whole and split at the ASCII comma to pick one side.
 */
#include "gui/widgets/engine_text.h"

#include "net/gbk_qt.h"
#include "protocol/chat/user_info.h"
#include "protocol/core/gbk.h"

#include <QCoreApplication>
#include <QStringList>

namespace kestrel {

namespace {

constexpr const char* kContext = "EngineText";

// The level names of the roster's suffixes.
constexpr const char* kLevelNames[] = {
    QT_TRANSLATE_NOOP("LevelName", "主持"),
    QT_TRANSLATE_NOOP("LevelName", "管理"),
    QT_TRANSLATE_NOOP("LevelName", "系统"),
};

// The labels the data folder, archive and received-document errors start with; the layers below
// have no translations of their own.
[[maybe_unused]] constexpr const char* kErrorLabels[] = {
    QT_TRANSLATE_NOOP("EngineText", "无法建立数据文件夹:"),
    QT_TRANSLATE_NOOP("EngineText", "找不到默认数据:"),
    QT_TRANSLATE_NOOP("EngineText", "无法复制默认数据:"),
    QT_TRANSLATE_NOOP("EngineText", "无法读取默认数据:"),
    QT_TRANSLATE_NOOP("EngineText", "压缩包中的文件数不是一个:"),
    QT_TRANSLATE_NOOP("EngineText", "压缩包已损坏:"),
    QT_TRANSLATE_NOOP("EngineText", "压缩包中的文件名含文件夹:"),
    QT_TRANSLATE_NOOP("EngineText", "压缩包中的不是普通文件:"),
    QT_TRANSLATE_NOOP("EngineText", "压缩包已加密:"),
    QT_TRANSLATE_NOOP("EngineText", "压缩包中的文件超过字节数:"),
    QT_TRANSLATE_NOOP("EngineText", "无法读取压缩包:"),
    QT_TRANSLATE_NOOP("EngineText", "无法读取文件:"),
    QT_TRANSLATE_NOOP("EngineText", "无法写入文件:"),
    QT_TRANSLATE_NOOP("EngineText", "无法打开压缩包:"),
    QT_TRANSLATE_NOOP("EngineText", "不是文件:"),
    QT_TRANSLATE_NOOP("EngineText", "无法建立压缩包:"),
    QT_TRANSLATE_NOOP("EngineText", "无法建立文件:"),
    QT_TRANSLATE_NOOP("EngineText", "不是收到的文件:"),
    QT_TRANSLATE_NOOP("EngineText", "不打开这种文件:"),
    QT_TRANSLATE_NOOP("EngineText", "没有打开此类文件的程序:"),
};

// The translation of `source`, or a null string when there is none.
QString Translated(const QString& source) {
    // translate takes a char pointer, so the source goes through UTF-8; the byte array must
    // outlive the call.
    const QByteArray utf8 = source.toUtf8();
    const QString translated = QCoreApplication::translate(kContext, utf8.constData());
    // translate returns the source itself when nothing matches, so equality stands for a missing
    // translation.
    return translated == source ? QString() : translated;
}

QString ShownLine(const QString& line) {
    // A chat notice's line ends in "\r\n"; the return stays outside the lookup.
    if (line.endsWith(u'\r'))
        return ShownLine(line.chopped(1)) + u'\r';
    if (const QString whole = Translated(line); !whole.isNull())
        return whole;
    // The ASCII colon is tried before the full-width one, and only the first occurrence of each.
    for (const QChar colon : {QChar(u':'), QChar(u'：')}) {
        const qsizetype at = line.indexOf(colon);
        // A colon at index 0 is skipped as well as a missing one, since the label would be empty.
        if (at <= 0)
            continue;
        // labelEnd moves past the blanks after the colon. For example, in "A:  b" it becomes 4, so
        // "A:  " is tried before "A:", and the rest "b" is appended unchanged.
        qsizetype labelEnd = at + 1;
        while (labelEnd < line.size() && line.at(labelEnd) == u' ')
            ++labelEnd;
        // The label as marked, with or without the blanks after its colon.
        for (const qsizetype end : {labelEnd, at + 1})
            if (const QString label = Translated(line.left(end)); !label.isNull())
                return label + line.mid(end);
    }
    // Without any match the line stays as it came.
    return line;
}

QString ShownText(const QString& text) {
    if (const QString whole = Translated(text); !whole.isNull())
        return whole;
    // Split on line feeds only; a carriage return stays at the end of its line for ShownLine.
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        line = ShownLine(line);
    return lines.join(u'\n');
}

} // namespace

QString ShownEngineText(std::string_view gbk) {
    return ShownText(FromGbk(gbk));
}

QString ShownErrorText(const std::string& utf8) {
    return ShownText(QString::fromStdString(utf8));
}

QString ShownUserName(std::string_view gbk) {
    const std::string_view name = StripLevelSuffix(gbk);
    // suffix is whatever StripLevelSuffix left off, compared in GBK against each level name in
    // parentheses.
    const std::string_view suffix = gbk.substr(name.size());
    for (const char* level : kLevelNames)
        if (suffix == "(" + Gbk(level) + ")")
            return FromGbk(name) + u'(' + QCoreApplication::translate("LevelName", level) + u')';
    return FromGbk(gbk);
}

QString ShownActionPhrase(std::string_view phrase, int side, std::string_view shown) {
    const QString source = FromGbk(phrase);
    const QString text = FromGbk(shown);
    const QByteArray utf8 = source.toUtf8();
    const QString translated = QCoreApplication::translate("ActionPhrase", utf8.constData());
    const qsizetype comma = source.indexOf(u',');
    const qsizetype translatedComma = translated.indexOf(u',');
    // Falls back to shown when there is no translation, or when only one of source and translation
    // has a comma, since the sides could not be matched.
    if (translated == source || (comma < 0) != (translatedComma < 0))
        return text;
    const auto sideOf = [side](const QString& words, qsizetype at) {
        if (at < 0)
            return words;
        // Side 0 takes the part before the comma and any other value the part after it; a phrase
        // without a comma is used whole.
        return side == 0 ? words.left(at) : words.mid(at + 1);
    };
    const QString sourceSide = sideOf(source, comma);
    // shown must begin with this side of the source; otherwise it is left as given.
    if (!text.startsWith(sourceSide))
        return text;
    // What the line adds after the phrase: the colon, and a blank after a phrase without addressee.
    QString rest = text.mid(sourceSide.size());
    // A full-width colon after the phrase is replaced by its translation. If that translation ends
    // in a blank and a blank already follows, one is dropped, so no double space appears.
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
