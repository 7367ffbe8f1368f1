/*
 * Turns the catalogue text into numbered entries and finds the text of one entry by its number.
 * One line walker feeds both the full parse and the selection, and both count just the lines that
 * hold a comma, so a number means the same line in each. A failed read comes back as nullopt,
 * which keeps it apart from a catalogue without entries.
 */
#include "config/flash_catalogue.h"

#include <cstdio>
#include <cstdlib>

#include "platform/ascii_text.h"
#include "platform/atomic_file.h"
#include "platform/ini_profile.h"

namespace velmira {

namespace {

// Calls visit(line) for every line of the text that is not a comment, in order, without
// its line end. A last line without a line end is a line too.
template <typename Visit>
void ForEachNonCommentLine(std::string_view text, Visit&& visit)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Without a final line end, end is text.size(), so start moves past it and the loop stops.
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty() && line.front() == ';')
            continue;
        visit(line);
    }
}

bool IsCatalogueLine(std::string_view line) { return line.find(',') != std::string_view::npos; }

CatalogueLine ParseLine(std::string_view text, int number)
{
    CatalogueLine entry;
    entry.number = number;
    entry.text = std::string(text);
    // Name, CE count, n and the ID are the first four fields; what follows the ID
    // (from the comma after it) is read as one piece.
    std::array<std::string_view, 4> fields{};
    std::size_t start = 0;
    std::size_t rest = text.size();
    // For "X,1,2,ECD3,4,256,MP123" rest ends on the comma after ECD3 and the tail is
    // ",4,256,MP123". With fewer than four commas rest stays at text.size(), the tail is empty and
    // the optional values stay unset.
    for (int found = 0; found < 4; ++found) {
        const std::size_t comma = text.find(',', start);
        const std::size_t stop = comma == std::string_view::npos ? text.size() : comma;
        fields[static_cast<std::size_t>(found)] = text.substr(start, stop - start);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
        if (found == 3)
            rest = comma;
    }
    entry.name = std::string(TrimBlanks(fields[0]));
    // atoi yields 0 for a missing or non-numeric field: a CE count of 0 matches any count, and an
    // ID byte count of 0 makes the arrival check pass over the line.
    entry.ceCount = std::atoi(std::string(fields[1]).c_str());
    entry.idBytes = std::atoi(std::string(fields[2]).c_str());
    entry.id = std::string(TrimBlanks(fields[3]));
    const std::string tail(text.substr(rest));
    int page = 0;
    int block = 0;
    char mp[3] = {};
    // The scan stops at the first mismatch, so read tells how many values are valid: a line
    // without the MP part still delivers page and block.
    const int read = std::sscanf(tail.c_str(), ",%d,%d,MP%c%c%c", &page, &block, &mp[0], &mp[1], &mp[2]);
    if (read >= 1)
        entry.pageKB = page;
    if (read >= 2)
        entry.blockKB = block;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (read == 5 && digit(mp[0]) && digit(mp[1]) && digit(mp[2]))
        entry.mpDigits = {static_cast<uint8_t>(mp[0] - '0'), static_cast<uint8_t>(mp[1] - '0'),
                          static_cast<uint8_t>(mp[2] - '0')};
    entry.newId = tail.find("NewID") != std::string::npos;
    return entry;
}

} // namespace

std::vector<CatalogueLine> ParseCatalogue(std::string_view text)
{
    std::vector<CatalogueLine> lines;
    ForEachNonCommentLine(text, [&](std::string_view line) {
        // The size before the push, plus one, gives the 1-based number.
        if (IsCatalogueLine(line))
            lines.push_back(ParseLine(line, static_cast<int>(lines.size()) + 1));
    });
    return lines;
}

std::optional<std::string> ReadCatalogueText(const std::filesystem::path& file)
{
    return ReadWholeFile(file, nullptr, kMaxProfileFileBytes);
}

std::optional<std::vector<CatalogueLine>> LoadCatalogue(const std::filesystem::path& file)
{
    const auto text = ReadCatalogueText(file);
    if (!text)
        return std::nullopt;
    return ParseCatalogue(*text);
}

std::optional<std::string> SelectedCatalogueText(std::string_view catalogueText, int index)
{
    if (index <= 0)
        return std::nullopt;
    int count = 0;
    std::optional<std::string_view> selected;
    std::string_view last;
    ForEachNonCommentLine(catalogueText, [&](std::string_view line) {
        // The walker has no early exit, so lines after the hit are passed over here.
        if (selected)
            return;
        // Set for empty lines and lines without a comma too: with two entries followed by an empty
        // line, index 5 selects nothing, while without that line it selects the second entry.
        last = line;
        if (IsCatalogueLine(line) && ++count == index)
            selected = line;
    });
    if (!selected && IsCatalogueLine(last))
        selected = last;
    if (!selected)
        return std::nullopt;
    return std::string(*selected);
}

} // namespace velmira
