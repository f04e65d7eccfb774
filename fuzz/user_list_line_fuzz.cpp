/*
 * Runs arbitrary bytes through the user list line parser, BareName and both GBK conversions, and
 * aborts if a parsed name is longer than the input or PrefixLength with a limit of 23 returns more
 * than 23.
 */
#include "protocol/chat/user_info.h"
#include "protocol/core/gbk.h"
#include "protocol/core/msg.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kestrel::UserInfo info = kestrel::ParseUserListLine(text);
    if (info.name.size() > size)
        std::abort();
    kestrel::BareName(text);
    kestrel::gbk::ToUtf8(text);
    kestrel::gbk::FromUtf8(text);
    if (kestrel::gbk::PrefixLength(text, 23) > 23)
        std::abort();
    return 0;
}
