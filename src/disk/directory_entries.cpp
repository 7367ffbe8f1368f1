/*
 * Encodes file names and metadata into raw directory entries. A long name passes through
 * LongNameFor, is split by LongNameEntryCount and is written piece by piece by
 * EncodeLongNameEntry. Each piece carries the ShortNameChecksum of the short entry it belongs to,
 * so the short name must be final before the long entries are encoded.
 */
#include "disk/directory_entries.h"

#include <cstring>

#include "disk/boot_records.h"

namespace velmira {

uint8_t ShortNameChecksum(const ShortName& name)
{
    uint8_t sum = 0;
    // Rotates the 8-bit sum right by one before adding the next byte: 0x01 becomes 0x80.
    for (char c : name)
        sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(c));
    return sum;
}

void EncodeShortEntry(uint8_t* e, const ShortName& name, uint8_t attributes, DosDateTime written,
                      uint32_t firstCluster, uint32_t size)
{
    std::memset(e, 0, kDirEntryBytes);
    std::memcpy(e, name.data(), name.size());
    e[11] = attributes;
    Put16(e + 20, firstCluster >> 16);
    Put16(e + 22, written.Time);
    Put16(e + 24, written.Date);
    Put16(e + 26, firstCluster & 0xFFFF);
    Put32(e + 28, size);
}

uint32_t EntryFirstCluster(const uint8_t* e) { return Get16(e + 20) << 16 | Get16(e + 26); }

std::size_t LongNameEntryCount(std::size_t units)
{
    return (units + kLongNameUnitsPerEntry - 1) / kLongNameUnitsPerEntry;
}

void EncodeLongNameEntry(uint8_t* e, std::u16string_view name, std::size_t sequence, uint8_t checksum)
{
    static constexpr std::size_t kOffsets[kLongNameUnitsPerEntry] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::memset(e, 0, kDirEntryBytes);
    // Sequence numbers start at 1, so the highest one marks the end of the name.
    const bool last = sequence == LongNameEntryCount(name.size());
    e[0] = uint8_t(sequence | (last ? 0x40 : 0));
    e[11] = kAttrLongName;
    e[13] = checksum;
    const std::size_t first = (sequence - 1) * kLongNameUnitsPerEntry;
    for (std::size_t i = 0; i < kLongNameUnitsPerEntry; ++i) {
        const std::size_t at = first + i;
        // A 14-unit name puts one character, one 0x0000 and eleven 0xFFFF into entry 2; a 13-unit
        // name fills its entry and gets no terminator.
        const uint32_t unit = at < name.size() ? name[at] : at == name.size() ? 0x0000 : 0xFFFF;
        Put16(e + kOffsets[i], unit);
    }
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        std::size_t length = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
        char32_t cp = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80)
                valid = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not valid UTF-8.
        static constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        // Skipping one byte rather than the whole length lets decoding resume at a valid character
        // right behind a broken one.
        if (!valid) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // Values above 0xFFFF need a surrogate pair: U+1F600 leaves 0xF600, which becomes D83D
        // DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += length;
    }
    return out;
}

std::u16string LongNameFor(std::string_view name)
{
    std::u16string units = Utf8ToUtf16(name);
    static constexpr std::u16string_view kInvalid = u"\"*/:<>?\\|";
    // Replacement is one unit for one unit, so the length and the entry count stay the same.
    for (char16_t& u : units) {
        if (u < 0x20 || kInvalid.find(u) != std::u16string_view::npos)
            u = u'_';
    }
    return units;
}

} // namespace velmira
