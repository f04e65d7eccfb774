// The console client's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrel::cli {

struct Options {
    std::string server;
    std::optional<std::string> portOffset; // text as given; validated by ResolvePortOffset
    std::optional<std::string> home;
    std::string name;
    std::string password;
    std::string room; // a room name or index 0-9
    std::string roomPassword;
    bool registerFirst = false;
    std::optional<bool> answer; // --yes / --no: the answer to every Yes/No question
};

struct ParseResult {
    Options options;
    bool showHelp = false;
    bool showVersion = false;
    std::string error; // empty when the arguments are usable
};

ParseResult ParseArguments(const std::vector<std::string>& arguments);

std::string HelpText();

} // namespace kestrel::cli
