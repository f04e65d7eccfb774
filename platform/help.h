// Opens the help page of the data folder in the desktop's browser.
#pragma once

#include <filesystem>

namespace kestrel {

// False when the page is missing or no handler opens it; nothing else happens then.
bool OpenHelp(const std::filesystem::path& dataRoot);

} // namespace kestrel
