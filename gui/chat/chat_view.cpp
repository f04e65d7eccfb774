#include "gui/chat/chat_view.h"

#include <QTextCursor>

namespace kestrel {

ChatView::ChatView(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setUndoRedoEnabled(false);
    setAcceptRichText(false);
}

void ChatView::Append(const QString& text, const QColor& colour) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(colour);
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    cursor.insertText(plain, format);
    setTextCursor(cursor);
    ensureCursorVisible();
}

} // namespace kestrel
