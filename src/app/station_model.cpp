/*
 * Turns timer ticks, volume notices, button presses and hot keys into calls on the station runtime
 * and the device table, and keeps the state the views draw. InitMainWindow has to run first: it
 * resets the slot records, gives the jobs their access to the devices, scans, and starts the
 * notices and timers. Handlers then change the buttons, the clock or the information lines and
 * call Changed, upon which a view reads them again. OnDestroy stops the jobs before it cuts the
 * notices and closes the devices.
 */
#include "app/station_model.h"

#include <QCoreApplication>

#include <ctime>
#include <thread>

#include "app/station_texts.h"
#include "platform/clock.h"
#include "platform/log_format.h"

namespace velmira {

// The job's view of the device table.
class StationModel::DiscoverySlotDevices final : public SlotDevices {
public:
    // Jobs know only the SlotDevices interface; this adapter passes their questions to the model's
    // own discovery table, so both see the same device for a slot.
    explicit DiscoverySlotDevices(DeviceDiscovery& discovery) : discovery_(discovery) {}
    DeviceHandle SlotDevice(int slot) override { return discovery_.SlotDevice(slot); }
    uint8_t SlotFirmwareVersion(int slot) override { return discovery_.SlotFirmwareVersion(slot); }
    EjectReply ReleaseMounts(DeviceHandle device) override { return discovery_.ReleaseMounts(device); }

private:
    DeviceDiscovery& discovery_;
};

namespace {

// Reads the station clock, not the system's, so a simulated or scaled clock shows its own time in
// the window. The text is five characters, such as 09:05.
std::string TimeOfDay()
{
    const std::time_t now = StationClock().Now();
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

const ProductionSettings& DefaultSettings()
{
    static const ProductionSettings settings;
    return settings;
}

} // namespace

// The members are initialised in the order of their declaration: setup_ takes over the argument
// first, and the station, tree and ports are then dereferenced out of it, so none of the three may
// be null. The timers are only connected here; InitMainWindow starts them.
StationModel::StationModel(StationModelSetup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), station_(*setup_.station), discovery_(*setup_.tree, *setup_.ports),
      slotDevices_(std::make_unique<DiscoverySlotDevices>(discovery_)), popupTexts_(DefaultPopupTexts())
{
    station_.SetJobFinishedHandler([this](int slot) { OnJobFinished(slot); });
    connect(&popupTimer_, &StationTimer::timeout, this, &StationModel::PopupCloserTick);
    connect(&clockTimer_, &StationTimer::timeout, this, &StationModel::ClockTick);
    connect(&scanTimer_, &StationTimer::timeout, this, &StationModel::StartupScanTick);
}

StationModel::~StationModel()
{
    OnDestroy();
    // The station outlives the model, and both the handler and the device view point into it, so
    // they are taken away once the shut-down is through.
    station_.SetJobFinishedHandler(nullptr);
    station_.Context().devices = nullptr;
}

std::string StationModel::Text(const std::string& section, const std::string& key, const std::string& fallback) const
{
    return setup_.texts ? setup_.texts(section, key, fallback) : fallback;
}

const ProductionSettings& StationModel::Settings() const
{
    const ProductionSettings* settings = station_.Context().settings;
    return settings ? *settings : DefaultSettings();
}

int StationModel::FlashTypeIndex() const { return Settings().FlashTypeIndex; }

void StationModel::InitMainWindow()
{
    // Version text and clock.
    version_ = VersionText(setup_.edition);
    station_.Context().versionText = version_;
    clock_ = ClockFace{TimeOfDay(), clockcolours::kIdleBackground, clockcolours::kIdleText};

    // Slot lines, empty with image 0 on the window colour.
    for (int s = 0; s < kSlotCount; ++s)
        station_.Board().Clear(s);

    // Learned ports and the slot records.
    discovery_.LoadPortTable();
    // A blank drive letter and kNoDevice mark a slot without a disk; the device scan further down
    // starts from these empty records.
    for (int s = 0; s < kSlotCount; ++s) {
        SlotJob& job = station_.Job(s);
        job.SettleCount = 0;
        job.DriveLetter = ' ';
        job.Device = kNoDevice;
        job.ResultCode = kResultPassed;
        job.PageKB = job.BlockKB = 0;
        job.BinNumber = 0;
        job.NewID = 0;
    }
    station_.Context().devices = slotDevices_.get();
    station_.Flags().UserBreak = false;

    // The transport starts with an empty device table; then the station files.
    discovery_.CloseAllDevices();
    if (setup_.loadStationFiles)
        setup_.loadStationFiles();
    if (setup_.texts)
        station_.Texts().Load([this](const std::string& key, const std::string& fallback) {
            return Text("ErrorCode", key, fallback);
        });
    // The vendor name comes from the settings, so it is set after the station files are loaded and
    // before the scan.
    discovery_.SetVendorName(Settings().VendorName);
    ShowSettingsInfo();

    title_ = WindowTitle(version_);
    for (int s = 0; s < kSlotCount; ++s)
        station_.Job(s).ResultCode = kResultPassed;

    buttons_.SetDiskButtons(discovery_.ScanDevices());
    // Until the start-up scan has looked at every slot, the records hold no disk: a
    // launch then would find none, or (pressed while the scan dispatches events) only
    // some, with the scan going on over running slots afterwards. The scan enables them.
    if (setup_.startTimers)
        buttons_.start = buttons_.eject = buttons_.clean = false;
    // The problem is kept even when there are no prompts, so a front end without message boxes can
    // still ask for it through AccessProblem.
    accessProblem_ = setup_.tree->AccessProblem();
    if (!accessProblem_.empty() && setup_.prompts)
        setup_.prompts->ShowMessage(accessProblem_, OperatorPrompt::Icon::Warning);

    // Volume notices come on the backend's thread and are handled here, in order. On a
    // scaled clock the wait in the queue and the handling are host time, not station
    // time (the notice holds the clock until it is handled): a disk that is back from
    // its restart is a job's again within the station moment it arrived, however busy
    // this thread is.
    const std::thread::id handlerThread = std::this_thread::get_id();
    // The thread is noted here, on the window thread. Inside the listener the same call would name
    // the backend's thread.
    setup_.tree->SetVolumeListener([this, handlerThread](VolumeChange change, uint32_t mask) {
        // The hold on the station time is taken in the capture, while still on the notice's
        // thread, and ends when the queued function is destroyed after it has run. With the model
        // as context object, Qt runs the function on the model's thread and drops it if the model
        // is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, change, mask, hold = HoldStationTime(handlerThread)] {
                if (change == VolumeChange::Arrival)
                    OnVolumeArrival(mask);
                else
                    OnVolumeRemoval(mask);
            },
            Qt::QueuedConnection);
    });

