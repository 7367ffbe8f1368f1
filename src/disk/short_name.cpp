/*
 * Converts names between text and the blank-padded 11-byte field, and finds aliases that are free
 * in a directory. SplitShortName and MakeShortAlias both build the field through Pack, while
 * FormatShortName turns it back into text. MakeShortAlias first cleans the two parts of the long
 * name, then tries the exact name if nothing was lost, then numbered tails. It knows the directory
 * only through the taken callback.
 */
#include "disk/short_name.h"

#include <algorithm>
#include <cstring>

namespace velmira {

namespace {

// Changes ASCII letters only, whatever the locale; other bytes pass through.
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Skips the continuation bytes (10xxxxxx) of the UTF-8 character that starts at i.
void SkipContinuation(std::string_view text, std::size_t& i)
{
    // Stops on the character's last byte, not after it, because the caller's loop does the final
    // step itself.
    while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
        ++i;
}

ShortName Pack(std::string_view base, std::string_view ext)
{
    ShortName name;
    name.fill(' ');
    std::copy_n(base.begin(), std::min<std::size_t>(base.size(), 8), name.begin());
    std::copy_n(ext.begin(), std::min<std::size_t>(ext.size(), 3), name.begin() + 8);
    return name;
}

// The characters of one part of a long name as they may stand in a short name:
// spaces and dots dropped, letters upper-cased, anything a short name cannot hold
// (other than ASCII letters, digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~) turned into
// '_', one '_' per UTF-8 character. lossy is set when the result does not spell the
// part exactly.
std::string CleanPart(std::string_view part, bool& lossy)
{
    std::string out;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == ' ' || c == '.') {
            // Upper-casing does not count as a loss, but a dropped or replaced character does. The
            // flag is only ever set here, so one call's loss survives the next.
            lossy = true;
        } else if (IsShortNameChar(c)) {
            out += Upper(c);
        } else {
            SkipContinuation(part, i);
            out += '_';
            lossy = true;
        }
    }
    return out;
}

} // namespace

bool IsShortNameChar(char c)
{
    static constexpr std::string_view kSpecial = "!#$%&'()-@^_`{}~";
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           kSpecial.find(c) != std::string_view::npos;
}

std::string VolumeLabelText(std::string_view label)
{
    std::string out;
    // The limit counts output characters, so a multi-byte UTF-8 character uses one of the 11
    // places.
    for (std::size_t i = 0; i < label.size() && out.size() < 11; ++i) {
        const char c = label[i];
        if (c == ' ') {
            if (!out.empty())
                out += ' ';
        } else if (IsShortNameChar(c)) {
            out += c;
        } else {
            SkipContinuation(label, i);
            out += '_';
        }
    }
    // Trimming comes after the cut, which can itself leave a blank at the end: "ABCDEFGHIJ KLM"
    // becomes "ABCDEFGHIJ". For an empty string npos + 1 is 0 and nothing is erased.
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

std::optional<ShortName> SplitShortName(std::string_view alias)
{
    const std::size_t dot = alias.rfind('.');
    const std::string_view base = dot == std::string_view::npos ? alias : alias.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : alias.substr(dot + 1);
    // ".txt" fails here because its base is empty; "README" and "README." both pass with a blank
    // extension.
    if (base.empty() || base.size() > 8 || ext.size() > 3)
        return std::nullopt;
    ShortName name = Pack(base, ext);
    std::transform(name.begin(), name.end(), name.begin(), Upper);
    return name;
}

std::string FormatShortName(const ShortName& name)
{
    const std::string_view all(name.data(), name.size());
    std::string base(all.substr(0, 8));
    std::string ext(all.substr(8, 3));
    // An all-blank part gives npos, and npos + 1 wraps to 0, so the whole part is erased.
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    return ext.empty() ? base : base + "." + ext;
}

std::optional<ShortName> MakeShortAlias(std::string_view longName, const std::function<bool(const ShortName&)>& taken)
{
    bool lossy = false;
    const std::size_t lead = longName.find_first_not_of('.');
    // Also true for npos, when the name is empty or only dots; name is then empty.
    if (lead != 0)
        lossy = true;  // leading dots are dropped
    const std::string_view name = lead == std::string_view::npos ? std::string_view{} : longName.substr(lead);

    const std::size_t dot = name.rfind('.');
    const std::string_view rawBase = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view rawExt = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    std::string base = CleanPart(rawBase, lossy);
    std::string ext = CleanPart(rawExt, lossy);
    if (dot != std::string_view::npos && ext.empty())
        lossy = true;  // a trailing dot
    if (base.size() > 8 || ext.size() > 3)
        lossy = true;
    if (ext.size() > 3)
        ext.resize(3);

    // "readme.txt" becomes README.TXT here if that is free. A lossy name goes straight to the
    // tails even when its cleaned form is free.
    if (!lossy && !base.empty()) {
        const ShortName exact = Pack(base, ext);
        if (!taken(exact))
            return exact;
    }
    // Gives the numbered names a stem when cleaning left no base.
    if (base.empty())
        base.assign(1, '_');
    // The stem shrinks as the tail grows, keeping the base within 8: "My Report.docx" gives
    // MYREPO~1.DOC, and its tenth try is MYREP~10.DOC. At 999999 the tail takes 7 places and one
    // stem character is left.
    for (int n = 1; n <= 999'999; ++n) {
        const std::string tail = std::string("~").append(std::to_string(n));
        std::string stem = base.substr(0, std::min(base.size(), 8 - tail.size()));
        stem += tail;
        const ShortName candidate = Pack(stem, ext);
        if (!taken(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace velmira
