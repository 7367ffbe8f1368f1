/*
 * Maps disk keys to drive letters. Arrive adds an entry, Leave erases it, and Present brings the
 * map in line with a list of keys.
 */
#include "device/drive_letters.h"

#include <set>

#include "device/device_tree.h"

namespace velmira {

char DriveLetters::Arrive(const std::string& key)
{
    if (const auto it = letters_.find(key); it != letters_.end())
        return it->second;
    // Rebuilt from the map, so an erased letter is free again; a blank entry adds no bit.
    uint32_t used = 0;
    for (const auto& [k, letter] : letters_)
        used |= LetterBit(letter);
    char letter = ' ';
    for (char c = 'C'; c <= 'Z'; ++c)
        if ((used & LetterBit(c)) == 0) {
            letter = c;
            break;
        }
    // A blank is stored too, so a later Arrive returns it even when a letter has become free.
    letters_[key] = letter;
    return letter;
}

char DriveLetters::Leave(const std::string& key)
{
    const auto it = letters_.find(key);
    if (it == letters_.end())
        return ' ';
    const char letter = it->second;
    letters_.erase(it);
    return letter;
}

char DriveLetters::LetterOf(const std::string& key) const
{
    const auto it = letters_.find(key);
    return it == letters_.end() ? ' ' : it->second;
}

void DriveLetters::Present(const std::vector<std::string>& keys, bool dropMissing)
{
    // Dropping comes first so that new keys can take the freed letters.
    if (dropMissing) {
        const std::set<std::string> present(keys.begin(), keys.end());
        std::erase_if(letters_, [&](const auto& entry) { return !present.contains(entry.first); });
    }
    for (const std::string& key : keys)
        Arrive(key);
}

} // namespace velmira
