#include "platform/help.h"

#include "platform/data_root.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace kestrel {

bool OpenHelp(const std::filesystem::path& dataRoot) {
    const std::filesystem::path page = HelpPagePath(dataRoot);
    std::error_code error;
    if (!std::filesystem::is_regular_file(page, error))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page.string())));
}

} // namespace kestrel
