/*
 * Turns job kinds into their stored texts and back through one table, and makes record ids by
 * writing 16 bytes as 32 hex digits.
 */
#include "records/job_record.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "platform/secure_digest.h"

namespace velmira::records {

namespace {

// Indexed by JobKind, so the order has to follow the enumerators. Stored records hold these texts:
// after a rewording, JobKindOf would read the old ones as Production.
constexpr std::array<std::string_view, 4> kKindTexts = {"Production", "Check Flash ID", "Check Normal or Downgrade",
                                                        "Clean"};

} // namespace

std::string_view JobKindText(JobKind kind) { return kKindTexts[static_cast<std::size_t>(kind)]; }

JobKind JobKindOf(std::string_view text)
{
    for (std::size_t i = 0; i < kKindTexts.size(); ++i)
        if (kKindTexts[i] == text)
            return static_cast<JobKind>(i);
    return JobKind::Production;
}

std::string NewRecordId()
{
    std::array<uint8_t, 16> bytes{};
    if (!FillSecureRandom(bytes)) {
        // Without the secure source the id still differs between processes and records.
        static std::atomic<uint64_t> sequence{0};
        const uint64_t now = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        // The process id starts at bit 40 and the counter counts up from bit 0, so two ids made in
        // the same clock tick still differ.
        const uint64_t mix = (static_cast<uint64_t>(::getpid()) << 40) ^ sequence.fetch_add(1);
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<uint8_t>(now >> (8 * i));
            bytes[8 + i] = static_cast<uint8_t>(mix >> (8 * i));
        }
    }
    std::string id;
    char hex[3];
    for (const uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        id += hex;
    }
    return id;
}

} // namespace velmira::records
