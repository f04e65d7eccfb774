/*
 * Builds and reads the 30-byte header area of CMsg records and the full names it draws from.
 * SetCommandHeader writes the sender's name, level and command char into the area; ParseHeader
 * reads them back and then resets the area. Full names start with seven fixed bytes, which
 * MakeFullName writes and BareName and FullNameImage take apart.
 */
#include "protocol/core/msg.h"

#include "protocol/chat/user_info.h"
#include "protocol/core/gbk.h"
#include "protocol/core/text_util.h"

#include <algorithm>

namespace kestrel {

HeaderArea EmptyHeader() {
    HeaderArea area;
    area.fill(kNoCommand);
    return area;
}

void CMsg::Clear() {
    header = EmptyHeader();
    reserved = 0;
    text.clear();
    from.clear();
    to.clear();
    sec = "FALSE";
    type = "0";
    clr = "0,136,255";
    m_bClose = 0;
    userList.clear();
}

std::string CommandLevelDigits(int level) {
    return TwoDigits(level, "00");
}

// For a full name starting "0503" whose bare name is "Bob", level 3 and command '2', the area
// becomes "0503", "03", '2', "Bob", then "*" through byte 29.
void CMsg::SetCommandHeader(std::string_view fullName, int senderLevel, char command) {
    header = EmptyHeader();
    const std::size_t prefix = std::min<std::size_t>(4, fullName.size());
    std::copy_n(fullName.begin(), prefix, header.begin());
    const std::string digits = CommandLevelDigits(senderLevel);
    header[4] = digits[0];
    header[5] = digits[1];
    header[kHeaderCommandOffset] = command;
    const std::string bare = BareName(fullName);
    const std::size_t length = gbk::PrefixLength(bare, kMaxHeaderName);
    std::copy_n(bare.begin(), length, header.begin() + kHeaderNameOffset);
}

ParsedHeader CMsg::ParseHeader() {
    ParsedHeader parsed;
    parsed.imageIndex = ParseDecimal(std::string_view(header.data(), 2));
    parsed.command = header[kHeaderCommandOffset];
    // The name runs to the first "*"; a name of the full 23 bytes leaves no "*" and runs to the
    // end of the area.
    const std::string_view area(header.data(), kHeaderSize);
    std::size_t end = area.find(kNoCommand);
    if (end == std::string_view::npos)
        end = kHeaderSize;
    if (end > kHeaderNameOffset)
        parsed.parameter.assign(area.substr(kHeaderNameOffset, end - kHeaderNameOffset));
    // A second call therefore finds only "*": image 0, command '*' and an empty parameter.
    ResetHeader();
    return parsed;
}

std::string BareName(std::string_view fullName) {
    if (fullName.size() < kHeaderNameOffset)
        return {};
    return std::string(StripLevelSuffix(fullName.substr(kHeaderNameOffset)));
}

std::string MakeFullName(int image, int grade, std::string_view displayName,
                         std::string_view suffixText) {
    // Image 5, grade 3 and name "Bob" give "0503001Bob"; an image outside 0-99 writes "00", a
    // grade outside it "01".
    std::string name = TwoDigits(image, "00") + TwoDigits(grade, "01") + "001";
    name.append(displayName);
    name.append(suffixText);
    return name;
}

int FullNameImage(std::string_view fullName) {
    return ParseDecimal(fullName.substr(0, 2));
}

} // namespace kestrel
