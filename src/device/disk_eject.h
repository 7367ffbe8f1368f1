#pragma once
// Ejecting one disk: the request to the device tree, tried again after a pause while
// the system refuses it.

#include "device/device_tree.h"

namespace velmira {

inline constexpr int kEjectAttempts = 3;
inline constexpr uint32_t kEjectRetryPauseMs = 200;

struct EjectAttempts {
    EjectReply reply;  // the last attempt's
    int attempts = 0;
};

// Up to kEjectAttempts requests, kEjectRetryPauseMs of station time apart, until one
// is done.
EjectAttempts EjectDisk(DeviceTree& tree, const RemovableDisk& disk);

// What the Eject button did with one slot.
struct SlotEject {
    enum class Outcome {
        NoNumber,  // the slot's device gave no storage number: skipped
        NoNode,    // no disk of the tree has that number: skipped
        Ejected,
        Refused,   // every attempt refused or vetoed
    };
    Outcome outcome = Outcome::NoNumber;
    char letter = ' ';
    RemovableDisk disk;  // the disk asked to leave (Ejected, Refused)
    EjectAttempts tries;
};

} // namespace velmira
