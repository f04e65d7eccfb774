/*
 * Keeps an ini file as a list of trimmed, non-empty lines and finds sections and keys in it by
 * substring search. Open or Load must run first: every query and change returns false while
 * nothing is loaded. Changes edit the list in memory. Save writes the list back through a
 * temporary file and then empties it, so a later Get or Set needs the file loaded again.
 */
#include "protocol/core/config_file.h"

#include "protocol/core/text_util.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace kestrel {

namespace {
constexpr std::size_t npos = std::string::npos;

bool Contains(std::string_view line, std::string_view text) {
    return line.find(text) != npos;
}
// Any line holding "[" anywhere counts as a section header, and it also ends the section above it.
bool IsSectionLine(std::string_view line) {
    return Contains(line, "[");
}
} // namespace

// The list is cleared first, so a file that cannot be opened leaves nothing loaded.
bool ConfigFile::Open(const std::string& path) {
    lines_.clear();
    loaded_ = false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream content;
    content << in.rdbuf();
    Load(content.str(), path);
    return true;
}

void ConfigFile::Load(std::string_view text, const std::string& path) {
    path_ = path;
    lines_.clear();
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Leading blanks are cut but trailing ones stay; a line of only blanks and tabs is
        // dropped.
        const std::size_t first = line.find_first_not_of(" \t");
        if (first != npos)
            lines_.emplace_back(line.substr(first));
    }
    loaded_ = true;
}

std::size_t ConfigFile::FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::string_view line = lines_[i];
        // The section name is matched as a substring after the line's first character, so a search
        // for "room" stops at the first header containing it, such as "[room1]".
        if (IsSectionLine(line) && line.size() > 1 && Contains(line.substr(1), section))
            return i;
    }
    return npos;
}

std::size_t ConfigFile::FindKey(std::size_t sectionLine, std::string_view key,
                                std::size_t& end) const {
    std::size_t found = npos;
    std::size_t i = sectionLine + 1;
    for (; i < lines_.size() && !IsSectionLine(lines_[i]); ++i) {
        // The first line containing the key is taken, and lines with "//" are skipped. The loop
        // still runs on to the next section so that end is known.
        if (found == npos && !Contains(lines_[i], "//") && Contains(lines_[i], key))
            found = i;
    }
    end = i;
    return found;
}

bool ConfigFile::GetValue(std::string_view section, std::string_view key,
                          std::string& value) const {
    if (!loaded_)
        return false;
    const std::size_t sectionLine = FindSection(section);
    if (sectionLine == npos)
        return false;
    std::size_t end;
    const std::size_t keyLine = FindKey(sectionLine, key, end);
    if (keyLine == npos)
        return false;
    const std::string& line = lines_[keyLine];
    const std::size_t equals = line.find('=');
    // A key line without "=" yields an empty value and still returns true; the value is not
    // trimmed.
    value = equals == npos ? std::string() : line.substr(equals + 1);
    return true;
}

bool ConfigFile::GetInt(std::string_view section, std::string_view key, int& value) const {
    std::string text;
    if (!GetValue(section, key, text))
        return false;
    value = ParseDecimal(TrimLeft(text));
    return true;
}

bool ConfigFile::SetValue(std::string_view section, std::string_view key, std::string_view value,
                          bool replaceOnly) {
    if (!loaded_)
        return false;
    std::string line = std::string(key) + "=" + std::string(value);
    const std::size_t sectionLine = FindSection(section);
    if (sectionLine == npos) {
        if (!replaceOnly) {
            lines_.push_back("[" + std::string(section) + "]");
            lines_.push_back(std::move(line));
        }
        return true;
    }
    std::size_t end;
    const std::size_t keyLine = FindKey(sectionLine, key, end);
    if (keyLine != npos)
        lines_[keyLine] = std::move(line);
    else if (!replaceOnly)
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(end), std::move(line));
    return true;
}

bool ConfigFile::SetInt(std::string_view section, std::string_view key, int value,
                        bool replaceOnly) {
    return SetValue(section, key, std::to_string(value), replaceOnly);
}

bool ConfigFile::Save() {
    if (!loaded_)
        return false;
    const std::string temporary = path_ + ".tmp";
    bool written;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines_)
            out << line << '\n';
        out.flush();
        written = static_cast<bool>(out);
    }
    struct stat original;
    // The replacement takes on the permission bits of the file it replaces; when no file exists
    // yet, the default mode stays.
    if (written && ::stat(path_.c_str(), &original) == 0)
        ::chmod(temporary.c_str(), original.st_mode & 07777);
    if (!written || std::rename(temporary.c_str(), path_.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    Close();
    return true;
}

void ConfigFile::Close() {
    lines_.clear();
    loaded_ = false;
}

} // namespace kestrel
