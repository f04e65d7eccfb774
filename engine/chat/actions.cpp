/*
 * Holds the fixed table of canned chat actions and hands out its entries in GBK. Each entry pairs
 * a name with a phrase template. Both are marked for translation with QT_TRANSLATE_NOOP, which
 * leaves the literal as it is, and are converted by Gbk when asked for. The position in the table
 * is the action's number, which ChatComposer::Send puts into the record's type, so the order of
 * the rows is part of what goes on the wire.
 */
#include "engine/chat/actions.h"

#include "protocol/core/gbk.h"

#include <QtGlobal>
#include <array>
#include <string_view>

namespace kestrel {

namespace {

// One table row. Both views point at string literals, so the table needs no storage of its own and
// can be constexpr. The 33 rows below fill kActions exactly, one per action number from 0 to
// kActionCount - 1.
struct Action {
    std::string_view name;
    // Template as described in the header: an ASCII comma marks where the addressee goes, and a
    // template without one simply follows the sender.
    std::string_view phrase;
};

// The full-width comma inside some templates is ordinary text; only the ASCII comma marks the
// addressee. The spaces around the comma of "亲亲" belong to the phrase.
constexpr std::array<Action, kActionCount> kActions = {{
    {QT_TRANSLATE_NOOP("EngineText", "无"), QT_TRANSLATE_NOOP("ActionPhrase", "与,说")},
    {QT_TRANSLATE_NOOP("EngineText", "叫嚷"), QT_TRANSLATE_NOOP("ActionPhrase", "冲,叫")},
    {QT_TRANSLATE_NOOP("EngineText", "亲亲"), QT_TRANSLATE_NOOP("ActionPhrase", "亲了亲 , 的脸颊")},
    {QT_TRANSLATE_NOOP("EngineText", "拥抱"), QT_TRANSLATE_NOOP("ActionPhrase", "轻轻地拥抱着,")},
    {QT_TRANSLATE_NOOP("EngineText", "暴怒"), QT_TRANSLATE_NOOP("ActionPhrase", "朝,横眉竖目道")},
    {QT_TRANSLATE_NOOP("EngineText", "眨眼"),
     QT_TRANSLATE_NOOP("ActionPhrase", "与,眨巴了两下眼睛")},
    {QT_TRANSLATE_NOOP("EngineText", "轻推"),
     QT_TRANSLATE_NOOP("ActionPhrase", "轻轻地推了推,的胳膊")},
    {QT_TRANSLATE_NOOP("EngineText", "点头"), QT_TRANSLATE_NOOP("ActionPhrase", "对,点了点头")},
    {QT_TRANSLATE_NOOP("EngineText", "询问"), QT_TRANSLATE_NOOP("ActionPhrase", "问,道")},
    {QT_TRANSLATE_NOOP("EngineText", "傻笑"), QT_TRANSLATE_NOOP("ActionPhrase", "傻兮兮的朝,笑笑")},
    {QT_TRANSLATE_NOOP("EngineText", "拳打"), QT_TRANSLATE_NOOP("ActionPhrase", "对准,就是一拳")},
    {QT_TRANSLATE_NOOP("EngineText", "脚踢"),
     QT_TRANSLATE_NOOP("ActionPhrase", "凌空一腿踢在,脑袋上")},
    {QT_TRANSLATE_NOOP("EngineText", "告诫"),
     QT_TRANSLATE_NOOP("ActionPhrase", "拉着,的手语气心长地说")},
    {QT_TRANSLATE_NOOP("EngineText", "耳光"),
     QT_TRANSLATE_NOOP("ActionPhrase", "狠狠地掴了,几个耳光")},
    {QT_TRANSLATE_NOOP("EngineText", "鞠躬"),
     QT_TRANSLATE_NOOP("ActionPhrase", "毕恭毕敬地向,弯腰鞠躬")},
    {QT_TRANSLATE_NOOP("EngineText", "歉意"),
     QT_TRANSLATE_NOOP("ActionPhrase", "感到十二分的歉意，低声对,说")},
    {QT_TRANSLATE_NOOP("EngineText", "同意"), QT_TRANSLATE_NOOP("ActionPhrase", "很赞同,")},
    {QT_TRANSLATE_NOOP("EngineText", "惊讶"),
     QT_TRANSLATE_NOOP("ActionPhrase", "惊讶的对,吐了吐舌头")},
    {QT_TRANSLATE_NOOP("EngineText", "摇头"), QT_TRANSLATE_NOOP("ActionPhrase", "对,摇了摇头")},
    {QT_TRANSLATE_NOOP("EngineText", "哈欠"),
     QT_TRANSLATE_NOOP("ActionPhrase", "张大嘴巴，打了个哈欠")},
    {QT_TRANSLATE_NOOP("EngineText", "微笑"), QT_TRANSLATE_NOOP("ActionPhrase", "对,微微一笑")},
    {QT_TRANSLATE_NOOP("EngineText", "握手"), QT_TRANSLATE_NOOP("ActionPhrase", "紧紧的握住,的手")},
    {QT_TRANSLATE_NOOP("EngineText", "挥手"), QT_TRANSLATE_NOOP("ActionPhrase", "向,挥手")},
    {QT_TRANSLATE_NOOP("EngineText", "耸肩"), QT_TRANSLATE_NOOP("ActionPhrase", "耸耸双肩")},
    {QT_TRANSLATE_NOOP("EngineText", "大哭"), QT_TRANSLATE_NOOP("ActionPhrase", "忍不住放声大哭")},
    {QT_TRANSLATE_NOOP("EngineText", "抽泣"),
     QT_TRANSLATE_NOOP("ActionPhrase", "双手捂着脸，呜呜咽咽的")},
    {QT_TRANSLATE_NOOP("EngineText", "安慰"),
     QT_TRANSLATE_NOOP("ActionPhrase", "拍拍,的肩膀，双眼关切的说")},
    {QT_TRANSLATE_NOOP("EngineText", "生气"), QT_TRANSLATE_NOOP("ActionPhrase", "气鼓鼓的嘟嘴道")},
    {QT_TRANSLATE_NOOP("EngineText", "承诺"),
     QT_TRANSLATE_NOOP("ActionPhrase", "把胸脯拍得噼啪响")},
    {QT_TRANSLATE_NOOP("EngineText", "不舍"),
     QT_TRANSLATE_NOOP("ActionPhrase", "依依不舍地拉着,的衣角")},
    {QT_TRANSLATE_NOOP("EngineText", "深情"),
     QT_TRANSLATE_NOOP("ActionPhrase", "用深情的眼神，痴痴地看着,")},
    {QT_TRANSLATE_NOOP("EngineText", "迷惑"),
     QT_TRANSLATE_NOOP("ActionPhrase", "抓抓头皮露出迷惑的神情")},
    {QT_TRANSLATE_NOOP("EngineText", "耳语"), QT_TRANSLATE_NOOP("ActionPhrase", "悄悄地对,耳语")},
}};

} // namespace

// at() checks the index. A negative index becomes a huge size_t after the cast and throws
// std::out_of_range, just like an index above 32.
std::string ActionName(int index) {
    return Gbk(kActions.at(static_cast<std::size_t>(index)).name);
}

// Same index rules as ActionName. The template comes back whole, comma included, and only
// converted to GBK.
std::string ActionTemplate(int index) {
    return Gbk(kActions.at(static_cast<std::size_t>(index)).phrase);
}

// ChatComposer::ResetSession makes this the first and selected addressee of every session, so it
// also names the whole room when a line is sent.
std::string EverybodyTarget() {
    return Gbk(QT_TRANSLATE_NOOP("EngineText", "所有人"));
}

} // namespace kestrel
