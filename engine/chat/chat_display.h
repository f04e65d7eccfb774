// The chat display: coloured text a view renders, fed by received records and by every part of
// the room logic that shows a line. Also repeats chat lines to the whiteboard's text view.
#pragma once

#include "engine/chat/colour.h"
#include "protocol/core/msg.h"

#include <QObject>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrel {

struct SessionState;
class SubsystemHooks;

struct ChatSegment {
    std::string text; // GBK; lines end in "\r\n" where the writer put one
    Rgb colour;
    // Composed by this program (a notice or its label), not received words: a window may show it
    // in the interface language.
    bool local = false;
    // One side of an action's phrase: its whole template (GBK) and the side, 0 before the
    // addressee, 1 after it; a window translates the phrase as a whole, since the English order of
    // words differs.
    std::string phrase;
    int phraseSide = 0;
    // A local file or folder the text opens when clicked (UTF-8); empty for plain text.
    std::string link;
    friend bool operator==(const ChatSegment&, const ChatSegment&) = default;
};

// Whether a chat record reaches the own display: own lines unless hidden, whispers only between
// the own user and someone, other lines when they are open or addressed to everybody or to us.
// `sender` is the bare sender name, `me` the own display name.
bool ChatLineVisible(const CMsg& record, std::string_view sender, std::string_view me,
                     bool hideOwnMessages);

class ChatDisplay : public QObject {
    Q_OBJECT
public:
    // Once the display holds more than this many characters, the oldest kTrimCount go.
    static constexpr std::size_t kTrimAbove = 15000;
    static constexpr std::size_t kTrimCount = 10000;

    ChatDisplay(SessionState& state, SubsystemHooks& hooks, QObject* parent = nullptr);

    // Adds received text (names, chat words) in a colour; dropped while the own enter record has
    // not come back.
    void Append(std::string_view text, Rgb colour);
    // Adds the program's own text, gated like Append.
    void AppendLocal(std::string_view text, Rgb colour);
    void AppendSystem(std::string_view text);
    // A whole system line: the text and its line end, so the next line starts on its own.
    void AppendSystemLine(std::string_view text);
    // Adds the program's own text even before the own enter record came back, without confirming
    // the entry.
    void AppendUngated(std::string_view text, Rgb colour);
    // The program's own text that opens `target`, a local file or folder, when clicked.
    void AppendLink(std::string_view text, const std::filesystem::path& target);

    // Shows a record without a command: notices of entering, leaving and expulsion, the
    // server-closing flags, and chat lines that pass the visibility rules.
    void ShowRecord(const CMsg& record, bool hideOwnMessages);
    // One chat line with the phrase of `action` between sender and addressee.
    void AddChatLine(int action, const std::string& sender, const std::string& addressee,
                     const std::string& text, std::string_view colourText);

    const std::deque<ChatSegment>& Segments() const { return segments_; }
    // The displayed text without colours.
    std::string PlainText() const;
    std::size_t CharacterCount() const { return characters_; }

signals:
    void segmentAppended(const kestrel::ChatSegment& segment);
    // The oldest `characters` characters were removed.
    void trimmed(std::size_t characters);

private:
    void Insert(ChatSegment segment);
    void AppendPhrase(const std::string& phrase, int side, std::string_view text);
    void TrimFront();

    SessionState& state_;
    SubsystemHooks& hooks_;
    std::deque<ChatSegment> segments_;
    std::size_t characters_ = 0;
};

} // namespace kestrel
