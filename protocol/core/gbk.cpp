/*
 * Converts between GBK and UTF-8 or UTF-16LE, and measures GBK text by characters. Input bound for
 * GBK is first decoded to code points. Each non-ASCII code point then goes through a per-thread
 * iconv descriptor on its own, so one bad character becomes "?" without spoiling the rest. ToUtf8
 * likewise converts GBK one character at a time and writes U+FFFD for anything it cannot convert.
 * The measuring functions treat a byte from 0x81 to 0xFE as the lead of a two-byte character
 * whenever another byte follows it.
 */
#include "protocol/core/gbk.h"

#include <cerrno>
#include <iconv.h>
#include <optional>
#include <vector>

namespace kestrel::gbk {

namespace {

// One conversion descriptor per thread and direction; iconv handles are not thread-safe.
// One that cannot be opened is tried again at the next conversion; until then every character
// that is not ASCII converts to the replacement, as a character the other side lacks does.
class Converter {
public:
    Converter(const char* to, const char* from) : to_(to), from_(from) { Open(); }
    ~Converter() {
        if (IsOpen())
            iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // The descriptor in its initial state, or nothing when iconv cannot convert.
    std::optional<iconv_t> get() {
        if (!IsOpen() && !Open())
            return std::nullopt;
        // Resetting the shift state on every fetch keeps leftovers of an earlier conversion on
        // this thread from affecting the next one.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        return handle_;
    }

private:
    // iconv_open returns (iconv_t)-1 on failure, so the same value marks a descriptor that is not
    // open.
    static inline const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);
    bool IsOpen() const { return handle_ != kClosed; }
    bool Open() {
        handle_ = iconv_open(to_, from_);
        return IsOpen();
    }

    const char* to_;
    const char* from_;
    iconv_t handle_ = kClosed;
};

// A lead byte followed by any byte is one two-byte character; a lead byte at the very end
// stands alone.
std::size_t CharacterWidth(std::string_view gbk, std::size_t i) {
    const auto c = static_cast<unsigned char>(gbk[i]);
    // In "a" followed by 0xD6 as the last byte, the 0xD6 counts as one byte on its own.
    return (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size()) ? 2 : 1;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at text[i]; advances i; kInvalid for malformed input.
char32_t NextUtf8(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i++);
    if (lead < 0x80)
        return lead;
    int extra;
    char32_t cp;
    char32_t min;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
        return kInvalid;
    }
    for (int k = 0; k < extra; ++k) {
        // On a bad continuation byte, i stays on that byte: for C3 28, the C3 yields kInvalid and
        // the 28 is decoded next as its own character.
        if (i >= text.size() || (byte(i) & 0xC0) != 0x80)
            return kInvalid;
        cp = (cp << 6) | (byte(i++) & 0x3F);
    }
    // Rejects overlong forms such as C0 80 for U+0000, values past U+10FFFF, and surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kInvalid;
    return cp;
}

// Code points to GBK; each code point GBK cannot hold becomes "?".
std::string EncodeCodePoints(const std::vector<char32_t>& cps) {
    thread_local Converter toGbk("GBK", "UTF-32LE");
    const std::optional<iconv_t> cd = toGbk.get();
    std::string out;
    out.reserve(cps.size() * 2);
    char buffer[8];
    for (char32_t cp : cps) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        if (cp == kInvalid || !cd) {
            out += '?';
            continue;
        }
        // The code point is fed as four UTF-32LE bytes, lowest first, to match the descriptor's
        // source encoding.
        char in[4] = {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF),
                      static_cast<char>((cp >> 16) & 0xFF), static_cast<char>(cp >> 24)};
        char* inPtr = in;
        std::size_t inLeft = sizeof in;
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        if (iconv(*cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            // After a failure the descriptor is reset, so the next code point starts from a clean
            // state.
            iconv(*cd, nullptr, nullptr, nullptr, nullptr);
            out += '?';
        } else {
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        }
    }
    return out;
}

} // namespace

