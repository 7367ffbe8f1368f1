#pragma once
// The flash catalogue FlashList.ini: one flash per line. Lines that start with ";" are
// comments; every other line that holds a comma is a catalogue line and gets the next
// number (1-based). That number is what the setting FlashIndex selects, what the
// arrival check compares it with and what the settings derive Flash and FlashID from:
// one numbering everywhere.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmira {

// One catalogue line: name, CE count (0 = any), number n of ID bytes to compare, the ID
// as hexadecimal digits, then optionally ",page KB,block KB,MPxyz", and the word
// "NewID" anywhere after the ID.
struct CatalogueLine {
    std::string name;
    int ceCount = 0;
    int idBytes = 0;
    std::string id;
    std::optional<int> pageKB;
    std::optional<int> blockKB;
    std::array<uint8_t, 3> mpDigits{};  // 0 unless the line has "MP" and three digits
    bool newId = false;
    int number = 0;    // 1-based among the catalogue lines
    std::string text;  // the whole line without its line end
};

// The catalogue lines of a catalogue text, numbered; a line that holds a comma counts
// whether or not its fields parse.
std::vector<CatalogueLine> ParseCatalogue(std::string_view text);
// The whole file, the one place the catalogue is read from disk; nullopt when it cannot
// be read, is no regular file or is larger than a settings file may be.
std::optional<std::string> ReadCatalogueText(const std::filesystem::path& file);
// ParseCatalogue over the file; nullopt when it cannot be read.
std::optional<std::vector<CatalogueLine>> LoadCatalogue(const std::filesystem::path& file);

// The text of the line FlashIndex `index` selects: catalogue line `index`. An index
// past the last catalogue line takes the last line that is not a comment, when that one
// is a catalogue line (the reading ran out there). nullopt for index 0 or below, or when
// nothing is selected.
std::optional<std::string> SelectedCatalogueText(std::string_view catalogueText, int index);

} // namespace velmira
