/*
 * Assembles the 32 KB controller image for an install, either from a built-in block patched to
 * suit the flash or from a file on disk. For the built-in case the drive's firmware byte selects a
 * generation, and that selects the base image, the patch offsets and the header text; the patches
 * then overwrite parts of the copy in a fixed order. The build reads the drive's flash parameters
 * and Force-CE state, so identification and option resolution must have set them first. Both entry
 * points reset the caller's image at the start, and after a false return it may be empty or only
 * partly patched.
 */
#include "drive/firmware_image.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include "drive/controller_data.h"
#include "platform/atomic_file.h"
#include "platform/log_format.h"

namespace velmira {

namespace {

// Firmware bytes that share an image share one enumerator. A new one needs its own case in NameOf,
// ImageFileOf and ImPlacementOf, or their fallbacks give it an empty name, the A1 image and no IM
// patch.
enum class Generation { A1, A2, A4, A6 };

std::optional<Generation> GenerationOf(uint8_t firmware)
{
    switch (firmware) {
    case 0xA1: return Generation::A1;
    case 0xA2:
    case 0xA3: return Generation::A2;
    case 0xA4:
    case 0xA5: return Generation::A4;
    case 0xA6:
    case 0xA7: return Generation::A6;
    default: return std::nullopt;
    }
}

std::string HeaderText(const char* generation, const char* version)
{
    // The generation is used twice: "A6" with "03" ends the text in "(0xA6), Ver A6.03".
    return StrPrintf("Quenwick, USB Product-R390(0x%s), Ver %s.%s", generation, generation, version);
}

const char* NameOf(Generation g)
{
    switch (g) {
    case Generation::A1: return "A1";
    case Generation::A2: return "A2";
    case Generation::A4: return "A4";
    case Generation::A6: return "A6";
    }
    return "";
}

MakerFile ImageFileOf(Generation g)
{
    switch (g) {
    case Generation::A1: return MakerFile::FirmwareA1;
    case Generation::A2: return MakerFile::FirmwareA2;
    case Generation::A4: return MakerFile::FirmwareA4;
    case Generation::A6: return MakerFile::FirmwareA6;
    }
    return MakerFile::FirmwareA1;
}

// Where the IM patch goes in an image.
struct ImPlacement {
    MakerFile shortBlock;  // 16 bytes at 0x5000
    MakerFile longBlock;   // 144 bytes
    uint32_t longAt;
    // Absolute image offsets that fall inside the long block (0x57F0 to 0x587F for A2 and A4), so
    // the values must be written after that block or it would overwrite them.
    std::array<uint32_t, 3> valuesAt;
};

std::optional<ImPlacement> ImPlacementOf(Generation g)
{
    switch (g) {
    case Generation::A2:
        return ImPlacement{MakerFile::PatchImA2A4At5000, MakerFile::PatchImA2A4At57F0, 0x57F0, {0x580E, 0x5835, 0x585C}};
    case Generation::A4:
        return ImPlacement{MakerFile::PatchImA2A4At5000, MakerFile::PatchImA2A4At57F0, 0x57F0, {0x5812, 0x5839, 0x5860}};
    case Generation::A6:
        return ImPlacement{MakerFile::PatchImA6At5000, MakerFile::PatchImA6At5CA0, 0x5CA0, {0x5CBF, 0x5CE6, 0x5D0D}};
    case Generation::A1: break;
    }
    return std::nullopt;
}

constexpr uint32_t kImShortAt = 0x5000;
constexpr uint32_t kNewIdShortAt = 0x4000;
constexpr uint32_t kNewIdLongAt = 0x4640;
constexpr std::array<uint32_t, 5> kNewIdBytesAt{0x464C, 0x464F, 0x4652, 0x4655, 0x4658};
constexpr uint32_t kForceCEAt = 0x4010;
constexpr uint32_t kTwoPlaneByteAt = 0x3A7;

// Copies a maker block into the image; false after the drive logged why it is missing.
bool Put(CDrive& drive, FirmwareImage& image, MakerFile file, uint32_t at)
{
    const std::span<const uint8_t> block = drive.MakerImage(file);
    // The bound is the image's current size, so the base image must be assigned before any patch.
    // On failure nothing is copied.
    if (block.empty() || at + block.size() > image.Bytes.size())
        return false;
    std::copy(block.begin(), block.end(), image.Bytes.begin() + at);
    return true;
}

} // namespace

std::array<uint8_t, 3> ImPatchValues(uint8_t id32, uint32_t ceCount)
{
    // ID32 holds three fields: bits 0-1, bits 4-6 and bits 2-3, returned in that order. 0x5B gives
    // {3, 5, 2} for one chip enable, {2, 5, 2} for two or three and {0, 5, 0} for four or more;
    // the middle value does not depend on the count.
    uint8_t outer1 = static_cast<uint8_t>(id32 & 3);
    uint8_t outer3 = static_cast<uint8_t>((id32 >> 2) & 3);
    if (ceCount >= 4)
        outer1 = outer3 = 0;
    else if (ceCount >= 2)
        outer1 = outer3 = 2;
    return {outer1, static_cast<uint8_t>((id32 >> 4) & 7), outer3};
}

bool BuildFirmwareImage(CDrive& drive, FirmwarePatchLog imLog, FirmwareImage& image)
{
    image = FirmwareImage{};
    const auto g = GenerationOf(drive.FirmwareVersion);
    if (!g) {
        drive.LogPrintf("### Err: no ISP code for this ASIC=0x%02X", drive.FirmwareVersion);
        drive.LogText("\r\n");
        return false;
    }
    image.HeaderText = HeaderText(NameOf(*g), "00");
    const std::span<const uint8_t> source = drive.MakerImage(ImageFileOf(*g));
    // The patch offsets and FirmwareImage::Page both rely on exactly 32768 bytes, so a missing or
    // odd-sized block ends the build here.
    if (source.size() != kFirmwareImageBytes)
        return false;
    image.Bytes.assign(source.begin(), source.end());

    const FlashParams& f = drive.Flash;
    const uint8_t id32 = drive.Options().U8(91);
    const auto im = ImPlacementOf(*g);
    if (im && (f.IsIntel || f.IsMicron) && id32 != 0) {
        if (!Put(drive, image, im->shortBlock, kImShortAt) || !Put(drive, image, im->longBlock, im->longAt))
            return false;
        const auto values = ImPatchValues(id32, f.CECount);
        for (std::size_t i = 0; i < values.size(); ++i)
            image.Bytes[im->valuesAt[i]] = values[i];
        drive.LogPrintf(imLog == FirmwarePatchLog::Install ? "\t>> Enable IM feature setting (%d,%d,%d)\r\n"
                                                     : "   >>> Enable IM feature setting (%d,%d,%d)\r\n",
                        values[0], values[1], values[2]);
        image.HeaderText = HeaderText(NameOf(*g), "01");
    }
    if (*g != Generation::A6)
        return true;

    if (f.NewIdFlash) {
        if (!Put(drive, image, MakerFile::PatchNewIdA6At4000, kNewIdShortAt) ||
            !Put(drive, image, MakerFile::PatchNewIdA6At4640, kNewIdLongAt))
            return false;
        const auto& id = f.FlashId;
        // Only the fourth ID byte changes: bits 4-5 and bits 0-1 are each taken out and raised by
        // one, and the remaining bits are dropped. 0x15 becomes 0x20 | 0x02 = 0x22.
        const std::array<uint8_t, 5> patched{
            id[0], id[1], id[2],
            static_cast<uint8_t>(((id[3] & 0x30) + 0x10) | ((id[3] & 3) + 1)), id[4]};
        for (std::size_t i = 0; i < patched.size(); ++i)
            image.Bytes[kNewIdBytesAt[i]] = patched[i];
        drive.LogText("   >> Enable NewID WorkAround ISP <<\r\n");
        drive.LogPrintf("\t>> %02X-%02X-%02X-%02X-%02X --> ", id[0], id[1], id[2], id[3], id[4]);
        drive.LogPrintf("%02X-%02X-%02X-%02X-%02X <<\r\n", patched[0], patched[1], patched[2], patched[3],
                        patched[4]);
        image.HeaderText = HeaderText("A6", "03");
    }
    // When New-ID applies as well, both patches stay in the image but the header ends as version
    // 02, because this step runs later.
    if (drive.ForceCEEnabled) {
        if (!Put(drive, image, MakerFile::PatchForceCEA6At4010, kForceCEAt))
            return false;
        drive.LogText("   >> Enable Force CE ISP code patch <<\r\n");
        image.HeaderText = HeaderText("A6", "02");
    }
    if (f.TwoPlaneParam2) {
        image.Bytes[kTwoPlaneByteAt] = 0;
        drive.LogText("   >> Enable_CEBit6 = 0 <<\r\n");
    }
    return true;
}

bool LoadFirmwareFile(const std::filesystem::path& path, FirmwareImage& image, std::string& error)
{
    image = FirmwareImage{};
    if (!CheckReadableFile(path, kAnySize, &error))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot be opened";
        return false;
    }
    image.Bytes.assign(kFirmwareImageBytes, 0);
    image.HeaderText = path.string();
    // A short first read sets the stream's fail state and ends the loop, leaving the zero fill in
    // the tail. A file of exactly 32768 bytes enters the second pass, which reads nothing and
    // leaves the image as it is.
    for (int pass = 0; pass < 2 && in; ++pass)
        in.read(reinterpret_cast<char*>(image.Bytes.data()), static_cast<std::streamsize>(kFirmwareImageBytes));
    if (in.bad()) {
        error = "cannot be read";
        return false;
    }
    return true;
}

} // namespace velmira
