#include "device/device_tree.h"

#include <mutex>

namespace velmira {

namespace {
std::mutex g_treeMutex;
std::shared_ptr<DeviceTree> g_tree;
} // namespace

std::shared_ptr<DeviceTree> SetDeviceTree(std::shared_ptr<DeviceTree> tree)
{
    std::lock_guard lock(g_treeMutex);
    std::swap(g_tree, tree);
    return tree;
}

std::shared_ptr<DeviceTree> CurrentDeviceTree()
{
    std::lock_guard lock(g_treeMutex);
    return g_tree;
}

uint32_t LetterBit(char letter)
{
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z')
        return 0;
    return 1u << (letter - 'A');
}

} // namespace velmira
