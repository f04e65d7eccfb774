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

// A user's name as the roster shows it: a known level suffix ("(管理)") in the interface's
// language, the name itself as received.
QString ShownUserName(std::string_view gbk);

// An error the lower layers report (UTF-8: a marked label, then what it concerns and the
// system's reason), with the label in the interface's language.
QString ShownErrorText(const std::string& utf8);

// One side of a canned action's phrase in a chat line (`shown`: that side of the GBK template
// `phrase`, and the colon after it on side 1): the template is translated whole, in the
// "ActionPhrase" context, and split at its ASCII comma as the original is. Untranslated, `shown`
// as it is.
QString ShownActionPhrase(std::string_view phrase, int side, std::string_view shown);

} // namespace kestrel
