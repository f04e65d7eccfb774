// Reader and writer of the program's ini files (inf.ini, the rooms' pic.ini): a list of lines
// with sections, "key=value" lines and "//" comment lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

class ConfigFile {
public:
    // Reads the file line by line; leading blanks and line-end CRs go, empty lines are dropped.
    bool Open(const std::string& path);
    // The same from text already in memory; Save then writes to `path`.
    void Load(std::string_view text, const std::string& path);
    bool loaded() const { return loaded_; }

    // Everything after the first "=" of the first key line in the section. False when nothing
    // is loaded, the section is missing or the key is not found before the next section.
    bool GetValue(std::string_view section, std::string_view key, std::string& value) const;
    bool GetInt(std::string_view section, std::string_view key, int& value) const;

    // Replaces the key line with key=value. A missing key or section is added unless
    // replaceOnly is set, in which case nothing changes and the call still succeeds. False only
    // when nothing is loaded.
    bool SetValue(std::string_view section, std::string_view key, std::string_view value,
                  bool replaceOnly);
    bool SetInt(std::string_view section, std::string_view key, int value, bool replaceOnly);

    // Rewrites the whole file from the line list (through a temporary file, so a failed write
    // never leaves it half written) and empties the list.
    bool Save();
    // Empties the list without writing.
    void Close();

    const std::vector<std::string>& lines() const { return lines_; }

private:
    // Index of the section's header line, or npos.
    std::size_t FindSection(std::string_view section) const;
    // Index of the key line inside the section starting at `sectionLine`, or npos; `end`
    // receives the index just past the section's last line.
    std::size_t FindKey(std::size_t sectionLine, std::string_view key, std::size_t& end) const;

    std::string path_;
    std::vector<std::string> lines_;
    bool loaded_ = false;
};

} // namespace kestrel
