// The room logic's share of showing received chat: dispatching one record through the roster,
// visibility rules, phrase layout and the display with its trimming, beside a bare copy of the
// record it starts from.
#include "bench/bench_doubles.h"
#include "engine/core/session_state.h"
#include "engine/core/subsystem_hooks.h"
#include "engine/room/room.h"
#include "platform/engine_clock.h"
#include "platform/prompt_port.h"
#include "protocol/core/gbk.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kestrel;

using bench::SilentLink;
using bench::SilentPrompt;

CMsg ChatLine(int action) {
    CMsg msg;
    msg.type = std::to_string(action);
    msg.from = "0703001" + Gbk("小明");
    msg.to = Gbk("所有人");
    msg.text = Gbk("大家好，今天的会议改到下午三点，请准时参加。");
    msg.clr = "255,0,0";
    return msg;
}

void DispatchChat(benchmark::State& state) {
    SessionState session;
    session.ownFullName = "0001001me";
    session.enterConfirmed = true;
    SilentLink link;
    SilentPrompt prompt;
    SubsystemHooks hooks;
    SystemClock clock;
    Room room(session, link, prompt, hooks, clock);
    room.ResetSession();
    CMsg users;
    for (int i = 0; i < 50; ++i)
        users.userList.push_back("user" + std::to_string(i) + "\t1\t0\t" + Gbk("男"));
    room.RecordReceived(users);
    const CMsg line = ChatLine(static_cast<int>(state.range(0)));
    for (auto _ : state)
        room.RecordReceived(line);
    state.SetItemsProcessed(state.iterations());
    state.counters["display_chars"] = static_cast<double>(room.display().CharacterCount());
}

void CopyRecord(benchmark::State& state) {
    const CMsg line = ChatLine(0);
    for (auto _ : state) {
        CMsg copy = line;
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(DispatchChat)->Arg(0)->Arg(19);
BENCHMARK(CopyRecord);

} // namespace

BENCHMARK_MAIN();
