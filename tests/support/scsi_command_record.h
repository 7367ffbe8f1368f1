#pragma once
// A command record for the request builders' tests.

#include "device/scsi_command.h"

namespace velmira::test {

inline ScsiCommand Command(const Cdb& cdb, DataDirection dir, uint8_t* data, uint32_t length)
{
    ScsiCommand c;
    c.cdb = cdb;
    c.direction = dir;
    c.data = data;
    c.length = length;
    return c;
}

} // namespace velmira::test
