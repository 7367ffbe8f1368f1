#pragma once
// The process-wide production settings record. This first cut holds the fields the
// production job reads; the settings loader fills the full record from MP.INI.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmira {

struct ProductionSettings {
    int FlashIndex = 0;
    int FlashTypeIndex = 2;
    int CdromEnabled = 0;
    std::string CDROM_ISO;
    uint32_t CDROM_ForceSize = 0;
    int SecureEnabled = 0;
    int TwoDisks = 0;
    uint32_t Partition1Size = 0;  // key "Partition-1-Size", MB
    uint32_t Partition2Size = 0;  // key "Partition-2-Size", MB
    std::string SecurePassword;
    int EnablePostCopy = 0;
    std::string PostCopyPath;
    int EnablePostCopy2 = 0;
    std::string PostCopyPath2;
    int CleanDataOnRemoveDevice = 1;
    std::string VendorName;
};

// Beside the record: the selected flash's name and the chip IDs it accepts.
struct FlashSelection {
    std::string Flash;
    std::string FlashID;
};

// Sets one field from its key and text value (as a key of section "CurrentSetting").
// False with a reason when the key is unknown or the value does not parse.
bool SetProductionSetting(ProductionSettings& settings, FlashSelection& flash, std::string_view key,
                          std::string_view value, std::string* error);

} // namespace velmira
