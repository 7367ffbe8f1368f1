#include "app/slot_information.h"

#include <array>

#include "device/scsi_commands.h"
#include "drive/drive_log.h"
#include "format/r743_byte.h"

namespace velmira {

namespace {

// Sectors per page, block KB and NewID of the slot's chip by the catalogue; zeros
// (taken from the ID bytes) when the table cannot be read or the chip is unknown.
void PresetGeometry(DeviceHandle device, const std::optional<std::vector<CatalogueLine>>& catalogue, CR743Byte& drive)
{
    drive.Flash.SectorsPerPage = 0;
    drive.Flash.BlockKB = 0;
    drive.Flash.NewIdFlash = 0;
    std::array<uint8_t, 512> table{};
    if (!ReadFlashIdTable(device, table.data()))
        return;
    const FlashCheck check = CheckFlashTable(table.data(), catalogue, 0);
    if (!check.recordSet || check.summaryName.empty())
        return;
    bool known = false;
    if (catalogue)
        for (const CatalogueLine& line : *catalogue)
            known = known || line.name == check.summaryName;
    if (!known)
        return;
    drive.Flash.SectorsPerPage = static_cast<uint32_t>(2 * check.pageKB);
    drive.Flash.BlockKB = static_cast<uint32_t>(check.blockKB);
    drive.Flash.NewIdFlash = static_cast<uint32_t>(check.newId);
}

} // namespace

std::string ReadSlotInformation(DeviceHandle device, int slot, const DriveContext& context,
                                const std::optional<std::vector<CatalogueLine>>& catalogue)
{
    StringLog log;
    CR743Byte drive(device, context);
    drive.Log = &log;
    drive.ListGroup = slot / 4;
    drive.ListRow = slot % 4;
    PresetGeometry(device, catalogue, drive);
    drive.ReadFlashInfo();
    return log.Text();
}

} // namespace velmira