    if (setup_.hotKeys)
        setup_.hotKeys->Register();
    popupTexts_ = DefaultPopupTexts();

    // The scan timer fires once and is due before the first clock tick (550 against 1000). Without
    // timers the caller has to drive the ticks, and Start and Clean stay refused while
    // startupScanDone_ is false.
    if (setup_.startTimers) {
        popupTimer_.Start(500);
        clockTimer_.Start(1000);
        scanTimer_.Start(550, /*singleShot=*/true);
    }
    Changed();
}

void StationModel::ShowSettingsInfo()
{
    const ProductionSettings& settings = Settings();
    SettingsInfoFields fields;
    fields.flashTypeIndex = settings.FlashTypeIndex;
    fields.sortingMethodIndex = settings.SortingMethodIndex;
    fields.sortingPatternNumber = settings.SortingPatternNumber;
    fields.sortingEccIndex = settings.SortingECCIndex;
    fields.flashTimingIndex = settings.FlashTimingIndex;
    fields.sortingPageMode = settings.SortingPageMode;
    fields.vendorName = settings.VendorName;
    fields.productName = settings.ProductName;
    // Without a flash selection the two flash fields keep their defaults, and the lines are built
    // all the same.
    if (const FlashSelection* flash = station_.Context().flash) {
        fields.flash = flash->Flash;
        fields.flashId = flash->FlashID;
    }
    info_ = BuildSettingsInfo(fields, [this](const std::string& section, const std::string& key,
                                             const std::string& fallback) { return Text(section, key, fallback); });
    Changed();
}

