#pragma once
// What every slot shows: its summary line (left list: two columns, an image, colours)
// and its status line (right list: text, colours, progress bar). Job threads and the
// window thread write it through the results layer; views read snapshots and repaint
// only what changed, so sixteen busy slots never flood the window thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "results/colours.h"

namespace velmira {

inline constexpr int kSlotCount = 16;

// Summary images.
inline constexpr int kImageNone = 0;
inline constexpr int kImageInWork = 4;
inline constexpr int kImagePassed = 5;
inline constexpr int kImageFailed = 6;

struct SlotLines {
    std::array<std::string, 2> summaryText;
    Rgb summaryTextColour = colours::kBlack;
    Rgb summaryBackground = colours::kWindow;
    int summaryImage = kImageNone;

    std::string statusText;
    Rgb statusTextColour = colours::kBlack;
    Rgb statusBackground = colours::kWindow;
    bool barVisible = false;
    Rgb barColour = colours::kBarGrey;
    int barPercent = 0;

    uint64_t version = 0;  // grows with every change
};

class SlotBoard {
public:
    SlotLines Snapshot(int slot) const;
    uint64_t Version(int slot) const;

    void SetStatusText(int slot, const std::string& text);
    void SetStatusColours(int slot, Rgb text, Rgb background);
    void SetProgressBar(int slot, bool visible, Rgb colour);
    void SetProgressPercent(int slot, int percent);
    // The status text "%d %% - %s" and the bar's percent, in one change.
    void SetProgress(int slot, int percent, const std::string& text);
    void SetSummaryText(int slot, int column, const std::string& text);
    void SetSummaryColours(int slot, Rgb text, Rgb background);
    void SetSummaryImage(int slot, int image);
    // Both lines back to empty, default colours, bar hidden, image 0.
    void Clear(int slot);

private:
    template <typename F>
    void Change(int slot, F&& f);

    mutable std::array<std::mutex, kSlotCount> mutex_;
    std::array<SlotLines, kSlotCount> lines_;
};

} // namespace velmira
