// CMsg, the one record of the text channel: chat lines, enter and leave notices, user lists,
// administration requests and server commands.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

inline constexpr std::size_t kHeaderSize = 30;
using HeaderArea = std::array<char, kHeaderSize>;
inline constexpr char kNoCommand = '*';
// Bytes 0-6 of a command header are fixed, the command char last; a bare name fits in the
// remaining 23.
inline constexpr std::size_t kHeaderCommandOffset = 6;
inline constexpr std::size_t kHeaderNameOffset = 7;
inline constexpr std::size_t kMaxHeaderName = kHeaderSize - kHeaderNameOffset;

HeaderArea EmptyHeader();

// What a receiver reads out of a command header.
struct ParsedHeader {
    int imageIndex = 0; // bytes 0-1 of the area: the sender's roster image
    char command = kNoCommand;
    std::string parameter; // the sender's bare name, as the header carried it
};

struct CMsg {
    HeaderArea header;
    std::int32_t reserved;
    std::string text;
    std::string from;
    std::string to;
    std::string sec;
    std::string type;
    std::string clr;
    std::int32_t m_bClose;
    std::vector<std::string> userList;

    CMsg() { Clear(); }
    void Clear();

    template <class Archive> void Serialize(Archive& ar) {
        ar.FixedArea(header);
        ar.String(type);
        ar.U16(m_bClose);
        ar.U16(reserved);
        ar.String(text);
        ar.String(sec);
        ar.String(from);
        ar.String(to);
        ar.String(clr);
        ar.StringList(userList);
    }

    // Fills the header area for a command: the first four bytes of the sender's full name,
    // `senderLevel` as two digits, the command char, then the sender's bare name (cut at a
    // character boundary to fit) and "*" up to the end.
    void SetCommandHeader(std::string_view fullName, int senderLevel, char command);
    // Reads the command out of the header area and resets the area to all "*".
    ParsedHeader ParseHeader();
    void ResetHeader() { header = EmptyHeader(); }
};

// A sender's level as the two digits of a command header: "00" for anything that does not
// have one or two digits (such as 100).
std::string CommandLevelDigits(int level);

// The full name without its first seven bytes (image, grade, "001") and without any level
// suffix; empty for a name shorter than seven bytes.
std::string BareName(std::string_view fullName);

// image (2 digits) + grade (2 digits) + "001" + display name + level suffix text.
std::string MakeFullName(int image, int grade, std::string_view displayName,
                         std::string_view suffixText);

// The image index a full name starts with: its first two bytes read as decimal.
int FullNameImage(std::string_view fullName);

} // namespace kestrel
