#pragma once
// The card information step of the format: the disk's serial number is taken from the
// station's source, the card information page is built and written to the controller.

#include <cstdint>

#include "drive/drive.h"
#include "format/card_settings.h"
#include "format/format_state.h"

namespace velmira {

// 1 = written. 0 with ErrorCode kResultWriteFailed (25) when no serial number could be
// given (nothing is written then) or the write failed; the reason is logged.
// maxLba: the disk's last logical sector as the allocation chose it.
int WriteCardInformation(CDrive& drive, const FormatState& state, const CardSettings& card, uint32_t maxLba);

} // namespace velmira
