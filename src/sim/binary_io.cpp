/*
 * Writes and reads little-endian records grouped in checked sections. The writer collects fields
 * in a buffer between the begin and end calls, because the length has to go out ahead of the
 * payload. The reader works the other way round: it loads a whole section, verifies its checksum,
 * and only then hands out fields from memory. Both keep the first failure for good, so a caller
 * can make a run of calls and look at the state afterwards.
 */
#include "sim/binary_io.h"

#include <cstring>

#include <zlib.h>

namespace velmira::sim {

uint32_t Crc32(uint32_t crc, const uint8_t* data, std::size_t length)
{
    // zlib's CRC-32 (the IEEE polynomial, inverted before and after, as every file holds).
    return static_cast<uint32_t>(crc32_z(crc, data, length));
}

void BinaryWriter::Raw(const void* data, std::size_t length)
{
    // After one short write nothing more is sent, so a later success cannot hide a gap. Bytes may
    // still sit in the stdio buffer while Ok() is true; the caller has to check its own flush and
    // close.
    if (ok_ && length != 0 && std::fwrite(data, 1, length, file_) != length)
        ok_ = false;
}

// The tag goes straight to the file and only the payload is buffered. Sections do not nest: a
// second begin would discard the payload gathered so far.
void BinaryWriter::BeginSection(const char tag[4])
{
    section_.clear();
    inSection_ = true;
    Raw(tag, 4);
}

void BinaryWriter::EndSection()
{
    inSection_ = false;
    uint8_t len[8];
    const uint64_t n = section_.size();
    // Low byte first: a payload of 300 bytes (0x12C) gives 2C 01 and six zero bytes.
    for (int i = 0; i < 8; ++i)
        len[i] = static_cast<uint8_t>(n >> (8 * i));
    Raw(len, 8);
    Raw(section_.data(), section_.size());
    // The checksum covers the payload alone, not the tag or the length. An empty payload gives 0
    // here and in the reader, so a section without content still verifies.
    const uint32_t crc = Crc32(0, section_.data(), section_.size());
    const uint8_t c[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc >> 16),
                          static_cast<uint8_t>(crc >> 24)};
    Raw(c, 4);
    // The buffer is kept for the next section: a disk file's page runs are all of one size.
    section_.clear();
}

void BinaryWriter::Bytes(const void* data, std::size_t length)
{
    // Outside a section the bytes go directly to the file, with no length or checksum; a file's
    // leading magic is written this way.
    if (inSection_) {
        const auto* p = static_cast<const uint8_t*>(data);
        section_.insert(section_.end(), p, p + length);
    } else {
        Raw(data, length);
    }
}

void BinaryWriter::U16(uint16_t v)
{
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Bytes(b, 2);
}

void BinaryWriter::U32(uint32_t v)
{
    uint8_t b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    Bytes(b, 4);
}

void BinaryWriter::U64(uint64_t v)
{
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    Bytes(b, 8);
}

void BinaryWriter::String(const std::string& s)
{
    // The length prefix takes the place of a terminator, so zero bytes inside the text survive:
    // "abc" becomes 03 00 00 00 61 62 63.
    U32(static_cast<uint32_t>(s.size()));
    Bytes(s.data(), s.size());
}

bool BinaryReader::Raw(void* data, std::size_t length)
{
    if (length != 0 && std::fread(data, 1, length, file_) != length) {
        Fail("the file ends early");
        return false;
    }
    return true;
}

bool BinaryReader::AtEnd()
{
    const int c = std::fgetc(file_);
    if (c == EOF)
        return true;
    // The byte is pushed back so that the next read still starts with it.
    std::ungetc(c, file_);
    return false;
}

bool BinaryReader::NextSection(std::string& tag, uint64_t maxLength)
{
    tag.clear();
    section_.clear();
    at_ = 0;
    // A clean end of file returns false without setting an error, so the caller tells it from
    // damage by Ok().
    if (!Ok() || AtEnd())
        return false;
    char t[4];
    uint8_t len[8];
    if (!Raw(t, 4) || !Raw(len, 8))
        return false;
    uint64_t n = 0;
    for (int i = 0; i < 8; ++i)
        n |= static_cast<uint64_t>(len[i]) << (8 * i);
    // Checked before the resize, so a damaged length cannot ask for a huge buffer.
    if (n > maxLength) {
        Fail("a section is longer than the file allows");
        return false;
    }
    section_.resize(static_cast<std::size_t>(n));
    uint8_t c[4];
    if (!Raw(section_.data(), section_.size()) || !Raw(c, 4))
        return false;
    const uint32_t stored = c[0] | c[1] << 8 | c[2] << 16 | static_cast<uint32_t>(c[3]) << 24;
    if (stored != Crc32(0, section_.data(), section_.size())) {
        Fail("a section's checksum does not match (the file is damaged)");
        return false;
    }
    // Set only after the checksum matched; on every false return the tag stays empty.
    tag.assign(t, 4);
    return true;
}

bool BinaryReader::Bytes(void* data, std::size_t length)
{
    if (!Ok())
        return false;
    // Comparing with what is left, rather than adding to at_, cannot overflow. at_ never passes
    // the section's size, so Left() does not wrap.
    if (length > Left()) {
        Fail("a record runs past the end of its section");
        return false;
    }
    std::memcpy(data, section_.data() + at_, length);
    at_ += length;
    return true;
}

bool BinaryReader::U16(uint16_t& v)
{
    uint8_t b[2];
    if (!Bytes(b, 2))
        return false;
    v = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
}

bool BinaryReader::U32(uint32_t& v)
{
    uint8_t b[4];
    if (!Bytes(b, 4))
        return false;
    v = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    return true;
}

bool BinaryReader::U64(uint64_t& v)
{
    uint8_t b[8];
    if (!Bytes(b, 8))
        return false;
    v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(b[i]) << (8 * i);
    return true;
}

bool BinaryReader::String(std::string& s, std::size_t maxLength)
{
    uint32_t n = 0;
    if (!U32(n))
        return false;
    // Both bounds come before the resize: the caller's limit for the field, and the bytes the
    // section really holds.
    if (n > maxLength || n > Left()) {
        Fail("a text field is too long");
        return false;
    }
    s.resize(n);
    return Bytes(s.data(), n);
}

} // namespace velmira::sim
