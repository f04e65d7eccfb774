// Help from a button or F1: the help page in the browser, or a message that says where the page
// is when it cannot be shown.
#pragma once

#include <QString>
#include <filesystem>

class QWidget;

namespace kestrel {

void ShowHelpPage(QWidget* parent, const std::filesystem::path& dataRoot);

// The help page's path as users read it.
QString HelpPageText(const std::filesystem::path& dataRoot);

} // namespace kestrel
