/*
 * Turns INF text into sections of lines and answers lookups by section, key and field number. Open
 * reads the file and passes the bytes to Parse, which cuts them into lines and has Split divide
 * each into a key and its fields. Section names and keys are lower-cased both when stored and when
 * asked for, so lookups ignore ASCII case. The field getters go through FindLine, which sees only
 * lines with an equals sign, while HasLine accepts both kinds.
 */
#include "platform/inf_reader.h"

#include <charconv>

#include "platform/ascii_text.h"
#include "platform/atomic_file.h"

namespace velmira {

namespace {

// Splits one line into its parts: the text before "=" (or the whole line) and the
// comma-separated fields after it. Quotes group text; ";" outside quotes ends the line.
struct SplitLine {
    bool hasEquals = false;
    std::vector<std::string> parts;  // parts[0] = key text, then fields
};

// For example, Key = "a;b" , c ; note gives the parts Key, a;b and c. Blanks around a part are
// dropped, while those inside quotes stay. A quote left open runs to the end of the line, taking
// commas and semicolons with it.
SplitLine Split(std::string_view line)
{
    SplitLine out;
    std::string current;
    std::string pendingBlanks;  // unquoted blanks, kept only when more text follows
    bool quoted = false;
    // True once the current part has begun, if only by an opening quote; until then blanks are
    // leading ones and are dropped.
    bool any = false;
    auto finish = [&] {
        out.parts.push_back(current);
        current.clear();
        pendingBlanks.clear();
        any = false;
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"') {
                // A doubled quote inside quotes stands for one quote character: "a""b" gives a"b.
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    current += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                current += c;
            }
            continue;
        }
        if (c == ';')
            break;
        // Quoted text joins the part it stands in, with the blanks before it: a "b" c is the
        // single part a b c.
        if (c == '"') {
            current += pendingBlanks;
            pendingBlanks.clear();
            quoted = true;
            any = true;
        } else if (c == '=' && !out.hasEquals) {
            // Only the first equals sign separates, so a=b=c has the key a and the field b=c.
            out.hasEquals = true;
            finish();
        } else if (c == ',' && out.hasEquals) {
            finish();
        } else if (IsBlankByte(c)) {
            if (any)
                pendingBlanks += c;
        } else {
            current += pendingBlanks;
            pendingBlanks.clear();
            current += c;
            any = true;
        }
    }
    // Ends the last part even when it is empty, so "key=" has one empty field, not none.
    finish();
    return out;
}

} // namespace

// The whole text must be a number: "12abc" and an empty text give nothing. "-0x10" loses its sign,
// then its prefix, and "10" read in base 16 gives -16.
std::optional<long> ParseInfInt(std::string_view text)
{
    text = TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // A bare "0x" is too short to count as a prefix; it is read as decimal and refused at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty())
        return std::nullopt;
    unsigned long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops at the first character it cannot use, so the end check refuses trailing
    // text. It takes no minus for an unsigned type, which also refuses a second sign as in "+-5".
    if (ec != std::errc() || end != text.data() + text.size() || value > 0x7FFFFFFFFFFFul)
        return std::nullopt;
    long result = static_cast<long>(value);
    return negative ? -result : result;
}

InfFile InfFile::Parse(std::string_view text)
{
    InfFile inf;
    // Left in place, the mark would hide a "[" at the start of the text, and that section header
    // would be missed.
    if (text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark)
        text.remove_prefix(kUtf8ByteOrderMark.size());
    std::vector<Line>* section = nullptr;
    std::size_t pos = 0;
    // Stepping past a final line without a line end sets pos to size + 1, which ends the loop. A
    // CR LF pair yields an extra empty line, which is skipped.
    while (pos <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;

        std::string_view trimmed = TrimBlanks(raw);
        if (trimmed.empty() || trimmed.front() == ';')
            continue;
        if (trimmed.front() == '[') {
            std::size_t close = trimmed.find(']');
            // A header without "]" leaves no section open, so lines are skipped until the next
            // good header. A repeated name adds to the lines already stored under it.
            section = close == std::string_view::npos
                          ? nullptr
                          : &inf.sections_[ToLowerAscii(TrimBlanks(trimmed.substr(1, close - 1)))];
            continue;
        }
        if (!section)
            continue;
        SplitLine split = Split(raw);
        if (split.parts.empty())
            continue;
        Line line;
        line.hasEquals = split.hasEquals;
        if (split.hasEquals) {
            line.key = ToLowerAscii(split.parts[0]);
            line.fields.assign(split.parts.begin() + 1, split.parts.end());
        } else {
            // Without an equals sign the text up to the first comma is the key and fields stays
            // empty: "a.sys,,2" is stored as a.sys.
            line.key = ToLowerAscii(TrimBlanks(std::string_view(split.parts[0]).substr(0, split.parts[0].find(','))));
        }
        if (line.key.empty())
            continue;
        section->push_back(std::move(line));
    }
    return inf;
}

// Only reading can fail here; Parse skips lines it cannot place and reports no error.
std::optional<InfFile> InfFile::Open(const std::filesystem::path& path, std::string* error,
                                     std::uintmax_t maxBytes)
{
    std::optional<std::string> bytes = ReadWholeFile(path, error, maxBytes);
    if (!bytes)
        return std::nullopt;
    return Parse(*bytes);
}

// The first of several lines with the same key wins. The pointer refers to this object's own
// storage, so it must not outlive it.
const InfFile::Line* InfFile::FindLine(std::string_view section, std::string_view key) const
{
    auto it = sections_.find(ToLowerAscii(section));
    if (it == sections_.end())
        return nullptr;
    std::string k = ToLowerAscii(key);
    for (const Line& line : it->second)
        if (line.hasEquals && line.key == k)
            return &line;
    return nullptr;
}

bool InfFile::HasLine(std::string_view section, std::string_view key) const
{
    auto it = sections_.find(ToLowerAscii(section));
    if (it == sections_.end())
        return false;
    std::string k = ToLowerAscii(key);
    for (const Line& line : it->second)
        if (line.key == k)
            return true;
    return false;
}

std::optional<std::string> InfFile::GetStringField(std::string_view section, std::string_view key,
                                                   std::size_t field) const
{
    const Line* line = FindLine(section, key);
    // Fields count from 1; refusing 0 here keeps field - 1 from wrapping round.
    if (!line || field == 0 || field > line->fields.size())
        return std::nullopt;
    return line->fields[field - 1].substr(0, kMaxStringField);
}

// Gives nothing both for an absent field and for one that is not a number, so a caller cannot tell
// the two apart. With "size = 4, 0x10", field 2 is 16.
std::optional<long> InfFile::GetIntField(std::string_view section, std::string_view key, std::size_t field) const
{
    const Line* line = FindLine(section, key);
    if (!line || field == 0 || field > line->fields.size())
        return std::nullopt;
    return ParseInfInt(line->fields[field - 1]);
}

} // namespace velmira
