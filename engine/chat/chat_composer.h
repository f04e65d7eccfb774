// The sending side of room chat: the input text, the addressee list, action, whisper, filter
// and colour choices, the rules a line must pass, the rate window, the send history and the
// word completion.
#pragma once

#include "engine/chat/colour.h"

#include <QObject>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

struct SessionState;
class SessionLink;
class PromptPort;

class ChatComposer : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kMaxTextBytes = 550;
    // More sends than this within one rate window are refused.
    static constexpr int kSendsPerWindow = 4;
    static constexpr std::size_t kMaxTargets = 5;
    static constexpr std::size_t kHistorySize = 20;
    static constexpr std::size_t kCompletionSize = 51;
    static constexpr std::size_t kMinCompletionBytes = 3;
    static constexpr std::size_t kMaxCompletionBytes = 128;
    static constexpr int kNoAction = -1;
    static constexpr int kNoTarget = -1;

    ChatComposer(SessionState& state, SessionLink& link, PromptPort& prompt,
                 QObject* parent = nullptr);

    // Target list "所有人" only, action 0, default colour, send counter 0.
    void ResetSession();

    // The input text (GBK; views convert with "?" for characters GBK lacks).
    void SetInput(std::string text);
    const std::string& Input() const { return input_; }
    // The part of the input a view shows selected after a completion (byte offsets).
    std::size_t SelectionStart() const { return selectionStart_; }
    std::size_t SelectionEnd() const { return selectionEnd_; }
    // Called after `typed` was inserted at the end of the input: completes the last word from
    // earlier sent texts and selects the added part.
    void CompleteWord(char typed);

    // Sends the input as a chat line, or refuses with a message box. True when sent.
    bool Send();
    // The 12-second rate window ticked.
    void RateWindowTick() { sendCounter_ = 0; }

    // A roster row was clicked: its user goes to the top of the target list and is selected.
    void PickTarget(std::string_view rowText);
    // The user chose entry `index` of the target list; the input is emptied.
    void TargetChosen(std::size_t index);
    // A user left or was expelled: an entry with exactly that name goes, and the current target
    // is selected again if it is still listed.
    void RemoveTarget(std::string_view name);
    // Selects the current target again (after the list changed).
    void ReselectTarget();
    const std::vector<std::string>& Targets() const { return targets_; }
    // Index into Targets(), or kNoTarget.
    int SelectedTarget() const { return selected_; }
    // The addressee the next line goes to: the selected entry, or empty.
    std::string CurrentTarget() const;

    // kNoAction or 0-32.
    void SetAction(int index);
    int Action() const { return action_; }
    void SetWhisper(bool on);
    bool Whisper() const { return whisper_; }
    void SetHideOwnMessages(bool on);
    bool HideOwnMessages() const { return hideOwn_; }
    // White is refused with a message box; true when the colour was taken.
    bool ChooseColour(Rgb colour);
    Rgb Colour() const { return colour_; }

    // Recall earlier sent texts, newest first going back.
    void PreviousText();
    void NextText();
    const std::deque<std::string>& History() const { return history_; }
    const std::vector<std::string>& Completions() const { return completions_; }

signals:
    void inputChanged();
    void targetsChanged();
    void optionsChanged(); // action, whisper, filter or colour

private:
    void Remember(const std::string& text);
    void SelectTargetText(std::string_view text);

    SessionState& state_;
    SessionLink& link_;
    PromptPort& prompt_;

    std::string input_;
    std::size_t selectionStart_ = 0;
    std::size_t selectionEnd_ = 0;
    std::vector<std::string> targets_;
    int selected_ = kNoTarget;
    // The text of the target last selected; kept when its entry goes so that it can be
    // selected again.
    std::string target_;
    int action_ = 0;
    bool whisper_ = false;
    bool hideOwn_ = false;
    Rgb colour_ = kDefaultTextColour;
    int sendCounter_ = 0;
    std::deque<std::string> history_;
    std::size_t historyCursor_ = 0;
    std::vector<std::string> completions_;
};

} // namespace kestrel
