/*
 * Turns the settings record into the fixed byte layout of the setting sector.
 * BuildSettingSectorImage starts from an all-zero array and places each field through ImageWriter
 * at an absolute offset, so gaps and password places stay zero simply because nothing is written
 * there. Integers are split into bytes by shifts, which makes the result independent of the host's
 * byte order and of the padding in ProductionSettings. The fields do not overlap, so the order of
 * the writes does not matter.
 */
#include "config/setting_sector_image.h"

#include <cstring>

namespace velmira {

namespace {

// Keeps a reference to the image, which must outlive the writer. Offsets are not checked, so
// offset plus width must stay within the 1536 bytes.
class ImageWriter {
public:
    explicit ImageWriter(SettingSectorImage& image) : image_(image) {}
    // Only the low 8 bits are kept; U16 relies on this when it passes its whole value.
    void U8(std::size_t at, uint32_t v) { image_[at] = static_cast<uint8_t>(v); }
    void U16(std::size_t at, uint32_t v)
    {
        // The low byte goes first: 1972 is 0x07B4 and is stored as B4 07.
        U8(at, v);
        U8(at + 1, v >> 8);
    }
    void U32(std::size_t at, int32_t value)
    {
        // Shifting the unsigned value avoids sign extension, and a negative number keeps its bit
        // pattern: -1 is stored as four FF bytes.
        uint32_t v = static_cast<uint32_t>(value);
        U16(at, v);
        U16(at + 2, v >> 16);
    }
    // The first `width` bytes of a text field (zero fill included).
    template <std::size_t N>
    void Text(std::size_t at, const FixedString<N>& text, std::size_t width)
    {
        // The smaller of the two sizes bounds the copy, so a width above N does not read past the
        // field.
        std::memcpy(image_.data() + at, text.bytes().data(), std::min(width, N));
    }

private:
    SettingSectorImage& image_;
};

} // namespace

SettingSectorImage BuildSettingSectorImage(const ProductionSettings& s)
{
    SettingSectorImage image{};
    ImageWriter w(image);
    // The size comes from the record, not from kSettingsRecordSize, so a record with its initial
    // values stores 0 here.
    w.U16(0, s.RecordSize);
    w.U16(2, s.VID);
    w.U16(4, s.PID);
    w.U16(6, s.OperatorFlags);
    w.U32(8, s.BOUNDARY_CHECK);
    w.U32(12, s.BOUNDARY_CHECK_LOW);
    w.U32(16, s.BOUNDARY_CLIP);
    w.U32(20, s.CONFIGURE_ONLY);
    w.Text(28, s.COMPUTER_NAME, 5);
    w.Text(33, s.PRODUCTION_PLACE, 5);
    w.U32(44, s.FAT32);
    w.U8(48, s.FW_VERSION);
    w.Text(49, s.VendorName, 9);
    w.Text(58, s.ProductName, 17);
    w.U32(76, s.EnableSN);
    w.U8(84, s.TEST_DEVICE_NUMBER);
    w.U8(85, s.FlashOptionCode);
    w.U32(88, 0);  // PASSWORD: always 0
    w.U32(112, s.DisplayTestingTime);
    w.U32(116, s.ImageConstantOne);
    w.Text(124, s.Location, 20);
    w.U32(144, s.Support_All_Q9_Model);
    w.U32(148, s.Support_UDRW2);
    w.U32(152, s.Check_ROM);
    w.Text(280, s.Version, 10);
    w.U32(292, s.DelayBeforeFlashFormat);
    w.U32(296, s.CdromEnabled);
    w.Text(300, s.CDROM_ISO, 201);
    w.U32(504, s.CDROM_ForceSize);
    w.U32(508, s.SecureEnabled);
    // 512..532: the secure password's place, left zero.
    w.Text(533, s.SecurePasswordHint, 33);
    w.U32(568, s.Partition2Size);
    w.Text(572, s.PostCopyPath2, 121);
    w.Text(693, s.PostCopyPath, 121);
    w.U32(816, s.EnablePostCopy);
    w.U32(820, s.EnablePostCopy2);
    w.U32(824, s.PublicAESEnable);
    w.U32(828, s.PublicAESKey);
    w.U32(832, s.PublicSoftwareWP);
    w.U32(836, s.SecureAESEnable);
    w.U32(840, s.SecureAESKey);
    w.U32(844, s.SecureSoftwareWP);
    // An entry takes 54 bytes, 21 for the password and 33 for the hint: the hint of entry 1 starts
    // at 848 + 54 + 21 = 923.
    for (std::size_t i = 0; i < s.PasswordTable.size(); ++i)
        w.Text(848 + i * 54 + 21, s.PasswordTable[i].Hint, 33);  // the password's 21 bytes stay zero
    w.U8(1064, s.HID_Enable);
    w.U32(1068, s.SNFormat);
    w.U32(1072, s.SNLength);
    w.U32(1076, s.CurrentSN);
    w.U32(1080, s.SN_INC);
    w.U32(1084, s.CHS_Mode);
    w.U32(1088, s.ACTL);
    // The field holds 201 bytes, but DOSVolume starts at 1292, directly after these 200.
    w.Text(1092, s.FirmwareCodeFile, 200);
    w.Text(1292, s.DOSVolume, 20);
    w.Text(1312, s.DOSVolume2, 20);
    w.U32(1332, s.Partition1Size);
    w.U32(1336, s.SetMaxRetryCount);
    w.U32(1340, s.Uart_BaudRate);
    w.U32(1344, s.TwoDisks);
    w.U32(1348, s.Partition1);
    w.U32(1352, s.Partition2);
    w.U32(1356, s.Partition1_ReadOnly);
    w.U32(1360, s.Partition2_ReadOnly);
    w.U32(1364, s.EraseAllFirst);
    // The last of the 20 sizes lies at 1376 + 19 * 4 = 1452 and ends just before the reserved
    // count.
    for (std::size_t i = 0; i < s.AutoDiskSize.size(); ++i)
        w.U32(1376 + i * 4, s.AutoDiskSize[i]);
    w.U32(1456, 0);  // reserved count: always 0
    w.U32(1468, s.ReadWriteTest);
    return image;
}

} // namespace velmira
