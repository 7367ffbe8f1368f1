#pragma once
// The main window's logic without its widgets: the start-up sequence, the information
// lines, the clock, the start-up scan, volume arrival and removal with the settle
// countdown and the arrival flash check, automatic start, the button rules, the hot
// keys, Port Alignment and shut-down. The Qt window and the CLI both drive it; it
// lives on the window thread (the thread of its Qt event loop), and so do all its
// operations.

#include <QObject>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/settings_info.h"
#include "app/station.h"
#include "app/station_platform.h"
#include "app/station_timer.h"
#include "app/window_buttons.h"
#include "config/operator_prompt.h"
#include "device/device_discovery.h"

namespace velmira {

// The clock of the main window as the view draws it.
struct ClockFace {
    std::string text;
    Rgb background{50, 200, 150};
    Rgb textColour{10, 10, 10};
    friend bool operator==(const ClockFace&, const ClockFace&) = default;
};

namespace clockcolours {
inline constexpr Rgb kIdleBackground{50, 200, 150};
inline constexpr Rgb kIdleText{10, 10, 10};
inline constexpr Rgb kLaunchBackground{200, 50, 50};
inline constexpr Rgb kElapsedBackground{0, 0, 150};
} // namespace clockcolours

// Slot text colours of the arrival handling.
namespace slotcolours {
inline constexpr Rgb kWaitPurple{100, 50, 200};
inline constexpr Rgb kFormattedGreen{0, 150, 0};
inline constexpr Rgb kRefusedRed{200, 0, 0};
inline constexpr Rgb kRemovedGrey{200, 200, 200};
inline constexpr Rgb kEjecting{100, 250, 250};
inline constexpr Rgb kCleanupBlue{0, 0, 200};
} // namespace slotcolours

inline constexpr uint8_t kSettleTicks = 8;

// What the model needs from the rest of the station. References must outlive it.
struct StationModelSetup {
    Station* station = nullptr;
    DeviceTree* tree = nullptr;
    PortStore* ports = nullptr;
    std::filesystem::path catalogue;  // FlashList.ini in the working folder
    TextLookup texts;                 // operator texts; built-in defaults when empty
    std::string edition = "Linux";    // the edition label of the version text
    OperatorPrompt* prompts = nullptr;   // message boxes
    HotKeys* hotKeys = nullptr;        // null: none
    PopupCloser* popupCloser = nullptr;  // null: nothing to close
    // Start-up step 6 between the transport and the information lines: the station
    // file, the operator texts and the production settings.
    std::function<void()> loadStationFiles;
    // Shut-down: the sorting statistics written back.
    std::function<void()> saveFlashStats;
    // Setup: the configuration (with its password dialog); true when it ended with OK.
    std::function<bool()> openConfiguration;
    // Whether the window is shown (not minimised).
    std::function<bool()> isVisible;
    // The slot information text of a slot's disk (a drive reads its flash information).
    std::function<std::string(int slot, DeviceHandle device)> readSlotInformation;
    bool startTimers = true;  // tests drive the ticks themselves
};

enum class HotKeyAction { None, OpenSetup, Stop, Quit };

class StationModel : public QObject {
    Q_OBJECT
public:
    explicit StationModel(StationModelSetup setup, QObject* parent = nullptr);
    ~StationModel() override;

    // Start-up, in its order: version and clock, slot lines, ports and records, the
    // transport and the station files, the title, the device scan, hot keys, timers.
    void InitMainWindow();
    void ShowSettingsInfo();

    // The arrival flash check of one slot's disk: fills CECount, PageKB, BlockKB,
    // MPDigits and NewID and the slot's lines; false when the flash is refused.
    bool CheckSlotFlash(int slot, DeviceHandle device);

    // Timer handlers.
    void StartupScanTick();
    void ClockTick();
    void ArrivalTick();
    void PopupCloserTick();

    // Volume notices (bit n of the mask = drive letter 'A' + n).
    void OnVolumeArrival(uint32_t unitMask);
    void OnVolumeRemoval(uint32_t unitMask);

    // Buttons.
    void PressStart(StartKeys keys = {});
    void PressClean();
    void PressStop();
    void PressSetup();
    void AlignPorts();
    void PressEject();  // EjectAll while the Eject button is enabled
    void SetAutoStart(bool ticked);

