#pragma once
// A finished job's production record, made on the window thread from the job's record
// (its facts and verdict) and the station's settings while the job waits for its finish
// notice.

#include <string>

#include "app/production_job.h"
#include "records/job_record.h"

namespace velmira {

struct RecordPlace {
    std::string station;     // the station's name
    std::string location;    // the slot's USB location code
    std::string reportFile;  // the report saved for the job (empty = none)
};

records::JobRecord MakeJobRecord(const SlotJob& job, const JobContext& context,
                                 const RecordPlace& place);

// A location code as the records hold it: eight hex digits, empty for a slot without a port.
std::string LocationText(int32_t code);

} // namespace velmira
