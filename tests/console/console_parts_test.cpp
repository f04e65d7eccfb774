/*
 * Tests the console client's parts with no server: command-line arguments, chat commands, checks
 * of media files, lines of transfer progress, prompt boxes, numbered picture files and terminal
 * output. Each test feeds fixed input and compares the exact strings, variant alternatives or
 * files produced. Input built with Gbk is GBK bytes, and the expected output is written as
 * ordinary literals, so these tests also check the conversion for display.
 */
#include "console/cli_options.h"
#include "console/commands.h"
#include "console/console_prompt.h"
#include "console/picture_folder.h"
#include "console/terminal_printer.h"
#include "console/transfer_progress.h"
#include "platform/media/wav.h"
#include "protocol/core/gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <array>
#include <gtest/gtest.h>
#include <sstream>

namespace kestrel::cli {
namespace {

// One line holding every value-taking option must parse with no error; --yes sets answer to true.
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

    // "--server" alone reports its missing value, and "--bogus" alone reports an unknown argument,
    // rather than "--room is required": those checks come before the check for required options.
    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{"--server", "h", "--name", "n", "--password", "p"}, "--room is required"},
        {{"--server"}, "--server needs a value"},
        {{"--bogus"}, "unknown argument: --bogus"},
        {{"--yes", "--no"}, "--yes and --no exclude each other"},
    };
    for (const auto& [arguments, error] : bad)
        EXPECT_EQ(ParseArguments(arguments).error, error);
    // --help sets showHelp even though no required option is given.
    EXPECT_TRUE(ParseArguments({"--help"}).showHelp);
    // The help text must describe each of these forms in exactly these words.
    EXPECT_NE(HelpText().find("/settings NAME PASSWORD LIMIT"), std::string::npos);
    EXPECT_NE(HelpText().find("/hidevideo on|off"), std::string::npos);
    EXPECT_NE(HelpText().find("--audio-in FILE.wav"), std::string::npos);
    EXPECT_NE(HelpText().find("/share FILE"), std::string::npos);
    EXPECT_NE(HelpText().find("/board picture N FILE"), std::string::npos);
}

// A line that does not start with a command, the empty line included, is a ChatLine. "/to" keeps
// blanks inside the name, and "/all" is AddressTo with an empty name. "/action" with no number
// gives -1.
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
    // The name ends at the first blank, and the rest is trimmed at both ends: "bob  too much spam
    // " gives bob and "too much spam".
    const auto kick = std::get<Admin>(ParseCommand("/kick bob  too much spam "));
    EXPECT_EQ(kick.verb, AdminVerb::Kick);
    EXPECT_EQ(kick.name, "bob");
    EXPECT_EQ(kick.text, "too much spam");
    EXPECT_EQ(std::get<Admin>(ParseCommand("/warn bob")).text, "");
    // Quotes allow blanks in a name, and "" gives an empty name.
    EXPECT_EQ(std::get<Admin>(ParseCommand("/manager \"a b\"")).name, "a b");
    const auto settings = std::get<RoomSettings>(ParseCommand("/settings \"\" n 0"));
    EXPECT_EQ(settings.name, "");
    EXPECT_EQ(settings.password, "n");
    EXPECT_EQ(settings.limit, "0");
    EXPECT_TRUE(std::holds_alternative<Quit>(ParseCommand("/quit")));
    EXPECT_TRUE(std::holds_alternative<Who>(ParseCommand("/who")));

    // Limits these show: /action accepts 32 but not 33, /colour needs three parts of at most 255,
    // /kick needs a reason while /warn does not, and /board delete accepts slot 33 but not 34.
    // Each /board add line here has a wrong count of numbers or text for its tool.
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

// /talk and /untalk take no argument; /mute, /video and /hidevideo take exactly on or off, with
// extra blanks allowed.
TEST(CliCommands, MediaForms) {
    const struct {
        const char* line;
        MediaVerb verb;
        bool on;
    } good[] = {
        {"/talk", MediaVerb::Talk, false},
        {"/untalk", MediaVerb::Untalk, false},
        {"/mute on", MediaVerb::Mute, true},
        {"/mute off", MediaVerb::Mute, false},
        {"/video on", MediaVerb::Video, true},
        {"/video  off ", MediaVerb::Video, false},
        {"/hidevideo on", MediaVerb::HideVideo, true},
        {"/hidevideo off", MediaVerb::HideVideo, false},
    };
    for (const auto& c : good) {
        const Command command = ParseCommand(c.line);
        ASSERT_TRUE(std::holds_alternative<MediaControl>(command)) << c.line;
        EXPECT_EQ(std::get<MediaControl>(command).verb, c.verb) << c.line;
        EXPECT_EQ(std::get<MediaControl>(command).on, c.on) << c.line;
    }
    for (const char* bad : {"/talk now", "/untalk 1", "/mute", "/mute yes", "/video on off",
                            "/hidevideo", "/video 1"}) {
        const Command command = ParseCommand(bad);
        ASSERT_TRUE(std::holds_alternative<Invalid>(command)) << bad;
        // rfind at position 0 tests that the message starts with "usage: ".
        EXPECT_EQ(std::get<Invalid>(command).message.rfind("usage: ", 0), 0u) << bad;
    }
}

