#pragma once
// The learned USB ports: location codes in the order the ports were first seen (or
// plugged during Port Alignment), kept in section USB_PORT of MP.INI as keys
// Port-0 .. Port-31. Position i is slot i; only positions 0..15 name slots.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/ini_profile.h"

namespace velmira {

inline constexpr const char* kUsbPortSection = "USB_PORT";
inline constexpr int kPortPositions = 32;
inline constexpr int kSlotPorts = 16;
inline constexpr int32_t kNoPort = -1;

// Where the table is kept: the keys of section USB_PORT. The station's store is the
// MP.INI file; tests keep the keys in memory.
class PortStore {
public:
    virtual ~PortStore() = default;
    // The key's value as an integer, `fallback` when the key is absent or not a number.
    virtual int ReadInt(const std::string& key, int fallback) = 0;
    // Writes the key; false when the file could not be written.
    virtual bool WriteString(const std::string& key, const std::string& value) = 0;
    // Writes several keys, all together where the store can.
    virtual bool WriteStrings(const std::vector<std::pair<std::string, std::string>>& keys)
    {
        bool written = true;
        for (const auto& [key, value] : keys)
            written = WriteString(key, value) && written;
        return written;
    }
};

// Section USB_PORT of an INI file (MP.INI). Reads come from the file as read once (the
// station's start-up copy, or the file read on construction); every write goes through
// the profile functions, replacing the file atomically, and into that copy.
class IniPortStore final : public PortStore {
public:
    IniPortStore(std::filesystem::path file, IniDocument read) : file_(std::move(file)), read_(std::move(read)) {}
    explicit IniPortStore(std::filesystem::path file)
        : IniPortStore(file, IniDocument::Load(file).value_or(IniDocument{}))
    {
    }
    int ReadInt(const std::string& key, int fallback) override;
    bool WriteString(const std::string& key, const std::string& value) override;
    bool WriteStrings(const std::vector<std::pair<std::string, std::string>>& keys) override;

private:
    std::filesystem::path file_;
    IniDocument read_;
};

// Section USB_PORT of an INI file as it was read at start-up; ports learned later are
// kept in memory only, so looking at disks never changes the file.
class SessionPortStore final : public PortStore {
public:
    explicit SessionPortStore(IniDocument read) : ini_(std::move(read)) {}
    int ReadInt(const std::string& key, int fallback) override;
    bool WriteString(const std::string& key, const std::string& value) override;

private:
    IniDocument ini_;  // the file as read at start-up, with this session's writes
};

// "Port-%d".
std::string PortKey(int position);
// A location code as it is written into the section ("%d").
std::string FormatPortCode(int32_t code);

class PortTable {
public:
    PortTable();

    // Reads Port-0 .. Port-31 with the default -1; every position holding anything
    // but -1 raises PortCount to position + 1.
    void Load(PortStore& store);

    // The first position 0..PortCount-1 holding the code, or -1.
    int Find(int32_t code) const;

    // Appends the code at position PortCount while PortCount < 16 and writes its key
    // (a failed write keeps the port for this run). Returns the new position, or -1
    // when the table is full.
    int Learn(int32_t code, PortStore& store);

    // Port Alignment: PortCount 0, every position emptied, and keys Port-0 .. Port-31
    // written with "0" (so at the next start every position counts as known).
    // False when a key could not be written.
    bool Reset(PortStore& store);

    int PortCount() const { return count_; }
    int32_t At(int position) const;

private:
    std::array<int32_t, kPortPositions> codes_;
    int count_ = 0;
};

} // namespace velmira
