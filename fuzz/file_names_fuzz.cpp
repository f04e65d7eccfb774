#include "engine/files/picture_index.h"
#include "protocol/files/file_names.h"
#include "temp_folder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

// Names and sizes a server announces, and its list of the room's pictures: whatever is accepted
// must map to a plain file name in our folders, and the list yields each picture at most once,
// in order.
namespace {

namespace files = kestrel::files;

void Expect(bool condition) {
    if (!condition)
        std::abort();
}

bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string::npos && name.find('\0') == std::string::npos;
}

void CheckToken(const files::FileToken& token) {
    if (token.isPicture()) {
        Expect(token.picture >= 1 && token.picture <= files::kRoomPictureCount);
        Expect(token.document.empty());
        Expect(files::PictureNumberOfFile(files::ExtractedFileName(token)) == token.picture);
    } else {
        Expect(files::IsDocumentToken(token.document));
    }
    Expect(IsPlainFileName(files::ArchiveFileName(token)));
    Expect(IsPlainFileName(files::ExtractedFileName(token)));
    const std::string key = files::PictureIndexKey(token);
    Expect(!key.empty() && key.find_first_of("=[]\r\n") == std::string::npos);
}

void CheckDigits(std::string_view text, std::optional<std::uint64_t> size) {
    if (!size)
        return;
    Expect(*size >= 1 && *size <= files::kMaxArchiveSize);
    Expect(!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos);
}

// The index a room keeps: a few pictures recorded under the names a server gives.
const files::PictureIndex& Index() {
    static const kestrel::fuzz::TempFolder folder;
    static const files::PictureIndex index = [] {
        const std::filesystem::path file = folder.path() / "pic.ini";
        std::ofstream(file) << "[picname]\npic1=000000000001001,5120\npic7=abcdefghijkl07,77\n"
                               "pic20=zzzzzzzzzzzz0,12\ndoc=000000000000doc,9\n";
        return files::PictureIndex(file);
    }();
    return index;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto token = files::ParseToken(text))
        CheckToken(*token);
    CheckDigits(text, files::ParseArchiveSize(text));
    if (const auto number = files::PictureNumberOfFile(text))
        Expect(*number >= 1 && *number <= files::kRoomPictureCount);

    // One announcement: the name, a comma, the size.
    const std::size_t comma = text.find(',');
    if (comma != std::string_view::npos) {
        const std::string_view name = text.substr(0, comma);
        const std::string_view sizeText = text.substr(comma + 1);
        if (const auto announced = files::ParseAnnouncement(name, sizeText)) {
            Expect(announced->name == name);
            // Names are kept in comma- and tab-separated lists and in ini lines.
            Expect(std::none_of(name.begin(), name.end(), [](char c) {
                const auto byte = static_cast<unsigned char>(c);
                return c == ',' || byte < 0x20 || byte == 0x7f;
            }));
            CheckToken(announced->token);
            CheckDigits(sizeText, announced->size);
        }
    }

    int previous = 0;
    for (const files::Announcement& outdated : Index().Outdated(text)) {
        Expect(outdated.token.picture > previous);
        previous = outdated.token.picture;
        CheckToken(outdated.token);
        Expect(outdated.size >= 1 && outdated.size <= files::kMaxArchiveSize);
    }
    return 0;
}
