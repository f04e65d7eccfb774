// The canned chat actions: the names the sender picks from and the phrase each one puts between
// sender and addressee when a chat line is shown; and the addressee for the whole room.
#pragma once

#include <string>

namespace kestrel {

inline constexpr int kActionCount = 33;
// Action 0, "无", is a plain "say to".
inline constexpr int kPlainAction = 0;

// Name and phrase template of action `index` (0-32) in GBK. A template with an ASCII comma
// has the sender before it and the addressee where the comma stands; one without a comma
// follows the sender directly.
std::string ActionName(int index);
std::string ActionTemplate(int index);

// The addressee that means everyone in the room (GBK), as the wire carries it.
std::string EverybodyTarget();

} // namespace kestrel