TEST(CliArguments, MediaOptions) {
    const auto parsed =
        ParseArguments({"--server", "h", "--name", "n", "--password", "p", "--room", "0",
                        "--audio-in", "in.wav", "--audio-out", "out.wav", "--video-in", "synthetic",
                        "--video-out", "pictures", "--low-latency"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.audioIn, "in.wav");
    EXPECT_EQ(parsed.options.audioOut, "out.wav");
    EXPECT_EQ(parsed.options.videoIn, "synthetic");
    EXPECT_EQ(parsed.options.videoOut, "pictures");
    EXPECT_TRUE(parsed.options.lowLatency);
    const auto plain =
        ParseArguments({"--server", "h", "--name", "n", "--password", "p", "--room", "0"});
    // --low-latency is off and each file option is empty unless given.
    EXPECT_FALSE(plain.options.lowLatency);
    EXPECT_EQ(plain.options.audioIn, "");
    EXPECT_EQ(ParseArguments({"--video-out"}).error, "--video-out needs a value");
    const auto devices =
        ParseArguments({"--server", "h", "--name", "n", "--password", "p", "--room", "0",
                        "--audio-in-device", "pipesrc", "--audio-out-device", "null"});
    ASSERT_EQ(devices.error, "");
    EXPECT_EQ(devices.options.audioInDevice, "pipesrc");
    EXPECT_EQ(devices.options.audioOutDevice, "null");
    // For either direction, naming a WAV file and a device together is refused.
    for (const char* option : {"--audio-in", "--audio-out"}) {
        const std::string device = std::string(option) + "-device";
        EXPECT_EQ(ParseArguments({"--server", "h", "--name", "n", "--password", "p", "--room", "0",
                                  option, "x.wav", device, "id"})
                      .error,
                  "a WAV file and a device exclude each other")
            << option;
    }
}

TEST(CliArguments, MediaFilesAreCheckedBeforeConnecting) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    QFile notWav(dir.filePath("notes.wav"));
    ASSERT_TRUE(notWav.open(QIODevice::WriteOnly));
    notWav.write("plain text, not a WAV file");
    notWav.close();
    QFile wav(dir.filePath("tone.wav"));
    ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
    // A valid WAV: the header for four samples, followed by four bytes of data.
    wav.write(media::ChannelWavHeader(4) + QByteArray(4, char(128)));
    wav.close();

    Options usable;
    usable.audioIn = root + "/tone.wav";
    usable.audioOut = root + "/out.wav";
    usable.videoOut = root + "/new/pictures";
    // An empty result means every file is usable, and a missing video-out folder is created
    // together with its missing parent.
    EXPECT_EQ(PrepareMediaFiles(usable), "");
    EXPECT_TRUE(QFileInfo(dir.filePath("new/pictures")).isDir()) << "the folder is made";

    // The problem cases: a missing or non-WAV input, an output in a missing folder or naming a
    // folder, and a video-out path that is a file. Only the start of each message is fixed.
    const struct {
        std::string audioIn, audioOut, videoOut, problem;
    } bad[] = {
        {root + "/missing.wav", "", "", "--audio-in " + root + "/missing.wav: "},
        {root + "/notes.wav", "", "", "--audio-in " + root + "/notes.wav: "},
        {"", root + "/no/such/folder/out.wav", "", "--audio-out "},
        {"", root, "", "--audio-out "},
        {"", "", root + "/notes.wav", "--video-out "},
    };
    for (const auto& c : bad) {
        Options options;
        options.audioIn = c.audioIn;
        options.audioOut = c.audioOut;
        options.videoOut = c.videoOut;
        // The actual message is printed when the prefix does not match.
        EXPECT_EQ(PrepareMediaFiles(options).rfind(c.problem, 0), 0u) << PrepareMediaFiles(options);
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
    // Coordinates may be negative.
    const auto line = std::get<Board>(ParseCommand("/board add 24 200 -5 100 80"));
    EXPECT_EQ((std::array{line.tool, line.x, line.y, line.cx, line.cy}),
              (std::array{24, 200, -5, 100, 80}));
    EXPECT_EQ(line.text, "");
    // Text keeps its inner blanks but loses those around it.
    EXPECT_EQ(std::get<Board>(ParseCommand("/board add 25 1 2 80 20  两个 字 ")).text, "两个 字");
    EXPECT_EQ(std::get<Board>(ParseCommand("/board add 20 1 2 0 0")).tool, 20);
}

TEST(CliCommands, FileForms) {
    const struct {
        const char* line;
        const char* file;
    } shares[] = {
        {"/share report.doc", "report.doc"},
        {"/share   /tmp/my notes.txt  ", "/tmp/my notes.txt"},
        {"/share \"two  blanks.txt\"", "two  blanks.txt"},
        {"/share 报告.doc", "报告.doc"},
    };
    for (const auto& c : shares) {
        const Command command = ParseCommand(c.line);
        ASSERT_TRUE(std::holds_alternative<Share>(command)) << c.line;
        EXPECT_EQ(std::get<Share>(command).file, c.file) << c.line;
    }

    const struct {
        const char* line;
        int picture;
        const char* file;
    } pictures[] = {
        {"/board picture 1 a.bmp", 1, "a.bmp"},
        {"/board picture 20 my picture.bmp", 20, "my picture.bmp"},
        {"/board picture 7 \"x y.BMP\"", 7, "x y.BMP"},
    };
    for (const auto& c : pictures) {
        const Command command = ParseCommand(c.line);
        ASSERT_TRUE(std::holds_alternative<Board>(command)) << c.line;
        const Board& board = std::get<Board>(command);
        EXPECT_EQ(board.verb, BoardVerb::Picture) << c.line;
        EXPECT_EQ(board.picture, c.picture) << c.line;
        EXPECT_EQ(board.file, c.file) << c.line;
    }

    // A picture number must be 1 to 20 and needs a file. An empty quoted name, or text after a
    // closing quote, is refused.
    for (const char* bad :
         {"/share", "/share   ", "/share \"\"", "/share \"a.txt\" b.txt", "/board picture",
          "/board picture 7", "/board picture 0 a.bmp", "/board picture 21 a.bmp",
          "/board picture seven a.bmp", "/board picture 7 \"\""}) {
        const Command command = ParseCommand(bad);
        ASSERT_TRUE(std::holds_alternative<Invalid>(command)) << bad;
        EXPECT_EQ(std::get<Invalid>(command).message.rfind("usage: ", 0), 0u) << bad;
    }
}

TEST(TransferProgress, OneLinePerTenPercentStep) {
    TransferProgress progress;
    std::vector<std::string> printed;
    const auto feed = [&](const std::string& name, std::initializer_list<int> percents) {
        for (int percent : percents) {
            if (const auto line = progress.Update(name, percent))
                printed.push_back(*line);
        }
    };
    // A line is printed when percent/10 changes. 1 is in tens group 0 and is printed; 4 and 9 stay
    // in group 0; 10 starts group 1; 19 does not; 35 is group 3; 36 is not; 98 is group 9; 100 is
    // group 10.
    feed("a.txt", {1, 4, 9, 10, 19, 35, 36, 98, 100});
    EXPECT_EQ(printed,
              (std::vector<std::string>{"file: a.txt 1%", "file: a.txt 10%", "file: a.txt 35%",
                                        "file: a.txt 98%", "file: a.txt 100%"}));

    // The end of a transfer; the next one of the same name starts over.
    printed.clear();
    // An empty name with 0 ends the transfer. Without it, a second 100 for a.txt would be in the
    // same group and print nothing.
    feed("", {0});
    feed("a.txt", {100});
    EXPECT_EQ(printed, std::vector<std::string>{"file: a.txt 100%"});

    // Another file's progress starts a new count even without an end in between.
    printed.clear();
    // 50 is printed as the first of a new name, 55 stays in group 5, and 60 moves to group 6.
    feed("7.bmp", {50, 55, 60});
    EXPECT_EQ(printed, (std::vector<std::string>{"file: 7.bmp 50%", "file: 7.bmp 60%"}));
}

TEST(ConsolePrompt, BoxesQuestionsAndSuppliedInput) {
    std::ostringstream out;
    // With false as the second constructor argument, Question answers no and shows "[no]".
    // Warnings appear as "! " and questions as "? ", each on its own line.
    ConsolePrompt prompt(out, false);
    prompt.Warn(Gbk("此房间人满"));
    EXPECT_FALSE(prompt.Question(Gbk("文字SOCKET没Connect成功")));
    EXPECT_EQ(out.str(), "! 此房间人满\n? 文字SOCKET没Connect成功 [no]\n");

    // The check returns an empty string to accept the text; a non-empty string is shown as a
    // warning and the input is cancelled.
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

// Files are numbered from 000001 with six digits, in the order written, as PNG. The green corner
// pixel shows the picture is not flipped.
TEST(PictureFolder, NumberedFilesInArrivalOrder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PictureFolder folder(dir.path());
    const QColor colours[] = {Qt::red, Qt::blue};
    for (const QColor& colour : colours) {
        QImage picture(176, 144, QImage::Format_RGB888);
        picture.fill(colour);
        picture.setPixelColor(0, 0, Qt::green);
        ASSERT_TRUE(folder.Write(picture));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"000001.png", "000002.png"}));
    for (int i = 0; i < 2; ++i) {
        const QImage read(dir.filePath(QStringLiteral("00000%1.png").arg(i + 1)));
        ASSERT_EQ(read.size(), QSize(176, 144));
        EXPECT_EQ(read.pixelColor(100, 100), colours[i]);
        EXPECT_EQ(read.pixelColor(0, 0), QColor(Qt::green)) << "top left stays top left";
    }

    // Unlike PrepareMediaFiles, the picture folder does not create a missing folder: the write
    // fails.
    PictureFolder gone(dir.filePath("missing"));
    QImage picture(8, 8, QImage::Format_RGB888);
    picture.fill(Qt::white);
    EXPECT_FALSE(gone.Write(picture));
}

