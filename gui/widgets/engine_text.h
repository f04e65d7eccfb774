// Texts the room logic hands over for display (message boxes, questions, menu entries, the chat
// display's own notices) are GBK Chinese; the engine marks each one for translation in the
// "EngineText" context and the windows translate them here, just before showing them. Anything
// not marked, such as a warning another user typed, is shown as received.
#pragma once

#include <QString>
#include <string_view>

namespace kestrel {

// The whole text when it is a marked one; otherwise line by line, where a line that starts with a
// marked label ("原因是:") has the label translated and the rest kept as it came.
QString ShownEngineText(std::string_view gbk);

} // namespace kestrel
