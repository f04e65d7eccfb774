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
    // Voice and video; each empty one means the default device.
    std::string audioIn;        // a WAV file played as the microphone
    std::string audioInDevice;  // else this input device
    std::string audioOut;       // a WAV file written with everything played
    std::string audioOutDevice; // else this output device
    std::string videoIn;        // a camera id, or "synthetic"
    std::string videoOut;       // a folder for every received picture, as PNG files
    bool lowLatency = false;
    // TLS on every channel: with --tls, or pinned to a certificate's fingerprint.
    bool tls = false;
    std::string tlsFingerprint;              // as typed; checked by ParseArguments
    std::optional<std::string> tlsPortShift; // text as given; validated by ResolveTlsPortShift
};

struct ParseResult {
    Options options;
    bool showHelp = false;
    bool showVersion = false;
    std::string error; // empty when the arguments are usable
};

ParseResult ParseArguments(const std::vector<std::string>& arguments);

// Checks the media files and folders the options name before anything connects: the
// microphone's WAV must read, the speaker's WAV must be writable, and the picture folder is
// created. The reason when one is not usable; empty otherwise.
std::string PrepareMediaFiles(const Options& options);

std::string HelpText();

} // namespace kestrel::cli
