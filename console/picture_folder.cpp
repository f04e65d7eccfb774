#include "console/picture_folder.h"

#include <QDir>
#include <QSaveFile>

namespace kestrel::cli {

bool PictureFolder::Write(const QImage& picture) {
    ++count_;
    const QString name = QStringLiteral("%1.png").arg(count_, 6, 10, QLatin1Char('0'));
    // Whoever watches the folder sees whole files only.
    QSaveFile file(QDir(folder_).filePath(name));
    return file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG") && file.commit();
}

} // namespace kestrel::cli
