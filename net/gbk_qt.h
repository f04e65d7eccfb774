// GBK at the widget edge: engine strings in, Qt strings out, and back.
#pragma once

#include "protocol/core/gbk.h"

#include <QString>
#include <string>
#include <string_view>

namespace kestrel {

// Bytes that are not valid GBK show as replacement characters.
inline QString FromGbk(std::string_view text) {
    return QString::fromStdString(gbk::ToUtf8(text));
}

// Characters GBK lacks become "?".
inline std::string ToGbk(const QString& text) {
    return gbk::FromUtf8(text.toStdString());
}

} // namespace kestrel
