/*
 * Builds a GBK message box text for a device failure: the two marked lines, then the label and the
 * device's report.
 */
#include "engine/media/device_message.h"

#include "protocol/core/gbk.h"

#include <QtGlobal>

namespace kestrel {

namespace {
constexpr int kMaxErrorTextCharacters = 259;
} // namespace

std::string DeviceMessage(const char* failed, const char* todo, const media::DeviceError& error) {
    std::string report = Gbk(error.text.left(kMaxErrorTextCharacters).toStdString());
    // A nonzero code follows in hex, e.g. code 255 adds " (0xff)".
    if (error.code != 0)
        report += " (0x" + QByteArray::number(error.code, 16).toStdString() + ")";
    return Gbk(failed) + "\n" + Gbk(todo) + "\n" +
           Gbk(QT_TRANSLATE_NOOP("EngineText", "设备报告：")) + report;
}

} // namespace kestrel
