/*
 * Lays out the card information page from a filled CardInformation, with no device access. The
 * first 512 bytes take identifiers, flags and geometry at fixed offsets; the upper part takes the
 * inquiry block and its copy, a chain of string descriptors, the tool text and the time. Vendor
 * and product names are padded once and used for both the inquiry block and the descriptors, so
 * the two places agree.
 */
#include "format/card_information.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "format/serial_number.h"
#include "platform/byte_order.h"

namespace velmira {

namespace {

constexpr std::size_t kInquiryAt = 512;
constexpr std::size_t kInquiryCopyAt = 640;
constexpr std::size_t kInquiryBytes = 40;
constexpr std::size_t kDescriptorsAt = 768;
constexpr std::size_t kToolTextAt = 928;
constexpr std::size_t kToolTextBytes = 64;
constexpr std::size_t kTimeAt = 992;

// Copies the characters without a terminator or a length check; the caller makes sure the text
// fits its field.
void PutText(CardInformationPage& page, std::size_t at, std::string_view text)
{
    std::memcpy(page.data() + at, text.data(), text.size());
}

// The text cut or padded with blanks to `width` characters.
std::string Blanked(const std::string& text, std::size_t width)
{
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

// A USB string descriptor: length, type 3, the characters as UTF-16LE.
std::size_t PutStringDescriptor(CardInformationPage& page, std::size_t at, const std::string& text)
{
    const std::size_t length = 2 + 2 * text.size();
    page[at] = static_cast<uint8_t>(length);
    page[at + 1] = 3;
    for (std::size_t i = 0; i < text.size(); ++i)
        Put16(page.data() + at + 2 + 2 * i, static_cast<unsigned char>(text[i]));
    return at + length;
}

// The zero-terminated text, at most `room` bytes with its terminator.
void PutCString(CardInformationPage& page, std::size_t at, const std::string& text, std::size_t room)
{
    // Room must be at least 1, since one byte is kept for the terminator. The tool text thus takes
    // at most 63 characters and a zero, ending at 991, just before the time at 992.
    const std::size_t n = std::min(text.size(), room - 1);
    PutText(page, at, std::string_view(text).substr(0, n));
    page[at + n] = 0;
}

} // namespace

CardInformationPage BuildCardInformationPage(const CardInformation& c)
{
    CardInformationPage page{};
    std::fill(page.begin() + 512, page.end(), 0xFF);
    uint8_t* p = page.data();

    PutText(page, 0, "USBC");
    PutText(page, 292, "USBC");
    Put16(p + 296, c.Vid);
    Put16(p + 298, c.Pid);
    p[316] = c.EnableSN ? 0x55 : 0;
    p[347] = c.HidEnable ? 0x55 : 0;
    Put32(p + 385, c.MaxLba);
    p[389] = c.Id21Bit0 ? 0x55 : 0;
    p[390] = c.HighPower;
    p[391] = c.LedFlag;
    p[392] = c.LedBlink;
    // A backup address of -1 is stored as 0xFFFFFFFF.
    Put32(p + 393, static_cast<uint32_t>(c.BackupBlockAddress));
    PutText(page, 398, "4602");
    Put32(p + 402, c.TotalBlocks);
    Put16(p + 406, c.PagesPerBlock);
    PutText(page, 410, "4602");
    Put32(p + 414, c.TotalBlocks);
    Put16(p + 418, c.BootBlock);
    Put16(p + 420, 0);
    Put16(p + 422, c.PagesPerBlock);
    Put16(p + 424, c.SectorsPerPage);

    const std::string vendor = Blanked(c.VendorName, 8);
    const std::string product = Blanked(c.ProductName, 16);
    // With both names empty the inquiry block and its copy stay 0xFF; if only one is empty, its
    // field is filled with blanks. The descriptors below are written in either case.
    if (!c.VendorName.empty() || !c.ProductName.empty()) {
        PutText(page, kInquiryAt, "USBC");
        static constexpr uint8_t kInquiryHead[8] = {0, 0x80, 2, 2, 0x1F, 0, 0, 0};
        std::memcpy(p + kInquiryAt + 4, kInquiryHead, sizeof kInquiryHead);
        PutText(page, kInquiryAt + 12, vendor);
        PutText(page, kInquiryAt + 20, product);
        PutText(page, kInquiryAt + 36, "1.00");
        std::memcpy(p + kInquiryCopyAt, p + kInquiryAt, kInquiryBytes);
    }

    PutText(page, kDescriptorsAt, "USBC");
    static constexpr uint8_t kLanguages[4] = {4, 3, 0x09, 0x04};
    std::memcpy(p + kDescriptorsAt + 4, kLanguages, sizeof kLanguages);
    // The padded names have fixed lengths, so the offsets are known: vendor at 776 (18 bytes),
    // product at 794 (34 bytes), serial at 828. A 31-character serial ends at 892, clear of the
    // tool text at 928.
    std::size_t at = PutStringDescriptor(page, kDescriptorsAt + 8, vendor);
    at = PutStringDescriptor(page, at, product);
    PutStringDescriptor(page, at, c.SerialNumber.substr(0, kMaxSerialChars));

    PutCString(page, kToolTextAt, "UQ9_Velmira(V" + c.VersionText + ")", kToolTextBytes);
    PutCString(page, kTimeAt, c.LocalTime, page.size() - kTimeAt);
    return page;
}

} // namespace velmira