TEST(TerminalPrinter, OneLinePerDisplayLine) {
    std::ostringstream plain;
    TerminalPrinter printer(plain, false);
    // A piece with no line end is held back: "ab" joins the next piece into one line, and the last
    // piece appears only after Flush.
    printer.Add("ab", 0, 0, 255);
    printer.Add(Gbk("风尘仆仆地推门而入\r\n"), 255, 0, 0);
    printer.Add(Gbk("系统消息"), 0, 0, 0);
    EXPECT_EQ(plain.str(), "ab风尘仆仆地推门而入\n");
    printer.Flush();
    EXPECT_EQ(plain.str(), "ab风尘仆仆地推门而入\n系统消息\n");

    std::ostringstream coloured;
    TerminalPrinter colourPrinter(coloured, true);
    // A coloured line is wrapped in a 24-bit foreground colour escape and a reset; the black line
    // gets no escape.
    colourPrinter.Add("x\r\n", 255, 0, 0);
    colourPrinter.Add("y\r\n", 0, 0, 0);
    EXPECT_EQ(coloured.str(), "\x1b[38;2;255;0;0mx\x1b[0m\ny\n");
}

// Peers choose names, chat lines and board texts: none of their bytes may drive the terminal.
TEST(TerminalText, ControlCharactersArePrintedAsQuestionMarks) {
    using namespace std::string_literals;
    // ESC, CR, LF, form feed, DEL, NUL and BEL each become '?'; tab and ordinary text pass
    // through.
    const struct {
        std::string gbk;
        std::string shown;
    } cases[] = {
        {"\x1b[2J\x1b]0;title\x07", "?[2J?]0;title?"}, // clear screen, set title, bell
        {"over\rwrite", "over?write"},
        {"a\nb\x0c", "a?b?"},
        {"del\x7f", "del?"},
        {"nul\0x"s, "nul?x"},
        {"tab\tstays", "tab\tstays"},
        {Gbk("中文 text ~"), "中文 text ~"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalText(c.gbk), c.shown) << c.shown;

    std::ostringstream coloured;
    TerminalPrinter printer(coloured, true);
    // The printer's own colour escape stays while the peer's ESC becomes '?', and the final CR LF
    // still ends the line.
    printer.Add("\x1b[8mhidden\r\n", 255, 0, 0);
    EXPECT_EQ(coloured.str(), "\x1b[38;2;255;0;0m?[8mhidden\x1b[0m\n");

    std::ostringstream boxes;
    ConsolePrompt prompt(boxes, false);
    // Prompt warnings are filtered the same way: the ESC and BEL in the peer's text both become
    // '?'.
    prompt.Warn(Gbk("原因是:") + "\x1b[31mred\a");
    EXPECT_EQ(boxes.str(), "! 原因是:?[31mred?\n");
}

} // namespace
} // namespace kestrel::cli
