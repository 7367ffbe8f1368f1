#include "usbfront/usb_front.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace velmira::usbfront {
namespace {

// Port i takes the i-th controller: dummy_udc.10 comes after dummy_udc.9, not after .1.
TEST(DeviceControllers, ListedInNaturalOrder)
{
    test::TempDir udc;
    for (const char* name : {"dummy_udc.10", "dummy_udc.2", "dummy_udc.0", "dummy_udc.1", "dummy_udc.9"})
        std::filesystem::create_directory(udc / name);
    EXPECT_EQ(ListDeviceControllers(udc.path().string()),
              (std::vector<std::string>{"dummy_udc.0", "dummy_udc.1", "dummy_udc.2", "dummy_udc.9", "dummy_udc.10"}));
    EXPECT_TRUE(ListDeviceControllers((udc / "none").string()).empty());
}

} // namespace
} // namespace velmira::usbfront
