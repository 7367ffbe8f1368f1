#pragma once
// The controller firmware ("ISP code") on the flash: two blocks of chip enable 0 are
// chosen, erased and written with a header page and the 16 pages of the 32 KB image
// (the station's firmware code file, or the built-in image of the controller byte
// with its patches), each page verified; up to twenty attempts on new blocks.

#include <cstdint>

#include "drive/block_maps.h"
#include "drive/drive.h"
#include "format/format_settings.h"
#include "format/format_state.h"

namespace velmira {

// Result of InstallFirmware on failure (block allocation ends the format with it).
inline constexpr int kFirmwareInstallFailed = 60;

// Two usable blocks of chip enable 0 for the firmware copies: `first` at the lowest
// usable multiple of 4 (on controllers 0xA6 and later any block when there is none),
// `second` the highest usable block with the same remainder modulo 4. Each block taken
// is cleared in maps.GoodBlockMap and counted off drive.Flash.GoodBlocks. `second`
// stays kNoBlock when there is none and bit 0 of SpecialOption3 is clear (one copy).
// 1 = chosen, 0 = no block (logged).
int ChooseFirmwareBlocks(CDrive& drive, BlockMaps& maps, uint16_t& first, uint16_t& second);

// Installs the firmware for controller bytes below 0xA6 and fills state.System's
// IspBlocks, IspCopyIndex and IspCopyStride. 0 = installed; kFirmwareInstallFailed on
// failure. On controller byte 0xA0 nothing is installed: 0 with both blocks kNoBlock.
int InstallFirmware(CDrive& drive, FormatState& state, const FormatSettings& settings, uint16_t& first,
                    uint16_t& second);

} // namespace velmira
