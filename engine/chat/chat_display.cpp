/*
 * Builds the chat display as a deque of coloured segments. Every Append variant wraps its text in
 * a ChatSegment and hands it to Insert, which counts GBK characters, trims the oldest text once
 * the count passes the limit, and signals the view. ShowRecord turns a received record into a
 * notice, a server-closing flag, or a chat line; chat lines go through ChatLineVisible and
 * AddChatLine, which also passes each line to the whiteboard hook. All appends except
 * AppendUngated are dropped until state_.enterConfirmed is set. ShowRecord sets it when the own
 * enter record comes back carrying the login time, so earlier records leave no text.
 */
#include "engine/chat/chat_display.h"

#include "engine/chat/actions.h"
#include "engine/core/session_state.h"
#include "engine/core/subsystem_hooks.h"
#include "protocol/chat/user_info.h"
#include "protocol/core/gbk.h"
#include "protocol/core/text_util.h"
#include "protocol/core/wire_constants.h"

#include <QtGlobal>

namespace kestrel {

namespace {
const std::string kLineEnd = "\r\n";
} // namespace

// Hiding own lines is checked first, so it wins even over a whisper. A sec of "TRUE" marks a
// whisper, shown only to its two parties. Otherwise a line shows when it is ours, addressed to us,
// marked "FALSE", or addressed to the everybody target. A line with any other sec that is
// addressed to someone else stays hidden.
bool ChatLineVisible(const CMsg& record, std::string_view sender, std::string_view me,
                     bool hideOwnMessages) {
    const bool fromMe = SameUser(sender, me);
    const bool toMe = SameUser(record.to, me);
    if (fromMe && hideOwnMessages)
        return false;
    if (record.sec == "TRUE")
        return fromMe || toMe;
    return fromMe || toMe || record.sec == "FALSE" || record.to == EverybodyTarget();
}

ChatDisplay::ChatDisplay(SessionState& state, SubsystemHooks& hooks, QObject* parent)
    : QObject(parent), state_(state), hooks_(hooks) {}

// Received words are gated on the own entry being confirmed and are marked non-local, so a window
// never translates them.
void ChatDisplay::Append(std::string_view text, Rgb colour) {
    if (state_.enterConfirmed)
        Insert({std::string(text), colour, false, {}, 0, {}});
}

void ChatDisplay::AppendLocal(std::string_view text, Rgb colour) {
    if (state_.enterConfirmed)
        Insert({std::string(text), colour, true, {}, 0, {}});
}

void ChatDisplay::AppendPhrase(const std::string& phrase, int side, std::string_view text) {
    if (state_.enterConfirmed)
        Insert({std::string(text), kSystemColour, true, phrase, side, {}});
}

void ChatDisplay::AppendSystem(std::string_view text) {
    AppendLocal(text, kSystemColour);
}

void ChatDisplay::AppendSystemLine(std::string_view text) {
    AppendSystem(std::string(text) + kLineEnd);
}

// The only append that skips the enterConfirmed gate; it still never sets that flag.
void ChatDisplay::AppendUngated(std::string_view text, Rgb colour) {
    Insert({std::string(text), colour, true, {}, 0, {}});
}

void ChatDisplay::AppendLink(std::string_view text, const std::filesystem::path& target) {
    if (state_.enterConfirmed)
        Insert({std::string(text), kLinkColour, true, {}, 0, target.string()});
}

// The trim check runs before the new text is counted, so the count can exceed kTrimAbove until the
// next insert. For example, at 15001 characters the next insert first removes 10000, leaving 5001
// plus the new text. Empty text is dropped after that check, so it can cause a trim but never an
// empty segment or signal.
void ChatDisplay::Insert(ChatSegment segment) {
    if (characters_ > kTrimAbove)
        TrimFront();
    if (segment.text.empty())
        return;
    characters_ += gbk::CharacterCount(segment.text);
    segments_.push_back(std::move(segment));
    emit segmentAppended(segments_.back());
}

// Removes whole segments while they fit in the remaining count. The first segment that does not
// fit is cut by the GBK prefix length, so a two-byte character is never split.
void ChatDisplay::TrimFront() {
    std::size_t remaining = kTrimCount;
    while (remaining > 0 && !segments_.empty()) {
        ChatSegment& first = segments_.front();
        const std::size_t count = gbk::CharacterCount(first.text);
        if (count <= remaining) {
            remaining -= count;
            segments_.pop_front();
        } else {
            first.text.erase(0, gbk::CharactersPrefixLength(first.text, remaining));
            first.phrase.clear(); // what is left is no longer the phrase's side
            remaining = 0;
        }
    }
    // When the deque empties before 10000 characters are removed, only the characters actually
    // removed are subtracted and reported.
    const std::size_t removed = kTrimCount - remaining;
    characters_ -= removed;
    emit trimmed(removed);
}

std::string ChatDisplay::PlainText() const {
    std::string text;
    for (const ChatSegment& segment : segments_)
        text += segment.text;
    return text;
}

void ChatDisplay::ShowRecord(const CMsg& record, bool hideOwnMessages) {
    const std::string sender = BareName(record.from);
    const std::string me = state_.OwnName();
    if (record.type == record_type::kThrownOut) {
        AppendSystem(
            Gbk(QT_TRANSLATE_NOOP("EngineText", "系统：聊天室掌门人以一招'佛山无影脚',将")));
        // The own expulsion marks the session as expelled and shows the program's own word instead
        // of the received name.
        if (SameUser(sender, me)) {
            state_.expelled = true;
            AppendLocal(Gbk(QT_TRANSLATE_NOOP("EngineText", "你")), kNameColour);
        } else {
            Append(sender, kNameColour);
        }
        AppendSystem(Gbk(QT_TRANSLATE_NOOP("EngineText", "踢出门外")) + kLineEnd);
    } else if (record.type == record_type::kNameInUse) {
        state_.serverClosing = false;
    } else if (record.type == record_type::kServerClosing) {
        state_.serverClosing = true;
    } else if (record.type == record_type::kEnter) {
        // The enter record whose text equals the stored login time is the own one. It opens the
        // gate before its name is appended, so this notice is the first one shown.
        if (record.text == state_.loginTime)
            state_.enterConfirmed = true;
        Append(sender, kNameColour);
        AppendLocal(Gbk(QT_TRANSLATE_NOOP("EngineText", "风尘仆仆地推门而入")) + kLineEnd,
                    kNoticeColour);
    } else if (record.type == record_type::kLeave) {
        Append(sender, kNameColour);
        AppendLocal(Gbk(QT_TRANSLATE_NOOP("EngineText", "静静地离开了，孤单的背影显得格外潇洒")) +
                        kLineEnd,
                    kNoticeColour);
    } else {
        // Any other record type is read as the action number of a chat line. A negative result,
        // like an invisible line, leaves nothing shown.
        const int action = ParseDecimal(record.type);
        if (action < 0 || !ChatLineVisible(record, sender, me, hideOwnMessages))
            return;
        AddChatLine(action, sender, record.to, record.text, record.clr);
    }
}

// Lines without a sender or addressee, or with an action outside 0 to kActionCount-1, are dropped.
// A template with a comma is split around the addressee: a phrase "A,B" shows sender, "A",
// addressee, then "B" plus the colon and the text. Without a comma, the whole phrase, a colon and
// a space follow the sender.
void ChatDisplay::AddChatLine(int action, const std::string& sender, const std::string& addressee,
                              const std::string& text, std::string_view colourText) {
    if (sender.empty() || addressee.empty())
        return;
    const Rgb colour = ParseColourText(colourText);
    if (action < 0 || action >= kActionCount)
        return;
    const std::string phrase = ActionTemplate(action);
    static const std::string colon = Gbk(QT_TRANSLATE_NOOP("EngineText", "："));
    std::string line;
    const std::size_t comma = phrase.find(',');
    if (comma != std::string::npos) {
        const std::string head = phrase.substr(0, comma);
        const std::string tail = phrase.substr(comma + 1) + colon;
        Append(sender, kNameColour);
        AppendPhrase(phrase, 0, head);
        // "所有人" is the program's word for the whole room, not a user's name.
        if (addressee == EverybodyTarget())
            AppendLocal(addressee, kNameColour);
        else
            Append(addressee, kNameColour);
        AppendPhrase(phrase, 1, tail);
        // The whiteboard gets the same words as one uncoloured string, without the line end.
        line = sender + head + addressee + tail + text;
    } else {
        const std::string tail = phrase + colon + " ";
        Append(sender, kNameColour);
        AppendPhrase(phrase, 1, tail);
        line = sender + tail + text;
    }
    // The line end is its own segment in the text's colour, so the next segment starts on a fresh
    // line.
    Append(text, colour);
    Append(kLineEnd, colour);
    hooks_.BoardTextLine(line);
}

} // namespace kestrel
