// The Eject button: every slot's disk asked to leave the bus safely, one slot after
// the other, with the buttons held while it works.

#include <QCoreApplication>

#include "app/station_model.h"
#include "platform/clock.h"
#include "platform/log_format.h"

namespace velmira {

namespace {
constexpr uint32_t kPauseAfterSlotMs = 100;
} // namespace

void StationModel::PressEject()
{
    if (buttons_.eject && startupScanDone_ && !station_.Flags().Busy())
        EjectAll();
}

void StationModel::EjectAll()
{
    station_.Flags().UserBreak = false;
    buttons_.EjectBegins();
    ejecting_ = true;
    Changed();
    lastEject_.fill(std::nullopt);
    for (int s = 0; s < kSlotCount; ++s)
        if (station_.Job(s).Device != kNoDevice)
            EjectSlot(s);
    ejecting_ = false;
    buttons_.EjectEnds(discovery_.DeviceCount());
    Changed();
}

void StationModel::EjectSlot(int slot)
{
    station_.Board().SetStatusColours(slot, slotcolours::kEjecting, colours::kWindow);
    Changed();
    QCoreApplication::processEvents();

    // The slot's handle is closed either way; its Device stays until the removal
    // notice empties the slot.
    const SlotEject eject = discovery_.EjectSlot(slot);
    lastEject_[slot] = eject;
    if (eject.outcome == SlotEject::Outcome::Refused)
        ShowEjectRefusal(slot, eject);

    QCoreApplication::processEvents();
    StationClock().SleepMs(kPauseAfterSlotMs);
}

void StationModel::ShowEjectRefusal(int slot, const SlotEject& eject)
{
    const EjectReply& reply = eject.tries.reply;
    const std::string text = !reply.vetoName.empty() ? "Eject refused by " + reply.vetoName
                             : !reply.failure.empty() ? "Eject failed: " + reply.failure
                                                      : std::string("Eject failed");
    station_.Results().LogAppend(station_.Job(slot),
                                 StrPrintf("   ### Error: %s (%d attempts)\r\n", text.c_str(), eject.tries.attempts));
    // The disk is still there and still the slot's: it is opened again, so the slot
    // can be produced or ejected once whatever held it lets go.
    discovery_.OpenSlotDevice(slot, eject.letter);
    station_.Job(slot).Device = discovery_.SlotDevice(slot);
    station_.Board().SetStatusText(slot, text);
    station_.Board().SetStatusColours(slot, slotcolours::kRefusedRed, colours::kWindow);
}

std::string StationModel::SlotDiskText(int slot)
{
    const auto disk = discovery_.SlotDisk(slot);
    return disk ? DiskNameText(*disk) : std::string();
}

} // namespace velmira
