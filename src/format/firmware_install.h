#pragma once
// The controller firmware (ISP code) in two blocks of chip enable 0, for controllers
// below 0xA6.

#include <cstdint>

#include "drive/drive.h"
#include "format/format_settings.h"
#include "format/format_state.h"

namespace velmira {

// 0 with state.System.IspBlocks, IspCopyIndex and IspCopyStride set (the blocks are
// also returned in first / second; kNoBlock when none was installed), 60 on failure.
int InstallFirmware(CDrive& drive, FormatState& state, const FormatSettings& settings, uint16_t& first,
                    uint16_t& second);

} // namespace velmira
