#include "console/cli_options.h"
#include "console/commands.h"
#include "console/console_prompt.h"
#include "console/terminal_printer.h"
#include "protocol/core/gbk.h"

#include <array>
#include <gtest/gtest.h>
#include <sstream>

namespace kestrel::cli {
namespace {

TEST(CliArguments, RequiredValuesAndErrors) {
    const auto ok =
        ParseArguments({"--server", "127.0.0.1", "--name", "ab", "--password", "pw", "--room", "3",
                        "--port-offset", "9000", "--yes", "--register", "--room-password", "rp"});
    ASSERT_EQ(ok.error, "");
    EXPECT_EQ(ok.options.server, "127.0.0.1");
    EXPECT_EQ(ok.options.room, "3");
    EXPECT_EQ(ok.options.portOffset, "9000");
    EXPECT_EQ(ok.options.answer, true);
    EXPECT_TRUE(ok.options.registerFirst);
    EXPECT_EQ(ok.options.roomPassword, "rp");

    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{"--server", "h", "--name", "n", "--password", "p"}, "--room is required"},
        {{"--server"}, "--server needs a value"},
        {{"--bogus"}, "unknown argument: --bogus"},
        {{"--yes", "--no"}, "--yes and --no exclude each other"},
    };
    for (const auto& [arguments, error] : bad)
        EXPECT_EQ(ParseArguments(arguments).error, error);
    EXPECT_TRUE(ParseArguments({"--help"}).showHelp);
    EXPECT_NE(HelpText().find("/settings NAME PASSWORD LIMIT"), std::string::npos);
}

TEST(CliCommands, ParsesEveryForm) {
    EXPECT_EQ(std::get<ChatLine>(ParseCommand("hello /all")).text, "hello /all");
    EXPECT_EQ(std::get<ChatLine>(ParseCommand("")).text, "");
    EXPECT_EQ(std::get<AddressTo>(ParseCommand("/to 张 三")).name, "张 三");
    EXPECT_EQ(std::get<AddressTo>(ParseCommand("/all")).name, "");
    EXPECT_TRUE(std::get<SetWhisper>(ParseCommand("/whisper on")).on);
    EXPECT_FALSE(std::get<SetFilter>(ParseCommand("/filter off")).on);
    EXPECT_EQ(std::get<SetAction>(ParseCommand("/action 32")).index, 32);
    EXPECT_EQ(std::get<SetAction>(ParseCommand("/action")).index, -1);
    const auto colour = std::get<SetColour>(ParseCommand("/colour 255,0,10"));
    EXPECT_EQ(colour.red, 255);
    EXPECT_EQ(colour.blue, 10);
    const auto kick = std::get<Admin>(ParseCommand("/kick bob  too much spam "));
    EXPECT_EQ(kick.verb, AdminVerb::Kick);
    EXPECT_EQ(kick.name, "bob");
    EXPECT_EQ(kick.text, "too much spam");
    EXPECT_EQ(std::get<Admin>(ParseCommand("/warn bob")).text, "");
    EXPECT_EQ(std::get<Admin>(ParseCommand("/manager \"a b\"")).name, "a b");
    const auto settings = std::get<RoomSettings>(ParseCommand("/settings \"\" n 0"));
    EXPECT_EQ(settings.name, "");
    EXPECT_EQ(settings.password, "n");
    EXPECT_EQ(settings.limit, "0");
    EXPECT_TRUE(std::holds_alternative<Quit>(ParseCommand("/quit")));
    EXPECT_TRUE(std::holds_alternative<Who>(ParseCommand("/who")));

    for (const char* bad : {"/to",
                            "/whisper maybe",
                            "/action 33",
                            "/action x",
                            "/colour 1,2",
                            "/colour 1,2,300",
                            "/kick bob",
                            "/host",
                            "/host bob extra",
                            "/settings a b",
                            "/nonsense",
                            "/board",
                            "/board open now",
                            "/board delete 34",
                            "/board delete",
                            "/board add 21 1 1 1 1",
                            "/board add 22 1 1 1",
                            "/board add 25 1 1 80 20",
                            "/board add 22 1 1 9 9 text",
                            "/board add 26 1 1 80 20 hi",
                            "/board paint"}) {
        EXPECT_TRUE(std::holds_alternative<Invalid>(ParseCommand(bad))) << bad;
    }
}