void StationModel::ClockTick()
{
    // With automatic start the time of day stays even while jobs run. Otherwise a running station
    // shows the time since its start: 125000 ms give 125 s and the text " 2:05". Minutes are not
    // folded into hours, so 3725 s read "62:05".
    if (autoStart_ || !station_.Flags().Busy()) {
        clock_.text = TimeOfDay();
    } else {
        const uint32_t seconds = (station_.NowTick() - station_.StartTick()) / 1000;
        clock_.text = StrPrintf("%2d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
        clock_.background = clockcolours::kElapsedBackground;
    }
    Changed();
    // The arrival countdown has no timer of its own; it advances with the clock, also when a test
    // calls ClockTick by hand.
    ArrivalTick();
}

void StationModel::PopupCloserTick()
{
    // OnHotKey reads this stored value, so after the window is minimised or restored the hot keys
    // follow with the next tick. Without an isVisible function the window counts as visible.
    visible_ = setup_.isVisible ? setup_.isVisible() : true;
    if (setup_.popupCloser)
        setup_.popupCloser->Tick(popupTexts_);
}

void StationModel::PressStart(StartKeys keys)
{
    // The button alone is not enough: unticking automatic start sets the buttons from the busy
    // state and the device count, without asking whether the start-up scan is through.
    if (!buttons_.start || !startupScanDone_)
        return;
    buttons_.LaunchBegins();
    clock_.background = clockcolours::kLaunchBackground;
    clock_.textColour = colours::kWhite;
    // The view is told before StartAll so that it can draw the launch colours and the held buttons
    // while the slots are being started. The idle colours return when StartAll does; if jobs are
    // still running, the next ClockTick sets the elapsed background.
    Changed();
    station_.StartAll(keys);
    clock_.background = clockcolours::kIdleBackground;
    clock_.textColour = clockcolours::kIdleText;
    buttons_.LaunchEnds(autoStart_);
    Changed();
}

void StationModel::PressClean()
{
    if (!buttons_.clean || !startupScanDone_)
        return;
    buttons_.LaunchBegins();
    Changed();
    station_.CleanAll();
    clock_.background = clockcolours::kIdleBackground;
    clock_.textColour = clockcolours::kIdleText;
    buttons_.LaunchEnds(autoStart_);
    Changed();
}

void StationModel::PressStop() { station_.Stop(); }

void StationModel::PressSetup()
{
    // Running jobs read the settings through the context's pointer, so the configuration stays
    // closed until they have ended.
    if (station_.Flags().Busy())
        return;
    // A cancelled dialog, or a front end without one, leaves the vendor name and the information
    // lines as they are.
    if (setup_.openConfiguration && setup_.openConfiguration()) {
        discovery_.SetVendorName(Settings().VendorName);
        ShowSettingsInfo();
    }
}

void StationModel::SetAutoStart(bool ticked)
{
    autoStart_ = ticked;
    if (ticked)
        buttons_.AutoStartTicked();
    else
        buttons_.AutoStartUnticked(station_.Flags().Busy(), discovery_.DeviceCount());
    Changed();
}

HotKeyAction StationModel::OnHotKey(HotKey key)
{
    if (!visible_)
        return HotKeyAction::None;
    switch (key) {
    // Stop works while jobs run; the other two keys do nothing then. Ctrl+Q only emits the signal,
    // and closing is left to the window.
    case HotKey::CtrlT:
        station_.Stop();
        return HotKeyAction::Stop;
    case HotKey::CtrlS:
        if (station_.Flags().Busy())
            return HotKeyAction::None;
        PressSetup();
        return HotKeyAction::OpenSetup;
    case HotKey::CtrlQ:
        if (station_.Flags().Busy())
            return HotKeyAction::None;
        emit quitRequested();
        return HotKeyAction::Quit;
    }
    return HotKeyAction::None;
}

void StationModel::OnJobFinished(int slot)
{
    // The range is tested before the slot is used as an index. The waiting arrival is copied out,
    // so it stays intact even if its entry changes during ArriveAtSlot.
    if (slot >= 0 && slot < kSlotCount && arrivalAfterJob_[slot]) {
        const SlotArrival arrival = *arrivalAfterJob_[slot];
        ArriveAtSlot(arrival);
        Changed();
    }
    // The buttons wait for the whole station: with two slots running, the end of the first leaves
    // Busy true and changes nothing. With automatic start ticked they stay as they are.
    if (!station_.Flags().Busy() && !autoStart_) {
        buttons_.LastJobFinished();
        Changed();
    }
}

void StationModel::OnDestroy()
{
    // The window may call this on closing and the destructor calls it again; the flag makes the
    // second call do nothing, so the statistics are written once.
    if (destroyed_)
        return;
    destroyed_ = true;
    station_.Stop();
    if (setup_.hotKeys)
        setup_.hotKeys->Unregister();
    // The listener goes before the devices are closed, so that closing them cannot queue further
    // notices for a model that is shutting down.
    setup_.tree->SetVolumeListener(nullptr);
    discovery_.CloseAllDevices();
    popupTimer_.Stop();
    clockTimer_.Stop();
    scanTimer_.Stop();
    if (setup_.saveFlashStats)
        setup_.saveFlashStats();
}

} // namespace velmira