    // Eject: every slot's disk asked to leave the bus safely, in slot order (three
    // attempts each); a disk that refuses says who held it on its slot's line. The
    // removal notices that follow empty the slots.
    void EjectAll();
    // What EjectAll did with each slot it tried (nullopt: the slot had no device).
    const std::array<std::optional<SlotEject>, kSlotCount>& LastEject() const { return lastEject_; }
    // One progress line of the clean-up, on the status line of a rotating slot number.
    void ShowCleanupLine(const std::string& text);
    int CleanupLineIndex() const { return cleanupLine_; }
    // "C: = /dev/sdc (Generic Flash Disk)": the slot's disk as the system names it,
    // for the slot information (DiskNameText); empty when the slot has no disk.
    std::string SlotDiskText(int slot);

    // List clicks. A single click on a summary line: the slot information text for the
    // Test Result dialog, or nothing (Auto START ticked, no disk, a controller without
    // flash information, the slot's own job running). A double click on a status line:
    // the slot's log, when it has one.
    std::optional<std::string> ShowSlotInfo(int slot);
    std::optional<std::string> ShowSlotLog(int slot);

    HotKeyAction OnHotKey(HotKey key);
    void OnJobFinished(int slot);
    void OnDestroy();

    // State for the views.
    const WindowButtons& Buttons() const { return buttons_; }
    const ClockFace& Clock() const { return clock_; }
    const InfoLines& Info() const { return info_; }
    const std::string& VersionTextValue() const { return version_; }
    const std::string& Title() const { return title_; }
    bool AutoStartTicked() const { return autoStart_; }
    bool StartupScanDone() const { return startupScanDone_; }
    // Slots counting down after their disk arrived.
    bool AnySlotSettling() const;
    // Said once at start-up when the station cannot reach its disks; empty otherwise.
    const std::string& AccessProblem() const { return accessProblem_; }
    DeviceDiscovery& Discovery() { return discovery_; }
    Station& StationRuntime() { return station_; }
    std::string Text(const std::string& section, const std::string& key, const std::string& fallback) const;

signals:
    // Buttons, clock or information lines changed.
    void windowChanged();
    // The window should close (Quit, Ctrl+Q).
    void quitRequested();

private:
    class DiscoverySlotDevices;

    void Changed() { emit windowChanged(); }
    const ProductionSettings& Settings() const;
    int FlashTypeIndex() const;
    // Force-CE off with the slot's page size; false (nothing sent) without the routine.
    bool SendForceCeOff(int slot, DeviceHandle device);
    void ForceCeOffAndRecheck(int slot, DeviceHandle device, bool* ok);
    void ShowControllerFailure(int slot, uint8_t version);
    void SetStatusTextColour(int slot, Rgb colour);
    void SetSummaryTextColour(int slot, Rgb colour);
    uint32_t VolumeOrCapacityMB(char letter, DeviceHandle device);
    void EjectSlot(int slot);
    void ShowEjectRefusal(int slot, const SlotEject& eject);
    void ShowFormattedSize(int slot, int sizeMB, bool gigabytesAbove8191);
    // A disk that is new in its slot: its lines, its countdown, its record.
    void ArriveAtSlot(const SlotArrival& arrival);

    StationModelSetup setup_;
    Station& station_;
    DeviceDiscovery discovery_;
    std::unique_ptr<DiscoverySlotDevices> slotDevices_;
    WindowButtons buttons_;
    ClockFace clock_;
    InfoLines info_;
    std::string version_;
    std::string title_;
    std::string accessProblem_;
    PopupTexts popupTexts_;
    // Per slot: the disk's last flash check failed (its failure is on the slot).
    std::array<bool, kSlotCount> flashRefused_{};
    // Per slot: a different disk that came to the port while the slot's job waited for
    // its own disk; it arrives once the job has ended.
    std::array<std::optional<SlotArrival>, kSlotCount> arrivalAfterJob_{};
    std::array<std::optional<SlotEject>, kSlotCount> lastEject_{};
    int cleanupLine_ = 0;
    // Eject is at work: the removal notices it dispatches leave the buttons held.
    bool ejecting_ = false;  // the slot whose status line shows the next clean-up line
    bool autoStart_ = false;
    bool visible_ = true;
    bool arrivalTickRunning_ = false;
    bool startupScanDone_ = false;
    bool destroyed_ = false;
    StationTimer popupTimer_;
    StationTimer clockTimer_;
    StationTimer scanTimer_;
};

} // namespace velmira
