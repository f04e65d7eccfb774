// The engine's share of a received whiteboard record: decoding the 34-slot record from its
// bytes and applying it to the object table, with every slot's picture changing (the worst
// case) or nothing changing kind.
#include "engine/whiteboard/board_model.h"
#include "protocol/core/archive.h"
#include "protocol/core/record_decoder.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kestrel;

// Every slot drawn: pictures, shapes and text, kinds shifted by `shift` so that consecutive
// records change every picture.
CBaibanMsg FullBoard(int shift) {
    CBaibanMsg record;
    record.type = "250";
    record.lastSlot = 33;
    for (int i = 0; i < kBoardSlots; ++i) {
        const int kind = (i + shift) % 24;
        record.records[static_cast<std::size_t>(i)] = {kind, 10 * i, 5 * i, 40 + i, 30 + i};
        record.texts[static_cast<std::size_t>(i)] =
            kind > 20 ? "written text " + std::to_string(i) : std::string();
    }
    return record;
}

BoardModel Model() {
    BoardModel model([](const std::filesystem::path&) { return PictureSize{40, 40}; });
    model.SetImageFolder("/data/images/03");
    return model;
}

void ApplyRecord(benchmark::State& state) {
    const bool kindsChange = state.range(0) != 0;
    BoardModel model = Model();
    const CBaibanMsg records[2] = {FullBoard(0), FullBoard(kindsChange ? 1 : 0)};
    std::size_t reloads = 0;
    int next = 0;
    for (auto _ : state) {
        reloads += model.Apply(records[next]).size();
        next ^= 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["picture_reloads_per_record"] =
        static_cast<double>(reloads) / static_cast<double>(state.iterations());
}

void DecodeAndApply(benchmark::State& state) {
    BoardModel model = Model();
    const std::string bytes = EncodeRecord(FullBoard(0)) + EncodeRecord(FullBoard(1));
    CBaibanMsg received;
    for (auto _ : state) {
        RecordDecoder<CBaibanMsg> decoder;
        decoder.Append(bytes.data(), bytes.size());
        while (decoder.DecodeNext(received) == DecodeStatus::Ok) {
            benchmark::DoNotOptimize(model.Apply(received));
            received.Reset();
        }
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(bytes.size()));
}

BENCHMARK(ApplyRecord)->Arg(0)->Arg(1);
BENCHMARK(DecodeAndApply);

} // namespace

BENCHMARK_MAIN();
