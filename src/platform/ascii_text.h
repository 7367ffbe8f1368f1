#pragma once
// Byte-text helpers for the station's 8-bit text files: comparisons without regard to
// case and trimming, over ASCII letters only (other bytes compare as they are).

#include <string>
#include <string_view>

namespace velmira {

bool EqualsNoCase(std::string_view a, std::string_view b);
bool ContainsNoCase(std::string_view text, std::string_view part);
std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);

// Blanks, tabs and the other control characters below "!" count as white space here,
// the way the station's files are trimmed.
bool IsBlankByte(char c);
std::string_view TrimBlanks(std::string_view text);

// The UTF-8 byte-order mark an editor may put in front of a text file.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

} // namespace velmira
