// The synthetic controller code in data/controller/ is what the simulator expects.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "sim/controller_images.h"
#include "sim/routine_tags.h"

namespace velmira::sim {
namespace {

TEST(ControllerImages, ShippedFilesMatchTheGeneratorAndCarryKnownTags)
{
    // The files are read from the source tree through a path fixed at build time, so the test does
    // not depend on the working directory.
    const std::filesystem::path dir = std::filesystem::path(VELMIRA_SOURCE_DIR) / "data" / "controller";
    for (const auto& image : ControllerImages()) {
        std::ifstream in(dir / image.file, std::ios::binary);
        ASSERT_TRUE(in) << image.file;
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.size(), image.size) << image.file;
        EXPECT_EQ(bytes, SyntheticImage(image)) << image.file;
        const std::string name = image.file;
        // A match at position 0 is a prefix test, so images with other names are compared by size
        // and content only.
        if (name.rfind("routine-", 0) == 0) {
            EXPECT_NE(IdentifyRoutine(bytes.data(), bytes.size()), RoutineKind::Unknown) << image.file;
        }
    }
}

} // namespace
} // namespace velmira::sim
