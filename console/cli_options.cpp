/*
 * Turns the command-line words into Options, checks the media paths those options name, and
 * supplies the usage text. ParseArguments walks the words once, filling flags and string fields,
 * and stops at the first problem with result.error set. After the walk it applies the rules that
 * span several options. PrepareMediaFiles takes the parsed Options and returns an error text for
 * the first unusable file or folder, or an empty string. HelpText returns fixed text that
 * describes the same flags.
 */
#include "console/cli_options.h"

#include "net/tls_certificate.h"
#include "platform/media/wav.h"

#include <QDir>
#include <QFileInfo>
#include <map>

namespace kestrel::cli {

// The returned result holds the fields parsed up to the point of any error. A caller tells success
// apart by an empty error and by the showHelp and showVersion flags.
ParseResult ParseArguments(const std::vector<std::string>& arguments) {
    ParseResult result;
    Options& o = result.options;
    // Each flag listed here takes the next word as its value and overwrites the field. A repeated
    // flag keeps its last value, so "--room a --room b" leaves room as "b".
    const std::map<std::string, std::string*> valued = {
        {"--server", &o.server},
        {"--name", &o.name},
        {"--password", &o.password},
        {"--room", &o.room},
        {"--room-password", &o.roomPassword},
        {"--audio-in", &o.audioIn},
        {"--audio-out", &o.audioOut},
        {"--audio-in-device", &o.audioInDevice},
        {"--audio-out-device", &o.audioOutDevice},
        {"--video-in", &o.videoIn},
        {"--video-out", &o.videoOut},
        {"--tls-fingerprint", &o.tlsFingerprint},
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Takes the next word as the value by advancing i, so the loop does not read it again as a
        // flag. For ["--name", "bob"], i moves from 0 to 1 here and the loop's ++i moves it to 2.
        // The next word is taken even when it looks like a flag, so "--name --room" sets name to
        // "--room".
        const auto needValue = [&]() -> const std::string* {
            if (i + 1 >= arguments.size()) {
                result.error = arg + " needs a value";
                return nullptr;
            }
            return &arguments[++i];
        };
        // Help and version only set flags and parsing goes on, so a later unknown word still sets
        // an error.
        if (arg == "--help" || arg == "-h") {
            result.showHelp = true;
        } else if (arg == "--version") {
            result.showVersion = true;
        } else if (arg == "--register") {
            o.registerFirst = true;
        } else if (arg == "--low-latency") {
            o.lowLatency = true;
        } else if (arg == "--tls") {
            o.tls = true;
        } else if (arg == "--yes" || arg == "--no") {
            // answer is empty until the first --yes or --no. Repeating the same one is accepted,
            // and mixing the two is an error whichever order they come in.
            if (o.answer && *o.answer != (arg == "--yes")) {
                result.error = "--yes and --no exclude each other";
                return result;
            }
            o.answer = arg == "--yes";
        } else if (arg == "--port-offset" || arg == "--home" || arg == "--tls-port-shift") {
            const std::string* value = needValue();
            if (!value)
                return result;
            (arg == "--home"             ? o.home
             : arg == "--tls-port-shift" ? o.tlsPortShift
                                         : o.portOffset) = *value;
        } else if (const auto it = valued.find(arg); it != valued.end()) {
            const std::string* value = needValue();
            if (!value)
                return result;
            *it->second = *value;
        } else {
            result.error = "unknown argument: " + arg;
            return result;
        }
    }
    // Help and version skip the checks below, so "--help" alone returns without the "is required"
    // errors.
    if (result.showHelp || result.showVersion)
        return result;
    // Each direction can use a WAV file or a device, but not both. An input file together with an
    // output device is allowed.
    if ((!o.audioIn.empty() && !o.audioInDevice.empty()) ||
        (!o.audioOut.empty() && !o.audioOutDevice.empty())) {
        result.error = "a WAV file and a device exclude each other";
        return result;
    }
    if (!o.tlsFingerprint.empty()) {
        // An empty parse result counts as a malformed fingerprint.
        if (ParseFingerprint(QString::fromStdString(o.tlsFingerprint)).isEmpty()) {
            result.error = "--tls-fingerprint needs SHA256: and 64 hex digits, not \"" +
                           o.tlsFingerprint + "\"";
            return result;
        }
        // Giving a fingerprint turns TLS on, so "--tls-fingerprint" works without "--tls".
        o.tls = true;
    }
    // The required fields are checked in this order and only the first missing one is reported.
    // With neither server nor name given, the error reads "--server is required".
    for (const auto& [flag, value] :
         {std::pair<const char*, const std::string*>{"--server", &o.server},
          {"--name", &o.name},
          {"--password", &o.password},
          {"--room", &o.room}}) {
        if (value->empty()) {
            result.error = std::string(flag) + " is required";
            return result;
        }
    }
    return result;
}

// The checks run in the order audio in, audio out, video out, and the first failure is returned as
// text ready to print.
std::string PrepareMediaFiles(const Options& options) {
    if (!options.audioIn.empty()) {
        QString reason;
        // The whole WAV is read and converted only to prove that it can be. The sound it returns
        // is not kept here, and reason carries the cause of a failure.
        if (!media::ReadWavAsChannelSound(QString::fromStdString(options.audioIn), &reason))
            return "--audio-in " + options.audioIn + ": " + reason.toStdString();
    }
    if (!options.audioOut.empty()) {
        // The output file does not have to exist yet. Its folder must exist and be writable, and
        // the path itself must not be a folder.
        const QFileInfo file(QString::fromStdString(options.audioOut));
        const QFileInfo folder(file.absolutePath());
        if (file.isDir() || !folder.isDir() || !folder.isWritable())
            return "--audio-out " + options.audioOut + ": cannot be written";
    }
    if (!options.videoOut.empty()) {
        const QString folder = QString::fromStdString(options.videoOut);
        // mkpath creates the folder and any missing parents, so a successful check leaves the
        // folder on disk.
        if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable())
            return "--video-out " + options.videoOut + ": not a writable folder";
    }
    return {};
}

