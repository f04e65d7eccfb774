// Small byte-string helpers shared by the protocol records and the engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// Reads a decimal number the way the C library's atoi does: leading blanks, an optional
// sign, then digits; no digits gives 0. Values beyond int's range saturate instead of
// overflowing.
int ParseDecimal(std::string_view text);

// Space, tab, CR, LF, vertical tab, form feed.
bool IsBlank(char c);

// Removes blanks (space, tab, CR, LF) from both ends.
std::string_view Trim(std::string_view text);
std::string_view TrimLeft(std::string_view text);

// Splits at every tab byte; "a\t\tb" gives three fields, "" gives one empty field.
std::vector<std::string_view> SplitTabs(std::string_view text);

// Two decimal digits for 0..99 (a leading "0" below 10), `fallback` for anything else.
std::string TwoDigits(int value, std::string_view fallback);

} // namespace kestrel
