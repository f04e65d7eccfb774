// Encoding and decoding the three records, each beside a plain memcpy of the same bytes so the
// cost of the encoding itself can be read off one run.
#include "protocol/core/archive.h"
#include "protocol/core/db_msg.h"
#include "protocol/core/gbk.h"
#include "protocol/core/msg.h"
#include "protocol/whiteboard/board_msg.h"

#include <benchmark/benchmark.h>
#include <cstring>

namespace {

using namespace kestrel;

CMsg TypicalChat() {
    CMsg msg;
    msg.type = "3";
    msg.from = "0703001" + Gbk("小明");
    msg.to = Gbk("所有人");
    msg.text = Gbk("大家好，今天的会议改到下午三点，请准时参加。");
    msg.clr = "255,0,0";
    return msg;
}

// Every slot is filled and lastSlot marks the final one, so the whole board is coded. For example,
// slot 3 gets {3, 30, 60, 40, 30} and its text is Gbk("文字") followed by "3".
CBaibanMsg FullBoard() {
    CBaibanMsg msg;
    msg.type = "250";
    msg.lastSlot = kBoardSlots - 1;
    for (int i = 0; i < kBoardSlots; ++i) {
        msg.records[i] = {i % 7, 10 * i, 20 * i, 40, 30};
        msg.texts[i] = Gbk("文字") + std::to_string(i);
    }
    return msg;
}

// Each room column is a tab-separated list of ten entries, one for each name in roomNames, so the
// reply carries a full room table.
CdbMsg LoginReply() {
    CdbMsg msg;
    msg.name = "ab";
    msg.sex = Gbk("男");
    msg.code = account::kLoginAccepted;
    msg.grade = 3;
    msg.image = 7;
    msg.roomNames = Gbk("大厅\t二号房间\t三号房间\t四号房间\t五号房间\t六号房间\t七号房间\t八号房间"
                        "\t九号房间\t十号房间");
    msg.roomOpen = "y\ty\ty\ty\ty\ty\ty\ty\ty\ty";
    msg.roomLevels = "0\t0\t30\t0\t0\t0\t80\t0\t0\t0";
    msg.roomLimits = "50\t50\t50\t50\t50\t50\t50\t50\t50\t50";
    msg.roomCounts = "12\t3\t0\t0\t7\t0\t0\t1\t0\t0";
    msg.roomPasswords = "n\tn\tsecret\tn\tn\tn\tn\tn\tn\tn";
    msg.serverLimit = 500;
    return msg;
}

// The sink appends to out and always returns true. out is cleared each pass, and Flush runs each
// pass, so after the loop out holds exactly one record and its size gives the bytes per iteration.
template <class Record> void Encode(benchmark::State& state, Record (*make)()) {
    const Record record = make();
    std::string out;
    ArchiveWriter writer([&out](const char* data, std::size_t size) {
        out.append(data, size);
        return true;
    });
    for (auto _ : state) {
        out.clear();
        // The const_cast lets the shared Serialize method run on the record built once, outside
        // the timed loop.
        const_cast<Record&>(record).Serialize(writer);
        writer.Flush();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}

// The bytes are encoded once, before timing starts. A fresh record and reader are made each pass,
// so no decoded state carries over into the next iteration.
template <class Record> void Decode(benchmark::State& state, Record (*make)()) {
    const std::string bytes = EncodeRecord(make());
    for (auto _ : state) {
        Record record;
        ArchiveReader reader(bytes.data(), bytes.size());
        record.Serialize(reader);
        benchmark::DoNotOptimize(record);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// This is the baseline: copying the same encoded bytes shows how much of Encode's and Decode's
// time is bare memory traffic.
template <class Record> void Memcpy(benchmark::State& state, Record (*make)()) {
    const std::string bytes = EncodeRecord(make());
    std::string copy(bytes.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        // ClobberMemory keeps the copy from being dropped as an unused store.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// Each record gets all three measurements, so their rates can be compared within a single run.
BENCHMARK_CAPTURE(Encode, ChatMsg, TypicalChat);
BENCHMARK_CAPTURE(Decode, ChatMsg, TypicalChat);
BENCHMARK_CAPTURE(Memcpy, ChatMsg, TypicalChat);
BENCHMARK_CAPTURE(Encode, FullBoard, FullBoard);
BENCHMARK_CAPTURE(Decode, FullBoard, FullBoard);
BENCHMARK_CAPTURE(Memcpy, FullBoard, FullBoard);
BENCHMARK_CAPTURE(Encode, LoginReply, LoginReply);
BENCHMARK_CAPTURE(Decode, LoginReply, LoginReply);
BENCHMARK_CAPTURE(Memcpy, LoginReply, LoginReply);

} // namespace

BENCHMARK_MAIN();