std::string FromUtf8(std::string_view utf8) {
    std::vector<char32_t> cps;
    cps.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();)
        cps.push_back(NextUtf8(utf8, i));
    return EncodeCodePoints(cps);
}

std::string FromUtf16Le(const char* data, std::size_t codeUnits) {
    const auto unit = [&](std::size_t k) {
        return static_cast<char16_t>(static_cast<unsigned char>(data[2 * k]) |
                                     (static_cast<unsigned char>(data[2 * k + 1]) << 8));
    };
    std::vector<char32_t> cps;
    cps.reserve(codeUnits);
    for (std::size_t k = 0; k < codeUnits; ++k) {
        const char16_t u = unit(k);
        // D83D followed by DE00 combines to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; a surrogate
        // without its partner becomes kInvalid and then "?".
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < codeUnits && unit(k + 1) >= 0xDC00 &&
            unit(k + 1) <= 0xDFFF) {
            cps.push_back(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                          (unit(k + 1) - 0xDC00));
            ++k;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            cps.push_back(kInvalid);
        } else {
            cps.push_back(u);
        }
    }
    return EncodeCodePoints(cps);
}

std::string ToUtf8(std::string_view gbk) {
    thread_local Converter fromGbk("UTF-32LE", "GBK");
    const std::optional<iconv_t> cd = fromGbk.get();
    std::string out;
    out.reserve(gbk.size() * 3 / 2);
    std::size_t i = 0;
    while (i < gbk.size()) {
        const auto lead = static_cast<unsigned char>(gbk[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        if (!cd) {
            AppendUtf8(out, 0xFFFD);
            // Without a converter, each character, one or two bytes as CharacterWidth decides,
            // becomes one U+FFFD.
            i += CharacterWidth(gbk, i);
            continue;
        }
        // Two bytes are offered when available. The result is kept only when iconv produced
        // exactly one UTF-32 character, four bytes, and i then advances by the bytes iconv
        // consumed.
        const std::size_t len = (i + 1 < gbk.size()) ? 2 : 1;
        char* inPtr = const_cast<char*>(gbk.data() + i);
        std::size_t inLeft = len;
        char buffer[8];
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(*cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const std::size_t used = len - inLeft;
        if (rc == static_cast<std::size_t>(-1) || used == 0 || outPtr - buffer != 4) {
            iconv(*cd, nullptr, nullptr, nullptr, nullptr);
            AppendUtf8(out, 0xFFFD);
            // A failed character advances by one byte only, so its second byte is tried again as
            // the start of the next character.
            ++i;
            continue;
        }
        const auto b = [&](int k) {
            return static_cast<char32_t>(static_cast<unsigned char>(buffer[k]));
        };
        AppendUtf8(out, b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24));
        i += used;
    }
    return out;
}

std::size_t PrefixLength(std::string_view gbk, std::size_t maxBytes) {
    std::size_t i = 0;
    while (i < gbk.size()) {
        const std::size_t width = CharacterWidth(gbk, i);
        // A two-byte character that would straddle the limit is left out: for "a" plus a two-byte
        // character and maxBytes 2, the result is 1.
        if (i + width > maxBytes)
            break;
        i += width;
    }
    return i;
}

std::size_t CharacterCount(std::string_view gbk) {
    std::size_t count = 0;
    // An ASCII letter followed by one two-byte character counts as 2.
    for (std::size_t i = 0; i < gbk.size(); i += CharacterWidth(gbk, i))
        ++count;
    return count;
}

std::size_t CharactersPrefixLength(std::string_view gbk, std::size_t characters) {
    std::size_t i = 0;
    // Asking for more characters than the text holds gives the whole length.
    for (; i < gbk.size() && characters > 0; --characters)
        i += CharacterWidth(gbk, i);
    return i;
}

} // namespace kestrel::gbk
