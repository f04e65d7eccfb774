/*
 * Holds the chat input line and its options and turns them into chat records. Typing goes through
 * SetInput and CompleteWord, which offers endings from a sorted list of earlier texts. PickTarget,
 * TargetChosen and RemoveTarget keep a most-recent-first list of addressees, with selected_ as the
 * index of the current one and target_ as its text. Send checks rate, length and addressee, builds
 * one record from the action, whisper flag and colour, hands it to the link, and stores the text
 * for the history that PreviousText and NextText walk. Changes of input, targets and options are
 * announced with signals.
 */
#include "engine/chat/chat_composer.h"

#include "engine/chat/actions.h"
#include "engine/core/session_link.h"
#include "engine/core/session_state.h"
#include "platform/prompt_port.h"
#include "protocol/chat/user_info.h"
#include "protocol/core/gbk.h"
#include "protocol/core/msg.h"
#include "protocol/core/text_util.h"

#include <algorithm>

namespace kestrel {

namespace {

// Only A to Z are folded. Every other byte, including those of two-byte characters, is returned
// unchanged.
char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Letter case is ignored for single-byte characters only: the second byte of a two-byte
// character may look like an ASCII letter but is compared as it is.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    // This size check keeps every later index into text in range, since i stays below
    // prefix.size().
    if (prefix.size() > text.size())
        return false;
    std::size_t i = 0;
    while (i < prefix.size()) {
        // The byte width of the next character of prefix decides how it is compared. For example,
        // "bo" matches "Bob" byte by byte after folding, while a two-byte character must match
        // exactly.
        const std::size_t width = gbk::CharactersPrefixLength(prefix.substr(i), 1);
        if (width == 1) {
            if (AsciiLower(text[i]) != AsciiLower(prefix[i]))
                return false;
        } else if (text.substr(i, width) != prefix.substr(i, width)) {
            return false;
        }
        i += width;
    }
    return true;
}

} // namespace

ChatComposer::ChatComposer(SessionState& state, SessionLink& link, PromptPort& prompt,
                           QObject* parent)
    : QObject(parent), state_(state), link_(link), prompt_(prompt) {
    // A new composer starts from the same state as a fresh session.
    ResetSession();
}

void ChatComposer::ResetSession() {
    // Only the everybody entry remains, and it is selected. Completions and history are not
    // touched.
    targets_ = {EverybodyTarget()};
    selected_ = 0;
    target_ = targets_.front();
    action_ = kPlainAction;
    colour_ = kDefaultTextColour;
    sendCounter_ = 0;
    emit targetsChanged();
    emit optionsChanged();
}

void ChatComposer::SetInput(std::string text) {
    input_ = std::move(text);
    // The selection collapses to the end of the new text, so nothing is marked.
    selectionStart_ = selectionEnd_ = input_.size();
    emit inputChanged();
}

void ChatComposer::CompleteWord(char typed) {
    // A backspace does not complete, so deleting an offered ending does not bring it straight
    // back.
    if (typed == '\b')
        return;
    // The word follows the last blank; a text whose only blank is its first byte is one word.
    const auto afterBlank = std::find_if(input_.rbegin(), input_.rend(), IsBlank).base();
    std::size_t start = static_cast<std::size_t>(afterBlank - input_.begin());
    // With no blank, start is already 0. A blank only at index 0 gives 1, and resetting to 0 keeps
    // that blank in the word. For example, "hi th" has its last blank at 2, so the word is "th".
    if (start <= 1)
        start = 0;
    const std::string_view word = std::string_view(input_).substr(start);
    if (word.empty() || completions_.empty())
        return;
    // completions_ is sorted, so the first entry in byte order that begins with the word wins.
    // This comparison keeps letter case.
    const auto match =
        std::find_if(completions_.begin(), completions_.end(), [&](const std::string& entry) {
            return std::string_view(entry).starts_with(word);
        });
    if (match == completions_.end())
        return;
    const std::size_t oldEnd = input_.size();
    // Only the missing tail is appended. For example, "th" against "thanks" adds "anks", and the
    // selection covers those four bytes so the next keystroke replaces them.
    input_ += match->substr(word.size());
    selectionStart_ = oldEnd;
    selectionEnd_ = input_.size();
    emit inputChanged();
}

std::string ChatComposer::CurrentTarget() const {
    // kNoTarget gives an empty name, which Send refuses with a warning.
    return selected_ == kNoTarget ? std::string() : targets_[static_cast<std::size_t>(selected_)];
}

bool ChatComposer::Send() {
    if (sendCounter_ >= kSendsPerWindow) {
        prompt_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "发言速度过快。")));
        return false;
    }
    // The length is measured on the input as typed, before any byte is removed below.
    if (input_.size() > kMaxTextBytes) {
        prompt_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "字数太多")));
        return false;
    }
    std::string text = input_;
    // Below kManagerLevel a leading '$' is dropped, so only managers can send it.
    if (state_.ownLevel < kManagerLevel && text.starts_with('$'))
        text.erase(0, 1);
    // Enter starts a new line for hosts: the one left after the last word would arrive as a
    // blank chat line.
    while (text.ends_with('\n') || text.ends_with('\r'))
        text.pop_back();
    const std::string target = CurrentTarget();
    // A line that ends up empty, such as one that held only '$' or line ends, is dropped without a
    // warning.
    if (text.empty())
        return false;
    if (SameUser(target, state_.OwnName())) {
        prompt_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "不许对自己发言")));
        return false;
    }
    // After the addressee left, nobody would see the line: keep it until one is chosen.
    if (target.empty()) {
        prompt_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "请选择发言对象")));
        return false;
    }

    CMsg record;
    // The action goes out as its decimal index, for example "2" for the third row of the action
    // table. kNoAction sends an empty type.
    record.type = action_ == kNoAction ? std::string() : std::to_string(action_);
    record.from = state_.ownFullName;
    record.to = target;
    record.sec = whisper_ ? "TRUE" : "FALSE";
    record.text = text;
    record.clr = ColourText(colour_);
    link_.SendRecord(record);

    Remember(text);
    // The cursor is set one past the newest entry, so PreviousText shows that entry first.
    historyCursor_ = history_.size();
    ++sendCounter_;
    SetInput({});
    return true;
}

