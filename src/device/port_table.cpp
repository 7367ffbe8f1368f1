/*
 * Keeps an ordered table of USB location codes and mirrors it into a key store. Load fills the
 * table first; Find then looks a code up, and Learn appends one that was not found and writes its
 * key. One store updates a file and its own copy, the other only memory.
 */
#include "device/port_table.h"

#include "platform/ini_profile.h"
#include "platform/log_format.h"

namespace velmira {

std::string PortKey(int position) { return StrPrintf("Port-%d", position); }

std::string FormatPortCode(int32_t code) { return StrPrintf("%d", code); }

int IniPortStore::ReadInt(const std::string& key, int fallback)
{
    return read_.GetInt(kUsbPortSection, key, fallback);
}

bool IniPortStore::WriteString(const std::string& key, const std::string& value)
{
    return WriteStrings({{key, value}});
}

bool IniPortStore::WriteStrings(const std::vector<std::pair<std::string, std::string>>& keys)
{
    auto set = [&](IniDocument& ini) {
        for (const auto& [key, value] : keys)
            ini.Set(kUsbPortSection, key, value);
    };
    // The copy changes only after the file was replaced, so a failed write leaves later reads on
    // the old values.
    if (!UpdateProfile(file_, set))
        return false;
    set(read_);
    return true;
}

int SessionPortStore::ReadInt(const std::string& key, int fallback)
{
    return ini_.GetInt(kUsbPortSection, key, fallback);
}

bool SessionPortStore::WriteString(const std::string& key, const std::string& value)
{
    ini_.Set(kUsbPortSection, key, value);
    return true;
}

PortTable::PortTable() { codes_.fill(kNoPort); }

void PortTable::Load(PortStore& store)
{
    count_ = 0;
    for (int n = 0; n < kPortPositions; ++n) {
        codes_[n] = store.ReadInt(PortKey(n), kNoPort);
        // Gaps do not end the count: codes at positions 0 and 3 alone give a count of 4.
        if (codes_[n] != kNoPort)
            count_ = n + 1;
    }
}

int PortTable::Find(int32_t code) const
{
    for (int n = 0; n < count_; ++n)
        if (codes_[n] == code)
            return n;
    return -1;
}

int PortTable::Learn(int32_t code, PortStore& store)
{
    if (count_ >= kSlotPorts)
        return -1;
    const int position = count_++;
    codes_[position] = code;
    store.WriteString(PortKey(position), FormatPortCode(code));
    return position;
}

bool PortTable::Reset(PortStore& store)
{
    count_ = 0;
    codes_.fill(kNoPort);
    std::vector<std::pair<std::string, std::string>> keys;
    // Load takes "0" for a code, so the next Load counts 32 and Learn refuses new ports, while
    // this run goes on from 0.
    for (int n = 0; n < kPortPositions; ++n)
        keys.emplace_back(PortKey(n), "0");
    return store.WriteStrings(keys);
}

int32_t PortTable::At(int position) const
{
    return position >= 0 && position < kPortPositions ? codes_[position] : kNoPort;
}

} // namespace velmira
