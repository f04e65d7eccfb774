/*
 * OwnName strips the full name to its bare form with BareName.
 */
#include "engine/core/session_state.h"

#include "protocol/core/msg.h"

namespace kestrel {

std::string SessionState::OwnName() const {
    return BareName(ownFullName);
}

} // namespace kestrel
