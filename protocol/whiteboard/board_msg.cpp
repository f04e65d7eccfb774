/*
 * Puts a whiteboard record back to its empty state: no slot, leave type, blank objects.
 */
#include "protocol/whiteboard/board_msg.h"

namespace kestrel {

void CBaibanMsg::Reset() {
    header = EmptyHeader();
    lastSlot = -1;
    type = std::string(board::kLeave);
    changed = 0;
    records.fill(BoardSlot{});
    for (std::string& text : texts)
        text.clear();
}

} // namespace kestrel
