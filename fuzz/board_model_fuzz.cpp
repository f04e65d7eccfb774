#include "engine/whiteboard/board_model.h"
#include "fuzz_input.h"
#include "protocol/core/archive.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

// A received whiteboard record rebuilds the board, then the rest of the bytes play the user and
// further received records: placing objects, dragging, deleting, clearing, echoes of our own
// record. The cursor must stay where the next allocation can use it.
namespace {

using kestrel::BoardModel;
using kestrel::CBaibanMsg;
using kestrel::fuzz::FuzzInput;
namespace tool = kestrel::board_tool;

// Operations that rebuild the whole table (another record, the chess opening, an echo) are
// limited per input: repeating them finds nothing new and would cost most of each run.
constexpr int kMaxWholeBoardOperations = 4;

// Picture files are not read: each file gets a size made from its name, and names of a length
// divisible by 4 are missing, as files a peer names but never sent.
std::optional<kestrel::PictureSize> MadeUpSize(const std::filesystem::path& file) {
    const int length = static_cast<int>(file.filename().native().size());
    if (length % 4 == 0)
        return std::nullopt;
    return kestrel::PictureSize{length * 7, length * 5};
}

bool TakeRecord(FuzzInput& in, CBaibanMsg& record) {
    kestrel::ArchiveReader reader(in.rest(), in.left());
    record.Serialize(reader);
    if (!reader.ok())
        return false;
    in.Skip(reader.position());
    return true;
}

// Clicks land in the view or a little outside it, where a drag may end.
int ClickX(FuzzInput& in) {
    return in.Between(-60, BoardModel::kViewWidth + 60);
}
int ClickY(FuzzInput& in) {
    return in.Between(-60, BoardModel::kViewHeight + 60);
}

void Place(BoardModel& model, FuzzInput& in) {
    const int chosen = 1 + in.U8() % tool::kText;
    if (!kestrel::IsBoardTool(chosen))
        return;
    const auto slot = model.AllocateSlot(chosen == tool::kText);
    if (!slot)
        return;
    const int x = ClickX(in);
    const int y = ClickY(in);
    if (chosen == tool::kText) {
        model.PutText(*slot, x, y, std::string(in.Text(16)));
        return;
    }
    const std::uint8_t flags = in.U8();
    model.PutObject(*slot, chosen, x, y, in.U8(), flags & 1);
    if (chosen == tool::kLine)
        model.CompleteLine(*slot, ClickX(in), ClickY(in), flags & 2);
}

void Drag(BoardModel& model, FuzzInput& in) {
    const auto hit = model.HitTest(ClickX(in), ClickY(in));
    if (!hit)
        return;
    kestrel::BoardRect rect = model.Select(*hit);
    const int dx = in.Between(-BoardModel::kViewWidth, BoardModel::kViewWidth);
    const int dy = in.Between(-BoardModel::kViewHeight, BoardModel::kViewHeight);
    // The tracker moves by the mouse's travel, in the view's int coordinates.
    const auto moved = [](int value, int by) {
        const long long sum = static_cast<long long>(value) + by;
        return static_cast<int>(std::clamp<long long>(sum, INT32_MIN, INT32_MAX));
    };
    rect = {moved(rect.left, dx), moved(rect.top, dy), moved(rect.right, dx),
            moved(rect.bottom, dy)};
    model.TakeGeometry(*hit, rect);
}

// Our own board written into a record, through the wire encoding and back, as the server
// echoes it.
void Echo(BoardModel& model) {
    CBaibanMsg record;
    record.lastSlot = model.Cursor();
    for (int slot = 0; slot < kestrel::kBoardSlots; ++slot)
        model.WriteSlot(slot, record);
    const std::string bytes = kestrel::EncodeRecord(record);
    CBaibanMsg echoed;
    kestrel::ArchiveReader reader(bytes.data(), bytes.size());
    echoed.Serialize(reader);
    if (!reader.ok() || reader.position() != bytes.size())
        std::abort();
    model.Apply(echoed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    CBaibanMsg record;
    if (!TakeRecord(in, record))
        return 0;
    BoardModel model(MadeUpSize);
    model.SetImageFolder("pictures");
    model.Apply(record);
    int wholeBoardOperations = 0;
    while (!in.empty()) {
        const int operation = in.U8() % 8;
        if (operation == 3 || operation == 5 || operation == 7) {
            if (++wholeBoardOperations > kMaxWholeBoardOperations)
                continue;
        }
        switch (operation) {
        case 0:
            Place(model, in);
            break;
        case 1:
            Drag(model, in);
            break;
        case 2:
            if (const auto hit = model.DeleteHitTest(ClickX(in), ClickY(in)))
                model.Delete(*hit);
            break;
        case 3:
            if (!TakeRecord(in, record))
                return 0;
            model.Apply(record);
            break;
        case 4:
            model.Clear();
            break;
        case 5:
            model.LayOutChessOpening();
            break;
        case 6:
            model.ReloadPicture(in.Between(0, tool::kLastPicture + 1));
            break;
        case 7:
            Echo(model);
            break;
        }
        if (model.Cursor() < -1 || model.Cursor() > BoardModel::kLastSlot)
            std::abort();
    }
    return 0;
}
