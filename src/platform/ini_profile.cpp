/*
 * Keeps an INI file as a list of classified lines, so reading is a search through that list and
 * writing back is a plain concatenation of it. Parse splits the bytes and has Classify label each
 * line; FindLine then serves both the reads, through Find, and the edits in Set. The path-based
 * readers parse the file anew on each call and take no lock, while the path-based writers go
 * through UpdateProfile, which holds one mutex from loading the file to replacing it.
 */
#include "platform/ini_profile.h"

#include <cstdint>
#include <mutex>

#include "platform/ascii_text.h"
#include "platform/atomic_file.h"

namespace velmira {

namespace {

// A function-local static is built on first use, and thread-safely, so the lock is ready even for
// a call made during the start-up of other globals. One lock serves all paths.
std::mutex& ProfileWriteLock()
{
    static std::mutex lock;
    return lock;
}

std::string_view CutAtLineEnd(std::string_view value)
{
    std::size_t end = value.find_first_of("\r\n");
    return end == std::string_view::npos ? value : value.substr(0, end);
}

} // namespace

// Labels the line without altering its text, which lets Text give the same bytes back. The name is
// a copy and the value an index, not views, because a view into the text could dangle once the
// Line is moved or its text rewritten.
IniDocument::Line IniDocument::Classify(std::string text, std::string eol)
{
    Line line;
    line.text = std::move(text);
    line.eol = std::move(eol);
    std::string_view t = TrimBlanks(line.text);
    if (t.empty() || t.front() == ';')
        return line;
    // Text after the bracket is ignored, so "[Main] x" names Main. A line that opens with "[" but
    // has no "]" stays Other, even when it holds an "=".
    if (t.front() == '[') {
        std::size_t close = t.find(']');
        if (close != std::string_view::npos) {
            line.kind = Kind::Section;
            line.name = std::string(TrimBlanks(t.substr(1, close - 1)));
        }
        return line;
    }
    // Searched in the full text and not in the trimmed view, because valueAt must index line.text:
    // " Port = 3" has its "=" at 6, so valueAt is 7.
    std::size_t eq = line.text.find('=');
    if (eq == std::string::npos)
        return line;
    std::string_view key = TrimBlanks(std::string_view(line.text).substr(0, eq));
    if (key.empty())
        return line;
    line.kind = Kind::Key;
    line.name = std::string(key);
    line.valueAt = eq + 1;
    return line;
}

IniDocument IniDocument::Parse(std::string_view text)
{
    IniDocument doc;
    if (text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) {
        doc.byteOrderMark_ = kUtf8ByteOrderMark;
        text.remove_prefix(kUtf8ByteOrderMark.size());
    }
    bool styleSeen = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            // An empty eol marks a last line without a line end; Set looks for it before placing a
            // line after this one.
            doc.lines_.push_back(Classify(std::string(text.substr(pos)), ""));
            break;
        }
        // CR LF is taken as one line end of two bytes, a lone CR or LF as one of a single byte;
        // otherwise each CR LF would yield an extra empty line.
        std::size_t eolLen = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
        std::string eol(text.substr(end, eolLen));
        // The first line end found is used for lines that Set adds later; a text without one keeps
        // the CR LF default.
        if (!styleSeen) {
            doc.newline_ = eol;
            styleSeen = true;
        }
        doc.lines_.push_back(Classify(std::string(text.substr(pos, end - pos)), std::move(eol)));
        pos = end + eolLen;
    }
    return doc;
}

std::optional<IniDocument> IniDocument::Load(const std::filesystem::path& path, std::string* error)
{
    std::optional<std::string> bytes = ReadWholeFile(path, error, kMaxProfileFileBytes);
    if (!bytes)
        return std::nullopt;
    return Parse(*bytes);
}

std::string_view IniDocument::ValueOf(const Line& line) const
{
    return TrimBlanks(std::string_view(line.text).substr(line.valueAt));
}

