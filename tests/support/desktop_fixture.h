// A data folder in a temporary directory, with an inf.ini and skin pictures of known colours.
#pragma once

#include "protocol/core/gbk.h"

#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kestrel::testing {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates missing parent folders first, and writes in binary mode so that GBK bytes reach the disk
// unchanged.
inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The folder and everything in it are deleted when the object is destroyed.
class DataFolder {
public:
    // This relies on dir_ being declared before root_, so the temporary directory exists before
    // its path is read.
    DataFolder() : root_(dir_.path().toStdString()) {}

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path infIni() const { return root_ / "inf.ini"; }

    // inf.ini from UTF-8 text, stored in GBK as the program keeps it.
    void WriteIni(const std::string& utf8) const { WriteFile(infIni(), gbk::FromUtf8(utf8)); }

    // images/face/<code>.bmp filled with one colour.
    void WriteSkin(const std::string& code, const QColor& colour) const {
        std::filesystem::create_directories(root_ / "images" / "face");
        // The picture is small because only its colour is checked. It is saved as BMP under
        // images/face/<code>.bmp.
        QImage image(8, 6, QImage::Format_RGB888);
        image.fill(colour);
        image.save(QString::fromStdString((root_ / "images" / "face" / (code + ".bmp")).string()),
                   "BMP");
    }

private:
    // Must stay declared above root_, because members are constructed in declaration order.
    QTemporaryDir dir_;
    std::filesystem::path root_;
};

// A window's skin settings and three coloured skins listed in MAINFACE.
inline constexpr const char* kSampleIni = "[serverip]\n"
                                          "serverip0=127.0.0.1\n"
                                          "[mywindow]\n"
                                          "tm=0\n"
                                          "face=01\n"
                                          "[MAINFACE]\n"
                                          "face1=晴空蓝,01\n"
                                          "face2=青竹绿,02\n"
                                          "face3=\n"
                                          "face4=暖阳橙,03\n";

// These colours match skin codes 01, 02 and 03 in that order, which lets a test recognise which
// skin was loaded.
inline const QColor kSkinColours[] = {QColor(200, 30, 30), QColor(30, 200, 30),
                                      QColor(30, 30, 200)};

// Writes the sample inf.ini together with a picture for each code it lists. The empty face3 entry
// has no picture.
inline void WriteSampleSkins(const DataFolder& folder) {
    folder.WriteIni(kSampleIni);
    folder.WriteSkin("01", kSkinColours[0]);
    folder.WriteSkin("02", kSkinColours[1]);
    folder.WriteSkin("03", kSkinColours[2]);
}

} // namespace kestrel::testing
