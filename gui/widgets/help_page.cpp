/*
 * Opens the help page through OpenHelp. When that fails, it tells the user where the page lies,
 * giving its path with native separators.
 */
#include "gui/widgets/help_page.h"

#include "gui/widgets/widget_prompts.h"
#include "platform/data_root.h"
#include "platform/help.h"

#include <QCoreApplication>
#include <QDir>

namespace kestrel {

QString HelpPageText(const std::filesystem::path& dataRoot) {
    return QDir::toNativeSeparators(QString::fromStdString(HelpPagePath(dataRoot).string()));
}

void ShowHelpPage(QWidget* parent, const std::filesystem::path& dataRoot) {
    // Each HelpOpening case returns. A missing page is a warning; a missing browser only informs,
    // since the page is there to open by hand.
    switch (OpenHelp(dataRoot)) {
    case HelpOpening::Opened:
        return;
    case HelpOpening::PageMissing:
        ShowMessage(parent, MessageKind::Warning,
                    QCoreApplication::translate("kestrel::HelpPage", "找不到帮助页面：\n%1")
                        .arg(HelpPageText(dataRoot)));
        return;
    case HelpOpening::NoBrowser:
        ShowMessage(parent, MessageKind::Information,
                    QCoreApplication::translate("kestrel::HelpPage",
                                                "没有能打开帮助页面的浏览器。帮助页面在：\n%1")
                        .arg(HelpPageText(dataRoot)));
        return;
    }
}

} // namespace kestrel