void ChatComposer::Remember(const std::string& text) {
    history_.push_back(text);
    // History keeps at most kHistorySize lines, dropping the oldest.
    if (history_.size() > kHistorySize)
        history_.pop_front();
    // Only texts within the byte bounds become completions.
    if (text.size() < kMinCompletionBytes || text.size() > kMaxCompletionBytes)
        return;
    // binary_search and upper_bound need completions_ sorted. Inserting at upper_bound keeps it
    // so, and duplicates are skipped here.
    if (std::binary_search(completions_.begin(), completions_.end(), text))
        return;
    if (completions_.size() >= kCompletionSize)
        completions_.erase(completions_.begin());
    completions_.insert(std::upper_bound(completions_.begin(), completions_.end(), text), text);
}

void ChatComposer::PickTarget(std::string_view rowText) {
    // The row's level suffix and the surrounding blanks are removed before the name is compared.
    const std::string name(Trim(StripLevelSuffix(rowText)));
    if (SameUser(name, state_.OwnName()))
        return;
    const auto existing =
        std::find_if(targets_.begin(), targets_.end(),
                     [&](const std::string& entry) { return StartsWithIgnoringCase(entry, name); });
    // An entry beginning with the name, ignoring ASCII case, is replaced by the picked spelling at
    // the front. A new name also goes to the front, and the list is cut to kMaxTargets from the
    // back.
    if (existing != targets_.end()) {
        targets_.erase(existing);
        targets_.insert(targets_.begin(), name);
    } else {
        targets_.insert(targets_.begin(), name);
        if (targets_.size() > kMaxTargets)
            targets_.pop_back();
    }
    selected_ = 0;
    target_ = name;
    emit targetsChanged();
}

void ChatComposer::TargetChosen(std::size_t index) {
    // Indexes outside the list are ignored.
    if (index >= targets_.size())
        return;
    selected_ = static_cast<int>(index);
    target_ = targets_[index];
    emit targetsChanged();
    // Choosing an addressee clears the input line.
    SetInput({});
}

void ChatComposer::RemoveTarget(std::string_view name) {
    const auto entry = std::find(targets_.begin(), targets_.end(), name);
    if (entry != targets_.end())
        targets_.erase(entry);
    // Reselecting by target_ finds the current addressee's new index. It finds none when the
    // current addressee was the one removed and no other entry begins with its name.
    ReselectTarget();
}

void ChatComposer::ReselectTarget() {
    SelectTargetText(target_);
    emit targetsChanged();
}

void ChatComposer::SelectTargetText(std::string_view text) {
    // The entry itself first: a longer name that merely begins with it must not take its place.
    auto entry = std::find(targets_.begin(), targets_.end(), text);
    // For example, with "Anna" at index 0 and "Ann" at index 1, the text "Ann" selects index 1.
    if (entry == targets_.end())
        entry = std::find_if(targets_.begin(), targets_.end(),
                             [&](const std::string& e) { return StartsWithIgnoringCase(e, text); });
    // No match leaves kNoTarget, so Send asks for an addressee.
    selected_ = entry == targets_.end() ? kNoTarget : static_cast<int>(entry - targets_.begin());
}

void ChatComposer::SetAction(int index) {
    // An index outside 0 to kActionCount - 1 turns the action off, and Send then sends an empty
    // type.
    action_ = index >= 0 && index < kActionCount ? index : kNoAction;
    emit optionsChanged();
}

void ChatComposer::SetWhisper(bool on) {
    whisper_ = on;
    emit optionsChanged();
}

void ChatComposer::SetHideOwnMessages(bool on) {
    hideOwn_ = on;
    emit optionsChanged();
}

bool ChatComposer::ChooseColour(Rgb colour) {
    // White is refused with a warning, and the colour stays as it was.
    if (colour == kWhite) {
        prompt_.Warn(Gbk(QT_TRANSLATE_NOOP("EngineText", "不能把字体设为白色！")));
        return false;
    }
    colour_ = colour;
    emit optionsChanged();
    return true;
}

void ChatComposer::PreviousText() {
    if (history_.empty())
        return;
    // Both directions wrap. With three lines, PreviousText from 0 goes to 2 and NextText from 2
    // goes to 0. After a send the cursor is 3, so NextText also goes to 0.
    historyCursor_ = historyCursor_ == 0 ? history_.size() - 1 : historyCursor_ - 1;
    SetInput(history_[historyCursor_]);
}

void ChatComposer::NextText() {
    if (history_.empty())
        return;
    ++historyCursor_;
    if (historyCursor_ >= history_.size())
        historyCursor_ = 0;
    SetInput(history_[historyCursor_]);
}

} // namespace kestrel
