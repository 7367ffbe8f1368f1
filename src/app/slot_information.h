#pragma once
// The slot information dialog's text for one slot's disk: a CR743Byte on the slot's
// device reads the flash information, and its log is the text.
//
// The drive is handed the slot's geometry from the flash catalogue, as the production
// job hands it (2 x page KB sectors per page, block KB, NewID); a chip the catalogue
// does not know is described from its ID bytes alone. Without this a drive keeps its
// constructor's 2 KB page and shows 4 KB-page and NewID flash with the wrong geometry.

#include <optional>
#include <string>
#include <vector>

#include "config/flash_check.h"
#include "device/device_handle.h"
#include "drive/drive_context.h"

namespace velmira {

// The log text (CR LF lines) of reading the flash information on `slot`'s disk.
// Reading it sends no controller routine, so the context needs no maker files.
std::string ReadSlotInformation(DeviceHandle device, int slot, const DriveContext& context,
                                const std::optional<std::vector<CatalogueLine>>& catalogue);

} // namespace velmira
