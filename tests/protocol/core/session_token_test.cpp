/*
 * Checks the session token record, which is a fixed six-byte marker followed by the 16 token
 * bytes. It also checks that the account-record decoder refuses this record, and how
 * ReadSessionToken tells a token apart from account replies on the same stream.
 */
#include "protocol/core/db_msg.h"
#include "protocol/core/record_decoder.h"
#include "protocol/core/session_token.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

// The token bytes run from 0xA0 to 0xAF, so any bytes out of order or out of place show up in the
// comparison.
SessionToken Counting() {
    SessionToken token{};
    for (std::size_t i = 0; i < token.size(); ++i)
        token[i] = static_cast<unsigned char>(0xA0 + i);
    return token;
}

TEST(SessionToken, IsTheMarkerThenTheSixteenBytes) {
    const std::string expected("\xFF\xFE\xFF\xFF\xFE\xFF"
                               "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF",
                               22);
    EXPECT_EQ(EncodeSessionToken(Counting()), expected);
}

// RecordDecoder<CdbMsg> reports the token record as Malformed instead of waiting for more bytes,
// so the token cannot be read as a CdbMsg.
TEST(SessionToken, NoAccountRecordReaderTakesItForARecord) {
    const std::string record = EncodeSessionToken(Counting());
    RecordDecoder<CdbMsg> decoder;
    decoder.Append(record.data(), record.size());
    CdbMsg reply;
    EXPECT_EQ(decoder.DecodeNext(reply), DecodeStatus::Malformed);
}

TEST(SessionToken, IsReadOnlyWhenWholeAndToldFromAccountRecords) {
    const std::string record = EncodeSessionToken(Counting());
    CdbMsg login;
    login.code = account::kLoginAccepted;
    login.name = "alice";
    const std::string reply = EncodeRecord(login);
    struct Case {
        const char* what;
        std::string bytes;
        TokenRead expected;
    };
    // Any prefix of the 22 bytes, including no bytes at all, is NeedMore. The whole record is a
    // Token even when a reply follows it. Bytes that differ from the marker, as in the last case
    // at its fourth byte, are NotAToken.
    const Case cases[] = {
        {"nothing yet", "", TokenRead::NeedMore},
        {"the first marker byte", record.substr(0, 1), TokenRead::NeedMore},
        {"all but the last token byte", record.substr(0, 21), TokenRead::NeedMore},
        {"the whole record", record, TokenRead::Token},
        {"the record and a reply after it", record + reply, TokenRead::Token},
        {"an account reply", reply, TokenRead::NotAToken},
        {"a wide string once, then text", std::string("\xFF\xFE\xFF\x05hello", 8),
         TokenRead::NotAToken},
    };
    for (const Case& c : cases) {
        SessionToken token{};
        EXPECT_EQ(ReadSessionToken(c.bytes, &token), c.expected) << c.what;
        if (c.expected == TokenRead::Token) {
            EXPECT_EQ(token, Counting()) << c.what;
        }
    }
}

} // namespace
} // namespace kestrel
