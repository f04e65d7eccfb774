/*
 * Checks RecordDecoder<CMsg>, which gathers bytes through Append and hands out one whole CMsg per
 * DecodeNext call. It answers NeedMore until a record is complete and Malformed for bad or
 * oversized input. The tests feed records whole, one byte at a time, followed by garbage, and over
 * a size limit.
 */
#include "protocol/core/msg.h"
#include "protocol/core/record_decoder.h"
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

CMsg Chat(const std::string& text) {
    CMsg msg;
    msg.text = text;
    msg.from = "0000001ab";
    msg.to = "cd";
    return msg;
}

TEST(RecordDecoder, TwoRecordsInOneChunkBothComeOut) {
    CMsg first = Chat("one"), second = Chat("two");
    const std::string bytes = EncodeRecord(first) + EncodeRecord(second);
    RecordDecoder<CMsg> decoder;
    decoder.Append(bytes.data(), bytes.size());
    CMsg out;
    ASSERT_EQ(decoder.DecodeNext(out), DecodeStatus::Ok);
    EXPECT_EQ(out.text, "one");
    EXPECT_FALSE(decoder.BufferEmpty());
    ASSERT_EQ(decoder.DecodeNext(out), DecodeStatus::Ok);
    EXPECT_EQ(out.text, "two");
    EXPECT_TRUE(decoder.BufferEmpty());
    EXPECT_EQ(decoder.DecodeNext(out), DecodeStatus::NeedMore);
}

TEST(RecordDecoder, RecordSplitByteByByteComesOutOnceWhole) {
    // Two identical records of more than 5000 bytes, fed one byte at a time, make DecodeNext
    // return NeedMore many times before each success.
    CMsg msg = Chat(std::string(5000, 'w'));
    msg.userList = {"a", "b"};
    const std::string bytes = EncodeRecord(msg) + EncodeRecord(msg);
    RecordDecoder<CMsg> decoder;
    CMsg out;
    int decoded = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        decoder.Append(&bytes[i], 1);
        while (decoder.DecodeNext(out) == DecodeStatus::Ok) {
            ++decoded;
            EXPECT_EQ(out.text.size(), 5000u);
            EXPECT_EQ(out.userList, (std::vector<std::string>{"a", "b"}))
                << "a retried decode must not append the list twice";
            // Decoding appends to out's list, so the list is cleared after each record. Without
            // this, the second record would show four entries.
            out.userList.clear();
            // Record k (1 or 2) must come out exactly when byte k*size/2 has been appended, and
            // not before.
            EXPECT_EQ(i + 1, decoded * bytes.size() / 2) << "only at the record's last byte";
        }
    }
    EXPECT_EQ(decoded, 2);
    EXPECT_TRUE(decoder.BufferEmpty());
}

TEST(RecordDecoder, MalformedIsFinalAndLeavesTheRecordAlone) {
    const std::string good = EncodeRecord(Chat("ok"));
    const std::string bad = test::Hex("FF FF FF 00 00 00 40");
    RecordDecoder<CMsg> decoder;
    decoder.Append(good.data(), good.size());
    decoder.Append(bad.data(), bad.size());
    CMsg out;
    ASSERT_EQ(decoder.DecodeNext(out), DecodeStatus::Ok);
    out.text = "untouched";
    // The failed decode leaves out unchanged.
    EXPECT_EQ(decoder.DecodeNext(out), DecodeStatus::Malformed);
    EXPECT_EQ(out.text, "untouched");
    EXPECT_FALSE(decoder.error().empty());
    decoder.Append(good.data(), good.size());
    // Malformed is final: a good record appended afterwards is not decoded.
    EXPECT_EQ(decoder.DecodeNext(out), DecodeStatus::Malformed);
}

TEST(RecordDecoder, RecordOverTheLimitIsMalformedBeforeItArrives) {
    // With a limit of 1024 bytes, the first 100 bytes of a record longer than that are already
    // enough to reject it.
    RecordDecoder<CMsg> decoder(1024);
    CMsg big = Chat(std::string(2000, 'x'));
    const std::string bytes = EncodeRecord(big);
    decoder.Append(bytes.data(), 100);
    CMsg out;
    EXPECT_EQ(decoder.DecodeNext(out), DecodeStatus::Malformed);
}

} // namespace
} // namespace kestrel
