#include "engine/chat/actions.h"

#include "protocol/core/gbk.h"

#include <array>
#include <string_view>

namespace kestrel {

namespace {

struct Action {
    std::string_view name;
    std::string_view phrase;
};

// The full-width comma inside some templates is ordinary text; only the ASCII comma marks the
// addressee. The spaces around the comma of "亲亲" belong to the phrase.
constexpr std::array<Action, kActionCount> kActions = {{
    {"无", "与,说"},
    {"叫嚷", "冲,叫"},
    {"亲亲", "亲了亲 , 的脸颊"},
    {"拥抱", "轻轻地拥抱着,"},
    {"暴怒", "朝,横眉竖目道"},
    {"眨眼", "与,眨巴了两下眼睛"},
    {"轻推", "轻轻地推了推,的胳膊"},
    {"点头", "对,点了点头"},
    {"询问", "问,道"},
    {"傻笑", "傻兮兮的朝,笑笑"},
    {"拳打", "对准,就是一拳"},
    {"脚踢", "凌空一腿踢在,脑袋上"},
    {"告诫", "拉着,的手语气心长地说"},
    {"耳光", "狠狠地掴了,几个耳光"},
    {"鞠躬", "毕恭毕敬地向,弯腰鞠躬"},
    {"歉意", "感到十二分的歉意，低声对,说"},
    {"同意", "很赞同,"},
    {"惊讶", "惊讶的对,吐了吐舌头"},
    {"摇头", "对,摇了摇头"},
    {"哈欠", "张大嘴巴，打了个哈欠"},
    {"微笑", "对,微微一笑"},
    {"握手", "紧紧的握住,的手"},
    {"挥手", "向,挥手"},
    {"耸肩", "耸耸双肩"},
    {"大哭", "忍不住放声大哭"},
    {"抽泣", "双手捂着脸，呜呜咽咽的"},
    {"安慰", "拍拍,的肩膀，双眼关切的说"},
    {"生气", "气鼓鼓的嘟嘴道"},
    {"承诺", "把胸脯拍得噼啪响"},
    {"不舍", "依依不舍地拉着,的衣角"},
    {"深情", "用深情的眼神，痴痴地看着,"},
    {"迷惑", "抓抓头皮露出迷惑的神情"},
    {"耳语", "悄悄地对,耳语"},
}};

} // namespace

std::string ActionName(int index) {
    return Gbk(kActions.at(static_cast<std::size_t>(index)).name);
}

std::string ActionTemplate(int index) {
    return Gbk(kActions.at(static_cast<std::size_t>(index)).phrase);
}

} // namespace kestrel
