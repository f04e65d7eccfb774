/*
 * Wraps QTextBrowser so that text only ever goes in at the end as plain characters with a char
 * format. Append and AppendLink build that format, and Insert places and scrolls it. A click on a
 * link is checked here and reported only for local-file URLs.
 */
#include "gui/chat/chat_view.h"

#include <QTextCursor>
#include <QUrl>

namespace kestrel {

ChatView::ChatView(QWidget* parent) : QTextBrowser(parent) {
    // With link opening off, a click on an anchor never navigates the browser itself; it only
    // raises anchorClicked, which the handler below filters.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    // Pasted or dropped rich text would otherwise be kept as markup.
    setAcceptRichText(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        // Only file URLs are reported. Any other href is ignored, so a link cannot lead anywhere
        // but a local path.
        if (url.isLocalFile())
            emit fileLinkClicked(url.toLocalFile());
    });
}

void ChatView::Append(const QString& text, const QColor& colour) {
    QTextCharFormat format;
    format.setForeground(colour);
    Insert(text, format);
}

void ChatView::AppendLink(const QString& text, const QColor& colour, const QString& target) {
    QTextCharFormat format;
    format.setForeground(colour);
    format.setFontUnderline(true);
    format.setAnchor(true);
    // The fully encoded file URL is turned back into a path by toLocalFile when anchorClicked
    // fires.
    format.setAnchorHref(QUrl::fromLocalFile(target).toString(QUrl::FullyEncoded));
    Insert(text, format);
}

void ChatView::Insert(const QString& text, const QTextCharFormat& format) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    QString plain = text;
    // Turning each "\r\n" into "\n" leaves one break per line instead of two characters.
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    cursor.insertText(plain, format);
    // What follows a link is plain text again.
    cursor.setCharFormat(QTextCharFormat());
    // The cursor is moved to the end and made the view's own cursor, so ensureCursorVisible
    // scrolls to the newest text.
    setTextCursor(cursor);
    ensureCursorVisible();
}

} // namespace kestrel
