/*
 * Generates the placeholder controller files from one table. A file's name seeds a pseudo-random
 * byte stream, the tag is laid over its start, and firmware images get a header text as well. The
 * result depends on the table entry alone, so the files can be regenerated at any time with the
 * same bytes.
 */
#include "sim/controller_images.h"

#include <cstring>
#include <fstream>

namespace velmira::sim {

namespace {

// A tag is exactly 8 characters, padded with a space where needed, since 8 bytes are copied from
// it. An entry whose tag has a header text needs at least 64 bytes. Renaming a file changes its
// seed and so its filler.
constexpr ControllerImage kImages[] = {
    {"firmware-a1.bin", 32768, "VMR.FWA1", "firmware image for controller byte 0xA1"},
    {"firmware-a2.bin", 32768, "VMR.FWA2", "firmware image for controller bytes 0xA2, 0xA3"},
    {"firmware-a4.bin", 32768, "VMR.FWA4", "firmware image for controller bytes 0xA4, 0xA5"},
    {"firmware-a6.bin", 32768, "VMR.FWA6", "firmware image for controller bytes 0xA6, 0xA7 (sorting-stage install)"},
    {"patch-im-a2a4-5000.bin", 16, nullptr, "IM patch, A2 and A4 images, 16 bytes at 0x5000"},
    {"patch-im-a2a4-57f0.bin", 144, nullptr, "IM patch, A2 and A4 images, 144 bytes at 0x57F0"},
    {"patch-im-a6-5000.bin", 16, nullptr, "IM patch, A6 image, 16 bytes at 0x5000"},
    {"patch-im-a6-5ca0.bin", 144, nullptr, "IM patch, A6 image, 144 bytes at 0x5CA0"},
    {"patch-newid-a6-4000.bin", 16, nullptr, "New-ID patch, A6 image, 16 bytes at 0x4000"},
    {"patch-newid-a6-4640.bin", 96, nullptr, "New-ID patch, A6 image, 96 bytes at 0x4640 (ID bytes go over it)"},
    {"patch-forcece-a6-4010.bin", 16, nullptr, "Force-CE patch, A6 image, 16 bytes at 0x4010"},
    {"routine-force-ce.bin", 16, "VMR.FCE ", "Force-CE on/off (FF 40 80 / FF 40 00), start of a one-page data phase"},
    {"routine-page-probe.bin", 96, "VMR.PSP ", "page-size probe of Erase All (FF 40 00 00 00 00 00 40 01)"},
    {"routine-erase-read-a4.bin", 1040, "VMR.ER4 ",
     "0xA4/0xA5: multi-block erase of Erase All (0x410 bytes) and sorting tests 1 and 3"},
    {"routine-erase-read-a6.bin", 1184, "VMR.ER6 ",
     "0xA6/0xA7: multi-block erase of Erase All (0x4A0 bytes) and sorting tests 1 and 3"},
    {"routine-program-a4.bin", 1152, "VMR.PG4 ", "0xA4/0xA5: sorting test 2 (program)"},
    {"routine-program-a6.bin", 1168, "VMR.PG6 ", "0xA6/0xA7: sorting test 2 (program)"},
    {"routine-block-test-a4.bin", 864, "VMR.BT4 ", "0xA4/0xA5: block page test of the best-block search"},
    {"routine-block-test-a6.bin", 864, "VMR.BT6 ", "0xA6/0xA7: block page test of the best-block search"},
    {"routine-last-read-address.bin", 27, "VMR.LRA ", "CE and page of the last logical sector read (copy test)"},
};

// The header texts the station writes with each firmware image.
const char* HeaderText(const char* tag)
{
    if (std::strcmp(tag, "VMR.FWA1") == 0) return "Quenwick, USB Product-R390(0xA1), Ver A1.00";
    if (std::strcmp(tag, "VMR.FWA2") == 0) return "Quenwick, USB Product-R390(0xA2), Ver A2.00";
    if (std::strcmp(tag, "VMR.FWA4") == 0) return "Quenwick, USB Product-R390(0xA4), Ver A4.00";
    if (std::strcmp(tag, "VMR.FWA6") == 0) return "Quenwick, USB Product-R390(0xA6), Ver A6.00";
    // Routine tags end up here: they get no header, and their filler starts right after the tag.
    return nullptr;
}

uint64_t NameSeed(const char* name)
{
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (const char* p = name; *p; ++p)
        h = (h ^ static_cast<uint8_t>(*p)) * 1099511628211ull;
    return h;
}

} // namespace

std::span<const ControllerImage> ControllerImages() { return kImages; }

// The name must match exactly, including case; an unknown one gives nullptr. The pointer refers to
// the static table and is not to be freed.
const ControllerImage* FindControllerImage(const std::string& file)
{
    for (const auto& image : kImages)
        if (file == image.file)
            return &image;
    return nullptr;
}

std::vector<uint8_t> SyntheticImage(const ControllerImage& image)
{
    std::vector<uint8_t> bytes(image.size);
    // The low bit is forced on because the shift-and-xor steps below would turn a zero state into
    // zeros for ever.
    uint64_t x = NameSeed(image.file) | 1;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // One byte per step, from bits 24 to 31 of the state.
        b = static_cast<uint8_t>(x >> 24);
    }
    if (image.tag != nullptr) {
        std::memcpy(bytes.data(), image.tag, std::min<std::size_t>(8, bytes.size()));
        if (const char* header = HeaderText(image.tag)) {
            // Bytes 8 to 63 are cleared first. A header of 43 characters then fills bytes 16 to
            // 58, and the zeros behind it end the text; filler resumes at byte 64.
            std::memset(bytes.data() + 8, 0, 56);
            std::memcpy(bytes.data() + 16, header, std::strlen(header));
        }
    }
    return bytes;
}

bool WriteSyntheticImages(const std::filesystem::path& dir, std::string* error)
{
    std::error_code ec;
    // The error code is not looked at here: if the folder is missing, the first file fails to open
    // and is reported below.
    std::filesystem::create_directories(dir, ec);
    for (const auto& image : kImages) {
        const auto bytes = SyntheticImage(image);
        const auto path = dir / image.file;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // Tested after the close, because buffered bytes may reach the file only then; a failed
        // open or write shows here too.
        if (!out) {
            if (error)
                *error = "cannot write " + path.string();
            // Stops at the first failure; files written before it stay in the folder.
            return false;
        }
    }
    return true;
}

} // namespace velmira::sim
