// The one prompt double: answers dialogs from a script and records what they showed, all in
// UTF-8 so expectations read as the user reads them.
#pragma once

#include "platform/prompt_port.h"
#include "protocol/core/gbk.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::test {

// A question takes the next scripted answer, No once none is left. An input dialog takes
// scripted answers until its check accepts one, recording each refusal as the user would read
// it before trying again; a nullopt answer or an exhausted script cancels.
class ScriptedPrompt : public PromptPort {
public:
    void Message(MessageKind kind, const std::string& text) override {
        messages.push_back(gbk::ToUtf8(text));
        messageKinds.push_back(kind);
    }
    bool Question(const std::string& text) override {
        questions.push_back(gbk::ToUtf8(text));
        if (onQuestion)
            onQuestion(static_cast<int>(questions.size()));
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<std::string> InputText(const std::string& caption,
                                         const Check<std::string>& check) override {
        captions.push_back(gbk::ToUtf8(caption));
        return Answer(texts, check);
    }
    std::optional<RoomSettingsInput>
    InputRoomSettings(const Check<RoomSettingsInput>& check) override {
        return Answer(settings, check);
    }

    // What the prompts showed, in UTF-8.
    std::vector<std::string> messages;
    std::vector<MessageKind> messageKinds; // one per message
    std::vector<std::string> questions;
    std::vector<std::string> captions;
    std::vector<std::string> refusals;

    // The script. Texts are GBK, as the engine reads typed text.
    std::deque<bool> answers;
    std::deque<std::optional<std::string>> texts;
    std::deque<std::optional<RoomSettingsInput>> settings;
    std::function<void(int)> onQuestion; // runs with the question's number, from 1

private:
    template <class T, class C>
    std::optional<T> Answer(std::deque<std::optional<T>>& script, const C& check) {
        while (!script.empty()) {
            std::optional<T> answer = script.front();
            script.pop_front();
            if (!answer)
                return std::nullopt;
            const std::string error = check ? check(*answer) : std::string();
            if (error.empty())
                return answer;
            refusals.push_back(gbk::ToUtf8(error));
        }
        return std::nullopt;
    }
};

} // namespace kestrel::test
