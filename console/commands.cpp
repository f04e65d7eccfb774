/*
 * Turns one typed line into a Command value. A line not starting with '/' is chat. Otherwise its
 * first blank-separated word picks the command, and the rest is either split by NextArgument or
 * taken whole by RestOfLine. Each command checks its own argument count and ranges, and returns
 * Invalid with a usage text instead of throwing, so a caller can print any result. NextArgument
 * consumes the shared string_view in place, so each command reads its arguments in the order of
 * its calls.
 */
#include "console/commands.h"

#include <charconv>
#include <optional>

namespace kestrel::cli {

namespace {

// Only space and tab separate arguments; any other character, a carriage return included, stays
// inside an argument.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Splits off the next argument; `rest` moves past it.
std::optional<std::string> NextArgument(std::string_view& rest) {
    while (!rest.empty() && IsBlank(rest.front()))
        rest.remove_prefix(1);
    // Gives nullopt only when nothing but blanks remained, which callers must tell apart from an
    // empty quoted argument.
    if (rest.empty())
        return std::nullopt;
    std::string argument;
    // A quote opens an argument that ends at the next quote, or at the end of the line if none
    // follows: `"a b" c` yields `a b` and leaves ` c`, and `""` yields an empty string.
    if (rest.front() == '"') {
        const std::size_t close = rest.find('"', 1);
        const std::size_t end = close == std::string_view::npos ? rest.size() : close;
        argument = rest.substr(1, end - 1);
        rest.remove_prefix(close == std::string_view::npos ? rest.size() : close + 1);
        return argument;
    }
    // An unquoted argument runs to the next blank; a quote inside it is kept as an ordinary
    // character.
    std::size_t end = 0;
    while (end < rest.size() && !IsBlank(rest[end]))
        ++end;
    argument = rest.substr(0, end);
    rest.remove_prefix(end);
    return argument;
}

// Takes everything left, trimmed of blanks at both ends, with any quotes kept; callers treat an
// empty result as no further text.
std::string RestOfLine(std::string_view rest) {
    while (!rest.empty() && IsBlank(rest.front()))
        rest.remove_prefix(1);
    while (!rest.empty() && IsBlank(rest.back()))
        rest.remove_suffix(1);
    return std::string(rest);
}

// The end check rejects trailing text, and from_chars takes no '+' and no leading blank. So "12"
// and "-1" parse, while " 12", "12x", "" and values beyond int give nullopt.
std::optional<int> Number(const std::string& text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Matches exactly lowercase "on" or "off"; a missing argument compares unequal to both and gives
// nullopt.
std::optional<bool> OnOff(const std::optional<std::string>& text) {
    if (text == "on")
        return true;
    if (text == "off")
        return false;
    return std::nullopt;
}

// Every parse failure goes through here, so each usage message starts with "usage: ".
Command Usage(const std::string& usage) {
    return Invalid{"usage: " + usage};
}

Command ParseBoard(std::string_view rest) {
    const std::string usage =
        "/board open|close|take|give|send|plain|chess|opening|show, /board add TOOL X Y CX CY "
        "[TEXT], /board delete SLOT";
    const auto sub = NextArgument(rest);
    if (!sub)
        return Usage(usage);
    const struct {
        const char* name;
        BoardVerb verb;
    } plainVerbs[] = {
        {"open", BoardVerb::Open},   {"close", BoardVerb::Close},     {"take", BoardVerb::Take},
        {"give", BoardVerb::Give},   {"send", BoardVerb::Send},       {"plain", BoardVerb::Plain},
        {"chess", BoardVerb::Chess}, {"opening", BoardVerb::Opening}, {"show", BoardVerb::Show},
    };
    // The nine verbs without arguments refuse trailing text: "/board open now" gives the usage of
    // "/board open".
    for (const auto& v : plainVerbs) {
        if (*sub == v.name)
            return RestOfLine(rest).empty() ? Command(Board{v.verb}) : Usage("/board " + *sub);
    }
    if (*sub == "delete") {
        // The slot must be a whole number from 0 to 33; "/board delete 34" and "/board delete x"
        // both give the usage.
        const auto slot = Number(RestOfLine(rest));
        if (!slot || *slot < 0 || *slot > 33)
            return Usage("/board delete SLOT with SLOT from 0 to 33");
        Board board{BoardVerb::Delete};
        board.slot = *slot;
        return board;
    }
    if (*sub == "add") {
        const std::string addUsage = "/board add TOOL X Y CX CY [TEXT] with TOOL 1-20 (picture), "
                                     "22 circle, 23 rectangle, 24 line, 25 text";
        // TOOL X Y CX CY are read in that order into values[0..4]. A missing or non-numeric one
        // rejects the whole command, while negative numbers pass.
        int values[5];
        for (int& value : values) {
            const auto argument = NextArgument(rest);
            const auto number = argument ? Number(*argument) : std::nullopt;
            if (!number)
                return Usage(addUsage);
            value = *number;
        }
        Board board{BoardVerb::Add, values[0], values[1], values[2], values[3], values[4]};
        board.text = RestOfLine(rest);
        const bool picture = board.tool >= 1 && board.tool <= 20;
        const bool shape = board.tool >= 22 && board.tool <= 24;
        const bool text = board.tool == 25;
        // Text is required exactly for tool 25 and refused for every other tool, because `text ==
        // board.text.empty()` holds both when a text tool has no text and when another tool has
        // some. "/board add 22 0 0 40 40" passes; "/board add 25 0 0 40 40" and tool 21 fail.
        if (!(picture || shape || text) || text == board.text.empty())
            return Usage(addUsage);
        return board;
    }
    return Usage(usage);
}

} // namespace

Command ParseCommand(const std::string& line) {
    // Empty lines and lines not starting with '/' are chat, kept exactly as typed, leading blanks
    // included.
    if (line.empty() || line.front() != '/')
        return ChatLine{line};
    std::string_view rest(line);
    // The dereference holds because the line starts with '/', so at least that argument exists.
    // Verbs match exactly and case-sensitively, and /quit, /who, /help and /all ignore anything
    // after the verb.
    const std::string verb = *NextArgument(rest);
    if (verb == "/quit")
        return Quit{};
    if (verb == "/who")
        return Who{};
    if (verb == "/help")
        return Help{};
    if (verb == "/all")
        return AddressTo{};
    if (verb == "/to") {
        // The name is the whole rest of the line, so names with blanks need no quotes, and quotes
        // would become part of the name.
        const std::string name = RestOfLine(rest);
        if (name.empty())
            return Usage("/to NAME");
        return AddressTo{name};
    }
    if (verb == "/whisper" || verb == "/filter") {
        const auto on = OnOff(NextArgument(rest));
        if (!on)
            return Usage(verb + " on|off");
        if (verb == "/whisper")
            return SetWhisper{*on};
        return SetFilter{*on};
    }
    if (verb == "/action") {
        const auto argument = NextArgument(rest);
        // With no argument the command lists the actions (index -1); with one, it must be from 0
        // to 32.
        if (!argument)
            return SetAction{-1};
        const auto index = Number(*argument);
        if (!index || *index < 0 || *index > 32)
            return Usage("/action N with N from 0 to 32");
        return SetAction{*index};
    }
    if (verb == "/colour" || verb == "/color") {
        const std::string text = RestOfLine(rest);
        // The first and last comma split three parts. "10,20,30" gives 10, 20, 30. "1,2,3,4"
        // leaves "2,3" in the middle, which fails Number, and "1, 2, 3" fails on the blank before
        // 2.
        const std::size_t first = text.find(',');
        const std::size_t last = text.rfind(',');
        if (first == std::string::npos || first == last)
            return Usage("/colour R,G,B");
        const auto red = Number(text.substr(0, first));
        const auto green = Number(text.substr(first + 1, last - first - 1));
        const auto blue = Number(text.substr(last + 1));
        for (const auto& part : {red, green, blue}) {
            if (!part || *part < 0 || *part > 255)
                return Usage("/colour R,G,B with each part from 0 to 255");
        }
        return SetColour{*red, *green, *blue};
    }
    // needsText means the rest of the line must hold a reason, and takesText that it may hold
    // text. So /kick needs text, /warn may have it, and the other three refuse any.
    const struct {
        const char* verb;
        AdminVerb admin;
        bool needsText;
        bool takesText;
    } adminVerbs[] = {
        {"/kick", AdminVerb::Kick, true, true},
        {"/warn", AdminVerb::Warn, false, true},
        {"/host", AdminVerb::Host, false, false},
        {"/manager", AdminVerb::Manager, false, false},
        {"/unmanager", AdminVerb::Unmanager, false, false},
    };
    for (const auto& a : adminVerbs) {
        if (verb != a.verb)
            continue;
        const std::string usage = verb + " NAME" +
                                  (a.needsText   ? " REASON"
                                   : a.takesText ? " [TEXT]"
                                                 : "");
        const auto name = NextArgument(rest);
        // The name comes from NextArgument, so a quoted name may hold blanks, but `""` is
        // rejected.
        if (!name || name->empty())
            return Usage(usage);
        const std::string text = RestOfLine(rest);
        if ((a.needsText && text.empty()) || (!a.takesText && !text.empty()))
            return Usage(usage);
        return Admin{a.admin, *name, text};
    }
    if (verb == "/settings") {
        const auto name = NextArgument(rest);
        const auto password = NextArgument(rest);
        const auto limit = NextArgument(rest);
        // Takes exactly three arguments; LIMIT stays text and is not checked as a number here, and
        // an empty password must be written as "".
        if (!name || !password || !limit || !RestOfLine(rest).empty())
            return Usage("/settings NAME PASSWORD LIMIT");
        return RoomSettings{*name, *password, *limit};
    }
    if (verb == "/board")
        return ParseBoard(rest);
    if (verb == "/talk" || verb == "/untalk") {
        if (!RestOfLine(rest).empty())
            return Usage(verb);
        return MediaControl{verb == "/talk" ? MediaVerb::Talk : MediaVerb::Untalk};
    }
    const struct {
        const char* verb;
        MediaVerb media;
    } switchVerbs[] = {
        {"/mute", MediaVerb::Mute},
        {"/video", MediaVerb::Video},
        {"/hidevideo", MediaVerb::HideVideo},
    };
    // Each of these switches takes exactly one on|off and nothing after it.
    for (const auto& v : switchVerbs) {
        if (verb != v.verb)
            continue;
        const auto on = OnOff(NextArgument(rest));
        if (!on || !RestOfLine(rest).empty())
            return Usage(verb + " on|off");
        return MediaControl{v.media, *on};
    }
    // Any other word starting with '/' is rejected rather than sent as chat.
    return Invalid{"unknown command " + verb + "; /help lists the commands"};
}

} // namespace kestrel::cli