std::optional<std::size_t> IniDocument::FindLine(std::string_view section, std::string_view key) const
{
    section = TrimBlanks(section);
    key = TrimBlanks(key);
    bool inSection = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Kind::Section) {
            if (inSection)
                break;  // only the first section of the name counts
            inSection = EqualsNoCase(line.name, section);
        } else if (inSection && line.kind == Kind::Key && EqualsNoCase(line.name, key)) {
            return i;
        }
    }
    return std::nullopt;
}

// The view points into the stored line, so it must not be used after a Set or after the document
// is gone.
std::optional<std::string_view> IniDocument::Find(std::string_view section, std::string_view key) const
{
    std::optional<std::size_t> i = FindLine(section, key);
    if (!i)
        return std::nullopt;
    return ValueOf(lines_[*i]);
}

bool IniDocument::HasSection(std::string_view section) const
{
    section = TrimBlanks(section);
    for (const Line& line : lines_)
        if (line.kind == Kind::Section && EqualsNoCase(line.name, section))
            return true;
    return false;
}

std::vector<std::string> IniDocument::Keys(std::string_view section) const
{
    std::vector<std::string> keys;
    bool seen = false;
    bool inSection = false;
    for (const Line& line : lines_) {
        if (line.kind == Kind::Section) {
            if (inSection)
                break;
            inSection = !seen && EqualsNoCase(line.name, section);
            seen = seen || inSection;
        } else if (inSection && line.kind == Kind::Key) {
            // A key written twice is listed twice, although Find gives only its first line.
            keys.push_back(line.name);
        }
    }
    return keys;
}

int ParseProfileInt(std::string_view value)
{
    std::size_t i = 0;
    while (i < value.size() && IsBlankByte(value[i]))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
        negative = value[i] == '-';
        ++i;
    }
    uint32_t base = 10;
    // A prefix needs a character after the zero, so a plain "0" stays decimal.
    if (i + 1 < value.size() && value[i] == '0') {
        switch (value[i + 1]) {
        case 'x': case 'X': base = 16; break;
        case 'o': case 'O': base = 8; break;
        case 'b': case 'B': base = 2; break;
        default: break;
        }
        if (base != 10)
            i += 2;
    }
    uint32_t n = 0;
    for (; i < value.size(); ++i) {
        const char c = value[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        // A hex letter under a smaller base ends the number: "12ab" gives 12, "0x1F" gives 1 * 16
        // + 15 = 31.
        if (digit >= base)
            break;
        n = n * base + digit;
    }
    // Unsigned arithmetic keeps both overflow and negation defined: "-5" becomes 4294967291, which
    // the cast turns into -5, and "4294967297" wraps to 1.
    if (negative)
        n = 0u - n;
    return static_cast<int>(n);
}

