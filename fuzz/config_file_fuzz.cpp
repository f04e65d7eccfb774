/*
 * Loads the fuzzer's bytes as ini text, then reads and writes values with its first eight bytes
 * used in either name position.
 */
#include "protocol/core/config_file.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kestrel::ConfigFile file;
    file.Load(text, "/nonexistent/fuzz.ini");
    std::string value;
    int number;
    // An input shorter than eight bytes probes with its whole text, since substr clamps the count.
    const std::string_view probe = text.substr(0, 8);
    file.GetValue(probe, "serverip0", value);
    file.GetInt("mywindow", probe, number);
    file.SetValue(probe, "key", text.substr(size / 2), size % 2 == 0);
    file.SetValue("loginname", probe, "v", false);
    file.GetValue("loginname", probe, value);
    return 0;
}
