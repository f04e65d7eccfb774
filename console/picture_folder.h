// Writes pictures to a folder as numbered PNG files: 000001.png, 000002.png, ...
#pragma once

#include <QImage>
#include <QString>

namespace kestrel::cli {

class PictureFolder {
public:
    explicit PictureFolder(QString folder) : folder_(std::move(folder)) {}

    // Writes the next file; false when the disk refuses it (the number is used up anyway, so
    // the files keep the order the pictures came in).
    bool Write(const QImage& picture);
    int Count() const { return count_; }

private:
    QString folder_;
    int count_ = 0;
};

} // namespace kestrel::cli
