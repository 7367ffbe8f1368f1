#include "results/result_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "disk/volume_builder.h"

namespace velmira {
namespace {

// The disk layer names its own codes (it includes nothing above platform/); they are
// the same numbers as the station's.
static_assert(kCopyErrorAttributes == kResultCopyAttributes);
static_assert(kCopyErrorAddEntry == kResultCopyAddEntry);
static_assert(kCopyErrorRead == kResultCopyRead);

// Logs, reports and scripts read these numbers: they must never move.
TEST(ResultCodes, EveryCodeKeepsItsNumber)
{
    const std::pair<int, std::string> numbers[] = {
        {0, "Passed"},           {2, "ControllerFault2"},  {3, "BadFlash"},          {4, "FlashFault4"},
        {5, "UserBreak"},        {6, "FlashFault6"},       {8, "SizeNotMet"},        {9, "RebootFailed"},
        {15, "ControllerFault15"}, {16, "ControllerFault16"}, {17, "ControllerFault17"}, {18, "NotAvailable"},
        {24, "NoHighSpeed"},     {25, "WriteFailed"},      {27, "CdromTooLarge"},    {28, "SecureFailed"},
        {29, "CopyTestFailed"},  {30, "NoCardInfo"},       {31, "NoPartitioning"},   {32, "IsoNotOpened"},
        {33, "NoRoom"},          {34, "NoImageBuffer"},    {35, "CopyAttributes"},   {36, "CopyAddEntry"},
        {37, "CopyRead"},        {39, "UnitInquiryFailed"}, {40, "VerifyFailed"},    {41, "UnitWriteFailed"},
        {50, "BootFailed"},      {51, "NoGoodBlocks"},     {52, "LostConnection"},   {53, "DiskInUse"},        {60, "NoFirmwareBlocks"},
        {61, "ControllerFault61"}, {80, "NoOldSetting"},   {90, "OldSettingFault90"}, {199, "FlashNotFound"},
        {255, "NotSupported"},
    };
    std::set<int> listed;
    for (const auto& [number, name] : numbers) {
        const auto row = FindResultCode(static_cast<uint8_t>(number));
        ASSERT_TRUE(row.has_value()) << number;
        EXPECT_EQ(row->name, name) << number;
        listed.insert(number);
    }
    for (const ResultCodeRow& row : kResultCodes)
        EXPECT_TRUE(listed.count(row.code)) << "code " << int(row.code) << " (" << row.name << ") has no pinned number";
    EXPECT_FALSE(FindResultCode(1).has_value());
    EXPECT_EQ(TextForResultCode(1), kTextBadBlocks);
}

} // namespace
} // namespace velmira
