#pragma once
// Reader for the INF-syntax sections of the station file, with the semantics of the
// platform's old-style INF parser that the station sections were written for:
// - sections "[name]", merged when a name appears twice; names and keys compared
//   without regard to case;
// - a line is "key = field1, field2, ..."; ";" starts a comment anywhere outside quotes;
// - a field may be quoted ("a, b" is one field; "" inside quotes is one quote);
//   unquoted blanks around a field are dropped;
// - the first line of a key wins;
// - a line without "=" has no key for field reads, but its first word counts as a line
//   of that name for HasLine (a flag such as HIGH_POWER_ENABLE written on its own);
// - a UTF-8 byte-order mark at the start of the file is skipped.
// Any byte sequence parses; unreadable lines are skipped.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atomic_file.h"

namespace velmira {

class InfFile {
public:
    // The longest string a field read gives (the reader's 80-byte buffer).
    static constexpr std::size_t kMaxStringField = 79;

    static InfFile Parse(std::string_view text);
    // Nothing, with the reason in `error`, when the file cannot be read, is not a regular
    // file or is larger than `maxBytes`.
    static std::optional<InfFile> Open(const std::filesystem::path& path, std::string* error = nullptr,
                                       std::uintmax_t maxBytes = kAnySize);

    // A line of that name exists, with or without "=".
    bool HasLine(std::string_view section, std::string_view key) const;
    // Field `field` (1 = the first after "=") as a decimal or 0x-prefixed integer;
    // nothing when the key or the field is missing or is not a whole number.
    std::optional<long> GetIntField(std::string_view section, std::string_view key, std::size_t field = 1) const;
    // Field `field` as text, cut to kMaxStringField characters; nothing when missing.
    std::optional<std::string> GetStringField(std::string_view section, std::string_view key,
                                              std::size_t field = 1) const;

private:
    struct Line {
        std::string key;  // lower case
        bool hasEquals = true;  // false: a line of its own word, no fields to read
        std::vector<std::string> fields;
    };
    const Line* FindLine(std::string_view section, std::string_view key) const;

    std::map<std::string, std::vector<Line>> sections_;  // keyed by lower-case name
};

// The integer rule of an INF field: optional sign, decimal digits or 0x and hex digits,
// nothing else.
std::optional<long> ParseInfInt(std::string_view text);

} // namespace velmira
