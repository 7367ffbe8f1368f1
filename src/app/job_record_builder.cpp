/*
 * Fills a production record from a job's facts, the station's settings and the place values passed
 * in. A clean job is told apart first, since its kind, mode and method do not come from the
 * settings. The context's settings pointer must be set, while its flash pointer may be null.
 */
#include "app/job_record_builder.h"

#include "config/setting_names.h"
#include "platform/log_format.h"

namespace velmira {

namespace {

// An index outside the table is written as its number, so an unknown setting of 99 is recorded as
// "99" instead of reading past the array.
template <std::size_t N>
std::string Name(const std::array<const char*, N>& names, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < N ? names[index] : std::to_string(index);
}

records::JobKind KindOf(const SlotJob& job, const ProductionSettings& settings)
{
    // Tested before the flash type, which would otherwise decide the kind of a clean job too.
    if (job.Facts.Clean)
        return records::JobKind::Clean;
    if (settings.FlashTypeIndex == kFlashTypeCheckFlashId)
        return records::JobKind::CheckFlashId;
    if (settings.FlashTypeIndex == kFlashTypeCheckNormalOrDowngrade)
        return records::JobKind::CheckNormalOrDowngrade;
    return records::JobKind::Production;
}

} // namespace

// The code -1 stands for no port; 0x1A becomes "0000001A".
std::string LocationText(int32_t code) { return code == -1 ? std::string() : StrPrintf("%08X", code); }

records::JobRecord MakeJobRecord(const SlotJob& job, const JobContext& context,
                                 const RecordPlace& place)
{
    const ProductionSettings& settings = *context.settings;
    const JobFacts& facts = job.Facts;
    records::JobRecord r;
    r.id = records::NewRecordId();
    r.station = place.station;
    // Slots count from 0 in the job and from 1 in the record.
    r.slot = job.SlotIndex + 1;
    r.location = place.location;
    r.start = facts.Start;
    r.end = facts.End;
    r.kind = KindOf(job, settings);
    r.mode = facts.Clean ? std::string("Clean") : Name(kFlashTypeNames, settings.FlashTypeIndex);
    r.method = facts.Clean ? std::string() : Name(kSortingMethodNames, settings.SortingMethodIndex);
    // Five zero bytes mean that no ID was read, and the record's field is left as constructed.
    if (facts.FlashId != std::array<uint8_t, 5>{})
        r.flashId = StrPrintf("%02X%02X%02X%02X%02X", facts.FlashId[0], facts.FlashId[1], facts.FlashId[2],
                              facts.FlashId[3], facts.FlashId[4]);
    r.flashName = context.flash ? context.flash->Flash.str() : std::string();
    r.chipEnables = facts.ChipEnables;
    r.goodBlocks = facts.GoodBlocks;
    r.pageMode = static_cast<int>(facts.PageMode);
    r.bin = static_cast<int>(job.BinNumber);
    r.capacity = job.Capacity;
    r.serial = facts.SerialNumber;
    r.passed = facts.Passed;
    r.resultCode = facts.ResultCode;
    r.operatorText = facts.StatusText;
    r.reportFile = place.reportFile;
    return r;
}

} // namespace velmira
