#pragma once
// Little-endian binary records for disk state files, written in sections that each end
// with a CRC-32 of their bytes. A reader never reads past its section or its stream:
// any short, oversized or damaged input turns into a failed read, never into undefined
// behaviour.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace velmira::sim {

uint32_t Crc32(uint32_t crc, const uint8_t* data, std::size_t length);

class BinaryWriter {
public:
    explicit BinaryWriter(std::FILE* file) : file_(file) {}

    // Sections: a 4-character tag, the payload length (u64), the payload, its CRC-32.
    // The payload is buffered until EndSection (sections stay small except page data,
    // which is written as one section per page run).
    void BeginSection(const char tag[4]);
    void EndSection();

    void U8(uint8_t v) { Bytes(&v, 1); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void U64(uint64_t v);
    void Bytes(const void* data, std::size_t length);
    void String(const std::string& s);

    bool Ok() const { return ok_; }

private:
    void Raw(const void* data, std::size_t length);
    std::FILE* file_;
    std::vector<uint8_t> section_;
    bool inSection_ = false;
    bool ok_ = true;
};

class BinaryReader {
public:
    explicit BinaryReader(std::FILE* file) : file_(file) {}

    // Reads the next section's header and payload and checks its CRC. False at the end
    // of the file (tag empty) or on damage (error set).
    bool NextSection(std::string& tag, uint64_t maxLength);
    bool AtEnd();

    bool U8(uint8_t& v) { return Bytes(&v, 1); }
    bool U16(uint16_t& v);
    bool U32(uint32_t& v);
    bool U64(uint64_t& v);
    bool Bytes(void* data, std::size_t length);
    bool String(std::string& s, std::size_t maxLength);
    // Bytes left in the current section.
    std::size_t Left() const { return section_.size() - at_; }

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    void Fail(std::string why)
    {
        if (error_.empty())
            error_ = std::move(why);
    }

private:
    bool Raw(void* data, std::size_t length);
    std::FILE* file_;
    std::vector<uint8_t> section_;
    std::size_t at_ = 0;
    std::string error_;
};

} // namespace velmira::sim
