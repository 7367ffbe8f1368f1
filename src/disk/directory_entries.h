#pragma once
// The 32-byte directory entries of a FAT volume: the short (8.3) entry and the
// long-name entries in front of it, and the UTF-8 to UTF-16 conversion of long names.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "disk/dos_time.h"
#include "disk/short_name.h"

namespace velmira {

inline constexpr std::size_t kDirEntryBytes = 32;
inline constexpr uint32_t kEntriesPerSector = 512 / kDirEntryBytes;

inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrVolumeLabel = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;
inline constexpr uint8_t kAttrLongName = 0x0F;

inline constexpr uint8_t kEntryFree = 0x00;     // first byte: this and all later entries unused
inline constexpr uint8_t kEntryDeleted = 0xE5;  // first byte: unused entry

// Long-name characters per entry.
inline constexpr std::size_t kLongNameUnitsPerEntry = 13;

// The checksum of an 11-byte short name that every long-name entry carries.
uint8_t ShortNameChecksum(const ShortName& name);

// Fills a short entry; fields not named are zero. The first cluster goes to offsets
// 20 (high word) and 26 (low word).
void EncodeShortEntry(uint8_t* entry, const ShortName& name, uint8_t attributes, DosDateTime written,
                      uint32_t firstCluster, uint32_t size);

// The first cluster a short entry names.
uint32_t EntryFirstCluster(const uint8_t* entry);

// Long-name entries a name of `units` UTF-16 units takes: ceil(units / 13).
std::size_t LongNameEntryCount(std::size_t units);

// Fills long-name entry number `sequence` (1 = the first 13 characters) of name; the
// entry holding the last characters gets 0x40 in its sequence byte, a 0x0000 after the
// last character when there is room and 0xFFFF in every unused position.
void EncodeLongNameEntry(uint8_t* entry, std::u16string_view name, std::size_t sequence, uint8_t checksum);

// UTF-8 to UTF-16; a byte that does not start a valid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// The long name of a file named `name` (UTF-8) on this PC: its UTF-16 form with every
// character a long name cannot hold (control characters and " * / : < > ? \ |, which
// this PC allows in names but FAT readers refuse) turned into '_'.
std::u16string LongNameFor(std::string_view name);

} // namespace velmira
