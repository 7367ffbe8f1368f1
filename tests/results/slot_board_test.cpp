// The slot board's change counter, which views repaint by: every setter moves the
// version of its own slot (also when it writes the value already shown, since a view
// cannot tell), leaves the other slots' versions alone, and a snapshot or a read of
// the version moves nothing. Clear keeps counting from where the slot was.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "results/slot_board.h"

namespace velmira {
namespace {

TEST(SlotBoard, EverySetterMovesItsSlotsVersionAndNothingElseDoes)
{
    constexpr int kSlot = 6;
    const Rgb red{200, 0, 0};
    struct Setter {
        const char* name;
        std::function<void(SlotBoard&)> apply;
        std::function<bool(const SlotLines&)> shows;
    } setters[] = {
        {"status text", [](SlotBoard& b) { b.SetStatusText(kSlot, "Erase"); },
         [](const SlotLines& l) { return l.statusText == "Erase"; }},
        {"status colours", [&](SlotBoard& b) { b.SetStatusColours(kSlot, red, colours::kPassGreen); },
         [&](const SlotLines& l) { return l.statusTextColour == red && l.statusBackground == colours::kPassGreen; }},
        {"progress bar", [&](SlotBoard& b) { b.SetProgressBar(kSlot, true, red); },
         [&](const SlotLines& l) { return l.barVisible && l.barColour == red; }},
        {"progress percent", [](SlotBoard& b) { b.SetProgressPercent(kSlot, 42); },
         [](const SlotLines& l) { return l.barPercent == 42; }},
        {"summary text 0", [](SlotBoard& b) { b.SetSummaryText(kSlot, 0, "1G"); },
         [](const SlotLines& l) { return l.summaryText[0] == "1G"; }},
        {"summary text 1", [](SlotBoard& b) { b.SetSummaryText(kSlot, 1, "PASS"); },
         [](const SlotLines& l) { return l.summaryText[1] == "PASS"; }},
        {"summary colours", [&](SlotBoard& b) { b.SetSummaryColours(kSlot, red, colours::kFailRed); },
         [&](const SlotLines& l) { return l.summaryTextColour == red && l.summaryBackground == colours::kFailRed; }},
        {"summary image", [](SlotBoard& b) { b.SetSummaryImage(kSlot, kImagePassed); },
         [](const SlotLines& l) { return l.summaryImage == kImagePassed; }},
        {"clear", [](SlotBoard& b) { b.Clear(kSlot); },
         [](const SlotLines& l) { return l.statusText.empty() && l.summaryImage == kImageNone && !l.barVisible; }},
    };

    SlotBoard board;
    for (const auto& s : setters) {
        SCOPED_TRACE(s.name);
        for (int round = 0; round < 2; ++round) {  // the second round writes what is shown already
            const uint64_t before = board.Version(kSlot);
            const uint64_t otherBefore = board.Version(kSlot + 1);
            s.apply(board);
            const SlotLines lines = board.Snapshot(kSlot);
            EXPECT_TRUE(s.shows(lines));
            EXPECT_GT(lines.version, before);
            EXPECT_EQ(board.Version(kSlot), lines.version);
            EXPECT_EQ(board.Version(kSlot + 1), otherBefore);
        }
    }

    // Reading moves nothing.
    const uint64_t v = board.Version(kSlot);
    (void)board.Snapshot(kSlot);
    (void)board.Snapshot(kSlot);
    EXPECT_EQ(board.Version(kSlot), v);
    EXPECT_EQ(board.Snapshot(kSlot).version, v);
}

TEST(SlotBoard, RefusedCallsMoveNoVersion)
{
    SlotBoard board;
    board.SetSummaryText(3, 2, "no such column");
    board.SetSummaryText(3, -1, "no such column");
    EXPECT_EQ(board.Version(3), 0u);
    board.SetStatusText(kSlotCount, "no such slot");
    board.SetStatusText(-1, "no such slot");
    for (int s = 0; s < kSlotCount; ++s)
        EXPECT_EQ(board.Version(s), 0u) << s;
}

} // namespace
} // namespace velmira
