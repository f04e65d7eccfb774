#include "platform/files/bmp_picture.h"

#include "protocol/files/bmp_header.h"

#include <QImageReader>
#include <QString>

namespace kestrel::files {

QImage ReadBmpPicture(const std::filesystem::path& file) {
    if (!ReadBmpFile(file).ok())
        return {};
    QImageReader reader(QString::fromStdString(file.string()), "BMP");
    // With detection on, a reader given a format still tries every plugin when that one fails.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace kestrel::files
