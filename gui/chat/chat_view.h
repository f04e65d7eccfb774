// The chat display: lines of coloured text. Everything appended is plain text; nothing from the
// network is ever read as markup.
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
};

} // namespace kestrel
