#pragma once
// The station in one piece, as every front end gets it: the station clock, a device
// backend (transport and device tree: the platform's own or a simulated one), the
// working folder's configuration, the maker's files, the station runtime with its
// jobs' steps (the drive-backed format, the disk layout) and the station model over
// them. The CLI and the GUI build it the same way and differ only in their view.
//
// Build it on the window thread once the Qt application object exists. It installs
// its clock and transport for its lifetime; when it goes, the previous transport and
// the real clock are put back.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/drive_formatter.h"
#include "app/notice_counting_tree.h"
#include "app/station.h"
#include "app/station_model.h"
#include "app/drive_disk_layout.h"
#include "config/station_setup.h"
#include "device/device_backend.h"
#include "device/port_table.h"
#include "format/serial_number_source.h"
#include "platform/clock.h"
#include "records/record_keeper.h"
#include "records/records_setup.h"

namespace velmira {

// Makes the device backend; nothing, with the reason, when it cannot.
using BackendMaker = std::function<std::optional<DeviceBackend>(std::string* error)>;

struct StationAssemblyOptions {
    StationSetupOptions setup;            // the working folder, the data folder, --set overrides
    std::filesystem::path controllerDir;  // the maker's files; empty: data/controller of the data folder
    std::shared_ptr<Clock> clock;         // the station clock; null: the real clock
    // Called once the clock is installed (a simulated bus reads the station clock when
    // it is made). Empty: the platform's own backend.
    BackendMaker backend;
    OperatorPrompt* setupPrompt = nullptr;  // messages while the working folder is set up (required)
    OperatorPrompt* prompts = nullptr;      // the main window's message boxes; null: none
    // What only a window has (see StationModelSetup); the CLI leaves them empty.
    HotKeys* hotKeys = nullptr;
    PopupCloser* popupCloser = nullptr;
    std::function<bool()> openConfiguration;
    std::function<bool()> isVisible;
    // Ports learned while the station runs are kept for this run only (MP.INI stays as it is).
    bool sessionPorts = false;
    int detailLevel = -1;  // the extra-detail log level 0..2; -1 leaves it at 0
    // Told the records' problems (database down, back again); called on the records
    // writer's thread. Empty: not told.
    std::function<void(const std::string&)> recordsNote;
};

class StationAssembly {
public:
    // The whole station, or null with the reason: the working folder cannot be set up,
    // or the backend cannot be made.
    static std::unique_ptr<StationAssembly> Build(StationAssemblyOptions options, std::string* error);
    ~StationAssembly();
    StationAssembly(const StationAssembly&) = delete;
    StationAssembly& operator=(const StationAssembly&) = delete;

    StationSetup& Setup() { return setup_; }
    Station& Runtime() { return *station_; }
    StationModel& Model() { return *model_; }
    NoticeCountingTree& Tree() { return *tree_; }
    const ControllerData& Controller() const { return *controller_; }
    // The station's one serial-number source (the configuration's Start No is its Counter()).
    const SerialNumberSource& Serials() const { return *serials_; }
    // The edition label of the version text ("Linux", "Simulator", ...).
    const std::string& Edition() const { return edition_; }
    // The operator texts of the working folder's language file.
    TextLookup Texts() const;
    // Every job's production record (section RECORDS of the station file says where).
    records::RecordKeeper& Records() { return *records_; }
    const records::RecordsConfig& RecordsSetup() const { return recordsConfig_; }
    // Writes the sorting statistics back (at shut-down).
    bool SaveFlashStatistics(std::string* error) const;

private:
    StationAssembly() = default;
    void WireJobs(const StationAssemblyOptions& options);
    void WireRecords(const StationAssemblyOptions& options, SerialNumberSource& serials);

    StationSetup setup_;
    bool transportInstalled_ = false;
    std::shared_ptr<ScsiTransport> previousTransport_;
    std::string edition_;
    std::unique_ptr<NoticeCountingTree> tree_;
    std::unique_ptr<PortStore> ports_;
    std::shared_ptr<const ControllerData> controller_;
    std::unique_ptr<Station> station_;
    std::shared_ptr<SerialNumberSource> serials_;
    std::unique_ptr<DriveFormatter> formatter_;
    std::unique_ptr<DriveDiskLayout> layout_;
    std::unique_ptr<StationModel> model_;
    records::RecordsConfig recordsConfig_;
    std::unique_ptr<records::RecordKeeper> records_;
};

} // namespace velmira
