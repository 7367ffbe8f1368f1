#include "device/linux/generic_node.h"

namespace velmira::linuxdev {

std::string GenericNodeOf(std::string_view blockNode, const std::filesystem::path& sysfsRoot)
{
    const std::string name = std::filesystem::path(blockNode).filename().string();
    if (name.empty())
        return {};
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(sysfsRoot / "class/block" / name / "device/scsi_generic", ec)) {
        const std::string generic = entry.path().filename().string();
        if (generic.rfind("sg", 0) == 0)
            return "/dev/" + generic;
    }
    return {};
}

} // namespace velmira::linuxdev
