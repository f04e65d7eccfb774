/*
 * Opens the data root's help page in the browser. It first checks that a regular file is there, so
 * a missing page is told apart from a missing browser.
 */
#include "platform/help.h"

#include "platform/data_root.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace kestrel {

HelpOpening OpenHelp(const std::filesystem::path& dataRoot) {
    const std::filesystem::path page = HelpPagePath(dataRoot);
    std::error_code error;
    if (!std::filesystem::is_regular_file(page, error))
        return HelpOpening::PageMissing;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page.string())))
               ? HelpOpening::Opened
               : HelpOpening::NoBrowser;
}

} // namespace kestrel
