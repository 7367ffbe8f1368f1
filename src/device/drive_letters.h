#pragma once
// Drive letters for disks on a system that gives none of its own (Linux, the
// simulator): the lowest free letter from C: when a disk arrives, kept while the disk
// stays, freed when it leaves. There are 24 (C..Z); a disk that arrives while all are
// taken has none and is not offered, as on a system out of letters. Not locked: the
// owner guards it.

#include <map>
#include <string>
#include <vector>

namespace velmira {

class DriveLetters {
public:
    // The disk's letter, given now when it has none yet; a blank when every letter is
    // taken (the disk then stays without one until it leaves and comes back).
    char Arrive(const std::string& key);
    // Frees the disk's letter and returns it (a blank when it had none).
    char Leave(const std::string& key);
    // The disk's letter, a blank when it has none or is unknown.
    char LetterOf(const std::string& key) const;
    // The disks present now, new ones in the order given: each new disk arrives, and
    // with `dropMissing` every known disk not among them leaves.
    void Present(const std::vector<std::string>& keys, bool dropMissing);

private:
    std::map<std::string, char> letters_;  // ' ' for a disk that found no letter
};

} // namespace velmira
