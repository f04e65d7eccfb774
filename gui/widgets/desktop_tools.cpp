/*
 * Opens the desktop's read-only open-file dialog and turns its answer into a path, which is empty
 * when the user picks nothing.
 */
#include "gui/widgets/desktop_tools.h"

#include <QFileDialog>

namespace kestrel {

std::filesystem::path ChooseFileWithDialog(QWidget* parent, const QString& filter) {
    const QString file = QFileDialog::getOpenFileName(parent, QString(), QString(), filter, nullptr,
                                                      QFileDialog::ReadOnly);
    return file.isEmpty() ? std::filesystem::path() : std::filesystem::path(file.toStdString());
}

} // namespace kestrel
