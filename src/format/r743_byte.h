#pragma once
// The drive of the production job: the low-level format and the flash information
// of the slot information dialog.

#include <array>
#include <cstdint>

#include "format/format_settings.h"
#include "format/format_state.h"
#include "format/q9_drive.h"

namespace velmira {

class FormatSteps;

class CR743Byte : public CQ9Drive {
public:
    CR743Byte(DeviceHandle device, const DriveContext& context);

    // The low-level format (low_level_format.h) with Settings and Steps. 1 = passed,
    // 0 = failed with the code in ErrorCode.
    int Format() override;
    // Re-initialises the flash interface, identifies the flash and logs what it found.
    // Returns 1.
    virtual int ReadFlashInfo();

    // What the format reads of the production settings, set by the job.
    FormatSettings Settings;
    // The steps of other concerns; absent = the built-in ones.
    FormatSteps* Steps = nullptr;
    // The three digits of the flash catalogue line, set by the job.
    std::array<int32_t, 3> MPDigits{};
    // The disk-size bin chosen by the allocation; read by the job after Format().
    uint32_t BinNumber = 0;
    // Block maps, system blocks, sorting state and allocation state of this run.
    FormatState State;
};

} // namespace velmira