TEST(CliCommands, BoardForms) {
    const struct {
        const char* line;
        BoardVerb verb;
    } plain[] = {{"/board open", BoardVerb::Open},   {"/board close", BoardVerb::Close},
                 {"/board take", BoardVerb::Take},   {"/board give", BoardVerb::Give},
                 {"/board send", BoardVerb::Send},   {"/board plain", BoardVerb::Plain},
                 {"/board chess", BoardVerb::Chess}, {"/board opening", BoardVerb::Opening},
                 {"/board show", BoardVerb::Show}};
    for (const auto& c : plain)
        EXPECT_EQ(std::get<Board>(ParseCommand(c.line)).verb, c.verb) << c.line;

    const auto del = std::get<Board>(ParseCommand("/board delete 33"));
    EXPECT_EQ(del.verb, BoardVerb::Delete);
    EXPECT_EQ(del.slot, 33);
    const auto line = std::get<Board>(ParseCommand("/board add 24 200 -5 100 80"));
    EXPECT_EQ((std::array{line.tool, line.x, line.y, line.cx, line.cy}),
              (std::array{24, 200, -5, 100, 80}));
    EXPECT_EQ(line.text, "");
    EXPECT_EQ(std::get<Board>(ParseCommand("/board add 25 1 2 80 20  两个 字 ")).text, "两个 字");
    EXPECT_EQ(std::get<Board>(ParseCommand("/board add 20 1 2 0 0")).tool, 20);
}

TEST(ConsolePrompt, BoxesQuestionsAndSuppliedInput) {
    std::ostringstream out;
    ConsolePrompt prompt(out, false);
    prompt.Message(Gbk("此房间人满"));
    EXPECT_FALSE(prompt.Question(Gbk("文字SOCKET没Connect成功")));
    EXPECT_EQ(out.str(), "! 此房间人满\n? 文字SOCKET没Connect成功 [no]\n");

    const auto accept = [](const std::string&) { return std::string(); };
    EXPECT_EQ(prompt.InputText("caption", accept), std::nullopt) << "nothing supplied: cancel";
    prompt.SupplyText("reason");
    EXPECT_EQ(prompt.InputText("caption", accept), "reason");
    EXPECT_EQ(prompt.InputText("caption", accept), std::nullopt) << "supplied text is used once";

    out.str("");
    prompt.SupplyText("too long");
    EXPECT_EQ(
        prompt.InputText("caption", [](const std::string&) { return Gbk("不要超过100个字"); }),
        std::nullopt);
    EXPECT_EQ(out.str(), "! 不要超过100个字\n");
}

TEST(TerminalPrinter, OneLinePerDisplayLine) {
    std::ostringstream plain;
    TerminalPrinter printer(plain, false);
    printer.Add("ab", 0, 0, 255);
    printer.Add(Gbk("风尘仆仆地推门而入\r\n"), 255, 0, 0);
    printer.Add(Gbk("系统消息"), 0, 0, 0);
    EXPECT_EQ(plain.str(), "ab风尘仆仆地推门而入\n");
    printer.Flush();
    EXPECT_EQ(plain.str(), "ab风尘仆仆地推门而入\n系统消息\n");

    std::ostringstream coloured;
    TerminalPrinter colourPrinter(coloured, true);
    colourPrinter.Add("x\r\n", 255, 0, 0);
    colourPrinter.Add("y\r\n", 0, 0, 0);
    EXPECT_EQ(coloured.str(), "\x1b[38;2;255;0;0mx\x1b[0m\ny\n");
}

} // namespace
} // namespace kestrel::cli
