/*
 * Handles user names that carry level suffixes, maps room levels to bands and their GBK names,
 * builds level-change texts and parses tab-separated user-list lines into UserInfo.
 */
#include "protocol/chat/user_info.h"

#include "protocol/core/gbk.h"
#include "protocol/core/text_util.h"

namespace kestrel {

// A GBK name like Tom followed by "(", a four-byte level name and ")" is nine bytes long. Byte 8
// is ")" and byte 3 is "(", so Tom comes back. Only those two bytes are checked, and names shorter
// than six bytes are returned unchanged.
std::string_view StripLevelSuffix(std::string_view name) {
    const std::size_t n = name.size();
    if (n >= kLevelSuffixBytes && name[n - 1] == ')' && name[n - kLevelSuffixBytes] == '(')
        return name.substr(0, n - kLevelSuffixBytes);
    return name;
}

bool SameUser(std::string_view a, std::string_view b) {
    return StripLevelSuffix(a) == StripLevelSuffix(b);
}

// Level 100 still counts as Manager, while 101 or any negative level falls to Ordinary.
LevelBand BandOfLevel(int level) {
    if (level >= kHostLevel && level < kManagerLevel)
        return LevelBand::Host;
    if (level >= kManagerLevel && level <= kSystemLevel)
        return LevelBand::Manager;
    return LevelBand::Ordinary;
}

std::string LevelName(LevelBand band) {
    switch (band) {
    case LevelBand::Host:
        return Gbk("主持");
    case LevelBand::Manager:
        return Gbk("管理");
    case LevelBand::System:
        return Gbk("系统");
    case LevelBand::Ordinary:
        break;
    }
    return {};
}

std::string LevelSuffixText(LevelBand band) {
    const std::string name = LevelName(band);
    return name.empty() ? std::string() : "(" + name + ")";
}

// Room 0 gives "droom1" and room 9 gives "droom10".
std::string ManagerRoomKey(int room) {
    return "droom" + std::to_string(room + 1);
}

std::string LevelChangeText(std::string_view target, std::string_view nameOrKey,
                            std::string_view level) {
    std::string text(target);
    // For target bob, the GBK manager name and level 80 the text is bob, the name, i, 80, each
    // followed by a comma.
    text.append(",").append(nameOrKey).append(",i,").append(level).append(",");
    return text;
}

UserInfo ParseUserListLine(std::string_view line) {
    const auto fields = SplitTabs(line);
    const auto field = [&](std::size_t i) {
        return i < fields.size() ? fields[i] : std::string_view();
    };
    static const std::string male = Gbk("男");
    static const std::string female = Gbk("女");
    UserInfo info;
    info.name = field(0);
    info.image = ParseDecimal(field(1));
    info.level = ParseDecimal(field(2));
    // Only an exact byte match with one of the GBK words gives '1' or '0'; an empty or any other
    // sex text gives '2'.
    info.sex = field(3) == male ? '1' : field(3) == female ? '0' : '2';
    info.company = field(4);
    info.title = field(5);
    info.age = ParseDecimal(field(6));
    info.mailbox = field(7);
    return info;
}

} // namespace kestrel
