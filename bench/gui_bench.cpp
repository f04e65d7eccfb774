// The whiteboard's share of a received board: applying a record that changes all 34 slots, and
// that plus repainting the drawing view, with the real pictures of a seeded data folder. Two
// records take turns so every slot changes each time; in the "reload" runs every picture's number
// changes too, so its file is read again.
#include "bench/bench_doubles.h"
#include "engine/core/event_wait.h"
#include "engine/core/session_state.h"
#include "engine/core/subsystem_hooks.h"
#include "engine/room/room.h"
#include "gui/whiteboard/drawing_widget.h"
#include "gui/whiteboard/whiteboard_window.h"
#include "platform/data_root.h"
#include "platform/engine_clock.h"
#include "platform/prompt_port.h"
#include "protocol/core/gbk.h"
#include "protocol/core/ports.h"

#include <QApplication>
#include <QImage>
#include <QTcpServer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace kestrel;

using bench::SilentLink;
using bench::SilentPrompt;

// A full board: 14 pictures, 5 circles, 5 rectangles, 5 lines, 5 texts, all on the view.
// `shift` moves everything; `pictureBase` picks the pictures' numbers.
CBaibanMsg FullBoard(int shift, int pictureBase) {
    CBaibanMsg record;
    record.type = "250";
    record.lastSlot = kBoardSlots - 1;
    for (int slot = 0; slot < kBoardSlots; ++slot) {
        const int x = 10 + (slot % 6) * 80 + shift;
        const int y = 10 + (slot / 6) * 64 + shift;
        BoardSlot& r = record.records[static_cast<std::size_t>(slot)];
        std::string& text = record.texts[static_cast<std::size_t>(slot)];
        switch (slot % 7) {
        case 0:
        case 1:
            r = {1 + (pictureBase + slot) % 20, x, y, 48, 48};
            break;
        case 2:
            r = {22, x, y, x + 60, y + 50};
            text = "#y";
            break;
        case 3:
            r = {23, x, y, x + 60, y + 50};
            text = "#f";
            break;
        case 4:
            r = {-1, x, y + 50, x + 60, y};
            text = "~x";
            break;
        case 5:
            r = {slot, x, y, 80, 20};
            text = Gbk("会议纪要第") + std::to_string(slot) + Gbk("条");
            break;
        default:
            r = {1 + (pictureBase + slot + 7) % 20, x, y, 48, 48};
        }
    }
    return record;
}

class BoardBench {
public:
    BoardBench() {
        SeedDataRoot(root_.path().toStdString(), KESTREL_DEFAULTS_DIR);
        server_.listen(QHostAddress::LocalHost, 0);
        state_.roomIndex = 0;
        state_.serverAddress = "127.0.0.1";
        state_.portOffset = server_.serverPort() - PortFor(Channel::Whiteboard, 0, 0);
        room_.whiteboard().SetDataRoot(root_.path().toStdString());
        window_.show();
        room_.whiteboard().OpenWindow();
        RunEventsUntil([this] { return !room_.whiteboard().channel().IsConnecting(); },
                       kConnectTimeoutMs);
    }

    // What the channel hands the whiteboard when a record has come in.
    void Receive(const CBaibanMsg& record) {
        emit room_.whiteboard().channel().recordReceived(record);
    }
    void Repaint() { window_.drawing()->viewport()->render(&image_); }
    const BoardModel& model() { return room_.whiteboard().model(); }

private:
    QTemporaryDir root_;
    QTcpServer server_;
    SessionState state_;
    SilentLink link_;
    SilentPrompt prompt_;
    SubsystemHooks hooks_;
    SystemClock clock_;
    Room room_{state_, link_, prompt_, hooks_, clock_};
    WhiteboardWindow window_{room_.whiteboard()};
    QImage image_{500, 400, QImage::Format_RGB32};
};

void ApplyRecord(benchmark::State& state, bool repaint) {
    BoardBench bench;
    const bool reload = state.range(0) != 0;
    const CBaibanMsg boards[2] = {FullBoard(0, 0), FullBoard(3, reload ? 5 : 0)};
    bench.Receive(boards[1]);
    if (bench.model().Slot(2).cx != boards[1].records[2].cx) {
        state.SkipWithError("the received record was not applied");
        return;
    }
    std::size_t turn = 0;
    for (auto _ : state) {
        bench.Receive(boards[turn++ % 2]);
        if (repaint)
            bench.Repaint();
    }
}

void ApplyReceivedRecord(benchmark::State& state) {
    ApplyRecord(state, false);
}
void ApplyAndRepaint(benchmark::State& state) {
    ApplyRecord(state, true);
}
BENCHMARK(ApplyReceivedRecord)->ArgName("reload")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(ApplyAndRepaint)->ArgName("reload")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