std::string_view UnquoteProfileValue(std::string_view value)
{
    // The size test keeps a lone quote character from counting as both ends of a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

int IniDocument::GetInt(std::string_view section, std::string_view key, int defaultValue) const
{
    // The value a string read gives; empty (also "") reads the default.
    std::optional<std::string_view> value = Find(section, key);
    if (!value || UnquoteProfileValue(*value).empty())
        return defaultValue;
    return ParseProfileInt(UnquoteProfileValue(*value));
}

// A key present with an empty value gives an empty string here, whereas GetInt falls back to its
// default. The default is cut to the capacity too, but its quotes stay.
std::string IniDocument::GetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                   std::size_t capacity) const
{
    std::string_view text = defaultValue;
    if (std::optional<std::string_view> value = Find(section, key))
        text = UnquoteProfileValue(*value);
    // Tested first because capacity - 1 would wrap to a huge length at zero. A capacity of 5 turns
    // "COM10" into "COM1".
    if (capacity == 0)
        return {};
    return std::string(text.substr(0, capacity - 1));
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value)
{
    value = CutAtLineEnd(value);
    key = TrimBlanks(CutAtLineEnd(key));
    section = TrimBlanks(CutAtLineEnd(section));
    if (key.empty())
        return;
    if (std::optional<std::size_t> i = FindLine(section, key)) {
        Line& line = lines_[*i];
        std::size_t at = line.valueAt;
        // The blanks after "=" are kept, so "a = 1" set to 2 becomes "a = 2"; everything behind
        // them is replaced. The text before the value does not change, so valueAt stays right.
        while (at < line.text.size() && (line.text[at] == ' ' || line.text[at] == '\t'))
            ++at;
        if (std::string_view(line.text).substr(at) == value)
            return;
        line.text = line.text.substr(0, at) + std::string(value);
        return;
    }
    Line added = Classify(std::string(key) + "=" + std::string(value), newline_);

    std::optional<std::size_t> sectionAt;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Kind::Section && EqualsNoCase(lines_[i].name, section)) {
            sectionAt = i;
            break;
        }
    if (sectionAt) {
        // The new key goes below the last key of the section, or straight below the header when
        // there is none, so blank lines and comments that close the section stay under it.
        std::size_t insertAt = *sectionAt + 1;
        for (std::size_t i = *sectionAt + 1; i < lines_.size() && lines_[i].kind != Kind::Section; ++i)
            if (lines_[i].kind == Kind::Key)
                insertAt = i + 1;
        // Without this the new line would run on from a last line that has no line end.
        if (lines_[insertAt - 1].eol.empty())
            lines_[insertAt - 1].eol = newline_;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(added));
        return;
    }
    if (!lines_.empty()) {
        if (lines_.back().eol.empty())
            lines_.back().eol = newline_;
        // Separates the new section with one blank line, unless the file already ends in one.
        if (!TrimBlanks(lines_.back().text).empty())
            lines_.push_back(Classify("", newline_));
    }
    lines_.push_back(Classify(std::string("[").append(section).append("]"), newline_));
    lines_.push_back(std::move(added));
}

std::string IniDocument::Text() const
{
    std::string out = byteOrderMark_;
    for (const Line& line : lines_) {
        out += line.text;
        out += line.eol;
    }
    return out;
}

int GetProfileInt(const std::filesystem::path& path, std::string_view section, std::string_view key,
                  int defaultValue)
{
    // A load that fails for whatever reason reads as an empty document, so the caller gets the
    // default and no error.
    return IniDocument::Load(path).value_or(IniDocument{}).GetInt(section, key, defaultValue);
}

std::string GetProfileString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                             std::string_view defaultValue, std::size_t capacity)
{
    return IniDocument::Load(path).value_or(IniDocument{}).GetString(section, key, defaultValue, capacity);
}

// The mutex is not recursive: `edit` must not call UpdateProfile or WriteProfileString, not even
// for another path.
bool UpdateProfile(const std::filesystem::path& path, const std::function<void(IniDocument&)>& edit,
                   std::string* error)
{
    std::lock_guard<std::mutex> hold(ProfileWriteLock());
    IniDocument doc;
    std::error_code ec;
    // A file that is there but cannot be read (not a regular file, too large) is never
    // replaced by a file holding only the new keys.
    const bool exists = std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    if (exists) {
        std::optional<IniDocument> loaded = IniDocument::Load(path, error);
        if (!loaded)
            return false;
        doc = std::move(*loaded);
    }
    std::string before = doc.Text();
    edit(doc);
    std::string after = doc.Text();
    // An edit that changes nothing leaves an existing file untouched, but a file that was absent
    // is still created.
    if (after == before && exists)
        return true;
    return ReplaceFileAtomically(path, after, error);
}

bool WriteProfileString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                        std::string_view value, std::string* error)
{
    return UpdateProfile(path, [&](IniDocument& doc) { doc.Set(section, key, value); }, error);
}

} // namespace velmira
