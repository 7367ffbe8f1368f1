#pragma once
// The Windows SCSI pass-through request: a 44-byte header record followed, at offset
// 48, by the data area. Built by a pure function so its bytes can be checked here;
// the Windows backend hands the buffer to the IOCTL_SCSI_PASS_THROUGH control call.
//
// Header layout (little-endian):
//   0 u16 Length = 44        2 u8 ScsiStatus     3 u8 PathId   4 u8 TargetId  5 u8 Lun
//   6 u8  CdbLength = 12     7 u8 SenseInfoLength 8 u8 DataIn (1 = in, 0 = out/none)
//  12 u32 DataTransferLength 16 u32 TimeOutValue (s) 20 u32 DataBufferOffset = 48
//  24 u32 SenseInfoOffset    28 u8[16] Cdb

#include <cstdint>
#include <vector>

#include "device/scsi_command.h"

namespace velmira {

inline constexpr uint32_t kPassThroughIoctl = 0x4D004;
inline constexpr uint32_t kPassThroughHeaderSize = 44;
inline constexpr uint32_t kPassThroughDataOffset = 48;

struct PassThroughRequest {
    std::vector<uint8_t> buffer;  // 48 + 65,540 bytes
    uint32_t inSize = 0;          // bytes handed to the call
    uint32_t outSize = 0;         // bytes the call may return
    uint32_t transferLength = 0;  // DataTransferLength (2 for a 1-byte read)
};

PassThroughRequest BuildPassThroughRequest(const ScsiCommand& command);

// After the call: the SCSI status from the header, and for data in the caller's
// bytes copied back (only one byte for a 1-byte read). True when good.
bool CompletePassThroughRequest(const PassThroughRequest& request, ScsiCommand& command, bool callSucceeded);

} // namespace velmira
