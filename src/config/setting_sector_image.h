#pragma once
// The 1536-byte image of the settings record that the low-level format stores in the
// setting sector of every disk (after the 96-byte option block). It is a flash format:
// the layout below is fixed byte by byte; integers are little-endian; bytes not listed
// are zero. Password bytes are never part of it: the secure password's place and the
// password of every PasswordTable entry are written as zeros.
//
//    0  2 RecordSize (1972)        2  2 VID                   4  2 PID
//    6  2 operator flag word       8  4 BOUNDARY_CHECK       12  4 BOUNDARY_CHECK_LOW
//   16  4 BOUNDARY_CLIP           20  4 CONFIGURE_ONLY       28  5 COMPUTER_NAME
//   33  5 PRODUCTION_PLACE        44  4 FAT32                48  1 FW_VERSION
//   49  9 VendorName              58 17 ProductName          76  4 EnableSN
//   84  1 TEST_DEVICE_NUMBER      85  1 flash option code    88  4 PASSWORD (0)
//  112  4 DisplayTestingTime     116  4 constant 1          124 20 Location
//  144  4 Support_All_Q9_Model   148  4 Support_UDRW2       152  4 Check_ROM
//  280 10 Version                292  4 DelayBeforeFlashFormat
//  296  4 CdromEnabled           300 201 CDROM_ISO          504  4 CDROM_ForceSize
//  508  4 SecureEnabled          512 21 zero (secure password) 533 33 SecurePasswordHint
//  568  4 Partition-2-Size       572 121 PostCopyPath2      693 121 PostCopyPath
//  816  4 EnablePostCopy         820  4 EnablePostCopy2     824  4 PublicAESEnable
//  828  4 PublicAESKey           832  4 PublicSoftwareWP    836  4 SecureAESEnable
//  840  4 SecureAESKey           844  4 SecureSoftwareWP
//  848 216 PasswordTable: 4 x (21 zero bytes, hint char[33])
// 1064  1 HID_Enable            1068  4 SNFormat           1072  4 SNLength
// 1076  4 CurrentSN             1080  4 SN_INC             1084  4 CHS_Mode
// 1088  4 ACTL                  1092 200 firmware code file 1292 20 DOSVolume
// 1312 20 DOSVolume2            1332  4 Partition-1-Size   1336  4 SetMaxRetryCount
// 1340  4 Uart_BaudRate         1344  4 TwoDisks           1348  4 Partition-1
// 1352  4 Partition-2           1356  4 Partition-1_ReadOnly 1360 4 Partition-2_ReadOnly
// 1364  4 EraseAllFirst         1376 80 AutoDiskSize-1..20 1456  4 reserved count (0)
// 1468  4 ReadWriteTest         1472..1535 zero

#include <array>
#include <cstddef>
#include <cstdint>

#include "config/production_settings.h"

namespace velmira {

inline constexpr std::size_t kSettingSectorImageSize = 1536;
using SettingSectorImage = std::array<uint8_t, kSettingSectorImageSize>;

SettingSectorImage BuildSettingSectorImage(const ProductionSettings& settings);

} // namespace velmira
