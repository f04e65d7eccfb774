// Who decides on a server's certificate: an authority, the fingerprint remembered on first use
// (the user asked, or told), or the fingerprint the user pinned.
#include "engine/core/known_servers.h"
#include "engine/core/link_security.h"
#include "tests/support/scripted_prompt.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace kestrel {
namespace {

// Each fingerprint is the SHA256 prefix followed by 64 repeats of one hex digit; the tests rely
// only on the two being different.
const QString kFirst = "SHA256:" + QString(64, 'a');
const QString kSecond = "SHA256:" + QString(64, 'b');

// True when the prompt text contains the fingerprint exactly as given.
bool Mentions(const std::string& text, const QString& fingerprint) {
    return text.find(fingerprint.toStdString()) != std::string::npos;
}

// The steps run in order on one judge and one store, and each depends on what the earlier ones
// left. A No stores nothing, so the next step asks again, and a Yes remembers. A changed
// certificate is refused with a warning naming both fingerprints, and offset 500 counts as a
// separate server. An authority vouching for kSecond passes it without a question, even after the
// refusal.
TEST(TrustOnFirstUse, AsksOnceRemembersTheAnswerAndRefusesAChange) {
    QTemporaryDir folder;
    KnownServers known(folder.filePath("known_servers"));
    test::ScriptedPrompt prompts;
    TrustOnFirstUse judge(known, prompts, TrustOnFirstUse::FirstUse::Ask);

    struct Step {
        const char* what;
        int offset;
        bool vouched;
        QString fingerprint;
        std::optional<bool> answer; // the user's answer when asked; nothing: not asked
        bool trusted;
        bool warned; // a warning naming both the remembered and the shown fingerprint
    };
    const Step steps[] = {
        {"an authority vouches: no question", 0, true, kFirst, std::nullopt, true, false},
        {"nobody vouches and nothing is remembered: No", 0, false, kFirst, false, false, false},
        {"asked again, since No remembered nothing: Yes", 0, false, kFirst, true, true, false},
        {"remembered: no question", 0, false, kFirst, std::nullopt, true, false},
        {"another certificate for the same server", 0, false, kSecond, std::nullopt, false, true},
        {"the same host at another port offset is another server", 500, false, kSecond, true, true,
         false},
        {"an authority vouches for a renewal", 0, true, kSecond, std::nullopt, true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        prompts.questions.clear();
        prompts.messages.clear();
        // An answer is queued only when a question is expected. The assertion below checks that
        // exactly that many questions were asked.
        if (step.answer)
            prompts.answers = {*step.answer};
        EXPECT_EQ(judge.Trusts("rooms.example", step.offset, step.vouched, step.fingerprint),
                  step.trusted);
        ASSERT_EQ(prompts.questions.size(), step.answer ? 1u : 0u);
        if (step.answer) {
            EXPECT_TRUE(Mentions(prompts.questions[0], step.fingerprint)) << prompts.questions[0];
        }
        ASSERT_EQ(prompts.messages.size(), step.warned ? 1u : 0u);
        if (step.warned) {
            EXPECT_TRUE(Mentions(prompts.messages[0], kFirst) &&
                        Mentions(prompts.messages[0], kSecond))
                << prompts.messages[0];
        }
    }
}

// In Trust mode the first certificate is accepted without a question. Its fingerprint is told in a
// message and remembered, so a different certificate is refused afterwards.
TEST(TrustOnFirstUse, WithoutAskingTellsTheFingerprintAndRemembersIt) {
    QTemporaryDir folder;
    KnownServers known(folder.filePath("known_servers"));
    test::ScriptedPrompt prompts;
    TrustOnFirstUse judge(known, prompts, TrustOnFirstUse::FirstUse::Trust);
    EXPECT_TRUE(judge.Trusts("rooms.example", 0, false, kFirst));
    EXPECT_TRUE(prompts.questions.empty());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(Mentions(prompts.messages[0], kFirst)) << prompts.messages[0];
    EXPECT_EQ(known.Check("rooms.example", 0, kFirst).trust, ServerTrust::Known);
    EXPECT_FALSE(judge.Trusts("rooms.example", 0, false, kSecond));
}

TEST(PinnedCertificate, OnlyThePinnedFingerprintPassesWhoeverVouches) {
    test::ScriptedPrompt prompts;
    // As users paste it: upper case, with colons.
    QString typed = "sha256:";
    // "sha256:" followed by 32 colon-separated "AA" pairs names the same 64 digits as kFirst once
    // case and colons are ignored.
    for (int i = 0; i < 32; ++i)
        typed += (i ? ":" : "") + QStringLiteral("AA");
    PinnedCertificate judge(typed, prompts);
    EXPECT_TRUE(judge.Trusts("rooms.example", 0, false, kFirst));
    EXPECT_TRUE(prompts.messages.empty());
    // A pin overrides the authority: kSecond is refused even when vouched for, with one message
    // naming both fingerprints.
    EXPECT_FALSE(judge.Trusts("rooms.example", 0, true, kSecond));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(Mentions(prompts.messages[0], kFirst) && Mentions(prompts.messages[0], kSecond))
        << prompts.messages[0];
}

} // namespace
} // namespace kestrel
