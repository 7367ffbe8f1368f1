#pragma once
// INI files read and written the way the station's profile functions work:
// - sections "[name]" and lines "key=value"; section and key names are compared
//   without regard to case; lines whose first non-blank character is ";" are comments;
// - only the first section of a name counts: a read finds the first line of the key
//   there, a write changes that line or adds the key to that section; keys of a later
//   section of the same name are neither read nor written;
// - a string read gives at most capacity-1 characters of the value, blanks around it
//   trimmed and one pair of enclosing quotes (double or single) removed, or the default
//   when the key is absent;
// - an integer read converts that same string (so "4" in quotes reads 4): blanks, an
//   optional sign, then decimal digits, or hexadecimal after "0x", octal after "0o",
//   binary after "0b"; the digits end at the first other character; the default when the
//   key is absent or its value empty;
// - a UTF-8 byte-order mark at the start of the file is skipped (and kept on writing);
// - a write replaces the key's value, adds the key to its section or the section to the
//   file when absent, and leaves every other byte of the file as it was (comments,
//   other sections, line ends, a last line without a line end).
// Any byte sequence parses: lines that are neither a section nor a key are kept as they
// are and otherwise ignored.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmira {

// The largest settings file read: 1 MiB, some two hundred times the station's own MP.INI.
// A larger file is refused rather than parsed (the readers hold it whole in memory).
inline constexpr std::uintmax_t kMaxProfileFileBytes = 1u << 20;

class IniDocument {
public:
    IniDocument() = default;
    static IniDocument Parse(std::string_view text);
    // Nothing, with the reason in `error`, when the file cannot be read, is not a regular
    // file or is larger than kMaxProfileFileBytes.
    static std::optional<IniDocument> Load(const std::filesystem::path& path, std::string* error = nullptr);

    // The value of a key, trimmed, as it stands in the file (quotes kept).
    std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;
    bool HasSection(std::string_view section) const;

    int GetInt(std::string_view section, std::string_view key, int defaultValue) const;
    std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                          std::size_t capacity) const;

    // A value holding a line end is cut there, so a write never adds lines of its own.
    void Set(std::string_view section, std::string_view key, std::string_view value);

    // The file's bytes: the parsed text unchanged except for the lines that Set touched.
    std::string Text() const;

    // Keys of a section in file order (first section of that name only).
    std::vector<std::string> Keys(std::string_view section) const;

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        std::string text;
        std::string eol;
        Kind kind = Kind::Other;
        std::string name;         // section or key name, trimmed
        std::size_t valueAt = 0;  // key lines: where the value starts in text
    };
    static Line Classify(std::string text, std::string eol);
    std::optional<std::size_t> FindLine(std::string_view section, std::string_view key) const;
    std::string_view ValueOf(const Line& line) const;

    std::vector<Line> lines_;
    std::string newline_ = "\r\n";
    std::string byteOrderMark_;  // kept in front of the text
};

// The integer rule of a profile read on a value with its quotes already removed (see
// above). Text without digits gives 0; a number too large for 32 bits wraps.
int ParseProfileInt(std::string_view value);

// A value as a string read gives it: one pair of enclosing double or single quotes removed.
std::string_view UnquoteProfileValue(std::string_view value);

// The file-level functions. Reads open the file each time; a missing file reads as empty.
int GetProfileInt(const std::filesystem::path& path, std::string_view section, std::string_view key,
                  int defaultValue);
std::string GetProfileString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                             std::string_view defaultValue, std::size_t capacity);

// Writes one key. The file is replaced atomically, and all profile writes of the process
// are serialised, so two threads writing keys of one file never lose each other's change.
bool WriteProfileString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                        std::string_view value, std::string* error = nullptr);

// Reads the file, lets `edit` change it, and writes it back atomically, all under the
// same lock as WriteProfileString: several keys land together or not at all.
// A file that does not exist starts empty and is created.
bool UpdateProfile(const std::filesystem::path& path, const std::function<void(IniDocument&)>& edit,
                   std::string* error = nullptr);

} // namespace velmira
