/*
 * Maps a disk's block node to its SCSI generic node and back by walking sysfs folders, and picks
 * the start-up text about access rights. Both lookups take the first fitting folder entry and
 * report a missing folder as "not found", so a disk without a generic node is an ordinary answer.
 * DiskAccessProblem touches no device: its caller passes in what it found out, and the two text
 * functions word the result.
 */
#include "device/linux/generic_node.h"

#include <fstream>

namespace velmira::linuxdev {

std::string GenericNodeOf(std::string_view blockNode, const std::filesystem::path& sysfsRoot)
{
    // Just the last path part counts, so "/dev/sdc" and "sdc" both look in class/block/sdc; a node
    // ending in a slash has no name and gets the empty answer.
    const std::string name = std::filesystem::path(blockNode).filename().string();
    if (name.empty())
        return {};
    // With an error code a folder that cannot be opened gives an empty loop, not an exception.
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(sysfsRoot / "class/block" / name / "device/scsi_generic", ec)) {
        const std::string generic = entry.path().filename().string();
        if (generic.rfind("sg", 0) == 0)
            return "/dev/" + generic;
    }
    return {};
}

std::optional<std::pair<unsigned, unsigned>> BlockDeviceOfGeneric(unsigned major, unsigned minor,
                                                                  const std::filesystem::path& sysfsRoot)
{
    std::error_code ec;
    const auto blocks = sysfsRoot / "dev/char" / (std::to_string(major) + ":" + std::to_string(minor)) / "device/block";
    for (const auto& entry : std::filesystem::directory_iterator(blocks, ec)) {
        std::ifstream in(entry.path() / "dev");
        unsigned blockMajor = 0, blockMinor = 0;
        char colon = 0;
        // The file reads like "8:32": 8, the colon, then 32. An entry that does not parse is
        // passed over for the next one.
        if (in >> blockMajor >> colon >> blockMinor && colon == ':')
            return std::pair{blockMajor, blockMinor};
    }
    return std::nullopt;
}

std::string GenericNodeProblemText(std::string_view node)
{
    return "This station may not open " + std::string(node) +
           " for reading and writing: it sends its commands through the disks' SCSI generic nodes (/dev/sg*). "
           "Run velmira as root, add its user to the group of those nodes (\"disk\"), or grant the right once "
           "with \"sudo setcap cap_dac_override+ep <path of the program>\".";
}

std::string RawIoProblemText()
{
    return "This station may not send vendor commands to the disks: SG_IO passes them only for root or a "
           "process with the CAP_SYS_RAWIO capability. Run velmira as root, or grant the right once with "
           "\"sudo setcap cap_sys_rawio,cap_dac_override+ep <path of the program>\" (cap_dac_override or "
           "membership of group \"disk\" lets it open /dev/sd*).";
}

// The order decides the text: privilege settles everything, and a missing driver is told before a
// closed node, which matters only when commands go through generic nodes.
std::string DiskAccessProblem(bool privileged, bool genericDriver, std::string_view closedNode)
{
    if (privileged)
        return {};
    if (!genericDriver)
        return RawIoProblemText();
    if (!closedNode.empty())
        return GenericNodeProblemText(closedNode);
    return {};
}

} // namespace velmira::linuxdev
