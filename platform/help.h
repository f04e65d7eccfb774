// Opens the help page of the data folder in the desktop's browser.
#pragma once

#include <filesystem>

namespace kestrel {

enum class HelpOpening { Opened, PageMissing, NoBrowser };

HelpOpening OpenHelp(const std::filesystem::path& dataRoot);

} // namespace kestrel
