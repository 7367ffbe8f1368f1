#pragma once
// Lays out a restarted disk: divides it into the CD-ROM unit, the public and the secure
// area (or two removable disks), writes every unit's contents (a FAT volume with its
// folder, or the ISO image) and reads them back, records the layout in the card
// information page and installs the password block and the hints the controller checks.
// Every command goes through the UnitPort; a failure leaves its reason in ErrorCode().
//
// Passwords go only into the scrambled and digested fields of the commands; no log
// line ever carries one.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "disk/area_layout.h"
#include "disk/secure_area.h"
#include "disk/unit_port.h"

namespace velmira {

// Reason codes left in ErrorCode() (the station's result code numbers).
inline constexpr uint8_t kLayoutNoCardInfo = 30;
inline constexpr uint8_t kLayoutNoPartitioning = 31;
inline constexpr uint8_t kLayoutIsoNotOpened = 32;
inline constexpr uint8_t kLayoutNoRoom = 33;
inline constexpr uint8_t kLayoutNoImageBuffer = 34;
inline constexpr uint8_t kLayoutUnitInquiryFailed = 39;
inline constexpr uint8_t kLayoutVerifyFailed = 40;
inline constexpr uint8_t kLayoutUnitWriteFailed = 41;

// The ISO image is read and written in pieces of this size.
inline constexpr uint32_t kImageFileBufferBytes = 10'485'760;

// The station values the layout reads.
struct LayoutOptions {
    bool publicAesEnable = false, secureAesEnable = false;
    int publicAesKeyBits = 0, secureAesKeyBits = 0;
    bool publicSoftwareWP = false, secureSoftwareWP = false;
    uint32_t baudRate = 0;
    bool serialNumber = false;   // EnableSN
    int maxRetryCount = 0;       // SetMaxRetryCount
    int partition1 = 0, partition2 = 0;
    bool partition1ReadOnly = false, partition2ReadOnly = false;
    std::string dosVolume, dosVolume2;
    std::array<std::string, 4> passwords;  // 0 = the secure password, 1..3 = the users'
    std::array<std::string, 4> hints;
};

struct PartitionRequest {
    uint32_t capacity = 0;   // T
    uint32_t firstUnit = 0;  // C: the CD-ROM unit, 0 = none
    uint32_t secure = 0;     // S: 0 = none
    uint32_t reserved = 0;   // Q
    std::string password, hint;
    std::string publicFolder, secureFolder, isoPath;
};

class DiskPartitioner {
public:
    DiskPartitioner(UnitPort& port, uint8_t firmwareVersion, LayoutOptions options);

    bool CreatePartitions(const PartitionRequest& request);
    bool CreateTwoDisks(uint32_t capacity, uint32_t disk2, const std::string& folder1, const std::string& folder2);
    bool SetPasswordHint(std::string_view hint);
    bool SetPasswordHints(std::string_view h0, std::string_view h1, std::string_view h2, std::string_view h3);

    // Unit access by 512-byte sectors; a CD-ROM unit (INQUIRY peripheral type 5) is
    // addressed in 2048-byte blocks.
    bool WriteUnitSectors(uint32_t lba, uint32_t count, const uint8_t* data);
    bool VerifyUnitSectors(uint32_t lba, uint32_t count, const uint8_t* data);
    // 0, or 39, 32, 34, 41.
    int WriteImageFile(uint32_t lba, const std::filesystem::path& path);
    // Area family only; the others succeed without a command.
    bool SelectArea(bool aesOn, uint8_t area);

    uint8_t ErrorCode() const { return errorCode_; }
    uint8_t FirmwareVersion() const { return version_; }
    bool PublicAesOn() const { return publicAesOn_; }
    bool SecureAesOn() const { return secureAesOn_; }
    const AreaKeyBytes& AreaKey() const { return areaKey_; }

private:
    bool Fail(uint8_t code);
    bool AreaFamily() const { return version_ >= 0x90 && version_ <= 0x9F; }
    bool NoCardInfoFamily() const { return version_ >= 0xB0 && version_ <= 0xBF; }
    bool Send(const UnitCdb& cdb, uint8_t* data = nullptr, uint32_t length = 0,
              UnitDirection direction = UnitDirection::None);
    void LogF(const char* format, long a, long b = 0, long c = 0);
    // Mode byte with bit 1 cleared, then the card information page into page_.
    bool ReadLayoutState();
    bool WriteCardInfo();
    bool SendLayoutCommands(uint32_t capacity);
    bool IsCdromUnit(bool& cdrom);
    // A FAT volume of `sectors` labelled `label` with `folder` copied in, written at
    // `lba` and read back; the volume is gone when this returns.
    bool BuildVolume(uint32_t lba, uint32_t sectors, const std::string& label, const std::string& folder);
    bool BuildArea(uint8_t area, const char* title, uint32_t lba, uint32_t sectors, const std::string& label,
                   const std::string& folder);
    bool InstallPasswordBlock(const PartitionLayout& layout, bool isoWritten, uint8_t unit0, uint8_t unit1);
    bool SendHintBlock(const SectorBlock& block);

    UnitPort& port_;
    uint8_t version_;
    LayoutOptions options_;
    uint8_t errorCode_ = 0;
    bool publicAesOn_ = false, secureAesOn_ = false;
    AreaKeyBytes areaKey_{};
    std::array<uint8_t, 2048> page_{};
};

} // namespace velmira
