// The chat display: lines of coloured text. Everything appended is plain text; nothing from the
// network is ever read as markup. The program's own links (a received file, its folder) are
// underlined and report a click with fileLinkClicked.
#pragma once

#include <QColor>
#include <QTextBrowser>

namespace kestrel {

class ChatView : public QTextBrowser {
    Q_OBJECT
public:
    explicit ChatView(QWidget* parent = nullptr);

    // Appends `text` at the end in `colour` (colour only, no other effect) and scrolls it into
    // view. Line breaks ("\r\n" or "\n") are part of the text, as the callers put them.
    void Append(const QString& text, const QColor& colour);
    // Appends `text` as a link to the local file or folder `target`.
    void AppendLink(const QString& text, const QColor& colour, const QString& target);

signals:
    void fileLinkClicked(const QString& target);

private:
    void Insert(const QString& text, const QTextCharFormat& format);
};

} // namespace kestrel
