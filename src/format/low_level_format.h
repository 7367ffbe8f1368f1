#pragma once
// The low-level format of one flash disk, as a sequence of named steps: the flash
// check, the old boot block, the scan or sorting, the allocation stage with its
// retries, the card information, the restart wait and the copy test with its
// repairs. The steps of other concerns are reached through FormatSteps.

#include <cstdint>

#include "drive/drive.h"
#include "format/format_settings.h"
#include "format/format_state.h"
#include "format/format_steps.h"
#include "results/result_codes.h"

namespace velmira {

class CR743Byte;

// Sets drive.ErrorCode = code and logs "   ### Error: " (code non-zero) or "   "
// (code 0), the message and "\r\n". Returns 0.
int FailStep(CDrive& drive, uint8_t code, const char* message);

class LowLevelFormat {
public:
    LowLevelFormat(CR743Byte& drive, FormatSteps& steps, const FormatSettings& settings);

    // 1 = passed, 0 = failed with the code in the drive's ErrorCode (after a stop
    // request the code may be 0; the caller checks the request itself).
    int Run();

private:
    enum class BootBlockOutcome { Continue, SkipScan, Failed };
    enum class CopyTestOutcome { Passed, Stopped, Failed };

    void Start();
    int CheckNormalOrDowngrade();
    bool CheckFlash();
    bool CheckGeometry();
    bool LoadDefectTables();
    void PresetDowngradePageMode();
    BootBlockOutcome EraseOldBootBlock();
    bool EraseAllFirst();
    void ScanOrSort();
    bool CheckGoodBlocks();
    bool AllocateSystemBlocks();
    void ChoosePagePlan();
    bool WriteCardInformation();
    void ReportFormatDone();
    uint32_t WaitForRestart();
    void PageCacheWorkaround(uint32_t capacity);
    // The full disk test (ReadWriteTest, again after a repair only with ReCheck),
    // else the short normal test.
    bool DiskTestDue() const;
    CopyTestOutcome RunCopyTest(uint32_t capacity, bool diskTest);
    bool RepairAfterCopyTest(bool diskTest);

    // A step of this build that is missing has left kResultNotAvailable.
    bool StepMissing() const;
    bool Stopped() const;
    // The bulk erase of a failure path: the format's code stays what it was.
    void EraseUsedBlocks();
    // Identification again after a boot block was erased, keeping what it found.
    void IdentifyAgainKeepingFlashState();

    CR743Byte& drive_;
    FormatSteps& steps_;
    const FormatSettings& settings_;
    FormatState& state_;
    uint32_t startTick_ = 0;
    uint32_t repairs_ = 0;
};

} // namespace velmira
