#pragma once
// 8.3 short names of directory entries: the 11-byte field (base and extension,
// upper case, space-padded), its text form "BASE.EXT", and the making of a unique
// alias for a long name the way Windows does it ("LONGNA~1.TXT", "LONGNA~2.TXT", ...;
// a name that already is a valid 8.3 name keeps it, upper-cased).

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmira {

using ShortName = std::array<char, 11>;

// "readme.txt" -> "README  TXT". Fails when the base (before the last '.') is empty or
// longer than 8 characters or the extension longer than 3.
std::optional<ShortName> SplitShortName(std::string_view alias);

// "README  TXT" -> "README.TXT" ("README" without an extension).
std::string FormatShortName(const ShortName& name);

// Whether c may stand in a short name: ASCII letters, digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~.
bool IsShortNameChar(char c);

// The volume label as the boot sector and the root directory hold it: leading blanks
// dropped, every character a label cannot hold (anything but short-name characters and
// blanks, one per UTF-8 character) turned into '_', cut to 11 characters, trailing
// blanks dropped. Empty when nothing is left.
std::string VolumeLabelText(std::string_view label);

// A short alias for the UTF-8 file name longName that taken() does not report as
// present in the directory. None when even the numbered tails up to ~999999 are taken.
std::optional<ShortName> MakeShortAlias(std::string_view longName, const std::function<bool(const ShortName&)>& taken);

} // namespace velmira