// The option list follows the flags ParseArguments accepts, and the parser also takes -h. The
// commands section is plain text, and nothing in this function checks it against the commands.
std::string HelpText() {
    return R"(Usage: kestrel-cli --server HOST --name NAME --password PW --room ROOM [options]

Logs in to a Kestrel room server, enters a room and chats from the terminal or from standard
input, one command per line. Chat lines print as the room shows them.

Options:
  --server HOST          server host name or IPv4 address
  --port-offset N        add N to every port (default: $KESTREL_PORT_OFFSET, else 0)
  --home DIR             data folder (default: $KESTREL_HOME, else ~/.local/share/kestrel)
  --name NAME            account name
  --password PW          account password (never printed or logged)
  --room ROOM            room name, or room index 0-9
  --room-password P      password of a room that has one
  --register             register the account first, then log in
  --yes | --no           answer every Yes/No question (otherwise asked on the terminal;
                         without a terminal the answer is No)
  --audio-in FILE.wav    use a PCM WAV file as the microphone: each time talking starts it
                         plays from its start in real time, then silence
  --audio-out FILE.wav   write everything played to an 8 kHz mono 8-bit WAV file instead of
                         the sound device
  --audio-in-device ID   the microphone to use instead of the default one (on PulseAudio the
                         source's name, as "pactl list short sources" shows it)
  --audio-out-device ID  the speaker to use instead of the default one (a sink's name)
  --video-in CAMERA      the camera: "synthetic" (a moving test picture) or a camera id
  --video-out DIR        write every received picture, upright and in true colours, to DIR as
                         000001.png, 000002.png, ...
  --low-latency          20 ms sound blocks instead of 100 ms
  --tls                  encrypt every channel (TLS); fail when the server offers no TLS.
                         A certificate no authority vouches for is trusted on first use and
                         remembered in the data folder; a changed one is refused
  --tls-fingerprint FP   encrypt, and accept only the certificate with this fingerprint
                         (SHA256:HEX, as "kestrel-server fingerprint" prints it)
  --tls-port-shift N     the TLS ports are the plain ports plus N (default 10000)
  Without the media options the default microphone, speaker and camera are used.
  --help                 this text
  --version              the program's version

Commands (anything not starting with "/" is a chat line):
  /to NAME               address the following lines to NAME
  /all                   address everybody again
  /whisper on|off        whisper: only the addressee sees the lines
  /filter on|off         hide the own lines from the display
  /action N              canned action 0-32 (0: plain "says"); /action lists them
  /colour R,G,B          text colour (white is refused)
  /who                   list the users in the room with their details
  /kick NAME REASON      expel NAME (hosts and managers)
  /warn NAME [TEXT]      send NAME a warning
  /host NAME             make NAME a host (managers)
  /manager NAME          make NAME a room manager (system users)
  /unmanager NAME        take the manager rights from NAME (system users)
  /settings NAME PASSWORD LIMIT
                         change the room: new name ("" keeps it), password ("n": none),
                         user limit 0-250 (0 keeps it)
  /board open            open the room's whiteboard (its channel; the current board comes)
  /board close           close it (gives the right up first)
  /board take            ask for the whiteboard right; /board give gives it up
  /board add TOOL X Y CX CY [TEXT]
                         a new object in the next slot: TOOL 1-20 picture (CX CY 0 0: its
                         own size), 22 circle, 23 rectangle, 24 line (X Y to CX CY), 25 text
  /board delete SLOT     delete the object in SLOT (0-33) and send at once
  /board send            send the board to the room
  /board plain           start a plain whiteboard; /board chess starts Chinese chess
  /board opening         lay out the chess opening
  /board show            list the drawn slots: SLOT KIND X Y CX CY TEXT, then a summary
  /board picture N FILE  replace room picture N (1-20) with a BMP file (needs the
                         whiteboard right and a host's or manager's level)
  /share FILE            share a document with the room (hosts and managers); FILE is the
                         rest of the line, or one quoted argument
  /talk                  ask for the voice floor, or talk again while holding it
  /untalk                give the voice floor up
  /mute on|off           on: leave the audio channel (gives the floor up); off: rejoin it
  /video on|off          send the camera's pictures (only while holding the floor), or stop
  /hidevideo on|off      on: leave the video channel; off: rejoin it
  /help                  this list of commands
  /quit                  leave the room and exit (end of input does the same)

Message boxes print prefixed with "! ". Text is UTF-8 on the terminal and GBK on the wire.
File transfers print as "file: NAME NN%" (at most one line per 10 %), and each received file,
stored in the room's folder under the data folder and never opened, as "file: received PATH"
with PATH absolute. The questions before a share and before fetching newer room pictures take
--yes/--no or ask on the terminal.
Whiteboard news prints as "board: applied TYPE" (a received board), "board: NAME holds the
right" and "board: right free". Voice floor changes print as "voice: NAME talks" and
"voice: floor free".
)";
}

} // namespace kestrel::cli
