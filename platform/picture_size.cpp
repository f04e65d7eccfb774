#include "platform/picture_size.h"

#include <QImageReader>
#include <QString>

namespace kestrel {

std::optional<PictureSize> ReadPictureSize(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return PictureSize{size.width(), size.height()};
}

} // namespace kestrel
