/*
 * Builds a working station from its options and takes it down again in an order its raw pointers
 * can stand. Build installs the clock, reads the working folder, installs a device backend, then
 * makes the runtime, wires the jobs and puts the model on top; a failing step returns null and the
 * destructor undoes what was done. The job context and the model setup hold plain pointers into
 * this object, so setup_, the tree, the ports, the formatter and the layout have to outlive their
 * users.
 */
#include "app/station_assembly.h"

#include <algorithm>

#include "app/job_record_builder.h"
#include "app/slot_information.h"
#include "app/station_texts.h"
#include "config/flash_catalogue.h"
#include "config/flash_statistics.h"
#include "format/serial_number_source.h"

namespace velmira {

std::unique_ptr<StationAssembly> StationAssembly::Build(StationAssemblyOptions options, std::string* error)
{
    // Callers may pass null for the reason; the local string lets the code below write through
    // error without asking again.
    std::string ignored;
    if (!error)
        error = &ignored;
    std::unique_ptr<StationAssembly> assembly(new StationAssembly());
    StationAssembly& a = *assembly;

    // Setup and the backend already run on the station clock. From here on an early return puts
    // the real clock back through the destructor.
    SetStationClock(options.clock);
    if (!options.setupPrompt) {
        *error = "the station assembly needs a prompt for setting up the working folder";
        return nullptr;
    }
    if (!SetUpStation(options.setup, *options.setupPrompt, a.setup_, error))
        return nullptr;

    std::optional<DeviceBackend> backend = options.backend ? options.backend(error) : PlatformDeviceBackend(error);
    if (!backend)
        return nullptr;
    // Both halves are checked before either is installed, so a refused backend leaves the current
    // transport in place.
    if (!backend->transport || !backend->tree) {
        *error = "the device backend has no transport or no device tree";
        return nullptr;
    }
    // SetTransport hands back the transport it replaces. That one may itself be null, so a
    // separate flag tells the destructor whether there is anything to put back.
    a.previousTransport_ = SetTransport(std::move(backend->transport));
    a.transportInstalled_ = true;
    a.tree_ = std::make_unique<NoticeCountingTree>(std::move(backend->tree));
    a.edition_ = backend->edition;

    // The ports start from the station file as read at start-up.
    if (options.sessionPorts)
        a.ports_ = std::make_unique<SessionPortStore>(a.setup_.stationFile);
    else
        a.ports_ = std::make_unique<IniPortStore>(a.setup_.paths.StationFile, a.setup_.stationFile);

    const std::filesystem::path dataDir = options.setup.dataDir.empty() ? DefaultDataDir() : options.setup.dataDir;
    a.controller_ = SharedControllerData(options.controllerDir.empty() ? dataDir / "controller" : options.controllerDir);
    a.station_ = std::make_unique<Station>();
    a.WireJobs(options);

    // loadStationFiles and saveFlashStats stay empty: SetUpStation has already read the files, and
    // the owner of the assembly calls SaveFlashStatistics itself.
    StationModelSetup model;
    model.station = a.station_.get();
    model.tree = a.tree_.get();
    model.ports = a.ports_.get();
    model.catalogue = a.setup_.paths.FlashListPath;
    model.texts = a.Texts();
    model.edition = a.edition_;
    model.prompts = options.prompts;
    model.hotKeys = options.hotKeys;
    model.popupCloser = options.popupCloser;
    model.openConfiguration = std::move(options.openConfiguration);
    model.isVisible = std::move(options.isVisible);
    // The reference stays valid after Build returns, because the assembly lives on the heap and
    // only its owning pointer moves. The edited values and flags are read at the time of the call,
    // not now.
    model.readSlotInformation = [&a](int slot, DeviceHandle device) {
        // Reading the flash information sends no controller routine: no maker files needed.
        const DriveContext context = MakeDriveContext(a.setup_.values, &a.station_->Flags(), nullptr);
        return ReadSlotInformation(device, slot, context, LoadCatalogue(a.setup_.paths.FlashListPath));
    };
    a.model_ = std::make_unique<StationModel>(std::move(model));
    return assembly;
}

void StationAssembly::WireJobs(const StationAssemblyOptions& options)
{
    StationValues& values = setup_.values;
    formatter_ = std::make_unique<DriveFormatter>(values, station_->Flags(), controller_, &setup_.texts,
                                                  setup_.paths.StationFile);
    formatter_->SetSortingStatistics(setup_.stats);
    layout_ = std::make_unique<DriveDiskLayout>(values, station_->Flags(), controller_);
    station_->Texts().Load([this](const std::string& key, const std::string& fallback) {
        return setup_.texts.Get("ErrorCode", key, fallback, OperatorTexts::kMaxErrorChars);
    });
    JobContext& cx = station_->Context();
    // The jobs get the addresses of the live values, not copies: a setting changed in setup_
    // reaches the next read of the context without wiring again.
    cx.settings = &values.settings;
    cx.flash = &values.flash;
    cx.station = &values.station;
    cx.formatter = formatter_.get();
    cx.layout = layout_.get();
    station_->SetForceCeRoutine(controller_->Image(MakerFile::ForceCE), controller_->Problem(MakerFile::ForceCE));
    cx.versionText = VersionText(edition_);
    // The formatter shares this one source with the assembly, and WireRecords may switch its
    // counter to a shared one, so it has to exist before the call below.
    serials_ = std::make_shared<SerialNumberSource>(setup_.paths.StationFile, values.settings.CurrentSN);
    formatter_->SetCardSource(serials_, cx.versionText);
    WireRecords(options, *serials_);
    cx.workDir = options.setup.workDir;
    if (options.detailLevel >= 0)
        station_->Flags().DetailLogLevel = options.detailLevel;
}

void StationAssembly::WireRecords(const StationAssemblyOptions& options, SerialNumberSource& serials)
{
    recordsConfig_ = records::ReadRecordsConfig(setup_.stationFile, options.setup.workDir);
    records::KeeperOptions keeper;
    keeper.queueFolder = options.setup.workDir / records::kRecordQueueFolder;
    keeper.openStore = records::MakeStoreOpener(recordsConfig_);
    keeper.station = recordsConfig_.station;
    keeper.note = options.recordsNote;
    records_ = std::make_unique<records::RecordKeeper>(std::move(keeper));
    // Without a shared server the station's own counter stays (one station's numbers).
    serials.SetSharedCounter(records::MakeSharedCounter(recordsConfig_));
    // The recorder is set before the model exists and can still be called while the model is being
    // torn down. It therefore looks at model_ on every call and leaves the location empty when
    // there is none.
    station_->SetJobRecorder([this](int slot, const std::string& reportFile) {
        RecordPlace place;
        place.station = recordsConfig_.station;
        place.location = model_ ? LocationText(model_->Discovery().Ports().At(slot)) : std::string();
        place.reportFile = reportFile;
        records_->Add(MakeJobRecord(station_->Job(slot), station_->Context(), place));
    });
}

StationAssembly::~StationAssembly()
{
    // The model first (it stops the notices and closes the devices), then the jobs'
    // runtime, then the backend.
    model_.reset();
    // The runtime goes before the formatter and the layout its context points to, and before the
    // record keeper its recorder writes to.
    station_.reset();
    formatter_.reset();
    layout_.reset();
    records_.reset();
    tree_.reset();
    if (transportInstalled_)
        SetTransport(std::move(previousTransport_));
    SetStationClock(nullptr);
}

TextLookup StationAssembly::Texts() const
{
    // The returned function keeps a pointer to this assembly and must not be called after it is
    // gone.
    return [this](const std::string& section, const std::string& key, const std::string& fallback) {
        return setup_.texts.Get(section, key, fallback);
    };
}

bool StationAssembly::SaveFlashStatistics(std::string* error) const
{
    return setup_.stats->Save(setup_.paths.FlashStatsPath, error);
}

} // namespace velmira
